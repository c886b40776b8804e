/*
 * Implements the notifying line list: each edit calls Changed, which runs OnChange at once or,
 * inside an update, only marks it pending for EndUpdate.
 */
#include "db/components/string_list.h"

namespace pictova::db {

void TStringList::Changed() {
  if (updating_ > 0) {
    pending_ = true;
    return;
  }
  if (OnChange) OnChange();
}

void TStringList::EndUpdate() {
  // An unmatched EndUpdate is ignored; OnChange runs only as the outermost pair closes after a
  // change.
  if (updating_ == 0) return;
  if (--updating_ > 0 || !pending_) return;
  pending_ = false;
  if (OnChange) OnChange();
}

void TStringList::SetStrings(int index, const std::string& line) {
  lines_.at(static_cast<std::size_t>(index)) = line;
  Changed();
}

void TStringList::Add(const std::string& line) {
  lines_.push_back(line);
  Changed();
}

void TStringList::Insert(int index, const std::string& line) {
  // An out-of-range index, such as -1, appends.
  if (index < 0 || index > Count()) index = Count();
  lines_.insert(lines_.begin() + index, line);
  Changed();
}

void TStringList::Delete(int index) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list does not notify.
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // A CR directly before LF ends one line, and a trailing separator adds no empty line:
    // "a\r\n\nb\n" gives a, an empty line, and b.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  Assign(lines);
}

void TStringList::Assign(const std::vector<std::string>& lines) {
  BeginUpdate();
  lines_ = lines;
  // Forcing pending_ makes OnChange run once even when the lines are unchanged, or later if an
  // outer update is still open.
  pending_ = true;
  EndUpdate();
}

}  // namespace pictova::db
