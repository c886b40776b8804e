/*
 * Keeps a fixed array of effect slots in one scheduler built on first use, behind free functions
 * that forward to it. Start copies the settings, resolves the effect, sizes the mask or cell
 * buffers and marks the slot busy; Tick turns elapsed time into a percent, calls the step for the
 * effect's kind and paints the frame; Finish, or the tick that reaches 100, releases the slot.
 * UpdateTimer follows every change of busy state, starting or stopping the shared QTimer, or
 * keeping it stopped while a manual pump is set.
 */
#include "transitions/effect_scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <variant>

#include "transitions/effect_registry.h"
#include "transitions/effect_steps.h"
#include "transitions/kfx_math.h"
#include "transitions/kfx_random.h"
#include "transitions/kfx_timer.h"

namespace pictova::transitions {

namespace {

class TkfxScheduler {
 public:
  // Seeded from the steady clock, so random effect picks differ from one run of the program to the
  // next.
  TkfxScheduler()
      : random_(static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count())) {}

  int Start(TkfxCanvas* canvas, int x, int y, int index, const TkfxAnimationRec& settings,
            TkfxBitmap& new_picture, TkfxBitmap& old_picture);
  void Tick(int index);
  void Finish(int index, bool paint_final_frame);
  int FindFree() const;
  bool AnyBusy() const;
  void TimerTick();
  void Run(TkfxCanvas* canvas, int x, int y, const TkfxAnimationRec& settings,
           TkfxBitmap& new_picture, TkfxBitmap& old_picture);
  const TkfxEffectSlot& Slot(int index) const { return slots_.at(static_cast<std::size_t>(index)); }
  bool TimerEnabled() const { return timer_enabled_; }
  void SetManual(std::function<void()> pump) {
    manual_pump_ = std::move(pump);
    UpdateTimer();
  }

 private:
  bool Valid(int index) const { return index >= 0 && index < kEffectSlotCount; }
  // Busy alone is not enough: a slot is stepped or finished only when both pictures and its work
  // bitmap are set.
  bool Running(const TkfxEffectSlot& s) const {
    return s.busy && s.old_picture && s.new_picture && s.work;
  }
  void UpdateTimer();
  void Release(TkfxEffectSlot& s);

  std::array<TkfxEffectSlot, kEffectSlotCount> slots_;
  TkfxRandom random_;
  // Owned by the application object, so it never outlives the event loop.
  QPointer<QTimer> timer_;
  bool timer_enabled_ = false;
  std::function<void()> manual_pump_;
};

TkfxScheduler& Scheduler() {
  static TkfxScheduler scheduler;
  return scheduler;
}

void TkfxScheduler::UpdateTimer() {
  timer_enabled_ = AnyBusy();
  if (manual_pump_) {
    if (timer_) timer_->stop();
    return;
  }
  // The timer is created on first need and parented to the application object; without an
  // application none is created, and Run then finishes the effect at once without a final frame.
  if (!timer_ && timer_enabled_ && QCoreApplication::instance() != nullptr) {
    timer_ = new QTimer(QCoreApplication::instance());
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kEffectTimerInterval);
    QObject::connect(timer_.data(), &QTimer::timeout, [] {
      // Nothing may unwind through Qt's event loop; a failed step has
      // already finished its own slot.
      try {
        EffectSchedulerTimer();
      } catch (const std::exception& e) {
        qWarning("Transition effect failed: %s", e.what());
      }
    });
  }
  if (!timer_) return;
  if (timer_enabled_ && !timer_->isActive()) timer_->start();
  if (!timer_enabled_) timer_->stop();
}

// Frees the buffers and the work bitmap; the settings, picture and canvas pointers stay in the
// slot but are ignored once busy is false.
void TkfxScheduler::Release(TkfxEffectSlot& s) {
  s.mask_a = {};
  s.mask_b = {};
  s.cells = {};
  s.shown.Release();
  s.mask_size = 0;
  s.work.reset();
  s.work_behind = false;
  s.busy = false;
}

int TkfxScheduler::Start(TkfxCanvas* canvas, int x, int y, int index,
                         const TkfxAnimationRec& settings, TkfxBitmap& new_picture,
                         TkfxBitmap& old_picture) {
  // FindFree answers the lowest free slot or -1, which the range test below rejects.
  if (index == -1) index = FindFree();
  // A busy slot would lose the memory and pictures of the run it holds.
  if (!Valid(index) || slots_[index].busy) return -1;
  TkfxEffectSlot& s = slots_[index];
  s.settings = std::make_unique<TkfxAnimationRec>();
  s.settings->Assign(settings);
  s.new_picture = &new_picture;
  s.old_picture = &old_picture;
  s.shown.Clear();
  if (new_picture.Empty() || old_picture.Empty()) return index;

  const std::string& effect = settings.Effect();
  TkfxProcList& registry = EffectRegistry();
  std::string name = effect;
  // The random pick is among registered items only, never the two pseudo-effects; with an empty
  // registry the random name is looked up as it is, finds nothing and the effect does not start.
  if (effect == kRandomEffectName && registry.Count() > 0) {
    name = registry.Item(static_cast<int>(random_.Below(static_cast<std::uint32_t>(registry.Count()))))
               .FullName();
  }
  s.effect = registry.FindEffect(name);
  s.bitmap_animation = effect == kBitmapEffectName;
  if (!s.bitmap_animation && (s.effect == nullptr || !s.effect->HasProcedure())) return index;

  // Settings stored out of range by assignment must not divide by zero or
  // pick a rotation the steps do not know.
  TkfxAnimationRec& own = *s.settings;
  const int res = std::max(own.Resolution(), 1);
  const int tiles = std::max(own.TileCount(), 1);
  if (res != own.Resolution()) own.SetResolution(res);
  if (tiles != own.TileCount()) own.SetTileCount(tiles);
  if (own.Rotation() < krNone || own.Rotation() > krRotate270) own.SetRotation(krNone);
  const TkfxRotation rotation = own.Rotation();

  s.work = std::make_unique<TkfxBitmap>();
  s.work->SetSize(old_picture.Width(), old_picture.Height());
  s.work_behind = false;
  // Example: a 640 x 480 old picture with resolution 2 and one tile gives a mask of 640/2/1+1 =
  // 321 by 480/2/1+1 = 241, that is 77361 cells.
  s.mask_width = old_picture.Width() / res / tiles + 1;
  s.mask_height = old_picture.Height() / res / tiles + 1;
  const std::size_t cells = static_cast<std::size_t>(s.mask_width) * s.mask_height;

  if (s.bitmap_animation) {
    s.mask_size = cells;
    s.mask_a.assign(cells, 0);
    s.mask_b.assign(cells, 0);
    // For a quarter turn the source is sized with width and height swapped, so it still holds
    // exactly mask_width * mask_height pixels for the loop below.
    const bool turned = rotation == krRotate90 || rotation == krRotate270;
    const int bw = turned ? s.mask_height : s.mask_width;
    const int bh = turned ? s.mask_width : s.mask_height;
    TkfxBitmap source;
    source.SetSize(bw, bh);
    if (!own.Bitmap().isNull()) {
      source.Assign(own.Bitmap().scaled(bw, bh, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    const TkfxPixel* px = source.Bits();
    for (std::size_t i = 0; i < cells; ++i) {
      // Only the low byte of each pixel is read, which the settings header calls blue; both masks
      // start from the same values.
      const auto blue = static_cast<std::uint8_t>(px[i] & 0xFF);
      s.mask_a[i] = blue;
      s.mask_b[i] = blue;
    }
  } else {
    switch (s.effect->Category()) {
      case ecFade:
        s.mask_size = cells;
        s.mask_a.assign(cells, 0);
        if (rotation != krNone) s.mask_b.assign(cells, 0);
        break;
      case ecSlide:
        s.mask_size = 6 * cells;
        s.cells.assign(cells, TkfxSlideCell{0, 0, 0});
        break;
      case ecManual:
        break;
    }
  }
  if (!s.mask_a.empty()) s.shown.Reserve(s.mask_width, s.mask_height);
  s.elapsed = 0.01f;
  s.busy = true;
  s.in_tick = false;
  s.canvas = canvas;
  s.x = x;
  s.y = y;
  UpdateTimer();
  return index;
}

void TkfxScheduler::Tick(int index) {
  if (!Valid(index)) return;
  TkfxEffectSlot& s = slots_[index];
  if (!Running(s)) return;
  // The clock advances before the in_tick guard, so a tick that arrives while this slot's step is
  // still running only adds its time and returns.
  s.elapsed += static_cast<float>(kEffectTimerInterval);
  if (s.in_tick) return;
  s.in_tick = true;
  int percent = 100;
  try {
    const int time = s.settings->Time();
    // Example, leaving aside the seconds TimerTick adds: with Time 400 the first tick brings
    // elapsed to 20.01, giving 20.01 / 400 * 100 = 5.0025, rounded to 5, and about twenty ticks
    // reach 100; with Time 50 the percents run 40, 80, then 120 capped to 100.
    if (time > 0) percent = RoundEven(static_cast<double>(s.elapsed) / time * 100.0);
    // Anything above 99 counts as done, so the last frame is drawn at 100 before the slot
    // finishes.
    if (percent > 99) percent = 100;
    // The step writes the new picture's alpha: a slot composing from that
    // picture then no longer shows what its next tick would compose over.
    // Nor does a slot whose frame lies in the bitmap of the canvas this
    // step paints on.
    for (TkfxEffectSlot& other : slots_) {
      if (&other != &s && (other.new_picture == s.new_picture || other.old_picture == s.new_picture ||
                           (other.work_behind && other.canvas == s.canvas))) {
        other.shown.Clear();
      }
    }
    // Each step starts its frame from the old picture.
    s.painted = false;
    if (s.bitmap_animation) {
      detail::BitmapStep(s, percent);
    } else {
      switch (s.effect->Category()) {
        case ecFade: detail::FadeStep(s, percent); break;
        case ecSlide: detail::SlideStep(s, percent); break;
        case ecManual: detail::ManualStep(s, percent); break;
      }
    }
    if (s.canvas != nullptr) {
      // A step that painted the canvas itself sets painted, and the canvas is then only told that
      // a frame is complete; otherwise the work bitmap is painted at the slot's position.
      if (s.painted) {
        s.canvas->FramePainted();
      } else {
        s.canvas->PaintBitmap(*s.work, s.x, s.y);
      }
    }
  } catch (...) {
    // in_tick is cleared first because Finish releases the slot; the exception then goes on to
    // TimerTick or to the caller of TickEffect.
    s.in_tick = false;
    Finish(index, false);
    throw;
  }
  s.in_tick = false;
  if (percent >= 100) Finish(index, false);
}

void TkfxScheduler::Finish(int index, bool paint_final_frame) {
  if (!Valid(index)) return;
  TkfxEffectSlot& s = slots_[index];
  if (!Running(s)) return;
  if (paint_final_frame && s.canvas != nullptr) {
    if (s.work_behind) detail::TakeWorkBack(s);
    TkfxBitmap& work = *s.work;
    const TkfxBitmap& old = *s.old_picture;
    const int rows = std::min(work.Height(), old.Height());
    const int cols = std::min(work.Width(), old.Width());
    for (int y = 0; y < rows; ++y) BlendRow(old.ScanLine(y), work.ScanLine(y), static_cast<std::size_t>(cols));
    s.canvas->PaintBitmap(work, s.x, s.y);
  }
  // Runs after every finish, painted or not, so the timer stops once the last busy slot is freed.
  Release(s);
  UpdateTimer();
}

int TkfxScheduler::FindFree() const {
  for (int i = 0; i < kEffectSlotCount; ++i) {
    if (!slots_[i].busy) return i;
  }
  return -1;
}

bool TkfxScheduler::AnyBusy() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const TkfxEffectSlot& s) { return s.busy; });
}

void TkfxScheduler::TimerTick() {
  TkfxTimer stopwatch;
  stopwatch.Start();
  // Only the first failure is kept; the remaining slots are still ticked, and the elapsed update
  // still happens before it is rethrown.
  std::exception_ptr failure;
  for (int i = 0; i < kEffectSlotCount; ++i) {
    try {
      Tick(i);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  stopwatch.Stop();
  const auto seconds = static_cast<float>(stopwatch.Elapsed());
  for (TkfxEffectSlot& s : slots_) s.elapsed += seconds;
  if (failure) std::rethrow_exception(failure);
}

void TkfxScheduler::Run(TkfxCanvas* canvas, int x, int y, const TkfxAnimationRec& settings,
                        TkfxBitmap& new_picture, TkfxBitmap& old_picture) {
  const int index = Start(canvas, x, y, -1, settings, new_picture, old_picture);
  if (index < 0) return;
  // Start may answer a slot that is not busy (empty picture, unknown effect); the loop then never
  // runs, and Animate paints the new picture itself.
  while (slots_[index].busy) {
    if (manual_pump_) {
      manual_pump_();
    } else if (timer_) {
      // WaitForMoreEvents blocks until some event, such as the timer's timeout, arrives, so the
      // loop does not spin between ticks.
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
      // No event loop to drive the timer: show the change at once.
      Finish(index, false);
    }
  }
}

}  // namespace

int StartEffect(TkfxCanvas* canvas, int x, int y, int slot, const TkfxAnimationRec& settings,
                TkfxBitmap& new_picture, TkfxBitmap& old_picture) {
  return Scheduler().Start(canvas, x, y, slot, settings, new_picture, old_picture);
}
void TickEffect(int slot) { Scheduler().Tick(slot); }
void FinishEffect(int slot, bool paint_final_frame) { Scheduler().Finish(slot, paint_final_frame); }
int FindFreeEffectSlot() { return Scheduler().FindFree(); }
bool AnyEffectSlotBusy() { return Scheduler().AnyBusy(); }
void EffectSchedulerTimer() { Scheduler().TimerTick(); }
void RunEffect(TkfxCanvas* canvas, int x, int y, const TkfxAnimationRec& settings,
               TkfxBitmap& new_picture, TkfxBitmap& old_picture) {
  Scheduler().Run(canvas, x, y, settings, new_picture, old_picture);
}
const TkfxEffectSlot& EffectSlot(int slot) { return Scheduler().Slot(slot); }
bool EffectTimerEnabled() { return Scheduler().TimerEnabled(); }
void SetManualEffectTicks(std::function<void()> pump) { Scheduler().SetManual(std::move(pump)); }

}  // namespace pictova::transitions
