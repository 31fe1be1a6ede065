// Reads the text form of a form description into the binary form: objects,
// properties and every value form, with the tag each one names or the
// encoder's own choice where it names none.
#include "FormText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "FormStream.h"
#include "FormTextLexer.h"
#include "toolkit/core/ClassInfo.h"

namespace velmora {

using namespace formtext;

namespace {

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<std::uint8_t> Parse() {
        out_.WriteSignature();
        if (Peek().kind == TokenKind::End) throw Error(Peek(), "no object in the description");
        ParseObject(0);
        if (Peek().kind != TokenKind::End) throw Error(Peek(), "text after the end of the top object");
        return out_.Take();
    }

private:
    static EFormTextError Error(const Token& t, const std::string& message) { return EFormTextError(t.line, message); }

    const Token& Peek() const { return tokens_[index_]; }
    const Token& Next() {
        const Token& t = tokens_[index_];
        if (t.kind != TokenKind::End) ++index_;
        return t;
    }
    bool IsPunct(const Token& t, char c) const { return t.kind == TokenKind::Punct && t.text[0] == c; }
    bool IsWord(const Token& t, std::string_view word) const {
        return t.kind == TokenKind::Ident && t.text == word && !t.callFollows;
    }
    void Expect(char c) {
        const Token& t = Next();
        if (!IsPunct(t, c)) throw Error(t, std::string("expected '") + c + "'" + Describe(t));
    }
    static std::string Describe(const Token& t) {
        if (t.kind == TokenKind::End) return " at the end of the text";
        if (t.kind == TokenKind::String) return " before a string";
        return " before '" + t.text + "'";
    }
    bool IsObjectStart(const Token& t) const {
        return IsWord(t, "object") || IsWord(t, "inherited") || IsWord(t, "inline");
    }

    // A name: a plain identifier or a string, at most 255 bytes.
    std::string ParseName(const char* what) {
        const Token& t = Next();
        if (t.kind != TokenKind::Ident && t.kind != TokenKind::String)
            throw Error(t, std::string("expected ") + what + Describe(t));
        if (t.text.size() > 255) throw Error(t, std::string(what) + " longer than 255 bytes");
        return t.text;
    }

    void ParseObject(int depth) {
        if (depth > kMaxNestingDepth) throw Error(Peek(), "objects nested too deeply");
        ObjectPrefix prefix;
        const Token& first = Next();
        if (IsWord(first, "object")) {
        } else if (IsWord(first, "inherited") || IsWord(first, "inline")) {
            --index_;
            while (IsWord(Peek(), "inherited") || IsWord(Peek(), "inline"))
                prefix.flags |= Next().text == "inherited" ? ffInherited : ffInline;
        } else {
            throw Error(first, "expected 'object', 'inherited' or 'inline'" + Describe(first));
        }
        std::string name = ParseName("a component name");
        Expect(':');
        std::string className = ParseName("a class name");
        if (IsPunct(Peek(), '[')) {
            Next();
            prefix.flags |= ffChildPos;
            const Token& at = Peek();
            ValueType type;
            prefix.childPos = ParseIntegerValue(type);
            if (type == ValueType::vaInt64) throw Error(at, "child position needs an 8, 16 or 32-bit integer");
            prefix.childPosType = type;
            Expect(']');
        }
        if (Peek().kind == TokenKind::Ident && Peek().text == "prefix" && Peek().callFollows) {
            Next();
            Expect('(');
            const Token& t = Next();
            std::int64_t bits = 0;
            // Only the bit that no keyword expresses; 0 keeps an empty prefix byte.
            if (t.kind != TokenKind::Integer || !ParseInt(t.text, bits) || (bits != 0 && bits != 8))
                throw Error(t, "prefix() takes 0 or 8");
            prefix.flags |= static_cast<unsigned>(bits);
            prefix.present = true;
            Expect(')');
        }
        out_.WritePrefix(prefix);
        out_.WriteShortString(className);
        out_.WriteShortString(name);

        bool childSeen = false;
        while (true) {
            const Token& t = Peek();
            if (IsWord(t, "end")) {
                Next();
                break;
            }
            if (t.kind == TokenKind::End) throw Error(t, "missing 'end' of object " + name);
            if (IsObjectStart(t)) {
                if (!childSeen) out_.WriteEndMark();
                childSeen = true;
                ParseObject(depth + 1);
                continue;
            }
            if (childSeen) throw Error(t, "property after a child object");
            ParseProperty(depth);
        }
        if (!childSeen) out_.WriteEndMark();
        out_.WriteEndMark();
    }

    void ParseProperty(int depth) {
        const Token& at = Peek();
        std::string name = ParseName("a property name");
        if (name.empty()) throw Error(at, "empty property name");
        Expect('=');
        out_.WriteShortString(name);
        ParseValue(depth);
    }

    static bool ParseInt(const std::string& text, std::int64_t& value) {
        auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        return r.ec == std::errc() && r.ptr == text.data() + text.size();
    }

    // An integer token or intN(n); reports the tag it asks for.
    std::int64_t ParseIntegerValue(ValueType& type) {
        const Token& t = Next();
        std::int64_t value = 0;
        if (t.kind == TokenKind::Integer) {
            if (!ParseInt(t.text, value)) throw Error(t, "integer out of range");
            type = ChooseIntegerType(value);
            return value;
        }
        if (t.kind == TokenKind::Ident && t.callFollows) {
            static const std::pair<const char*, ValueType> kSized[] = {
                {"int8", ValueType::vaInt8}, {"int16", ValueType::vaInt16},
                {"int32", ValueType::vaInt32}, {"int64", ValueType::vaInt64}};
            for (auto& [fn, tag] : kSized)
                if (t.text == fn) {
                    Expect('(');
                    const Token& n = Next();
                    if (n.kind != TokenKind::Integer || !ParseInt(n.text, value)) throw Error(n, "expected an integer");
                    if (tag != ValueType::vaInt64 && ChooseIntegerType(value) > tag)
                        throw Error(n, "integer does not fit " + t.text);
                    Expect(')');
                    type = tag;
                    return value;
                }
        }
        throw Error(t, "expected an integer" + Describe(t));
    }

    template <class F>
    F ParseFloatArg(const Token& t) {
        F value{};
        auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
        if (r.ec != std::errc() || r.ptr != t.text.data() + t.text.size()) throw Error(t, "number out of range");
        return value;
    }

    // The argument of a float form: a number, or its stored bytes in hex.
    template <class F, std::size_t N>
    std::array<std::uint8_t, N> ParseFloatBytes() {
        Expect('(');
        const Token& t = Next();
        std::array<std::uint8_t, N> bytes{};
        if (t.kind == TokenKind::Hex) {
            if (t.text.size() != N) throw Error(t, "expected " + std::to_string(N) + " bytes");
            std::memcpy(bytes.data(), t.text.data(), N);
        } else if (t.kind == TokenKind::Integer || t.kind == TokenKind::Float) {
            F value = ParseFloatArg<F>(t);
            if constexpr (N == 10) {
                bytes = DoubleToExtended(static_cast<double>(value));
            } else {
                auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(F)>>(value);
                std::memcpy(bytes.data(), raw.data(), N);
            }
        } else {
            throw Error(t, "expected a number or {hex bytes}" + Describe(t));
        }
        Expect(')');
        return bytes;
    }

    std::int64_t ParseCurrency() {
        Expect('(');
        const Token& t = Next();
        if (t.kind != TokenKind::Integer && t.kind != TokenKind::Float) throw Error(t, "expected a number");
        std::string digits = t.text;
        bool negative = !digits.empty() && digits[0] == '-';
        if (negative) digits.erase(0, 1);
        std::size_t dot = digits.find('.');
        std::string whole = digits.substr(0, dot);
        std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
        if (fraction.size() > 4 || whole.find_first_of("eE") != std::string::npos ||
            fraction.find_first_of("eE") != std::string::npos)
            throw Error(t, "currency takes at most four decimals");
        fraction.resize(4, '0');
        std::uint64_t magnitude = 0;
        for (char c : whole + fraction) {
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) throw Error(t, "currency out of range");
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        }
        std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (magnitude > limit) throw Error(t, "currency out of range");
        Expect(')');
        return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    std::string ParseStringArg() {
        Expect('(');
        const Token& t = Next();
        if (t.kind != TokenKind::String) throw Error(t, "expected a string" + Describe(t));
        Expect(')');
        return t.text;
    }

    void ParseValue(int depth) {
        if (depth > kMaxNestingDepth) throw Error(Peek(), "values nested too deeply");
        const Token& t = Peek();
        try {
            switch (t.kind) {
            case TokenKind::Integer: {
                ValueType type;
                std::int64_t v = ParseIntegerValue(type);
                out_.WriteIntegerAs(type, v);
                return;
            }
            case TokenKind::Float: Next(); out_.WriteFloat(ParseFloatArg<double>(t)); return;
            case TokenKind::String: Next(); out_.WriteString(t.text); return;
            case TokenKind::Hex:
                Next();
                out_.WriteBinary({reinterpret_cast<const std::uint8_t*>(t.text.data()), t.text.size()});
                return;
            case TokenKind::Punct: ParseCompound(depth); return;
            case TokenKind::Ident: ParseWordValue(); return;
            case TokenKind::End: throw Error(t, "expected a value at the end of the text");
            }
        } catch (const EFormTextError&) {
            throw;
        } catch (const Exception& e) {
            throw Error(t, e.Message());
        }
    }

    void ParseWordValue() {
        const Token& t = Next();
        if (!t.callFollows) {
            if (SameText(t.text, "true")) return out_.WriteBoolean(true);
            if (SameText(t.text, "false")) return out_.WriteBoolean(false);
            if (SameText(t.text, "nil")) return out_.WriteNil();
            if (SameText(t.text, "null")) return out_.WriteNull();
            if (IsKeyword(t.text, kObjectKeywords)) throw Error(t, "expected a value before '" + t.text + "'");
            if (t.text.size() > 255) throw Error(t, "identifier longer than 255 bytes");
            return out_.WriteIdent(t.text);
        }
        const std::string& fn = t.text;
        if (fn == "int8" || fn == "int16" || fn == "int32" || fn == "int64") {
            --index_;
            ValueType type;
            std::int64_t v = ParseIntegerValue(type);
            return out_.WriteIntegerAs(type, v);
        }
        if (fn == "extended") return out_.WriteExtendedBytes(ParseFloatBytes<double, 10>());
        if (fn == "single") {
            out_.WriteValueType(ValueType::vaSingle);
            return out_.WriteBytes(ParseFloatBytes<float, 4>());
        }
        if (fn == "double" || fn == "date") {
            out_.WriteValueType(fn == "double" ? ValueType::vaDouble : ValueType::vaDate);
            return out_.WriteBytes(ParseFloatBytes<double, 8>());
        }
        if (fn == "currency") return out_.WriteCurrency(ParseCurrency());
        if (fn == "ident") {
            Expect('(');
            const Token& n = Next();
            if (n.kind != TokenKind::Ident && n.kind != TokenKind::String) throw Error(n, "expected a name");
            Expect(')');
            return out_.WriteIdent(n.text);
        }
        if (fn == "string") return out_.WriteStringAs(ValueType::vaString, ParseStringArg());
        if (fn == "lstring") return out_.WriteStringAs(ValueType::vaLString, ParseStringArg());
        if (fn == "utf8string") return out_.WriteStringAs(ValueType::vaUTF8String, ParseStringArg());
        if (fn == "wstring") return out_.WriteStringAs(ValueType::vaWString, ParseStringArg());
        throw Error(t, "unknown value form " + fn + "()");
    }

    void ParseCompound(int depth) {
        const Token& t = Next();
        switch (t.text[0]) {
        case '(':
            out_.WriteListBegin();
            while (!IsPunct(Peek(), ')')) {
                // vaNull is the list's own end mark, so it cannot be an element.
                if (Peek().kind == TokenKind::Ident && !Peek().callFollows && SameText(Peek().text, "null"))
                    throw Error(Peek(), "null cannot be a list element");
                ParseValue(depth + 1);
                if (IsPunct(Peek(), ',')) Next();
            }
            Next();
            out_.WriteEndMark();
            return;
        case '[':
            out_.WriteValueType(ValueType::vaSet);
            while (!IsPunct(Peek(), ']')) {
                const Token& at = Peek();
                std::string element = ParseName("a set element");
                if (element.empty()) throw Error(at, "empty set element");
                out_.WriteShortString(element);
                if (IsPunct(Peek(), ',')) Next();
            }
            Next();
            out_.WriteEndMark();
            return;
        case '<':
            out_.WriteCollectionBegin();
            while (!IsPunct(Peek(), '>')) {
                const Token& it = Next();
                if (!IsWord(it, "item")) throw Error(it, "expected 'item' or '>'" + Describe(it));
                if (Peek().kind == TokenKind::Integer ||
                    (Peek().kind == TokenKind::Ident && Peek().callFollows && Peek().text.starts_with("int"))) {
                    const Token& at = Peek();
                    ValueType type;
                    std::int64_t index = ParseIntegerValue(type);
                    if (type == ValueType::vaInt64) throw Error(at, "item index needs an 8, 16 or 32-bit integer");
                    out_.WriteIntegerAs(type, index);
                }
                out_.WriteListBegin();
                while (!IsWord(Peek(), "end")) {
                    if (Peek().kind == TokenKind::End) throw Error(Peek(), "missing 'end' of a collection item");
                    ParseProperty(depth + 1);
                }
                Next();
                out_.WriteEndMark();
            }
            Next();
            out_.WriteEndMark();
            return;
        default: throw Error(t, "expected a value" + Describe(t));
        }
    }

    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    FormStreamEncoder out_;
};

}  // namespace

std::vector<std::uint8_t> FormTextToBinary(std::string_view text) { return Parser(Tokenize(text)).Parse(); }

}  // namespace velmora
