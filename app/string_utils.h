#pragma once
// Text helpers of the editors. Texts are UTF-8 byte strings; tokens and
// delimiters match bytewise.

#include <string>
#include <string_view>
#include <vector>

namespace pictova::app {

// Replaces every occurrence of `token`, left to right; text inserted by a
// replacement is not searched again. An empty token changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view token, std::string_view replacement);

// Splits at every `delimiter`. Two delimiters in a row give an empty piece
// between them; a text ending with the delimiter gives no empty last piece;
// an empty text gives no piece.
std::vector<std::string> SplitString(std::string_view text, char delimiter);

// Bytewise comparison with ASCII letters folded to upper case: negative,
// zero or positive.
int CompareText(std::string_view a, std::string_view b);

// Names in the order a message lists them: by CompareText, bytewise
// between names that differ only in letter case.
void SortNames(std::vector<std::string>& names);
// A message's list: each name after a line break ("\r\n"), in SortNames
// order, made visible (platform::VisibleText): a name's own line break or
// direction override never breaks or turns the list.
std::string NameList(std::vector<std::string> names);

// ASCII-only upper case (other bytes, UTF-8 included, are left alone).
std::string AnsiUpperCase(std::string_view text);

}  // namespace pictova::app
