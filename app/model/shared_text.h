#pragma once
// TSharedText: a text that many objects hold alike, kept once: a photo's
// folder, which every photo of that folder shares (a catalogue of a million
// photos keeps each folder's path once, not once per photo). Copies share
// one block, counted atomically, so they may be made and dropped on any
// thread; assigning a text makes a new block. Reads as a const
// std::string&, as the plain member it replaces did.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pictova::app {

class TSharedText {
 public:
  TSharedText() = default;
  TSharedText(const std::string& text) : block_(Make(text)) {}  // NOLINT: stands in for a std::string
  TSharedText(const char* text) : block_(Make(text)) {}         // NOLINT
  TSharedText(const TSharedText& other) noexcept : block_(Share(other.block_)) {}
  TSharedText(TSharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~TSharedText() { Drop(block_); }
  TSharedText& operator=(const TSharedText& other) noexcept {
    Block* shared = Share(other.block_);
    Drop(std::exchange(block_, shared));
    return *this;
  }
  TSharedText& operator=(TSharedText&& other) noexcept {
    if (this != &other) Drop(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }
  TSharedText& operator=(const std::string& text) {
    Drop(std::exchange(block_, Make(text)));
    return *this;
  }
  TSharedText& operator=(const char* text) {
    Drop(std::exchange(block_, Make(text)));
    return *this;
  }

  const std::string& str() const { return block_ != nullptr ? block_->text : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT
  bool empty() const { return block_ == nullptr; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }

  friend bool operator==(const TSharedText& a, const TSharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const TSharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TSharedText& a, const char* b) { return a.str() == b; }
  friend std::string operator+(const TSharedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TSharedText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const TSharedText& b) { return a + b.str(); }

 private:
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::string text;
  };
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  static Block* Make(std::string_view text) { return text.empty() ? nullptr : new Block{{1}, std::string(text)}; }
  static Block* Share(Block* block) noexcept {
    if (block != nullptr) block->refs.fetch_add(1, std::memory_order_relaxed);
    return block;
  }
  static void Drop(Block* block) noexcept {
    if (block != nullptr && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
  }

  Block* block_ = nullptr;
};

}  // namespace pictova::app
