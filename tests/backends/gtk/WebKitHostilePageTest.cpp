// The reader page against faulty servers and hostile pages: failures shown in
// the reader's language, loading shown, pages kept from printing, saving files,
// hanging the view or taking the reader to other hosts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <libsoup/soup.h>

#include "EngineFixture.h"
#include "backends/gtk/LoadErrors.h"
#include "backends/gtk/PagePolicy.h"

namespace velmora::gtk::testing {
namespace {

// The misbehaving chapter server (fault_server.py) on 127.0.0.1.
class FaultServer {
public:
    // Starts the script through python3 with the requested port as its only argument, then takes
    // the port number from the first line the script prints. Port 0 is passed through as is. If
    // the spawn fails or nothing is printed, Port() stays 0, which the tests check before using
    // the server.
    explicit FaultServer(int port = 0) {
        const std::string portText = std::to_string(port);
        const gchar* argv[] = {"python3", VELMORA_FAULT_SERVER, portText.c_str(), nullptr};
        gint out = -1;
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for the destructor's waitpid. The child's
        // standard input stays open in in_ for the server's whole life, and its standard output is
        // read here once.
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                      nullptr, &pid_, &in_, &out, nullptr, &error)) {
            // Takes ownership of the GError so it is freed. pid_ is still 0, so the destructor
            // will not touch any process.
            const GErrorPtr failed(error);
            ADD_FAILURE() << (failed ? failed->message : "spawn");
            return;
        }
        // Reads one byte at a time so that nothing past the first newline is taken from the pipe.
        // End of file before any byte leaves the line empty.
        std::string line;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        close(out);
        // An empty line, from a script that exited or printed nothing, gives port 0.
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    // Stops the server in this order: close its input, send SIGTERM, wait for it to exit, then
    // release the pid. The wait is needed because the spawn flags keep GLib from reaping the
    // child.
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
    // 0 until a spawn succeeds; the destructor does nothing while it is 0.
    GPid pid_ = 0;
    // Write end of the child's standard input, closed in the destructor before the signal.
    gint in_ = -1;
    // Port read from the script's first output line; 0 when none was read.
    int port_ = 0;
};

// A port on which nothing listens (for a moment at least).
int FreePort() {
    // Binds a loopback socket with port 0 (zeroed by the value-initialised address) so the kernel
    // picks a free port. It reads that port back with getsockname and closes the socket, so the
    // port is free afterwards but nothing reserves it.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    // getsockname returns the port in network order; this converts it for use in URLs.
    return ntohs(address.sin_port);
}

using platform::LoadFailure;
using platform::LoadFailureInfo;

// True when part occurs anywhere in text; an empty part always matches.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Engine fixture for the reader page. Each test gets an engine placed in a 300 by 200 area (times
// the monitor scale) of the test window, plus helpers that wait on titles, failures and input.
class ReaderPageTest : public EngineTest {
protected:
    // Skips the activation when the base fixture skipped the test. The pixel probes at (150, 100)
    // later fall in the middle of this area.
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(engine->InPlaceActivate(window, {0, 0, 300 * scale, 200 * scale}));
    }
    // A failure counts only when the engine reports one and the page title is the failure page's
    // title. The engine flag alone would not show that the failure page has actually been drawn.
    bool ShowsFailure() { return Engine().ShowsFailure() && Title() == ReaderPages::kFailureTitle; }
    // Requires LoadSettled as well, so a title seen while a load is still running does not satisfy
    // a wait.
    bool TitleIs(const std::string& title) { return Title() == title && LoadSettled(); }
    void SendKey(guint keyval, guint state) { SendKeyPress(platform_->TopLevelWidget(window), keyval, state); }
    // Sends a press and then a release of the given button at (x, y) in the view's own window
    // coordinates. Button 8 and 9 are the mouse's back and forward buttons in the tests below.
    void Click(int x, int y, guint button = 1) {
        GtkWidget* view = GTK_WIDGET(View());
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            // The window is referenced because gdk_event_free releases the event's window
            // reference.
            event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
            event->button.x = x;
            event->button.y = y;
            event->button.button = button;
            event->button.time = GDK_CURRENT_TIME;
            // Gives the event the default seat's pointer, so handlers that ask for the event's
            // device get one.
            gdk_event_set_device(event,
                                 gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
    // Runs the script without waiting for it and without a result callback. Its effects are
    // observed afterwards with Pump.
    void RunScript(const char* script) {
        webkit_web_view_evaluate_javascript(View(), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Navigates and waits up to 10 s until the title matches and the load has settled. Because
    // this helper returns void, an ASSERT failure in it returns only from Load, not from the
    // calling test.
    void Load(const std::string& url, const std::string& title) {
        ASSERT_TRUE(engine->Navigate(url, 0).ok);
        ASSERT_TRUE(Pump([&] { return TitleIs(title); }, 10000)) << url << " shows " << Title();
    }
};

// Builds the failure page HTML straight from ReaderPages, without a view, so its text can be
// searched.
std::string ErrorPageHtml(const std::string& chapterUri, const LoadFailureInfo& failure) {
    return ReaderPages().FailurePage(chapterUri, failure);
}

// Feeds markup through the address, the MIME type and the detail. The page must contain none of it
// as tags.
TEST(ErrorPage, EverythingFromTheAddressAndTheEngineIsEscaped) {
    LoadFailureInfo failure;
    failure.kind = LoadFailure::NotAPage;
    failure.mimeType = "text/x-<b>\"bold\"</b>";
    failure.detail = "<script>document.title='pwned'</script>";
    // The address carries a tag, an ampersand and both quote kinds. The check below expects each
    // to come out as its entity, in the same order.
    const std::string html = ErrorPageHtml("http://localhost/<img src=x onerror=alert(1)>&\"'", failure);
    EXPECT_FALSE(Contains(html, "<img"));
    EXPECT_FALSE(Contains(html, "<script"));
    EXPECT_FALSE(Contains(html, "<b>"));
    EXPECT_TRUE(Contains(html, "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&apos;"));
    // The retry label must be present even when every input is hostile.
    EXPECT_TRUE(Contains(html, "Повторить"));
    // Invalid UTF-8 from a server still gives a valid page.
    failure.detail = "\xff\xfe";
    const std::string broken = ErrorPageHtml("http://localhost/Nav1.html", failure);
    // The detail now holds bytes that are not UTF-8, and the whole page must still validate as
    // UTF-8.
    EXPECT_TRUE(g_utf8_validate(broken.data(), static_cast<gssize>(broken.size()), nullptr));
}

// Each case pairs a GError domain, code and message with the kind ClassifyLoadError must return.
// The last two cases show that the domain and code decide: an empty domain with code 0 plus the
// redirection message is a redirect loop, while a refused-sounding message in another domain stays
// Other.
TEST(ErrorPage, EngineErrorsAreSortedIntoWhatTheReaderIsTold) {
    const struct {
        GQuark domain;
        int code;
        const char* message;
        LoadFailure kind;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Could not connect: Connection refused", LoadFailure::Refused},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Socket I/O timed out", LoadFailure::TimedOut},
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "Connection terminated unexpectedly", LoadFailure::Reset},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "not found", LoadFailure::Unreachable},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, "Too many redirects", LoadFailure::TooManyRedirects},
        // What the engine's loader sends for a redirection loop: no domain, code 0.
        {g_quark_from_static_string(""), 0, "Load cannot follow more than 20 redirections",
         LoadFailure::TooManyRedirects},
        {G_IO_ERROR, G_IO_ERROR_FAILED, "something else", LoadFailure::Other},
        // The wording alone decides nothing.
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "Connection refused after a redirect", LoadFailure::Other},
    };
    // GErrorPtr frees each error after it is classified; the message is printed when a case fails.
    for (const auto& c : cases) {
        const GErrorPtr error(g_error_new_literal(c.domain, c.code, c.message));
        EXPECT_EQ(ClassifyLoadError(error.get()), c.kind) << c.message;
    }
    // A refused load on localhost must carry the hints about a local service and about port 80.
    // The same failure on another host and port must not carry the local-service hint.
    LoadFailureInfo refused;
    refused.kind = LoadFailure::Refused;
    const std::string local = ErrorPageHtml("http://localhost/Nav2.html", refused);
    EXPECT_TRUE(Contains(local, "служба книги не запущена")) << local;
    EXPECT_TRUE(Contains(local, "порт 80 занят другой программой")) << local;
    EXPECT_FALSE(Contains(ErrorPageHtml("http://books.example:8080/Nav2.html", refused), "служба книги"));
}

// Fills a menu with link, image and copy actions, a separator and the inspector. After trimming,
// only opening a link, copying a link and copying may remain, in that order. The separator and the
// inspector go too.
TEST_F(DesktopTest, ContextMenuKeepsNoNewWindowsAndNoDownloads) {
    const GObjectPtr<WebKitContextMenu> owned(webkit_context_menu_new());
    WebKitContextMenu* menu = owned.get();
    for (WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
    // Returns true here because something is left to show.
    EXPECT_TRUE(PagePolicy::TrimContextMenu(menu));
    std::vector<WebKitContextMenuAction> left;
    // Collects the stock action of each item that is left, in menu order, for the comparison
    // below.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
    EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                                          WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                                          WEBKIT_CONTEXT_MENU_ACTION_COPY}));

    // A menu holding only a download entry is emptied by the trim.
    const GObjectPtr<WebKitContextMenu> onlyDownloads(webkit_context_menu_new());
    webkit_context_menu_append(onlyDownloads.get(), webkit_context_menu_item_new_from_stock_action(
                                                        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK));
    EXPECT_FALSE(PagePolicy::TrimContextMenu(onlyDownloads.get()));  // no empty menu is shown
}

// For each faulty address, loads a green chapter first, so the failure page cannot be confused
// with the page before it. The check expects a page in the reader's language that names the
// address, offers retry, shows no English engine wording, and adds exactly one error event. At the
// end no chapter file may have been written under the test home.
TEST_F(ReaderPageTest, EveryFailureIsAPageInTheReadersLanguageAndNothingIsSaved) {
    FaultServer server;
    ASSERT_NE(server.Port(), 0);
    // Nothing listens on this port, so a localhost address on it gives a refused load. The
    // expected text then includes that port number.
    const int deadPort = FreePort();
    const struct {
        std::string url;
        std::vector<std::string> says;
    } cases[] = {
        {"http://localhost:" + std::to_string(deadPort) + "/Nav1.html",
         {"служба книги не запущена", "порт " + std::to_string(deadPort)}},
        {server.Url("/loop"), {"по кругу"}},
        {server.Url("/error500"), {"код 500"}},
        {server.Url("/Nav9.html"), {"нет такой главы"}},
        {server.Url("/reset"), {"оборвалось"}},
        {server.Url("/attachment/Nav2.html"), {"не страницу, а файл", "ничего не сохраняет"}},
        {server.Url("/unknown"), {"не страницу, а файл", "application/x-velmora-unknown"}},
    };
    // Error events seen so far. Each case must raise the count by exactly one, so duplicate or
    // missing reports both fail.
    int errors = 0;
    for (const auto& c : cases) {
        Load(server.Url("/page/green"), "green");
        ASSERT_TRUE(engine->Navigate(c.url, 0).ok);
        // Failure pages may take up to 15 s, which covers the reset and redirect-loop cases.
        ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 15000)) << c.url << ": " << Title();
        const std::string text = PageText();
        for (const auto& phrase : c.says) EXPECT_TRUE(Contains(text, phrase)) << c.url << "\n" << text;
        EXPECT_TRUE(Contains(text, c.url)) << text;  // names the chapter
        EXPECT_TRUE(Contains(text, "Повторить")) << text;
        for (const char* english : {"Could not", "Connection", "Load cannot", "redirection", "Internal Server"})
            EXPECT_FALSE(Contains(text, english)) << c.url << "\n" << text;
        // The view's address stays the failed chapter's address, not the failure page's.
        EXPECT_EQ(webkit_web_view_get_uri(View()), c.url);  // the reader still stands at the chapter
        EXPECT_TRUE(Pump([&] { return events.errors == errors + 1; })) << c.url;
        errors = events.errors;
    }
    // Gives any late download 300 ms to appear before the home directory is searched for file
    // names containing the chapter prefix.
    PumpFor(300);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestHome()))
        EXPECT_EQ(entry.path().filename().string().find("Nav"), std::string::npos) << entry.path();
}

// Loads from a port where nothing listens, then starts the server on that very port. Both F5 and
// the page's retry button must use the same chapter address again.
TEST_F(ReaderPageTest, RetryAndReloadPickUpAServerThatCameBack) {
    const int port = FreePort();
    const std::string chapter = "http://127.0.0.1:" + std::to_string(port) + "/page/green";
    ASSERT_TRUE(engine->Navigate(chapter, 0).ok);
    ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 10000));
    const int errors = events.errors;
    // With the server still down, F5 must produce a new failure, seen as a higher error count.
    SendKey(GDK_KEY_F5, 0);  // still down: the page again
    ASSERT_TRUE(Pump([&] { return events.errors > errors && ShowsFailure() && LoadSettled(); }, 10000));

    FaultServer server(port);
    // The free port may have been taken in the meantime; the test stops here if the server did not
    // get it.
    ASSERT_EQ(server.Port(), port);
    // Clicks the failure page's element with id retry from script, as the reader would.
    RunScript("document.getElementById('retry').click()");
    EXPECT_TRUE(Pump([&] { return TitleIs("green"); }, 10000)) << Title();
    EXPECT_FALSE(Engine().ShowsFailure());
    EXPECT_EQ(webkit_web_view_get_uri(View()), chapter);
}

// Uses a 2.5 s load timeout. A hanging address must first show the loading line, then after the
// cover delay also the cover hiding the old chapter, then the timeout failure with both indicators
// gone. A slow address must show the cover and then its page.
TEST_F(ReaderPageTest, SilentServerShowsLoadingAndNotThePreviousChapterThenGivesUp) {
    FaultServer server;
    Engine().SetLoadTimeout(2500);
    Load(server.Url("/page/green"), "green");
    GtkWidget* top = platform_->TopLevelWidget(window);
    // Waits until the green chapter really shows at the centre of the area before leaving it.
    ASSERT_TRUE(Pump([&] { return PixelAt(top, 150, 100) == 0x00FF00u; }));
    ASSERT_TRUE(engine->Navigate(server.Url("/hang"), 0).ok);
    // 100 ms is shorter than the cover delay, so only the line may be checked here.
    PumpFor(100);
    EXPECT_TRUE(Engine().Indicator()->LineShown());
    // 300 ms past the cover delay, so the cover is due.
    PumpFor(LoadIndicator::kCoverDelayMs + 300);
    EXPECT_TRUE(Engine().Indicator()->CoverShown());
    EXPECT_TRUE(Engine().Indicator()->LineShown());
    EXPECT_NE(PixelAt(top, 150, 100), 0x00FF00u);  // chapter 1 no longer stands under the choice
    // The timeout failure must arrive within 8 s of the 2.5 s timeout.
    ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 8000));
    EXPECT_TRUE(Contains(PageText(), "слишком долго не отвечает"));
    EXPECT_FALSE(Engine().Indicator()->CoverShown());
    EXPECT_FALSE(Engine().Indicator()->LineShown());

    // A slow answer: loading shows until the page comes, then the page.
    ASSERT_TRUE(engine->Navigate(server.Url("/slow"), 0).ok);
    // Waits past the cover delay again so that the cover's removal is seen once the slow page
    // arrives.
    PumpFor(LoadIndicator::kCoverDelayMs + 300);
    EXPECT_TRUE(Engine().Indicator()->CoverShown());
    EXPECT_TRUE(Pump([&] { return TitleIs("slow"); }, 8000));
    EXPECT_FALSE(Engine().Indicator()->CoverShown());
    EXPECT_FALSE(Engine().Indicator()->LineShown());
}

// Loads a page that asks to print. The page must finish loading without the view's print signal
// firing and without any dialog among the toplevel windows.
TEST_F(ReaderPageTest, PageCannotPrintButTheReaderCan) {
    FaultServer server;
    int printRequests = 0;
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
    // The handler only counts calls; returning FALSE does not stop other handlers.
    g_signal_connect(View(), "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer count) -> gboolean {
                         ++*static_cast<int*>(count);
                         return FALSE;
                     }), &printRequests);
    Load(server.Url("/print"), "after print");
    EXPECT_EQ(printRequests, 0);  // refused before any other handler could show a dialog
    // GListPtr frees the list returned by gtk_window_list_toplevels; the windows themselves are
    // not owned.
    const GListPtr windows(gtk_window_list_toplevels());
    for (GList* l = windows.get(); l; l = l->next) EXPECT_FALSE(GTK_IS_DIALOG(l->data)) << G_OBJECT_TYPE_NAME(l->data);
}

// The web processes this test process started.
std::vector<pid_t> WebProcesses() {
    // Reads /proc/<pid>/stat for each numeric entry. It keeps processes whose parent is this
    // process and whose command name starts with the web process name as the kernel truncates it
    // to 15 characters.
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that exits between listing and reading yields an empty line, and the bracket
        // checks below skip it.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name lies between the first '(' and the last ')'. The last is used because
        // the name itself may contain parentheses.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        // After ") " the stat line continues with the state letter and the parent pid.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && comm.rfind("WebKitWebProces", 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

// A page whose script keeps running must not keep the next chapter from loading. Then killing
// every web process must produce the crash failure, and Ctrl+R must load the chapter again.
TEST_F(ReaderPageTest, EndlessScriptOrCrashedPageDoesNotKeepTheViewFromTheNextChapter) {
    FaultServer server;
    Load(server.Url("/spin"), "spinning");
    // Gives the page 300 ms so that its script is running before the next chapter is requested.
    PumpFor(300);  // the script is now spinning
    Load(server.Url("/page/two"), "two");
    EXPECT_FALSE(Engine().ShowsFailure());

    // A page process that dies is reported, and the chapter loads again.
    const auto processes = WebProcesses();
    ASSERT_FALSE(processes.empty());
    // SIGKILL, so the web processes cannot exit in an orderly way.
    for (pid_t pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 10000)) << Title();
    EXPECT_TRUE(Contains(PageText(), "неожиданно завершился"));
    // Ctrl+R reloads the chapter that was shown when the process died.
    SendKey(GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_TRUE(Pump([&] { return TitleIs("two"); }, 10000)) << Title();
}

// A link to another host must go to the desktop's browser. The browser must start with the
// desktop's environment rather than the reader's settings, and the reader stays on its page. A
// link within the book loads in the reader.
TEST_F(ReaderPageTest, LinksToOtherHostsOpenInTheDesktopsBrowserAndBookLinksStay) {
    FaultServer server;
    // Removes a marker left by an earlier run, so only this click can create it.
    unlink(BrowserMarker().c_str());
    Load(server.Url("/links"), "links");
    GtkWidget* view = GTK_WIDGET(View());
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(view); }));
    // Waits until the view is mapped plus 200 ms, so the links are laid out where the clicks land.
    PumpFor(200);
    Click(30, 30);
    std::string opened;
    EXPECT_TRUE(Pump([&] {
        std::ifstream marker(BrowserMarker());
        return static_cast<bool>(std::getline(marker, opened));
    }, 10000));
    // The expected address is the other host on the server's own port, exactly as the link gave
    // it.
    EXPECT_EQ(opened, "http://other.invalid:" + std::to_string(server.Port()) + "/page/out");
    // The reader's own engine settings (no OpenGL, no DMA-BUF) stay with the
    // reader: the browser starts with the desktop's environment.
    std::ifstream inherited(BrowserMarker() + ".env");
    // The .env file next to the marker must exist and be empty: none of the reader's own settings
    // reached the browser.
    const std::string leaked((std::istreambuf_iterator<char>(inherited)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(inherited.is_open());
    EXPECT_EQ(leaked, "");
    // At the same time the reader's own GDK_GL setting is still in place in this process.
    EXPECT_EQ(g_getenv("GDK_GL") ? std::string(g_getenv("GDK_GL")) : "", "disable");  // while ours is set
    PumpFor(300);
    EXPECT_EQ(Title(), "links");  // the reader stayed

    // The link at this spot stays within the book, so the reader itself loads the page titled
    // inside.
    Click(30, 90);
    EXPECT_TRUE(Pump([&] { return TitleIs("inside"); }, 10000)) << Title();
}

// Two chapters give one step of history. Alt+Left and mouse button 8 go back, button 9 goes
// forward. Ctrl with plus, minus, 0 or the wheel changes zoom in steps of 0.1 from 1.0.
TEST_F(ReaderPageTest, BackForwardAndZoomFromKeysAndMouse) {
    FaultServer server;
    Load(server.Url("/page/one"), "one");
    Load(server.Url("/page/two"), "two");
    GtkWidget* view = GTK_WIDGET(View());
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(view); }));
    // The keys are delivered to the focused view, so it takes focus first.
    gtk_widget_grab_focus(view);
    SendKey(GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_TRUE(Pump([&] { return TitleIs("one"); })) << Title();
    Click(20, 20, 9);  // the mouse's forward button
    EXPECT_TRUE(Pump([&] { return TitleIs("two"); })) << Title();
    Click(20, 20, 8);
    EXPECT_TRUE(Pump([&] { return TitleIs("one"); })) << Title();

    // Shift is held because plus is a shifted key on common layouts; 1.0 becomes 1.1.
    SendKey(GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.1);
    SendKey(GDK_KEY_minus, GDK_CONTROL_MASK);
    SendKey(GDK_KEY_minus, GDK_CONTROL_MASK);
    // Two steps down from 1.1: 1.0, then 0.9.
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 0.9);
    SendKey(GDK_KEY_0, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.0);
    // A Ctrl+wheel-up event sent straight to the view must raise zoom from 1.0 to 1.1, like
    // Ctrl+plus.
    GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
    wheel->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    wheel->scroll.direction = GDK_SCROLL_UP;
    wheel->scroll.state = GDK_CONTROL_MASK;
    gdk_event_set_device(wheel, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
    gtk_main_do_event(wheel);
    gdk_event_free(wheel);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.1);
    // Without Ctrl the keys stay with the page.
    SendKey(GDK_KEY_plus, GDK_SHIFT_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.1);
}


// Going back never reaches the blank page the view starts with: Alt+Left
// (and the mouse's back button) on the first chapter of a session leaves it
// shown, and the history says there is nothing behind it. One session, step
// by step: the first chapter, then several.
TEST_F(ReaderPageTest, GoingBackStopsAtTheFirstChapterAndNeverShowsTheBlankStart) {
    // Starts from the blank page and walks the table one step at a time. Each step checks the
    // shown chapter, that the address is never about:blank, the engine's back flag, and the last
    // logged entry starting with "command 2 ".
    FaultServer server;
    // An empty address with no option loads the blank start page.
    ASSERT_TRUE(engine->Navigate("", std::nullopt).ok);
    // Waits until the view has an address at all, so the first check is against a real page.
    ASSERT_TRUE(Pump([&] { return LoadSettled() && webkit_web_view_get_uri(View()); }));
    GtkWidget* view = GTK_WIDGET(View());
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(view); }));
    // The four ways of moving: loading a chapter, Alt+Left, the mouse's back button and Alt+Right.
    enum Act { Open, AltLeft, MouseBack, AltRight };
    const struct {
        Act act;
        const char* page;  // the chapter loaded, or the one shown afterwards
        bool mayGoBack;
    } steps[] = {
        {Open, "one", false},      {AltLeft, "one", false}, {AltLeft, "one", false}, {MouseBack, "one", false},
        {Open, "two", true},       {Open, "three", true},   {AltLeft, "two", true},  {AltLeft, "one", false},
        {AltLeft, "one", false},   {MouseBack, "one", false}, {AltRight, "two", true}, {AltLeft, "one", false},
    };
    for (const auto& step : steps) {
        // Text naming the starting title and the action, printed with every failed check in the
        // step.
        const std::string what = std::string("at ") + Title() + ", " +
                                 (step.act == Open ? "load" : step.act == AltLeft ? "Alt+Left"
                                                          : step.act == MouseBack ? "back button" : "Alt+Right");
        if (step.act == Open) {
            Load(server.Url(std::string("/page/") + step.page), step.page);
        } else {
            // The keys go to the focused widget, so focus is set before each move.
            gtk_widget_grab_focus(view);
            if (step.act == MouseBack) Click(20, 20, 8);
            else SendKey(step.act == AltLeft ? GDK_KEY_Left : GDK_KEY_Right, GDK_MOD1_MASK);
            // Steps that must change nothing already show the expected title. The 200 ms wait
            // gives a wrong move time to start before the title is checked.
            PumpFor(200);
            EXPECT_TRUE(Pump([&] { return TitleIs(step.page); })) << what << ": shows " << Title();
        }
        EXPECT_STRNE(webkit_web_view_get_uri(View()), "about:blank") << what;
        EXPECT_EQ(PageText(), step.page) << what << ": the page is not the chapter";
        // Keeps only the last matching log entry, so the state reported most recently is the one
        // compared.
        std::string lastBack;
        for (const std::string& entry : events.log)
            if (entry.rfind("command 2 ", 0) == 0) lastBack = entry;
        EXPECT_EQ(Engine().MayGoBack(), step.mayGoBack) << what;
        // The logged state must read on or off exactly as mayGoBack says.
        EXPECT_EQ(lastBack, step.mayGoBack ? "command 2 on" : "command 2 off") << what;
    }
}

// The page is named for a screen reader: by the chapter's title, and while
// only the blank start page is shown, by the words that no chapter is.
TEST_F(ReaderPageTest, ThePageIsNamedByItsChapterAndTheBlankStartSaysNoChapterIsShown) {
    // The accessible name of the view's parent must be the no-chapter text before any load and on
    // the blank start page. After a chapter loads, it must become that chapter's title.
    FaultServer server;
    AtkObject* page = gtk_widget_get_accessible(gtk_widget_get_parent(GTK_WIDGET(View())));
    const std::string none = ReaderPages().NoChapterTitle();
    EXPECT_EQ(atk_object_get_name(page), none);
    ASSERT_TRUE(engine->Navigate("", std::nullopt).ok);
    ASSERT_TRUE(Pump([&] { return LoadSettled() && webkit_web_view_get_uri(View()); }));
    // Gives a late name change 100 ms to happen before the name is checked again.
    PumpFor(100);
    EXPECT_EQ(atk_object_get_name(page), none);
    Load(server.Url("/page/one"), "one");
    EXPECT_TRUE(Pump([&] { return std::string(atk_object_get_name(page)) == "one"; })) << atk_object_get_name(page);
}

// F7 switches the page's caret, whether or not a screen reader is at work,
// and a screen reader hears the new state; the reader's choice then holds
// while screen readers come and go.
TEST_F(ReaderPageTest, F7SwitchesTheCaretAndSaysSo) {
    // Walks screen reader changes and F7 presses. After each step, the view's caret setting and
    // the engine's caret state must agree with the table, and so must the last announcement (""
    // when there has been none). At the end, the last notice must be a showing notification.
    FaultServer server;
    Load(server.Url("/page/one"), "one");
    // Whatever the switch found on this machine's buses has been told.
    PumpFor(300);
    // Reads the caret setting straight from the view's WebKit settings, separately from the
    // engine's own state.
    auto caretOn = [&] { return webkit_settings_get_enable_caret_browsing(webkit_web_view_get_settings(View())) != 0; };
    // The accessible name of the last notice, or an empty string while none has been made.
    auto announced = [&]() -> std::string {
        AtkObject* notice = platform_->Accessibility().LastNotice();
        return notice ? atk_object_get_name(notice) : "";
    };
    // The announcement texts for caret on and caret off, as ReaderPages words them.
    const std::string on = ReaderPages().CaretBrowsingText(true), off = ReaderPages().CaretBrowsingText(false);
    const struct {
        const char* what;
        std::function<void()> act;
        bool caret;
        std::string heard;  // the last announcement so far
    } steps[] = {
        {"no screen reader", [&] { Engine().ScreenReaderAtWork(false); }, false, ""},
        {"a screen reader starts", [&] { Engine().ScreenReaderAtWork(true); }, true, ""},
        {"F7", [&] { SendKey(GDK_KEY_F7, 0); }, false, off},
        {"F7 again", [&] { SendKey(GDK_KEY_F7, 0); }, true, on},
        {"F7 a third time", [&] { SendKey(GDK_KEY_F7, 0); }, false, off},
        {"the screen reader leaves", [&] { Engine().ScreenReaderAtWork(false); }, false, off},
        {"a screen reader comes back", [&] { Engine().ScreenReaderAtWork(true); }, false, off},
        {"F7 with no screen reader", [&] { Engine().ScreenReaderAtWork(false); SendKey(GDK_KEY_F7, 0); }, true, on},
        {"Ctrl+F7 is no F7", [&] { SendKey(GDK_KEY_F7, GDK_CONTROL_MASK); }, true, on},
    };
    // Steps run in table order and each builds on the state the one before it left.
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(caretOn(), step.caret) << step.what;
        EXPECT_EQ(Engine().CaretBrowsing(), step.caret) << step.what;
        EXPECT_EQ(announced(), step.heard) << step.what;
    }
    // The last step left an announcement, so a notice must exist here.
    AtkObject* notice = platform_->Accessibility().LastNotice();
    ASSERT_NE(notice, nullptr);
    // The notice must be a notification in the showing state for a screen reader to read it.
    EXPECT_EQ(atk_object_get_role(notice), ATK_ROLE_NOTIFICATION);
    const GObjectPtr<AtkStateSet> states(atk_object_ref_state_set(notice));
    EXPECT_TRUE(atk_state_set_contains_state(states.get(), ATK_STATE_SHOWING));
}

}  // namespace
}  // namespace velmora::gtk::testing
