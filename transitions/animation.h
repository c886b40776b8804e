#pragma once
// TkfxAnimation: transition settings that can animate a change of picture on
// a canvas, with start and finish events; TkfxAnimationList: the animations
// of a window.
//
// An animation's pictures are the caller's (not owned) and must live until
// Animate returns. A list owns its animations: adding one reparents it,
// removing one hands it back to the caller, destroying the list destroys
// them last first, and destroying an animation takes it out of its list.
// Main thread only.

#include <QtCore/QObject>

#include <functional>
#include <vector>

#include "transitions/animation_rec.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"

namespace pictova::transitions {

class TkfxAnimationList;

class TkfxAnimation : public TkfxAnimationRec {
 public:
  using TNotifyEvent = std::function<void(TkfxAnimation& sender)>;

  TkfxAnimation() = default;
  ~TkfxAnimation() override;

  TkfxAnimationList* List() const { return list_; }
  // Moves the animation into `list` (out of its previous one); nullptr only
  // takes it out, and the caller owns it again.
  void SetParentList(TkfxAnimationList* list);

  // Store the reference and make every pixel opaque.
  void SetNewPicture(TkfxBitmap* picture);
  void SetOldPicture(TkfxBitmap* picture);
  TkfxBitmap* NewPicture() const { return new_picture_; }
  TkfxBitmap* OldPicture() const { return old_picture_; }

  void SetOnStart(TNotifyEvent handler) { on_start_ = std::move(handler); }
  void SetOnFinish(TNotifyEvent handler) { on_finish_ = std::move(handler); }
  bool Animating() const { return animating_; }

  // Runs the transition from the old to the new picture on `canvas` at
  // (x, y) and returns when it has ended, with the new picture painted.
  // Nothing when the old picture is empty; only the alpha reset when the
  // new one is. Pending events are processed before the first frame.
  void Animate(TkfxCanvas* canvas, int x, int y);

 private:
  friend class TkfxAnimationList;
  TkfxAnimationList* list_ = nullptr;
  TkfxBitmap* new_picture_ = nullptr;
  TkfxBitmap* old_picture_ = nullptr;
  TNotifyEvent on_start_;
  TNotifyEvent on_finish_;
  bool animating_ = false;
};

class TkfxAnimationList : public QObject {
 public:
  explicit TkfxAnimationList(QObject* parent = nullptr) : QObject(parent) {}
  ~TkfxAnimationList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  // Throws std::out_of_range "List index out of bounds (<index>)".
  TkfxAnimation* GetItem(int index) const;
  // Takes ownership.
  void Add(TkfxAnimation* animation);
  // Gives ownership back to the caller.
  void Remove(TkfxAnimation* animation);
  static const char* Version() { return "3.00"; }

 private:
  friend class TkfxAnimation;
  void Forget(TkfxAnimation* animation);
  std::vector<TkfxAnimation*> items_;
};

}  // namespace pictova::transitions
