// The effect registry and the animation settings.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>

#include "effect_names.h"
#include "transitions/animation_rec.h"
#include "transitions/effect_registry.h"
#include "transitions/fade_effects.h"
#include "transitions/kfx_bitmap.h"

namespace pictova::transitions {
namespace {

// The name list holds two more entries than the registry holds items: 60 names against 58 items.
// Those two extra names are not items, and the lookup cases below show that neither of them is
// found.
TEST(EffectRegistry, NamesAreTheSlideshowListInOrder) {
  const auto names = EffectNames();
  ASSERT_EQ(names.size(), 60u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], test::kSlideshowEffectNames[i]) << "entry " << i;
  }
  EXPECT_EQ(EffectRegistry().Count(), 58);
}

TEST(EffectRegistry, EveryRegisteredNameFindsItsOwnItemWithItsCategory) {
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) {
    const TkfxProcItem& item = registry.Item(i);
    EXPECT_EQ(registry.FindEffect(item.FullName()), &item) << item.FullName();
    EXPECT_TRUE(item.HasProcedure());
    // Items are grouped by category in registration order. Indexes 0–53 are fade, 54–55 are slide
    // and 56–57 are manual. So i = 55 expects ecSlide and i = 56 expects ecManual.
    const TkfxEffectCategory expected = i < 54 ? ecFade : (i < 56 ? ecSlide : ecManual);
    EXPECT_EQ(item.Category(), expected) << item.FullName();
  }
}

// One lookup query and the full name it must resolve to.
struct LookupCase {
  const char* query;
  const char* found;  // nullptr: not an item
};

class EffectLookup : public ::testing::TestWithParam<LookupCase> {};

// FindEffect accepts a full name or a bare name and ignores letter case. It returns null when
// nothing matches, and then only a null result passes.
TEST_P(EffectLookup, FindsByFullBareAndLowerCaseName) {
  const LookupCase c = GetParam();
  const TkfxProcItem* item = EffectRegistry().FindEffect(c.query);
  if (c.found == nullptr) {
    EXPECT_EQ(item, nullptr);
  } else {
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FullName(), c.found);
  }
}

// Matching is exact apart from case. A trailing space or an empty query finds nothing, and so does
// a bare name under the wrong category, as with "[ SLIDE ] - Fade". A bare name such as "slide"
// matches across categories, so it finds the manual item "Slide".
INSTANTIATE_TEST_SUITE_P(
    Names, EffectLookup,
    ::testing::Values(LookupCase{"[ FADE ] - SmoothDiagonal", "[ FADE ] - SmoothDiagonal"},
                      LookupCase{"[ fade ] - smoothdiagonal", "[ FADE ] - SmoothDiagonal"},
                      LookupCase{"smoothdiagonal", "[ FADE ] - SmoothDiagonal"},
                      LookupCase{"SmoothDiagonal", "[ FADE ] - SmoothDiagonal"},
                      LookupCase{"FADE", "[ FADE ] - Fade"},
                      LookupCase{"[ FADE ] - FADE", "[ FADE ] - Fade"},
                      LookupCase{"pixel FADE", "[ FADE ] - Pixel fade"},
                      LookupCase{"[ manual ] - push", "[ MANUAL ] - Push"},
                      LookupCase{"slide", "[ MANUAL ] - Slide"},
                      LookupCase{"interlace", "[ SLIDE ] - Interlace"},
                      LookupCase{"[ RANDOM ] - Random selection", nullptr},
                      LookupCase{"[ BITMAP ] - Bitmap Animation", nullptr},
                      LookupCase{"[ SLIDE ] - Fade", nullptr},
                      LookupCase{"SmoothDiagonal ", nullptr},
                      LookupCase{"", nullptr}));

// Registration compares the procedure as well as the name. Reusing effects::Fade under an unused
// name is still refused, with this exact message text, and the list keeps its 58 items.
TEST(EffectRegistry, RegisteringAKnownProcedureAgainIsRefusedWithTheSystemText) {
  TkfxProcList list;
  RegisterStandardEffects(list);
  ASSERT_EQ(list.Count(), 58);
  try {
    list.RegisterEffect("Brand new", TkfxFadeProc{&effects::Fade});
    FAIL() << "no EProcItemError";
  } catch (const EProcItemError& e) {
    EXPECT_STREQ(e.what(), "Effect procedute Brand new already exists in list");
  }
  EXPECT_EQ(list.Count(), 58);
  EXPECT_EQ(list.FindEffect("Brand new"), nullptr);
}

// OwnFade and OtherFade are two distinct no-op functions. Their separate addresses let one of them
// pass the duplicate-procedure check.
void OwnFade(std::uint8_t*, int, int, int) {}
void OtherFade(std::uint8_t*, int, int, int) {}

// Registering without a category takes the category from the procedure's type. Here a fade
// procedure gets the "[ FADE ] - " prefix and is appended at index 58.
TEST(EffectRegistry, ANewProcedureIsAppendedAndAKnownFullNameIsRefused) {
  TkfxProcList list;
  RegisterStandardEffects(list);
  list.RegisterEffect("Own", TkfxFadeProc{&OwnFade});
  ASSERT_EQ(list.Count(), 59);
  EXPECT_EQ(list.Names().back(), "[ FADE ] - Own");
  EXPECT_EQ(list.FindEffect("own"), &list.Item(58));

  // A second item of the same full name could never be found.
  try {
    // "FADE" builds "[ FADE ] - FADE". This clashes with the existing "[ FADE ] - Fade" because
    // names are compared without regard to case.
    list.RegisterEffect("FADE", TkfxFadeProc{&OtherFade});
    FAIL() << "no EProcItemError";
  } catch (const EProcItemError& e) {
    EXPECT_STREQ(e.what(), "Effect procedute FADE already exists in list");
  }
  // The same bare name in another category is a different full name.
  list.RegisterEffect("Fade", TkfxSlideProc{nullptr});
  EXPECT_EQ(list.FindEffect("[ SLIDE ] - Fade")->Category(), ecSlide);
  EXPECT_FALSE(list.FindEffect("[ SLIDE ] - Fade")->HasProcedure());
  // The bare name "fade" now matches both the fade and the slide item. The lookup still returns
  // the fade item, which was registered earlier.
  EXPECT_EQ(list.FindEffect("fade"), list.FindEffect("[ FADE ] - Fade"));
  // Clear removes every item, but the two non-item names stay in Names().
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Names().size(), 2u);
}

// These no-op functions have the slide and manual signatures. They let each procedure kind be
// registered under an explicit category.
void OwnSlide(TkfxSlideCell*, int, int, int) {}
void OwnManual(TkfxBitmap&, TkfxBitmap&, const TkfxAnimationRec&, int) {}

// With an explicit category, the procedure's kind must agree with that category. A mismatch throws
// std::invalid_argument and leaves the list unchanged.
TEST(EffectRegistry, RegisteringWithACategory) {
  struct Case {
    const char* name;
    TkfxEffectCategory category;
    TkfxEffectProc procedure;
    const char* full_name;  // nullptr: refused, the list unchanged
  } cases[] = {
      {"Own fade", ecFade, TkfxFadeProc{&OwnFade}, "[ FADE ] - Own fade"},
      {"Own slide", ecSlide, TkfxSlideProc{&OwnSlide}, "[ SLIDE ] - Own slide"},
      {"Own manual", ecManual, TkfxManualProc{&OwnManual}, "[ MANUAL ] - Own manual"},
      {"Wrong kind", ecSlide, TkfxFadeProc{&OtherFade}, nullptr},
      {"Wrong kind", ecFade, TkfxManualProc{&OwnManual}, nullptr},
  };
  for (const Case& c : cases) {
    TkfxProcList list;
    RegisterStandardEffects(list);
    if (c.full_name == nullptr) {
      EXPECT_THROW(list.RegisterEffect(c.name, c.category, c.procedure), std::invalid_argument)
          << c.name;
      EXPECT_EQ(list.Count(), 58);
      continue;
    }
    list.RegisterEffect(c.name, c.category, c.procedure);
    ASSERT_EQ(list.Count(), 59);
    EXPECT_EQ(list.Item(58).FullName(), c.full_name);
    EXPECT_EQ(list.Item(58).Category(), c.category);
    EXPECT_EQ(list.FindEffect(c.name), &list.Item(58));
  }
  // The category as a stored byte.
  {
    TkfxProcList list;
    RegisterStandardEffects(list);
    // The numeric overload maps 1 to slide, so this call succeeds. A value of 0 means fade, which
    // does not fit a slide procedure. The values 3 and -1 name no category and are refused.
    list.RegisterEffect("Byte slide", 1, TkfxSlideProc{&OwnSlide});
    ASSERT_EQ(list.Count(), 59);
    EXPECT_EQ(list.Item(58).FullName(), "[ SLIDE ] - Byte slide");
    EXPECT_THROW(list.RegisterEffect("Byte fade", 0, TkfxSlideProc{&OwnSlide}), std::invalid_argument);
    EXPECT_THROW(list.RegisterEffect("No kind", 3, TkfxFadeProc{&OwnFade}), std::invalid_argument);
    EXPECT_THROW(list.RegisterEffect("No kind", -1, TkfxFadeProc{&OwnFade}), std::invalid_argument);
    EXPECT_EQ(list.Count(), 59);
  }
  // The duplicate rule holds with a category too.
  TkfxProcList list;
  RegisterStandardEffects(list);
  try {
    // The duplicate-procedure check still applies when a category is given, and it raises
    // EProcItemError rather than invalid_argument.
    list.RegisterEffect("Plasma again", ecFade, TkfxFadeProc{&effects::Plasma});
    FAIL() << "no EProcItemError";
  } catch (const EProcItemError& e) {
    EXPECT_STREQ(e.what(), "Effect procedute Plasma again already exists in list");
  }
  EXPECT_EQ(list.Count(), 58);
}

// A fresh record names the random effect and uses a time of 400. Resolution and tile count both
// start at 1, with no rotation, disabled, and a null bitmap.
TEST(AnimationSettings, Defaults) {
  TkfxAnimationRec rec;
  EXPECT_EQ(rec.Effect(), "[ RANDOM ] - Random selection");
  EXPECT_EQ(rec.Time(), 400);
  EXPECT_EQ(rec.Resolution(), 1);
  EXPECT_EQ(rec.TileCount(), 1);
  EXPECT_EQ(rec.Rotation(), krNone);
  EXPECT_FALSE(rec.Enabled());
  EXPECT_TRUE(rec.Bitmap().isNull());
}

// Each case pairs a getter and a setter as member pointers, so one test body covers every clamped
// field.
struct ClampCase {
  int (TkfxAnimationRec::*get)() const;
  void (TkfxAnimationRec::*set)(int);
  int written;
  int read_back;
};

class AnimationClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(AnimationClamp, SettersKeepValuesInRange) {
  const ClampCase c = GetParam();
  TkfxAnimationRec rec;
  (rec.*c.set)(c.written);
  EXPECT_EQ((rec.*c.get)(), c.read_back);
}

// Time is clamped to 50..9000 and resolution to 1..10. Tile count is raised to at least 1 and
// capped at 20, so 0 reads back as 1 and 21 as 20.
INSTANTIATE_TEST_SUITE_P(
    Limits, AnimationClamp,
    ::testing::Values(
        ClampCase{&TkfxAnimationRec::Time, &TkfxAnimationRec::SetTime, 10, 50},
        ClampCase{&TkfxAnimationRec::Time, &TkfxAnimationRec::SetTime, 50, 50},
        ClampCase{&TkfxAnimationRec::Time, &TkfxAnimationRec::SetTime, 51, 51},
        ClampCase{&TkfxAnimationRec::Time, &TkfxAnimationRec::SetTime, -5, 50},
        ClampCase{&TkfxAnimationRec::Time, &TkfxAnimationRec::SetTime, 9000, 9000},
        ClampCase{&TkfxAnimationRec::Time, &TkfxAnimationRec::SetTime, 20000, 9000},
        ClampCase{&TkfxAnimationRec::Resolution, &TkfxAnimationRec::SetResolution, 0, 1},
        ClampCase{&TkfxAnimationRec::Resolution, &TkfxAnimationRec::SetResolution, -3, 1},
        ClampCase{&TkfxAnimationRec::Resolution, &TkfxAnimationRec::SetResolution, 7, 7},
        ClampCase{&TkfxAnimationRec::Resolution, &TkfxAnimationRec::SetResolution, 10, 10},
        ClampCase{&TkfxAnimationRec::Resolution, &TkfxAnimationRec::SetResolution, 25, 10},
        ClampCase{&TkfxAnimationRec::TileCount, &TkfxAnimationRec::SetTileCount, 0, 1},
        ClampCase{&TkfxAnimationRec::TileCount, &TkfxAnimationRec::SetTileCount, 20, 20},
        ClampCase{&TkfxAnimationRec::TileCount, &TkfxAnimationRec::SetTileCount, 21, 20}));

// The numbers 0–3 follow the enum order from krNone to krRotate270. Unlike the other setters,
// SetRotation does not clamp, so 7 is kept as given.
TEST(AnimationSettings, RotationAsTheSettingsNumber) {
  const TkfxRotation expected[] = {krNone, krRotate90, krRotate180, krRotate270};
  for (int number = 0; number < 4; ++number) {
    TkfxAnimationRec rec;
    rec.SetRotation(number);
    EXPECT_EQ(rec.Rotation(), expected[number]);
    EXPECT_EQ(static_cast<int>(rec.Rotation()), number);
  }
  TkfxAnimationRec rec;
  rec.SetRotation(7);  // stored as given
  EXPECT_EQ(static_cast<int>(rec.Rotation()), 7);
}

// Assign copies every field, including the bitmap. After the source mask is refilled red, the copy
// still reads blue at (1, 1).
TEST(AnimationSettings, AssignCopiesAsIsAndAnEqualWriteChangesNothing) {
  TkfxAnimationRec source;
  source.SetEffect("[ FADE ] - Plasma");
  source.SetTime(1234);
  source.SetResolution(3);
  source.SetTileCount(4);
  source.SetRotation(krRotate270);
  source.SetEnabled(true);
  QImage mask(4, 4, QImage::Format_RGB32);
  mask.fill(Qt::blue);
  source.SetBitmap(mask);
  mask.fill(Qt::red);  // the settings keep their own copy

  TkfxAnimationRec copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Effect(), "[ FADE ] - Plasma");
  EXPECT_EQ(copy.Time(), 1234);
  EXPECT_EQ(copy.Resolution(), 3);
  EXPECT_EQ(copy.TileCount(), 4);
  EXPECT_EQ(copy.Rotation(), krRotate270);
  EXPECT_TRUE(copy.Enabled());
  EXPECT_EQ(copy.Bitmap().pixel(1, 1), QColor(Qt::blue).rgb());

  // Writing the value already held leaves it unchanged. A time below the minimum is clamped, so 20
  // reads back as 50.
  copy.SetTime(1234);
  EXPECT_EQ(copy.Time(), 1234);
  copy.SetTime(20);
  EXPECT_EQ(copy.Time(), 50);
}

}  // namespace
}  // namespace pictova::transitions
