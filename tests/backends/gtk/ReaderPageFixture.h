// The reader's page on a real view in a window, with a misbehaving chapter
// server (fault_server.py) at hand: what the reader page tests share.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "EngineFixture.h"

namespace velmora::gtk::testing {

// The misbehaving chapter server (fault_server.py) on 127.0.0.1.
class FaultServer {
public:
    explicit FaultServer(int port = 0) {
        const std::string portText = std::to_string(port);
        const gchar* argv[] = {"python3", VELMORA_FAULT_SERVER, portText.c_str(), nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                      nullptr, &pid_, &in_, &out, nullptr, &error)) {
            const GErrorPtr failed(error);
            ADD_FAILURE() << (failed ? failed->message : "spawn");
            return;
        }
        std::string line;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        close(out);
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    ~FaultServer() {
        if (!pid_) return;
        close(in_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    GPid pid_ = 0;
    gint in_ = -1;
    int port_ = 0;
};

// A port on which nothing listens (for a moment at least).
inline int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

using platform::LoadFailure;
using platform::LoadFailureInfo;

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ReaderPageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(engine->InPlaceActivate(window, {0, 0, 300 * scale, 200 * scale}));
    }
    bool ShowsFailure() { return Engine().ShowsFailure() && Title() == ReaderPages::kFailureTitle; }
    bool TitleIs(const std::string& title) { return Title() == title && LoadSettled(); }
    void SendKey(guint keyval, guint state) { SendKeyPress(platform_->TopLevelWidget(window), keyval, state); }
    void Click(int x, int y, guint button = 1) {
        GtkWidget* view = GTK_WIDGET(View());
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
            event->button.x = x;
            event->button.y = y;
            event->button.button = button;
            event->button.time = GDK_CURRENT_TIME;
            gdk_event_set_device(event,
                                 gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
    void RunScript(const char* script) {
        webkit_web_view_evaluate_javascript(View(), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void Load(const std::string& url, const std::string& title) {
        ASSERT_TRUE(engine->Navigate(url, 0).ok);
        ASSERT_TRUE(Pump([&] { return TitleIs(title); }, 10000)) << url << " shows " << Title();
    }
};

inline std::string ErrorPageHtml(const std::string& chapterUri, const LoadFailureInfo& failure) {
    return ReaderPages().FailurePage(chapterUri, failure);
}


}  // namespace velmora::gtk::testing
