#pragma once
// A shared library loaded the first time the program needs it rather than
// at start: most runs never read a TIFF file or check a password, and each
// library the loader maps at start delays the first window.
//
// `soname` is the library's run-time name (libfoo.so.N), as the build
// found it. The handle stays open for the life of the process, so the
// addresses it hands out never dangle. Both calls are thread-safe.

#include <string>

namespace pictova::platform {

class TSharedLibrary {
 public:
  explicit TSharedLibrary(const char* soname) : soname_(soname) {}
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  // Loads the library (once) and answers the address of `name`; throws
  // std::runtime_error naming the library or the symbol when either is
  // missing.
  void* Symbol(const char* name) const;

  // Typed form: `Function<decltype(&::foo)>("foo")`.
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  // Whether the process holds the library now, loaded by us or anyone.
  bool Loaded() const;

 private:
  void* Handle() const;

  const char* soname_;
  mutable void* handle_ = nullptr;
};

}  // namespace pictova::platform
