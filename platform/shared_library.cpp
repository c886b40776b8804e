/*
 * Loads a shared library on first use and looks up its symbols, turning each loader failure into
 * std::runtime_error. Symbol goes through Handle, which opens the library once under the
 * process-wide mutex and keeps the handle; Loaded only asks the loader and opens nothing.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

namespace pictova::platform {

namespace {

// dlerror's text is per thread but is overwritten by the next failing call.
std::mutex g_load_mutex;

}  // namespace

void* TSharedLibrary::Handle() const {
  std::lock_guard lock(g_load_mutex);
  if (handle_ == nullptr) {
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* error = ::dlerror();
      throw std::runtime_error(std::string("The library ") + soname_ + " could not be loaded" +
                               (error != nullptr ? std::string(": ") + error : std::string(".")));
    }
  }
  return handle_;
}

void* TSharedLibrary::Symbol(const char* name) const {
  void* handle = Handle();
  std::lock_guard lock(g_load_mutex);
  ::dlerror();
  void* address = ::dlsym(handle, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("The library ") + soname_ + " has no " + name + ".");
  }
  return address;
}

bool TSharedLibrary::Loaded() const {
  // RTLD_NOLOAD answers a handle only when the library is already mapped, and the dlclose drops
  // the reference this check took.
  void* handle = ::dlopen(soname_, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace pictova::platform
