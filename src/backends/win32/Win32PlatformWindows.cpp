// The top-level windows: their classes and icon, creation and destruction,
// title, showing, activation, repainting and the mouse capture. Where they
// are and how big: Win32PlatformGeometry.cpp.
#include "platform/system/WinApi.h"

#include <string>
#include <utility>

#include "OsError.h"
#include "base/Utf8.h"
#include "Win32Platform.h"

namespace velmora::win32 {

using platform::WindowHandle;

namespace {

constexpr const wchar_t* kFormClass = L"VelmoraForm";
constexpr const wchar_t* kApplicationClass = L"VelmoraApplication";

}  // namespace

void Win32Platform::RegisterClasses() {
    if (classesRegistered_) return;
    bigIcon_ = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_DBLCLKS;
    form.lpfnWndProc = WindowProc;
    form.hInstance = instance_;
    form.hIcon = bigIcon_;
    form.hIconSm = smallIcon_;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.lpszClassName = kFormClass;
    if (!RegisterClassExW(&form) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastError();
    WNDCLASSEXW application = form;
    application.style = 0;
    application.lpszClassName = kApplicationClass;
    if (!RegisterClassExW(&application) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastError();
    classesRegistered_ = true;
}

Win32Platform::NativeWindow* Win32Platform::Find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.get();
}

WindowHandle Win32Platform::CreateNativeWindow(const platform::WindowCreateParams& params,
                                               platform::IWindowEvents* events) {
    RegisterClasses();
    const std::wstring title = Widen(params.title);
    HWND hwnd = nullptr;
    if (params.kind == platform::WindowKind::Application) {
        hwnd = CreateWindowExW(WS_EX_APPWINDOW, kApplicationClass, title.c_str(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX,
                               0, 0, 0, 0, nullptr, nullptr, instance_, this);
    } else {
        // WS_CLIPCHILDREN: the drawn controls never paint over the engine's display.
        hwnd = CreateWindowExW(0, kFormClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ToHwnd(params.owner), nullptr, instance_,
                               this);
    }
    if (!hwnd) RaiseLastError();
    auto window = std::make_unique<NativeWindow>();
    window->owned.reset(hwnd);
    window->kind = params.kind;
    window->events = events;
    window->dpi = QueryDpi(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    window->lastClient = {client.right - client.left, client.bottom - client.top};
    windows_[hwnd] = std::move(window);
    return ToHandle(hwnd);
}

void Win32Platform::DestroyNativeWindow(WindowHandle handle) {
    HWND hwnd = ToHwnd(handle);
    // Out of the table before it goes: what the window procedure receives
    // while the window is destroyed takes the defaults.
    std::unique_ptr<NativeWindow> window;
    if (auto found = windows_.find(hwnd); found != windows_.end()) {
        window = std::move(found->second);
        windows_.erase(found);
    }
    accessibility_.Forget(handle);
    if (GetCapture() == hwnd) ReleaseCapture();
    window.reset();
    // Messages already queued for it find no window when dispatched.
}

void Win32Platform::SetWindowTitle(WindowHandle handle, const std::string& title) {
    SetWindowTextW(ToHwnd(handle), Widen(title).c_str());
}

void Win32Platform::ShowWindow(WindowHandle handle) { ::ShowWindow(ToHwnd(handle), SW_SHOWNORMAL); }

void Win32Platform::HideWindow(WindowHandle handle) { ::ShowWindow(ToHwnd(handle), SW_HIDE); }

bool Win32Platform::IsWindowVisible(WindowHandle handle) { return ::IsWindowVisible(ToHwnd(handle)) != FALSE; }

void Win32Platform::ActivateWindow(WindowHandle handle) {
    HWND hwnd = ToHwnd(handle);
    if (!IsWindow(hwnd)) return;
    // Inside the active application SetActiveWindow is enough; from the
    // background the system may refuse the foreground and flash the entry.
    DWORD foregroundProcess = 0;
    if (HWND foreground = GetForegroundWindow()) GetWindowThreadProcessId(foreground, &foregroundProcess);
    if (foregroundProcess == GetCurrentProcessId()) SetActiveWindow(hwnd);
    else SetForegroundWindow(hwnd);
}

WindowHandle Win32Platform::ActiveWindow() { return ToHandle(GetActiveWindow()); }

void Win32Platform::InvalidateWindow(WindowHandle handle) {
    HWND hwnd = ToHwnd(handle);
    if (Find(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
}

void Win32Platform::SetMouseCapture(WindowHandle handle) { SetCapture(ToHwnd(handle)); }

void Win32Platform::ReleaseMouseCapture() { ReleaseCapture(); }

}  // namespace velmora::win32
