#include "Utf8.h"

namespace velmora {

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t& i, Surrogates surrogates) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t extra = 0;
    char32_t code = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) extra = 1, code = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) extra = 2, code = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) extra = 3, code = lead & 0x07, least = 0x10000;
    const auto malformed = [&] {
        ++i;
        return std::nullopt;
    };
    if (extra == 0 || extra >= text.size() - i) return malformed();
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return malformed();
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (surrogates == Surrogates::Malformed && IsSurrogate(code)))
        return malformed();
    i += extra + 1;
    return code;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out += DecodeUtf8At(text, i).value_or(kReplacementCharacter);
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();)
        if (!DecodeUtf8At(bytes, i)) return false;
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) AppendUtf8(out, DecodeUtf8At(bytes, i).value_or(kReplacementCharacter));
    return out;
}

namespace {

// UTF-16 in 16-bit units of either type (char16_t, or wchar_t on Windows).
template <typename Unit>
std::string FromUtf16(const Unit* units, std::size_t size, bool keepSurrogates) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        char32_t u = static_cast<char16_t>(units[i]);
        char32_t next = i + 1 < size ? static_cast<char16_t>(units[i + 1]) : 0;
        if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (IsSurrogate(u)) {
            AppendUtf8(out, keepSurrogates ? u : kReplacementCharacter);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

template <typename Text>
void AppendUtf16(Text& out, char32_t cp) {
    using Unit = typename Text::value_type;
    if (cp >= 0x10000) {
        const char32_t above = cp - 0x10000;
        out += static_cast<Unit>(0xD800 + (above >> 10));
        out += static_cast<Unit>(0xDC00 + (above & 0x3FF));
    } else {
        out += static_cast<Unit>(cp);
    }
}

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units, bool keepSurrogates) {
    return FromUtf16(units.data(), units.size(), keepSurrogates);
}

bool Utf8ToUtf16(std::string_view utf8, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> cp = DecodeUtf8At(utf8, i, Surrogates::Allowed);
        if (!cp) return false;
        AppendUtf16(out, *cp);
    }
    return true;
}

std::wstring Widen(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = DecodeUtf8At(utf8, i).value_or(kReplacementCharacter);
        if constexpr (kWideIsUtf16) AppendUtf16(out, cp);
        else out += static_cast<wchar_t>(cp);
    }
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if constexpr (kWideIsUtf16) return FromUtf16(wide.data(), wide.size(), false);
    std::string out;
    out.reserve(wide.size());
    for (wchar_t unit : wide) {
        const auto cp = static_cast<char32_t>(unit);
        AppendUtf8(out, cp > 0x10FFFF || IsSurrogate(cp) ? kReplacementCharacter : cp);
    }
    return out;
}

std::string Narrow(const wchar_t* wide, std::size_t length) {
    return wide ? Narrow(std::wstring_view(wide, length)) : std::string();
}

}  // namespace velmora
