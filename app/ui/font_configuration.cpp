#include "app/ui/font_configuration.h"

#include <dlfcn.h>

#include <thread>

namespace pictova::app::ui {

namespace {

// Joined at the latest when the process ends.
struct TReader {
  std::thread thread;
  ~TReader() {
    if (thread.joinable()) thread.join();
  }
};

std::thread& Reader() {
  static TReader reader;
  return reader.thread;
}

}  // namespace

void ReadFontConfigurationAhead() {
  if (Reader().joinable()) return;
  void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (fontconfig == nullptr) return;
  auto* init = reinterpret_cast<int (*)()>(::dlsym(fontconfig, "FcInit"));
  if (init == nullptr) {
    ::dlclose(fontconfig);
    return;
  }
  Reader() = std::thread([fontconfig, init] {
    init();
    ::dlclose(fontconfig);
  });
}

void AwaitFontConfiguration() {
  if (Reader().joinable()) Reader().join();
}

}  // namespace pictova::app::ui
