// The browser control's navigation errors in the reader's terms, without the
// control: server statuses, the system's Internet errors, a replaced load.
#include <gtest/gtest.h>

#include "backends/win32/NavigateErrors.h"

namespace velmora::win32::testing {
namespace {

using platform::LoadFailure;

TEST(NavigateErrors, EachStatusIsTheFailureTheReaderIsToldOf) {
    const struct {
        std::int32_t status;
        LoadFailure kind;
        int httpStatus;
    } cases[] = {
        {404, LoadFailure::HttpStatus, 404},
        {503, LoadFailure::HttpStatus, 503},
        {inet::CannotConnect, LoadFailure::Refused, 0},
        {inet::ResourceNotFound, LoadFailure::Unreachable, 0},
        {inet::ConnectionTimeout, LoadFailure::TimedOut, 0},
        {inet::DownloadFailure, LoadFailure::Reset, 0},
        {inet::RedirectFailed, LoadFailure::TooManyRedirects, 0},
        {inet::ObjectNotFound, LoadFailure::Other, 0},
        {200, LoadFailure::Other, 0},  // no error status: nothing precise to say
    };
    for (const auto& c : cases) {
        const auto failure = DescribeNavigateError(c.status);
        ASSERT_TRUE(failure) << c.status;
        EXPECT_EQ(failure->kind, c.kind) << c.status;
        EXPECT_EQ(failure->httpStatus, c.httpStatus) << c.status;
    }
    EXPECT_EQ(DescribeNavigateError(inet::ObjectNotFound)->detail, "0x800C0006");
}

TEST(NavigateErrors, ALoadReplacedByANewerOneIsNoFailure) {
    EXPECT_FALSE(DescribeNavigateError(inet::Aborted));
}

}  // namespace
}  // namespace velmora::win32::testing
