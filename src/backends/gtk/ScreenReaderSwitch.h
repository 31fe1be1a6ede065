// Whether a screen reader is at work, followed while the program runs. Two
// signals, either of which is enough:
//  - the desktop's setting, org.a11y.Status.ScreenReaderEnabled on the
//    session bus, which desktops set from their screen reader switch;
//  - an assistive technology that follows text carets: a listener for
//    "object:text-caret-moved" (or a wider event class that holds it)
//    registered with the accessibility bus's registry. A screen reader
//    started by hand, from a terminal or a menu, registers it without
//    touching the desktop's setting.
//
// The page reads differently for a screen reader: with this engine a screen
// reader reads a page by its caret, so the page shows a caret the arrows move
// (caret browsing) while one is at work, and the arrows scroll as in any
// browser page otherwise.
//
// No session bus, no accessibility bus or no answer all read as "off". The
// answers come from the main loop; nothing blocks.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "GLibHolders.h"

namespace velmora::gtk {

class ScreenReaderSwitch {
public:
    // changed runs on the main loop with each new answer, the first included.
    explicit ScreenReaderSwitch(std::function<void(bool on)> changed);
    ~ScreenReaderSwitch();
    ScreenReaderSwitch(const ScreenReaderSwitch&) = delete;
    ScreenReaderSwitch& operator=(const ScreenReaderSwitch&) = delete;

    // Whether a listener registered for event (as the registry lists it, in
    // either of the spellings clients use) hears the text caret move.
    static bool HearsCaret(const std::string& event);
    // Whether any of the registered events does.
    static bool AnyHearsCaret(const std::vector<std::string>& events);

private:
    static void OnProxy(GObject* source, GAsyncResult* result, gpointer self);
    static void OnPropertiesChanged(GDBusProxy* proxy, GVariant* changed, GStrv invalidated, gpointer self);
    static void OnBusAddress(GObject* source, GAsyncResult* result, gpointer self);
    static void OnBusConnection(GObject* source, GAsyncResult* result, gpointer self);
    static void OnListenersChanged(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* signal, GVariant* parameters,
                                   gpointer self);
    static void OnRegisteredEvents(GObject* source, GAsyncResult* result, gpointer self);
    void ReadSetting();
    void AskRegistry();
    void Tell();

    std::function<void(bool)> changed_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<GDBusProxy> proxy_;
    GObjectPtr<GDBusConnection> a11yBus_;
    guint subscriptions_[2] = {0, 0};
    bool setting_ = false;
    bool listening_ = false;
};

}  // namespace velmora::gtk
