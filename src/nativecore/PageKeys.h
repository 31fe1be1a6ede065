// The keys the window keeps while the page (the web engine's display) has
// the keyboard. Each backend asks here before it hands a key to its engine,
// so that both systems follow one rule.
#pragma once

#include "platform/PlatformTypes.h"

namespace velmora::platform {

// Ctrl+Tab and Ctrl+Shift+Tab switch the tab control's pages whoever has the
// keyboard: the window takes them from the page, before the engine (or the
// system's own focus movement) can use them.
constexpr bool WindowKeepsKey(Key key, bool control) { return key == Key::Tab && control; }

}  // namespace velmora::platform
