// The reader's own keys and buttons over the page, decided without a system:
// F5 and Ctrl+R load the chapter again, Ctrl+P prints it, Ctrl with +, - and
// 0 zoom, F7 switches the page's caret (caret browsing) on or off, Alt with
// the arrows (inside the page) and the mouse's or keyboard's back and forward
// buttons go through the history. Each engine names its key in these terms
// and carries the action out with its own calls.
#pragma once

namespace velmora::reader {

// The keys the reader gives a meaning; everything else is Other. Plus and
// Minus stand for every key that types them (the main row, the keypad).
enum class ReaderKey { Other, F5, F7, R, P, N, O, Plus, Minus, Zero, Left, Right, BrowserBack, BrowserForward };

struct KeyModifiers {
    bool ctrl = false;
    bool alt = false;
};

enum class KeyAction {
    None,
    Reload,
    Print,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Back,
    Forward,
    ToggleCaret,
    // A key the engine would act on by itself (a browser window of its own,
    // its file dialog) where the reader has nothing to offer: it is spent
    // before the engine sees it.
    Withheld,
};

// What a key does. pageHasKeys: the page itself has the keyboard. Shift is
// not asked: it never changes what these keys do.
KeyAction ActionOfKey(ReaderKey key, KeyModifiers modifiers, bool pageHasKeys);

// The zoom level one step in (direction > 0) or out from the given one;
// direction 0: the normal size.
double ZoomStep(double level, int direction);

}  // namespace velmora::reader
