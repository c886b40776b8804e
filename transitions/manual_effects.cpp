/*
 * Slide and Push each get the step's offsets from MotionFor, which scales the width or height by
 * percent, then draw the new picture onto the work bitmap with alpha blending; Push first shifts
 * the work bitmap's old picture by the matching amount.
 */
#include "transitions/manual_effects.h"

#include <QtCore/QPoint>

#include "transitions/kfx_math.h"

namespace pictova::transitions::effects {

namespace {

struct Motion {
  int a;            // distance covered so far
  QPoint new_at;    // where the new picture goes
  QPoint old_by;    // how far the old picture is pushed
};

// Example with no rotation, width 800 and percent 25: a is 200, the new picture goes at x = -600
// and the old one moves 200 right.
Motion MotionFor(const TkfxBitmap& work, TkfxRotation rotation, int percent) {
  const int w = work.Width(), h = work.Height();
  switch (rotation) {
    case krRotate90: {
      const int a = MulDiv(h, percent, 100);
      return {a, QPoint(0, h - a), QPoint(0, -a)};
    }
    case krRotate180: {
      const int a = MulDiv(w, percent, 100);
      return {a, QPoint(w - a, 0), QPoint(-a, 0)};
    }
    case krRotate270: {
      const int a = MulDiv(h, percent, 100);
      return {a, QPoint(0, a - h), QPoint(0, a)};
    }
    case krNone:
      break;
  }
  // No rotation, and any value no case matches, comes in from the left.
  const int a = MulDiv(w, percent, 100);
  return {a, QPoint(a - w, 0), QPoint(a, 0)};
}

}  // namespace

void Slide(TkfxBitmap& work, TkfxBitmap& new_picture, const TkfxAnimationRec& settings,
           int percent) {
  const Motion m = MotionFor(work, settings.Rotation(), percent);
  new_picture.SetAlphaBlend(true);
  new_picture.Draw(work, m.new_at.x(), m.new_at.y());
}

void Push(TkfxBitmap& work, TkfxBitmap& new_picture, const TkfxAnimationRec& settings,
          int percent) {
  const Motion m = MotionFor(work, settings.Rotation(), percent);
  // Shifted before the new picture is drawn, so that only the old picture moves.
  work.Draw(work, m.old_by.x(), m.old_by.y());
  new_picture.SetAlphaBlend(true);
  new_picture.Draw(work, m.new_at.x(), m.new_at.y());
}

}  // namespace pictova::transitions::effects
