#include "KeyActions.h"

#include <array>

namespace velmora::reader {

namespace {

constexpr std::array<double, 13> kZoomLevels = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

}  // namespace

double ZoomStep(double level, int direction) {
    if (direction == 0) return 1.0;
    if (direction > 0) {
        for (double z : kZoomLevels)
            if (z > level + 1e-6) return z;
        return kZoomLevels.back();
    }
    for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
        if (*it < level - 1e-6) return *it;
    return kZoomLevels.front();
}

KeyAction ActionOfKey(ReaderKey key, KeyModifiers modifiers, bool pageHasKeys) {
    const bool none = !modifiers.ctrl && !modifiers.alt;
    const bool ctrl = modifiers.ctrl && !modifiers.alt;
    const bool alt = modifiers.alt && !modifiers.ctrl;
    switch (key) {
    case ReaderKey::F5: return none ? KeyAction::Reload : KeyAction::None;
    case ReaderKey::F7: return none ? KeyAction::ToggleCaret : KeyAction::None;
    case ReaderKey::R: return ctrl ? KeyAction::Reload : KeyAction::None;
    case ReaderKey::P: return ctrl ? KeyAction::Print : KeyAction::None;
    case ReaderKey::N:
    case ReaderKey::O: return ctrl && pageHasKeys ? KeyAction::Withheld : KeyAction::None;
    case ReaderKey::Plus: return ctrl ? KeyAction::ZoomIn : KeyAction::None;
    case ReaderKey::Minus: return ctrl ? KeyAction::ZoomOut : KeyAction::None;
    case ReaderKey::Zero: return ctrl ? KeyAction::ZoomReset : KeyAction::None;
    // Alt+arrows move the focus among the window's own controls elsewhere;
    // they go back and forward only inside the page.
    case ReaderKey::Left: return alt && pageHasKeys ? KeyAction::Back : KeyAction::None;
    case ReaderKey::Right: return alt && pageHasKeys ? KeyAction::Forward : KeyAction::None;
    case ReaderKey::BrowserBack: return KeyAction::Back;
    case ReaderKey::BrowserForward: return KeyAction::Forward;
    case ReaderKey::Other: return KeyAction::None;
    }
    return KeyAction::None;
}

}  // namespace velmora::reader
