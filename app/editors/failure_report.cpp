/*
 * Collects the items a many-item command failed on, with their reasons, and builds one message
 * grouping them by reason. While a TFailureCatcher lives it takes the album manager's message box
 * and keeps the first error text it is shown. That text waits until Check or Fail ties it to a
 * named item. Report sends any leftover error, and then the grouped list, to the box that was
 * there before.
 */
#include "app/editors/failure_report.h"

#include <map>

#include "app/model/album_manager.h"
#include "app/string_utils.h"
#include "platform/visible_text.h"

namespace pictova::app {

namespace {

// A reason on one line, ending a sentence, so that what follows it reads on.
std::string Sentence(const std::string& reason) {
  // Line breaks become single spaces, and trailing spaces, colons, semicolons and commas are
  // dropped before a full stop is added: "Disk full:\r\nread-only" gives "Disk full: read-only.",
  // and "Locked;\n" gives "Locked.". An empty reason stays empty.
  std::string line;
  for (char ch : reason) {
    const bool lines_end = ch == '\r' || ch == '\n';
    if (!lines_end) {
      line += ch;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  while (!line.empty() && (line.back() == ':' || line.back() == ';' || line.back() == ',')) line.pop_back();
  if (line.empty()) return line;
  if (line.back() != '.' && line.back() != '!' && line.back() != '?') line += '.';
  return line;
}

}  // namespace

void TFailureList::Add(std::string name, std::string reason) {
  failures_.emplace_back(std::move(name), std::move(reason));
}

std::string TFailureList::Text(const std::string& heading, const std::string& group) const {
  // Reasons in the order they were first met, each with its items.
  std::vector<std::string> reasons;
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& [name, reason] : failures_) {
    // The normalised sentence is the key, so reasons that differ only in line breaks or final
    // punctuation fall into one group.
    const std::string key = Sentence(reason);
    auto& list = names[key];
    // A list is empty only on its first insertion, so `reasons` keeps first-seen order, which the
    // alphabetical map alone would lose.
    if (list.empty()) reasons.push_back(key);
    list.push_back(name);
  }
  std::vector<std::string> own;
  for (const std::string& reason : reasons) {
    const auto& list = names[reason];
    // An empty reason gives the bare name with no colon.
    if (list.size() == 1) own.push_back(platform::VisibleText(list.front()) + (reason.empty() ? "" : ": " + reason));
  }
  std::string text;
  if (!own.empty()) {
    SortNames(own);
    text = heading;
    for (const std::string& line : own) text += "\r\n" + line;
  }
  for (const std::string& reason : reasons) {
    std::vector<std::string> list = names[reason];
    if (list.size() < 2) continue;
    if (!text.empty()) text += "\r\n\r\n";
    // A shared empty reason leaves `group` alone as the heading.
    text += reason.empty() ? group : reason + " " + group;
    text += NameList(std::move(list));
  }
  return text;
}

// `manager_` is declared before `previous_`, so it is bound before DivertErrors is called on it.
TFailureCatcher::TFailureCatcher(TAlbumManager& manager) : manager_(manager), previous_(manager.DivertErrors(this)) {}

TFailureCatcher::~TFailureCatcher() { manager_.DivertErrors(previous_); }

bool TFailureCatcher::Show(platform::TMessageKind kind, const std::string& text) {
  // Only errors are held back; any other kind of message goes straight to the box that was there
  // before.
  if (kind != platform::TMessageKind::mkError) return previous_->Show(kind, text);
  // The first error of an item is its reason; what followed from it adds nothing.
  if (caught_.empty()) caught_ = text;
  return true;
}

bool TFailureCatcher::Check(const std::string& name) {
  if (caught_.empty()) return false;
  // The string is cleared after the move so that the next Check sees nothing caught.
  list_.Add(name, std::move(caught_));
  caught_.clear();
  return true;
}

void TFailureCatcher::Fail(const std::string& name, const std::string& reason) {
  // An error caught since the last call wins over `reason`.
  if (!Check(name)) list_.Add(name, reason);
}

void TFailureCatcher::Report(const std::string& heading, const std::string& group) {
  // Anything caught after the last item is no item's: shown as it is.
  if (!caught_.empty()) {
    previous_->Error(caught_);
    caught_.clear();
  }
  if (list_.Empty()) return;
  previous_->Error(list_.Text(heading, group));
  // The list is emptied so that a second Report does not repeat it.
  list_ = TFailureList();
}

}  // namespace pictova::app
