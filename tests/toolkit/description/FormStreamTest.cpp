/*
 * Unit tests for the binary form stream layer and its helpers: conversion between double and the
 * 10-byte extended float, Windows-1252 and UTF-8/UTF-16 text conversion, the encoder's choice of
 * value tags, and the decoder's payload reads and skipping. Encoder and decoder are tested as a
 * pair: a value is written by FormStreamEncoder, taken as bytes, then either read back field by
 * field or skipped whole by FormStreamDecoder. Truncated, oversized or malformed input must raise
 * EReadError, out-of-range writes must raise EFilerError, and the message text is checked where it
 * tells the failures apart.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/Exceptions.h"
#include "toolkit/description/FormStream.h"

using namespace velmora;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a 10-byte extended value from the given leading bytes in storage order, zero-filling
// whatever the list leaves out, so each case only spells out its non-zero prefix.
std::array<std::uint8_t, 10> Ext(std::initializer_list<std::uint8_t> b) {
    std::array<std::uint8_t, 10> a{};
    std::copy(b.begin(), b.end(), a.begin());
    return a;
}

// Each case is checked in both directions: the exact bytes produced from the double, and the
// double recovered from those bytes.
TEST(ExtendedFloat, KnownEncodings) {
    struct Case {
        double value;
        std::array<std::uint8_t, 10> bytes;
    } cases[] = {
        {368.0, Ext({0, 0, 0, 0, 0, 0, 0, 0xB8, 0x07, 0x40})},
        {0.0, Ext({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {-0.0, Ext({0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80})},
        {1.0, Ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
        {-2.5, Ext({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0})},
        {std::numeric_limits<double>::infinity(), Ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoubleToExtended(c.value), c.bytes) << c.value;
        double back = ExtendedToDouble(c.bytes);
        EXPECT_EQ(back, c.value);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately to prove
        // negative zero survives the round trip.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.value;
    }
}

// Covers normals at both ends of the range and subnormals, which the extended format holds as
// normals with a wider exponent, so decoding has to rebuild the subnormal double exactly.
TEST(ExtendedFloat, EveryDoubleRoundTripsIncludingSubnormals) {
    const double values[] = {0.1, 1.0 / 3.0, 452.0, -1e-300, 1e300, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min() / 3, std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::denorm_min() * 12345};
    for (double v : values) EXPECT_EQ(ExtendedToDouble(DoubleToExtended(v)), v) << v;
    // NaN never compares equal to itself, so only its NaN-ness is checked after the round trip.
    EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
}

// The extended exponent range is wider than a double's, so decoding has to saturate: too large
// gives infinity and too small gives zero, never a wrapped exponent.
TEST(ExtendedFloat, ValuesBeyondDoubleRange) {
    // Exponent 0x7FFE: far beyond double range.
    EXPECT_TRUE(std::isinf(ExtendedToDouble(Ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F}))));
    // Smallest extended normal: underflows to zero.
    EXPECT_EQ(ExtendedToDouble(Ext({0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00})), 0.0);
    // A 64-bit significand rounds to the nearest double: 1 + 2^-63 -> 1.
    EXPECT_EQ(ExtendedToDouble(Ext({1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})), 1.0);
}

// A 64-bit significand is rounded once to the double's precision, halves to
// even, in whole numbers: the same values on every target, including the
// 32-bit one whose x87 unit would otherwise keep the excess bits.
TEST(ExtendedFloat, RoundsOnceToTheNearestDoubleHalvesToEven) {
    // Significand bytes little-endian from a 64-bit value, then the sign and exponent.
    auto ext = [](std::uint64_t mantissa, unsigned top) {
        std::array<std::uint8_t, 10> b{};
        for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
        // The 16-bit sign-and-exponent word is stored low byte first, so top = 0x3FFF puts 0xFF in
        // b[8] and 0x3F in b[9].
        b[8] = static_cast<std::uint8_t>(top & 0xFF);
        b[9] = static_cast<std::uint8_t>(top >> 8);
        return b;
    };
    const double dmax = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::uint64_t mantissa;
        unsigned top;
        double value;
    };
    // The 64-bit significand has 11 bits more than a double keeps, so the dropped part is compared
    // with 0x400, half of 0x800. In 0x...400 the kept last bit is 0 and the half rounds down to
    // 1.0; in 0x...C00 the kept last bit (0x800) is 1, so the tie rounds up to 0x1000, giving 1 +
    // 2^-51.
    const Case cases[] = {
        {"1 + 2^-63 (far below half)", 0x8000000000000001, 0x3FFF, 1.0},
        {"1 + 2^-53 (a tie, to the even 1)", 0x8000000000000400, 0x3FFF, 1.0},
        {"1 + 2^-53 + 2^-63 (just past the tie)", 0x8000000000000401, 0x3FFF, 1.0 + 0x1p-52},
        {"1 + 3 x 2^-53 (a tie, to the even neighbour above)", 0x8000000000000C00, 0x3FFF, 1.0 + 0x1p-51},
        {"-(2 - 2^-63) carries into the next power", 0xFFFFFFFFFFFFFFFF, 0xBFFF, -2.0},
        {"the largest double", 0xFFFFFFFFFFFFF800, 0x43FE, dmax},
        {"just below the tie above the largest double", 0xFFFFFFFFFFFFFBFF, 0x43FE, dmax},
        {"the tie above the largest double overflows", 0xFFFFFFFFFFFFFC00, 0x43FE, inf},
        {"the smallest subnormal", 0x8000000000000000, 0x3BCD, tiny},
        {"half the smallest subnormal (a tie, to zero)", 0x8000000000000000, 0x3BCC, 0.0},
        {"three quarters of the smallest subnormal", 0xC000000000000000, 0x3BCC, tiny},
        {"2.5 subnormal steps (a tie, to 2)", 0xA000000000000000, 0x3BCE, 2 * tiny},
        {"3.5 subnormal steps (a tie, to 4)", 0xE000000000000000, 0x3BCE, 4 * tiny},
        {"an extended subnormal", 0x4000000000000000, 0x0000, 0.0},
        {"an unnormal with a leading zero bit", 0x4000000000000000, 0x4000, 1.0},
    };
    for (const Case& c : cases) {
        const double back = ExtendedToDouble(ext(c.mantissa, c.top));
        // Results are compared as raw bits so that a zero of the wrong sign, or a neighbouring
        // double, counts as a mismatch even where == would accept it.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.what;
    }
}

TEST(Cp1252, HighBytesDecodeAndRoundTrip) {
    EXPECT_EQ(Cp1252ToUtf8("\x80\xE9\x9F"), "\u20AC\u00E9\u0178");
    std::string all;
    // Every non-zero byte value goes through, so the conversion to UTF-8 and back must keep each
    // single-byte code as it was.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    // ASSERT rather than EXPECT, because comparing back makes no sense if the reverse conversion
    // refused the text.
    ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(all), back));
    EXPECT_EQ(back, all);
    EXPECT_FALSE(Utf8ToCp1252("\u0416", back));  // Cyrillic has no code here
}

TEST(Utf, SurrogatesAndMalformedInput) {
    std::u16string pair = u"\U0001F600";
    EXPECT_EQ(Utf16ToUtf8(pair), "\U0001F600");
    // A lone high surrogate with no low half after it is not valid UTF-16.
    std::u16string lone(1, char16_t{0xD800});
    // By default the unpaired surrogate becomes U+FFFD in the output.
    EXPECT_EQ(Utf16ToUtf8(lone), "\uFFFD");
    std::u16string back;
    // With the second argument true the lone surrogate is carried through UTF-8 in a form that
    // Utf8ToUtf16 turns back into the same single unit, so this round trip is exact.
    ASSERT_TRUE(Utf8ToUtf16(Utf16ToUtf8(lone, true), back));
    EXPECT_EQ(back, lone);
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));        // overlong
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));        // truncated
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));    // surrogate
    // Only the invalid byte is replaced; the valid bytes around it stay where they were.
    EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\uFFFD" "b");
}

TEST(FormStreamEncoder, StringTagChoice) {
    struct Case {
        std::string text;
        ValueType expected;
    } cases[] = {
        {"", ValueType::vaWString},
        {"Hello", ValueType::vaString},
        {std::string(255, 'a'), ValueType::vaString},
        {std::string(256, 'a'), ValueType::vaLString},
        {"Тальмерин", ValueType::vaWString},          // 18 bytes either way
        {"Оглавление", ValueType::vaWString},
        {"Картографические проекции", ValueType::vaUTF8String},  // the space tips it
        {"\u00E9", ValueType::vaWString},             // 2 bytes either way
        {"\u00E9a", ValueType::vaUTF8String},
        {"\u20AC", ValueType::vaWString},             // 3 bytes UTF-8 vs 2
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseStringType(c.text), c.expected) << c.text;

    FormStreamEncoder w;
    w.WriteString("");
    // The empty string is written as the vaWString tag byte followed by four zero bytes.
    EXPECT_EQ(w.Bytes(), (Bytes{18, 0, 0, 0, 0}));
}

// The smallest tag that holds the value is chosen, and the payload is little-endian: 128 no longer
// fits a signed byte, so it takes two bytes, and 480 = 0x01E0 is written as E0 01.
TEST(FormStreamEncoder, IntegerTagChoiceAndRangeCheck) {
    struct Case {
        std::int64_t value;
        Bytes bytes;
    } cases[] = {
        {0, {2, 0}},
        {-128, {2, 0x80}},
        {128, {3, 0x80, 0}},
        {480, {3, 0xE0, 0x01}},
        {-32769, {4, 0xFF, 0x7F, 0xFF, 0xFF}},
        {std::int64_t{1} << 40, {19, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        FormStreamEncoder w;
        w.WriteInteger(c.value);
        EXPECT_EQ(w.Bytes(), c.bytes) << c.value;
    }
    FormStreamEncoder w;
    // Forcing a tag is range-checked: 300 does not fit int8, a short string holds at most 255
    // bytes, and vaString cannot hold a character that has no single-byte code.
    EXPECT_THROW(w.WriteIntegerAs(ValueType::vaInt8, 300), EFilerError);
    EXPECT_THROW(w.WriteShortString(std::string(256, 'x')), EFilerError);
    EXPECT_THROW(w.WriteStringAs(ValueType::vaString, "\u0416"), EFilerError);
}

// Every tag: written, then read back through the payload reads, and
// skipped exactly (a marker byte follows each value).
TEST(FormStreamDecoder, EveryValueDecodesAndSkipsExactly) {
    struct Case {
        const char* name;
        std::function<void(FormStreamEncoder&)> write;
        std::function<void(FormStreamDecoder&)> check;
    };
    const Case cases[] = {
        {"null", [](auto& w) { w.WriteNull(); }, [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaNull); }},
        {"list", [](auto& w) { w.WriteListBegin(); w.WriteSingle(1); w.WriteListBegin(); w.WriteInteger(5); w.WriteEndMark(); w.WriteEndMark(); },
         [](auto& r) {
             EXPECT_EQ(r.ReadValueType(), ValueType::vaList);
             EXPECT_EQ(r.ReadValueType(), ValueType::vaSingle);
             // The single payload is taken as four raw bytes so that the reader moves on to the
             // inner list.
             r.ReadBytes(4);
             EXPECT_EQ(r.ReadValueType(), ValueType::vaList);
             EXPECT_EQ(r.ReadIntegerPayload(r.ReadValueType()), 5);
             // Two calls consume the end marks of the inner list and then the outer list, in that
             // order.
             EXPECT_TRUE(r.EndOfList());
             EXPECT_TRUE(r.EndOfList());
         }},
        {"int8", [](auto& w) { w.WriteInteger(-5); }, [](auto& r) { EXPECT_EQ(r.ReadIntegerPayload(r.ReadValueType()), -5); }},
        {"int16", [](auto& w) { w.WriteInteger(-300); }, [](auto& r) { EXPECT_EQ(r.ReadIntegerPayload(r.ReadValueType()), -300); }},
        {"int32", [](auto& w) { w.WriteInteger(-70000); }, [](auto& r) { EXPECT_EQ(r.ReadIntegerPayload(r.ReadValueType()), -70000); }},
        {"int64", [](auto& w) { w.WriteInteger(-(std::int64_t{1} << 40)); },
         [](auto& r) { EXPECT_EQ(r.ReadIntegerPayload(r.ReadValueType()), -(std::int64_t{1} << 40)); }},
        {"extended", [](auto& w) { w.WriteFloat(452.0); },
         [](auto& r) {
             EXPECT_EQ(r.ReadValueType(), ValueType::vaExtended);
             EXPECT_EQ(ExtendedToDouble(r.ReadExtendedPayload()), 452.0);
         }},
        {"string", [](auto& w) { w.WriteStringAs(ValueType::vaString, "caf\u00E9"); },
         [](auto& r) { EXPECT_EQ(r.ReadStringPayload(r.ReadValueType()), "caf\u00E9"); }},
        {"lstring", [](auto& w) { w.WriteStringAs(ValueType::vaLString, "\u20AC5"); },
         [](auto& r) { EXPECT_EQ(r.ReadStringPayload(r.ReadValueType()), "\u20AC5"); }},
        {"wstring", [](auto& w) { w.WriteString("Содержание"); },
         [](auto& r) { EXPECT_EQ(r.ReadStringPayload(r.ReadValueType()), "Содержание"); }},
        {"utf8string", [](auto& w) { w.WriteString("Зарождение и развитие"); },
         [](auto& r) { EXPECT_EQ(r.ReadStringPayload(r.ReadValueType()), "Зарождение и развитие"); }},
        {"ident", [](auto& w) { w.WriteIdent("Client"); },
         [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaIdent); EXPECT_EQ(r.ReadShortString(), "Client"); }},
        {"false", [](auto& w) { w.WriteBoolean(false); }, [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaFalse); }},
        {"true", [](auto& w) { w.WriteBoolean(true); }, [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaTrue); }},
        {"binary", [](auto& w) { const std::uint8_t b[] = {1, 2, 3}; w.WriteBinary(b); },
         [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaBinary); EXPECT_EQ(r.ReadBytes(r.ReadUInt32()).size(), 3u); }},
        {"set", [](auto& w) { w.WriteSet({"Desktop", "iPad"}); },
         [](auto& r) {
             EXPECT_EQ(r.ReadValueType(), ValueType::vaSet);
             EXPECT_EQ(r.ReadShortString(), "Desktop");
             EXPECT_EQ(r.ReadShortString(), "iPad");
             // The empty name is the end mark that closes the set.
             EXPECT_EQ(r.ReadShortString(), "");
         }},
        {"nil", [](auto& w) { w.WriteNil(); }, [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaNil); }},
        {"collection", [](auto& w) {
             // The collection holds two items: the first is an empty list, the second starts with
             // an int16 order value 7 and then a list. Its properties are Caption and Sub, and Sub
             // is a nested collection holding one empty item.
             w.WriteCollectionBegin();
             w.WriteListBegin(); w.WriteEndMark();
             w.WriteIntegerAs(ValueType::vaInt16, 7); w.WriteListBegin();
             w.WriteShortString("Caption"); w.WriteString("x");
             w.WriteShortString("Sub"); w.WriteCollectionBegin(); w.WriteListBegin(); w.WriteEndMark(); w.WriteEndMark();
             // These two end marks close the second item and then the outer collection.
             w.WriteEndMark();
             w.WriteEndMark();
         },
         [](auto& r) { r.SkipValue(); }},
        {"single", [](auto& w) { w.WriteSingle(368.0f); },
         [](auto& r) {
             EXPECT_EQ(r.ReadValueType(), ValueType::vaSingle);
             auto b = r.ReadBytes(4);
             EXPECT_EQ(Bytes(b.begin(), b.end()), (Bytes{0x00, 0x00, 0xB8, 0x43}));
         }},
        {"currency", [](auto& w) { w.WriteCurrency(-123456); },
         [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaCurrency); EXPECT_EQ(static_cast<std::int64_t>(r.ReadUInt64()), -123456); }},
        {"date", [](auto& w) { w.WriteDate(45000.5); },
         [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaDate); EXPECT_EQ(std::bit_cast<double>(r.ReadUInt64()), 45000.5); }},
        {"double", [](auto& w) { w.WriteDouble(0.1); },
         [](auto& r) { EXPECT_EQ(r.ReadValueType(), ValueType::vaDouble); EXPECT_EQ(std::bit_cast<double>(r.ReadUInt64()), 0.1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormStreamEncoder w;
        c.write(w);
        // A marker byte after the value shows where the reads stopped: the next byte must be
        // exactly this one.
        w.WriteByte(0xAB);
        Bytes bytes = w.Take();

        // One decoder checks the payload through explicit reads; a second, fresh decoder below
        // checks that SkipValue alone consumes the same bytes.
        FormStreamDecoder decode(bytes);
        c.check(decode);
        EXPECT_EQ(decode.ReadByte(), 0xAB);

        FormStreamDecoder skip(bytes);
        skip.SkipValue();
        EXPECT_EQ(skip.ReadByte(), 0xAB);

        // Every strict prefix of the value is a clean read error when skipped.
        for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
            // n runs up to size - 2, so every prefix cuts the value itself and never includes the
            // marker; the empty prefix is tested as well.
            FormStreamDecoder cut(std::span<const std::uint8_t>(bytes).first(n));
            EXPECT_THROW(cut.SkipValue(), EReadError) << "prefix " << n;
        }
    }
}

TEST(FormStreamDecoder, HostileInputFailsCleanly) {
    // Returns the EReadError message, or "no error" when skipping succeeds, so each input can be
    // checked against the one expected failure.
    auto message = [](const Bytes& bytes) {
        try {
            FormStreamDecoder r(bytes);
            r.SkipValue();
        } catch (const EReadError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    // Counts far beyond the data are refused before anything is allocated.
    EXPECT_EQ(message({18, 0xFF, 0xFF, 0xFF, 0x7F}), "Stream read error");
    EXPECT_EQ(message({12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), "Stream read error");
    EXPECT_EQ(message({0x30}), "Invalid property value");
    // A collection item must start with a list.
    EXPECT_EQ(message({14, 2, 0, 9}), "Invalid property value");
    // Deeply nested lists stop at the nesting limit instead of exhausting the stack.
    Bytes deep(100000, 1);
    EXPECT_EQ(message(deep), "Invalid stream format");

    // Reading the wide-string payload directly must refuse the same oversized count that SkipValue
    // refuses.
    const Bytes hugeWide{18, 0xFF, 0xFF, 0xFF, 0x7F};
    FormStreamDecoder wide(hugeWide);
    wide.ReadValueType();
    EXPECT_THROW(wide.ReadWideStringPayload(), EReadError);
}

TEST(FormStreamDecoder, SignatureAndPrefix) {
    Bytes bad{'T', 'P', 'F', '1', 0};
    FormStreamDecoder r(bad);
    // The inner try checks the message and then rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                r.ReadSignature();
            } catch (const EReadError& e) {
                EXPECT_EQ(e.Message(), "Invalid stream format");
                throw;
            }
        },
        EReadError);
    const Bytes twoBytes{'T', 'P'};
    FormStreamDecoder shortSig(twoBytes);
    EXPECT_THROW(shortSig.ReadSignature(), EReadError);

    FormStreamEncoder w;
    // The child position 300 = 0x012C is written as the vaInt16 tag 3 followed by 2C 01.
    w.WritePrefix({.present = true, .flags = ffInherited | ffChildPos, .childPos = 300, .childPosType = ValueType::vaInt16});
    w.WritePrefix({});  // no flags: nothing written
    EXPECT_EQ(w.Bytes(), (Bytes{0xF3, 3, 0x2C, 0x01}));
    FormStreamDecoder p(w.Bytes());
    ObjectPrefix prefix = p.ReadPrefix();
    EXPECT_TRUE(prefix.present);
    EXPECT_EQ(prefix.flags, unsigned{ffInherited | ffChildPos});
    EXPECT_EQ(prefix.childPos, 300);
    EXPECT_TRUE(p.AtEnd());
    const Bytes className{6, 'T'};
    FormStreamDecoder plain(className);
    EXPECT_FALSE(plain.ReadPrefix().present);
    // With no prefix present the position stays at 0, so the class name can still be read from the
    // start.
    EXPECT_EQ(plain.Position(), 0u);
}

}  // namespace
