// UTF-8, the toolkit's one string form, and the one rule for bytes that are
// not UTF-8, whoever decodes them: the form description, the theme's text
// measure, the program's pages, and the system's wide text on Windows (the
// backend's and the book service's calls alike).
//
// A sequence is malformed when its first byte starts none (a continuation
// byte, 0xF8..0xFF), when a continuation byte is missing or the text ends
// first, when it is overlong, when it lies beyond U+10FFFF, or when it
// encodes a surrogate (U+D800..U+DFFF) unless the caller allows those. A
// malformed sequence counts as its first byte alone: decoding goes on at the
// next byte, so where text is repaired every byte of a broken sequence
// becomes one U+FFFD and no well-formed character after it is swallowed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Surrogates are malformed in UTF-8 proper. Text kept from UTF-16 that held
// a lone surrogate carries it as its three-byte form, and only the code that
// turns such text back into UTF-16 allows them.
enum class Surrogates { Malformed, Allowed };

// The code point at text[i], advancing i past it; nothing for a malformed
// sequence, advancing i by one byte.
std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t& i,
                                     Surrogates surrogates = Surrogates::Malformed);
void AppendUtf8(std::string& out, char32_t codePoint);

// Code points, each malformed byte as U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
bool IsValidUtf8(std::string_view bytes);
// The text with each malformed byte replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// A lone surrogate becomes U+FFFD, or with keepSurrogates its three-byte form.
std::string Utf16ToUtf8(std::u16string_view units, bool keepSurrogates = false);
// Accepts the three-byte surrogate forms of Utf16ToUtf8; false on anything
// else that is malformed.
bool Utf8ToUtf16(std::string_view utf8, std::u16string& out);

// The system's wide text: UTF-16 where wchar_t has 16 bits (Windows), UTF-32
// elsewhere. Each malformed byte becomes one U+FFFD, and a lone surrogate
// (or, in UTF-32, anything beyond U+10FFFF) becomes one U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// A counted buffer the system handed back (a BSTR, a window's text); null
// is empty.
std::string Narrow(const wchar_t* wide, std::size_t length);

}  // namespace velmora
