// GtkPlatform's frame: GTK's start-up, the records its windows are looked
// up in, the parts it makes (canvas, web engine) and the shared core's hooks
// into GLib's main context. The class's other concerns each have a file of
// their own: GtkPlatformProcess.cpp (process facts), GtkPlatformWindows.cpp
// (top-level windows: geometry, DPI, visibility), GtkPlatformPageOverlays.cpp
// (the engine's page over a window), GtkPlatformTimers.cpp (timers and the
// clock), GtkPlatformDialogs.cpp (message boxes) and GtkPlatformEvents.cpp
// (GTK's signals as the toolkit's messages).
#include "GtkPlatform.h"

#include <algorithm>

#include "BenchTrace.h"
#include "CairoCanvas.h"
#include "DesktopIdentity.h"
#include "EngineEnvironment.h"
#include "GtkPlatformRecords.h"
#include "WebKitEngine.h"

namespace velmora::gtk {

using platform::Message;
using platform::SizeI;
using platform::WindowHandle;

GtkPlatform::GtkPlatform() = default;

GtkPlatform::~GtkPlatform() {
    StopAllTimers();
    if (gtkReady_)
        if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
    overlays_.clear();
    // The records destroy their windows; none of them may call back here.
    for (auto& [handle, window] : windows_) {
        if (window->window) {
            g_signal_handlers_disconnect_by_data(window->window.get(), this);
            if (window->area) g_signal_handlers_disconnect_by_data(window->area, this);
            if (window->overlay) g_signal_handlers_disconnect_by_data(window->overlay, this);
        }
    }
    windows_.clear();
}

bool GtkPlatform::EnsureGtk() {
    if (gtkReady_) return true;
    if (gtkTried_) return false;
    gtkTried_ = true;
    // The Wayland app id and the X11 window class both come from these; the
    // desktop file, the icon and the taskbar entry are matched by them.
    static const bool named = [] {
        g_set_prgname(kApplicationId);
        g_set_application_name(kWindowClass);
        return true;
    }();
    (void)named;
    SetEngineEnvironment();
    VELMORA_BENCH_TRACE_POINT("gtkinit", 0, 0);
    gtkReady_ = gtk_init_check(nullptr, nullptr);
    VELMORA_BENCH_TRACE_POINT("gtkinit", 1, 0);
    if (!gtkReady_) return false;
    // gtk_init derives the class from the program name; the taskbar groups
    // by it and the desktop file's StartupWMClass names it.
    gdk_set_program_class(kWindowClass);
    VELMORA_BENCH_TRACE_POINT("icon", 0, 0);
    LoadProgramIcon();
    VELMORA_BENCH_TRACE_POINT("icon", 1, 0);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gint time = 400, distance = 5;
        g_object_get(settings, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance, nullptr);
        clicks_ = ClickCounter(static_cast<unsigned>(std::max(0, time)), std::max(0, distance));
        // The font DPI is how many desktops scale by 125 % or 150 %; a
        // change of it is a DPI change of every window.
        g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(OnFontDpi), this);
    }
    return true;
}

GtkWidget* GtkPlatform::TopLevelWidget(WindowHandle handle) {
    if (TopLevel* w = FindTopLevel(handle)) return w->window.get();
    if (PageOverlay* d = FindOverlay(handle)) return d->widget;
    return nullptr;
}

void GtkPlatform::PublishAccessibleTree(WindowHandle window, platform::IAccessibleNode* root) {
    accessibility_.Publish(window, root);
}

platform::IAccessibilityEvents* GtkPlatform::AccessibilityEvents() { return &accessibility_; }

GtkWidget* GtkPlatform::DrawingArea(WindowHandle handle) {
    TopLevel* w = FindTopLevel(handle);
    return w ? w->area : nullptr;
}

GtkPlatform::TopLevel* GtkPlatform::FindTopLevel(WindowHandle handle) {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second.get();
}

GtkPlatform::PageOverlay* GtkPlatform::FindOverlay(WindowHandle handle) {
    auto it = overlays_.find(handle);
    return it == overlays_.end() ? nullptr : it->second.get();
}

GtkPlatform::TopLevel* GtkPlatform::FindGtkWindow(WindowHandle handle) {
    TopLevel* window = FindTopLevel(handle);
    return (window && window->window) ? window : nullptr;
}

std::unique_ptr<platform::ICanvas> GtkPlatform::CreateOffscreenCanvas(SizeI pixels, float scale) {
    return CairoCanvas::CreateImage(pixels, scale);
}

std::unique_ptr<platform::IWebEngine> GtkPlatform::CreateWebEngine(platform::IWebEngineEvents& events,
                                                                   platform::EngineResult& failure) {
    if (!EnsureGtk()) {
        failure = platform::EngineFailure(platform::EngineUnspecifiedFailure, "The web engine needs a display");
        return nullptr;
    }
    failure = {};
    return std::make_unique<WebKitEngine>(*this, events, EnginePages());
}

// ---------------------------------------------------------------- the shared core's hooks

bool GtkPlatform::PumpNativeEvent(bool mayBlock) {
    if (mayBlock) {
        const bool dispatched = g_main_context_iteration(nullptr, TRUE);
        justWaited_ = true;
        return dispatched;
    }
    // The first look after a wait: the wait's pass has just polled every
    // source, and what it queued has been taken since. An idle wake (the
    // action-update timer) would otherwise poll them all once more only to
    // find nothing and go back to sleep in the next pass.
    if (std::exchange(justWaited_, false)) {
        // The loop itself, on its way to idle: the wait it goes into prepares
        // every source anyway and runs what the dispatch made ready (a
        // redraw, an idle call) without blocking. A second preparation here
        // would only double the work of each idle wake.
        if (!Dispatching()) return false;
        // A handler pumping the queue (to have its window repainted) gets
        // whatever the dispatch has made ready or the X server has sent,
        // which the sources' preparation sees; a socket that became readable
        // meanwhile is left to the next pass, which follows at once.
        if (!SourceReadyWithoutPoll()) return false;
    }
    return g_main_context_iteration(nullptr, FALSE);
}

bool GtkPlatform::SourceReadyWithoutPoll() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return true;
    gint priority = 0;
    const bool ready = g_main_context_prepare(context, &priority);
    g_main_context_release(context);
    return ready;
}

void GtkPlatform::WakeLoop() { g_main_context_wakeup(nullptr); }

void GtkPlatform::DeliverToWindow(const Message& message) {
    TopLevel* w = FindTopLevel(message.window);
    if (w && w->events) w->events->OnMessage(message);
}

}  // namespace velmora::gtk

namespace velmora::platform {

std::unique_ptr<Platform> CreateDefaultPlatform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace velmora::platform

#ifdef VELMORA_BENCH_TRACE
// When the dynamic loader has finished: the start of the program's own time.
__attribute__((constructor)) static void TraceLoaded() { VELMORA_BENCH_TRACE_POINT("loaded", 0, 0); }
#endif
