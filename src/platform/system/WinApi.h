// The Windows headers as every Windows file uses them: the backend, the
// system services, the Windows tests and probes. Nothing includes an SDK
// header before this one (cmake/check_layers.py fails the build otherwise).
// The SDK defines macros whose names the platform interface uses for its own
// methods: the A/W aliases (PeekMessage, DispatchMessage, DrawText,
// GetObject, FormatMessage, ...) and YieldProcessor, which is a plain rename
// on x86-64 and with SSE2 but a statement on i686 without it. They are taken
// away here, and Windows code calls the wide-character functions by
// their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <ocidl.h>
#include <objbase.h>
#include <shlobj.h>

#undef PeekMessage
#undef DispatchMessage
#undef DrawText
#undef YieldProcessor
#undef GetObject
#undef CreateWindow
#undef MessageBox
#undef GetClassInfo
#undef LoadIcon
#undef FormatMessage

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Utf8.h"

namespace velmora::win32 {

// A kernel object's handle (a file, a process, an event), closed with it.
struct KernelHandleClose {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using KernelHandle = std::unique_ptr<void, KernelHandleClose>;

// A block the system allocated for us on the local heap (the buffer
// FORMAT_MESSAGE_ALLOCATE_BUFFER hands back), freed with it.
struct LocalMemoryFree {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalMemoryFree>;

// The system's message for an error code (a Win32 error or an HRESULT),
// without the trailing line break; empty when the system has none.
inline std::string SystemMessage(std::uint32_t code) {
    wchar_t* allocated = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&allocated), 0, nullptr);
    const LocalMemory<wchar_t> buffer(allocated);
    std::string text = length > 0 && buffer ? Narrow(buffer.get(), length) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The full path of a loaded module's file (null: the program's own), of
// any length the system allows; empty when the system cannot tell.
inline std::wstring ModuleFileName(HMODULE module = nullptr) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A path that fills the buffer may have been cut short.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace velmora::win32
