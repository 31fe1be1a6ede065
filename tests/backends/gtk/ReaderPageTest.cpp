// The reader page against faulty servers and hostile pages: failures shown in
// the reader's language, loading shown, a page that hangs or crashes kept
// from the next chapter, and the page's name for a screen reader.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <libsoup/soup.h>

#include "backends/gtk/LoadErrors.h"

#include "ReaderPageFixture.h"

namespace velmora::gtk::testing {
namespace {

TEST(ErrorPage, EverythingFromTheAddressAndTheEngineIsEscaped) {
    LoadFailureInfo failure;
    failure.kind = LoadFailure::NotAPage;
    failure.mimeType = "text/x-<b>\"bold\"</b>";
    failure.detail = "<script>document.title='pwned'</script>";
    const std::string html = ErrorPageHtml("http://localhost/<img src=x onerror=alert(1)>&\"'", failure);
    EXPECT_FALSE(Contains(html, "<img"));
    EXPECT_FALSE(Contains(html, "<script"));
    EXPECT_FALSE(Contains(html, "<b>"));
    EXPECT_TRUE(Contains(html, "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&apos;"));
    EXPECT_TRUE(Contains(html, "Повторить"));
    // Invalid UTF-8 from a server still gives a valid page.
    failure.detail = "\xff\xfe";
    const std::string broken = ErrorPageHtml("http://localhost/Nav1.html", failure);
    EXPECT_TRUE(g_utf8_validate(broken.data(), static_cast<gssize>(broken.size()), nullptr));
}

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
    for (const auto& c : cases) {
        const GErrorPtr error(g_error_new_literal(c.domain, c.code, c.message));
        EXPECT_EQ(ClassifyLoadError(error.get()), c.kind) << c.message;
    }
    LoadFailureInfo refused;
    refused.kind = LoadFailure::Refused;
    const std::string local = ErrorPageHtml("http://localhost/Nav2.html", refused);
    EXPECT_TRUE(Contains(local, "служба книги не запущена")) << local;
    EXPECT_TRUE(Contains(local, "порт 80 занят другой программой")) << local;
    EXPECT_FALSE(Contains(ErrorPageHtml("http://books.example:8080/Nav2.html", refused), "служба книги"));
}


TEST_F(ReaderPageTest, EveryFailureIsAPageInTheReadersLanguageAndNothingIsSaved) {
    FaultServer server;
    ASSERT_NE(server.Port(), 0);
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
    int errors = 0;
    for (const auto& c : cases) {
        Load(server.Url("/page/green"), "green");
        ASSERT_TRUE(engine->Navigate(c.url, 0).ok);
        ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 15000)) << c.url << ": " << Title();
        const std::string text = PageText();
        for (const auto& phrase : c.says) EXPECT_TRUE(Contains(text, phrase)) << c.url << "\n" << text;
        EXPECT_TRUE(Contains(text, c.url)) << text;  // names the chapter
        EXPECT_TRUE(Contains(text, "Повторить")) << text;
        for (const char* english : {"Could not", "Connection", "Load cannot", "redirection", "Internal Server"})
            EXPECT_FALSE(Contains(text, english)) << c.url << "\n" << text;
        EXPECT_EQ(webkit_web_view_get_uri(View()), c.url);  // the reader still stands at the chapter
        EXPECT_TRUE(Pump([&] { return events.errors == errors + 1; })) << c.url;
        errors = events.errors;
    }
    PumpFor(300);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestHome()))
        EXPECT_EQ(entry.path().filename().string().find("Nav"), std::string::npos) << entry.path();
}

TEST_F(ReaderPageTest, RetryAndReloadPickUpAServerThatCameBack) {
    const int port = FreePort();
    const std::string chapter = "http://127.0.0.1:" + std::to_string(port) + "/page/green";
    ASSERT_TRUE(engine->Navigate(chapter, 0).ok);
    ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 10000));
    const int errors = events.errors;
    SendKey(GDK_KEY_F5, 0);  // still down: the page again
    ASSERT_TRUE(Pump([&] { return events.errors > errors && ShowsFailure() && LoadSettled(); }, 10000));

    FaultServer server(port);
    ASSERT_EQ(server.Port(), port);
    RunScript("document.getElementById('retry').click()");
    EXPECT_TRUE(Pump([&] { return TitleIs("green"); }, 10000)) << Title();
    EXPECT_FALSE(Engine().ShowsFailure());
    EXPECT_EQ(webkit_web_view_get_uri(View()), chapter);
}

TEST_F(ReaderPageTest, SilentServerShowsLoadingAndNotThePreviousChapterThenGivesUp) {
    FaultServer server;
    Engine().SetLoadTimeout(2500);
    Load(server.Url("/page/green"), "green");
    GtkWidget* top = platform_->TopLevelWidget(window);
    ASSERT_TRUE(Pump([&] { return PixelAt(top, 150, 100) == 0x00FF00u; }));
    ASSERT_TRUE(engine->Navigate(server.Url("/hang"), 0).ok);
    PumpFor(100);
    EXPECT_TRUE(Engine().Indicator()->LineShown());
    PumpFor(LoadIndicator::kCoverDelayMs + 300);
    EXPECT_TRUE(Engine().Indicator()->CoverShown());
    EXPECT_TRUE(Engine().Indicator()->LineShown());
    EXPECT_NE(PixelAt(top, 150, 100), 0x00FF00u);  // chapter 1 no longer stands under the choice
    ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 8000));
    EXPECT_TRUE(Contains(PageText(), "слишком долго не отвечает"));
    EXPECT_FALSE(Engine().Indicator()->CoverShown());
    EXPECT_FALSE(Engine().Indicator()->LineShown());

    // A slow answer: loading shows until the page comes, then the page.
    ASSERT_TRUE(engine->Navigate(server.Url("/slow"), 0).ok);
    PumpFor(LoadIndicator::kCoverDelayMs + 300);
    EXPECT_TRUE(Engine().Indicator()->CoverShown());
    EXPECT_TRUE(Pump([&] { return TitleIs("slow"); }, 8000));
    EXPECT_FALSE(Engine().Indicator()->CoverShown());
    EXPECT_FALSE(Engine().Indicator()->LineShown());
}


// The web processes this test process started.
std::vector<pid_t> WebProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && comm.rfind("WebKitWebProces", 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

TEST_F(ReaderPageTest, EndlessScriptOrCrashedPageDoesNotKeepTheViewFromTheNextChapter) {
    FaultServer server;
    Load(server.Url("/spin"), "spinning");
    PumpFor(300);  // the script is now spinning
    Load(server.Url("/page/two"), "two");
    EXPECT_FALSE(Engine().ShowsFailure());

    // A page process that dies is reported, and the chapter loads again.
    const auto processes = WebProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(Pump([&] { return ShowsFailure() && LoadSettled(); }, 10000)) << Title();
    EXPECT_TRUE(Contains(PageText(), "неожиданно завершился"));
    SendKey(GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_TRUE(Pump([&] { return TitleIs("two"); }, 10000)) << Title();
}


// The page is named for a screen reader: by the chapter's title, and while
// only the blank start page is shown, by the words that no chapter is.
TEST_F(ReaderPageTest, ThePageIsNamedByItsChapterAndTheBlankStartSaysNoChapterIsShown) {
    FaultServer server;
    AtkObject* page = gtk_widget_get_accessible(gtk_widget_get_parent(GTK_WIDGET(View())));
    const std::string none = ReaderPages().NoChapterTitle();
    EXPECT_EQ(atk_object_get_name(page), none);
    ASSERT_TRUE(engine->Navigate("", std::nullopt).ok);
    ASSERT_TRUE(Pump([&] { return LoadSettled() && webkit_web_view_get_uri(View()); }));
    PumpFor(100);
    EXPECT_EQ(atk_object_get_name(page), none);
    Load(server.Url("/page/one"), "one");
    EXPECT_TRUE(Pump([&] { return std::string(atk_object_get_name(page)) == "one"; })) << atk_object_get_name(page);
}


}  // namespace
}  // namespace velmora::gtk::testing
