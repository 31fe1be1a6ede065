#include "platform/ModuleResources.h"

#include "platform/system/WinApi.h"

#include <string>

namespace velmora::platform {

std::optional<std::span<const std::uint8_t>> ModuleDataResource(std::string_view name) {
    // Resource names are ASCII; anything else names no resource of ours.
    std::wstring wide;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
        wide.push_back(static_cast<wchar_t>(c));
    }
    // The module this code was linked into, by the address of something in it.
    static const char inThisModule = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&inThisModule), &module))
        return std::nullopt;
    // The loader compares names without regard to letter case.
    HRSRC resource = FindResourceW(module, wide.c_str(), RT_RCDATA);
    if (!resource) return std::nullopt;
    // A loaded resource is part of the module's image: nothing to free, and
    // it lives as long as the module, which here is the process.
    HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), SizeofResource(module, resource));
}

}  // namespace velmora::platform
