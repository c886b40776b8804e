// The standard effects in the order the slideshow settings list them.

#include "transitions/effect_registry.h"
#include "transitions/fade_effects.h"
#include "transitions/manual_effects.h"
#include "transitions/slide_effects.h"

namespace pictova::transitions {

// Each name is wrapped to say its procedure kind: most are fade procedures, Interlace and Corner
// are slide procedures, and Slide and Push are manual ones.
void RegisterStandardEffects(TkfxProcList& list) {
  // The name prefix does not fix the kind: every "Slide..." name below is a fade procedure, while
  // plain "Slide" near the end is a manual one.
  list.RegisterEffect("SmoothDiagonal", TkfxFadeProc{&effects::SmoothDiagonal});
  list.RegisterEffect("SmoothDiagonalIn", TkfxFadeProc{&effects::SmoothDiagonalIn});
  list.RegisterEffect("SmoothDiagonalOut", TkfxFadeProc{&effects::SmoothDiagonalOut});
  list.RegisterEffect("SmoothDown", TkfxFadeProc{&effects::SmoothDown});
  list.RegisterEffect("SmoothIn", TkfxFadeProc{&effects::SmoothIn});
  list.RegisterEffect("SmoothOut", TkfxFadeProc{&effects::SmoothOut});
  list.RegisterEffect("SmoothCrossOut", TkfxFadeProc{&effects::SmoothCrossOut});
  list.RegisterEffect("SmoothCrossIn", TkfxFadeProc{&effects::SmoothCrossIn});
  list.RegisterEffect("SmoothRectIn", TkfxFadeProc{&effects::SmoothRectIn});
  // The Smooth group registers RectIn before RectOut, while the Slide and Fade groups register
  // RectOut first.
  list.RegisterEffect("SmoothRectOut", TkfxFadeProc{&effects::SmoothRectOut});
  list.RegisterEffect("SlideDiagonal", TkfxFadeProc{&effects::SlideDiagonal});
  list.RegisterEffect("SlideDiagonalIn", TkfxFadeProc{&effects::SlideDiagonalIn});
  list.RegisterEffect("SlideDiagonalOut", TkfxFadeProc{&effects::SlideDiagonalOut});
  list.RegisterEffect("SlideDown", TkfxFadeProc{&effects::SlideDown});
  list.RegisterEffect("SlideIn", TkfxFadeProc{&effects::SlideIn});
  list.RegisterEffect("SlideOut", TkfxFadeProc{&effects::SlideOut});
  list.RegisterEffect("SlideCrossOut", TkfxFadeProc{&effects::SlideCrossOut});
  list.RegisterEffect("SlideCrossIn", TkfxFadeProc{&effects::SlideCrossIn});
  list.RegisterEffect("SlideRectOut", TkfxFadeProc{&effects::SlideRectOut});
  list.RegisterEffect("SlideRectIn", TkfxFadeProc{&effects::SlideRectIn});
  list.RegisterEffect("Fade", TkfxFadeProc{&effects::Fade});
  list.RegisterEffect("FadeDiagonal", TkfxFadeProc{&effects::FadeDiagonal});
  list.RegisterEffect("FadeDiagonalIn", TkfxFadeProc{&effects::FadeDiagonalIn});
  list.RegisterEffect("FadeDiagonalOut", TkfxFadeProc{&effects::FadeDiagonalOut});
  list.RegisterEffect("FadeDown", TkfxFadeProc{&effects::FadeDown});
  list.RegisterEffect("FadeIn", TkfxFadeProc{&effects::FadeIn});
  list.RegisterEffect("FadeOut", TkfxFadeProc{&effects::FadeOut});
  list.RegisterEffect("FadeCrossOut", TkfxFadeProc{&effects::FadeCrossOut});
  list.RegisterEffect("FadeCrossIn", TkfxFadeProc{&effects::FadeCrossIn});
  list.RegisterEffect("FadeRectOut", TkfxFadeProc{&effects::FadeRectOut});
  list.RegisterEffect("FadeRectIn", TkfxFadeProc{&effects::FadeRectIn});
  // "Pixel fade" and "Pixel line" are registered with spaces, unlike the rest, so these registered
  // names differ from their function names.
  list.RegisterEffect("Pixel", TkfxFadeProc{&effects::Pixel});
  list.RegisterEffect("Pixel fade", TkfxFadeProc{&effects::PixelFade});
  list.RegisterEffect("Pixel line", TkfxFadeProc{&effects::PixelLine});
  // The Circle group runs Out, In, then the plain variant, each as Slide, Fade and Smooth; the
  // Diamond group has In, then Out, and no plain variant.
  list.RegisterEffect("CircleSlideOut", TkfxFadeProc{&effects::CircleSlideOut});
  list.RegisterEffect("CircleFadeOut", TkfxFadeProc{&effects::CircleFadeOut});
  list.RegisterEffect("CircleSmoothOut", TkfxFadeProc{&effects::CircleSmoothOut});
  list.RegisterEffect("CircleSlideIn", TkfxFadeProc{&effects::CircleSlideIn});
  list.RegisterEffect("CircleFadeIn", TkfxFadeProc{&effects::CircleFadeIn});
  list.RegisterEffect("CircleSmoothIn", TkfxFadeProc{&effects::CircleSmoothIn});
  list.RegisterEffect("CircleSlide", TkfxFadeProc{&effects::CircleSlide});
  list.RegisterEffect("CircleFade", TkfxFadeProc{&effects::CircleFade});
  list.RegisterEffect("CircleSmooth", TkfxFadeProc{&effects::CircleSmooth});
  list.RegisterEffect("DiamondSlideIn", TkfxFadeProc{&effects::DiamondSlideIn});
  list.RegisterEffect("DiamondFadeIn", TkfxFadeProc{&effects::DiamondFadeIn});
  list.RegisterEffect("DiamondSmoothIn", TkfxFadeProc{&effects::DiamondSmoothIn});
  list.RegisterEffect("DiamondSlideOut", TkfxFadeProc{&effects::DiamondSlideOut});
  list.RegisterEffect("DiamondFadeOut", TkfxFadeProc{&effects::DiamondFadeOut});
  list.RegisterEffect("DiamondSmoothOut", TkfxFadeProc{&effects::DiamondSmoothOut});
  list.RegisterEffect("RotateSlide", TkfxFadeProc{&effects::RotateSlide});
  list.RegisterEffect("RotateFade", TkfxFadeProc{&effects::RotateFade});
  list.RegisterEffect("RotateSmooth", TkfxFadeProc{&effects::RotateSmooth});
  list.RegisterEffect("Stream", TkfxFadeProc{&effects::Stream});
  list.RegisterEffect("Plasma", TkfxFadeProc{&effects::Plasma});
  // Interlace and Corner fill the per-cell opacity and source buffer of slide_effects.h, hence the
  // slide wrapper.
  list.RegisterEffect("Interlace", TkfxSlideProc{&effects::Interlace});
  list.RegisterEffect("Corner", TkfxSlideProc{&effects::Corner});
  list.RegisterEffect("Slide", TkfxManualProc{&effects::Slide});
  list.RegisterEffect("Push", TkfxManualProc{&effects::Push});
}

}  // namespace pictova::transitions
