// The data resources the executable carries, found by the system's resource
// loader: the form description TFORM2, which every executable that links the
// program carries once, and which the program enters in the toolkit's table
// as it lies in the image.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ModuleResources.h"
#include "program/FormResource.h"
#include "toolkit/core/Resources.h"

namespace velmora {
namespace {

TEST(ModuleResources, FindsTheFormDescriptionUnderAnyLetterCase) {
    const auto upper = platform::ModuleDataResource("TFORM2");
    ASSERT_TRUE(upper);
    ASSERT_GE(upper->size(), 4u);
    EXPECT_EQ(std::memcmp(upper->data(), "TPF0", 4), 0);
    const auto mixed = platform::ModuleDataResource("TForm2");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->data(), upper->data());
    EXPECT_EQ(mixed->size(), upper->size());
}

TEST(ModuleResources, NamesTheExecutableDoesNotCarryFindNothing) {
    // The last is "TFÖRM2" in UTF-8: no resource name of ours.
    for (const char* name : {"TFORM3", "TFORM2_WINDOWS", "MAINICON", "", "TF\xC3\x96RM2"})
        EXPECT_FALSE(platform::ModuleDataResource(name)) << name;
}

TEST(ModuleResources, TheProgramEntersTheExecutablesOwnCopy) {
    RegisterResource_TFORM2();
    bool found = false;
    const auto entered = FindResource("TForm2", &found);
    UnregisterResource("TFORM2");
    ASSERT_TRUE(found);
    const auto carried = platform::ModuleDataResource("TFORM2");
    ASSERT_TRUE(carried);
    EXPECT_EQ(entered.data(), carried->data());
    EXPECT_EQ(entered.size(), carried->size());
}

}  // namespace
}  // namespace velmora
