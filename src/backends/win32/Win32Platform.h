// The Windows desktop platform: native windows of the UI thread, GDI+
// drawing, the system's WebBrowser control as the web engine.
//
// What it implements for real:
//  - windows (frame sizes at the window's own DPI, the restored place of a
//    minimised window), activation, mouse capture, per-monitor DPI and its
//    change notification (the toolkit resizes inside it, see below);
//  - mouse (the system's double-click), wheel, keys, typed characters with
//    surrogate pairs, focus; keys inside the engine's display go to it first;
//  - message boxes, timers on a message-only window, the OS version as the
//    kernel reports it, code locations by module;
//  - accessibility through IAccessible (Win32Accessible): a form answers
//    WM_GETOBJECT with its published tree (roles, names, states, locations,
//    hit tests, navigation, focus, selection, the default action), changes
//    go out as WinEvents, and the web view's node is its display window's
//    own accessible object.
// What it leaves out:
//  - touch input arrives as the system's emulated mouse only;
//  - a DPI-awareness call (the manifest declares it);
//  - UI Automation of its own (clients reach the tree through the system's
//    bridge from IAccessible), and accessible values, descriptions, help and
//    keyboard shortcuts.
//
// Queue model. The window procedures translate what the system sends or
// posts into platform::Message and post it to the shared core's FIFO
// (NativePlatform); PeekMessage pumps the native queue (translate, dispatch)
// until the FIFO holds something, and DispatchMessage hands the translated
// message to the toolkit. So the toolkit's code runs outside every system
// frame, and an error it raises never unwinds through user32 or the engine.
// Three things must happen inside the window procedure, and run Guarded:
// painting (a paint DC lives only between BeginPaint and EndPaint), the
// display's mouse activation (the view must take the focus before the engine
// sees the click), and a DPI change (during a drag between monitors the
// system's move loop runs, not ours: the toolkit must resize the window
// before the notification returns).
//
// Taskbar entry. A window of kind Application is a zero-size borderless
// pop-up with WS_EX_APPWINDOW; the forms are owned by it, so they have no
// taskbar entry of their own. Minimising a form minimises that window, which
// hides every window it owns; restoring the entry brings them back.
//
// The class's members are defined by concern, one file each:
// Win32Platform.cpp (its life and the queue's pump), Win32PlatformProcess.cpp,
// Win32PlatformWindows.cpp, Win32PlatformGeometry.cpp,
// Win32PlatformChildWindows.cpp, Win32PlatformTimers.cpp,
// Win32PlatformDialogs.cpp, Win32PlatformEvents.cpp (the window procedure)
// and Win32PlatformKeyboard.cpp (the keys the page gets first).
#pragma once

#include "platform/system/WinApi.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ComHolders.h"
#include "GdiPlusCanvas.h"
#include "KeyTranslation.h"
#include "Win32Accessible.h"
#include "WindowHandles.h"
#include "nativecore/NativePlatform.h"

namespace velmora::win32 {

class Win32Platform : public platform::NativePlatform {
public:
    Win32Platform();
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    // --- process ---
    void InitializeUiThread() override;
    void MaskFloatingPointExceptions() override;
    std::string ExecutablePath() override;
    std::string UserDataFolder() override;
    platform::CodeLocation LocateCode(const void* address) override;
    platform::OsVersion GetOsVersion() override;

    // --- top-level windows ---
    platform::WindowHandle CreateNativeWindow(const platform::WindowCreateParams& params,
                                              platform::IWindowEvents* events) override;
    void DestroyNativeWindow(platform::WindowHandle window) override;
    void SetWindowTitle(platform::WindowHandle window, const std::string& title) override;
    platform::RectI GetWindowBounds(platform::WindowHandle window) override;
    platform::SizeI GetClientSize(platform::WindowHandle window) override;
    void SetClientSize(platform::WindowHandle window, platform::SizeI size) override;
    void SetWindowBounds(platform::WindowHandle window, const platform::RectI& bounds) override;
    void ShowWindow(platform::WindowHandle window) override;
    void HideWindow(platform::WindowHandle window) override;
    bool IsWindowVisible(platform::WindowHandle window) override;
    void ActivateWindow(platform::WindowHandle window) override;
    platform::WindowHandle ActiveWindow() override;
    void InvalidateWindow(platform::WindowHandle window) override;
    void SetMouseCapture(platform::WindowHandle window) override;
    void ReleaseMouseCapture() override;
    int GetWindowDpi(platform::WindowHandle window) override;
    bool TouchAvailable() override;

    // --- native child windows ---
    void SetWindowPos(platform::WindowHandle window, const platform::RectI& rect, unsigned flags) override;
    void SetParentWindow(platform::WindowHandle child, platform::WindowHandle parent, bool toBottom) override;
    platform::WindowHandle GetParentWindow(platform::WindowHandle child) override;

    // --- clock ---
    std::uint64_t HighResolutionCounter() override;
    std::uint64_t HighResolutionFrequency() override;
    void YieldProcessor() override;

    // --- dialogs, drawing, engine ---
    platform::MessageBoxResult ShowMessageBox(const platform::MessageBoxRequest& request) override;
    std::unique_ptr<platform::ICanvas> CreateOffscreenCanvas(platform::SizeI pixels, float scale) override;
    std::unique_ptr<platform::IWebEngine> CreateWebEngine(platform::IWebEngineEvents& events,
                                                          platform::EngineResult& failure) override;

    // --- accessibility ---
    void PublishAccessibleTree(platform::WindowHandle window, platform::IAccessibleNode* root) override;
    platform::IAccessibilityEvents* AccessibilityEvents() override;

    // --- where the backend meets the system, replaceable for tests ---
    // Creates the engine object; CoCreateInstance unless a stand-in was given.
    using EngineFactory = std::function<HRESULT(REFCLSID, IUnknown*, DWORD, REFIID, void**)>;
    void SetEngineFactory(EngineFactory factory) { engineFactory_ = std::move(factory); }
    // Shows a message box and returns the button pressed; MessageBoxW unless
    // a stand-in was given (a test cannot answer a modal box).
    using MessageBoxFunction = std::function<int(HWND, const wchar_t*, const wchar_t*, UINT)>;
    void SetMessageBoxFunction(MessageBoxFunction function) { messageBox_ = std::move(function); }

    // Opens an address in the user's default browser; ShellExecuteW unless a
    // stand-in was given (a test must not start a browser).
    using UrlOpener = std::function<void(const std::wstring&)>;
    void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    // --- for the web engine ---
    // Key messages for windows inside display go to the engine's in-place
    // object first, so keys like Tab, the arrows and Delete work in the page.
    // Before that, readerInput sees every key and mouse-button message for
    // them: what it spends (true) goes no further.
    void AddKeyboardTarget(HWND display, IOleInPlaceActiveObject* object,
                           std::function<bool(const MSG&)> readerInput);
    void RemoveKeyboardTarget(HWND display);
    void OpenOutside(const std::string& url);

protected:
    // --- the shared core's hooks ---
    bool PumpNativeEvent(bool mayBlock) override;
    void WakeLoop() override;
    bool StartNativeTimer(platform::TimerHandle timer, unsigned intervalMs) override;
    void StopNativeTimer(platform::TimerHandle timer) override;
    void DeliverToWindow(const platform::Message& message) override;

private:
    // A top-level window of ours and what the window procedure keeps of it.
    struct NativeWindow {
        OwnedWindow owned;
        platform::WindowKind kind = platform::WindowKind::Form;
        platform::IWindowEvents* events = nullptr;
        int dpi = 96;
        bool trackingLeave = false;
        // The client size before the window was minimised (a minimised window
        // reports an empty client area).
        platform::SizeI lastClient;

        HWND Hwnd() const { return owned.get(); }
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK UtilityProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleWindowMessage(NativeWindow& window, UINT msg, WPARAM wParam, LPARAM lParam);
    // The window procedure by concern: each answers the messages it knows and
    // leaves the rest, and what it answers without a result, to the default
    // procedure (nullopt).
    std::optional<LRESULT> HandleMouseMessage(NativeWindow& window, UINT msg, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> HandleKeyboardMessage(NativeWindow& window, UINT msg, WPARAM wParam);
    std::optional<LRESULT> HandleFrameMessage(NativeWindow& window, UINT msg, WPARAM wParam, LPARAM lParam);
    void RegisterClasses();
    void CreateUtilityWindow();
    NativeWindow* Find(HWND hwnd);
    int QueryDpi(HWND hwnd);
    void Paint(NativeWindow& window);
    void PostMouse(NativeWindow& window, platform::MessageKind kind, platform::MouseButton button, WPARAM wParam,
                   LPARAM lParam, int clickCount);
    void PostKey(NativeWindow& window, platform::MessageKind kind, WPARAM wParam);
    void PostChar(NativeWindow& window, WPARAM wParam);
    bool RouteToKeyboardTarget(MSG& msg);
    void ApplyDpiChange(NativeWindow& window, int dpi);

    // Declared first, so they end last: OLE and GDI+ outlive the platform's
    // windows.
    std::optional<OleInitialization> ole_;
    GdiPlusSession gdiPlus_;
    HINSTANCE instance_ = nullptr;
    bool classesRegistered_ = false;
    // Message-only: the timers' and the wake-ups' window.
    OwnedWindow utility_;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    std::map<HWND, std::unique_ptr<NativeWindow>> windows_;
    // Borrowed: the engine removes its entry before it lets the object go.
    struct KeyboardTarget {
        IOleInPlaceActiveObject* object = nullptr;
        std::function<bool(const MSG&)> readerInput;
    };
    std::map<HWND, KeyboardTarget> keyboardTargets_;
    CharacterDecoder characters_;
    Win32Accessibility accessibility_;
    EngineFactory engineFactory_ = &CoCreateInstance;
    MessageBoxFunction messageBox_ = &MessageBoxW;
    UrlOpener urlOpener_;
};

}  // namespace velmora::win32
