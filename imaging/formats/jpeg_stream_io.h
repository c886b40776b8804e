#pragma once
// Glue between the JPEG library and our streams (internal to the JPEG class).
//
// The library reports fatal errors through its error manager, which here
// jumps back (longjmp) to the nearest JpegCall instead of ending the process;
// no C++ exception ever crosses the library's C frames. Stream errors raised
// inside the library's callbacks are caught there, kept in the error manager
// and thrown again by ThrowJpegFailure once the library has been left.
//
// Inside a JpegCall body only library functions may run: nothing there may
// own memory or have a destructor, because a longjmp would skip it.

#include <csetjmp>
#include <cstdio>
#include <exception>

#include <jpeglib.h>

#include "imaging/stream.h"

namespace pictova::imaging {

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  std::exception_ptr pending;  // a stream error met inside a callback
};

// Standard error routines, except that errors jump back and warnings are
// only counted (never printed).
jpeg_error_mgr* InitJpegErrorManager(JpegErrorManager& manager);

// Runs `body` (library calls only); false when the library failed.
template <class Body>
[[gnu::noinline]] bool JpegCall(JpegErrorManager& manager, Body&& body) {
  if (setjmp(manager.jump) != 0) return false;
  body();
  return true;
}

// Throws the kept stream error, or std::runtime_error with the library's
// own message text.
[[noreturn]] void ThrowJpegFailure(const JpegErrorManager& manager);

inline constexpr std::size_t kJpegStreamBlock = 4096;

// Reads the stream in 4096-byte blocks. A stream that is empty at the first
// read is an error; one that ends early gets an end-of-image marker and a
// warning, so a truncated file loads with the rows decoded so far.
struct JpegStreamSource {
  jpeg_source_mgr pub;
  TStream* stream;
  JpegErrorManager* errors;
  bool start_of_file;
  JOCTET buffer[kJpegStreamBlock];
};
void AttachJpegStreamSource(j_decompress_ptr cinfo, JpegStreamSource& source, TStream& stream,
                            JpegErrorManager& errors);

// Writes the stream in 4096-byte blocks.
struct JpegStreamDestination {
  jpeg_destination_mgr pub;
  TStream* stream;
  JpegErrorManager* errors;
  JOCTET buffer[kJpegStreamBlock];
};
void AttachJpegStreamDestination(j_compress_ptr cinfo, JpegStreamDestination& destination,
                                 TStream& stream, JpegErrorManager& errors);

}  // namespace pictova::imaging
