#pragma once
// TCacheThread: the producer of a burn. Streams the image into the buffer
// ring on its own thread, then tells the ring whether the image came out
// whole. The image and the ring must outlive the thread; Join before either
// goes away. Join is idempotent; the destructor joins.

#include <thread>

#include "burner/buffer_ring.h"
#include "burner/burn_image.h"

namespace pictova::burner {

class TCacheThread {
 public:
  TCacheThread(TBurnImage& image, TBufferRing& ring);
  ~TCacheThread();
  TCacheThread(const TCacheThread&) = delete;
  TCacheThread& operator=(const TCacheThread&) = delete;

  void Join();

 private:
  void Execute();

  TBurnImage& image_;
  TBufferRing& ring_;
  std::thread thread_;
};

}  // namespace pictova::burner
