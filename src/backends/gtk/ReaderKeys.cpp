#include "ReaderKeys.h"

#include <cmath>

#include "GLibHolders.h"

namespace velmora::gtk {

reader::ReaderKey ReaderKeys::ReaderKeyOf(guint keyval) {
    using reader::ReaderKey;
    switch (keyval) {
    case GDK_KEY_F5: return ReaderKey::F5;
    case GDK_KEY_F7: return ReaderKey::F7;
    case GDK_KEY_r:
    case GDK_KEY_R: return ReaderKey::R;
    case GDK_KEY_p:
    case GDK_KEY_P: return ReaderKey::P;
    case GDK_KEY_n:
    case GDK_KEY_N: return ReaderKey::N;
    case GDK_KEY_o:
    case GDK_KEY_O: return ReaderKey::O;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: return ReaderKey::Plus;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract: return ReaderKey::Minus;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: return ReaderKey::Zero;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return ReaderKey::Left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return ReaderKey::Right;
    case GDK_KEY_Back: return ReaderKey::BrowserBack;
    case GDK_KEY_Forward: return ReaderKey::BrowserForward;
    default: return ReaderKey::Other;
    }
}

ReaderKeys::Action ReaderKeys::KeyAction(guint keyval, guint state, bool pageHasKeys) {
    const Action action = reader::ActionOfKey(
        ReaderKeyOf(keyval), {(state & GDK_CONTROL_MASK) != 0, (state & GDK_MOD1_MASK) != 0}, pageHasKeys);
    // The engine here opens no window and no file dialog of its own: what
    // other engines must not see goes on to the window.
    return action == Action::Withheld ? Action::None : action;
}

void ReaderKeys::Attach(WebKitWebView* view) {
    view_ = view;
    g_signal_connect(view_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(OnScroll), this);
}

void ReaderKeys::WatchWindow(GtkWidget* toplevel) {
    if (toplevel == toplevel_.get()) return;
    toplevel_.Reset(toplevel);
    if (toplevel_) g_signal_connect(toplevel_.get(), "key-press-event", G_CALLBACK(OnWindowKey), this);
}

void ReaderKeys::Detach() {
    WatchWindow(nullptr);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    view_ = nullptr;
}

bool ReaderKeys::HandleKey(const GdkEventKey* event) {
    if (!view_ || !gtk_widget_is_drawable(GTK_WIDGET(view_))) return false;
    const Action action = KeyAction(event->keyval, event->state, gtk_widget_has_focus(GTK_WIDGET(view_)));
    if (action == Action::None) return false;
    Run(action);
    return true;
}

void ReaderKeys::Run(Action action) {
    switch (action) {
    case Action::None:
    case Action::Withheld: break;
    case Action::Reload:
        if (hooks_.reload) hooks_.reload();
        break;
    case Action::ToggleCaret:
        if (hooks_.toggleCaret) hooks_.toggleCaret();
        break;
    case Action::Print: Print(); break;
    case Action::ZoomIn: Zoom(1); break;
    case Action::ZoomOut: Zoom(-1); break;
    case Action::ZoomReset: Zoom(0); break;
    case Action::Back:
        if (!hooks_.mayGoBack || hooks_.mayGoBack()) webkit_web_view_go_back(view_);
        break;
    case Action::Forward: webkit_web_view_go_forward(view_); break;
    }
}

void ReaderKeys::Zoom(int direction) {
    const double level = reader::ZoomStep(webkit_web_view_get_zoom_level(view_), direction);
    webkit_web_view_set_zoom_level(view_, level);
}

void ReaderKeys::Print() {
    const GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view_));
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
}

gboolean ReaderKeys::OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    return static_cast<ReaderKeys*>(self)->HandleKey(event) ? TRUE : FALSE;
}

gboolean ReaderKeys::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    auto* keys = static_cast<ReaderKeys*>(self);
    // The mouse's back and forward buttons.
    if (event->button == 8) {
        keys->Run(Action::Back);
        return TRUE;
    }
    if (event->button == 9) {
        keys->Run(Action::Forward);
        return TRUE;
    }
    return FALSE;
}

gboolean ReaderKeys::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) != GDK_CONTROL_MASK) return FALSE;
    auto* keys = static_cast<ReaderKeys*>(self);
    int direction = 0;
    if (event->direction == GDK_SCROLL_UP) direction = 1;
    else if (event->direction == GDK_SCROLL_DOWN) direction = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH) {
        // Touchpads report fractions of a notch: one step per notch.
        keys->zoomScroll_ -= event->delta_y;
        if (std::fabs(keys->zoomScroll_) >= 1.0) {
            direction = keys->zoomScroll_ > 0 ? 1 : -1;
            keys->zoomScroll_ = 0;
        }
    }
    if (direction) keys->Zoom(direction);
    return TRUE;
}

}  // namespace velmora::gtk
