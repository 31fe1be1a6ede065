// Facts of the process and its machine: the UI thread's OLE apartment, the
// floating-point exception mask, where the executable and the user's data
// live, which module holds a code address, the system's version and whether
// it has a touch screen.
#include "platform/system/WinApi.h"

#include <float.h>

#include <string>
#include <vector>

#include "OsError.h"
#include "SystemFunction.h"
#include "base/Utf8.h"
#include "Win32Platform.h"

// Older SDK headers lack it.
#ifndef SM_MAXIMUMTOUCHES
#define SM_MAXIMUMTOUCHES 95
#endif

namespace velmora::win32 {

namespace {

std::wstring FileNamePart(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

void Win32Platform::InitializeUiThread() {
    if (ole_) return;
    ole_.emplace();
    if (const HRESULT result = ole_->Result(); FAILED(result)) {
        ole_.reset();
        RaiseOsError(static_cast<std::uint32_t>(result), __builtin_return_address(0));
    }
}

void Win32Platform::MaskFloatingPointExceptions() {
    // All six kinds, denormal operand included; on x86 the runtime sets the
    // x87 and the SSE control words together.
    _controlfp(_MCW_EM, _MCW_EM);
#if defined(__i386__) || defined(__x86_64__)
    // Older runtimes leave the SSE control word alone; mask it here as well.
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x1F80u;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

std::string Win32Platform::ExecutablePath() { return Narrow(ModuleFileName(nullptr)); }

std::string Win32Platform::UserDataFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return Narrow(std::wstring(path));
}

platform::CodeLocation Win32Platform::LocateCode(const void* address) {
    HMODULE module = nullptr;
    if (address &&
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        // Code outside any loaded image's list (rare): the allocation that
        // holds it is the module as far as the loader is concerned.
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(address, &info, sizeof info)) module = static_cast<HMODULE>(info.AllocationBase);
    }
    if (!module) module = GetModuleHandleW(nullptr);
    platform::CodeLocation location;
    location.moduleFileName = Narrow(FileNamePart(ModuleFileName(module)));
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    location.offset = where >= base ? where - base : where;
    return location;
}

platform::OsVersion Win32Platform::GetOsVersion() {
    // GetVersionEx answers what the manifest declares, not what runs; the
    // kernel's own call tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    platform::OsVersion version;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    auto rtlGetVersion = SystemFunction<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    if (rtlGetVersion && rtlGetVersion(&info) == 0) {
        version.major = static_cast<int>(info.dwMajorVersion);
        version.minor = static_cast<int>(info.dwMinorVersion);
    } else if (GetVersionExW(&info)) {
        version.major = static_cast<int>(info.dwMajorVersion);
        version.minor = static_cast<int>(info.dwMinorVersion);
    }
    return version;
}

bool Win32Platform::TouchAvailable() { return GetSystemMetrics(SM_MAXIMUMTOUCHES) > 0; }

}  // namespace velmora::win32
