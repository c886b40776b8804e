#pragma once
// The animation scheduler: up to 201 transitions run side by side, stepped
// together by one 20 ms precise QTimer on the main thread.
//
// StartEffect takes a free slot (or the one given), resolves the effect name
// in EffectRegistry() ("[ RANDOM ] - Random selection" picks one at random,
// "[ BITMAP ] - Bitmap Animation" uses the settings' Bitmap as mask), and
// marks the slot busy. Every tick adds 20 ms to each busy slot, composes its
// frame from the old and new picture at percent = elapsed / Time * 100 and
// paints it on the slot's canvas; at 100 % the slot is finished and freed.
// RunEffect starts an effect and processes Qt events until it has finished.
//
// The caller's pictures and canvas must stay alive until the slot is free;
// the new picture's alpha bytes and alpha flag are rewritten by the run. The
// settings are copied when the effect starts. An effect whose step throws is
// finished before the exception leaves TickEffect, so no run waits forever.
// Main thread only.
//
// Tests and tools can take the clock away: SetManualEffectTicks(pump) stops
// the QTimer from being used at all, and RunEffect then calls `pump` (which
// normally calls EffectSchedulerTimer) instead of waiting for events.

#include <functional>

#include "transitions/animation_rec.h"
#include "transitions/effect_slot.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"

namespace pictova::transitions {

inline constexpr int kEffectSlotCount = 201;
inline constexpr int kEffectTimerInterval = 20;  // milliseconds

// The slot used, or -1 when no slot is free or `slot` is out of range or
// busy. A slot that is answered but not busy afterwards means the effect did
// not start (empty picture, unknown name): the caller shows the new picture.
int StartEffect(TkfxCanvas* canvas, int x, int y, int slot, const TkfxAnimationRec& settings,
                TkfxBitmap& new_picture, TkfxBitmap& old_picture);
void TickEffect(int slot);
void FinishEffect(int slot, bool paint_final_frame);
int FindFreeEffectSlot();
bool AnyEffectSlotBusy();
// The timer's tick: TickEffect for every slot, then the time the tick took,
// in seconds, added to every slot's elapsed milliseconds: a run's length is
// counted in ticks, so a slow machine shows every frame rather than skipping.
void EffectSchedulerTimer();
void RunEffect(TkfxCanvas* canvas, int x, int y, const TkfxAnimationRec& settings,
               TkfxBitmap& new_picture, TkfxBitmap& old_picture);

// Read-only view of a slot, for diagnostics and tests.
const TkfxEffectSlot& EffectSlot(int slot);
// Whether the scheduler wants its timer running (some slot is busy).
bool EffectTimerEnabled();

// A non-empty pump switches to hand-driven ticks; an empty one back to the
// QTimer.
void SetManualEffectTicks(std::function<void()> pump);

}  // namespace pictova::transitions
