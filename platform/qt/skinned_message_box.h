#pragma once
// The window message box: error, information and confirmation boxes with the
// application's title as caption, fixed buttons (OK; Yes and No) and plain
// text (never rich text, since messages carry file and album names).
//
// A message that lists more names than a box shows at a glance (a heading
// line ending in ":" followed by one name a line, as the program's lists
// are written) shows the heading, the names in a scrolling list and how
// many there are, for each list the message holds (a further list follows
// an empty line, under its own heading); the box never grows past the screen it is shown on. The
// names are shown in the order given. A text too long or too wide for a
// plain box within the screen shows in a box of the same limits, where it
// wraps and scrolls. Whatever in a text would move or hide the text around
// it (controls, separators, direction overrides) is shown written out
// (VisibleText), line breaks apart.
//
// Must be used on the GUI thread while a QApplication exists. The parent
// window, when given, must outlive the box.

#include <string>
#include <vector>

#include "platform/message_box.h"

class QWidget;

namespace pictova::platform {

// A list of names under its heading.
struct TListedSection {
  std::string Heading;
  std::vector<std::string> Lines;
};

// A message split into the text above a list and the list's lines, and
// the further lists that follow it, each under its own heading.
struct TListedMessage {
  std::string Heading;
  std::vector<std::string> Lines;
  std::vector<TListedSection> More;
};

// More names than this are shown in a scrolling list.
inline constexpr std::size_t kNamesShownInline = 10;

// The heading (up to and including the first line that ends in ":") and
// the non-empty lines after it, when there are more than kNamesShownInline
// of them in all; nothing otherwise. After an empty line, a line that ends
// in ":" heads a further list (More). Line breaks are "\r\n" or "\n".
bool SplitListedMessage(const std::string& text, TListedMessage& listed);

class TSkinnedMessageBox : public TMessageBox {
 public:
  explicit TSkinnedMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
  bool Show(TMessageKind kind, const std::string& text) override;

 private:
  bool ShowList(TMessageKind kind, const TListedMessage& listed);
  bool ShowLong(TMessageKind kind, const std::string& text);
  QWidget* parent_;
};

}  // namespace pictova::platform
