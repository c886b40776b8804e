#pragma once
// TZaScratch<T>: an uninitialised array for the deflate encoder's working
// memory (window buffer, hash heads and chains, item queue, output buffer)
// that stays with its thread after the run. A run over a small item would
// otherwise spend most of its time mapping and faulting in fresh pages.
//
// Each thread keeps a few released blocks and hands one out again only for
// the same byte size, with its old contents: callers clear what they need
// cleared. Blocks of a thread are freed when the thread ends.

#include <cstddef>
#include <cstdint>

namespace pictova::zip {

namespace detail {
void* ZaScratchAcquire(std::size_t bytes);
void ZaScratchRelease(void* block, std::size_t bytes) noexcept;
}  // namespace detail

template <typename T>
class TZaScratch {
 public:
  TZaScratch() = default;
  explicit TZaScratch(std::size_t count)
      : data_(static_cast<T*>(detail::ZaScratchAcquire(count * sizeof(T)))), count_(count) {}
  ~TZaScratch() {
    if (data_ != nullptr) detail::ZaScratchRelease(data_, count_ * sizeof(T));
  }
  TZaScratch(TZaScratch&& other) noexcept : data_(other.data_), count_(other.count_) { other.data_ = nullptr; }
  TZaScratch& operator=(TZaScratch&& other) noexcept {
    if (this != &other) {
      if (data_ != nullptr) detail::ZaScratchRelease(data_, count_ * sizeof(T));
      data_ = other.data_;
      count_ = other.count_;
      other.data_ = nullptr;
    }
    return *this;
  }
  TZaScratch(const TZaScratch&) = delete;
  TZaScratch& operator=(const TZaScratch&) = delete;

  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace pictova::zip
