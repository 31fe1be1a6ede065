// One way to write a COM object of ours: the count of references is
// interlocked (the system may call from another thread, a client across the
// process boundary through its proxy), the object is born with one
// reference, which its creator takes over (ComPtr::Attach), and
// QueryInterface walks the list of interfaces the object names, each with
// the base it is reached through. An object's IDispatch that offers no type
// information answers alike everywhere (NoTypeInfo).
#pragma once

#include "platform/system/WinApi.h"

#include <oaidl.h>

#include <span>

namespace velmora::win32 {

// One interface of an object: its IID (held by value: MinGW's import
// libraries give some IIDs as thunks, so a compiler's __uuidof is named
// instead) and how the object's pointer becomes the interface's.
struct ComInterface {
    IID iid;
    void* (*cast)(void* object);
};

// The entry for Interface, reached from Object through Base (the base class
// that carries it, when Interface is a base of several).
template <class Object, class Interface, class Base = Interface>
ComInterface ComEntry(const IID& iid) {
    return {iid, [](void* object) -> void* {
                return static_cast<Interface*>(static_cast<Base*>(static_cast<Object*>(object)));
            }};
}

// Object derives from ComObject<Object, Interfaces...> and defines
//   static std::span<const ComInterface> ComInterfaces();
// (over a static array of ComEntry).
// IUnknown is the first entry's interface.
template <class Object, class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        const std::span<const ComInterface> entries = Object::ComInterfaces();
        for (const ComInterface& entry : entries) {
            if (IsEqualIID(riid, entry.iid) || (IsEqualIID(riid, IID_IUnknown) && &entry == &entries.front())) {
                *object = entry.cast(static_cast<Object*>(this));
                AddRef();
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete static_cast<Object*>(this);
        return static_cast<ULONG>(left);
    }

protected:
    ~ComObject() = default;

private:
    LONG references_ = 1;
};

// An IDispatch (or an interface built on it) that a client calls through its
// table alone: no type information and no names to look up.
template <class Interface>
class NoTypeInfo : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
};

}  // namespace velmora::win32
