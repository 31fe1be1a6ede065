// Native windows as the backend holds them. The platform interface's window
// handle is the HWND's value, converted here and nowhere else; a window the
// backend made is destroyed by its owner; and a window procedure finds the
// object the window was made for.
#pragma once

#include "platform/system/WinApi.h"

#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/PlatformTypes.h"

namespace velmora::win32 {

inline HWND ToHwnd(platform::WindowHandle handle) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
}

inline platform::WindowHandle ToHandle(HWND hwnd) {
    return static_cast<platform::WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// The system may have destroyed the window first: an owner takes the windows
// it owns with it, a parent its children.
struct WindowDestroy {
    void operator()(HWND hwnd) const {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
};
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroy>;

// The object a window was created for (CreateWindowExW's last argument): kept
// with the window at WM_NCCREATE and read back for every later message;
// nullptr for the few messages before it.
inline void* CreatorOf(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace velmora::win32
