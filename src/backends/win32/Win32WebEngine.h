// The system's WebBrowser control, hosted in-process as an OLE control inside
// the main window. This object is the view's engine binding on Windows: it
// owns the control, the container site and the event sink, and the control's
// display window once it is in place. The reader's rules come from
// readerpolicy/; this binding translates the control's events to them and
// their answers into the control's calls and cancel flags.
//
// What the reader gets from this engine ([x] as on Linux, [~] otherwise, and why):
//   [x] the failure page in the reader's words, with its Retry: NavigateError
//       of the top-level page is cancelled and our page written into a blank
//       one (IPersistStreamInit::Load); a refused, failed or wrong response
//       (an error status, a download, FileDownload) alike
//   [~] no load time-out or stuck-page watchdog of ours: the control lives in
//       our process and reports its own time-out (INET_E_CONNECTION_TIMEOUT);
//       a page stuck in a script stops our thread with it, nothing to end
//   [x] links to other hosts leave for the default browser (BeforeNavigate2
//       cancelled, ShellExecute); the Retry link reloads the chapter
//   [x] new-window requests (NewWindow3) open in the view, go to the default
//       browser or are refused; never a browser window
//   [~] the context menu: the control's menus cannot be trimmed, so a menu is
//       shown whole or not at all (ShowContextMenu): the selection's and a
//       field's (copy, select all, print) are, the page's, a link's and an
//       image's (view source, save, new window, properties) are not
//   [x] F5, Ctrl+R, Ctrl+P, Ctrl with +, - and 0 (OLECMDID_OPTICAL_ZOOM);
//       Ctrl+N and Ctrl+O are kept from the control
//   [~] no zoom by Ctrl with the wheel: the control zooms on its own there
//   [x] F7 switches caret browsing (IDM_CARETBROWSINGMODE, IE 8 and later);
//       [~] no word to a screen reader when it does
//   [x] the history guard: only the top-level page's NavigateComplete2
//       counts; Alt+arrows, Backspace, the keyboard's and the mouse's back
//       and forward buttons (WM_XBUTTONUP, WM_APPCOMMAND) never reach the
//       blank start page
//   [x] the page in the newest document mode (the pages ask for IE=edge),
//       without a 3-D border, DPI-aware (GetHostInfo); its zoom follows the
//       window's DPI at the first showing and on each change (the display, a
//       child window, hears WM_DPICHANGED_AFTERPARENT)
//   [x] no navigation click (FEATURE_DISABLE_NAVIGATION_SOUNDS for the
//       process, no registry value written)
//   [~] a page's dialogs while silent: the control's own Silent property
//   [~] no loading line or cover over a slow chapter: the control keeps the
//       previous page until the next one arrives
#pragma once

#include "platform/system/WinApi.h"

#include <exdisp.h>

#include <memory>
#include <string>

#include "platform/EnginePages.h"
#include "readerpolicy/KeyActions.h"

#include "BrowserEventSink.h"
#include "ComHolders.h"
#include "ContainerSite.h"
#include "Win32Platform.h"
#include "nativecore/NativeWebEngine.h"
#include "readerpolicy/ReaderHistory.h"

namespace velmora::win32 {

class Win32WebEngine : public platform::NativeWebEngine, private SiteOwner, private BrowserEventListener {
public:
    // Creates the control through factory (the system's CoCreateInstance or
    // a stand-in); nullptr (and the reason in failure) when it cannot.
    static std::unique_ptr<Win32WebEngine> Create(Win32Platform& platform, const Win32Platform::EngineFactory& factory,
                                                  platform::IWebEngineEvents& events,
                                                  std::shared_ptr<const platform::IEnginePages> pages,
                                                  platform::EngineResult& failure);
    ~Win32WebEngine() override;
    Win32WebEngine(const Win32WebEngine&) = delete;
    Win32WebEngine& operator=(const Win32WebEngine&) = delete;

    platform::EngineResult Initialize() override;
    platform::EngineResult PutSilent(bool silent) override;
    platform::EngineResult Navigate(const std::string& url, std::optional<std::int32_t> flags) override;
    bool GetVisible() override;
    void PutVisible(bool visible) override;
    void DoVerb(platform::EngineVerb verb) override;
    // The control is UI-activated and its window takes the focus; the page
    // itself decides where inside it the keys land (the entry is not told).
    void TakeFocus(platform::EngineFocusEntry entry) override;
    // The main window takes the focus back and the control's UI is deactivated.
    void ReleaseFocus() override;

    // A key or mouse-button message for a window inside the display, before
    // the control sees it: true when the reader's rules spent it.
    bool ReaderInput(const MSG& msg);
    // Loads the shown chapter again, the failed one when a failure page shows.
    void Reload();
    // The page's zoom: the reader's level times the window's DPI.
    double ZoomLevel() const { return zoom_; }
    bool CaretBrowsing() const { return caret_; }

private:
    Win32WebEngine(Win32Platform& platform, platform::IWebEngineEvents& events,
                   std::shared_ptr<const platform::IEnginePages> pages, ComPtr<IOleObject> object);

    // NativeWebEngine
    void ActivationTarget(platform::WindowHandle mainWindow, const platform::RectI& bounds) override;
    bool ActivateDisplay(platform::WindowHandle mainWindow, const platform::RectI& bounds,
                         platform::WindowHandle& display) override;
    void CloseEngine() override;
    HWND Display() { return ToHwnd(DisplayWindow()); }

    // SiteOwner
    HWND ContainerWindow() override { return container_; }
    RECT ControlBounds() override;
    void ControlAsksForRect(const RECT& rect) override;

    // BrowserEventListener
    bool OnBeforeNavigate2(const std::string& url, bool topLevel) override;
    void OnNavigateComplete2(const std::string& url, bool topLevel) override;
    void OnDocumentComplete(const std::string& url, bool topLevel) override;
    bool OnNavigateError(const std::string& url, std::int32_t status, bool topLevel) override;
    bool OnNewWindow3(const std::string& url, std::uint32_t flags) override;
    bool OnFileDownload(bool activeDocument) override;
    void OnCommandStateChange(int command, bool enabled) override;

    void Run(reader::KeyAction action);
    // Through the history when the guard lets it: -1 back, +1 forward.
    void Travel(int steps);
    bool MayTravel(int steps) const { return steps < 0 ? history_.MayGoBack() : history_.MayGoForward(); }
    void ApplyZoom();
    void ApplyCaretBrowsing();
    // Shows our failure page for url in place of the control's own.
    void ShowFailure(const std::string& url, const platform::LoadFailureInfo& failure);
    void WriteFailurePage();
    HRESULT ExecCommand(DWORD command, DWORD option, VARIANT* in);

    bool Advise(REFIID events, IUnknown* sink, DWORD& cookie);
    void Unadvise(REFIID events, DWORD& cookie);
    void SubclassDisplay(HWND display);
    void RestoreDisplayProcedure();
    static LRESULT CALLBACK DisplayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    Win32Platform& platform_;
    const std::shared_ptr<const platform::IEnginePages> pages_;
    // Released in Close, the interfaces taken from the object before the
    // object itself; the site and the sink go last, in the destructor.
    ComPtr<IOleObject> object_;
    ComPtr<IOleInPlaceObject> inPlace_;
    ComPtr<IOleInPlaceActiveObject> activeObject_;
    // What going back and forward may reach: never the blank start page.
    reader::ReaderHistory history_;
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IDispatch> dispatch_;
    ComPtr<ContainerSite> site_;
    ComPtr<BrowserEventSink> sink_;
    DWORD propertyCookie_ = 0;
    DWORD eventsCookie_ = 0;
    bool siteSet_ = false;
    HWND container_ = nullptr;
    WNDPROC displayProc_ = nullptr;
    RECT bounds_{0, 0, 0, 0};
    // The chapter the reader chose last: links to other hosts leave the reader.
    std::string chapter_;
    // The top-level page asked for last (a download's failure names it).
    std::string lastRequested_;
    // The failure page: the chapter it stands for, its document waiting for
    // the blank page to arrive, and whether it shows.
    std::string failureUri_;
    std::string failureHtml_;
    bool failureShown_ = false;
    double zoom_ = 1.0;
    int dpi_ = 96;
    bool caret_ = false;
};

}  // namespace velmora::win32
