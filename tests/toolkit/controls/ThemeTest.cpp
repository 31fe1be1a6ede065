#include <gtest/gtest.h>

#include "toolkit/controls/Theme.h"

namespace velmora {
namespace {

TEST(Theme, PageHeadersOfTheBookWindowSizeTo92And96By28) {
    EXPECT_EQ(theme::HeaderSizeFor("Оглавление").width, 92);
    EXPECT_EQ(theme::HeaderSizeFor("Содержание").width, 96);
    EXPECT_EQ(theme::HeaderSizeFor("Оглавление").height, 28);
    EXPECT_EQ(theme::HeaderSizeFor("").width, 2 * theme::TabHeaderPaddingX);
}

}  // namespace
}  // namespace velmora
