#pragma once
// TImageDispatcher: how the photo editor runs one Photo or Lab operation of
// TImageManager (imaging/image_manager.h), named by its method. The program
// runs them on the main window's manager (TManagerDispatcher); tests put a
// recorder in between to see which operation ran with which arguments.
//
// Apply raises what the operation raises (the transform's error, or
// EVariantError for an argument it cannot read); the destination is then
// unspecified and must be thrown away.

#include <span>

#include "imaging/image_manager.h"

namespace pictova::app {

using TImageOperationMethod = imaging::TImageManager::TOperationMethod;

class TImageDispatcher {
 public:
  virtual ~TImageDispatcher() = default;
  virtual void Apply(TImageOperationMethod operation, const imaging::TDibGraphic& source,
                     imaging::TDibGraphic& destination, std::span<const imaging::TVariant> args) = 0;
};

// Runs the operations on a manager, which must outlive it.
class TManagerDispatcher : public TImageDispatcher {
 public:
  explicit TManagerDispatcher(const imaging::TImageManager& manager) : manager_(manager) {}
  void Apply(TImageOperationMethod operation, const imaging::TDibGraphic& source, imaging::TDibGraphic& destination,
             std::span<const imaging::TVariant> args) override {
    (manager_.*operation)(source, destination, args);
  }

 private:
  const imaging::TImageManager& manager_;
};

}  // namespace pictova::app
