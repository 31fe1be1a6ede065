#include "ScreenReaderSwitch.h"

#include <algorithm>
#include <cctype>

namespace velmora::gtk {

namespace {
constexpr const char* kProperty = "ScreenReaderEnabled";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kCaretMoved = "object:text-caret-moved";

// "Object:TextCaretMoved" and "object:text-caret-moved" both become
// "object:textcaretmoved"; the parts stay apart.
std::vector<std::string> EventParts(const std::string& event) {
    std::vector<std::string> parts(1);
    for (char c : event) {
        if (c == ':')
            parts.emplace_back();
        else if (std::isalnum(static_cast<unsigned char>(c)))
            parts.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A class written with its colon ("object:") names the class alone.
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

bool Cancelled(const GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
}  // namespace

bool ScreenReaderSwitch::HearsCaret(const std::string& event) {
    const std::vector<std::string> asked = EventParts(event);
    const std::vector<std::string> caret = EventParts(kCaretMoved);
    // An empty registration hears everything; otherwise each part given must
    // match, and a registration may stop early (a whole class of events).
    if (asked.size() == 1 && asked[0].empty()) return true;
    if (asked.size() > caret.size()) return false;
    return std::equal(asked.begin(), asked.end(), caret.begin());
}

bool ScreenReaderSwitch::AnyHearsCaret(const std::vector<std::string>& events) {
    return std::any_of(events.begin(), events.end(), HearsCaret);
}

ScreenReaderSwitch::ScreenReaderSwitch(std::function<void(bool on)> changed)
    : changed_(std::move(changed)), cancellable_(g_cancellable_new()) {
    // The cancellable ends the requests with the switch: no answer reaches a
    // destroyed object.
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION,
                             static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_GET_INVALIDATED_PROPERTIES |
                                                          G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
                             nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", cancellable_.get(), OnProxy,
                             this);
}

ScreenReaderSwitch::~ScreenReaderSwitch() {
    g_cancellable_cancel(cancellable_.get());
    if (proxy_) g_signal_handlers_disconnect_by_data(proxy_.get(), this);
    if (a11yBus_)
        for (guint id : subscriptions_)
            if (id) g_dbus_connection_signal_unsubscribe(a11yBus_.get(), id);
}

void ScreenReaderSwitch::OnProxy(GObject*, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &raw);
    GErrorPtr error(raw);
    // Cancelled (the switch is gone, data with it) or no session bus: off.
    if (!proxy) return;
    auto* self = static_cast<ScreenReaderSwitch*>(data);
    self->proxy_.reset(proxy);
    g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(OnPropertiesChanged), self);
    self->ReadSetting();
    // The same service tells where the accessibility bus is; a bus that is
    // not running is not started for this question.
    g_dbus_proxy_call(proxy, "org.a11y.Bus.GetAddress", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                      self->cancellable_.get(), OnBusAddress, self);
}

void ScreenReaderSwitch::OnPropertiesChanged(GDBusProxy*, GVariant*, GStrv, gpointer self) {
    static_cast<ScreenReaderSwitch*>(self)->ReadSetting();
}

void ScreenReaderSwitch::ReadSetting() {
    GVariantPtr value(g_dbus_proxy_get_cached_property(proxy_.get(), kProperty));
    setting_ =
        value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    Tell();
}

void ScreenReaderSwitch::OnBusAddress(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &raw));
    GErrorPtr error(raw);
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(s)"))) return;
    auto* self = static_cast<ScreenReaderSwitch*>(data);
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (!address || !*address) return;
    g_dbus_connection_new_for_address(address,
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, self->cancellable_.get(), OnBusConnection, self);
}

void ScreenReaderSwitch::OnBusConnection(GObject*, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &raw);
    GErrorPtr error(raw);
    if (!connection) return;
    auto* self = static_cast<ScreenReaderSwitch*>(data);
    self->a11yBus_.reset(connection);
    // Subscribed before the first question: no registration falls between.
    const char* signals[] = {"EventListenerRegistered", "EventListenerDeregistered"};
    for (int i = 0; i < 2; ++i)
        self->subscriptions_[i] =
            g_dbus_connection_signal_subscribe(connection, kRegistry, kRegistry, signals[i], kRegistryPath, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, OnListenersChanged, self, nullptr);
    self->AskRegistry();
}

void ScreenReaderSwitch::OnListenersChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                            GVariant*, gpointer self) {
    // The whole list again rather than a count kept here: a listener whose
    // client vanished leaves the list without a signal of its own.
    static_cast<ScreenReaderSwitch*>(self)->AskRegistry();
}

void ScreenReaderSwitch::AskRegistry() {
    // Replies on one connection come in the order asked, so the last one
    // to arrive is the newest list.
    g_dbus_connection_call(a11yBus_.get(), kRegistry, kRegistryPath, kRegistry, "GetRegisteredEvents", nullptr,
                           G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
                           OnRegisteredEvents, this);
}

void ScreenReaderSwitch::OnRegisteredEvents(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (Cancelled(error.get())) return;
    auto* self = static_cast<ScreenReaderSwitch*>(data);
    std::vector<std::string> events;
    if (reply) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(a(ss))", &iter);
        const gchar* bus = nullptr;
        const gchar* event = nullptr;
        while (g_variant_iter_loop(iter, "(&s&s)", &bus, &event)) events.emplace_back(event);
        g_variant_iter_free(iter);
    }
    // No registry answering: nobody is listening.
    self->listening_ = AnyHearsCaret(events);
    self->Tell();
}

void ScreenReaderSwitch::Tell() {
    if (changed_) changed_(setting_ || listening_);
}

}  // namespace velmora::gtk
