// The engine core the desktop and Windows bindings share, over a fake engine
// and the fake pump: its rules hold for every backend that supplies the hooks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FakeNativePlatform.h"
#include "nativecore/NativeWebEngine.h"
#include "base/Exceptions.h"

namespace velmora::testing {
namespace {

using platform::RectI;
using platform::WindowHandle;

// Records each handler call as a line of text, so tests can compare order. DisplayMouseActivate
// counts its calls and throws when failActivation is set.
class RecordingEvents : public platform::IWebEngineEvents {
public:
    std::vector<std::string> log;
    int activations = 0;
    bool failActivation = false;

    void BeforeNavigate2(const std::string& url) override { log.push_back("before " + url); }
    void NavigateComplete2(const std::string& url) override { log.push_back("complete " + url); }
    void NavigateError(const std::string& url, std::int32_t status) override {
        log.push_back("error " + url + " " + std::to_string(status));
    }
    void CommandStateChange(int command, bool enabled) override {
        log.push_back("command " + std::to_string(command) + (enabled ? " on" : " off"));
    }
    void DisplayMouseActivate() override {
        ++activations;
        if (failActivation) throw EInvalidOperation("activation refused");
    }
};

// The backend hooks only record into log. ActivateDisplay hands out displayToGive and enters it in
// the fake platform's parents under the main window, so platform must be set before any activation
// that gives a display.
class FakeEngine final : public platform::NativeWebEngine {
public:
    FakeEngine(FakeNativePlatform& platform, platform::IWebEngineEvents& events) : NativeWebEngine(platform, events) {}
    // Closing here drops the notifications this engine still has queued.
    ~FakeEngine() override { Close(); }

    platform::EngineResult Initialize() override { return {}; }
    platform::EngineResult PutSilent(bool) override { return {}; }
    platform::EngineResult Navigate(const std::string& url, std::optional<std::int32_t>) override {
        log.push_back("navigate " + url);
        return {};
    }
    bool GetVisible() override { return true; }
    void PutVisible(bool) override {}
    void DoVerb(platform::EngineVerb) override {}

    using NativeWebEngine::ReportBeforeNavigate;
    using NativeWebEngine::ReportCommandState;
    using NativeWebEngine::ReportHistory;
    using NativeWebEngine::ReportMouseActivate;
    using NativeWebEngine::ReportNavigateComplete;
    using NativeWebEngine::ReportNavigateError;

    // What the next first activation yields: refused, or this display (0: none).
    bool refuseActivation = false;
    WindowHandle displayToGive = 77;
    std::vector<std::string> log;
    FakeNativePlatform* platform = nullptr;

protected:
    void ActivationTarget(WindowHandle mainWindow, const RectI&) override {
        log.push_back("target " + std::to_string(mainWindow));
    }
    // Returning false stands for a refused activation. Returning true with display 0 stands for an
    // object without a window.
    bool ActivateDisplay(WindowHandle mainWindow, const RectI&, WindowHandle& display) override {
        log.push_back("activate " + std::to_string(mainWindow));
        if (refuseActivation) return false;
        display = displayToGive;
        if (display) platform->parents[display] = mainWindow;
        return true;
    }
    // Logs DisplayWindow at close time, which shows whether the display is still known when the
    // backend closes.
    void CloseEngine() override { log.push_back("close, display " + std::to_string(DisplayWindow())); }
};

// A system that refuses one parent window.
class ParentingPlatform : public FakeNativePlatform {
public:
    WindowHandle refusedParent = 0;
    // Skipping the base call leaves parents unchanged, so the display stays in its old window.
    void SetParentWindow(WindowHandle child, WindowHandle parent, bool first) override {
        if (parent != refusedParent) FakeNativePlatform::SetParentWindow(child, parent, first);
    }
};

class NativeWebEngineTest : public ::testing::Test {
protected:
    // ActivateDisplay writes through this pointer, so it is set before any test body runs.
    NativeWebEngineTest() { engine.platform = &core; }
    void DispatchAll() {
        platform::Message message;
        while (core.PeekMessage(message)) core.DispatchMessage(message);
    }

    ParentingPlatform core;
    RecordingEvents events;
    // Declared after core and events, so it is built after them and destroyed before them; the
    // Close in its destructor still reaches both.
    FakeEngine engine{core, events};
};

TEST_F(NativeWebEngineTest, NotificationsWaitInTheQueueInOrderAndCloseDropsThoseStillWaiting) {
    engine.ReportBeforeNavigate("http://book/1");
    engine.ReportNavigateComplete("http://book/1");
    engine.ReportNavigateError("http://book/2", 404);
    engine.ReportHistory(false, true);
    engine.ReportCommandState(platform::CommandNavigateForward, true);
    // Reports only queue messages; the handlers run when the loop dispatches them.
    EXPECT_TRUE(events.log.empty()) << "a handler ran inside the engine's callback";
    DispatchAll();
    // ReportHistory gives two command events, here 1 off and 2 on, so five reports make six log
    // lines.
    EXPECT_EQ(events.log, (std::vector<std::string>{"before http://book/1", "complete http://book/1",
                                                    "error http://book/2 404", "command 1 off", "command 2 on",
                                                    "command 1 on"}));

    events.log.clear();
    engine.ReportBeforeNavigate("http://book/3");
    // Close ends the engine's current life, so the queued before-navigate is dropped.
    engine.Close();
    DispatchAll();
    EXPECT_TRUE(events.log.empty());
    // The next life of the engine is heard again.
    engine.ReportNavigateComplete("http://book/4");
    DispatchAll();
    EXPECT_EQ(events.log, std::vector<std::string>{"complete http://book/4"});
}

TEST_F(NativeWebEngineTest, NotificationsStillWaitingWhenTheEngineIsDestroyedAreDropped) {
    RecordingEvents later;
    {
        // The destructor's Close runs before the loop, so its queued report never reaches later.
        FakeEngine gone(core, later);
        gone.platform = &core;
        gone.ReportBeforeNavigate("http://book/1");
    }
    DispatchAll();
    EXPECT_TRUE(later.log.empty());
}

TEST_F(NativeWebEngineTest, PressIntoTheDisplayIsHeardAtOnceAndItsErrorReachesTheLoop) {
    // Unlike the navigation reports, activation reaches the handler at once, without the queue.
    engine.ReportMouseActivate();
    EXPECT_EQ(events.activations, 1);
    events.failActivation = true;
    engine.ReportMouseActivate();  // inside a system callback: nothing may escape
    EXPECT_EQ(events.activations, 2);
    platform::Message message;
    // The exception was kept, not thrown out of ReportMouseActivate, and the next queue call
    // raises it.
    EXPECT_THROW(core.PeekMessage(message), EInvalidOperation);
}

TEST_F(NativeWebEngineTest, FirstActivationAttachesLaterOnesOnlyMoveTheDisplayAndNoneNavigates) {
    // The first activation calls ActivationTarget and then ActivateDisplay, and places nothing.
    ASSERT_TRUE(engine.InPlaceActivate(5, {0, 0, 100, 80}));
    EXPECT_EQ(engine.DisplayWindow(), 77u);
    EXPECT_TRUE(core.placements.empty());

    // A later activation calls only ActivationTarget, moves the known display under window 6 and
    // places it at the new rect with PosMoveSize.
    ASSERT_TRUE(engine.InPlaceActivate(6, {10, 20, 110, 100}));
    EXPECT_EQ(engine.DisplayWindow(), 77u);
    EXPECT_EQ(core.parents.at(77), 6u);
    ASSERT_EQ(core.placements.size(), 1u);
    EXPECT_EQ(core.placements[0].window, 77u);
    EXPECT_EQ(core.placements[0].rect, (RectI{10, 20, 110, 100}));
    EXPECT_EQ(core.placements[0].flags, platform::PosMoveSize);
    EXPECT_EQ(engine.log, (std::vector<std::string>{"target 5", "activate 5", "target 6"}));
}

TEST_F(NativeWebEngineTest, ReactivationFailsWhenTheDisplayDoesNotEndUpInTheWindow) {
    ASSERT_TRUE(engine.InPlaceActivate(5, {0, 0, 100, 80}));
    core.refusedParent = 6;  // the system will not take the display there
    // Fails because the display's parent is still 5 after the refused move.
    EXPECT_FALSE(engine.InPlaceActivate(6, {0, 0, 100, 80}));
    EXPECT_EQ(engine.DisplayWindow(), 77u);  // still the engine's display, still in its old window
    EXPECT_EQ(core.parents.at(77), 5u);
}

// Refused gives false and no display; windowless gives true and display 0; a display gives true
// and 77.
TEST_F(NativeWebEngineTest, RefusedOrWindowlessActivationAndCloseForgetTheDisplay) {
    const struct {
        const char* name;
        bool refuse;
        WindowHandle display;
        bool activated;
    } cases[] = {
        {"no in-place object", true, 77, false},
        {"an object without a window", false, 0, true},
        {"a display", false, 77, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.refuseActivation = c.refuse;
        engine.displayToGive = c.display;
        engine.log.clear();
        EXPECT_EQ(engine.InPlaceActivate(5, {0, 0, 100, 80}), c.activated);
        // A refused activation never writes display, so DisplayWindow stays 0 whatever
        // displayToGive holds.
        EXPECT_EQ(engine.DisplayWindow(), c.refuse ? 0u : c.display);
        // The backend closes while the display is still known; afterwards it
        // is forgotten and the next activation attaches anew.
        engine.Close();
        // The display named in the close log is the one known just before Close.
        EXPECT_EQ(engine.log.back(), "close, display " + std::to_string(c.refuse ? 0u : c.display));
        EXPECT_EQ(engine.DisplayWindow(), 0u);
    }
}

}  // namespace
}  // namespace velmora::testing
