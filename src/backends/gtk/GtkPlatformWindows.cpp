// Top-level windows: making and destroying them, their title, bounds and
// client size (a resize the window system has not answered yet reads back as
// asked), showing, activation, their DPI and its changes, mouse capture.
#include <algorithm>
#include <string>

#include "AtkBridge.h"
#include "GtkPlatform.h"
#include "GtkPlatformRecords.h"
#include "ScaleConversion.h"
#include "platform/DesktopScale.h"

namespace velmora::gtk {

using platform::MessageKind;
using platform::RectI;
using platform::SizeI;
using platform::WindowHandle;

namespace {

// A widget's scale factor; without one, the primary monitor's.
int ScaleOfWidget(GtkWidget* widget) {
    if (widget) return std::max(1, gtk_widget_get_scale_factor(widget));
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

// The desktop's font DPI (GTK keeps it in 1024ths); 0 when it sets none.
double DesktopFontDpi() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return 0;
    gint dpi = -1;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? dpi / 1024.0 : 0;
}

}  // namespace

int GtkPlatform::ScaleOf(const TopLevel& window) { return ScaleOfWidget(window.window.get()); }

int GtkPlatform::ScaleOf(const PageOverlay& overlay) { return ScaleOfWidget(overlay.widget); }

int GtkPlatform::DpiOf(const TopLevel& window) { return platform::DesktopDpi(ScaleOf(window), DesktopFontDpi()); }

double GtkPlatform::TextScaleOf(const TopLevel& window) {
    return DpiOf(window) / (96.0 * ScaleOf(window));
}

void GtkPlatform::NoticeDpi(TopLevel& window) {
    const int dpi = DpiOf(window);
    if (dpi == window.lastDpi) return;
    window.lastDpi = dpi;
    PostCoalesced({.kind = MessageKind::DpiChanged, .window = window.handle, .dpi = dpi});
    // The toolkit draws everything again at the new scale; the whole factor
    // alone would not make GTK do so.
    if (window.area) gtk_widget_queue_draw(window.area);
}

WindowHandle GtkPlatform::CreateNativeWindow(const platform::WindowCreateParams& params,
                                             platform::IWindowEvents* events) {
    auto entry = std::make_unique<TopLevel>();
    entry->handle = NewHandle();
    entry->kind = params.kind;
    entry->events = events;
    entry->title = params.title;
    const WindowHandle handle = entry->handle;

    if (params.kind == platform::WindowKind::Application || !EnsureGtk()) {
        // Application: see the header, the main window carries the taskbar entry.
        windows_.emplace(handle, std::move(entry));
        return handle;
    }

    WidgetPtr owned = OwnWidget(NewAccessibleWindow());
    GtkWidget* window = owned.get();
    gtk_window_set_title(GTK_WINDOW(window), params.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    if (params.useProgramIcon && iconList_) gtk_window_set_icon_list(GTK_WINDOW(window), iconList_.get());
    if (TopLevel* owner = FindGtkWindow(params.owner))
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->window.get()));

    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = NewAccessibleArea();
    gtk_widget_set_can_focus(area, TRUE);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                    GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                    GDK_TOUCH_MASK);
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show(area);
    gtk_widget_show(overlay);
    gtk_widget_grab_focus(area);

    for (GtkWidget* widget : {window, overlay, area})
        g_object_set_data(G_OBJECT(widget), kHandleKey, HandleToPointer(handle));
    entry->window = std::move(owned);
    entry->overlay = overlay;
    entry->area = area;
    // Before it is mapped GTK knows no frame and no placement; the window
    // manager will choose the position (see SetWindowBounds).
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    const int scale = ScaleOf(*entry);
    entry->lastDpi = DpiOf(*entry);
    entry->initialPosition = {x * scale, y * scale};
    TopLevel& ref = *entry;
    windows_.emplace(handle, std::move(entry));
    ConnectWindowSignals(ref);
    return handle;
}

void GtkPlatform::DestroyNativeWindow(WindowHandle handle) {
    if (FindOverlay(handle)) {
        DetachPageOverlay(handle);
        return;
    }
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    TopLevel& w = *it->second;
    // Page overlays inside it go with it; their engines keep their own reference.
    for (auto& [h, overlay] : overlays_)
        if (overlay->parent == handle) overlay->parent = 0;
    if (capture_ == handle) capture_ = 0;
    if (w.window) {
        g_signal_handlers_disconnect_by_data(w.window.get(), this);
        g_signal_handlers_disconnect_by_data(w.overlay, this);
        g_signal_handlers_disconnect_by_data(w.area, this);
    }
    windows_.erase(it);  // the record destroys its window
    // Messages already queued for it are dropped when dispatched (no window).
}

void GtkPlatform::SetWindowTitle(WindowHandle handle, const std::string& title) {
    TopLevel* w = FindTopLevel(handle);
    if (!w) return;
    w->title = title;
    if (w->window) gtk_window_set_title(GTK_WINDOW(w->window.get()), title.c_str());
}

RectI GtkPlatform::GetWindowBounds(WindowHandle handle) {
    if (TopLevel* w = FindTopLevel(handle)) return TopLevelBounds(*w);
    if (PageOverlay* d = FindOverlay(handle)) return OverlayBounds(*d);
    return {};
}

RectI GtkPlatform::TopLevelBounds(TopLevel& w) {
    if (!w.window) return {};
    const int scale = ScaleOf(w);
    GdkWindow* gdkWindow = gtk_widget_get_window(w.window.get());
    if (gdkWindow && gtk_widget_get_mapped(w.window.get())) {
        // Position and frame from the window system; the client part from
        // TopLevelClientSize, so a resize not yet answered reads back as asked.
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdkWindow, &frame);
        const int frameWidth = std::max(0, frame.width - gdk_window_get_width(gdkWindow)) * scale;
        const int frameHeight = std::max(0, frame.height - gdk_window_get_height(gdkWindow)) * scale;
        const SizeI client = TopLevelClientSize(w);
        const int left = frame.x * scale, top = frame.y * scale;
        return {left, top, left + client.width + frameWidth, top + client.height + frameHeight};
    }
    // Not on screen: no frame is known yet, so the outer rectangle is the
    // client area at the position GTK will ask for.
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window.get()), &x, &y);
    const SizeI client = TopLevelClientSize(w);
    return {x * scale, y * scale, x * scale + client.width, y * scale + client.height};
}

SizeI GtkPlatform::GetClientSize(WindowHandle handle) {
    if (TopLevel* w = FindTopLevel(handle)) return TopLevelClientSize(*w);
    if (PageOverlay* d = FindOverlay(handle)) {
        const RectI bounds = OverlayBounds(*d);
        return {bounds.Width(), bounds.Height()};
    }
    return {};
}

SizeI GtkPlatform::TopLevelClientSize(TopLevel& w) {
    if (!w.window) return {};
    const int scale = ScaleOf(w);
    if (w.pendingClient) return {w.pendingClient->width * scale, w.pendingClient->height * scale};
    if (gtk_widget_get_realized(w.area)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(w.area, &allocation);
        return {allocation.width * scale, allocation.height * scale};
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window.get()), &width, &height);
    return {width * scale, height * scale};
}

void GtkPlatform::SetClientSize(WindowHandle handle, SizeI size) {
    TopLevel* w = FindGtkWindow(handle);
    if (!w) return;
    const int scale = ScaleOf(*w);
    const SizeI logical{std::max(1, DeviceToLogicalExtent(size.width, scale)),
                        std::max(1, DeviceToLogicalExtent(size.height, scale))};
    // The window system answers a resize of a mapped window later; until then
    // the requested size is the one to report, as the toolkit reads it back
    // right away.
    w->pendingClient = logical;
    w->configureCountAtRequest = w->configureCount;
    gtk_window_resize(GTK_WINDOW(w->window.get()), logical.width, logical.height);
}

void GtkPlatform::SetWindowBounds(WindowHandle handle, const RectI& bounds) {
    TopLevel* w = FindGtkWindow(handle);
    if (!w) return;
    const int scale = ScaleOf(*w);
    // Until the window has been on screen, a move to the position reported at
    // creation is "leave it where the window manager puts it": GTK cannot know
    // that position beforehand, and moving there explicitly would pin every
    // new window to the screen corner.
    const bool keepsDefault = !w->everMapped && !w->movedByProgram && bounds.left == w->initialPosition.x &&
                              bounds.top == w->initialPosition.y;
    if (!keepsDefault) {
        w->movedByProgram = true;
        gtk_window_move(GTK_WINDOW(w->window.get()), DeviceToLogicalPosition(bounds.left, scale),
                        DeviceToLogicalPosition(bounds.top, scale));
    }
    const RectI outer = TopLevelBounds(*w);
    const SizeI client = TopLevelClientSize(*w);
    const int frameWidth = std::max(0, outer.Width() - client.width);
    const int frameHeight = std::max(0, outer.Height() - client.height);
    SetClientSize(handle, {std::max(1, bounds.Width() - frameWidth), std::max(1, bounds.Height() - frameHeight)});
}

void GtkPlatform::ShowWindow(WindowHandle handle) {
    if (GtkWidget* widget = TopLevelWidget(handle)) gtk_widget_show(widget);
}

void GtkPlatform::HideWindow(WindowHandle handle) {
    if (TopLevel* w = FindGtkWindow(handle)) gtk_widget_hide(w->window.get());
    else if (PageOverlay* d = FindOverlay(handle)) HideOverlay(*d);
}

bool GtkPlatform::IsWindowVisible(WindowHandle handle) {
    GtkWidget* widget = TopLevelWidget(handle);
    return widget && gtk_widget_get_visible(widget);
}

void GtkPlatform::ActivateWindow(WindowHandle handle) {
    if (TopLevel* w = FindGtkWindow(handle)) gtk_window_present(GTK_WINDOW(w->window.get()));
}

WindowHandle GtkPlatform::ActiveWindow() {
    for (auto& [handle, w] : windows_)
        if (w->window && gtk_window_is_active(GTK_WINDOW(w->window.get()))) return handle;
    return 0;
}

void GtkPlatform::InvalidateWindow(WindowHandle handle) {
    if (TopLevel* w = FindGtkWindow(handle)) gtk_widget_queue_draw(w->area);
}

// A pointer pressed in a drawing area stays with it until released (GDK's
// implicit grab), which is all the capture the toolkit needs; the handle is
// kept so releases outside still reach the capturing window.
void GtkPlatform::SetMouseCapture(WindowHandle handle) { capture_ = handle; }

void GtkPlatform::ReleaseMouseCapture() { capture_ = 0; }

int GtkPlatform::GetWindowDpi(WindowHandle handle) {
    if (TopLevel* w = FindTopLevel(handle)) return DpiOf(*w);
    if (PageOverlay* d = FindOverlay(handle)) {
        if (TopLevel* parent = FindTopLevel(d->parent)) return DpiOf(*parent);
        return platform::DesktopDpi(ScaleOf(*d), DesktopFontDpi());
    }
    return 96;
}

bool GtkPlatform::TouchAvailable() {
    if (!EnsureGtk()) return false;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat && (gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_TOUCH);
}

void GtkPlatform::SetWindowPos(WindowHandle handle, const RectI& rect, unsigned flags) {
    if (TopLevel* w = FindGtkWindow(handle)) PlaceTopLevel(*w, rect, flags);
    else if (PageOverlay* d = FindOverlay(handle)) PlaceOverlay(*d, rect, flags);
}

void GtkPlatform::PlaceTopLevel(TopLevel& w, const RectI& rect, unsigned flags) {
    if (!(flags & platform::PosNoMove) || !(flags & platform::PosNoSize))
        SetWindowBounds(w.handle, PlacedRect(TopLevelBounds(w), rect, flags));
    if (flags & platform::PosShowWindow) gtk_widget_show(w.window.get());
    if (flags & platform::PosHideWindow) gtk_widget_hide(w.window.get());
}

}  // namespace velmora::gtk
