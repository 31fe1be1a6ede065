// A function of the system looked up by name at run time, where linking it
// would keep the program from starting on the older systems without it.
#pragma once

#include "platform/system/WinApi.h"

namespace velmora::win32 {

// nullptr when the module is not there (module is null) or lacks the function.
template <typename Function>
Function SystemFunction(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace velmora::win32
