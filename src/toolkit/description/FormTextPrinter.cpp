// Writes a binary form description as text that the parser turns back into
// the same bytes: every value in the form that names its tag where the
// encoder's own choice would differ, and every string quoted so that the
// lexer gives back its bytes exactly.
#include "FormText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "FormStream.h"
#include "FormTextLexer.h"
#include "base/Utf8.h"

namespace velmora {

using namespace formtext;

namespace {

std::string Hex(std::span<const std::uint8_t> bytes, const std::string& indent) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += (i % 32 == 0) ? "\n" + indent + "  " : " ";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out + "}";
}

// Quotes bytes so that the lexer gives them back exactly.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    auto hex = [](unsigned v, int width) {
        static const char* digits = "0123456789ABCDEF";
        std::string h;
        for (int k = width - 1; k >= 0; --k) h += digits[(v >> (4 * k)) & 15];
        return h;
    };
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20 || b == 0x7F)
                    out += "\\u" + hex(b, 4);
                else
                    out += static_cast<char>(b);
            }
            continue;
        }
        // Multi-byte: a well-formed sequence stays literal, a surrogate kept
        // from UTF-16 becomes \u, anything else is written byte by byte.
        const std::size_t start = i;
        const std::optional<char32_t> c = DecodeUtf8At(s, i, Surrogates::Allowed);
        if (!c)
            out += "\\x" + hex(b, 2);
        else if (*c >= 0xD800 && *c <= 0xDFFF)
            out += "\\u" + hex(*c, 4);
        else
            out += s.substr(start, i - start);
    }
    return out + "\"";
}

std::string Name(std::string_view s) {
    if (IsPlainIdent(s) && !IsKeyword(s, kObjectKeywords) && s != "prefix") return std::string(s);
    return Quote(s);
}

template <class F>
std::string FormatNumber(F value, bool forceFloat) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, r.ptr);
    if (forceFloat && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

class Printer {
public:
    explicit Printer(std::span<const std::uint8_t> data) : in_(data) {}

    std::string Print() {
        try {
            in_.ReadSignature();
            PrintObject("", 0);
        } catch (EReadError& e) {
            e.SetMessage("at byte " + std::to_string(in_.Position()) + ": " + e.Message());
            throw;
        }
        if (!in_.AtEnd()) out_ += "# " + std::to_string(in_.Size() - in_.Position()) + " bytes after the description\n";
        return std::move(out_);
    }

private:
    void PrintObject(const std::string& indent, int depth) {
        if (depth > kMaxNestingDepth) throw EReadError("Invalid stream format");
        ObjectPrefix prefix = in_.ReadPrefix();
        std::string className = in_.ReadShortString();
        std::string name = in_.ReadShortString();
        std::string header;
        if (prefix.flags & ffInherited) header += "inherited ";
        if (prefix.flags & ffInline) header += "inline ";
        if (header.empty()) header = "object ";
        header += Name(name) + ": " + Name(className);
        if (prefix.flags & ffChildPos) header += " [" + Integer(prefix.childPosType, prefix.childPos) + "]";
        if (prefix.present && (prefix.flags == 0 || (prefix.flags & 8)))
            header += " prefix(" + std::to_string(prefix.flags & 8) + ")";
        out_ += indent + header + "\n";
        while (!in_.EndOfList()) {
            std::string property = in_.ReadShortString();
            out_ += indent + "  " + Name(property) + " = " + Value(indent + "  ", depth) + "\n";
        }
        while (!in_.EndOfList()) PrintObject(indent + "  ", depth + 1);
        out_ += indent + "end\n";
    }

    static std::string Integer(ValueType type, std::int64_t value) {
        if (ChooseIntegerType(value) == type) return std::to_string(value);
        const char* fn = type == ValueType::vaInt8 ? "int8" : type == ValueType::vaInt16 ? "int16"
                         : type == ValueType::vaInt32 ? "int32" : "int64";
        return std::string(fn) + "(" + std::to_string(value) + ")";
    }

    // One value of any kind, in the form the parser reads back to the same
    // bytes.
    std::string Value(const std::string& indent, int depth) {
        if (depth > kMaxNestingDepth) throw EReadError("Invalid stream format");
        ValueType type = in_.ReadValueType();
        switch (type) {
        case ValueType::vaNull: return "null";
        case ValueType::vaFalse: return "False";
        case ValueType::vaTrue: return "True";
        case ValueType::vaNil: return "nil";
        case ValueType::vaInt8:
        case ValueType::vaInt16:
        case ValueType::vaInt32:
        case ValueType::vaInt64: return Integer(type, in_.ReadIntegerPayload(type));
        case ValueType::vaExtended: return Extended(indent);
        case ValueType::vaSingle:
        case ValueType::vaDouble:
        case ValueType::vaDate: return Floating(type, indent);
        case ValueType::vaCurrency: return Currency();
        case ValueType::vaIdent: return Ident();
        case ValueType::vaString:
        case ValueType::vaLString:
        case ValueType::vaUTF8String:
        case ValueType::vaWString: return Text(type);
        case ValueType::vaBinary: return Hex(in_.ReadBytes(in_.ReadUInt32()), indent);
        case ValueType::vaSet: return Set();
        case ValueType::vaList: return List(indent, depth);
        case ValueType::vaCollection: return Collection(indent, depth);
        }
        throw EReadError("Invalid property value");
    }

    // A plain number where the encoder would write the same ten bytes from
    // it, the bytes themselves otherwise.
    std::string Extended(const std::string& indent) {
        auto bytes = in_.ReadExtendedPayload();
        double d = ExtendedToDouble(bytes);
        if (std::isfinite(d) && DoubleToExtended(d) == bytes) return FormatNumber(d, true);
        return "extended(" + Hex(bytes, indent) + ")";
    }

    // single, double and date: the number, or its bytes when it is none.
    std::string Floating(ValueType type, const std::string& indent) {
        if (type == ValueType::vaSingle) {
            auto b = in_.ReadBytes(4);
            float f;
            std::memcpy(&f, b.data(), 4);
            return "single(" + (std::isfinite(f) ? FormatNumber(f, false) : Hex(b, indent)) + ")";
        }
        auto b = in_.ReadBytes(8);
        double d;
        std::memcpy(&d, b.data(), 8);
        std::string fn = type == ValueType::vaDouble ? "double(" : "date(";
        return fn + (std::isfinite(d) ? FormatNumber(d, false) : Hex(b, indent)) + ")";
    }

    // Four decimal places, exactly, from the scaled integer.
    std::string Currency() {
        auto v = static_cast<std::int64_t>(in_.ReadUInt64());
        std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        std::string fraction = std::to_string(magnitude % 10000);
        fraction.insert(0, 4 - fraction.size(), '0');
        return std::string("currency(") + (v < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction +
               ")";
    }

    std::string Ident() {
        std::string name = in_.ReadShortString();
        if (IsPlainIdent(name) && !IsKeyword(name, kValueKeywords) && !IsKeyword(name, kObjectKeywords)) return name;
        return "ident(" + (IsPlainIdent(name) ? name : Quote(name)) + ")";
    }

    // The string kinds: bare where the encoder would choose the same kind
    // for the text, named otherwise.
    std::string Text(ValueType type) {
        auto raw = [](std::span<const std::uint8_t> b) {
            return std::string(reinterpret_cast<const char*>(b.data()), b.size());
        };
        switch (type) {
        case ValueType::vaString:
        case ValueType::vaLString: {
            std::string bytes = type == ValueType::vaString ? raw(in_.ReadBytes(in_.ReadByte()))
                                                             : raw(in_.ReadBytes(in_.ReadUInt32()));
            std::string text = Cp1252ToUtf8(bytes);
            if (ChooseStringType(text) == type) return Quote(text);
            return std::string(type == ValueType::vaString ? "string(" : "lstring(") + Quote(text) + ")";
        }
        case ValueType::vaUTF8String: {
            std::string bytes = raw(in_.ReadBytes(in_.ReadUInt32()));
            if (IsValidUtf8(bytes) && ChooseStringType(bytes) == type) return Quote(bytes);
            return "utf8string(" + Quote(bytes) + ")";
        }
        default: {
            std::string text = Utf16ToUtf8(in_.ReadWideStringPayload(), true);
            if (IsValidUtf8(text) && ChooseStringType(text) == type) return Quote(text);
            return "wstring(" + Quote(text) + ")";
        }
        }
    }

    std::string Set() {
        std::string out = "[";
        for (std::string e = in_.ReadShortString(); !e.empty(); e = in_.ReadShortString())
            out += (out.size() > 1 ? ", " : "") + Name(e);
        return out + "]";
    }

    std::string List(const std::string& indent, int depth) {
        std::string out = "(";
        while (!in_.EndOfList()) out += (out.size() > 1 ? ", " : "") + Value(indent, depth + 1);
        return out + ")";
    }

    // Items, each with its index where one was written, and its properties.
    std::string Collection(const std::string& indent, int depth) {
        std::string out = "<";
        while (!in_.EndOfList()) {
            ValueType t = in_.ReadValueType();
            out += "\n" + indent + "  item";
            if (t == ValueType::vaInt8 || t == ValueType::vaInt16 || t == ValueType::vaInt32) {
                out += " " + Integer(t, in_.ReadIntegerPayload(t));
                t = in_.ReadValueType();
            }
            if (t != ValueType::vaList) throw EReadError("Invalid property value");
            while (!in_.EndOfList()) {
                std::string property = in_.ReadShortString();
                out += "\n" + indent + "    " + Name(property) + " = " + Value(indent + "    ", depth + 1);
            }
            out += "\n" + indent + "  end";
        }
        return out + (out.size() > 1 ? "\n" + indent + ">" : ">");
    }

    FormStreamDecoder in_;
    std::string out_;
};

}  // namespace

std::string FormBinaryToText(std::span<const std::uint8_t> data) { return Printer(data).Print(); }

}  // namespace velmora
