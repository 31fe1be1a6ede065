#include "platform/system/WinApi.h"

#include "OsError.h"

#include <string>

#include "base/Utf8.h"
#include "platform/system/WinApi.h"
#include "base/Exceptions.h"

namespace velmora::win32 {

void RaiseOsError(std::uint32_t code, const void* address) {
    std::string text = SystemMessage(code);
    if (text.empty()) text = "System error " + std::to_string(code);
    throw EOSError(text, address);
}

void RaiseLastError() { RaiseOsError(GetLastError(), __builtin_return_address(0)); }

}  // namespace velmora::win32
