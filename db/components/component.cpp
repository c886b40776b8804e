/*
 * Keeps an ownership tree and two-way free-notification links between components. Construction
 * adds a component to its owner's list. BeginDestroy runs once: it unlinks each partner and tells
 * it opRemove, then deletes owned children last first. The destructor then removes the component
 * from its owner's list.
 */
#include "db/components/component.h"

#include <algorithm>

namespace pictova::db {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  BeginDestroy();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::BeginDestroy() {
  // destroyed_ makes repeat calls do nothing, including the call from ~TComponent after a derived
  // destructor has already called BeginDestroy.
  if (destroyed_) return;
  destroying_ = true;
  destroyed_ = true;
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    // The partner's link back to this object is removed before its Notification runs, so it no
    // longer finds this object in its list.
    auto& back = other->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, opRemove);
  }
  while (!components_.empty()) {
    TComponent* child = components_.back();
    // The child's destructor would remove itself; detach first so that a
    // child freed here never reaches back into a half-gone owner.
    components_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
    other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
  auto& back = other->freeNotifies_;
  back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::AnnounceToOwner() {
  if (owner_ == nullptr) return;
  // The loop runs over a copy, so a Notification that changes the owner's list does not disturb
  // it. The owner itself hears last.
  const std::vector<TComponent*> siblings = owner_->components_;
  for (TComponent* sibling : siblings) {
    if (sibling != this) sibling->Notification(this, opInsert);
  }
  owner_->Notification(this, opInsert);
}

}  // namespace pictova::db
