#pragma once
// TZaPadLock: the archive's re-entrant lock around changes of its item list
// and saves. The writer runs on one thread; the lock only keeps the change
// brackets sound should several threads ever share an archive.

#include <mutex>

namespace pictova::zip {

class TZaPadLock {
 public:
  void Lock() {
    mutex_.lock();
    ++count_;
  }
  void Unlock() {
    if (count_ > 0) {
      --count_;
      mutex_.unlock();
    }
  }
  int Count() const { return count_; }

 private:
  std::recursive_mutex mutex_;
  int count_ = 0;
};

}  // namespace pictova::zip
