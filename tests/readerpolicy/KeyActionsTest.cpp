// The reader's keys decided without a system: which key does what with which
// modifiers, and the zoom steps.
#include <gtest/gtest.h>

#include "readerpolicy/KeyActions.h"

namespace velmora::reader::testing {
namespace {

TEST(KeyActions, EachKeyDoesItsOneThingWithItsOwnModifiersOnly) {
    constexpr KeyModifiers none{}, ctrl{true, false}, alt{false, true}, ctrlAlt{true, true};
    const struct {
        ReaderKey key;
        KeyModifiers modifiers;
        bool pageHasKeys;
        KeyAction action;
    } cases[] = {
        {ReaderKey::F5, none, false, KeyAction::Reload},
        {ReaderKey::F5, ctrl, false, KeyAction::None},
        {ReaderKey::R, ctrl, false, KeyAction::Reload},
        {ReaderKey::R, none, false, KeyAction::None},
        {ReaderKey::P, ctrl, false, KeyAction::Print},
        {ReaderKey::P, ctrlAlt, false, KeyAction::None},
        {ReaderKey::Plus, ctrl, false, KeyAction::ZoomIn},
        {ReaderKey::Minus, ctrl, true, KeyAction::ZoomOut},
        {ReaderKey::Minus, none, true, KeyAction::None},
        {ReaderKey::Zero, ctrl, false, KeyAction::ZoomReset},
        {ReaderKey::Zero, alt, false, KeyAction::None},
        {ReaderKey::Left, alt, true, KeyAction::Back},
        {ReaderKey::Left, alt, false, KeyAction::None},  // Alt+arrows elsewhere move among the controls
        {ReaderKey::Right, alt, true, KeyAction::Forward},
        {ReaderKey::Right, none, true, KeyAction::None},
        {ReaderKey::F7, none, false, KeyAction::ToggleCaret},
        {ReaderKey::F7, none, true, KeyAction::ToggleCaret},
        {ReaderKey::F7, ctrl, true, KeyAction::None},
        {ReaderKey::BrowserBack, none, false, KeyAction::Back},
        {ReaderKey::BrowserForward, alt, false, KeyAction::Forward},
        // The engine's own window and file dialog, only where it has the keys.
        {ReaderKey::N, ctrl, true, KeyAction::Withheld},
        {ReaderKey::O, ctrl, true, KeyAction::Withheld},
        {ReaderKey::N, ctrl, false, KeyAction::None},
        {ReaderKey::O, none, true, KeyAction::None},
        {ReaderKey::Other, ctrl, true, KeyAction::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionOfKey(c.key, c.modifiers, c.pageHasKeys), c.action)
            << "key " << static_cast<int>(c.key) << " ctrl " << c.modifiers.ctrl << " alt " << c.modifiers.alt
            << (c.pageHasKeys ? " in the page" : "");
}

TEST(KeyActions, ZoomStepsThroughItsLevelsAndStopsAtTheEnds) {
    EXPECT_DOUBLE_EQ(ZoomStep(1.0, 1), 1.1);
    EXPECT_DOUBLE_EQ(ZoomStep(1.0, -1), 0.9);
    EXPECT_DOUBLE_EQ(ZoomStep(1.05, 1), 1.1);  // from between two levels to the next
    EXPECT_DOUBLE_EQ(ZoomStep(1.05, -1), 1.0);
    EXPECT_DOUBLE_EQ(ZoomStep(3.0, 1), 3.0);
    EXPECT_DOUBLE_EQ(ZoomStep(0.3, -1), 0.3);
    EXPECT_DOUBLE_EQ(ZoomStep(2.5, 0), 1.0);
}

}  // namespace
}  // namespace velmora::reader::testing
