#pragma once
// The items (photos, albums, collections) a command working through many of
// them could not handle, named once when it ends, grouped by reason: a
// reason several items share is given once with those items listed under
// it; an item whose reason is its own is listed with it. A read-only
// catalogue so gives one reason and a list, not one box per item.
//
// TFailureCatcher diverts the errors the catalogue's data access shows
// through the album manager's box while it lives, so that each one goes
// with the item that met it. Main thread only.

#include <string>
#include <utility>
#include <vector>

#include "platform/message_box.h"

namespace pictova::app {

class TAlbumManager;

class TFailureList {
 public:
  void Add(std::string name, std::string reason);
  bool Empty() const { return failures_.empty(); }

  // The message: first `heading` with each item of a reason of its own as
  // "name: reason", then, after an empty line each, every shared reason
  // followed by `group` and its items. Names are sorted and made visible.
  //   heading: "The following photos could not be added:"
  //   group:   "These photos could not be added:"
  std::string Text(const std::string& heading, const std::string& group) const;

 private:
  std::vector<std::pair<std::string, std::string>> failures_;  // name, reason
};

class TFailureCatcher : public platform::TMessageBox {
 public:
  // Diverts `manager`'s errors until destroyed; other kinds of message
  // still reach the user at once.
  explicit TFailureCatcher(TAlbumManager& manager);
  ~TFailureCatcher() override;
  TFailureCatcher(const TFailureCatcher&) = delete;
  TFailureCatcher& operator=(const TFailureCatcher&) = delete;

  bool Show(platform::TMessageKind kind, const std::string& text) override;

  // Names the item as failed when an error was caught since the last call
  // (its text is the reason); true when it was.
  bool Check(const std::string& name);
  // Names the item as failed for `reason`, or for the error caught since
  // the last call when there was one.
  void Fail(const std::string& name, const std::string& reason);
  bool Empty() const { return list_.Empty(); }
  // One error box with every failure (TFailureList::Text), when any.
  void Report(const std::string& heading, const std::string& group);

 private:
  TAlbumManager& manager_;
  platform::TMessageBox* previous_;
  std::string caught_;
  TFailureList list_;
};

}  // namespace pictova::app
