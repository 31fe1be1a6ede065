#include "NavigateErrors.h"

#include <cstdio>

namespace velmora::win32 {

using platform::LoadFailure;

std::optional<platform::LoadFailureInfo> DescribeNavigateError(std::int32_t status) {
    if (status == inet::Aborted) return std::nullopt;
    platform::LoadFailureInfo failure;
    if (status >= 400 && status <= 599) {
        failure.kind = LoadFailure::HttpStatus;
        failure.httpStatus = status;
        return failure;
    }
    switch (status) {
    case inet::CannotConnect: failure.kind = LoadFailure::Refused; break;
    case inet::ResourceNotFound: failure.kind = LoadFailure::Unreachable; break;
    case inet::ConnectionTimeout: failure.kind = LoadFailure::TimedOut; break;
    case inet::DataNotAvailable:
    case inet::DownloadFailure:
    case inet::CannotLoadData: failure.kind = LoadFailure::Reset; break;
    case inet::RedirectFailed: failure.kind = LoadFailure::TooManyRedirects; break;
    default: {
        // Our words say nothing precise: the code itself is what the reader
        // can pass on.
        failure.kind = LoadFailure::Other;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
        failure.detail = code;
        break;
    }
    }
    return failure;
}

}  // namespace velmora::win32
