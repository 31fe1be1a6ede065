// GTK's signals as the toolkit's messages. The handlers translate what GTK
// reports (drawing, closing, moves, DPI, activation, pointer, wheel, keys,
// focus, touch) and post it to the shared core's queue; only painting runs
// the toolkit's code at once, inside the "draw" signal, Guarded.
#include <initializer_list>

#include "BenchTrace.h"
#include "CairoCanvas.h"
#include "GtkPlatform.h"
#include "GtkPlatformRecords.h"
#include "ScaleConversion.h"
#include "nativecore/PageKeys.h"

namespace velmora::gtk {

using platform::Message;
using platform::MessageKind;

std::pair<GtkPlatform*, GtkPlatform::TopLevel*> GtkPlatform::SignalTarget(gpointer self, gpointer widget) {
    auto* platform = static_cast<GtkPlatform*>(self);
    return {platform, platform->FindTopLevel(HandleOf(widget))};
}

namespace {

platform::MouseButton ButtonOf(guint button) {
    switch (button) {
    case 2:
        return platform::MouseButton::Middle;
    case 3:
        return platform::MouseButton::Right;
    default:
        return platform::MouseButton::Left;
    }
}

}  // namespace

void GtkPlatform::ConnectWindowSignals(TopLevel& w) {
    // Each handler with the signals it serves, widget by widget.
    struct Handler {
        GCallback callback;
        std::initializer_list<const char*> signals;
    };
    const auto connect = [this](gpointer widget, std::initializer_list<Handler> handlers) {
        for (const Handler& handler : handlers)
            for (const char* signal : handler.signals) g_signal_connect(widget, signal, handler.callback, this);
    };
    connect(w.window.get(), {{G_CALLBACK(OnDelete), {"delete-event"}}, {G_CALLBACK(OnConfigure), {"configure-event"}},
                             {G_CALLBACK(OnMap), {"map-event"}}, {G_CALLBACK(OnScaleFactor), {"notify::scale-factor"}},
                             {G_CALLBACK(OnIsActive), {"notify::is-active"}},
                             {G_CALLBACK(OnWindowDestroyed), {"destroy"}},
                             {G_CALLBACK(OnWindowKey), {"key-press-event", "key-release-event"}}});
    connect(w.overlay, {{G_CALLBACK(OnChildPosition), {"get-child-position"}}});
    connect(w.area, {{G_CALLBACK(OnDraw), {"draw"}}, {G_CALLBACK(OnAreaAllocate), {"size-allocate"}},
                     {G_CALLBACK(OnButton), {"button-press-event", "button-release-event"}},
                     {G_CALLBACK(OnMotion), {"motion-notify-event"}}, {G_CALLBACK(OnLeave), {"leave-notify-event"}},
                     {G_CALLBACK(OnScroll), {"scroll-event"}}, {G_CALLBACK(OnTouch), {"touch-event"}},
                     {G_CALLBACK(OnKey), {"key-press-event", "key-release-event"}},
                     {G_CALLBACK(OnFocus), {"focus-in-event", "focus-out-event"}}});
}

gboolean GtkPlatform::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    if (!w || !w->events) return FALSE;
    VELMORA_BENCH_TRACE_POINT("draw", 0, 0);
    // GTK's context is in its logical pixels, backed by whole device pixels;
    // the part of the scale beyond the whole factor (the font DPI's) goes
    // into the context's matrix, so everything is drawn at the device's own
    // resolution instead of being enlarged afterwards.
    const double textScale = platform->TextScaleOf(*w);
    cairo_scale(cr, textScale, textScale);
    const float scale = static_cast<float>(platform->DpiOf(*w) / 96.0);
    platform->Guarded([&] {
        CairoCanvas canvas(cr, scale);
        w->events->OnPaint(canvas);
    });
    return TRUE;
}

gboolean GtkPlatform::OnDelete(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    platform->Post({.kind = MessageKind::Close, .window = HandleOf(widget)});
    return TRUE;  // the toolkit decides; GTK must not destroy the window itself
}

gboolean GtkPlatform::OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    if (TopLevel* w = platform->FindTopLevel(HandleOf(widget))) ++w->configureCount;
    platform->PostCoalesced({.kind = MessageKind::Moved, .window = HandleOf(widget)});
    return FALSE;
}

gboolean GtkPlatform::OnMap(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    if (TopLevel* w = platform->FindTopLevel(HandleOf(widget))) w->everMapped = true;
    return FALSE;
}

void GtkPlatform::OnAreaAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    if (!w || !w->pendingClient) return;
    // The request is settled once the window has the size, or once the window
    // system has answered it with another one (a maximised or tiled window).
    const bool matches = allocation->width == w->pendingClient->width && allocation->height == w->pendingClient->height;
    if (matches || w->configureCount > w->configureCountAtRequest) {
        w->pendingClient.reset();
        platform->PostCoalesced({.kind = MessageKind::Moved, .window = w->handle});
    }
}

void GtkPlatform::OnScaleFactor(GObject* object, GParamSpec*, gpointer self) {
    auto [platform, w] = SignalTarget(self, object);
    if (!w) return;
    platform->NoticeDpi(*w);
}

void GtkPlatform::OnFontDpi(GObject*, GParamSpec*, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    for (auto& [handle, window] : platform->windows_)
        if (window->window) platform->NoticeDpi(*window);
}

void GtkPlatform::OnIsActive(GObject* object, GParamSpec*, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    platform->Post({.kind = gtk_window_is_active(GTK_WINDOW(object)) ? MessageKind::Activate : MessageKind::Deactivate,
                    .window = HandleOf(object)});
}

Message GtkPlatform::PointerMessage(const TopLevel& w, MessageKind kind, const GdkEvent* event) {
    gdouble x = 0, y = 0;
    gdk_event_get_coords(event, &x, &y);
    GdkModifierType state{};
    gdk_event_get_state(event, &state);
    const int scale = ScaleOf(w);
    return {.kind = kind,
            .window = w.handle,
            .point = {LogicalToDevicePoint(x, scale), LogicalToDevicePoint(y, scale)},
            .shift = TranslateModifiers(state)};
}

void GtkPlatform::PostPointer(const Message& message) {
    if (message.kind == MessageKind::MouseMove || message.kind == MessageKind::TouchMove) PostCoalesced(message);
    else Post(message);
}

gboolean GtkPlatform::OnButton(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    // GTK adds 2BUTTON/3BUTTON events after the plain presses; the click
    // counter already marked the second press.
    const bool press = event->type == GDK_BUTTON_PRESS;
    if (!w || (!press && event->type != GDK_BUTTON_RELEASE)) return TRUE;
    if (press && !gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
    Message message = platform->PointerMessage(*w, press ? MessageKind::MouseDown : MessageKind::MouseUp,
                                               reinterpret_cast<GdkEvent*>(event));
    message.button = ButtonOf(event->button);
    if (press)
        message.clickCount = platform->clicks_.Press(w->handle, message.button, event->time,
                                                     static_cast<int>(event->x), static_cast<int>(event->y));
    platform->PostPointer(message);
    return TRUE;
}

gboolean GtkPlatform::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    if (TopLevel* w = platform->FindTopLevel(HandleOf(widget)))
        platform->PostPointer(platform->PointerMessage(*w, MessageKind::MouseMove, reinterpret_cast<GdkEvent*>(event)));
    return TRUE;
}

gboolean GtkPlatform::OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    // Crossings caused by grabs (a pressed button, a menu) are no real leave.
    if (event->mode != GDK_CROSSING_NORMAL) return FALSE;
    platform->Post({.kind = MessageKind::MouseLeave, .window = HandleOf(widget)});
    return FALSE;
}

gboolean GtkPlatform::OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    if (!w) return TRUE;
    int delta = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        delta = WheelAccumulator::Notch(true);
        break;
    case GDK_SCROLL_DOWN:
        delta = WheelAccumulator::Notch(false);
        break;
    case GDK_SCROLL_SMOOTH:
        delta = platform->wheel_.AddSmooth(event->delta_y);
        break;
    default:  // horizontal scrolling: the toolkit has no use for it
        return TRUE;
    }
    if (delta == 0) return TRUE;
    Message message = platform->PointerMessage(*w, MessageKind::MouseWheel, reinterpret_cast<GdkEvent*>(event));
    message.wheelDelta = delta;
    platform->PostPointer(message);
    return TRUE;
}

gboolean GtkPlatform::OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    if (!w) return FALSE;
    const bool press = event->type == GDK_KEY_PRESS;
    const Message message{.kind = press ? MessageKind::KeyDown : MessageKind::KeyUp,
                          .window = w->handle,
                          .key = TranslateKeyval(event->keyval),
                          .shift = TranslateModifiers(event->state)};
    platform->Post(message);
    if (press) {
        // The key's character follows its press, as translated key input does.
        if (char32_t c = TypedCharacter(event->keyval, event->state)) {
            Message typed = message;
            typed.kind = MessageKind::Char;
            typed.character = c;
            platform->Post(typed);
        }
    }
    // Handled: GTK must not move the focus on Tab or arrows by itself.
    return TRUE;
}

gboolean GtkPlatform::OnWindowKey(GtkWidget* widget, GdkEventKey* event, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    if (!w || !w->area) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus == w->area || focus == nullptr) return FALSE;  // the drawing area's own handler takes it
    // The keys the window keeps go to the toolkit even while the page has the
    // keyboard (GTK would otherwise use Ctrl+Tab to move its own focus).
    if (!platform::WindowKeepsKey(TranslateKeyval(event->keyval), (event->state & GDK_CONTROL_MASK) != 0))
        return FALSE;
    return OnKey(w->area, event, self);
}

gboolean GtkPlatform::OnFocus(GtkWidget* widget, GdkEventFocus* event, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    platform->Post({.kind = event->in ? MessageKind::FocusIn : MessageKind::FocusOut, .window = HandleOf(widget)});
    // GTK tells the surface's focus to no one: what has the focus on it is
    // told instead.
    if (event->in) platform->accessibility_.AnnounceFocus(HandleOf(widget));
    return FALSE;
}

gboolean GtkPlatform::OnTouch(GtkWidget* widget, GdkEventTouch* event, gpointer self) {
    auto [platform, w] = SignalTarget(self, widget);
    if (!w) return FALSE;
    MessageKind kind;
    switch (event->type) {
    case GDK_TOUCH_BEGIN:
        kind = MessageKind::TouchBegin;
        break;
    case GDK_TOUCH_UPDATE:
        kind = MessageKind::TouchMove;
        break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        kind = MessageKind::TouchEnd;
        break;
    default:
        return FALSE;
    }
    platform->PostPointer(platform->PointerMessage(*w, kind, reinterpret_cast<GdkEvent*>(event)));
    return TRUE;
}

void GtkPlatform::OnWindowDestroyed(GtkWidget* widget, gpointer self) {
    // Destroyed behind the toolkit's back (e.g. the display connection went):
    // forget the widgets so nothing touches them again.
    // GTK lets the window go after this signal; only the record's own
    // reference is left to drop, not a window to destroy.
    auto* platform = static_cast<GtkPlatform*>(self);
    if (TopLevel* w = platform->FindTopLevel(HandleOf(widget))) {
        GObjectPtr<GtkWidget> gone(w->window.release());
        w->overlay = nullptr;
        w->area = nullptr;
    }
}

}  // namespace velmora::gtk
