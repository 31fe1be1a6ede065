#include "platform/system/WinApi.h"

#include "BrowserEventSink.h"

#include "ComHolders.h"
#include "base/Utf8.h"


namespace velmora::win32 {

const IID kBrowserEventsId = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

namespace {

constexpr DISPID kBeforeNavigate2 = 250;
constexpr DISPID kNavigateComplete2 = 252;
constexpr DISPID kNavigateError = 271;
constexpr DISPID kDocumentComplete = 259;
constexpr DISPID kNewWindow3 = 273;
constexpr DISPID kFileDownload = 270;
constexpr DISPID kCommandStateChange = 105;

// Arguments arrive last first: index i of an event with n arguments is
// rgvarg[n - 1 - i].
const VARIANT* Argument(const DISPPARAMS* params, UINT index) {
    if (!params || !params->rgvarg || index >= params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - index];
}

const VARIANT& Dereferenced(const VARIANT& argument) {
    if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal) return *argument.pvarVal;
    return argument;
}

}  // namespace

std::span<const ComInterface> BrowserEventSink::ComInterfaces() {
    static const ComInterface entries[] = {
        ComEntry<BrowserEventSink, IDispatch>(IID_IDispatch),
        ComEntry<BrowserEventSink, IDispatch>(kBrowserEventsId),
    };
    return entries;
}

bool BrowserEventSink::IsTopLevel(const VARIANT* window) const {
    if (!window || !topLevel_) return true;
    const VARIANT& value = Dereferenced(*window);
    IUnknown* object = value.vt == VT_DISPATCH ? value.pdispVal : value.vt == VT_UNKNOWN ? value.punkVal : nullptr;
    if (!object) return true;
    // COM identity: the same object answers IUnknown with the same pointer.
    ComPtr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.GetAddressOf()))))
        return false;
    return identity.Get() == topLevel_;
}

std::string BrowserEventSink::ArgumentText(const VARIANT& argument) {
    const VARIANT& value = Dereferenced(argument);
    if (value.vt == VT_BSTR) return value.bstrVal ? Narrow(value.bstrVal, SysStringLen(value.bstrVal)) : std::string();
    if (value.vt == (VT_BYREF | VT_BSTR) && value.pbstrVal && *value.pbstrVal)
        return Narrow(*value.pbstrVal, SysStringLen(*value.pbstrVal));
    Variant converted;
    const BSTR text = SUCCEEDED(VariantChangeType(&converted.Get(), const_cast<VARIANT*>(&value), 0, VT_BSTR))
                          ? converted.Get().bstrVal
                          : nullptr;
    return text ? Narrow(text, SysStringLen(text)) : std::string();
}

std::int32_t BrowserEventSink::ArgumentInteger(const VARIANT& argument) {
    const VARIANT& value = Dereferenced(argument);
    if (value.vt == VT_I4) return static_cast<std::int32_t>(value.lVal);
    if (value.vt == (VT_BYREF | VT_I4) && value.plVal) return static_cast<std::int32_t>(*value.plVal);
    if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE ? 1 : 0;
    Variant converted;
    if (FAILED(VariantChangeType(&converted.Get(), const_cast<VARIANT*>(&value), 0, VT_I4))) return 0;
    return static_cast<std::int32_t>(converted.Get().lVal);
}

HRESULT BrowserEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    if (!listener_) return S_OK;
    const auto text = [params](UINT index) {
        const VARIANT* argument = Argument(params, index);
        return argument ? ArgumentText(*argument) : std::string();
    };
    const auto integer = [params](UINT index) {
        const VARIANT* argument = Argument(params, index);
        return argument ? ArgumentInteger(*argument) : 0;
    };
    // The control reads the flag back after the event: VARIANT_BOOL by reference.
    const auto cancelIf = [params](UINT index, bool cancel) {
        const VARIANT* argument = Argument(params, index);
        if (cancel && argument && argument->vt == (VT_BYREF | VT_BOOL) && argument->pboolVal)
            *argument->pboolVal = VARIANT_TRUE;
    };
    switch (id) {
    case kBeforeNavigate2:
        // (window, URL, flags, target frame, post data, headers, cancel)
        cancelIf(6, listener_->OnBeforeNavigate2(text(1), IsTopLevel(Argument(params, 0))));
        break;
    case kNavigateComplete2:
        listener_->OnNavigateComplete2(text(1), IsTopLevel(Argument(params, 0)));
        break;
    case kDocumentComplete:
        listener_->OnDocumentComplete(text(1), IsTopLevel(Argument(params, 0)));
        break;
    case kNavigateError:
        // (window, URL, frame, status code, cancel)
        cancelIf(4, listener_->OnNavigateError(text(1), integer(3), IsTopLevel(Argument(params, 0))));
        break;
    case kNewWindow3:
        // (new window out, cancel, flags, the opener's URL, URL)
        cancelIf(1, listener_->OnNewWindow3(text(4), static_cast<std::uint32_t>(integer(2))));
        break;
    case kFileDownload:
        // (for the active document, cancel)
        cancelIf(1, listener_->OnFileDownload(integer(0) != 0));
        break;
    case kCommandStateChange:
        if (Argument(params, 0) && Argument(params, 1)) listener_->OnCommandStateChange(integer(0), integer(1) != 0);
        break;
    default: break;  // every other engine event is of no interest
    }
    return S_OK;
}

}  // namespace velmora::win32
