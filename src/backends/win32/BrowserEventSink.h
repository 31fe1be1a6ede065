// Receives the engine's DWebBrowserEvents2 notifications (a dispatch
// interface) and hands the ones the reader acts on to its listener, told
// whether they concern the top-level page or a frame inside it. Where an
// event carries a cancel flag, the listener's answer sets it.
#pragma once

#include "platform/system/WinApi.h"

#include <cstdint>
#include <string>

#include "ComObject.h"

namespace velmora::win32 {

// {34A715A0-6587-11D0-924A-0020AFC7AC4D}
extern const IID kBrowserEventsId;

// NewWindow3's flags that say the reader asked for the window (a click, a
// key), not the page's script on its own.
constexpr std::uint32_t kNewWindowByUser = 0x2 | 0x80;  // NWMF_USERINITED, NWMF_USERREQUESTED

class BrowserEventListener {
public:
    virtual ~BrowserEventListener() = default;
    // Each true answer cancels what the event announces.
    virtual bool OnBeforeNavigate2(const std::string& url, bool topLevel) = 0;
    virtual void OnNavigateComplete2(const std::string& url, bool topLevel) = 0;
    virtual void OnDocumentComplete(const std::string& url, bool topLevel) = 0;
    virtual bool OnNavigateError(const std::string& url, std::int32_t status, bool topLevel) = 0;
    virtual bool OnNewWindow3(const std::string& url, std::uint32_t flags) = 0;
    virtual bool OnFileDownload(bool activeDocument) = 0;
    virtual void OnCommandStateChange(int command, bool enabled) = 0;
};

class BrowserEventSink final : public ComObject<BrowserEventSink, NoTypeInfo<IDispatch>> {
public:
    explicit BrowserEventSink(BrowserEventListener* listener) : listener_(listener) {}
    static std::span<const ComInterface> ComInterfaces();

    void Detach() {
        listener_ = nullptr;
        topLevel_ = nullptr;
    }
    // The control itself (its IUnknown, not held): events from its window
    // are the top-level page's, any other window's a frame's.
    void SetTopLevel(IUnknown* control) { topLevel_ = control; }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // The text of an event argument (by reference or by value); empty when
    // it holds none.
    static std::string ArgumentText(const VARIANT& argument);
    static std::int32_t ArgumentInteger(const VARIANT& argument);

private:
    friend class ComObject<BrowserEventSink, NoTypeInfo<IDispatch>>;
    ~BrowserEventSink() = default;

    bool IsTopLevel(const VARIANT* window) const;

    BrowserEventListener* listener_;
    IUnknown* topLevel_ = nullptr;
};

}  // namespace velmora::win32
