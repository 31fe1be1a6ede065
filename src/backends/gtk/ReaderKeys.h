// The reader's keys on WebKitGTK: GDK's keys and buttons named in the
// reader's terms (readerpolicy/KeyActions.h decides what they do), and each
// action carried out with the view's own calls; Ctrl with the wheel zooms as
// well. The keys work while the page is shown, whichever control of the
// window has the keyboard.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include "GLibHolders.h"
#include "readerpolicy/KeyActions.h"

namespace velmora::gtk {

class ReaderKeys {
public:
    // What the keys do beyond the view's own calls.
    struct Hooks {
        std::function<void()> reload;
        std::function<void()> toggleCaret;
        // Going back is refused where the entry before is none of the
        // reader's (the blank page of the start): true when it may go.
        std::function<bool()> mayGoBack;
    };
    explicit ReaderKeys(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~ReaderKeys() { Detach(); }
    ReaderKeys(const ReaderKeys&) = delete;
    ReaderKeys& operator=(const ReaderKeys&) = delete;

    void Attach(WebKitWebView* view);
    // The window whose keys are watched (held weakly); null: none.
    void WatchWindow(GtkWidget* toplevel);
    void Detach();

    using Action = reader::KeyAction;
    // A GDK key in the reader's terms.
    static reader::ReaderKey ReaderKeyOf(guint keyval);
    // What a key does. state: the event's modifier state; pageHasKeys: the
    // page itself has the keyboard.
    static Action KeyAction(guint keyval, guint state, bool pageHasKeys);

private:
    bool HandleKey(const GdkEventKey* event);
    void Run(Action action);
    // direction 0: back to the normal size.
    void Zoom(int direction);
    void Print();

    static gboolean OnWindowKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);

    Hooks hooks_;
    WebKitWebView* view_ = nullptr;  // borrowed from the engine
    WeakRef<GtkWidget> toplevel_{this};
    double zoomScroll_ = 0;
};

}  // namespace velmora::gtk
