/*
 * Ownership and free notification are kept as plain pointer lists. Constructing with an owner
 * registers the child there and links the two both ways; destruction notifies every linked
 * component, deletes what it owns and leaves its owner's list.
 */
#include "zip/component.h"

#include <algorithm>

namespace pictova::zip {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    owner_->owned_.push_back(this);
    FreeNotification(owner_);
  }
}

TComponent::~TComponent() {
  // Each link is removed before its Notification runs, and the loop walks a copy so changes to the
  // list during it do not disturb iteration.
  auto notify = notify_;
  for (TComponent* other : notify) {
    other->notify_.erase(std::remove(other->notify_.begin(), other->notify_.end(), this), other->notify_.end());
    other->Notification(this, opRemove);
  }
  auto owned = owned_;
  for (TComponent* child : owned) {
    // With its owner cleared, the child's destructor leaves this component's owned list alone.
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_ != nullptr) {
    owner_->owned_.erase(std::remove(owner_->owned_.begin(), owner_->owned_.end(), this), owner_->owned_.end());
  }
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  // Links are symmetric and free of duplicates, so each side of a pair is told once whichever goes
  // first.
  if (std::find(notify_.begin(), notify_.end(), other) == notify_.end()) notify_.push_back(other);
  if (std::find(other->notify_.begin(), other->notify_.end(), this) == other->notify_.end()) other->notify_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  notify_.erase(std::remove(notify_.begin(), notify_.end(), other), notify_.end());
  other->notify_.erase(std::remove(other->notify_.begin(), other->notify_.end(), this), other->notify_.end());
}

}  // namespace pictova::zip
