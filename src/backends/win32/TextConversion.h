// The backend's names for the conversions between UTF-8 (the platform
// interface's text) and the system's UTF-16, which base/Utf8.h holds with
// its one rule for broken text, and for the system's wording of an error
// code, which WinApi.h holds.
#pragma once

#include "base/Utf8.h"
#include "platform/system/WinApi.h"

namespace velmora::win32 {

using velmora::Narrow;
using velmora::Widen;

}  // namespace velmora::win32
