// Where the top-level windows are and how big, at each window's own DPI: the
// monitor's effective DPI, frames computed for a client size, the restored
// place of a minimised or maximised window.
#include "platform/system/WinApi.h"

#include <algorithm>

#include "GdiHolders.h"
#include "SystemFunction.h"
#include "Win32Platform.h"

namespace velmora::win32 {

using platform::RectI;
using platform::SizeI;
using platform::WindowHandle;

namespace {

// Present from Windows 8.1 on; shcore.dll stays loaded for the process.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
GetDpiForMonitorFn DpiForMonitorFunction() {
    static const auto function = SystemFunction<GetDpiForMonitorFn>(LoadLibraryW(L"shcore.dll"), "GetDpiForMonitor");
    return function;
}

// Present from Windows 10 (1607) on: the frame of a per-monitor aware window
// at its own DPI rather than the system's.
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
AdjustForDpiFn AdjustForDpiFunction() {
    static const auto function =
        SystemFunction<AdjustForDpiFn>(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
    return function;
}

}  // namespace

int Win32Platform::QueryDpi(HWND hwnd) {
    if (GetDpiForMonitorFn dpiForMonitor = DpiForMonitorFunction()) {
        HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
        UINT x = 0, y = 0;
        if (monitor && SUCCEEDED(dpiForMonitor(monitor, 0 /* effective DPI */, &x, &y)) && x > 0)
            return static_cast<int>(x);
    }
    const WindowDc dc(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSX) : 96;
    return dpi > 0 ? dpi : 96;
}

int Win32Platform::GetWindowDpi(WindowHandle handle) {
    HWND hwnd = ToHwnd(handle);
    if (NativeWindow* w = Find(hwnd)) return w->dpi;
    return QueryDpi(hwnd);
}

RectI Win32Platform::GetWindowBounds(WindowHandle handle) {
    HWND hwnd = ToHwnd(handle);
    RECT r{};
    if (IsIconic(hwnd)) {
        // A minimised window sits far off screen; its restored place is the
        // one that counts.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(hwnd, &placement)) r = placement.rcNormalPosition;
    } else if (!GetWindowRect(hwnd, &r)) {
        return {};
    }
    return {r.left, r.top, r.right, r.bottom};
}

SizeI Win32Platform::GetClientSize(WindowHandle handle) {
    HWND hwnd = ToHwnd(handle);
    if (IsIconic(hwnd)) {
        if (NativeWindow* w = Find(hwnd)) return w->lastClient;
    }
    RECT r{};
    if (!GetClientRect(hwnd, &r)) return {};
    return {r.right - r.left, r.bottom - r.top};
}

void Win32Platform::SetClientSize(WindowHandle handle, SizeI size) {
    HWND hwnd = ToHwnd(handle);
    if (!IsWindow(hwnd)) return;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    RECT frame{0, 0, std::max(0, size.width), std::max(0, size.height)};
    NativeWindow* w = Find(hwnd);
    if (AdjustForDpiFn adjust = AdjustForDpiFunction())
        adjust(&frame, style, FALSE, exStyle, static_cast<UINT>(w ? w->dpi : QueryDpi(hwnd)));
    else
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    ::SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, flags);
    // The frame the system really drew can differ from the computed one (a
    // theme with other borders, a size below the minimum track size): correct
    // once by what the client area measures now.
    RECT client{}, outer{};
    if (!IsIconic(hwnd) && !IsZoomed(hwnd) && GetClientRect(hwnd, &client) && GetWindowRect(hwnd, &outer)) {
        const int dx = size.width - (client.right - client.left);
        const int dy = size.height - (client.bottom - client.top);
        if (dx != 0 || dy != 0)
            ::SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy, flags);
    }
    if (w) w->lastClient = size;
}

void Win32Platform::SetWindowBounds(WindowHandle handle, const RectI& bounds) {
    HWND hwnd = ToHwnd(handle);
    if (!IsWindow(hwnd)) return;
    if (IsIconic(hwnd) || IsZoomed(hwnd)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(hwnd, &placement)) {
            placement.rcNormalPosition = {bounds.left, bounds.top, bounds.right, bounds.bottom};
            SetWindowPlacement(hwnd, &placement);
        }
        return;
    }
    ::SetWindowPos(hwnd, nullptr, bounds.left, bounds.top, bounds.Width(), bounds.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

}  // namespace velmora::win32
