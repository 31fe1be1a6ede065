#include "platform/system/WinApi.h"

#include "Win32WebEngine.h"

#include <mshtmhst.h>
#include <urlmon.h>

#include <algorithm>
#include <cmath>

#include "ComHolders.h"
#include "KeyTranslation.h"
#include "NavigateErrors.h"
#include "base/Utf8.h"
#include "platform/system/WinApi.h"
#include "Win32Platform.h"
#include "readerpolicy/PageDecisions.h"

namespace velmora::win32 {

namespace {

// {8856F961-340A-11D0-A96B-00C04FD705A2}
const CLSID kWebBrowserClass = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
const IID kWebBrowser2Id = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

// {DE4BA900-59CA-11CF-9592-444553540000}: the document's command group.
const GUID kMshtmlCommands = {0xDE4BA900, 0x59CA, 0x11CF, {0x95, 0x92, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr DWORD kCaretBrowsingCommand = 2436;  // IDM_CARETBROWSINGMODE
constexpr UINT kDpiChangedAfterParent = 0x02E3;  // WM_DPICHANGED_AFTERPARENT
constexpr LONG kNoReadFromCache = 0x4;  // navNoReadFromCache
constexpr const char* kBlankPage = "about:blank";

constexpr DISPID kSilentProperty = 551;
constexpr const wchar_t* kEngineProperty = L"VelmoraWebEngine";

// The engine's own description of a failure where it left one, else the
// system's wording of the code.
platform::EngineResult FailureOf(HRESULT result) {
    platform::EngineResult failure = platform::EngineFailure(static_cast<std::int32_t>(result));
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
        BStr description;
        if (SUCCEEDED(info->GetDescription(description.Out())) && description)
            failure.description = Narrow(description.Get(), SysStringLen(description.Get()));
    }
    if (failure.description.empty()) failure.description = SystemMessage(static_cast<std::uint32_t>(result));
    return failure;
}

VARIANT Missing() {
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

bool IsInside(HWND window, HWND ancestor) { return window && ancestor && (window == ancestor || IsChild(ancestor, window)); }

// An interface of the shown document; null without a document or when the
// document lacks it.
template <class T>
ComPtr<T> DocumentAs(IWebBrowser2* browser, REFIID iid) {
    ComPtr<IDispatch> document;
    ComPtr<T> wanted;
    if (browser && SUCCEEDED(browser->get_Document(document.GetAddressOf())) && document)
        document->QueryInterface(iid, reinterpret_cast<void**>(wanted.GetAddressOf()));
    return wanted;
}

}  // namespace

std::unique_ptr<Win32WebEngine> Win32WebEngine::Create(Win32Platform& platform,
                                                       const Win32Platform::EngineFactory& factory,
                                                       platform::IWebEngineEvents& events,
                                                       std::shared_ptr<const platform::IEnginePages> pages,
                                                       platform::EngineResult& failure) {
    ComPtr<IOleObject> object;
    const HRESULT result = factory(kWebBrowserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                   IID_IOleObject, reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(result) || !object) {
        failure = FailureOf(FAILED(result) ? result : E_NOINTERFACE);
        return nullptr;
    }
    failure = {};
    // The control's click at every navigation, off for this process only: no
    // registry value is written.
    CoInternetSetFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS, TRUE);
    return std::unique_ptr<Win32WebEngine>(new Win32WebEngine(platform, events, std::move(pages), std::move(object)));
}

Win32WebEngine::Win32WebEngine(Win32Platform& platform, platform::IWebEngineEvents& events,
                               std::shared_ptr<const platform::IEnginePages> pages, ComPtr<IOleObject> object)
    : NativeWebEngine(platform, events), platform_(platform), pages_(std::move(pages)), object_(std::move(object)) {
    // Both are born with one reference, which becomes ours.
    site_.Attach(new ContainerSite(this));
    sink_.Attach(new BrowserEventSink(this));
}

Win32WebEngine::~Win32WebEngine() {
    Close();
    site_->Detach();
    site_.Reset();
    sink_->Detach();
    sink_.Reset();
}

platform::EngineResult Win32WebEngine::Initialize() {
    if (!object_) return FailureOf(E_UNEXPECTED);
    DWORD status = 0;
    object_->GetMiscStatus(DVASPECT_CONTENT, &status);
    if (status & OLEMISC_SETCLIENTSITEFIRST) {
        const HRESULT result = object_->SetClientSite(static_cast<IOleClientSite*>(site_.Get()));
        if (FAILED(result)) return FailureOf(result);
        siteSet_ = true;
    }
    ComPtr<IPersistStreamInit> persist;
    object_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.GetAddressOf()));
    if (!siteSet_) {
        const HRESULT result = object_->SetClientSite(static_cast<IOleClientSite*>(site_.Get()));
        if (FAILED(result)) return FailureOf(result);
        siteSet_ = true;
    }
    if (persist) {
        const HRESULT result = persist->InitNew();
        persist.Reset();
        if (FAILED(result)) return FailureOf(result);
    }
    ComPtr<IOleControl> control;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(control.GetAddressOf()))) &&
        control) {
        CONTROLINFO info{};
        info.cb = sizeof info;
        control->GetControlInfo(&info);
    }
    object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch_.ReleaseAndGetAddressOf()));
    Advise(IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(site_.Get()), propertyCookie_);
    // Without its events the view would never learn the current address.
    if (!Advise(kBrowserEventsId, static_cast<IDispatch*>(sink_.Get()), eventsCookie_))
        return FailureOf(CONNECT_E_CANNOTCONNECT);
    if (control) control->OnAmbientPropertyChange(DISPID_UNKNOWN);
    const HRESULT result = object_->QueryInterface(kWebBrowser2Id, reinterpret_cast<void**>(browser_.ReleaseAndGetAddressOf()));
    if (FAILED(result) || !browser_) return FailureOf(FAILED(result) ? result : E_NOINTERFACE);
    ComPtr<IUnknown> identity;
    object_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.GetAddressOf()));
    sink_->SetTopLevel(identity.Get());
    return {};
}

bool Win32WebEngine::Advise(REFIID events, IUnknown* sink, DWORD& cookie) {
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(object_->QueryInterface(IID_IConnectionPointContainer,
                                       reinterpret_cast<void**>(container.GetAddressOf()))) ||
        !container)
        return false;
    ComPtr<IConnectionPoint> point;
    return SUCCEEDED(container->FindConnectionPoint(events, point.GetAddressOf())) && point &&
           SUCCEEDED(point->Advise(sink, &cookie));
}

void Win32WebEngine::Unadvise(REFIID events, DWORD& cookie) {
    if (!cookie || !object_) return;
    ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(object_->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(container.GetAddressOf()))) &&
        container) {
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(events, point.GetAddressOf())) && point) point->Unadvise(cookie);
    }
    cookie = 0;
}

platform::EngineResult Win32WebEngine::PutSilent(bool silent) {
    if (!dispatch_) return FailureOf(E_NOINTERFACE);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = silent ? VARIANT_TRUE : VARIANT_FALSE;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = &value;
    params.cArgs = 1;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
    const HRESULT result = dispatch_->Invoke(kSilentProperty, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                             &params, nullptr, nullptr, nullptr);
    if (FAILED(result)) return FailureOf(result);
    return {};
}

void Win32WebEngine::ActivationTarget(platform::WindowHandle mainWindow, const platform::RectI& bounds) {
    container_ = ToHwnd(mainWindow);
    bounds_ = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
}

bool Win32WebEngine::ActivateDisplay(platform::WindowHandle, const platform::RectI&, platform::WindowHandle& display) {
    if (!object_) return false;
    HRESULT result = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()), 0,
                                     container_, &bounds_);
    if (FAILED(result)) return false;
    if (FAILED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace_.ReleaseAndGetAddressOf()))) || !inPlace_)
        return false;
    HWND window = nullptr;
    if (SUCCEEDED(inPlace_->GetWindow(&window)) && window) {
        display = ToHandle(window);
        SubclassDisplay(window);
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(activeObject_.ReleaseAndGetAddressOf()))) &&
            activeObject_)
            platform_.AddKeyboardTarget(window, activeObject_.Get(),
                                        [this](const MSG& msg) { return ReaderInput(msg); });
    }
    dpi_ = platform_.GetWindowDpi(ToHandle(container_));
    return true;
}

platform::EngineResult Win32WebEngine::Navigate(const std::string& url, std::optional<std::int32_t> flags) {
    if (!browser_) return FailureOf(E_UNEXPECTED);
    chapter_ = url;
    failureHtml_.clear();
    const std::wstring wide = Widen(url);
    const BStr address(wide.data(), static_cast<UINT>(wide.size()));
    if (!address) return FailureOf(E_OUTOFMEMORY);
    VARIANT flagsArgument = Missing();
    if (flags) {
        flagsArgument.vt = VT_I4;
        flagsArgument.lVal = static_cast<LONG>(*flags);
    }
    VARIANT frame = Missing(), postData = Missing(), headers = Missing();
    const HRESULT result = browser_->Navigate(address.Get(), &flagsArgument, &frame, &postData, &headers);
    if (FAILED(result)) return FailureOf(result);
    return {};
}

bool Win32WebEngine::GetVisible() {
    if (!browser_) return false;
    VARIANT_BOOL visible = VARIANT_FALSE;
    if (FAILED(browser_->get_Visible(&visible))) return false;
    return visible != VARIANT_FALSE;
}

void Win32WebEngine::PutVisible(bool visible) {
    if (browser_) browser_->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
}

void Win32WebEngine::DoVerb(platform::EngineVerb verb) {
    if (!object_) return;
    HWND display = Display();
    HWND active = GetActiveWindow();
    HWND focus = GetFocus();
    const LONG id = verb == platform::EngineVerb::Show ? OLEIVERB_SHOW : OLEIVERB_HIDE;
    RECT bounds = ControlBounds();
    object_->DoVerb(id, nullptr, static_cast<IOleClientSite*>(site_.Get()), 0, container_, &bounds);
    // The verbs activate the control and pull the keyboard into it; the
    // window that was active keeps the activation and takes the focus.
    if (active && IsWindow(active) && GetActiveWindow() != active) SetActiveWindow(active);
    HWND now = GetFocus();
    if (verb == platform::EngineVerb::Show) {
        if (IsInside(now, display) && !IsInside(focus, display)) SetFocus(focus && IsWindow(focus) ? focus : active);
    } else if (!now || IsInside(now, display)) {
        if (container_ && IsWindow(container_)) SetFocus(container_);
    }
}

void Win32WebEngine::TakeFocus(platform::EngineFocusEntry) {
    HWND display = Display();
    if (!object_ || !display || !IsWindowVisible(display)) return;
    RECT bounds = ControlBounds();
    object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()), 0, container_, &bounds);
    // The control normally puts the focus into its document window itself.
    if (!IsInside(GetFocus(), display)) SetFocus(display);
}

void Win32WebEngine::ReleaseFocus() {
    HWND display = Display();
    if (!display) return;
    if (IsInside(GetFocus(), display) && container_ && IsWindow(container_)) SetFocus(container_);
    if (inPlace_) inPlace_->UIDeactivate();
}

RECT Win32WebEngine::ControlBounds() {
    // The toolkit moves the display with SetWindowPos on every placement; the
    // display's own rectangle is therefore the control's current place.
    HWND display = Display();
    if (display && IsWindow(display)) {
        RECT rect{};
        HWND parent = GetAncestor(display, GA_PARENT);
        if (parent && GetWindowRect(display, &rect)) {
            MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
            bounds_ = rect;
        }
    }
    return bounds_;
}

void Win32WebEngine::ControlAsksForRect(const RECT& rect) {
    bounds_ = rect;
    if (!inPlace_) return;
    RECT clip{0, 0, 32767, 32767};
    inPlace_->SetObjectRects(&rect, &clip);
}

void Win32WebEngine::CloseEngine() {
    if (!object_) return;
    if (HWND display = Display()) platform_.RemoveKeyboardTarget(display);
    object_->Close(OLECLOSE_NOSAVE);
    Unadvise(IID_IPropertyNotifySink, propertyCookie_);
    Unadvise(kBrowserEventsId, eventsCookie_);
    RestoreDisplayProcedure();
    if (siteSet_) object_->SetClientSite(nullptr);
    siteSet_ = false;
    activeObject_.Reset();
    inPlace_.Reset();
    browser_.Reset();
    dispatch_.Reset();
    object_.Reset();
    container_ = nullptr;
}

// ---------------------------------------------------------------- the display window

void Win32WebEngine::SubclassDisplay(HWND display) {
    if (displayProc_) return;
    SetPropW(display, kEngineProperty, this);
    displayProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(display, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32WebEngine::DisplayProc)));
    if (!displayProc_) RemovePropW(display, kEngineProperty);
}

void Win32WebEngine::RestoreDisplayProcedure() {
    HWND display = Display();
    if (!display || !displayProc_) return;
    if (IsWindow(display)) {
        SetWindowLongPtrW(display, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(displayProc_));
        RemovePropW(display, kEngineProperty);
    }
    displayProc_ = nullptr;
}

LRESULT CALLBACK Win32WebEngine::DisplayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* engine = static_cast<Win32WebEngine*>(GetPropW(hwnd, kEngineProperty));
    if (!engine || !engine->displayProc_) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const WNDPROC original = engine->displayProc_;
    if (msg == WM_MOUSEACTIVATE) {
        engine->ReportMouseActivate();
    } else if (msg == WM_APPCOMMAND) {
        // What reaches the display of the history commands (a keyboard's or
        // a mouse's buttons the page left alone) goes through the guard.
        const int command = GET_APPCOMMAND_LPARAM(lParam);
        if (command == APPCOMMAND_BROWSER_BACKWARD || command == APPCOMMAND_BROWSER_FORWARD) {
            engine->Travel(command == APPCOMMAND_BROWSER_BACKWARD ? -1 : 1);
            return TRUE;
        }
    } else if (msg == kDpiChangedAfterParent) {
        engine->dpi_ = engine->platform_.GetWindowDpi(ToHandle(engine->container_));
        engine->ApplyZoom();
    } else if (msg == WM_NCDESTROY) {
        // Destroyed under the engine (its parent went first): hand the window
        // its procedure back while it still exists.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(hwnd, kEngineProperty);
        engine->displayProc_ = nullptr;
        engine->platform_.RemoveKeyboardTarget(hwnd);
    }
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- the reader's keys

bool Win32WebEngine::ReaderInput(const MSG& msg) {
    if (msg.message == WM_XBUTTONDOWN || msg.message == WM_XBUTTONUP) {
        // The mouse's back and forward buttons: the control never sees them,
        // so it cannot travel past the guard on its own.
        if (msg.message == WM_XBUTTONUP) Travel(GET_XBUTTON_WPARAM(msg.wParam) == XBUTTON1 ? -1 : 1);
        return true;
    }
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    const unsigned virtualKey = static_cast<unsigned>(msg.wParam);
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    const reader::KeyAction action = reader::ActionOfKey(ReaderKeyOfVirtualKey(virtualKey), {ctrl, alt}, true);
    if (action != reader::KeyAction::None) {
        if (down) Run(action);
        // The key's release (and its character) belong to it as well.
        return down || up;
    }
    // The control's own history keys (Backspace) reach it only when the
    // guard lets them: nothing to go to, and the key is spent here.
    if (const int steps = HistoryStepOf(virtualKey, down, shift, alt); steps != 0) {
        if (!MayTravel(steps)) return true;
        history_.Travelling(steps);
    }
    return false;
}

void Win32WebEngine::Run(reader::KeyAction action) {
    using reader::KeyAction;
    switch (action) {
    case KeyAction::None:
    case KeyAction::Withheld: break;
    case KeyAction::Reload: Reload(); break;
    case KeyAction::Print: ExecCommand(OLECMDID_PRINT, OLECMDEXECOPT_PROMPTUSER, nullptr); break;
    case KeyAction::ZoomIn:
    case KeyAction::ZoomOut:
    case KeyAction::ZoomReset:
        zoom_ = reader::ZoomStep(zoom_, action == KeyAction::ZoomIn ? 1 : action == KeyAction::ZoomOut ? -1 : 0);
        ApplyZoom();
        break;
    case KeyAction::Back: Travel(-1); break;
    case KeyAction::Forward: Travel(1); break;
    case KeyAction::ToggleCaret:
        caret_ = !caret_;
        ApplyCaretBrowsing();
        break;
    }
}

void Win32WebEngine::Travel(int steps) {
    if (!browser_ || !MayTravel(steps)) return;
    history_.Travelling(steps);
    if (steps < 0) browser_->GoBack();
    else browser_->GoForward();
}

void Win32WebEngine::Reload() {
    std::string uri = failureShown_ || !failureHtml_.empty() ? failureUri_ : std::string();
    if (uri.empty() && browser_) {
        BStr location;
        if (SUCCEEDED(browser_->get_LocationURL(location.Out())) && location)
            uri = Narrow(location.Get(), SysStringLen(location.Get()));
    }
    if (reader::ReaderHistory::IsStartPage(uri)) uri = chapter_;
    if (reader::ReaderHistory::IsStartPage(uri)) return;
    Navigate(uri, kNoReadFromCache);
}

HRESULT Win32WebEngine::ExecCommand(DWORD command, DWORD option, VARIANT* in) {
    if (!browser_) return E_UNEXPECTED;
    return browser_->ExecWB(static_cast<OLECMDID>(command), static_cast<OLECMDEXECOPT>(option), in, nullptr);
}

void Win32WebEngine::ApplyZoom() {
    // CSS pixels follow the window's DPI (the page is DPI-aware), and the
    // reader's own level on top.
    VARIANT percent;
    VariantInit(&percent);
    percent.vt = VT_I4;
    percent.lVal = static_cast<LONG>(std::lround(zoom_ * dpi_ * 100.0 / 96.0));
    ExecCommand(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &percent);
}

void Win32WebEngine::ApplyCaretBrowsing() {
    const ComPtr<IOleCommandTarget> commands = DocumentAs<IOleCommandTarget>(browser_.Get(), IID_IOleCommandTarget);
    if (!commands) return;
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = caret_ ? VARIANT_TRUE : VARIANT_FALSE;
    commands->Exec(&kMshtmlCommands, kCaretBrowsingCommand, OLECMDEXECOPT_DONTPROMPTUSER, &on, nullptr);
}

// ---------------------------------------------------------------- the failure page

void Win32WebEngine::ShowFailure(const std::string& url, const platform::LoadFailureInfo& failure) {
    failureUri_ = url.empty() ? chapter_ : url;
    failureHtml_ = pages_->FailurePage(failureUri_, failure);
    failureShown_ = false;
    // Out of the event: the control is still inside the failed navigation.
    Defer([this] {
        if (failureHtml_.empty() || !browser_) return;
        const BStr blank(L"about:blank");
        VARIANT none = Missing();
        browser_->Navigate(blank.Get(), &none, &none, &none, &none);
    });
}

void Win32WebEngine::WriteFailurePage() {
    const std::string html = std::move(failureHtml_);
    failureHtml_.clear();
    const ComPtr<IPersistStreamInit> persist = DocumentAs<IPersistStreamInit>(browser_.Get(), IID_IPersistStreamInit);
    if (!persist) return;
    // UTF-8 with its byte order mark: the control reads the page's words right
    // whatever the system's code page.
    const std::string bytes = "\xEF\xBB\xBF" + html;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory) return;
    if (void* at = GlobalLock(memory)) {
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(at));
        GlobalUnlock(memory);
    }
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, stream.GetAddressOf())) || !stream) {
        GlobalFree(memory);
        return;
    }
    if (SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream.Get()))) failureShown_ = true;
}

// ---------------------------------------------------------------- notifications

bool Win32WebEngine::OnBeforeNavigate2(const std::string& url, bool topLevel) {
    if (!topLevel) return false;
    // The blank page our failure page is written into: none of the toolkit's.
    if (!failureHtml_.empty() && url == kBlankPage) return false;
    // Whether the reader or the page's script asked, the control does not
    // say: every top-level navigation counts as the reader's.
    switch (reader::DecideNavigation(url, true, chapter_)) {
    case reader::Navigation::Allow: break;
    case reader::Navigation::Retry:
        Defer([this] { Reload(); });
        return true;
    case reader::Navigation::OpenOutside:
        Defer([this, url] { platform_.OpenOutside(url); });
        return true;
    }
    failureShown_ = false;
    lastRequested_ = url;
    ReportBeforeNavigate(url);
    return false;
}

void Win32WebEngine::OnNavigateComplete2(const std::string& url, bool topLevel) {
    // A frame's page is no step of the history.
    if (!topLevel) return;
    if (!failureHtml_.empty() && url == kBlankPage) {
        // The failure page stands for the chapter that failed.
        history_.Shown(failureUri_);
        return;
    }
    history_.Shown(url);
    ReportNavigateComplete(url);
}

void Win32WebEngine::OnDocumentComplete(const std::string& url, bool topLevel) {
    if (!topLevel) return;
    if (!failureHtml_.empty() && url == kBlankPage) WriteFailurePage();
    if (zoom_ != 1.0 || dpi_ != 96) ApplyZoom();
    if (caret_) ApplyCaretBrowsing();
}

bool Win32WebEngine::OnNavigateError(const std::string& url, std::int32_t status, bool topLevel) {
    if (!topLevel) return false;
    ReportNavigateError(url, status);
    // The blank page (the start, or the one a failure page is written into)
    // is no chapter to explain: were it to fail as well, a failure page
    // written through it would fail again, and again, for ever.
    if (reader::ReaderHistory::IsStartPage(url)) return false;
    const std::optional<platform::LoadFailureInfo> failure = DescribeNavigateError(status);
    if (!failure || !pages_) return false;
    ShowFailure(url, *failure);
    return true;
}

bool Win32WebEngine::OnNewWindow3(const std::string& url, std::uint32_t flags) {
    switch (reader::DecideNewWindow(url, (flags & kNewWindowByUser) != 0, chapter_)) {
    case reader::NewWindow::OpenInView:
        Defer([this, url] {
            if (!browser_) return;
            const std::wstring wide = Widen(url);
            const BStr address(wide.data(), static_cast<UINT>(wide.size()));
            VARIANT none = Missing();
            browser_->Navigate(address.Get(), &none, &none, &none, &none);
        });
        break;
    case reader::NewWindow::OpenOutside: Defer([this, url] { platform_.OpenOutside(url); }); break;
    case reader::NewWindow::Refuse: break;
    }
    // Never a window of the control's own.
    return true;
}

bool Win32WebEngine::OnFileDownload(bool activeDocument) {
    // A page the control shows itself comes this way too.
    if (activeDocument) return false;
    // Nothing is saved: what the control cannot show is a failure.
    const std::optional<platform::LoadFailureInfo> refused = reader::DecideResponse(true, 200, "", false, "");
    if (refused && pages_) ShowFailure(lastRequested_, *refused);
    return true;
}

void Win32WebEngine::OnCommandStateChange(int command, bool enabled) { ReportCommandState(command, enabled); }

}  // namespace velmora::win32
