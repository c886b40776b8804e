#pragma once
// TkfxAnimationRec: the settings of one transition. The setters of Time,
// Resolution and TileCount do nothing when given the current value and
// otherwise store the value kept within its range (50..9000 ms, 1..10,
// 1..20); Assign copies every setting as it is, without limits. Bitmap is
// the mask source of "[ BITMAP ] - Bitmap Animation" (brighter blue appears
// first). A QObject so that controls can hold it through QPointer.

#include <QtCore/QObject>
#include <QtGui/QImage>

#include <string>

#include "transitions/effect_registry.h"

namespace pictova::transitions {

enum TkfxRotation : int { krNone = 0, krRotate90 = 1, krRotate180 = 2, krRotate270 = 3 };

class TkfxAnimationRec : public QObject {
 public:
  explicit TkfxAnimationRec(QObject* parent = nullptr) : QObject(parent) {}

  const std::string& Effect() const { return effect_; }
  void SetEffect(std::string effect) { effect_ = std::move(effect); }

  int Time() const { return time_; }
  void SetTime(int milliseconds);
  int Resolution() const { return resolution_; }
  void SetResolution(int resolution);
  int TileCount() const { return tile_count_; }
  void SetTileCount(int tile_count);

  TkfxRotation Rotation() const { return rotation_; }
  void SetRotation(TkfxRotation rotation) { rotation_ = rotation; }
  // Settings keep the rotation as a number: 0 none, 1 to 3 for 90, 180 and
  // 270 degrees. Stored as given; a run treats other values as none.
  void SetRotation(int rotation) { rotation_ = static_cast<TkfxRotation>(rotation); }

  // Stored only; the scheduler does not consult it.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  const QImage& Bitmap() const { return bitmap_; }
  void SetBitmap(const QImage& bitmap) { bitmap_ = bitmap.copy(); }

  void Assign(const TkfxAnimationRec& source);

 private:
  std::string effect_{kRandomEffectName};
  int time_ = 400;
  int resolution_ = 1;
  int tile_count_ = 1;
  TkfxRotation rotation_ = krNone;
  bool enabled_ = false;
  QImage bitmap_;
};

}  // namespace pictova::transitions
