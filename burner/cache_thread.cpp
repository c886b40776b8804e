#include "burner/cache_thread.h"

namespace pictova::burner {

TCacheThread::TCacheThread(TBurnImage& image, TBufferRing& ring)
    : image_(image), ring_(ring), thread_([this] { Execute(); }) {}

TCacheThread::~TCacheThread() { Join(); }

void TCacheThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TCacheThread::Execute() {
  const bool whole = image_.Produce(ring_);
  if (whole) ring_.Finish();
  // An image cut short by the writer's abort is the writer's failure; one
  // cut short by a source file is recorded here.
  ring_.ProducerDone(!whole && !ring_.aborted());
}

}  // namespace pictova::burner
