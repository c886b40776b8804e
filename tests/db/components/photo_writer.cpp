// A second process that inserts photo rows from its own loader threads:
//   db_components_photo_writer <folder> <first Id> <rows> <threads> <start file>
// It begins once the start file exists, so that its inserts overlap the
// test's own; it prints each failure and exits 1 when there was one.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "photo_inserts.h"

int main(int argc, char** argv) {
  using namespace pictova::db::components_test;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s folder first rows threads start-file\n", argv[0]);
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(argv[5])) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no start\n");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<std::string> failures =
      InsertPhotosInThreads(argv[1], std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]));
  for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
