// The one rule for bytes that are not UTF-8: every kind of malformed sequence
// stands for its first byte alone, and decoding resumes right after it.
#include <gtest/gtest.h>

#include "base/Utf8.h"

namespace velmora {
namespace {

TEST(Utf8, EachMalformedByteIsOneReplacementAndNothingAfterItIsLost) {
    constexpr char32_t R = kReplacementCharacter;
    const struct {
        const char* what;
        std::string bytes;
        std::u32string decoded;
    } cases[] = {
        {"every length", "a\xD0\x96\xE2\x82\xAC\xF0\x9F\x93\x96", {U'a', U'Ж', U'€', U'\U0001F4D6'}},
        {"stray continuation", "\x80" "a", {R, U'a'}},
        {"no lead byte starts five", "\xF8\x88\x80\x80\x80", {R, R, R, R, R}},
        {"cut off by the end", "a\xF0\x9F\x93", {U'a', R, R, R}},
        {"continuation missing", "\xD0" "a", {R, U'a'}},
        {"continuation missing after a three-byte lead", "\xE2\x28\xA1", {R, U'(', R}},
        {"overlong", "\xC0\xAF", {R, R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"last code point", "\xF4\x8F\xBF\xBF", {U'\U0010FFFF'}},
        {"surrogate", "\xED\xA0\x80" "a", {R, R, R, U'a'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.bytes), c.decoded) << c.what;
        EXPECT_EQ(IsValidUtf8(c.bytes), c.decoded.find(R) == std::u32string::npos) << c.what;
        std::string repaired;
        for (char32_t cp : c.decoded) AppendUtf8(repaired, cp);
        EXPECT_EQ(SanitizeUtf8(c.bytes), repaired) << c.what;
    }
}

TEST(Utf8, SurrogatesPassOnlyWhereAllowed) {
    const std::string lone = "\xED\xB0\x80";
    std::size_t i = 0;
    EXPECT_FALSE(DecodeUtf8At(lone, i).has_value());
    EXPECT_EQ(i, 1u);
    i = 0;
    EXPECT_EQ(DecodeUtf8At(lone, i, Surrogates::Allowed), char32_t{0xDC00});
    EXPECT_EQ(i, 3u);
    // Allowing surrogates lets nothing else through.
    const std::string overlong = "\xE0\x80\x80";
    i = 0;
    EXPECT_FALSE(DecodeUtf8At(overlong, i, Surrogates::Allowed).has_value());
    EXPECT_EQ(i, 1u);
}

// The system's wide text follows the same rule: every malformed byte is one
// U+FFFD, as UTF-16 on Windows and UTF-32 elsewhere.
TEST(Utf8, WideTextKeepsTheOneRuleForBrokenBytes) {
    const std::wstring R(1, static_cast<wchar_t>(kReplacementCharacter));
    const std::wstring book = sizeof(wchar_t) == 2 ? std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDCD6)}
                                                   : std::wstring{static_cast<wchar_t>(0x1F4D6)};
    const struct {
        const char* what;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"plain", "Nav1.html", L"Nav1.html"},
        {"every length", "\xD0\x96\xE2\x82\xAC\xF0\x9F\x93\x96", L"\u0416\u20AC" + book},
        {"stray continuation", "\x80" "a", R + L"a"},
        {"cut off by the end", "a\xF0\x9F\x93", L"a" + R + R + R},
        {"a broken three-byte lead", "\xE2\x28\xA1", R + L"(" + R},
        {"overlong", "\xC0\xAF", R + R},
        {"surrogate", "\xED\xA0\x80" "a", R + R + R + L"a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Widen(c.bytes), c.wide) << c.what;
        EXPECT_EQ(Narrow(Widen(c.bytes)), SanitizeUtf8(c.bytes)) << c.what;
    }
    // A lone surrogate unit from the system becomes U+FFFD on the way back.
    const std::wstring lone{L'a', static_cast<wchar_t>(0xDC00), L'b'};
    EXPECT_EQ(Narrow(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Narrow(nullptr, 5), "");
    EXPECT_EQ(Narrow(lone.data(), 1), "a");
}

}  // namespace
}  // namespace velmora
