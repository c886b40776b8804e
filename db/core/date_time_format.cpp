/*
 * Compiles a date-time format string into a flat list of TFormatItem values, then uses that list
 * both to write a TDateTime as text and to read text back into a date and a time. The scanner
 * expands the shorthand letters into built-in formats one level deep, and decides for each hour
 * whether it is a twelve-hour hour from the marker that follows it. The reader matches items in
 * order into TParts, backtracking only over the optional time group of c. ReadDateTimeText then
 * checks the parts against each other and encodes them, placing two-digit years in a 100-year
 * window around the current year.
 */
#include "db/core/date_time_format.h"

#include <algorithm>
#include <cstddef>

namespace pictova::db {

namespace {

constexpr const char* kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
// Index 0 is Sunday, matching the weekday computed when writing.
constexpr const char* kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Built-in formats that the d, t and c shorthands expand to.
constexpr char kShortDateFormat[] = "yyyy-mm-dd";
constexpr char kLongDateFormat[] = "dddd, mmmm dd, yyyy";
constexpr char kShortTimeFormat[] = "hh:mm";
constexpr char kLongTimeFormat[] = "hh:mm:ss";

// ASCII letters only; other bytes, including UTF-8 bytes, are compared unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// False when the word would run past the text's end.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Upper(text[at + i]) != Upper(word[i])) return false;
  }
  return true;
}

bool IsNumber(TFormatItemKind kind) {
  return kind == fiYear || kind == fiMonth || kind == fiDay || kind == fiHour || kind == fiMinute || kind == fiSecond ||
         kind == fiMSec;
}

// Pads with leading zeros but never cuts: Padded(12345, 4) is "12345".
std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

class TFormatScanner {
 public:
  explicit TFormatScanner(std::vector<TFormatItem>& items) : items_(items) {}

  // The short and long date and time forms are scanned at depth 1, where
  // the letters that stand for them stand for nothing.
  void Scan(std::string_view format, int depth) {
    // Hours of this level whose clock is not known yet: the first marker,
    // hour or other "a" after them decides it.
    std::vector<std::size_t> open;
    // Sets the clock of every hour still waiting and empties the list.
    const auto decide = [&](bool twelve) {
      for (const std::size_t at : open) items_[at].TwelveHour = twelve;
      open.clear();
    };
    char lastToken = 0;
    std::size_t i = 0;
    while (i < format.size()) {
      const char raw = format[i];
      char token = Upper(raw);
      if (token >= 'A' && token <= 'Z') {
        // Only letters update lastToken, so in "hh:mm" the m after h (across the colon) means
        // minutes.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // countRun extends count over a case-insensitive run of the same letter.
      std::size_t count = 1;
      const auto countRun = [&] {
        while (i + count < format.size() && Upper(format[i + count]) == Upper(raw)) ++count;
      };
      switch (token) {
        case '\'':
        case '"': {
          const std::size_t end = format.find(raw, i + 1);
          // An unclosed quote takes the rest of the format; an empty quoted text adds nothing.
          const std::size_t stop = end == std::string_view::npos ? format.size() : end;
          AddText(format.substr(i + 1, stop - i - 1));
          i = end == std::string_view::npos ? format.size() : end + 1;
          continue;
        }
        case 'Y':
          countRun();
          // y or yy writes two digits, three or more y write four.
          AddNumber(fiYear, count <= 2 ? 2 : 4);
          break;
        case 'M':
          countRun();
          if (count <= 2) {
            // Digits 0 means unpadded: m writes 3, mm writes 03; mmm and longer write names.
            AddNumber(fiMonth, count == 1 ? 0 : 2);
          } else {
            AddName(fiMonthName, count != 3);
          }
          break;
        case 'N':
          countRun();
          AddNumber(fiMinute, count == 1 ? 0 : 2);
          break;
        case 'D':
          countRun();
          if (count <= 2) {
            AddNumber(fiDay, count == 1 ? 0 : 2);
          } else if (count <= 4) {
            // ddd is the short day name, dddd the long; five d expand to the short date and six or
            // more to the long date, only at depth 0.
            AddName(fiDayName, count == 4);
          } else if (depth == 0) {
            Scan(count == 5 ? kShortDateFormat : kLongDateFormat, 1);
          }
          break;
        case 'H':
          countRun();
          decide(false);
          // A new hour first settles the earlier waiting hours as 24-hour, then waits itself.
          open.push_back(items_.size());
          AddNumber(fiHour, count == 1 ? 0 : 2);
          break;
        case 'S':
          countRun();
          AddNumber(fiSecond, count == 1 ? 0 : 2);
          break;
        case 'Z':
          countRun();
          // z writes unpadded, two or more z write three digits.
          AddNumber(fiMSec, count == 1 ? 0 : 3);
          break;
        case 'T':
          countRun();
          if (depth == 0) Scan(count == 1 ? kShortTimeFormat : kLongTimeFormat, 1);
          break;
        case 'C':
          if (depth == 0) {
            // c leaves count at 1, so each c of a run expands again.
            Scan(kShortDateFormat, 1);
            const std::size_t group = items_.size();
            TFormatItem item;
            item.Kind = fiTimeIfSet;
            items_.push_back(std::move(item));
            AddText(" ");
            Scan(kLongTimeFormat, 1);
            // Span counts the items of the group: " " plus the five of hh:mm:ss gives 6, which the
            // writer and reader skip to leave the time out.
            items_[group].Span = items_.size() - group - 1;
          }
          break;
        case 'A':
          if (StartsWithNoCase(format, i, "AM/PM")) {
            // The marker texts keep the letters as the format writes them: "am/pm" writes am and
            // pm.
            AddMarker(format.substr(i, 2), format.substr(i + 3, 2));
            count = 5;
          } else if (StartsWithNoCase(format, i, "A/P")) {
            AddMarker(format.substr(i, 1), format.substr(i + 2, 1));
            count = 3;
          } else if (StartsWithNoCase(format, i, "AMPM")) {
            AddMarker("AM", "PM");
            count = 4;
          } else {
            // A lone a is literal text and settles waiting hours as 24-hour.
            AddText(format.substr(i, 1));
            decide(false);
            break;
          }
          // A marker makes waiting hours twelve-hour; a marker placed before an hour does not
          // affect it.
          decide(true);
          break;
        default: AddText(format.substr(i, 1)); break;
      }
      i += count;
    }
    // Hours with no marker after them are 24-hour.
    decide(false);
  }

 private:
  void AddText(std::string_view text) {
    if (text.empty()) return;
    TFormatItem item;
    item.Text = std::string(text);
    items_.push_back(std::move(item));
  }
  void AddNumber(TFormatItemKind kind, std::uint8_t digits) {
    TFormatItem item;
    item.Kind = kind;
    item.Digits = digits;
    items_.push_back(std::move(item));
  }
  void AddName(TFormatItemKind kind, bool longName) {
    TFormatItem item;
    item.Kind = kind;
    item.LongName = longName;
    items_.push_back(std::move(item));
  }
  void AddMarker(std::string_view am, std::string_view pm) {
    TFormatItem item;
    item.Kind = fiAmPm;
    item.Text = std::string(am);
    item.PmText = std::string(pm);
    items_.push_back(std::move(item));
  }

  std::vector<TFormatItem>& items_;
};

// Reading.

enum TPart { ptYear, ptShortYear, ptMonth, ptDay, ptHour, ptTwelveHour, ptMinute, ptSecond, ptMSec, ptCount };

// Short and four-digit years are kept apart so that a format with both can be checked for
// agreement.
struct TParts {
  std::int32_t Value[ptCount] = {};
  bool Seen[ptCount] = {};
  int Pm = -1;  // -1: no marker read

  // A part written twice must read the same both times.
  bool Set(TPart part, std::int32_t value) {
    // A part read twice with different values fails the read, e.g. dd and d reading 05 and 06.
    if (Seen[part] && Value[part] != value) return false;
    Seen[part] = true;
    Value[part] = value;
    return true;
  }
};

class TTextReader {
 public:
  TTextReader(std::string_view text, const std::vector<TFormatItem>& items) : text_(text), items_(items) {
    // Whether the format reads milliseconds; without them a stray fraction of a second is passed
    // over.
    for (const TFormatItem& item : items) hasMSec_ = hasMSec_ || item.Kind == fiMSec;
  }

  bool ReadAll() { return ReadFrom(0); }

  const TParts& Parts() const { return parts_; }

 private:
  // Reads the items from `first` on and then the end of the text. The time
  // part of c is written, after a blank, only for a time other than
  // midnight: it is read when the rest then reads too, and passed over
  // otherwise (a bounded number of times, so that no format takes long).
  bool ReadFrom(std::size_t first) {
    for (std::size_t i = first; i < items_.size(); ++i) {
      const TFormatItem& item = items_[i];
      if (item.Kind == fiTimeIfSet) {
        // Tried only when a blank follows and the shared budget allows; the parts and position are
        // saved so a failed attempt leaves no trace.
        if (tries_ > 0 && at_ < text_.size() && text_[at_] == ' ') {
          --tries_;
          const TParts parts = parts_;
          const std::size_t at = at_;
          // This reads all remaining items and the end of text, so success completes the whole
          // read.
          if (ReadFrom(i + 1)) return true;
          parts_ = parts;
          at_ = at;
        }
        // The group is treated as absent and reading goes on after it.
        i += item.Span;
        continue;
      }
      if (!ReadItem(item, i + 1)) return false;
    }
    SkipBlanks();
    // Trailing blanks are allowed; any other text left over fails.
    return at_ == text_.size();
  }

  bool ReadItem(const TFormatItem& item, std::size_t next) {
    switch (item.Kind) {
      case fiText: return ReadText(item.Text);
      case fiMonthName: {
        const int month = ReadName(kLongMonthNames, kShortMonthNames, 12);
        return month >= 0 && parts_.Set(ptMonth, month + 1);
      }
      // The day name is consumed but neither stored nor checked against the date.
      case fiDayName: return ReadName(kLongDayNames, kShortDayNames, 7) >= 0;
      case fiAmPm: return ReadMarker(item);
      default: return ReadNumber(item, next);
    }
  }

  void SkipBlanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }

  bool ReadText(const std::string& text) {
    for (const char c : text) {
      // A blank in the format matches any number of blanks, including none: ", " matches "," and
      // ",   ".
      if (c == ' ') {
        SkipBlanks();
      } else if (at_ < text_.size() && Upper(text_[at_]) == Upper(c)) {
        ++at_;
      } else {
        return false;
      }
    }
    return true;
  }

  // Whether what follows item `next` on may begin with a digit once blanks
  // are passed over.
  bool DigitMayFollow(std::size_t next) const {
    // Blank-only texts are passed over; a name or marker item gives false.
    for (std::size_t i = next; i < items_.size(); ++i) {
      const TFormatItem& item = items_[i];
      if (item.Kind == fiText) {
        const std::size_t first = item.Text.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        return IsDigit(item.Text[first]);
      }
      return IsNumber(item.Kind) || item.Kind == fiTimeIfSet;
    }
    return false;
  }

  static std::size_t WidestDigits(const TFormatItem& item) {
    // Even an unpadded item is cut at two digits, three for milliseconds, when a digit may follow:
    // hhnn reads "0930" as 09 and 30.
    if (item.Digits > 0) return item.Digits;
    return item.Kind == fiMSec ? 3 : 2;
  }

  bool ReadNumber(const TFormatItem& item, std::size_t next) {
    SkipBlanks();
    std::size_t run = 0;
    while (at_ + run < text_.size() && IsDigit(text_[at_ + run])) ++run;
    if (run == 0) return false;
    // Before another number the width tells where this one ends.
    if (DigitMayFollow(next)) run = std::min(run, WidestDigits(item));
    // At most nine digits, so the value stays below 2^31.
    if (run > 9) return false;
    std::int32_t value = 0;
    for (std::size_t k = 0; k < run; ++k) value = value * 10 + (text_[at_ + k] - '0');
    at_ += run;
    bool ok = true;
    switch (item.Kind) {
      // One or two digits read as a short year even under yyyy.
      case fiYear: ok = parts_.Set(run <= 2 ? ptShortYear : ptYear, value); break;
      case fiMonth: ok = parts_.Set(ptMonth, value); break;
      case fiDay: ok = parts_.Set(ptDay, value); break;
      case fiHour: ok = parts_.Set(item.TwelveHour ? ptTwelveHour : ptHour, value); break;
      case fiMinute: ok = parts_.Set(ptMinute, value); break;
      case fiSecond:
        ok = parts_.Set(ptSecond, value);
        PassFraction(next);
        break;
      default: ok = parts_.Set(ptMSec, value); break;
    }
    return ok;
  }

  // A fraction of a second after the seconds of a format that writes no
  // milliseconds, as another writer may add it, is passed over.
  void PassFraction(std::size_t next) {
    if (hasMSec_ || at_ + 1 >= text_.size() || text_[at_] != '.' || !IsDigit(text_[at_ + 1])) return;
    // The fraction is left alone when the next format item itself starts with a dot, so that item
    // can match it.
    if (next < items_.size() && items_[next].Kind == fiText && items_[next].Text[0] == '.') return;
    ++at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
  }

  // The index of the long or else short name at the reading position, or -1.
  int ReadName(const char* const* longNames, const char* const* shortNames, int count) {
    // Long names are tried first, so "June" is not read as "Jun" with "e" left over.
    for (const char* const* names : {longNames, shortNames}) {
      for (int k = 0; k < count; ++k) {
        const std::string_view name(names[k]);
        if (StartsWithNoCase(text_, at_, name)) {
          at_ += name.size();
          return k;
        }
      }
    }
    return -1;
  }

  // AM or PM, or A or P for a one-letter marker (what follows it may begin
  // with an M); a missing marker reads as before noon.
  bool ReadMarker(const TFormatItem& item) {
    const bool oneLetter = item.Text.size() == 1;
    int pm = -1;
    if (StartsWithNoCase(text_, at_, oneLetter ? "A" : "AM")) pm = 0;
    if (StartsWithNoCase(text_, at_, oneLetter ? "P" : "PM")) pm = 1;
    // A missing marker consumes nothing and leaves Pm at -1, which the caller treats as before
    // noon.
    if (pm < 0) return true;
    // Two markers in the text must agree.
    if (parts_.Pm >= 0 && parts_.Pm != pm) return false;
    parts_.Pm = pm;
    at_ += oneLetter ? 1 : 2;
    return true;
  }

  std::string_view text_;
  const std::vector<TFormatItem>& items_;
  std::size_t at_ = 0;
  // Shared by all nested attempts, so the backtracking stays bounded however many c groups the
  // format holds.
  int tries_ = 32;
  bool hasMSec_ = false;
  TParts parts_;
};

bool HasItem(const std::vector<TFormatItem>& items, TFormatItemKind kind) {
  for (const TFormatItem& item : items) {
    if (item.Kind == kind) return true;
  }
  return false;
}

}  // namespace

std::vector<TFormatItem> ScanDateTimeFormat(std::string_view format) {
  std::vector<TFormatItem> items;
  TFormatScanner(items).Scan(format, 0);
  return items;
}

void AppendDateTimeText(std::string& out, const std::vector<TFormatItem>& items, TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  // On a value outside the valid dates the decoders leave zeros; month 0 skips the month names.
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  const auto number = [&](int shown, std::uint8_t digits) {
    out += digits == 0 ? std::to_string(shown) : Padded(shown, digits);
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TFormatItem& item = items[i];
    switch (item.Kind) {
      case fiText: out += item.Text; break;
      // yy writes 1999 as "99"; yyyy pads to four digits.
      case fiYear: number(item.Digits == 2 ? year % 100 : year, item.Digits); break;
      case fiMonth: number(month, item.Digits); break;
      case fiMonthName:
        if (month >= 1) out += item.LongName ? kLongMonthNames[month - 1] : kShortMonthNames[month - 1];
        break;
      case fiDay: number(day, item.Digits); break;
      case fiDayName: {
        // IsoDayOfWeek gives Sunday as 7, which % 7 turns into index 0 of the Sunday-first tables.
        const int weekday = IsoDayOfWeek(value) % 7;  // 0 Sunday
        out += item.LongName ? kLongDayNames[weekday] : kShortDayNames[weekday];
        break;
      }
      case fiHour:
        // Hour 0 writes 12, 13 writes 1, 12 stays 12.
        number(item.TwelveHour ? (hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour)) : hour, item.Digits);
        break;
      case fiMinute: number(minute, item.Digits); break;
      case fiSecond: number(second, item.Digits); break;
      case fiMSec: number(msec, item.Digits); break;
      case fiAmPm: out += hour >= 12 ? item.PmText : item.Text; break;
      case fiTimeIfSet:
        // Exactly midnight to the second leaves the time out; milliseconds are not looked at.
        if (hour == 0 && minute == 0 && second == 0) i += item.Span;
        break;
    }
  }
}

bool ReadDateTimeText(std::string_view text, const std::vector<TFormatItem>& items, int currentYear,
                      TReadDateTime& read) {
  TTextReader reader(text, items);
  if (!reader.ReadAll()) return false;
  const TParts& parts = reader.Parts();
  read = TReadDateTime{};
  // A date is encoded only when year, month and day were all read; otherwise HasDate stays false.
  if ((parts.Seen[ptYear] || parts.Seen[ptShortYear]) && parts.Seen[ptMonth] && parts.Seen[ptDay]) {
    int year = parts.Value[ptYear];
    if (!parts.Seen[ptYear]) {
      if (currentYear == 0) {
        int month = 0, day = 0;
        // currentYear 0 means the current local year.
        DecodeDate(CurrentDateTime(), currentYear, month, day);
      }
      const int window = currentYear - 50;
      year = parts.Value[ptShortYear] + window / 100 * 100;
      // The century is chosen so the year falls in currentYear - 50 to currentYear + 49: with
      // 2030, "75" gives 2075 and "85" gives 1985.
      if (year < window) year += 100;
    } else if (parts.Seen[ptShortYear] && year % 100 != parts.Value[ptShortYear]) {
      return false;
    }
    if (!TryEncodeDate(year, parts.Value[ptMonth], parts.Value[ptDay], read.Date)) return false;
    read.HasDate = true;
  }
  int hour = parts.Value[ptHour];
  if (parts.Seen[ptTwelveHour]) {
    const int offset = parts.Pm == 1 ? 12 : 0;
    const int twelve = parts.Value[ptTwelveHour];
    // 12 AM gives 0, 12 PM gives 12, 3 PM gives 15; a twelve-hour value above 12 then fails
    // TryEncodeTime.
    const int shown = twelve == 12 ? offset : twelve + offset;
    if (parts.Seen[ptHour] && shown != hour) return false;
    hour = shown;
  }
  // Parts not read are 0, so the time is always encoded; any out-of-range part fails the whole
  // read.
  return TryEncodeTime(hour, parts.Value[ptMinute], parts.Value[ptSecond], parts.Value[ptMSec], read.Time);
}

bool NamesWholeDate(const std::vector<TFormatItem>& items) {
  return HasItem(items, fiYear) && (HasItem(items, fiMonth) || HasItem(items, fiMonthName)) && HasItem(items, fiDay);
}

bool NamesTimeOfDay(const std::vector<TFormatItem>& items) {
  return HasItem(items, fiHour) || HasItem(items, fiMinute) || HasItem(items, fiSecond) || HasItem(items, fiMSec);
}

// True when an unpadded number is directly followed by another number or by text starting with a
// digit, where only the reader's width limits separate the two.
bool RunsNumbersTogether(const std::vector<TFormatItem>& items) {
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (!IsNumber(items[i].Kind) || items[i].Digits != 0) continue;
    const TFormatItem& next = items[i + 1];
    if (IsNumber(next.Kind) || (next.Kind == fiText && IsDigit(next.Text[0]))) return true;
  }
  return false;
}

}  // namespace pictova::db
