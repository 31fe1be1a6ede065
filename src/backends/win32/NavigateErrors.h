// What the browser control's NavigateError status means for the reader: an
// HTTP status of the server, or one of the system's Internet error codes
// (INET_E_*, urlmon's). Plain integers, no system header, so the rule builds
// and is tested on every machine.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/EnginePages.h"

namespace velmora::win32 {

// The codes as the control reports them (signed, as the event's VT_I4).
namespace inet {
constexpr std::int32_t CannotConnect = static_cast<std::int32_t>(0x800C0004u);
constexpr std::int32_t ResourceNotFound = static_cast<std::int32_t>(0x800C0005u);  // the host is unknown
constexpr std::int32_t ObjectNotFound = static_cast<std::int32_t>(0x800C0006u);
constexpr std::int32_t DataNotAvailable = static_cast<std::int32_t>(0x800C0007u);
constexpr std::int32_t DownloadFailure = static_cast<std::int32_t>(0x800C0008u);
constexpr std::int32_t ConnectionTimeout = static_cast<std::int32_t>(0x800C000Bu);
constexpr std::int32_t CannotLoadData = static_cast<std::int32_t>(0x800C000Fu);
constexpr std::int32_t RedirectFailed = static_cast<std::int32_t>(0x800C0014u);
constexpr std::int32_t Aborted = static_cast<std::int32_t>(0x80004004u);  // E_ABORT: replaced by a newer load
}  // namespace inet

// What the reader is told of a failed navigation; none when the load was
// only replaced by a newer one.
std::optional<platform::LoadFailureInfo> DescribeNavigateError(std::int32_t status);

}  // namespace velmora::win32
