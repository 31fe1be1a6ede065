// Turns the text form of a form description into tokens: names, numbers,
// strings with their escapes decoded, hex blocks and punctuation, each with
// the line it stands on for error messages.
#include "FormTextLexer.h"

#include <cstring>

#include "FormText.h"
#include "toolkit/core/ClassInfo.h"
#include "base/Utf8.h"

namespace velmora::formtext {

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '.'; }

bool IsPlainIdent(std::string_view s) {
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

bool IsKeyword(std::string_view word, std::span<const char* const> keywords) {
    for (const char* k : keywords)
        if (SameText(word, k)) return true;
    return false;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::vector<Token> Tokenize() {
        std::vector<Token> tokens;
        while (true) {
            SkipSpaceAndComments();
            Token t;
            t.line = line_;
            if (pos_ >= text_.size()) {
                tokens.push_back(t);
                return tokens;
            }
            char c = text_[pos_];
            if (IsIdentStart(c)) {
                std::size_t start = pos_;
                while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
                t.kind = TokenKind::Ident;
                t.text = std::string(text_.substr(start, pos_ - start));
                t.callFollows = pos_ < text_.size() && text_[pos_] == '(';
            } else if (IsDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
                LexNumber(t);
            } else if (c == '"') {
                LexString(t);
            } else if (c == '{') {
                LexHex(t);
            } else if (std::strchr("=:()[]<>,", c)) {
                t.kind = TokenKind::Punct;
                t.text = std::string(1, c);
                ++pos_;
            } else {
                throw EFormTextError(line_, std::string("unexpected character '") + c + "'");
            }
            tokens.push_back(std::move(t));
        }
    }

private:
    void SkipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    void LexNumber(Token& t) {
        std::size_t start = pos_;
        bool isFloat = false;
        if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsDigit(text_[pos_ + 1])) {
            isFloat = true;
            ++pos_;
            while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            std::size_t save = pos_++;
            if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
            if (pos_ < text_.size() && IsDigit(text_[pos_])) {
                isFloat = true;
                while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
            } else {
                pos_ = save;
            }
        }
        if (pos_ < text_.size() && IsIdentChar(text_[pos_]))
            throw EFormTextError(line_, "malformed number");
        t.kind = isFloat ? TokenKind::Float : TokenKind::Integer;
        t.text = std::string(text_.substr(start, pos_ - start));
        if (t.text[0] == '+') t.text.erase(0, 1);
    }

    void LexString(Token& t) {
        ++pos_;
        t.kind = TokenKind::String;
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') throw EFormTextError(line_, "unterminated string");
            char c = text_[pos_++];
            if (c == '"') return;
            if (c != '\\') {
                if (static_cast<unsigned char>(c) < 0x20) throw EFormTextError(line_, "control character in a string");
                t.text += c;
                continue;
            }
            if (pos_ >= text_.size()) throw EFormTextError(line_, "unterminated string");
            char e = text_[pos_++];
            switch (e) {
            case '\\': t.text += '\\'; break;
            case '"': t.text += '"'; break;
            case 'n': t.text += '\n'; break;
            case 'r': t.text += '\r'; break;
            case 't': t.text += '\t'; break;
            case 'x': t.text += static_cast<char>(ReadHexDigits(2)); break;
            case 'u': {
                std::u16string unit(1, static_cast<char16_t>(ReadHexDigits(4)));
                t.text += Utf16ToUtf8(unit, true);
                break;
            }
            default: throw EFormTextError(line_, std::string("unknown escape \\") + e);
            }
        }
    }

    unsigned ReadHexDigits(int count) {
        unsigned v = 0;
        for (int i = 0; i < count; ++i) {
            int h = pos_ < text_.size() ? HexValue(text_[pos_]) : -1;
            if (h < 0) throw EFormTextError(line_, "bad hexadecimal escape");
            v = v * 16 + static_cast<unsigned>(h);
            ++pos_;
        }
        return v;
    }

    void LexHex(Token& t) {
        ++pos_;
        t.kind = TokenKind::Hex;
        int pending = -1;
        while (true) {
            if (pos_ >= text_.size()) throw EFormTextError(t.line, "unterminated {hex} block");
            char c = text_[pos_++];
            if (c == '}') break;
            if (c == '\n') {
                ++line_;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') continue;
            int h = HexValue(c);
            if (h < 0) throw EFormTextError(line_, "bad character in {hex} block");
            if (pending < 0) {
                pending = h;
            } else {
                t.text += static_cast<char>(pending * 16 + h);
                pending = -1;
            }
        }
        if (pending >= 0) throw EFormTextError(line_, "odd number of hex digits");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view text) { return Lexer(text).Tokenize(); }

}  // namespace velmora::formtext
