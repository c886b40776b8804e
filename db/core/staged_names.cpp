/*
 * Builds, recognises and clears away the temporary names of staged files. NewStagedTempName
 * appends ".tmp" and eight random lowercase hex digits to the target, and IsStagedTempName checks
 * for exactly that tail. RemoveStagedLeftovers lists a folder and deletes each file with such a
 * name that can still be opened exclusively.
 */
#include "db/core/staged_names.h"

#include <random>
#include <vector>

#include "db/core/os_layer.h"

namespace pictova::db {

namespace {

constexpr char kTempMark[] = ".tmp";
constexpr std::size_t kTempMarkLength = sizeof kTempMark - 1;
constexpr std::size_t kTempDigits = 8;

}  // namespace

std::string NewStagedTempName(const std::string& target) {
  // One generator per thread, seeded once, so concurrent callers share no state.
  static thread_local std::mt19937 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdef";
  std::string name = target + kTempMark;
  for (std::size_t i = 0; i < kTempDigits; ++i) name += digits[random() % 16];
  return name;
}

bool IsStagedTempName(const std::string& name) {
  // A target's name comes first: the mark and digits alone are no name.
  if (name.size() <= kTempMarkLength + kTempDigits) return false;
  const std::size_t mark = name.size() - kTempDigits - kTempMarkLength;
  if (name.compare(mark, kTempMarkLength, kTempMark) != 0) return false;
  for (std::size_t i = mark + kTempMarkLength; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void RemoveStagedLeftovers(const std::string& folder) {
  std::vector<std::string> names;
  if (!CurrentOSLayer().ListFolderFiles(folder, names)) return;
  // Adds a slash only when one is needed, so that listed names join the folder into a path.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    if (!IsStagedTempName(name)) continue;
    const std::string path = prefix + name;
    // Held by its writer: the exclusive open is refused.
    const TFileHandle held = OSOpenFile(path, false, true, false, false);
    if (held == InvalidFileHandle) continue;
    OSCloseFile(held);
    OSDeleteFile(path, true);
  }
}

}  // namespace pictova::db
