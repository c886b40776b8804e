/*
 * Connects libtiff to a TStream. TTiffHandle opens the library with a TTiffClient's address as its
 * handle, and the procedures below pass reads, writes, seeks and size queries on to client.stream.
 * A stream exception is stored in client.pending while the library sees a failed result; Close
 * rethrows it after closing, but the destructor only closes. When reading a non-empty memory
 * stream, its bytes are also offered to the library as a mapped file.
 */
#include "imaging/formats/tiff_stream_io.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "imaging/formats/tiff_graphic.h"
#include "imaging/formats/tiff_library.h"

namespace pictova::imaging {

namespace {

// This cast is valid only because the constructor passes &client as the library's handle, so the
// client must outlive the TIFF.
TTiffClient& Client(thandle_t handle) { return *static_cast<TTiffClient*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  TTiffClient& c = Client(handle);
  if (size < 0) return -1;
  // A later failure overwrites pending, so only the most recent stream exception reaches Close.
  try {
    return static_cast<tmsize_t>(c.stream->Read(buffer, static_cast<std::size_t>(size)));
  } catch (...) {
    c.pending = std::current_exception();
    return -1;
  }
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  TTiffClient& c = Client(handle);
  if (size < 0) return -1;
  try {
    return static_cast<tmsize_t>(c.stream->Write(buffer, static_cast<std::size_t>(size)));
  } catch (...) {
    c.pending = std::current_exception();
    return -1;
  }
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  TTiffClient& c = Client(handle);
  // Any whence other than SEEK_CUR or SEEK_END is taken as an offset from the start.
  const TSeekOrigin origin = whence == SEEK_CUR ? soCurrent : whence == SEEK_END ? soEnd : soBeginning;
  try {
    return static_cast<toff_t>(c.stream->Seek(static_cast<std::int64_t>(offset), origin));
  } catch (...) {
    c.pending = std::current_exception();
    return static_cast<toff_t>(-1);
  }
}

// Closing the TIFF does nothing to the stream itself.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
  TTiffClient& c = Client(handle);
  try {
    return static_cast<toff_t>(c.stream->Size());
  } catch (...) {
    c.pending = std::current_exception();
    // A failed size query is reported to the library as an empty file.
    return 0;
  }
}

int MapProc(thandle_t handle, void** base, toff_t* size) {
  const TTiffClient& c = Client(handle);
  // Returning 0 refuses the mapping, and the library then reads through ReadProc instead.
  if (c.mapped == nullptr) return 0;
  *base = const_cast<std::uint8_t*>(c.mapped);  // the library only reads it
  *size = static_cast<toff_t>(c.mapped_size);
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  TTiffClient& c = *static_cast<TTiffClient*>(user_data);
  int n = 0;
  if (module != nullptr) n = std::snprintf(c.last_error, sizeof c.last_error, "%s: ", module);
  // If the module prefix failed or filled the whole buffer, the message is written from the start
  // instead; vsnprintf truncates it to the 512 bytes. Each error replaces the previous text.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof c.last_error) n = 0;
  std::vsnprintf(c.last_error + n, sizeof c.last_error - static_cast<std::size_t>(n), format, args);
  return 1;  // handled: the process-wide handlers stay silent
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TTiffHandle::TTiffHandle(TTiffClient& client, const char* mode) : client_(client) {
  RegisterTiffTags();
  if (mode[0] == 'r') {
    // Only the pointer into the memory stream's bytes is kept, so that stream must not change
    // while the handle is open.
    if (auto* memory = dynamic_cast<TMemoryStream*>(client.stream); memory != nullptr && memory->Size() > 0) {
      client.mapped = memory->Bytes().data();
      client.mapped_size = memory->Bytes().size();
    }
  }
  TIFFOpenOptions* options = TiffLibrary().OpenOptionsAlloc();
  // Without options the library is never opened, and get() returns nullptr.
  if (options == nullptr) return;
  TiffLibrary().OpenOptionsSetErrorHandlerExtR(options, ErrorHandler, &client);
  TiffLibrary().OpenOptionsSetWarningHandlerExtR(options, WarningHandler, &client);
  tif_ = TiffLibrary().ClientOpenExt("stream", mode, static_cast<thandle_t>(&client), ReadProc, WriteProc, SeekProc,
                                     CloseProc, SizeProc, MapProc, UnmapProc, options);
  TiffLibrary().OpenOptionsFree(options);
}

TTiffHandle::~TTiffHandle() {
  // The destructor does not rethrow client.pending; only Close reports it.
  if (tif_ != nullptr) TiffLibrary().Close(tif_);
}

void TTiffHandle::Close() {
  // exchange clears tif_ first, so the destructor does not close the handle a second time.
  if (tif_ != nullptr) TiffLibrary().Close(std::exchange(tif_, nullptr));
  if (client_.pending) std::rethrow_exception(client_.pending);
}

}  // namespace pictova::imaging
