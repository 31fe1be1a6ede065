// The lexical side of the text form of a form description, shared by the
// parser that reads the text and the printer that writes it: the tokens, and
// the rules for identifiers and keywords that decide what the printer may
// write bare and what it must quote. Internal to the description layer.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::formtext {

enum class TokenKind { End, Ident, Integer, Float, String, Hex, Punct };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // identifier, number text, decoded string bytes, hex bytes, punctuation
    int line = 1;
    bool callFollows = false;  // an identifier directly followed by '('
};

// The tokens of the text, ending with one End token. Throws EFormTextError.
std::vector<Token> Tokenize(std::string_view text);

bool IsIdentStart(char c);
bool IsIdentChar(char c);
// Whether the lexer reads s as one identifier token.
bool IsPlainIdent(std::string_view s);

inline constexpr const char* kObjectKeywords[] = {"object", "inherited", "inline", "end", "item"};
inline constexpr const char* kValueKeywords[] = {"true", "false", "nil", "null"};
// Keywords compare without regard to ASCII case, as names in a description do.
bool IsKeyword(std::string_view word, std::span<const char* const> keywords);

}  // namespace velmora::formtext
