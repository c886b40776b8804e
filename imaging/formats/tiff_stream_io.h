#pragma once
// Opens libtiff handles on our streams (internal to the TIFF class).
//
// The library reads, writes and seeks through the stream (offsets from its
// start), asks it for its size, and maps nothing. Its procedures never let
// an exception into the library: a stream exception is kept in the client
// and the library sees a failed call. Errors and warnings go to handlers of
// this handle alone (never to the process-wide ones): the last error text
// is kept, warnings are dropped.

#include <tiffio.h>

#include <exception>

#include "imaging/stream.h"

namespace pictova::imaging {

struct TTiffClient {
  TStream* stream = nullptr;
  std::exception_ptr pending;  // a stream exception met inside the library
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

 private:
  TIFF* tif_ = nullptr;
};

}  // namespace pictova::imaging
