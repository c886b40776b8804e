#pragma once
// TSafeObject: base of every engine object that callers hold by pointer
// (databases, BLOB buffers, cursors, statements).
//
// The constructor stamps the engine signature into the object and enters it
// in the process's registry of live engine objects; the base destructor
// clears the stamp and leaves the registry before the memory is released.
// TSafeObject::IsValidObject tells a live engine object from null, a freed
// one or a foreign pointer: it consults the registry before it reads the
// object, so it never reads freed memory. It is safe from any thread; an
// object being destroyed on another thread is reported as not valid once its
// base destructor has started.

#include <cstdint>
#include <string>

namespace pictova::db {

// The engine's signature text: ten characters, the default signature of the
// engine object and the stamp of every TSafeObject.
inline constexpr char DefaultEngineSignature[] = "Vellum 1.0";

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // True when the pointer is a live engine object carrying the stamp.
  static bool IsValidObject(const TSafeObject* object);
  // The same for the object called on. Not virtual: a virtual call on a
  // stale pointer would read the freed object before the registry is asked.
  bool IsValidObject() const { return IsValidObject(this); }
  // The stamp's text: the engine signature while the object lives.
  std::string Signature() const;

 private:
  // Length byte, then up to 10 bytes.
  std::uint8_t signature_[11];
};

}  // namespace pictova::db
