// Event translation: the forms' window procedure turns what the system sends
// or posts into the toolkit's messages and posts them to the shared core's
// FIFO. Painting, the DPI change and the form's minimising are answered in
// place (see Win32Platform.h, queue model).
#include "platform/system/WinApi.h"

#include <windowsx.h>

#include <optional>

#include "GdiHolders.h"
#include "GdiPlusCanvas.h"
#include "KeyTranslation.h"
#include "Win32Platform.h"

// Older SDK headers lack it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace velmora::win32 {

using platform::Message;
using platform::MessageKind;
using platform::WindowHandle;

namespace {

unsigned ShiftFromKeyboard() {
    return ShiftStateOf(GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0);
}

struct MouseButtonMessage {
    UINT message;
    MessageKind kind;
    platform::MouseButton button;
    int clickCount;
};

constexpr MouseButtonMessage kMouseButtonMessages[] = {
    {WM_LBUTTONDOWN, MessageKind::MouseDown, platform::MouseButton::Left, 1},
    {WM_RBUTTONDOWN, MessageKind::MouseDown, platform::MouseButton::Right, 1},
    {WM_MBUTTONDOWN, MessageKind::MouseDown, platform::MouseButton::Middle, 1},
    {WM_LBUTTONDBLCLK, MessageKind::MouseDown, platform::MouseButton::Left, 2},
    {WM_RBUTTONDBLCLK, MessageKind::MouseDown, platform::MouseButton::Right, 2},
    {WM_MBUTTONDBLCLK, MessageKind::MouseDown, platform::MouseButton::Middle, 2},
    {WM_LBUTTONUP, MessageKind::MouseUp, platform::MouseButton::Left, 1},
    {WM_RBUTTONUP, MessageKind::MouseUp, platform::MouseButton::Right, 1},
    {WM_MBUTTONUP, MessageKind::MouseUp, platform::MouseButton::Middle, 1},
};

const MouseButtonMessage* FindMouseButtonMessage(UINT message) {
    for (const MouseButtonMessage& entry : kMouseButtonMessages)
        if (entry.message == message) return &entry;
    return nullptr;
}

}  // namespace

LRESULT CALLBACK Win32Platform::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<Win32Platform*>(CreatorOf(hwnd, msg, lParam));
    NativeWindow* window = self ? self->Find(hwnd) : nullptr;
    // Messages of creation time, before the window is known, take the defaults.
    if (!window) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->HandleWindowMessage(*window, msg, wParam, lParam);
}

void Win32Platform::Paint(NativeWindow& window) {
    const PaintDc dc(window.Hwnd());
    if (!dc) return;
    RECT client{};
    GetClientRect(window.Hwnd(), &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (!window.events || width <= 0 || height <= 0) return;
    gdiPlus_.Start();
    // Drawn off screen and copied in one piece, so a slide never flickers.
    MemoryDc memory(CreateCompatibleDC(dc.Get()));
    GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dc.Get(), width, height));
    if (!memory || !bitmap) return;
    GdiSelection selected(memory.get(), bitmap.get());
    Guarded([&] {
        GdiPlusCanvas canvas(memory.get(), static_cast<float>(window.dpi) / 96.0f);
        window.events->OnPaint(canvas);
    });
    const RECT& area = dc.Area();
    BitBlt(dc.Get(), area.left, area.top, area.right - area.left, area.bottom - area.top, memory.get(), area.left,
           area.top, SRCCOPY);
}

void Win32Platform::ApplyDpiChange(NativeWindow& window, int dpi) {
    if (dpi <= 0) return;
    window.dpi = dpi;
    // Handed to the toolkit here, not through the FIFO: while the window is
    // dragged onto another monitor the system's move loop runs, not ours, and
    // the window would keep its old size until the drag ends. The toolkit
    // applies its own rule (client size in units and top-left corner kept;
    // the rectangle the system suggests is not taken) before the notification
    // returns.
    const Message message{.kind = MessageKind::DpiChanged, .window = ToHandle(window.Hwnd()), .dpi = dpi};
    Guarded([&] {
        if (window.events) window.events->OnMessage(message);
    });
}

void Win32Platform::PostMouse(NativeWindow& window, MessageKind kind, platform::MouseButton button, WPARAM wParam,
                              LPARAM lParam, int clickCount) {
    unsigned shift = platform::ShiftNone;
    if (wParam & MK_SHIFT) shift |= platform::ShiftShift;
    if (wParam & MK_CONTROL) shift |= platform::ShiftCtrl;
    if (GetKeyState(VK_MENU) < 0) shift |= platform::ShiftAlt;
    const Message message{.kind = kind,
                          .window = ToHandle(window.Hwnd()),
                          .button = button,
                          .point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)},
                          .clickCount = clickCount,
                          .shift = shift};
    if (kind == MessageKind::MouseMove) PostCoalesced(message);
    else Post(message);
}

void Win32Platform::PostKey(NativeWindow& window, MessageKind kind, WPARAM wParam) {
    Post({.kind = kind,
          .window = ToHandle(window.Hwnd()),
          .key = TranslateVirtualKey(static_cast<unsigned>(wParam)),
          .shift = ShiftFromKeyboard()});
}

void Win32Platform::PostChar(NativeWindow& window, WPARAM wParam) {
    const std::optional<char32_t> c = characters_.Feed(static_cast<unsigned>(wParam));
    if (!c) return;
    Post({.kind = MessageKind::Char, .window = ToHandle(window.Hwnd()), .character = *c, .shift = ShiftFromKeyboard()});
}

LRESULT Win32Platform::HandleWindowMessage(NativeWindow& window, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = window.Hwnd();
    switch (msg) {
    case WM_PAINT: Paint(window); return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers everything
    case WM_GETOBJECT: {
        bool handled = false;
        const LRESULT object = accessibility_.GetObject(hwnd, wParam, lParam, handled);
        if (handled) return object;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    default: break;
    }
    // The concerns' sets of messages do not overlap: a message one of them
    // leaves to the default procedure is none of the others' either.
    std::optional<LRESULT> answer = HandleMouseMessage(window, msg, wParam, lParam);
    if (!answer) answer = HandleKeyboardMessage(window, msg, wParam);
    if (!answer) answer = HandleFrameMessage(window, msg, wParam, lParam);
    return answer ? *answer : DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::optional<LRESULT> Win32Platform::HandleMouseMessage(NativeWindow& window, UINT msg, WPARAM wParam,
                                                         LPARAM lParam) {
    HWND hwnd = window.Hwnd();
    // The mouse buttons: which message is which button, press or release, and
    // whether it is the second press of a double-click.
    if (const MouseButtonMessage* mouse = FindMouseButtonMessage(msg)) {
        PostMouse(window, mouse->kind, mouse->button, wParam, lParam, mouse->clickCount);
        // The right button's release also asks for the context menu.
        if (msg != WM_RBUTTONUP) return 0;
        return std::nullopt;
    }
    switch (msg) {
    case WM_MOUSEMOVE:
        if (!window.trackingLeave) {
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            window.trackingLeave = TrackMouseEvent(&track) != FALSE;
        }
        PostMouse(window, MessageKind::MouseMove, platform::MouseButton::Left, wParam, lParam, 1);
        return 0;
    case WM_MOUSELEAVE:
        window.trackingLeave = false;
        Post({.kind = MessageKind::MouseLeave, .window = ToHandle(hwnd)});
        return 0;
    case WM_MOUSEWHEEL: {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &at);
        Post({.kind = MessageKind::MouseWheel,
              .window = ToHandle(hwnd),
              .point = {at.x, at.y},
              .wheelDelta = GET_WHEEL_DELTA_WPARAM(wParam),
              .shift = ShiftFromKeyboard()});
        return 0;
    }
    default: return std::nullopt;
    }
}

std::optional<LRESULT> Win32Platform::HandleKeyboardMessage(NativeWindow& window, UINT msg, WPARAM wParam) {
    HWND hwnd = window.Hwnd();
    switch (msg) {
    case WM_KEYDOWN: PostKey(window, MessageKind::KeyDown, wParam); return 0;
    case WM_KEYUP: PostKey(window, MessageKind::KeyUp, wParam); return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 and the system menu keys still need the default handling.
        PostKey(window, MessageKind::KeyDown, wParam);
        return std::nullopt;
    case WM_SYSKEYUP: PostKey(window, MessageKind::KeyUp, wParam); return std::nullopt;
    case WM_CHAR: PostChar(window, wParam); return 0;
    case WM_SETFOCUS:
        Post({.kind = MessageKind::FocusIn, .window = ToHandle(hwnd)});
        accessibility_.AnnounceFocus(hwnd);
        return 0;
    case WM_KILLFOCUS: Post({.kind = MessageKind::FocusOut, .window = ToHandle(hwnd)}); return 0;
    default: return std::nullopt;
    }
}

std::optional<LRESULT> Win32Platform::HandleFrameMessage(NativeWindow& window, UINT msg, WPARAM wParam,
                                                         LPARAM lParam) {
    HWND hwnd = window.Hwnd();
    switch (msg) {
    case WM_CLOSE: Post({.kind = MessageKind::Close, .window = ToHandle(hwnd)}); return 0;  // the toolkit decides
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) return 0;
        window.lastClient = {LOWORD(lParam), HIWORD(lParam)};
        InvalidateRect(hwnd, nullptr, FALSE);
        [[fallthrough]];
    case WM_MOVE:
        if (IsIconic(hwnd)) return 0;
        PostCoalesced({.kind = MessageKind::Moved, .window = ToHandle(hwnd)});
        return 0;
    case WM_ACTIVATE:
        Post({.kind = LOWORD(wParam) == WA_INACTIVE ? MessageKind::Deactivate : MessageKind::Activate,
              .window = ToHandle(hwnd)});
        return std::nullopt;
    case WM_SYSCOMMAND:
        if (window.kind == platform::WindowKind::Form && (wParam & 0xFFF0) == SC_MINIMIZE) {
            // The application minimises as a whole into its taskbar entry:
            // minimising the owner hides every window it owns.
            HWND owner = GetWindow(hwnd, GW_OWNER);
            NativeWindow* app = owner ? Find(owner) : nullptr;
            if (app && app->kind == platform::WindowKind::Application) {
                ::ShowWindow(owner, SW_MINIMIZE);
                return 0;
            }
        }
        return std::nullopt;
    case WM_DPICHANGED: ApplyDpiChange(window, HIWORD(wParam)); return 0;
    default: return std::nullopt;
    }
}

}  // namespace velmora::win32
