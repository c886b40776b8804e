#pragma once
// Small numeric, path and text routines of the imaging library.
//
// All are pure except CreateTempFile (touches the temporary folder). Errors:
// SafeTrunc and its users throw std::runtime_error for values that do not
// fit 64 bits (NaN, infinities, huge values); CreateTempFile throws when the
// temporary folder is unusable.

#include <chrono>
#include <cstdint>
#include <string>

namespace pictova::imaging {

// Inclusive rectangle as the printing and view code pass them around.
struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

int IntMin(int a, int b);
int IntMax(int a, int b);
long double MinFloat(long double a, long double b);  // b when equal
int ClampInt(int value, int low, int high);          // raised to low, then lowered to high
long double ClampFloat(long double value, long double low, long double high);
void SwapInts(int& a, int& b);
bool AllBitsSet(std::uint32_t value, std::uint32_t mask);

// Truncation towards zero; throws std::runtime_error
// "EnMisc unit: Error in SafeTrunc." when x has no 64-bit integer value.
std::int64_t SafeTrunc(long double x);
std::int32_t CeilFloat(long double x);
std::int64_t FloorFloat(long double x);
// x printed as fixed-point text with `decimals` decimals and read back.
double RoundToDecimals(double x, int decimals);
double PowerFloat(double base, double exponent);  // exp(exponent x ln(base)), base > 0
int RectWidth(const TRect& r);                    // right - left + 1
int RectHeight(const TRect& r);                   // bottom - top + 1

// Nearest integer, halves to the even neighbour, whatever the FPU mode.
long double RoundHalfEven(long double x);

// The path with a delimiter appended unless it already ends in "/", "\" or
// ":" (a drive): "\" for a path that holds backslashes and no "/", else "/".
// "" gives "/".
std::string AddTrailingBackslash(const std::string& path);

// Claims a new file in the temporary folder ($TMPDIR, else /tmp): folder +
// prefix + the first free number from 0 + extension (a "." is put before a
// non-empty extension that lacks one). The file is created empty (mode 0600,
// O_EXCL) so that no other process can take the name between our test and
// our use; the caller overwrites or removes it. Throws std::runtime_error
// "EnMisc.CreateTempFile.GetTempPath failed" when the folder is unusable.
std::string CreateTempFile(const std::string& prefix, const std::string& extension);

// A date or a time as text in a pattern of the date/time format letters
// (d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz,
// am/pm, a/p, ampm, text in quotes; "m" right after an hour means minutes;
// "/" and ":" are written as themselves).
// Month and day names are English; numbers never depend on the locale.
std::string DateToStrWithFormat(const std::string& pattern, std::chrono::sys_days date);
std::string TimeToStrWithFormat(const std::string& pattern, std::chrono::milliseconds time_of_day);

}  // namespace pictova::imaging
