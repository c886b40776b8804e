#pragma once
// An image dispatcher that writes down every operation it runs, with its
// arguments, and then runs it on a real TImageManager.

#include <vector>

#include "app/editors/image_dispatcher.h"

namespace pictova::app_test {

class RecordingDispatcher : public pictova::app::TImageDispatcher {
 public:
  struct Call {
    pictova::app::TImageOperationMethod Operation;
    std::vector<pictova::imaging::TVariant> Args;
  };

  void Apply(pictova::app::TImageOperationMethod operation, const pictova::imaging::TDibGraphic& source,
             pictova::imaging::TDibGraphic& destination, std::span<const pictova::imaging::TVariant> args) override {
    Calls.push_back({operation, std::vector<pictova::imaging::TVariant>(args.begin(), args.end())});
    (manager_.*operation)(source, destination, args);
  }

  std::vector<Call> Calls;

 private:
  pictova::imaging::TImageManager manager_;
};

}  // namespace pictova::app_test
