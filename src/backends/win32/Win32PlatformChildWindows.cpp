// The engine's display window as a child of a form: placed, re-parented and
// stacked by the web view, which moves it with its sliding page.
#include "platform/system/WinApi.h"

#include "Win32Platform.h"

namespace velmora::win32 {

using platform::RectI;
using platform::WindowHandle;

void Win32Platform::SetWindowPos(WindowHandle handle, const RectI& rect, unsigned flags) {
    // The interface's flags are the system's SWP_ values.
    ::SetWindowPos(ToHwnd(handle), nullptr, rect.left, rect.top, rect.Width(), rect.Height(), flags);
}

void Win32Platform::SetParentWindow(WindowHandle child, WindowHandle parent, bool toBottom) {
    HWND c = ToHwnd(child), p = ToHwnd(parent);
    if (!IsWindow(c) || !IsWindow(p)) return;
    if (GetAncestor(c, GA_PARENT) != p) ::SetParent(c, p);
    if (toBottom)
        ::SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

WindowHandle Win32Platform::GetParentWindow(WindowHandle child) {
    HWND parent = GetAncestor(ToHwnd(child), GA_PARENT);
    return parent == GetDesktopWindow() ? 0 : ToHandle(parent);
}

}  // namespace velmora::win32
