// The system's failure as the toolkit's error: EOSError with the system's own
// wording of the code and the address of the failing call, so the
// last-chance report names this module and the offset of the call.
#pragma once

#include <cstdint>

namespace velmora::win32 {

[[noreturn, gnu::noinline]] void RaiseOsError(std::uint32_t code, const void* address);

// Raised with the thread's last error; the address is where it was called
// from.
[[noreturn, gnu::noinline]] void RaiseLastError();

}  // namespace velmora::win32
