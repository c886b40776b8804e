#pragma once
// TComponent: the ownership and notification base of the components and
// datasets. An owner frees the components it owns (last first) when it is
// freed; a component freed by anyone else leaves its owner's list. A
// component asked for a free notification hears, through Notification with
// opRemove, that the other one is going away (only its address may be
// compared then).
//
// Derived destructors that still need their own state while their owned
// components go, or while they are announced as removed, call BeginDestroy
// first; TComponent's own destructor does it otherwise. Not thread-safe: a
// component belongs to one thread at a time, as its owner does.

#include <functional>
#include <string>
#include <vector>

namespace pictova::db {

class TComponent;

enum TOperation { opInsert, opRemove };
using TNotifyEvent = std::function<void(TComponent& sender)>;

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
  bool IsDestroying() const { return destroying_; }

  // Asks to be told (Notification, opRemove) when `other` is freed; both
  // directions are kept so that whichever goes first unlinks the other.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  virtual void Notification(TComponent* component, TOperation operation) {}
  // Tells the owner's other components that this one was added; called by
  // a derived constructor once the object is whole.
  void AnnounceToOwner();
  // Marks the component as going, tells the free-notification partners
  // and frees the owned components. Safe to call more than once.
  void BeginDestroy();

 private:
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool destroying_ = false;
  bool destroyed_ = false;
};

}  // namespace pictova::db
