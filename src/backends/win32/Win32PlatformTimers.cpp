// Timers and the clock. The native timers run on a message-only window of
// the platform's own, which also receives the wake-ups posted from other
// threads; the clock is the performance counter.
#include "platform/system/WinApi.h"

#include <algorithm>

#include "Win32Platform.h"

namespace velmora::win32 {

namespace {

constexpr const wchar_t* kUtilityClass = L"VelmoraUtility";
// Posted to the utility window to end a WaitMessage after a cross-thread post.
constexpr UINT kWakeMessage = WM_APP + 1;

}  // namespace

void Win32Platform::CreateUtilityWindow() {
    WNDCLASSEXW utility{};
    utility.cbSize = sizeof utility;
    utility.lpfnWndProc = UtilityProc;
    utility.hInstance = instance_;
    utility.lpszClassName = kUtilityClass;
    // A platform made earlier in this process registered the class already;
    // without the window this one would have no timers.
    if (RegisterClassExW(&utility) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        utility_.reset(
            CreateWindowExW(0, kUtilityClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this));
}

LRESULT CALLBACK Win32Platform::UtilityProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<Win32Platform*>(CreatorOf(hwnd, msg, lParam));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_TIMER:
        if (!self->NativeTimerFired(static_cast<platform::TimerHandle>(wParam))) ::KillTimer(hwnd, wParam);
        return 0;
    case kWakeMessage: return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void Win32Platform::WakeLoop() {
    // Ends a blocked ::WaitMessage on the UI thread.
    if (utility_) PostMessageW(utility_.get(), kWakeMessage, 0, 0);
}

bool Win32Platform::StartNativeTimer(platform::TimerHandle timer, unsigned intervalMs) {
    const UINT interval = std::max<UINT>(USER_TIMER_MINIMUM, intervalMs);
    return utility_ && SetTimer(utility_.get(), static_cast<UINT_PTR>(timer), interval, nullptr);
}

void Win32Platform::StopNativeTimer(platform::TimerHandle timer) {
    if (utility_) ::KillTimer(utility_.get(), static_cast<UINT_PTR>(timer));
}

std::uint64_t Win32Platform::HighResolutionCounter() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<std::uint64_t>(counter.QuadPart);
}

std::uint64_t Win32Platform::HighResolutionFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart > 0 ? static_cast<std::uint64_t>(frequency.QuadPart) : 1;
}

void Win32Platform::YieldProcessor() { Sleep(0); }

}  // namespace velmora::win32
