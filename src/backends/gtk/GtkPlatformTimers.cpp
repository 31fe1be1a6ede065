// Timers and the clock: the shared core's timers as GLib time-outs on the
// main context, the monotonic clock, yielding the processor.
#include <sched.h>

#include <algorithm>

#include "GtkPlatform.h"
#include "GtkPlatformRecords.h"

namespace velmora::gtk {

namespace {

// A GLib source that keeps its own expiry. Not g_source_set_ready_time: that
// wakes the context's poll each time it is called, and the idle loop arms its
// timer just before it goes to sleep, so every idle wake would cost a second
// one.
struct TimerSource {
    GSource base;
    gint64 expiry;  // monotonic microseconds; -1: not armed
};

gint64 ExpiryOf(GSource* source) { return reinterpret_cast<TimerSource*>(source)->expiry; }

void SetExpiry(GSource* source, gint64 expiry) { reinterpret_cast<TimerSource*>(source)->expiry = expiry; }

gboolean PrepareTimer(GSource* source, gint* timeout) {
    const gint64 expiry = ExpiryOf(source);
    if (expiry < 0) {
        *timeout = -1;
        return FALSE;
    }
    const gint64 left = expiry - g_source_get_time(source);
    // Rounded up, so that the poll never wakes before the timer is due.
    *timeout = left <= 0 ? 0 : static_cast<gint>(std::min<gint64>((left + 999) / 1000, G_MAXINT));
    return left <= 0;
}

gboolean CheckTimer(GSource* source) {
    const gint64 expiry = ExpiryOf(source);
    return expiry >= 0 && expiry <= g_source_get_time(source);
}

gboolean DispatchTimer(GSource*, GSourceFunc callback, gpointer data) { return callback(data); }

GSourceFuncs timerFuncs = {PrepareTimer, CheckTimer, DispatchTimer, nullptr, nullptr, nullptr};

}  // namespace

gboolean GtkPlatform::OnTimer(gpointer data) {
    auto* timer = static_cast<NativeTimer*>(data);
    GSource* source = timer->source.get();
    const platform::TimerHandle handle = timer->handle;
    // Found due, then stopped (or stopped and its slot started again for
    // another timer) by a source dispatched before it in the same pass.
    if (handle == 0 || !CheckTimer(source)) return G_SOURCE_CONTINUE;
    // The next expiry counts from this dispatch, as a GLib time-out's does.
    SetExpiry(source, g_source_get_time(source) + timer->intervalUs);
    // A one-shot timer has run out: its slot is free again.
    if (!timer->platform->NativeTimerFired(handle) && timer->handle == handle) Disarm(*timer);
    return G_SOURCE_CONTINUE;
}

void GtkPlatform::Disarm(NativeTimer& timer) {
    timer.handle = 0;
    SetExpiry(timer.source.get(), -1);
}

GtkPlatform::NativeTimer* GtkPlatform::FindNativeTimer(platform::TimerHandle handle) {
    for (const auto& timer : nativeTimers_)
        if (timer->handle == handle) return timer.get();
    return nullptr;
}

bool GtkPlatform::StartNativeTimer(platform::TimerHandle handle, unsigned intervalMs) {
    // Timers are made on the loop's thread only, never while it sleeps in the
    // poll: the next pass's preparation takes the new expiry into account.
    NativeTimer* timer = FindNativeTimer(0);
    if (!timer) {
        auto made = std::make_unique<NativeTimer>();
        made->platform = this;
        made->source.reset(g_source_new(&timerFuncs, sizeof(TimerSource)));
        SetExpiry(made->source.get(), -1);
        g_source_set_callback(made->source.get(), OnTimer, made.get(), nullptr);
        g_source_attach(made->source.get(), nullptr);
        timer = made.get();
        nativeTimers_.push_back(std::move(made));
    }
    timer->handle = handle;
    timer->intervalUs = static_cast<gint64>(std::max(1u, intervalMs)) * 1000;
    SetExpiry(timer->source.get(), g_get_monotonic_time() + timer->intervalUs);
    return true;
}

void GtkPlatform::StopNativeTimer(platform::TimerHandle handle) {
    if (NativeTimer* timer = handle ? FindNativeTimer(handle) : nullptr) Disarm(*timer);
}

std::uint64_t GtkPlatform::HighResolutionCounter() { return static_cast<std::uint64_t>(g_get_monotonic_time()); }

std::uint64_t GtkPlatform::HighResolutionFrequency() { return 1000000; }

void GtkPlatform::YieldProcessor() { sched_yield(); }

}  // namespace velmora::gtk
