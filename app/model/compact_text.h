#pragma once
// TCompactText: a text field that costs one pointer while it is empty, as
// most photos' notes, keywords, authors, headers and footers are; a text
// that is set lives in a block of its own. Reads as a const std::string&
// (the empty text is a shared empty string). Not thread-safe beyond what a
// std::string member is.

#include <memory>
#include <string>
#include <string_view>

namespace pictova::app {

class TCompactText {
 public:
  TCompactText() = default;
  TCompactText(const std::string& text) { Set(text); }  // NOLINT: stands in for a std::string
  TCompactText(const char* text) { Set(text); }         // NOLINT
  TCompactText(const TCompactText& other) { Set(other.str()); }
  TCompactText(TCompactText&&) noexcept = default;
  TCompactText& operator=(const TCompactText& other) {
    if (this != &other) Set(other.str());
    return *this;
  }
  TCompactText& operator=(TCompactText&&) noexcept = default;
  TCompactText& operator=(const std::string& text) {
    Set(text);
    return *this;
  }
  TCompactText& operator=(const char* text) {
    Set(text);
    return *this;
  }

  const std::string& str() const { return text_ != nullptr ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT
  bool empty() const { return text_ == nullptr; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  void clear() { text_.reset(); }

  friend bool operator==(const TCompactText& a, const TCompactText& b) { return a.str() == b.str(); }
  friend bool operator==(const TCompactText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TCompactText& a, const char* b) { return a.str() == b; }
  friend std::string operator+(const std::string& a, const TCompactText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TCompactText& b) { return a + b.str(); }
  friend std::string operator+(const TCompactText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TCompactText& a, const char* b) { return a.str() + b; }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  void Set(std::string_view text) {
    if (text.empty()) {
      text_.reset();
    } else if (text_ != nullptr) {
      text_->assign(text);
    } else {
      text_ = std::make_unique<std::string>(text);
    }
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace pictova::app
