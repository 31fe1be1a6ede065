// The reader's keyboard policy while the page has the keyboard: key messages
// for the engine's display go to the engine first, except the reader's own
// keys and buttons (the engine binding decides them), what the window keeps
// (the page keys) and a Tab the page did not use.
#include "platform/system/WinApi.h"

#include <shellapi.h>

#include "KeyTranslation.h"
#include "base/Utf8.h"
#include "Win32Platform.h"
#include "nativecore/PageKeys.h"

namespace velmora::win32 {

using platform::MessageKind;

void Win32Platform::AddKeyboardTarget(HWND display, IOleInPlaceActiveObject* object,
                                      std::function<bool(const MSG&)> readerInput) {
    if (display && object) keyboardTargets_[display] = {object, std::move(readerInput)};
}

void Win32Platform::OpenOutside(const std::string& url) {
    const std::wstring wide = Widen(url);
    if (urlOpener_) {
        urlOpener_(wide);
        return;
    }
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Platform::RemoveKeyboardTarget(HWND display) { keyboardTargets_.erase(display); }

bool Win32Platform::RouteToKeyboardTarget(MSG& msg) {
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    const bool extraButton = msg.message == WM_XBUTTONDOWN || msg.message == WM_XBUTTONUP;
    if ((!key && !extraButton) || keyboardTargets_.empty()) return false;
    for (auto& [display, target] : keyboardTargets_) {
        if (msg.hwnd != display && !IsChild(display, msg.hwnd)) continue;
        IOleInPlaceActiveObject* object = target.object;
        const unsigned virtualKey = static_cast<unsigned>(msg.wParam);
        if (target.readerInput && target.readerInput(msg)) return true;
        if (!key) return false;
        // The window's own keys go to the toolkit before the engine sees them.
        if (platform::WindowKeepsKey(TranslateVirtualKey(virtualKey), GetKeyState(VK_CONTROL) < 0)) {
            if (NativeWindow* w = Find(GetAncestor(display, GA_ROOT))) {
                if (msg.message == WM_KEYDOWN) PostKey(*w, MessageKind::KeyDown, msg.wParam);
                else if (msg.message == WM_KEYUP) PostKey(*w, MessageKind::KeyUp, msg.wParam);
                return true;
            }
        }
        if (object->TranslateAcceleratorW(&msg) == S_OK) return true;
        // A Tab the page did not use (past its last stop, or Shift+Tab before
        // its first) goes on in the window's own tab order.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_MENU) >= 0) {
            if (NativeWindow* w = Find(GetAncestor(display, GA_ROOT))) {
                PostKey(*w, MessageKind::KeyDown, msg.wParam);
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace velmora::win32
