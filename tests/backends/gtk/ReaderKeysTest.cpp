// The reader's keys on WebKitGTK: GDK's keys in the reader's terms (each key
// and its modifiers reach the reader's rules as the action they name), and on
// a real view the history (never back to the blank start), the zoom and F7's
// caret, from the keys and the mouse's buttons.
#include <gtest/gtest.h>

#include <functional>

#include "ReaderPageFixture.h"
#include "backends/gtk/ReaderKeys.h"

namespace velmora::gtk::testing {
namespace {

using Action = ReaderKeys::Action;

TEST(ReaderKeys, EachKeyDoesItsOneThingWithItsOwnModifiersOnly) {
    const struct {
        guint keyval;
        guint state;
        bool pageHasKeys;
        Action action;
    } cases[] = {
        {GDK_KEY_F5, 0, false, Action::Reload},
        {GDK_KEY_F5, GDK_CONTROL_MASK, false, Action::None},
        {GDK_KEY_r, GDK_CONTROL_MASK, false, Action::Reload},
        {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false, Action::Reload},  // Shift does not count
        {GDK_KEY_r, 0, false, Action::None},
        {GDK_KEY_p, GDK_CONTROL_MASK, false, Action::Print},
        {GDK_KEY_p, GDK_CONTROL_MASK | GDK_MOD1_MASK, false, Action::None},
        {GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false, Action::ZoomIn},
        {GDK_KEY_equal, GDK_CONTROL_MASK, false, Action::ZoomIn},
        {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, false, Action::ZoomOut},
        {GDK_KEY_minus, 0, false, Action::None},
        {GDK_KEY_0, GDK_CONTROL_MASK, false, Action::ZoomReset},
        {GDK_KEY_Left, GDK_MOD1_MASK, true, Action::Back},
        {GDK_KEY_Left, GDK_MOD1_MASK, false, Action::None},  // Alt+arrows elsewhere move among the controls
        {GDK_KEY_KP_Right, GDK_MOD1_MASK, true, Action::Forward},
        {GDK_KEY_Right, 0, true, Action::None},
        {GDK_KEY_F7, 0, false, Action::ToggleCaret},
        {GDK_KEY_F7, 0, true, Action::ToggleCaret},
        {GDK_KEY_F7, GDK_CONTROL_MASK, true, Action::None},
        {GDK_KEY_Back, 0, false, Action::Back},
        {GDK_KEY_Forward, 0, false, Action::Forward},
        {GDK_KEY_a, GDK_CONTROL_MASK, true, Action::None},
        {GDK_KEY_n, GDK_CONTROL_MASK, true, Action::None},  // nothing of the engine's to withhold here
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReaderKeys::KeyAction(c.keyval, c.state, c.pageHasKeys), c.action)
            << gdk_keyval_name(c.keyval) << " state " << c.state;
}


TEST_F(ReaderPageTest, BackForwardAndZoomFromKeysAndMouse) {
    FaultServer server;
    Load(server.Url("/page/one"), "one");
    Load(server.Url("/page/two"), "two");
    GtkWidget* view = GTK_WIDGET(View());
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(view); }));
    gtk_widget_grab_focus(view);
    SendKey(GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_TRUE(Pump([&] { return TitleIs("one"); })) << Title();
    Click(20, 20, 9);  // the mouse's forward button
    EXPECT_TRUE(Pump([&] { return TitleIs("two"); })) << Title();
    Click(20, 20, 8);
    EXPECT_TRUE(Pump([&] { return TitleIs("one"); })) << Title();

    SendKey(GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.1);
    SendKey(GDK_KEY_minus, GDK_CONTROL_MASK);
    SendKey(GDK_KEY_minus, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 0.9);
    SendKey(GDK_KEY_0, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.0);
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
    FaultServer server;
    ASSERT_TRUE(engine->Navigate("", std::nullopt).ok);
    ASSERT_TRUE(Pump([&] { return LoadSettled() && webkit_web_view_get_uri(View()); }));
    GtkWidget* view = GTK_WIDGET(View());
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(view); }));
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
        const std::string what = std::string("at ") + Title() + ", " +
                                 (step.act == Open ? "load" : step.act == AltLeft ? "Alt+Left"
                                                          : step.act == MouseBack ? "back button" : "Alt+Right");
        if (step.act == Open) {
            Load(server.Url(std::string("/page/") + step.page), step.page);
        } else {
            gtk_widget_grab_focus(view);
            if (step.act == MouseBack) Click(20, 20, 8);
            else SendKey(step.act == AltLeft ? GDK_KEY_Left : GDK_KEY_Right, GDK_MOD1_MASK);
            PumpFor(200);
            EXPECT_TRUE(Pump([&] { return TitleIs(step.page); })) << what << ": shows " << Title();
        }
        EXPECT_STRNE(webkit_web_view_get_uri(View()), "about:blank") << what;
        EXPECT_EQ(PageText(), step.page) << what << ": the page is not the chapter";
        std::string lastBack;
        for (const std::string& entry : events.log)
            if (entry.rfind("command 2 ", 0) == 0) lastBack = entry;
        EXPECT_EQ(Engine().MayGoBack(), step.mayGoBack) << what;
        EXPECT_EQ(lastBack, step.mayGoBack ? "command 2 on" : "command 2 off") << what;
    }
}


// F7 switches the page's caret, whether or not a screen reader is at work,
// and a screen reader hears the new state; the reader's choice then holds
// while screen readers come and go.
TEST_F(ReaderPageTest, F7SwitchesTheCaretAndSaysSo) {
    FaultServer server;
    Load(server.Url("/page/one"), "one");
    // Whatever the switch found on this machine's buses has been told.
    PumpFor(300);
    auto caretOn = [&] { return webkit_settings_get_enable_caret_browsing(webkit_web_view_get_settings(View())) != 0; };
    auto announced = [&]() -> std::string {
        AtkObject* notice = platform_->Accessibility().LastNotice();
        return notice ? atk_object_get_name(notice) : "";
    };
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
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(caretOn(), step.caret) << step.what;
        EXPECT_EQ(Engine().CaretBrowsing(), step.caret) << step.what;
        EXPECT_EQ(announced(), step.heard) << step.what;
    }
    AtkObject* notice = platform_->Accessibility().LastNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(atk_object_get_role(notice), ATK_ROLE_NOTIFICATION);
    const GObjectPtr<AtkStateSet> states(atk_object_ref_state_set(notice));
    EXPECT_TRUE(atk_state_set_contains_state(states.get(), ATK_STATE_SHOWING));
}

}  // namespace
}  // namespace velmora::gtk::testing
