/*
 * Encodes and decodes the binary form stream: little-endian integers, values that each start with
 * a one-byte type tag, lists closed by a zero byte, and object records that begin with an optional
 * flags prefix. FormStreamDecoder reads a span through a position that only moves forward. Each
 * read is bounds-checked by Need, so input that ends too soon throws "Stream read error" instead
 * of reading past the end. The skip functions walk any value or object without interpreting it.
 * FormStreamEncoder appends to a byte vector and picks the smallest integer encoding and a compact
 * string encoding. Helpers convert doubles to and from the 10-byte extended format, and CP1252
 * text to and from UTF-8.
 */
#include "FormStream.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "base/Exceptions.h"
#include "platform/AnsiCodePage.h"

namespace velmora {

namespace {

const char* const kStreamReadError = "Stream read error";
const char* const kInvalidValue = "Invalid property value";
const char* const kInvalidFormat = "Invalid stream format";

// Code points of 0x80..0x9F in Windows-1252; the five unassigned bytes map to
// the C1 control of the same number, so every byte survives a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

[[noreturn]] void ThrowReadError() { throw EReadError(kStreamReadError); }

}  // namespace

// The four integer widths; ReadIntegerPayload accepts exactly these.
bool IsIntegerValueType(ValueType type) {
    return type == ValueType::vaInt8 || type == ValueType::vaInt16 || type == ValueType::vaInt32 ||
           type == ValueType::vaInt64;
}

bool IsStringValueType(ValueType type) {
    return type == ValueType::vaString || type == ValueType::vaLString || type == ValueType::vaWString ||
           type == ValueType::vaUTF8String;
}

// The extended format is an 8-byte significand with an explicit integer bit, followed by 2 bytes
// holding the sign and a 15-bit exponent biased by 16383, all little-endian. For example, 1.0 has
// double exponent 1023, which becomes 16383, with significand 1<<63. Zero keeps only its sign, and
// infinity gets exponent 0x7FFF with only the integer bit set.
std::array<std::uint8_t, 10> DoubleToExtended(double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    unsigned sign = static_cast<unsigned>(bits >> 63);
    unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint64_t mantissa = 0;
    unsigned extExponent = 0;
    if (exponent == 0x7FF) {
        extExponent = 0x7FFF;
        mantissa = (std::uint64_t{1} << 63) | (fraction << 11);
        if (fraction != 0) mantissa |= std::uint64_t{1} << 62;  // stays a quiet NaN
    } else if (exponent != 0) {
        extExponent = exponent - 1023 + 16383;
        mantissa = (std::uint64_t{1} << 63) | (fraction << 11);
    } else if (fraction != 0) {
        // A subnormal double is a normal extended value.
        int shift = std::countl_zero(fraction);
        mantissa = fraction << shift;
        extExponent = static_cast<unsigned>(16383 + 63 - 1074 - shift);
    }
    std::array<std::uint8_t, 10> out{};
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    unsigned top = (sign << 15) | extExponent;
    out[8] = static_cast<std::uint8_t>(top & 0xFF);
    out[9] = static_cast<std::uint8_t>(top >> 8);
    return out;
}

// In whole numbers only: the significand is rounded to a double's 53 bits
// (fewer for a subnormal result) once, half to even, so the result is the
// same on every target, with or without excess floating-point precision.
double ExtendedToDouble(const std::array<std::uint8_t, 10>& bytes) {
    std::uint64_t mantissa = 0;
    // Bytes 7 down to 0, so byte 0 becomes the lowest bits.
    for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[static_cast<std::size_t>(i)];
    const unsigned top = static_cast<unsigned>(bytes[8]) | (static_cast<unsigned>(bytes[9]) << 8);
    const std::uint64_t sign = std::uint64_t{(top & 0x8000) != 0} << 63;
    const int exponent = static_cast<int>(top & 0x7FFF);
    constexpr std::uint64_t kInfinity = std::uint64_t{0x7FF} << 52;
    if (exponent == 0x7FFF) {
        // Any set bit below the integer bit makes it a NaN, which comes back as a quiet NaN with
        // its sign; the payload is not kept.
        const bool nan = (mantissa << 1) != 0;
        return std::bit_cast<double>(sign | kInfinity | (nan ? std::uint64_t{1} << 51 : 0));
    }
    // A zero significand gives a signed zero, whatever the exponent.
    if (mantissa == 0) return std::bit_cast<double>(sign);

    // value = mantissa * 2^(e - 16383 - 63), with an extended subnormal's
    // exponent read as 1; normalised so that the top bit is set.
    const int leading = std::countl_zero(mantissa);
    mantissa <<= leading;
    // The double's biased exponent for a significand of 1.xxx.
    int biased = (exponent == 0 ? 1 : exponent) - 16383 - leading + 1023;
    // Values too large for a double become infinity with the same sign.
    if (biased >= 0x7FF) return std::bit_cast<double>(sign | kInfinity);

    // Bits of the 64 to drop: 11 for a normal result, more for a subnormal one.
    const int drop = biased >= 1 ? 11 : 11 + (1 - biased);
    std::uint64_t kept = 0;
    bool roundUp = false;
    if (drop < 64) {
        kept = mantissa >> drop;
        const std::uint64_t rest = mantissa & ((std::uint64_t{1} << drop) - 1);
        const std::uint64_t half = std::uint64_t{1} << (drop - 1);
        // Exactly half rounds to the even kept value, so ties never depend on the platform's
        // rounding mode.
        roundUp = rest > half || (rest == half && (kept & 1) != 0);
    } else if (drop == 64) {
        // Below the smallest subnormal: the whole significand is the fraction.
        roundUp = mantissa > (std::uint64_t{1} << 63);
    }
    kept += roundUp ? 1 : 0;

    std::uint64_t bits;
    if (biased >= 1) {
        // For example, 53 one-bits plus 1 carry to 2^53; shifting back gives 1.0 times the next
        // power of two.
        if (kept >> 53) {  // rounding carried into a new binade
            kept >>= 1;
            if (++biased >= 0x7FF) return std::bit_cast<double>(sign | kInfinity);
        }
        bits = (static_cast<std::uint64_t>(biased) << 52) | (kept & ((std::uint64_t{1} << 52) - 1));
    } else {
        bits = kept;  // a carry to 2^52 is the smallest normal, as the encoding has it
    }
    return std::bit_cast<double>(sign | bits);
}

// ASCII is copied as it is, bytes 0x80..0x9F go through the table, and bytes 0xA0..0xFF are the
// Unicode code points of the same number, as in Latin-1.
std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else if (b < 0xA0)
            AppendUtf8(out, kCp1252High[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

// Falls back to CP1252 when the platform gives no conversion.
std::string AnsiToUtf8(std::string_view bytes) {
    if (auto system = platform::SystemAnsiToUtf8(bytes)) return *system;
    return Cp1252ToUtf8(bytes);
}

// Does the reverse of Cp1252ToUtf8 and returns false on invalid UTF-8 or on any code point that
// has no byte, leaving out partly filled. Characters found in the table are looked up one by one
// among its 32 entries.
bool Utf8ToCp1252(std::string_view utf8, std::string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::optional<char32_t> cp = DecodeUtf8At(utf8, i);
        if (!cp) return false;
        if (*cp < 0x80 || (*cp >= 0xA0 && *cp <= 0xFF)) {
            out += static_cast<char>(*cp);
            continue;
        }
        bool found = false;
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == *cp) {
                out += static_cast<char>(0x80 + k);
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

// ASCII that is not longer as UTF-8 is stored as ANSI; for example, "abc" is 3 bytes against 6 in
// UTF-16, so it becomes vaString. "é" is 2 bytes either way, so it becomes vaWString, and "aé" is
// 3 bytes against 4, so it becomes vaUTF8String. Text that cannot be turned into UTF-16 is kept as
// UTF-8. Only ASCII ever gets an ANSI type, so WriteString never fails on a code page conversion.
ValueType ChooseStringType(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    std::u16string units;
    if (!Utf8ToUtf16(utf8, units)) return ValueType::vaUTF8String;  // cannot be stored as UTF-16
    bool utf8Shorter = utf8.size() < units.size() * 2;
    if (!utf8Shorter) return ValueType::vaWString;
    if (!ascii) return ValueType::vaUTF8String;
    // Longer ASCII text, over 255 bytes, takes the 4-byte length form.
    return utf8.size() <= 255 ? ValueType::vaString : ValueType::vaLString;
}

// The narrowest width that holds the value: 127 gives vaInt8, 128 gives vaInt16, and 40000 gives
// vaInt32.
ValueType ChooseIntegerType(std::int64_t value) {
    if (value >= -128 && value <= 127) return ValueType::vaInt8;
    if (value >= -32768 && value <= 32767) return ValueType::vaInt16;
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
        return ValueType::vaInt32;
    return ValueType::vaInt64;
}

// ---------------------------------------------------------------- decoder

void FormStreamDecoder::Need(std::size_t count) const {
    // Written as count > remaining rather than pos_ + count > size, so a huge count cannot wrap
    // around. pos_ moves only after a check, so it never passes the end.
    if (count > data_.size() - pos_) ThrowReadError();
}

std::uint8_t FormStreamDecoder::ReadByte() {
    Need(1);
    return data_[pos_++];
}

std::uint8_t FormStreamDecoder::PeekByte() const {
    Need(1);
    return data_[pos_];
}

std::span<const std::uint8_t> FormStreamDecoder::ReadBytes(std::size_t count) {
    Need(count);
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
}

std::uint16_t FormStreamDecoder::ReadUInt16() {
    auto b = ReadBytes(2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t FormStreamDecoder::ReadUInt32() {
    auto b = ReadBytes(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

std::uint64_t FormStreamDecoder::ReadUInt64() {
    auto b = ReadBytes(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

// Checks the length first, so a short input throws "Invalid stream format" instead of reading past
// the end.
void FormStreamDecoder::ReadSignature() {
    if (data_.size() - pos_ < kFormSignature.size() ||
        std::memcmp(data_.data() + pos_, kFormSignature.data(), kFormSignature.size()) != 0)
        throw EReadError(kInvalidFormat);
    pos_ += kFormSignature.size();
}

// A byte whose high nibble is all ones starts a prefix and its low nibble carries the flags; any
// other byte is left in place for the class name's length that is read next.
ObjectPrefix FormStreamDecoder::ReadPrefix() {
    ObjectPrefix prefix;
    if ((PeekByte() & 0xF0) != 0xF0) return prefix;
    prefix.present = true;
    prefix.flags = ReadByte() & 0x0F;
    if (prefix.flags & ffChildPos) {
        ValueType type = ReadValueType();
        // The child position accepts only the three smaller integer widths, and its type is kept
        // so the encoder can write it back at the same width.
        if (type != ValueType::vaInt8 && type != ValueType::vaInt16 && type != ValueType::vaInt32)
            throw EReadError(kInvalidValue);
        prefix.childPosType = type;
        prefix.childPos = ReadIntegerPayload(type);
    }
    return prefix;
}

// The length is one byte, so the result is 0..255 raw bytes with no text conversion.
std::string FormStreamDecoder::ReadShortString() {
    std::uint8_t length = ReadByte();
    auto bytes = ReadBytes(length);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The tag is range-checked before the cast, so no value outside the enumeration is created.
ValueType FormStreamDecoder::ReadValueType() {
    std::uint8_t b = ReadByte();
    if (b > kLastValueType) throw EReadError(kInvalidValue);
    return static_cast<ValueType>(b);
}

ValueType FormStreamDecoder::PeekValueType() const {
    std::uint8_t b = PeekByte();
    if (b > kLastValueType) throw EReadError(kInvalidValue);
    return static_cast<ValueType>(b);
}

// Consumes the zero byte only when it is there; otherwise nothing is read.
bool FormStreamDecoder::EndOfList() {
    if (PeekByte() != 0) return false;
    ++pos_;
    return true;
}

// Each width is sign-extended; for example, vaInt8 with byte 0xFF gives -1, and vaInt16 with bytes
// 0x00 0x80 gives -32768.
std::int64_t FormStreamDecoder::ReadIntegerPayload(ValueType type) {
    switch (type) {
    case ValueType::vaInt8: return static_cast<std::int8_t>(ReadByte());
    case ValueType::vaInt16: return static_cast<std::int16_t>(ReadUInt16());
    case ValueType::vaInt32: return static_cast<std::int32_t>(ReadUInt32());
    case ValueType::vaInt64: return static_cast<std::int64_t>(ReadUInt64());
    default: throw EReadError(kInvalidValue);
    }
}

std::array<std::uint8_t, 10> FormStreamDecoder::ReadExtendedPayload() {
    auto b = ReadBytes(10);
    std::array<std::uint8_t, 10> out{};
    std::memcpy(out.data(), b.data(), 10);
    return out;
}

// The count is in UTF-16 code units, two bytes each, little-endian.
std::u16string FormStreamDecoder::ReadWideStringPayload() {
    std::uint32_t count = ReadUInt32();
    // Checked before allocating, so a huge count cannot reserve memory.
    if (count > (data_.size() - pos_) / 2) ThrowReadError();
    auto b = ReadBytes(std::size_t{count} * 2);
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return units;
}

// vaString has a 1-byte length and vaLString a 4-byte one, and both are converted from the ANSI
// code page. vaUTF8String is passed through SanitizeUtf8, and vaWString is converted from UTF-16.
std::string FormStreamDecoder::ReadStringPayload(ValueType type) {
    auto text = [](std::span<const std::uint8_t> b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    switch (type) {
    case ValueType::vaString: {
        std::uint8_t length = ReadByte();
        return AnsiToUtf8(text(ReadBytes(length)));
    }
    case ValueType::vaLString: return AnsiToUtf8(text(ReadBytes(ReadUInt32())));
    case ValueType::vaUTF8String: return SanitizeUtf8(text(ReadBytes(ReadUInt32())));
    case ValueType::vaWString: return Utf16ToUtf8(ReadWideStringPayload());
    default: throw EReadError(kInvalidValue);
    }
}

void FormStreamDecoder::SkipValue() { SkipValue(0); }

// Reads exactly one value of any type and interprets nothing; each list, set and collection level
// adds one to depth, so deeply nested input throws "Invalid stream format".
void FormStreamDecoder::SkipValue(int depth) {
    if (depth > kMaxNestingDepth) throw EReadError(kInvalidFormat);
    ValueType type = ReadValueType();
    switch (type) {
    case ValueType::vaNull:
    case ValueType::vaFalse:
    case ValueType::vaTrue:
    case ValueType::vaNil: return;
    case ValueType::vaList:
        while (!EndOfList()) SkipValue(depth + 1);
        return;
    case ValueType::vaInt8: ReadBytes(1); return;
    case ValueType::vaInt16: ReadBytes(2); return;
    case ValueType::vaInt32:
    case ValueType::vaSingle: ReadBytes(4); return;
    case ValueType::vaExtended: ReadBytes(10); return;
    case ValueType::vaInt64:
    case ValueType::vaDouble:
    case ValueType::vaCurrency:
    case ValueType::vaDate: ReadBytes(8); return;
    case ValueType::vaString:
    // An identifier has the same layout as a short string.
    case ValueType::vaIdent: ReadBytes(ReadByte()); return;
    case ValueType::vaBinary:
    case ValueType::vaLString:
    case ValueType::vaUTF8String: ReadBytes(ReadUInt32()); return;
    // Checked against the remaining bytes before count * 2 is formed, in the same way as
    // ReadWideStringPayload.
    case ValueType::vaWString: {
        std::uint32_t count = ReadUInt32();
        if (count > (data_.size() - pos_) / 2) ThrowReadError();
        ReadBytes(std::size_t{count} * 2);
        return;
    }
    // Element names continue until a zero-length name, which ends the set.
    case ValueType::vaSet:
        while (true) {
            std::uint8_t length = ReadByte();
            if (length == 0) return;
            ReadBytes(length);
        }
    // Follows the layout that ReadCollection reads: an optional order index, then a list of name
    // and value pairs for each item.
    case ValueType::vaCollection:
        while (!EndOfList()) {
            ValueType itemStart = ReadValueType();
            if (itemStart == ValueType::vaInt8 || itemStart == ValueType::vaInt16 || itemStart == ValueType::vaInt32) {
                ReadIntegerPayload(itemStart);
                itemStart = ReadValueType();
            }
            if (itemStart != ValueType::vaList) throw EReadError(kInvalidValue);
            while (!EndOfList()) {
                ReadShortString();
                SkipValue(depth + 1);
            }
        }
        return;
    }
    throw EReadError(kInvalidValue);
}

// Name and value pairs up to the end mark, which is the layout of an object's property list.
void FormStreamDecoder::SkipProperties() {
    while (!EndOfList()) {
        ReadShortString();
        SkipValue(0);
    }
}

void FormStreamDecoder::SkipObject() { SkipObject(0); }

// A record is a prefix, class name, object name, property list, then child records up to an end
// mark; each child level adds one to depth.
void FormStreamDecoder::SkipObject(int depth) {
    if (depth > kMaxNestingDepth) throw EReadError(kInvalidFormat);
    ReadPrefix();
    ReadShortString();
    ReadShortString();
    SkipProperties();
    while (!EndOfList()) SkipObject(depth + 1);
}

// ---------------------------------------------------------------- encoder

void FormStreamEncoder::WriteBytes(std::span<const std::uint8_t> bytes) {
    // Appends only; bytes already written are never changed.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void FormStreamEncoder::WriteUInt16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) WriteByte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void FormStreamEncoder::WriteUInt32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) WriteByte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void FormStreamEncoder::WriteUInt64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) WriteByte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void FormStreamEncoder::WriteSignature() { WriteBytes(kFormSignature); }

// Writes nothing for an absent prefix with no flags, which ReadPrefix reads back as an absent
// prefix.
void FormStreamEncoder::WritePrefix(const ObjectPrefix& prefix) {
    if (!prefix.present && prefix.flags == 0) return;
    WriteByte(static_cast<std::uint8_t>(0xF0 | (prefix.flags & 0x0F)));
    // The child position is written at the width that was read, and WriteIntegerAs refuses it when
    // the value needs more.
    if (prefix.flags & ffChildPos) WriteIntegerAs(prefix.childPosType, prefix.childPos);
}

void FormStreamEncoder::WriteShortString(std::string_view bytes) {
    // The message shows only the first 32 bytes of the name.
    if (bytes.size() > 255) throw EFilerError("Name longer than 255 bytes: " + std::string(bytes.substr(0, 32)) + "...");
    WriteByte(static_cast<std::uint8_t>(bytes.size()));
    WriteBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void FormStreamEncoder::WriteInteger(std::int64_t value) { WriteIntegerAs(ChooseIntegerType(value), value); }

// Refuses a width that is too small for the value; for example, 300 asked as vaInt8 throws, while
// vaInt64 accepts any value.
void FormStreamEncoder::WriteIntegerAs(ValueType type, std::int64_t value) {
    if (ChooseIntegerType(value) > type && type != ValueType::vaInt64)
        throw EFilerError("Integer " + std::to_string(value) + " does not fit the chosen size");
    WriteValueType(type);
    switch (type) {
    case ValueType::vaInt8: WriteByte(static_cast<std::uint8_t>(value)); break;
    case ValueType::vaInt16: WriteUInt16(static_cast<std::uint16_t>(value)); break;
    case ValueType::vaInt32: WriteUInt32(static_cast<std::uint32_t>(value)); break;
    case ValueType::vaInt64: WriteUInt64(static_cast<std::uint64_t>(value)); break;
    default: throw EFilerError("Not an integer value type");
    }
}

// Every finite or infinite double goes through the extended format exactly, and ExtendedToDouble
// gives the same double back; a NaN comes back without its payload.
void FormStreamEncoder::WriteFloat(double value) { WriteExtendedBytes(DoubleToExtended(value)); }

void FormStreamEncoder::WriteExtendedBytes(const std::array<std::uint8_t, 10>& bytes) {
    WriteValueType(ValueType::vaExtended);
    WriteBytes(bytes);
}

void FormStreamEncoder::WriteSingle(float value) {
    WriteValueType(ValueType::vaSingle);
    WriteUInt32(std::bit_cast<std::uint32_t>(value));
}

void FormStreamEncoder::WriteDouble(double value) {
    WriteValueType(ValueType::vaDouble);
    WriteUInt64(std::bit_cast<std::uint64_t>(value));
}

void FormStreamEncoder::WriteDate(double value) {
    WriteValueType(ValueType::vaDate);
    WriteUInt64(std::bit_cast<std::uint64_t>(value));
}

void FormStreamEncoder::WriteCurrency(std::int64_t tenThousandths) {
    WriteValueType(ValueType::vaCurrency);
    WriteUInt64(static_cast<std::uint64_t>(tenThousandths));
}

void FormStreamEncoder::WriteBoolean(bool value) { WriteValueType(value ? ValueType::vaTrue : ValueType::vaFalse); }

void FormStreamEncoder::WriteIdent(std::string_view name) {
    WriteValueType(ValueType::vaIdent);
    WriteShortString(name);
}

void FormStreamEncoder::WriteString(std::string_view utf8) { WriteStringAs(ChooseStringType(utf8), utf8); }

// Conversion comes first, so nothing is written when the text does not fit the requested encoding.
void FormStreamEncoder::WriteStringAs(ValueType type, std::string_view utf8) {
    auto raw = [](std::string_view s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    switch (type) {
    case ValueType::vaString:
    case ValueType::vaLString: {
        std::string ansi;
        if (!Utf8ToCp1252(utf8, ansi)) throw EFilerError("Text has characters outside the ANSI code page");
        if (type == ValueType::vaString) {
            // The limit counts the converted bytes: "é" is 2 bytes in UTF-8 but 1 in CP1252.
            if (ansi.size() > 255) throw EFilerError("Text longer than 255 bytes for a short string");
            WriteValueType(type);
            WriteByte(static_cast<std::uint8_t>(ansi.size()));
        } else {
            WriteValueType(type);
            WriteUInt32(static_cast<std::uint32_t>(ansi.size()));
        }
        WriteBytes(raw(ansi));
        return;
    }
    case ValueType::vaUTF8String:
        WriteValueType(type);
        WriteUInt32(static_cast<std::uint32_t>(utf8.size()));
        WriteBytes(raw(utf8));
        return;
    case ValueType::vaWString: {
        std::u16string units;
        if (!Utf8ToUtf16(utf8, units)) throw EFilerError("Text is not valid UTF-8");
        WriteWideString(units);
        return;
    }
    default: throw EFilerError("Not a string value type");
    }
}

// The count is in code units, so a character outside the BMP counts as 2.
void FormStreamEncoder::WriteWideString(std::u16string_view units) {
    WriteValueType(ValueType::vaWString);
    WriteUInt32(static_cast<std::uint32_t>(units.size()));
    for (char16_t u : units) WriteUInt16(u);
}

void FormStreamEncoder::WriteBinary(std::span<const std::uint8_t> bytes) {
    WriteValueType(ValueType::vaBinary);
    WriteUInt32(static_cast<std::uint32_t>(bytes.size()));
    WriteBytes(bytes);
}

// An empty element name is refused because a zero length is the byte that ends the set on reading.
void FormStreamEncoder::WriteSet(const std::vector<std::string>& elements) {
    WriteValueType(ValueType::vaSet);
    for (const auto& e : elements) {
        if (e.empty()) throw EFilerError("Empty set element name");
        WriteShortString(e);
    }
    WriteEndMark();
}

}  // namespace velmora
