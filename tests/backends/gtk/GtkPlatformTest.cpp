/*
 * Checks GtkPlatform against a live GTK display: windows and their sizes, positions and titles,
 * pointer and key input, timers, the message queue's order and waking, the modal error box,
 * process facts and floating-point masking. Most tests act on GTK directly, with synthetic
 * GdkEvents passed to gtk_main_do_event, toplevel close requests and GLib idles and timeouts, and
 * then read back what the platform made of them: Messages recorded by a RecordingWindow, the queue
 * seen through PeekMessage and DispatchMessage, or pixels read from the toplevel. The platform
 * speaks in device pixels while GTK works in logical ones, so most expectations multiply by the
 * monitor or widget scale factor.
 */
#include <fenv.h>
#include <sys/stat.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "DesktopFixture.h"

namespace velmora::gtk::testing {
namespace {

using platform::Message;
using platform::MessageKind;

// Delivers a made-up event the way the display would: each event gets a device, the seat's
// keyboard for key events and its pointer for the rest. gtk_main_do_event handles it before
// returning, and then the event is freed, which also gives back the window reference the caller
// took.
void SendToWidget(GtkWidget* widget, GdkEvent* event) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* device = (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE)
                            ? gdk_seat_get_keyboard(seat)
                            : gdk_seat_get_pointer(seat);
    gdk_event_set_device(event, device);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void SendButton(GtkWidget* widget, GdkEventType type, double x, double y, guint32 time) {
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference on the GdkWindow; gdk_event_free in SendToWidget releases
    // it.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    // The caller sets the time, so a test decides how far apart two presses are for double-click
    // detection.
    event->button.time = time;
    SendToWidget(widget, event);
}

// Key events go to the toplevel's window, and GTK passes them on to whichever widget holds the
// focus.
void SendKey(GtkWidget* toplevel, guint keyval, guint state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    SendToWidget(toplevel, event);
}

TEST_F(DesktopTest, WindowStartsHiddenWithTheClientSizeItWasGiven) {
    RecordingWindow events;
    platform::WindowCreateParams params;
    // A non-ASCII title, to check that UTF-8 text reaches the toplevel unchanged.
    params.title = "Тальмерин";
    const auto window = platform_->CreateNativeWindow(params, &events);
    EXPECT_FALSE(platform_->IsWindowVisible(window));
    const int scale = MonitorScale();
    // Sizes go in and come out in device pixels: at scale 2 this asks for 736 x 960, a 368 x 480
    // logical window.
    platform_->SetClientSize(window, {368 * scale, 480 * scale});
    EXPECT_EQ(platform_->GetClientSize(window), (platform::SizeI{368 * scale, 480 * scale}));
    // Before the window is shown, the outer bounds are the same size as the client area.
    const platform::RectI before = platform_->GetWindowBounds(window);
    EXPECT_EQ(before.Width(), 368 * scale);
    EXPECT_EQ(before.Height(), 480 * scale);

    platform_->ShowWindow(window);
    GtkWidget* top = platform_->TopLevelWidget(window);
    // Being mapped is not enough; the wait also needs the first paint, so the reads below see a
    // window that has drawn.
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(top) && events.paints > 0; }));
    EXPECT_TRUE(platform_->IsWindowVisible(window));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "Тальмерин");
    EXPECT_EQ(platform_->GetClientSize(window), (platform::SizeI{368 * scale, 480 * scale}));
    // At least, not equal: a window manager's frame makes the outer bounds wider than the client
    // area.
    EXPECT_GE(platform_->GetWindowBounds(window).Width(), 368 * scale);
    // The DPI is 96 per whole scale factor, so 192 at scale 2.
    EXPECT_EQ(platform_->GetWindowDpi(window), 96 * gtk_widget_get_scale_factor(top));
}

TEST_F(DesktopTest, ResizeOfAShownWindowReadsBackAtOnceAndAfterTheServerAnswers) {
    RecordingWindow events;
    const auto window = ShownWindow(events);
    const int scale = MonitorScale();
    platform_->SetClientSize(window, {420 * scale, 310 * scale});
    // Read right after the call, before the display server has answered; the second read after a
    // Moved message and a settle checks that its answer does not undo the size.
    EXPECT_EQ(platform_->GetClientSize(window), (platform::SizeI{420 * scale, 310 * scale}));
    EXPECT_EQ(platform_->GetWindowBounds(window).Width(), 420 * scale);  // no frame without a window manager
    const int moved = events.Count(MessageKind::Moved);
    ASSERT_TRUE(Pump([&] { return events.Count(MessageKind::Moved) > moved; }));
    PumpFor(100);
    EXPECT_EQ(platform_->GetClientSize(window), (platform::SizeI{420 * scale, 310 * scale}));
    GtkAllocation allocation;
    gtk_widget_get_allocation(platform_->DrawingArea(window), &allocation);
    // The drawing area's allocation is in GTK's logical pixels, so it is 420 x 310 whatever the
    // scale, while the platform reports the scaled size.
    EXPECT_EQ(allocation.width, 420);
    EXPECT_EQ(allocation.height, 310);
}

TEST_F(DesktopTest, ExplicitPositionIsAppliedWhenTheWindowIsShown) {
    RecordingWindow events;
    const auto window = platform_->CreateNativeWindow({}, &events);
    const int scale = MonitorScale();
    // Bounds are left, top, right, bottom: 120,90 to 370,240 makes a 250 x 150 window at 120,90,
    // all times the scale.
    platform_->SetWindowBounds(window, {120 * scale, 90 * scale, (120 + 250) * scale, (90 + 150) * scale});
    platform_->ShowWindow(window);
    GtkWidget* top = platform_->TopLevelWidget(window);
    // The position is read only after a Moved message and a short settle, because it is applied
    // when the window is shown.
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(top) && events.Count(MessageKind::Moved) > 0; }));
    PumpFor(100);
    const platform::RectI bounds = platform_->GetWindowBounds(window);
    // Without a window manager there is no frame: outer = client.
    EXPECT_EQ(bounds.left, 120 * scale);
    EXPECT_EQ(bounds.top, 90 * scale);
    EXPECT_EQ(platform_->GetClientSize(window), (platform::SizeI{250 * scale, 150 * scale}));
}

TEST_F(DesktopTest, CloseRequestBecomesAMessageAndLeavesTheWindowAlone) {
    RecordingWindow events;
    const auto window = ShownWindow(events);
    // Acts like the user's close request; it has to arrive as exactly one Close message while the
    // window stays shown and mapped, leaving the closing to whoever handles the message.
    gtk_window_close(GTK_WINDOW(platform_->TopLevelWidget(window)));
    ASSERT_TRUE(Pump([&] { return events.Count(MessageKind::Close) == 1; }));
    PumpFor(50);
    EXPECT_TRUE(platform_->IsWindowVisible(window));
    EXPECT_TRUE(gtk_widget_get_mapped(platform_->TopLevelWidget(window)));
}

TEST_F(DesktopTest, ErrorRaisedWhilePaintingReachesTheLoopInsteadOfGtk) {
    RecordingWindow events;
    events.paint = [](platform::ICanvas&) { throw std::runtime_error("paint failed"); };
    platform::WindowCreateParams params;
    const auto window = platform_->CreateNativeWindow(params, &events);
    platform_->SetClientSize(window, {100, 100});
    platform_->ShowWindow(window);
    // The paint callback's exception is expected to come out of Pump, that is out of the
    // platform's dispatch, not be swallowed inside GTK's draw handler; if it were, Pump with a
    // never-true condition runs to its 3000 ms limit and FAIL reports it.
    try {
        Pump([] { return false; }, 3000);
        FAIL() << "the paint error was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "paint failed");
    }
    // Raised once; the loop goes on.
    events.paint = nullptr;
    // With the throwing paint gone, a fresh invalidate must still bring a paint, showing the loop
    // keeps working after the exception.
    platform_->InvalidateWindow(window);
    EXPECT_TRUE(Pump([&] { return events.paints >= 2; }));
}

TEST_F(DesktopTest, PaintDrawsThroughTheCanvasAtTheWindowScale) {
    RecordingWindow events;
    float scale = 0;
    events.paint = [&](platform::ICanvas& canvas) {
        scale = canvas.Scale();
        canvas.FillRect({0, 0, 1000, 1000}, 0xFF102030);
        canvas.FillRect({10, 10, 20, 20}, 0xFFFF0000);
    };
    const auto window = ShownWindow(events);
    PumpFor(100);
    GtkWidget* top = platform_->TopLevelWidget(window);
    EXPECT_EQ(scale, static_cast<float>(gtk_widget_get_scale_factor(top)));
    // Canvas coordinates are logical units: the red square from 10 to 20 covers logical pixel
    // 15,15 at any scale. PixelAt compares RGB only, hence 0x102030 for the 0xFF102030 fill.
    EXPECT_EQ(PixelAt(top, 15, 15), 0xFF0000u);
    EXPECT_EQ(PixelAt(top, 100, 100), 0x102030u);
}

TEST_F(DesktopTest, PressesBecomeMouseDownsWithTheDoubleClickMarkedOnTheSecond) {
    RecordingWindow events;
    const auto window = ShownWindow(events);
    GtkWidget* area = platform_->DrawingArea(window);
    // Second press 150 ms after the first and one pixel away, close enough in time and place for
    // GTK to count it as a double click.
    SendButton(area, GDK_BUTTON_PRESS, 30, 40, 5000);
    SendButton(area, GDK_BUTTON_RELEASE, 30, 40, 5050);
    SendButton(area, GDK_BUTTON_PRESS, 31, 40, 5150);
    // Three press events yield exactly two MouseDowns, counted 1 then 2, so the extra
    // GDK_2BUTTON_PRESS adds no third.
    SendButton(area, GDK_2BUTTON_PRESS, 31, 40, 5150);  // GTK's own extra event
    SendButton(area, GDK_BUTTON_RELEASE, 31, 40, 5200);
    ASSERT_TRUE(Pump([&] { return events.Count(MessageKind::MouseUp) == 2; }));
    std::vector<int> clickCounts;
    for (const auto& m : events.messages)
        if (m.kind == MessageKind::MouseDown) clickCounts.push_back(m.clickCount);
    EXPECT_EQ(clickCounts, (std::vector<int>{1, 2}));
    const int scale = gtk_widget_get_scale_factor(area);
    // 31,40 logical comes out as 62,80 at scale 2.
    EXPECT_EQ(events.Last(MessageKind::MouseDown)->point, (platform::PointI{31 * scale, 40 * scale}));
    EXPECT_EQ(events.Last(MessageKind::MouseDown)->window, window);
}

// Every pointer event of the drawing area arrives at its window with the
// point in device pixels and the modifier keys held; moves keep only the
// latest position waiting.
TEST_F(DesktopTest, PointerEventsBecomeMessagesWithTheirPointAndModifiers) {
    RecordingWindow events;
    const auto window = ShownWindow(events);
    GtkWidget* area = platform_->DrawingArea(window);
    const int scale = gtk_widget_get_scale_factor(area);
    struct Case {
        const char* name;
        GdkEventType type;
        MessageKind kind;
        int wheelDelta;
    };
    // One step down is a wheel delta of -120: one notch of 120, negative for down.
    const Case cases[] = {
        {"press", GDK_BUTTON_PRESS, MessageKind::MouseDown, 0},
        {"release", GDK_BUTTON_RELEASE, MessageKind::MouseUp, 0},
        {"motion", GDK_MOTION_NOTIFY, MessageKind::MouseMove, 0},
        {"wheel", GDK_SCROLL, MessageKind::MouseWheel, -120},
        {"touch begins", GDK_TOUCH_BEGIN, MessageKind::TouchBegin, 0},
        {"touch moves", GDK_TOUCH_UPDATE, MessageKind::TouchMove, 0},
        {"touch ends", GDK_TOUCH_END, MessageKind::TouchEnd, 0},
    };
    // Shift and Control are held on every event and must map to ShiftShift | ShiftCtrl.
    constexpr guint state = GDK_SHIFT_MASK | GDK_CONTROL_MASK;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so a count of one means this case's event alone made the message.
        events.messages.clear();
        GdkEvent* event = gdk_event_new(c.type);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
        switch (c.type) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
            event->button.x = 21, event->button.y = 34, event->button.state = state, event->button.button = 1;
            break;
        case GDK_MOTION_NOTIFY:
            event->motion.x = 21, event->motion.y = 34, event->motion.state = state;
            break;
        case GDK_SCROLL:
            event->scroll.x = 21, event->scroll.y = 34, event->scroll.state = state;
            event->scroll.direction = GDK_SCROLL_DOWN;
            break;
        default:
            event->touch.x = 21, event->touch.y = 34, event->touch.state = state;
            // A fixed non-null value serves as the touch sequence.
            event->touch.sequence = reinterpret_cast<GdkEventSequence*>(1);
            break;
        }
        SendToWidget(area, event);
        ASSERT_TRUE(Pump([&] { return events.Count(c.kind) == 1; }));
        const Message& m = *events.Last(c.kind);
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.point, (platform::PointI{21 * scale, 34 * scale}));
        EXPECT_EQ(m.shift, platform::ShiftShift | platform::ShiftCtrl);
        EXPECT_EQ(m.wheelDelta, c.wheelDelta);
    }

    events.messages.clear();
    // Three moves are sent with no pumping in between; only one MouseMove comes out, at x 70, so
    // moves still waiting are merged and the newest position kept.
    for (double x : {50.0, 60.0, 70.0}) {
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
        event->motion.x = x;
        event->motion.y = 5;
        SendToWidget(area, event);
    }
    PumpFor(50);
    ASSERT_EQ(events.Count(MessageKind::MouseMove), 1);
    EXPECT_EQ(events.Last(MessageKind::MouseMove)->point, (platform::PointI{70 * scale, 5 * scale}));
}

TEST_F(DesktopTest, KeyPressGivesTheKeyThenItsCharacterAndTabStaysWithTheToolkit) {
    RecordingWindow events;
    const auto window = ShownWindow(events);
    GtkWidget* top = platform_->TopLevelWidget(window);
    // Cyrillic а must give a KeyDown followed by a Char carrying U+0430.
    SendKey(top, GDK_KEY_Cyrillic_a, 0);
    // Shift+Tab arrives as ISO_Left_Tab but must map to Key::Tab with ShiftShift; neither Tab
    // press gives a Char, which is why three keys make four messages.
    SendKey(top, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    SendKey(top, GDK_KEY_Tab, GDK_CONTROL_MASK);
    ASSERT_TRUE(Pump([&] { return events.Count(MessageKind::KeyDown) == 3; }));
    PumpFor(20);
    std::vector<Message> keys;
    for (const auto& m : events.messages)
        if (m.kind == MessageKind::KeyDown || m.kind == MessageKind::Char) keys.push_back(m);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].kind, MessageKind::KeyDown);
    EXPECT_EQ(keys[1].kind, MessageKind::Char);
    EXPECT_EQ(keys[1].character, U'а');
    EXPECT_EQ(keys[2].key, platform::Key::Tab);
    EXPECT_EQ(keys[2].shift, platform::ShiftShift);
    EXPECT_EQ(keys[3].key, platform::Key::Tab);
    EXPECT_EQ(keys[3].shift, platform::ShiftCtrl);
    // GTK did not move the focus away from the drawn content on Tab.
    EXPECT_TRUE(gtk_widget_has_focus(platform_->DrawingArea(window)));
}

TEST_F(DesktopTest, OneShotTimerFiresOnceAndRepeatingTimerUntilKilled) {
    int once = 0, repeated = 0;
    platform_->CreateTimer(10, false, [&] { ++once; });
    platform::TimerHandle repeating = 0;
    // The repeating timer kills itself from inside its third run; otherwise 200 ms at a 10 ms
    // interval would give about 20 runs.
    repeating = platform_->CreateTimer(10, true, [&] {
        if (++repeated == 3) platform_->KillTimer(repeating);
    });
    PumpFor(200);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
}

TEST_F(DesktopTest, KilledTimerDoesNotRunFromAMessageAlreadyQueued) {
    int fired = 0;
    const auto timer = platform_->CreateTimer(5, true, [&] { ++fired; });
    // Sleeping 20 ms past a 5 ms interval makes the timer due; GLib is then iterated until a Timer
    // message sits in the platform's queue, without dispatching it.
    g_usleep(20000);
    while (platform_->QueuedMessageCount() == 0) g_main_context_iteration(nullptr, TRUE);
    // Killed after its message is already queued: dispatching that message must still not run the
    // callback, so fired stays 0.
    platform_->KillTimer(timer);
    PumpFor(50);
    EXPECT_EQ(fired, 0);
}

TEST_F(DesktopTest, LateTimerLeavesOneMessageNotAPile) {
    int fired = 0;
    const auto timer = platform_->CreateTimer(2, true, [&] { ++fired; });
    // GLib runs, the toolkit does not take messages for a while.
    const gint64 until = g_get_monotonic_time() + 80000;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    // 80 ms at a 2 ms interval would be about 40 firings, yet the queue holds just one Timer
    // message: a due timer adds nothing while its message still waits.
    EXPECT_EQ(platform_->QueuedMessageCount(), 1u);
    Message message;
    ASSERT_TRUE(platform_->PeekMessage(message));
    EXPECT_EQ(message.kind, MessageKind::Timer);
    EXPECT_EQ(message.timer, timer);
    // Dispatching the single message runs the callback once, not once per missed interval.
    platform_->DispatchMessage(message);
    EXPECT_EQ(fired, 1);
    platform_->KillTimer(timer);
}

TEST_F(DesktopTest, OneShotTimerMadeAgainAndAgainWaitsItsFullIntervalEachTime) {
    // The idle loop's pattern: a one-shot timer made anew after each firing,
    // and here one killed before it could fire, whose place the next takes.
    for (int round = 0; round < 5; ++round) {
        // A one-shot timer killed before it fires must never run, and the timer made right after
        // it must not take over its 1 ms deadline: it has to wait its full 20 ms, 20000 in
        // g_get_monotonic_time's microseconds.
        const auto killed = platform_->CreateTimer(1, false, [] { ADD_FAILURE() << "a killed timer ran"; });
        platform_->KillTimer(killed);
        const gint64 start = g_get_monotonic_time();
        gint64 firedAt = 0;
        platform_->CreateTimer(20, false, [&] { firedAt = g_get_monotonic_time(); });
        ASSERT_TRUE(Pump([&] { return firedAt != 0; }, 2000)) << "round " << round;
        EXPECT_GE(firedAt - start, 20000) << "round " << round;
    }
    // Gives a late call of any killed timer the chance to trip ADD_FAILURE before the test ends.
    PumpFor(50);
}

// What a dispatched message leaves for GLib (a redraw, an idle call): a
// handler that pumps the queue right after the loop's wait gets it at once;
// the loop itself, on its way to idle, leaves it to the wait it goes into,
// which runs it without blocking.
TEST_F(DesktopTest, WhatADispatchMadeReadyRunsAtAHandlersPumpOrInTheLoopsNextWait) {
    auto addIdle = [](bool& flag) {
        g_idle_add(
            [](gpointer ran) -> gboolean {
                *static_cast<bool*>(ran) = true;
                return G_SOURCE_REMOVE;
            },
            &flag);
    };
    Message message;
    bool ranInHandler = false, seenByHandler = false;
    // Inside the handler an idle is added and the queue pumped at once; the idle must already have
    // run when that pump ends.
    platform_->CreateTimer(5, false, [&] {
        addIdle(ranInHandler);
        Message inner;
        while (platform_->PeekMessage(inner)) platform_->DispatchMessage(inner);
        seenByHandler = ranInHandler;
    });
    // WaitMessage blocks until the timer's message is queued, which the test then dispatches by
    // hand as the loop would.
    platform_->WaitMessage();
    ASSERT_TRUE(platform_->PeekMessage(message));
    platform_->DispatchMessage(message);
    EXPECT_TRUE(seenByHandler);

    bool ranInLoop = false;
    platform_->CreateTimer(5, false, [&] { addIdle(ranInLoop); });
    platform_->WaitMessage();
    ASSERT_TRUE(platform_->PeekMessage(message));
    platform_->DispatchMessage(message);
    // The second handler only added an idle, so no message is queued; the idle stays with GLib
    // until the next wait.
    EXPECT_FALSE(platform_->PeekMessage(message));
    // A later timer ends the wait; the idle call has run before it.
    bool later = false;
    // The check inside the callback shows the idle ran before this 50 ms timer fired, during the
    // same WaitMessage and without that wait blocking on it.
    platform_->CreateTimer(50, false, [&] { later = true; EXPECT_TRUE(ranInLoop); });
    platform_->WaitMessage();
    EXPECT_TRUE(ranInLoop);
    ASSERT_TRUE(platform_->PeekMessage(message));
    platform_->DispatchMessage(message);
    EXPECT_TRUE(later);
}

// Callbacks come out as Invoke messages, and a quit goes into the same queue in posting order: it
// neither jumps ahead nor drops the callback posted after it.
TEST_F(DesktopTest, PostedCallbacksAndQuitKeepTheirOrder) {
    std::string trace;
    platform_->PostCallback([&] { trace += 'a'; });
    platform_->PostQuitMessage();
    platform_->PostCallback([&] { trace += 'b'; });
    Message message;
    std::vector<MessageKind> kinds;
    while (platform_->PeekMessage(message)) {
        kinds.push_back(message.kind);
        platform_->DispatchMessage(message);
    }
    EXPECT_EQ(kinds, (std::vector<MessageKind>{MessageKind::Invoke, MessageKind::Quit, MessageKind::Invoke}));
    EXPECT_EQ(trace, "ab");
}

TEST_F(DesktopTest, WaitMessageReturnsWhenAnotherThreadPostsACallback) {
    bool ran = false;
    GThread* thread = g_thread_new(
        "poster",
        [](gpointer data) -> gpointer {
            // Posts 50 ms later from another thread, while the main thread is blocked in
            // WaitMessage; the empty callback is enough, because only waking the wait is under
            // test.
            g_usleep(50000);
            static_cast<GtkPlatform*>(data)->PostCallback([] {});
            return nullptr;
        },
        platform_.get());
    platform_->WaitMessage();
    Message message;
    ASSERT_TRUE(platform_->PeekMessage(message));
    EXPECT_EQ(message.kind, MessageKind::Invoke);
    platform_->DispatchMessage(message);
    ran = true;
    // Joined after the dispatch, so the poster thread ends before its data goes out of scope.
    g_thread_join(thread);
    EXPECT_TRUE(ran);
}

TEST_F(DesktopTest, ErrorBoxIsModalOverItsOwnerWithCaptionIconAndOk) {
    RecordingWindow events;
    const auto window = ShownWindow(events);
    struct Seen {
        std::string title, text;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        GtkWindow* parent = nullptr;
        bool modal = false;
    } seen;
    // ShowMessageBox runs its own modal loop, so the dialog is inspected from a timeout that fires
    // inside it after 200 ms; only visible message dialogs are read, and answering OK ends the
    // loop.
    g_timeout_add(200, [](gpointer data) -> gboolean {
        auto* s = static_cast<Seen*>(data);
        const GListPtr toplevels(gtk_window_list_toplevels());
        for (GList* l = toplevels.get(); l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            GtkWindow* dialog = GTK_WINDOW(l->data);
            s->title = gtk_window_get_title(dialog);
            gchar* text = nullptr;
            g_object_get(dialog, "message-type", &s->type, "text", &text, nullptr);
            const GCharPtr owned(text);
            s->text = text ? text : "";
            s->parent = gtk_window_get_transient_for(dialog);
            s->modal = gtk_window_get_modal(dialog);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        }
        return G_SOURCE_REMOVE;
    }, &seen);
    platform::MessageBoxRequest request;
    request.owner = window;
    request.caption = "Error";
    // The trailing CR LF must be stripped from the text the dialog shows.
    request.text = "Страница не найдена.\r\n";
    request.icon = platform::MessageBoxIcon::Error;
    EXPECT_EQ(platform_->ShowMessageBox(request), platform::MessageBoxResult::Ok);
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.text, "Страница не найдена.");
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(seen.parent, GTK_WINDOW(platform_->TopLevelWidget(window)));
    EXPECT_TRUE(seen.modal);
}

TEST_F(DesktopTest, ProcessFacts) {
    const std::string exe = platform_->ExecutablePath();
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), "velmora_desktop_tests");
    EXPECT_EQ(platform_->UserDataFolder(), g_get_user_config_dir());
    // LocateCode maps a code address to its module's file name and an offset; for SendKey the
    // offset must lie inside the executable's size on disk.
    const auto where = platform_->LocateCode(reinterpret_cast<const void*>(&SendKey));
    EXPECT_EQ(where.moduleFileName, "velmora_desktop_tests");
    struct stat info {};
    ASSERT_EQ(stat(exe.c_str(), &info), 0);
    EXPECT_GT(where.offset, 0u);
    EXPECT_LT(where.offset, static_cast<std::uintptr_t>(info.st_size));
    EXPECT_EQ(platform_->GetOsVersion().major, 10);
    // The names the desktop file, the icon and the taskbar grouping go by.
    EXPECT_STREQ(g_get_prgname(), "org.velmora.Velmora");
    EXPECT_STREQ(gdk_get_program_class(), "Velmora");
    const std::uint64_t a = platform_->HighResolutionCounter();
    g_usleep(20000);
    const std::uint64_t b = platform_->HighResolutionCounter();
    // A busy machine may wake the sleeper late, never early.
    const double elapsed = static_cast<double>(b - a) / platform_->HighResolutionFrequency();
    EXPECT_GE(elapsed, 0.019);
    EXPECT_LT(elapsed, 1.0);
}

TEST(FloatingPoint, MaskingTurnsFaultsIntoSpecialValues) {
    GtkPlatform platform;
    // Unmasks the divide-by-zero, invalid and overflow traps first, so the masking has something
    // to undo; afterwards none are enabled and the operations below give inf, NaN and inf rather
    // than a signal.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    platform.MaskFloatingPointExceptions();
    EXPECT_EQ(fegetexcept(), 0);
    // Volatile makes the divisions happen at run time, under the floating-point state being
    // tested.
    volatile double zero = 0.0, big = 1e308;
    EXPECT_TRUE(std::isinf(1.0 / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
    EXPECT_TRUE(std::isinf(big * 10));
#if defined(__x86_64__) || defined(__i386__)
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // 0x1F80 covers MXCSR's six exception mask bits, bits 7 to 12; all set means every SSE
    // floating-point exception is masked.
    EXPECT_EQ(mxcsr & 0x1F80u, 0x1F80u);
#endif
}

TEST_F(DesktopTest, ApplicationWindowIsOnlyARecordTheMainWindowCarriesTheEntry) {
    platform::WindowCreateParams params;
    params.kind = platform::WindowKind::Application;
    params.title = "Velmora";
    // An Application window gets no GTK toplevel and no events object; showing it or setting its
    // title is accepted and never makes it visible.
    const auto app = platform_->CreateNativeWindow(params, nullptr);
    EXPECT_NE(app, 0u);
    EXPECT_EQ(platform_->TopLevelWidget(app), nullptr);
    platform_->ShowWindow(app);
    platform_->SetWindowTitle(app, "Тальмерин");
    EXPECT_FALSE(platform_->IsWindowVisible(app));

    RecordingWindow events;
    params.kind = platform::WindowKind::Form;
    params.owner = app;
    // A Form owned by the Application window is not made transient for anything and keeps its
    // taskbar entry, since the owner has no toplevel.
    const auto form = platform_->CreateNativeWindow(params, &events);
    GtkWindow* top = GTK_WINDOW(platform_->TopLevelWidget(form));
    EXPECT_EQ(gtk_window_get_transient_for(top), nullptr);
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(top));
    // The form is destroyed before the Application window that owns it.
    platform_->DestroyNativeWindow(form);
    platform_->DestroyNativeWindow(app);
}

}  // namespace
}  // namespace velmora::gtk::testing
