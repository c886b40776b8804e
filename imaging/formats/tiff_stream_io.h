#pragma once
// Opens libtiff handles on our streams (internal to the TIFF class).
//
// The library reads, writes and seeks through the stream (offsets from its
// start) and asks it for its size. A memory stream opened for reading is
// also handed to the library as a mapped file: libtiff's unmapped path
// refuses uncompressed tiles it reads for its RGBA reader. Its procedures never let
// an exception into the library: a stream exception is kept in the client
// and the library sees a failed call. Errors and warnings go to handlers of
// this handle alone (never to the process-wide ones): the last error text
// is kept, warnings are dropped.

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "imaging/stream.h"

namespace pictova::imaging {

struct TTiffClient {
  TStream* stream = nullptr;
  std::exception_ptr pending;  // a stream exception met inside the library
  const std::uint8_t* mapped = nullptr;  // the bytes of a memory stream, for reading
  std::size_t mapped_size = 0;
  char last_error[512] = {};
};

// Closes the handle however the scope ends.
class TTiffHandle {
 public:
  // `mode`: libtiff's open mode ("r", "w", "a" ...). nullptr when the library
  // refuses the stream.
  TTiffHandle(TTiffClient& client, const char* mode);
  ~TTiffHandle();
  TTiffHandle(const TTiffHandle&) = delete;
  TTiffHandle& operator=(const TTiffHandle&) = delete;
  TIFF* get() const { return tif_; }
  // Closes the handle (writing what the library still holds), then throws
  // the stream exception the client kept, if any: the library goes on after
  // a failed read or write (appending to a file it cannot read back starts
  // a new one), so every call ends here to report what it met.
  void Close();

 private:
  TTiffClient& client_;
  TIFF* tif_ = nullptr;
};

}  // namespace pictova::imaging
