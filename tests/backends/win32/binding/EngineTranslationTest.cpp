// The reader's rules on the browser control, with the recording stand-in for
// the control and no window: each event the control raises reaches the rules
// and each answer comes back as the right cancel flag or OLE call. What the
// control itself would read (the host's UI flags, the menus it may show, the
// process's feature controls) is asked the way the control asks it.
#include <gtest/gtest.h>

#include "platform/system/WinApi.h"

#include <mshtmhst.h>
#include <urlmon.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeBrowserControl.h"
#include "backends/win32/Win32Platform.h"
#include "backends/win32/Win32WebEngine.h"
#include "program/ReaderPages.h"

namespace velmora::binding_test {
namespace {

constexpr DISPID kBeforeNavigate2 = 250, kNavigateComplete2 = 252, kDocumentComplete = 259, kFileDownload = 270,
                 kNavigateError = 271, kNewWindow3 = 273;

class NoEvents : public platform::IWebEngineEvents {
public:
    std::vector<std::string> heard;
    void BeforeNavigate2(const std::string& url) override { heard.push_back("before " + url); }
    void NavigateComplete2(const std::string& url) override { heard.push_back("complete " + url); }
    void NavigateError(const std::string& url, std::int32_t status) override {
        heard.push_back("error " + url + " " + std::to_string(status));
    }
    void CommandStateChange(int, bool) override {}
    void DisplayMouseActivate() override {}
};

class EngineTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        platform_.InitializeUiThread();
        platform_.SetEngineFactory([this](REFCLSID, IUnknown*, DWORD, REFIID, void** out) {
            control_ = new FakeBrowserControl(log_, {});
            *out = static_cast<IOleObject*>(control_);
            return S_OK;
        });
        platform_.SetUrlOpener([this](const std::wstring& url) { log_.push_back("open outside " + velmora::Narrow(url)); });
        platform_.SetEnginePages(std::make_shared<ReaderPages>());
        platform::EngineResult failure;
        engine_ = platform_.CreateWebEngine(events_, failure);
        ASSERT_TRUE(engine_);
        ASSERT_TRUE(engine_->Initialize().ok);
        ASSERT_TRUE(engine_->Navigate(kChapter, std::nullopt).ok);
        Shown(kChapter);
        log_.clear();
        events_.heard.clear();
    }
    void TearDown() override {
        if (engine_) engine_->Close();
        engine_.reset();
    }

    // The queue's deferred work, as the event loop would run it.
    void RunQueue() {
        platform::Message message;
        while (platform_.PeekMessage(message)) platform_.DispatchMessage(message);
    }
    win32::Win32WebEngine& Engine() { return static_cast<win32::Win32WebEngine&>(*engine_); }

    bool Before(const wchar_t* url, bool frame = false) {
        return control_->Fire(kBeforeNavigate2,
                              {FakeBrowserControl::Window(), FakeBrowserControl::Text(url), FakeBrowserControl::Integer(0),
                               FakeBrowserControl::Nothing(), FakeBrowserControl::Nothing(),
                               FakeBrowserControl::Nothing(), FakeBrowserControl::Nothing()},
                              6, frame);
    }
    void Shown(const char* url, bool frame = false) {
        const std::wstring wide = velmora::Widen(url);
        control_->Fire(kNavigateComplete2, {FakeBrowserControl::Window(), FakeBrowserControl::Text(wide.c_str())}, -1,
                       frame);
    }
    bool Error(const wchar_t* url, LONG status, bool frame = false) {
        return control_->Fire(kNavigateError,
                              {FakeBrowserControl::Window(), FakeBrowserControl::Text(url),
                               FakeBrowserControl::Nothing(), FakeBrowserControl::Integer(status),
                               FakeBrowserControl::Nothing()},
                              4, frame);
    }
    bool NewWindow(const wchar_t* url, LONG flags) {
        return control_->Fire(kNewWindow3,
                              {FakeBrowserControl::Nothing(), FakeBrowserControl::Nothing(),
                               FakeBrowserControl::Integer(flags), FakeBrowserControl::Text(L"http://localhost/Nav1.html"),
                               FakeBrowserControl::Text(url)},
                              1);
    }
    bool Has(const std::string& line) const { return std::count(log_.begin(), log_.end(), line) > 0; }
    std::string Lines() const {
        std::string text;
        for (const std::string& line : log_) text += "  " + line + "\n";
        return text;
    }

    static constexpr const char* kChapter = "http://localhost/Nav1.html";
    CallLog log_;
    win32::Win32Platform platform_;
    NoEvents events_;
    FakeBrowserControl* control_ = nullptr;  // owned by the engine
    std::unique_ptr<platform::IWebEngine> engine_;
};

TEST_F(EngineTranslation, NavigationsStayInTheBookLeaveForOtherHostsAndRetryReloadsTheChapter) {
    EXPECT_FALSE(Before(L"http://localhost/Nav2.html"));
    EXPECT_TRUE(Before(L"http://other.example/page"));
    EXPECT_FALSE(Before(L"http://other.example/frame", true));  // a frame's own page: the page's business
    RunQueue();
    EXPECT_TRUE(Has("open outside http://other.example/page")) << Lines();
    EXPECT_FALSE(Has("open outside http://other.example/frame")) << Lines();

    control_->location = L"http://localhost/Nav2.html";
    EXPECT_TRUE(Before(velmora::Widen(platform::RetryLink).c_str()));
    RunQueue();
    EXPECT_TRUE(Has("Navigate(\"http://localhost/Nav2.html\", I4 4, missing, missing, missing)")) << Lines();
}

TEST_F(EngineTranslation, AFailedChapterIsCancelledAndOurPageTakesItsPlace) {
    const struct {
        LONG status;
        bool ours;
    } cases[] = {
        {static_cast<LONG>(0x800C0004), true},  // refused
        {404, true},
        {static_cast<LONG>(0x800C000B), true},  // timed out
        {static_cast<LONG>(0x80004004), false},  // replaced by a newer load: nothing to show
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        log_.clear();
        EXPECT_EQ(Error(L"http://localhost/Nav3.html", c.status), c.ours);
        RunQueue();
        EXPECT_EQ(Has("Navigate(\"about:blank\", missing, missing, missing, missing)"), c.ours) << Lines();
    }
    EXPECT_FALSE(Error(L"http://localhost/picture.png", 404, true));  // a frame's failure is the page's
    // The blank page the failure page is written into is none of the toolkit's.
    events_.heard.clear();
    EXPECT_FALSE(Before(L"about:blank"));
    Shown("about:blank");
    RunQueue();
    EXPECT_TRUE(events_.heard.empty()) << events_.heard.front();

    // Reload (F5, Retry) loads the chapter that failed, not the blank page.
    log_.clear();
    control_->location = L"about:blank";
    Engine().Reload();
    EXPECT_TRUE(Has("Navigate(\"http://localhost/Nav3.html\", I4 4, missing, missing, missing)")) << Lines();
}

// Where the control cannot show even a blank page (a system without its
// renderer), a failure page written through it would fail once more, and so
// on for ever, and the window would never be painted.
TEST_F(EngineTranslation, AFailingBlankPageIsLeftToTheControlAndNothingIsLoadedAgain) {
    for (const wchar_t* blank : {L"about:blank", L""}) {
        log_.clear();
        EXPECT_FALSE(Error(blank, static_cast<LONG>(0x800C0004)));
        RunQueue();
        EXPECT_FALSE(Has("Navigate(\"about:blank\", missing, missing, missing, missing)")) << Lines();
    }
    // After a chapter's failure, the blank page that was to carry our page fails too.
    log_.clear();
    EXPECT_TRUE(Error(L"http://localhost/Nav3.html", static_cast<LONG>(0x800C0004)));
    RunQueue();
    ASSERT_TRUE(Has("Navigate(\"about:blank\", missing, missing, missing, missing)")) << Lines();
    log_.clear();
    EXPECT_FALSE(Error(L"about:blank", static_cast<LONG>(0x800C0004)));
    RunQueue();
    EXPECT_FALSE(Has("Navigate(\"about:blank\", missing, missing, missing, missing)")) << Lines();
}

TEST_F(EngineTranslation, NewWindowsAreAlwaysCancelledAndOpenInTheViewOrOutside) {
    const struct {
        const wchar_t* url;
        LONG flags;
        const char* expected;  // the call that follows, or null for none
    } cases[] = {
        {L"http://localhost/Nav4.html", 0x2, "Navigate(\"http://localhost/Nav4.html\", missing, missing, missing, missing)"},
        {L"http://localhost/Nav4.html", 0, "Navigate(\"http://localhost/Nav4.html\", missing, missing, missing, missing)"},
        {L"http://other.example/", 0x2, "open outside http://other.example/"},
        {L"http://other.example/", 0, nullptr},  // a page's own pop-up elsewhere
    };
    for (const auto& c : cases) {
        log_.clear();
        EXPECT_TRUE(NewWindow(c.url, c.flags));
        RunQueue();
        if (c.expected) EXPECT_TRUE(Has(c.expected)) << Lines();
        else EXPECT_TRUE(log_.empty()) << Lines();
    }
}

TEST_F(EngineTranslation, ADownloadIsRefusedAndAPageTheControlShowsGoesAhead) {
    VARIANT active = FakeBrowserControl::Nothing();
    active.vt = VT_BOOL;
    active.boolVal = VARIANT_TRUE;
    EXPECT_FALSE(control_->Fire(kFileDownload, {active, FakeBrowserControl::Nothing()}, 1));
    EXPECT_FALSE(Before(L"http://localhost/book.zip"));
    active.boolVal = VARIANT_FALSE;
    EXPECT_TRUE(control_->Fire(kFileDownload, {active, FakeBrowserControl::Nothing()}, 1));
    RunQueue();
    EXPECT_TRUE(Has("Navigate(\"about:blank\", missing, missing, missing, missing)")) << Lines();
}

TEST_F(EngineTranslation, OnlyTheTopLevelPageCountsForTheHistoryGuard) {
    // The first chapter with a frame: Back would reach the blank start.
    Shown("http://localhost/frame.html", true);
    MSG key{};
    key.message = WM_XBUTTONUP;
    key.wParam = MAKEWPARAM(0, XBUTTON1);
    EXPECT_TRUE(Engine().ReaderInput(key));  // spent either way: the control never travels on its own
    EXPECT_FALSE(Has("GoBack")) << Lines();

    Shown("http://localhost/Nav2.html");
    EXPECT_TRUE(Engine().ReaderInput(key));
    EXPECT_TRUE(Has("GoBack")) << Lines();
}

TEST_F(EngineTranslation, ReaderKeysReachTheControlAsItsCommands) {
    const auto press = [this](WPARAM virtualKey, bool ctrl) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = virtualKey;
        const bool spent = Engine().ReaderInput(msg);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
        return spent;
    };
    // The zoom follows the window's DPI (96 here) and the reader's level.
    const struct {
        WPARAM key;
        bool ctrl;
        const char* call;
    } cases[] = {
        {VK_OEM_PLUS, true, "ExecWB(63, 2, I4 110)"},  // OLECMDID_OPTICAL_ZOOM, without prompting
        {VK_ADD, true, "ExecWB(63, 2, I4 125)"},
        {'0', true, "ExecWB(63, 2, I4 100)"},
        {VK_SUBTRACT, true, "ExecWB(63, 2, I4 90)"},
        {'P', true, "ExecWB(6, 1, null)"},  // OLECMDID_PRINT, with its dialog
    };
    for (const auto& c : cases) {
        log_.clear();
        EXPECT_TRUE(press(c.key, c.ctrl));
        EXPECT_TRUE(Has(c.call)) << c.call << "\n" << Lines();
    }
    for (WPARAM withheld : {WPARAM{'N'}, WPARAM{'O'}}) {
        log_.clear();
        EXPECT_TRUE(press(withheld, true));  // never the control's new window or file dialog
        EXPECT_TRUE(log_.empty()) << Lines();
    }
    EXPECT_FALSE(press('A', true));  // the control's own: select all
}

TEST(EngineHost, TheControlReadsADpiAwareBorderlessHostAndMenusWithoutViewSource) {
    CallLog log;
    struct Owner : win32::SiteOwner {
        HWND ContainerWindow() override { return nullptr; }
        RECT ControlBounds() override { return {}; }
        void ControlAsksForRect(const RECT&) override {}
    } owner;
    win32::ComPtr<win32::ContainerSite> site;
    site.Attach(new win32::ContainerSite(&owner));
    // The control finds the handler as it does, through the client site.
    win32::ComPtr<IDocHostUIHandler> handler;
    ASSERT_EQ(static_cast<IOleClientSite*>(site.Get())
                  ->QueryInterface(__uuidof(IDocHostUIHandler), reinterpret_cast<void**>(handler.GetAddressOf())),
              S_OK);
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(handler->GetHostInfo(&info), S_OK);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_DPI_AWARE);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_NO3DBORDER);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_NO3DOUTERBORDER);

    // S_OK: the host showed the menu (none); S_FALSE: the control shows its own.
    POINT at{10, 10};
    const struct {
        DWORD kind;
        HRESULT answer;
    } menus[] = {
        {CONTEXT_MENU_DEFAULT, S_OK},  // view source, save background, properties
        {CONTEXT_MENU_ANCHOR, S_OK},   // open in new window, save target
        {CONTEXT_MENU_IMAGE, S_OK},    // save picture
        {CONTEXT_MENU_TEXTSELECT, S_FALSE},
        {CONTEXT_MENU_CONTROL, S_FALSE},
        {CONTEXT_MENU_UNKNOWN, S_OK},
    };
    for (const auto& m : menus) EXPECT_EQ(handler->ShowContextMenu(m.kind, &at, nullptr, nullptr), m.answer) << m.kind;
    site->Detach();
}

TEST_F(EngineTranslation, NavigationSoundsAreOffForTheProcessWithoutARegistryValue) {
    EXPECT_EQ(CoInternetIsFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, GET_FEATURE_FROM_PROCESS), S_OK);
}

}  // namespace
}  // namespace velmora::binding_test
