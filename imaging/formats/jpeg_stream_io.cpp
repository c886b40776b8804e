/*
 * Connects the JPEG library's source, destination and error hooks to TStream objects.
 * AttachJpegStreamSource and AttachJpegStreamDestination install the callbacks below into
 * caller-owned structs, which hold pointers to the stream and to a shared JpegErrorManager; that
 * manager must be set up with InitJpegErrorManager and must outlive the library calls. A callback
 * that meets a stream exception keeps it in the manager's pending slot and then raises a library
 * error. ErrorExit turns that error into a longjmp back to the setjmp in JpegCall, after which the
 * caller uses ThrowJpegFailure, which throws the kept stream exception before the library's
 * message.
 */
#include "imaging/formats/jpeg_stream_io.h"

#include <jerror.h>

#include <stdexcept>

namespace pictova::imaging {

namespace {

void ErrorExit(j_common_ptr cinfo) {
  // The cast holds because cinfo->err points at pub, the first member of a JpegErrorManager, as
  // InitJpegErrorManager sets it up.
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  // The message is formatted before jumping so that ThrowJpegFailure can use it; jumping with 1
  // makes JpegCall's setjmp test return false, and this routine must never return to the library.
  std::longjmp(manager->jump, 1);
}

// Warnings, such as the early end-of-file one below, are dropped here instead of printed.
void OutputMessage(j_common_ptr) {}

// ---- Source.

void InitSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  // This flag decides whether a zero-byte read is an empty file (fatal) or a truncated one (a
  // warning).
  src->start_of_file = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  std::size_t count = 0;
  bool failed = false;
  try {
    // A short read is accepted; only a count of 0 means the stream has ended.
    count = src->stream->Read(src->buffer, kJpegStreamBlock);
  } catch (...) {
    src->errors->pending = std::current_exception();
    failed = true;
  }
  // Leave the handler before jumping: the jump must not skip its cleanup.
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);
  // With no data at all the error is fatal; after some data the decoder gets a fake FF D9
  // end-of-image marker and a warning, so it finishes with the rows decoded so far.
  if (count == 0) {
    if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  src->start_of_file = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  // A zero or negative skip does nothing.
  if (num_bytes <= 0) return;
  while (num_bytes > static_cast<long>(src->pub.bytes_in_buffer)) {
    num_bytes -= static_cast<long>(src->pub.bytes_in_buffer);
    // Each refill supplies at least 2 bytes or leaves by longjmp, so the loop always ends; at end
    // of stream it skips over the inserted end markers.
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += num_bytes;
  src->pub.bytes_in_buffer -= static_cast<std::size_t>(num_bytes);
}

void TermSource(j_decompress_ptr) {}

// ---- Destination.

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegStreamDestination*>(cinfo->dest);
  // The library is handed the whole block; EmptyOutputBuffer and TermDestination write it out.
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegStreamBlock;
}

// Writes `count` bytes of the buffer; false when the stream failed.
bool WriteBlock(JpegStreamDestination* dest, std::size_t count) {
  try {
    dest->stream->WriteBuffer(dest->buffer, count);
    return true;
  } catch (...) {
    dest->errors->pending = std::current_exception();
    return false;
  }
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegStreamDestination*>(cinfo->dest);
  // Called only when the block is full, so all 4096 bytes are written whatever free_in_buffer
  // says.
  if (!WriteBlock(dest, kJpegStreamBlock)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegStreamBlock;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegStreamDestination*>(cinfo->dest);
  // This is the partly filled last block; for example, 1000 bytes still free means 3096 bytes are
  // written.
  const std::size_t count = kJpegStreamBlock - dest->pub.free_in_buffer;
  if (count > 0 && !WriteBlock(dest, count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

jpeg_error_mgr* InitJpegErrorManager(JpegErrorManager& manager) {
  jpeg_error_mgr* err = jpeg_std_error(&manager.pub);
  err->error_exit = ErrorExit;
  err->output_message = OutputMessage;
  manager.message[0] = '\0';
  return err;
}

void ThrowJpegFailure(const JpegErrorManager& manager) {
  // The stream's own exception comes first, because the library's message for it would only say
  // that a read or write failed.
  if (manager.pending) std::rethrow_exception(manager.pending);
  throw std::runtime_error(manager.message);
}

void AttachJpegStreamSource(j_decompress_ptr cinfo, JpegStreamSource& source, TStream& stream,
                            JpegErrorManager& errors) {
  source.stream = &stream;
  source.errors = &errors;
  source.start_of_file = true;
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  // An empty buffer makes the library call FillInputBuffer for its first byte.
  source.pub.bytes_in_buffer = 0;
  source.pub.next_input_byte = nullptr;
  cinfo->src = &source.pub;
}

void AttachJpegStreamDestination(j_compress_ptr cinfo, JpegStreamDestination& destination,
                                 TStream& stream, JpegErrorManager& errors) {
  destination.stream = &stream;
  destination.errors = &errors;
  destination.pub.init_destination = InitDestination;
  destination.pub.empty_output_buffer = EmptyOutputBuffer;
  destination.pub.term_destination = TermDestination;
  cinfo->dest = &destination.pub;
}

}  // namespace pictova::imaging
