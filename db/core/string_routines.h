#pragma once
// Plain string routines on std::string values (short and long strings),
// which the evaluator's string functions and the SQL engine build on.
// Positions are 1-based byte positions, 0 meaning "not found".

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace pictova::db {

using TCharSet = std::bitset<256>;

// count copies; none for count < 1.
std::string RepeatString(std::string_view text, int count);
// The first / last count characters; the whole text when it is shorter.
std::string LeftString(std::string_view text, int count);
std::string RightString(std::string_view text, int count);
// count characters from the 1-based start (a start below 1 counts as 1).
std::string MidString(std::string_view text, int start, int count);
// Puts `fill` in front until the text is `length` long.
std::string PadLeft(std::string_view text, int length, char fill);
int StringPos(std::string_view substring, std::string_view text);
// Position of the last occurrence.
int LastPos(std::string_view substring, std::string_view text);
// head := the text before the first separator; text := the rest after it.
// Without a separator head is the whole text and text becomes empty.
void SplitFirst(std::string& text, std::string_view separator, std::string& head);
// Clears the list and adds the heads until the text is empty ("a,,b" gives
// a, "" and b; "a,b," gives a and b).
void SplitToStringList(std::string_view text, std::string_view separator, std::vector<std::string>& list);
// Deletes every CR and LF.
std::string RemoveLineBreaks(std::string_view text);
// Scanning from the end, every doubled quote becomes one; a quote other
// than '"' and '\'' stands for both of them.
std::string CollapseDoubledQuotes(char quote, std::string_view text);
// The members 1 to 255 in order, and back.
std::string CharSetToString(const TCharSet& set);
TCharSet StringToCharSet(std::string_view text);
inline void StringToCharSet(std::string_view text, TCharSet& set) { set = StringToCharSet(text); }
// Makes one pointer list an exact copy of another (capacity, count, items).
void CopyListPointers(std::vector<void*>& destination, const std::vector<void*>& source);

}  // namespace pictova::db
