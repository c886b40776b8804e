#pragma once
// TStringList: the class library's list of lines with change notification,
// as a query's SQL text is kept. OnChange runs after every change, or once
// at the end of the outermost BeginUpdate/EndUpdate pair that saw one.
// Text joins the lines with "\r\n" after each one; SetText splits at "\r\n",
// "\n" or "\r".

#include <functional>
#include <string>
#include <vector>

namespace pictova::db {

class TStringList {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Strings(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
  void SetStrings(int index, const std::string& line);
  void Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear();
  std::string Text() const;
  void SetText(const std::string& text);
  void Assign(const std::vector<std::string>& lines);
  const std::vector<std::string>& Lines() const { return lines_; }

  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  std::function<void()> OnChange;

 private:
  void Changed();

  std::vector<std::string> lines_;
  int updating_ = 0;
  bool pending_ = false;
};

}  // namespace pictova::db
