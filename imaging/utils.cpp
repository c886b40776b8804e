/*
 * Numeric helpers, a path delimiter helper, a temporary-file claimer and a date/time formatter.
 * CeilFloat and FloorFloat are built on SafeTrunc, so they throw for the same inputs it refuses.
 * DateToStrWithFormat and TimeToStrWithFormat both hand their value to the shared FormatDateTime:
 * the first passes midnight as the time, and the second passes a fixed day as the date.
 * FormatDateTime scans the pattern twice, once for an am/pm marker and once to emit text.
 */
#include "imaging/utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace pictova::imaging {

int IntMin(int a, int b) { return a < b ? a : b; }
int IntMax(int a, int b) { return a > b ? a : b; }
long double MinFloat(long double a, long double b) { return a < b ? a : b; }

int ClampInt(int value, int low, int high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

long double ClampFloat(long double value, long double low, long double high) {
  // A NaN value comes back as low, because fmax drops the NaN; when low exceeds high the result is
  // high.
  return std::fmin(std::fmax(value, low), high);
}

void SwapInts(int& a, int& b) {
  const int t = a;
  a = b;
  b = t;
}

bool AllBitsSet(std::uint32_t value, std::uint32_t mask) { return (value & mask) == mask; }

std::int64_t SafeTrunc(long double x) {
  // 2^63 is exactly representable; anything at or beyond it (or NaN) has no
  // 64-bit value, which the platform reported as a floating-point fault.
  constexpr long double kLimit = 9223372036854775808.0L;
  // The test is negated so that NaN, for which both comparisons are false, also throws.
  if (!(x > -kLimit - 1.0L && x < kLimit)) {
    throw std::runtime_error("EnMisc unit: Error in SafeTrunc.");
  }
  return static_cast<std::int64_t>(x);
}

std::int32_t CeilFloat(long double x) {
  const std::int64_t t = SafeTrunc(x);
  // Truncation goes towards zero, so only a positive fraction moves up: 2.3 gives t 2 and then 3,
  // while -2.3 gives t -2 with a fraction of -0.3 and stays -2.
  return static_cast<std::int32_t>(x - static_cast<long double>(t) > 0 ? t + 1 : t);
}

std::int64_t FloorFloat(long double x) {
  const std::int64_t t = SafeTrunc(x);
  // Mirrors CeilFloat: -2.3 truncates to -2, the fraction -0.3 is below 0, so the result is -3,
  // while 2.3 stays 2.
  return x - static_cast<long double>(t) < 0 ? t - 1 : t;
}

double RoundToDecimals(double x, int decimals) {
  // NaN and infinities come back unchanged, and negative decimal counts act as 0.
  if (!std::isfinite(x)) return x;
  if (decimals < 0) decimals = 0;
  std::array<char, 400> text{};
  // The text is the correctly rounded decimal form of the exact binary value, so 2.675 (stored
  // just below it) with 2 decimals reads back as 2.67.
  auto res = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed,
                           decimals);
  // Text that does not fit the buffer leaves x unchanged, for example 1e308 with 100 decimals
  // needs about 410 characters.
  if (res.ec != std::errc()) return x;
  double value = x;
  std::from_chars(text.data(), res.ptr, value);
  return value;
}

// A zero base with a positive exponent gives 0 (log is minus infinity), and a negative base gives
// NaN.
double PowerFloat(double base, double exponent) { return std::exp(exponent * std::log(base)); }

// Both edges count, so left 0 and right 9 give 10.
int RectWidth(const TRect& r) { return r.right - r.left + 1; }
int RectHeight(const TRect& r) { return r.bottom - r.top + 1; }

long double RoundHalfEven(long double x) {
  // Only exact halves take this path: 2.5 gives 2 times round(1.25), which is 2; 3.5 gives 2 times
  // round(1.75), which is 4; -2.5 gives -2.
  if (std::fabs(x - std::trunc(x)) == 0.5L) return 2.0L * std::round(x / 2.0L);
  return std::round(x);  // halves away from zero, but no halves are left
}

std::string AddTrailingBackslash(const std::string& path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\' || path.back() == ':')) {
    return path;
  }
  // A path written with backslashes only (as outside text may carry one)
  // goes on in its own style.
  const bool backslashes = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  return path + (backslashes ? "\\" : "/");
}

std::string CreateTempFile(const std::string& prefix, const std::string& extension) {
  // An empty TMPDIR counts as unset.
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
  struct stat st {};
  // The folder must exist, be a folder, and be writable and searchable before any name is tried.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw std::runtime_error("EnMisc.CreateTempFile.GetTempPath failed");
  }
  // folder cannot be empty here, since it is either a non-empty TMPDIR or "/tmp".
  if (folder.back() != '/') folder += '/';
  std::string ext = extension;
  if (!ext.empty() && ext.front() != '.') ext = "." + ext;
  // O_EXCL makes creation fail with EEXIST when the name is taken, so the number climbs: prefix
  // "img" with "png" tries img0.png, then img1.png, and so on. Any other error throws.
  for (unsigned long n = 0;; ++n) {
    std::string name = folder + prefix + std::to_string(n) + ext;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) throw std::runtime_error("EnMisc.CreateTempFile.GetTempPath failed");
  }
}

namespace {

// Indexed by month number minus one; the day tables are indexed by weekday::c_encoding, where
// Sunday is 0.
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Padding never cuts: Padded(7, 2) gives "07" and Padded(123, 2) gives "123".
std::string Padded(long long value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// word must be lower case, since only the text side is lowered; a text that ends before the word
// fails.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) {
      return false;
    }
  }
  return true;
}

std::string FormatDateTime(const std::string& pattern, std::chrono::sys_days date,
                           std::chrono::milliseconds time) {
  using namespace std::chrono;
  const year_month_day ymd{date};
  const weekday wd{date};
  // Times are wrapped into one day, so -1000 ms becomes 86399000, which is 23:59:59.000.
  long long ms = time.count() % 86400000;
  if (ms < 0) ms += 86400000;
  const long long hour = ms / 3600000;
  const long long minute = ms / 60000 % 60;
  const long long second = ms / 1000 % 60;
  const long long milli = ms % 1000;
  // When the pattern has an am/pm marker, hours count 12-hour style.
  bool twelve = false;
  // The whole pattern is scanned first, so an hour written before the marker is also shown in
  // 12-hour form.
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (StartsWithNoCase(pattern, at, "am/pm") || StartsWithNoCase(pattern, at, "a/p") ||
        StartsWithNoCase(pattern, at, "ampm")) {
      twelve = true;
    }
  }
  // Hour 0 shows as 12, 12 as 12, and 13 as 1.
  const long long shown_hour = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

  std::string out;
  // Set by an hour field and cleared by any other field; literal characters leave it alone, so the
  // "mm" in "hh:mm" still means minutes.
  bool after_hour = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A run counts the same letter in any case, so "Mm" is a two-letter month field.
    std::size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == lc) {
      ++run;
    }
    // Quoted text is copied without its quotes; an unclosed quote takes the rest of the pattern.
    if (c == '"' || c == '\'') {
      const std::size_t end = pattern.find(c, i + 1);
      out += pattern.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? pattern.size() : end + 1;
      continue;
    }
    if (lc == 'a' && StartsWithNoCase(pattern, i, "am/pm")) {
      // Before noon the pattern's own two letters are copied, keeping their case; after noon the
      // case of the first letter picks "pm" or "PM".
      out += hour < 12 ? pattern.substr(i, 2) : (pattern[i] == 'a' ? "pm" : "PM");
      i += 5;
      continue;
    }
    if (lc == 'a' && StartsWithNoCase(pattern, i, "a/p")) {
      out += hour < 12 ? pattern.substr(i, 1) : (pattern[i] == 'a' ? "p" : "P");
      i += 3;
      continue;
    }
    if (lc == 'a' && StartsWithNoCase(pattern, i, "ampm")) {
      // This marker is always upper case.
      out += hour < 12 ? "AM" : "PM";
      i += 4;
      continue;
    }
    switch (lc) {
      case 'y':
        // One or two y give the year modulo 100 in two digits; three or more give four digits.
        out += run <= 2 ? Padded(static_cast<int>(ymd.year()) % 100, 2)
                        : Padded(static_cast<int>(ymd.year()), 4);
        after_hour = false;
        break;
      case 'm':
        if (after_hour) {
          out += Padded(minute, run >= 2 ? 2 : 1);
          after_hour = false;
          break;
        }
        // m and mm give the month number, mmm the short name, and four or more the long name.
        if (run <= 2) {
          out += Padded(static_cast<unsigned>(ymd.month()), static_cast<int>(run));
        } else {
          const unsigned m = static_cast<unsigned>(ymd.month()) - 1;
          out += run == 3 ? kShortMonths[m % 12] : kLongMonths[m % 12];
        }
        break;
      case 'd':
        if (run <= 2) {
          out += Padded(static_cast<unsigned>(ymd.day()), static_cast<int>(run));
        } else {
          // ddd gives the short day name, and four or more give the long name.
          out += run == 3 ? kShortDays[wd.c_encoding()] : kLongDays[wd.c_encoding()];
        }
        after_hour = false;
        break;
      case 'h':
        out += Padded(shown_hour, run >= 2 ? 2 : 1);
        after_hour = true;
        break;
      case 'n':
        out += Padded(minute, run >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 's':
        out += Padded(second, run >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'z':
        // Only three or more z pad: 5 ms gives "5" with z and "005" with zzz.
        out += run >= 3 ? Padded(milli, 3) : std::to_string(milli);
        after_hour = false;
        break;
      default:
        // Any other character, including "/" and ":", is copied once for each place in its run.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

}  // namespace

std::string DateToStrWithFormat(const std::string& pattern, std::chrono::sys_days date) {
  return FormatDateTime(pattern, date, std::chrono::milliseconds(0));
}

std::string TimeToStrWithFormat(const std::string& pattern, std::chrono::milliseconds time_of_day) {
  using namespace std::chrono;
  // The fixed day gives the date letters in a time pattern something to print.
  return FormatDateTime(pattern, sys_days{year{1899} / December / 30}, time_of_day);
}

}  // namespace pictova::imaging
