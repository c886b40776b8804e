#pragma once
// Loader threads' inserts, as the concurrency test and its writer process
// run them: rows spread over threads, each row inserted by the photo
// INSERT on a session and a database component of its own, in a
// transaction committed with a flush.

#include <string>
#include <vector>

#include "catalogue_statements.h"

namespace pictova::db::components_test {

// The photo of an Id: a 6 KB thumbnail that depends on the Id alone.
TTestPhoto ConcurrencyPhoto(const std::string& folder, std::int32_t id);
inline constexpr std::size_t kConcurrencyThumbnailSize = 6 * 1024;

// Inserts Ids first .. first + rows - 1 from `threads` threads; answers
// the failures' messages (none when every row went in).
std::vector<std::string> InsertPhotosInThreads(const std::string& folder, std::int32_t first, int rows, int threads);

}  // namespace pictova::db::components_test
