#include "platform/system/WinApi.h"

#include "ContainerSite.h"

#include "ComHolders.h"
#include "readerpolicy/PageDecisions.h"

#include <vector>

namespace velmora::win32 {

namespace {

// Ambient property ids (the standard OLE control set).
constexpr DISPID kAmbientDisplayName = -702;
constexpr DISPID kAmbientLocaleId = -705;
constexpr DISPID kAmbientMessageReflect = -706;
constexpr DISPID kAmbientUserMode = -709;
constexpr DISPID kAmbientUiDead = -710;
constexpr DISPID kAmbientShowGrabHandles = -711;
constexpr DISPID kAmbientShowHatching = -712;
constexpr DISPID kAmbientSupportsMnemonics = -714;
constexpr DISPID kAmbientAutoClip = -715;

void SetBool(VARIANT& value, bool flag) {
    value.vt = VT_BOOL;
    value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

// The entries of the control's own context menus, as its documentation lists
// them, in the reader's terms. A kind not listed is not shown: its entries
// are not known.
std::vector<reader::MenuEntry> MenuEntriesOf(DWORD kind) {
    using E = reader::MenuEntry;
    switch (kind) {
    case CONTEXT_MENU_DEFAULT:  // back, forward, save background, view source, print, refresh, properties
        return {E::History, E::Save, E::Clipboard, E::Inspect, E::Print};
    case CONTEXT_MENU_IMAGE:  // save picture, e-mail, print, set as background, properties
        return {E::Save, E::Print, E::Other, E::Inspect};
    case CONTEXT_MENU_ANCHOR:  // open, open in new window, save target, print target, copy shortcut, properties
        return {E::History, E::NewWindow, E::Save, E::Print, E::Clipboard, E::Inspect};
    case CONTEXT_MENU_CONTROL:  // undo, cut, copy, paste, delete, select all
    case CONTEXT_MENU_TEXTSELECT:  // copy, select all, print
        return {E::Clipboard, E::Print};
    case CONTEXT_MENU_VSCROLL:
    case CONTEXT_MENU_HSCROLL:  // scroll here, top, bottom, page and line steps
        return {E::Other};
    default: return {};
    }
}

}  // namespace

// ---------------------------------------------------------------- IUnknown

std::span<const ComInterface> ContainerSite::ComInterfaces() {
    static const ComInterface entries[] = {
        ComEntry<ContainerSite, IOleClientSite>(IID_IOleClientSite),
        ComEntry<ContainerSite, IOleWindow, IOleInPlaceSite>(IID_IOleWindow),
        ComEntry<ContainerSite, IOleInPlaceSite>(IID_IOleInPlaceSite),
        ComEntry<ContainerSite, IOleInPlaceUIWindow, IOleInPlaceFrame>(IID_IOleInPlaceUIWindow),
        ComEntry<ContainerSite, IOleInPlaceFrame>(IID_IOleInPlaceFrame),
        ComEntry<ContainerSite, IOleControlSite>(IID_IOleControlSite),
        ComEntry<ContainerSite, ISimpleFrameSite>(IID_ISimpleFrameSite),
        ComEntry<ContainerSite, IPropertyNotifySink>(IID_IPropertyNotifySink),
        ComEntry<ContainerSite, IServiceProvider>(IID_IServiceProvider),
        ComEntry<ContainerSite, IDispatch, NoTypeInfo<IDispatch>>(IID_IDispatch),
        ComEntry<ContainerSite, IDocHostUIHandler>(__uuidof(IDocHostUIHandler)),
    };
    return entries;
}

// ---------------------------------------------------------------- IOleClientSite

HRESULT ContainerSite::SaveObject() { return E_NOTIMPL; }

HRESULT ContainerSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT ContainerSite::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT ContainerSite::ShowObject() { return S_OK; }
HRESULT ContainerSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT ContainerSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---------------------------------------------------------------- IOleWindow

HRESULT ContainerSite::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = owner_ ? owner_->ContainerWindow() : nullptr;
    return *window ? S_OK : E_FAIL;
}

HRESULT ContainerSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---------------------------------------------------------------- IOleInPlaceSite

HRESULT ContainerSite::CanInPlaceActivate() { return owner_ ? S_OK : S_FALSE; }
HRESULT ContainerSite::OnInPlaceActivate() { return S_OK; }
HRESULT ContainerSite::OnUIActivate() { return S_OK; }

HRESULT ContainerSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                        LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    if (!frame || !document || !position || !clip || !info) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    *document = nullptr;
    *position = owner_ ? owner_->ControlBounds() : RECT{0, 0, 0, 0};
    *clip = RECT{0, 0, 32767, 32767};
    info->cb = sizeof(OLEINPLACEFRAMEINFO);
    info->fMDIApp = FALSE;
    info->hwndFrame = owner_ ? owner_->ContainerWindow() : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT ContainerSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT ContainerSite::OnUIDeactivate(BOOL) { return S_OK; }
HRESULT ContainerSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT ContainerSite::DiscardUndoState() { return E_NOTIMPL; }
HRESULT ContainerSite::DeactivateAndUndo() { return E_NOTIMPL; }

HRESULT ContainerSite::OnPosRectChange(LPCRECT position) {
    if (!position) return E_POINTER;
    if (owner_) owner_->ControlAsksForRect(*position);
    return S_OK;
}

// ---------------------------------------------------------------- IOleInPlaceFrame

HRESULT ContainerSite::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
HRESULT ContainerSite::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
HRESULT ContainerSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT ContainerSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
HRESULT ContainerSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT ContainerSite::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT ContainerSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT ContainerSite::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT ContainerSite::EnableModeless(BOOL) { return S_OK; }
HRESULT ContainerSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// ---------------------------------------------------------------- IOleControlSite

HRESULT ContainerSite::OnControlInfoChanged() { return S_OK; }
HRESULT ContainerSite::LockInPlaceActive(BOOL) { return S_OK; }

HRESULT ContainerSite::GetExtendedControl(IDispatch** control) {
    if (control) *control = nullptr;
    return E_NOTIMPL;
}

HRESULT ContainerSite::TransformCoords(POINTL*, POINTF*, DWORD) { return E_NOTIMPL; }
HRESULT ContainerSite::TranslateAccelerator(LPMSG, DWORD) { return S_FALSE; }
HRESULT ContainerSite::OnFocus(BOOL) { return S_OK; }
HRESULT ContainerSite::ShowPropertyFrame() { return E_NOTIMPL; }

// ---------------------------------------------------------------- ISimpleFrameSite

HRESULT ContainerSite::PreMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT*, DWORD*) { return S_OK; }
HRESULT ContainerSite::PostMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT*, DWORD) { return S_OK; }

// ---------------------------------------------------------------- IPropertyNotifySink

HRESULT ContainerSite::OnChanged(DISPID) { return S_OK; }
HRESULT ContainerSite::OnRequestEdit(DISPID) { return S_OK; }

// ---------------------------------------------------------------- IServiceProvider

HRESULT ContainerSite::QueryService(REFGUID, REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- IDispatch

bool ContainerSite::AmbientProperty(DISPID id, VARIANT& value) {
    VariantInit(&value);
    switch (id) {
    case kAmbientUserMode: SetBool(value, true); return true;
    case kAmbientUiDead: SetBool(value, false); return true;
    case kAmbientMessageReflect: SetBool(value, true); return true;
    case kAmbientSupportsMnemonics: SetBool(value, true); return true;
    case kAmbientAutoClip: SetBool(value, true); return true;
    case kAmbientShowHatching: SetBool(value, false); return true;
    case kAmbientShowGrabHandles: SetBool(value, false); return true;
    case kAmbientLocaleId:
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(GetUserDefaultLCID());
        return true;
    case kAmbientDisplayName:
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(L"");
        return true;
    default:
        // Everything else (the engine's download-control and user-agent
        // properties among them) is absent: the engine keeps its defaults.
        return false;
    }
}

HRESULT ContainerSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                              UINT*) {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    Variant value;
    if (!AmbientProperty(id, value.Get())) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = value.Release();
    return S_OK;
}

// ---------------------------------------------------------------- IDocHostUIHandler

bool ContainerSite::ShowsContextMenu(DWORD kind) { return reader::MayShowWholeMenu(MenuEntriesOf(kind)); }

HRESULT ContainerSite::ShowContextMenu(DWORD kind, POINT*, IUnknown*, IDispatch*) {
    // S_OK: the host has shown the menu (here: none); S_FALSE: the control shows its own.
    return ShowsContextMenu(kind) ? S_FALSE : S_OK;
}

HRESULT ContainerSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) return E_POINTER;
    info->dwFlags = kDocumentHostFlags;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

// The control has no toolbars or menus of its own to show in the reader.
HRESULT ContainerSite::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                              IOleInPlaceUIWindow*) {
    return S_OK;
}
HRESULT ContainerSite::HideUI() { return S_OK; }
HRESULT ContainerSite::UpdateUI() { return S_OK; }
HRESULT ContainerSite::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT ContainerSite::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT ContainerSite::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
// The reader's keys are taken in the message loop before the control sees
// them; what reaches the control here is its own.
HRESULT ContainerSite::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_FALSE; }

// No registry key of the host's: the control keeps its defaults.
HRESULT ContainerSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    if (key) *key = nullptr;
    return S_FALSE;
}

HRESULT ContainerSite::GetDropTarget(IDropTarget*, IDropTarget** replacement) {
    if (replacement) *replacement = nullptr;
    return E_NOTIMPL;
}

HRESULT ContainerSite::GetExternal(IDispatch** external) {
    if (external) *external = nullptr;
    return S_FALSE;
}

HRESULT ContainerSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    if (translated) *translated = nullptr;
    return S_FALSE;
}

HRESULT ContainerSite::FilterDataObject(IDataObject*, IDataObject** replacement) {
    if (replacement) *replacement = nullptr;
    return S_FALSE;
}

}  // namespace velmora::win32
