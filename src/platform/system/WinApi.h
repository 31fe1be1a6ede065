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

#include <memory>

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

}  // namespace velmora::win32
