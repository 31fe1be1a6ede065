// Timers and the clock: the shared core's timers as GLib time-outs on the
// main context, the monotonic clock, yielding the processor.
#include <sched.h>

#include <algorithm>

#include "GtkPlatform.h"
#include "GtkPlatformRecords.h"

namespace velmora::gtk {

gboolean GtkPlatform::OnTimer(gpointer data) {
    auto* timer = static_cast<NativeTimer*>(data);
    GtkPlatform* self = timer->platform;
    const platform::TimerHandle handle = timer->handle;
    if (self->NativeTimerFired(handle)) return G_SOURCE_CONTINUE;
    // A one-shot timer has run out: GLib removes its source on this return.
    timer->source.Forget();
    self->nativeTimers_.erase(handle);
    return G_SOURCE_REMOVE;
}

bool GtkPlatform::StartNativeTimer(platform::TimerHandle handle, unsigned intervalMs) {
    auto timer = std::make_unique<NativeTimer>();
    timer->platform = this;
    timer->handle = handle;
    timer->source.Reset(g_timeout_add(std::max(1u, intervalMs), OnTimer, timer.get()));
    nativeTimers_[handle] = std::move(timer);
    return true;
}

void GtkPlatform::StopNativeTimer(platform::TimerHandle handle) { nativeTimers_.erase(handle); }

std::uint64_t GtkPlatform::HighResolutionCounter() { return static_cast<std::uint64_t>(g_get_monotonic_time()); }

std::uint64_t GtkPlatform::HighResolutionFrequency() { return 1000000; }

void GtkPlatform::YieldProcessor() { sched_yield(); }

}  // namespace velmora::gtk
