// Owners for what COM and OLE hand out, so nothing is released by hand.
// Interfaces: the SDK's own smart pointer. Strings: a BSTR freed with
// SysFreeString when it goes out of scope. Variants: cleared likewise. The
// thread's OLE initialisation: undone when its owner goes.
#pragma once

#include "platform/system/WinApi.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <utility>

namespace velmora::win32 {

template <typename T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

// One BSTR of our own. Out() hands its address to a call that returns a new
// string (whatever it held first is freed); Release() gives the string away
// to a caller that takes ownership (an out parameter of our own object).
class BStr {
public:
    BStr() = default;
    explicit BStr(const wchar_t* text) : text_(text ? SysAllocString(text) : nullptr) {}
    // A copy of length characters, embedded zeros included.
    BStr(const wchar_t* text, UINT length) : text_(SysAllocStringLen(text, length)) {}
    ~BStr() { SysFreeString(text_); }
    BStr(BStr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    BStr& operator=(BStr&& other) noexcept {
        if (this != &other) {
            SysFreeString(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;

    BSTR Get() const { return text_; }
    BSTR* Out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    BSTR Release() { return std::exchange(text_, nullptr); }
    explicit operator bool() const { return text_ != nullptr; }

private:
    BSTR text_ = nullptr;
};

// One VARIANT of our own: whatever it holds (a string, an interface) is
// released with VariantClear when it goes out of scope. Release() gives the
// value away to a caller that takes ownership (an out parameter).
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT& Get() { return value_; }
    const VARIANT& Get() const { return value_; }
    VARIANT Release() {
        const VARIANT value = value_;
        VariantInit(&value_);
        return value;
    }

private:
    VARIANT value_;
};

// OleInitialize on the calling thread, balanced by OleUninitialize when this
// value goes; a failed initialisation (Result()) is not undone. S_FALSE, the
// thread was initialised already, counts as success and is balanced too.
class OleInitialization {
public:
    OleInitialization() : result_(OleInitialize(nullptr)) {}
    ~OleInitialization() {
        if (SUCCEEDED(result_)) OleUninitialize();
    }
    OleInitialization(const OleInitialization&) = delete;
    OleInitialization& operator=(const OleInitialization&) = delete;

    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

}  // namespace velmora::win32
