#pragma once
// TComponent: the small part of a component framework the zipper needs: an
// optional owner that frees what it owns, and free notifications so that a
// component holding a reference to another hears when that one goes.

#include <vector>

#include "zip/object.h"

namespace pictova::zip {

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  // `other` is told (Notification with opRemove) when this component goes.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);
  // Runs after a component's properties were all set by a loader.
  virtual void Loaded() {}

 protected:
  virtual void Notification(TComponent* component, TOperation operation) {}

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
  std::vector<TComponent*> notify_;
};

}  // namespace pictova::zip
