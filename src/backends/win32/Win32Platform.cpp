// The platform object's life and the queue's pump: it starts OLE and GDI+ as
// they are needed and ends them after its windows; the shared core's FIFO is
// fed by pumping the system's queue, where the keys for the engine's display
// take their own way first. Also the factories of canvases and engines and
// the accessibility bridge's entry points.
#include "platform/system/WinApi.h"

#include <utility>

#include "GdiPlusCanvas.h"
#include "Win32Platform.h"
#include "Win32WebEngine.h"

namespace velmora::win32 {

using platform::Message;
using platform::MessageKind;
using platform::SizeI;
using platform::WindowHandle;

Win32Platform::Win32Platform() : instance_(GetModuleHandleW(nullptr)) { CreateUtilityWindow(); }

Win32Platform::~Win32Platform() {
    StopAllTimers();
    // Out of the table before they go, so the window procedure sees none of
    // them while they are destroyed.
    auto remaining = std::exchange(windows_, {});
    for (auto& [hwnd, window] : remaining) window.reset();
}

bool Win32Platform::PumpNativeEvent(bool mayBlock) {
    MSG msg;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!mayBlock) return false;
        // A message sent from another thread had its handler run inside
        // PeekMessageW, on this thread; what that handler posted to the FIFO
        // woke nothing, and no system message may come to end the wait.
        if (QueuedMessageCount() == 0) ::WaitMessage();
        return true;
    }
    if (msg.message == WM_QUIT) {
        Post({.kind = MessageKind::Quit});
        return true;
    }
    if (RouteToKeyboardTarget(msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void Win32Platform::DeliverToWindow(const Message& message) {
    NativeWindow* w = Find(ToHwnd(message.window));
    if (w && w->events) w->events->OnMessage(message);
}

std::unique_ptr<platform::ICanvas> Win32Platform::CreateOffscreenCanvas(SizeI pixels, float scale) {
    gdiPlus_.Start();
    return GdiPlusCanvas::CreateBitmap(pixels, scale);
}

std::unique_ptr<platform::IWebEngine> Win32Platform::CreateWebEngine(platform::IWebEngineEvents& events,
                                                                     platform::EngineResult& failure) {
    return Win32WebEngine::Create(*this, engineFactory_, events, EnginePages(), failure);
}

void Win32Platform::PublishAccessibleTree(WindowHandle window, platform::IAccessibleNode* root) {
    accessibility_.Publish(window, root);
}

platform::IAccessibilityEvents* Win32Platform::AccessibilityEvents() { return &accessibility_; }

}  // namespace velmora::win32

namespace velmora::platform {

std::unique_ptr<Platform> CreateDefaultPlatform() { return std::make_unique<win32::Win32Platform>(); }

}  // namespace velmora::platform
