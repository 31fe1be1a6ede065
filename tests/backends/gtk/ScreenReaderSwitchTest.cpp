// Which listeners on the accessibility bus mean that a screen reader is at
// work: those that hear the text caret move, in either spelling the bus
// carries, and those of a whole class of events that holds it.
#include <gtest/gtest.h>

#include "backends/gtk/ScreenReaderSwitch.h"

namespace velmora::gtk {
namespace {

TEST(ScreenReaderSwitch, ListenersThatHearTheCaretMeanAScreenReaderIsAtWork) {
    const struct {
        const char* event;
        bool hears;
    } cases[] = {
        {"object:text-caret-moved", true},
        {"Object:TextCaretMoved", true},   // the bus's own spelling
        {"Object:TextCaretMoved:", true},  // with an empty detail
        {"object:", true},                 // every object event
        {"object", true},
        {"", true},                        // every event at all
        {"object:text-changed", false},
        {"object:state-changed:focused", false},
        {"focus:", false},
        {"window:activate", false},
        {"document:load-complete", false},
        {"object:text-caret-moved:extra", false},  // narrower than what is sent
        {"mouse:button", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenReaderSwitch::HearsCaret(c.event), c.hears) << '"' << c.event << '"';
}

TEST(ScreenReaderSwitch, OneListenerThatHearsTheCaretIsEnough) {
    EXPECT_FALSE(ScreenReaderSwitch::AnyHearsCaret({}));
    EXPECT_FALSE(ScreenReaderSwitch::AnyHearsCaret({"window:activate", "focus:"}));
    EXPECT_TRUE(ScreenReaderSwitch::AnyHearsCaret({"window:activate", "object:text-caret-moved", "focus:"}));
}

}  // namespace
}  // namespace velmora::gtk
