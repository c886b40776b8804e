/*
 * Binds transition settings to two caller-owned pictures and runs the change through RunEffect,
 * firing on_start_ before the run and on_finish_ after it. An animation and its list keep
 * membership in step: Add, Remove and Forget change the list's vector and the animation's list_
 * together, and Add also makes the list the animation's QObject parent.
 */
#include "transitions/animation.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "transitions/effect_scheduler.h"

namespace pictova::transitions {

TkfxAnimation::~TkfxAnimation() {
  // Only erases the pointer; the QObject base destructor, which runs after this body, detaches the
  // object from its parent.
  if (list_ != nullptr) list_->Forget(this);
}

void TkfxAnimation::SetParentList(TkfxAnimationList* list) {
  if (list == list_) return;
  if (list_ != nullptr) list_->Remove(this);
  if (list != nullptr) list->Add(this);
}

void TkfxAnimation::SetNewPicture(TkfxBitmap* picture) {
  new_picture_ = picture;
  if (picture != nullptr) picture->SetAlpha(255);
}

void TkfxAnimation::SetOldPicture(TkfxBitmap* picture) {
  old_picture_ = picture;
  if (picture != nullptr) picture->SetAlpha(255);
}

void TkfxAnimation::Animate(TkfxCanvas* canvas, int x, int y) {
  if (old_picture_ == nullptr || old_picture_->Empty()) return;
  old_picture_->SetAlpha(255);
  if (new_picture_ == nullptr || new_picture_->Empty()) return;
  if (on_start_) on_start_(*this);
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
  struct Flag {
    bool& flag;
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
  };
  {
    // Resets animating_ on the way out even when RunEffect throws, in which case on_finish_ is not
    // called.
    Flag running(animating_);
    // RunEffect rewrites the alpha flag, so it is saved here and restored once the run is over.
    const bool alpha_blend = new_picture_->AlphaBlend();
    RunEffect(canvas, x, y, *this, *new_picture_, *old_picture_);
    // The run leaves its last mask in the new picture's alpha bytes; the
    // closing frame shows the picture as it was given, so no cell the mask
    // left short (or a key-coloured pixel) keeps a piece of the old one.
    new_picture_->SetAlpha(255);
    new_picture_->SetAlphaBlend(alpha_blend);
    if (canvas != nullptr) new_picture_->Paint(*canvas, x, y);
  }
  if (on_finish_) on_finish_(*this);
}

TkfxAnimationList::~TkfxAnimationList() {
  while (!items_.empty()) delete items_.back();
}

TkfxAnimation* TkfxAnimationList::GetItem(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<std::size_t>(index)];
}

void TkfxAnimationList::Add(TkfxAnimation* animation) {
  if (animation == nullptr || animation->list_ == this) return;
  if (animation->list_ != nullptr) animation->list_->Remove(animation);
  animation->list_ = this;
  animation->setParent(this);
  items_.push_back(animation);
}

void TkfxAnimationList::Remove(TkfxAnimation* animation) {
  if (animation == nullptr || animation->list_ != this) return;
  Forget(animation);
  animation->list_ = nullptr;
  animation->setParent(nullptr);
}

void TkfxAnimationList::Forget(TkfxAnimation* animation) {
  items_.erase(std::remove(items_.begin(), items_.end(), animation), items_.end());
}

}  // namespace pictova::transitions
