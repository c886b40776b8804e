#pragma once
// The 54 FADE procedures: each writes, per cell of a cleared width x height
// mask, the opacity (0 old picture only .. 255 new picture only) at `percent`
// (0..100, values outside are clamped). Pure functions of their arguments:
// the random ones (Pixel, PixelFade, PixelLine, Stream) seed a generator of
// their own from width * height, so every call with the same arguments gives
// the same cells. All do nothing at 0 % except Plasma, Stream, CircleSlideOut,
// CircleSlideIn and CircleSlide, and nothing for an empty mask.

#include <cstdint>

#include "transitions/mask_drawing.h"

namespace pictova::transitions::effects {

void SmoothDiagonal(std::uint8_t* mask, int width, int height, int percent);
void SmoothDiagonalIn(std::uint8_t* mask, int width, int height, int percent);
void SmoothDiagonalOut(std::uint8_t* mask, int width, int height, int percent);
void SmoothDown(std::uint8_t* mask, int width, int height, int percent);
void SmoothIn(std::uint8_t* mask, int width, int height, int percent);
void SmoothOut(std::uint8_t* mask, int width, int height, int percent);
void SmoothCrossOut(std::uint8_t* mask, int width, int height, int percent);
void SmoothCrossIn(std::uint8_t* mask, int width, int height, int percent);
void SmoothRectIn(std::uint8_t* mask, int width, int height, int percent);
void SmoothRectOut(std::uint8_t* mask, int width, int height, int percent);
void SlideDiagonal(std::uint8_t* mask, int width, int height, int percent);
void SlideDiagonalIn(std::uint8_t* mask, int width, int height, int percent);
void SlideDiagonalOut(std::uint8_t* mask, int width, int height, int percent);
void SlideDown(std::uint8_t* mask, int width, int height, int percent);
void SlideIn(std::uint8_t* mask, int width, int height, int percent);
void SlideOut(std::uint8_t* mask, int width, int height, int percent);
void SlideCrossOut(std::uint8_t* mask, int width, int height, int percent);
void SlideCrossIn(std::uint8_t* mask, int width, int height, int percent);
void SlideRectOut(std::uint8_t* mask, int width, int height, int percent);
void SlideRectIn(std::uint8_t* mask, int width, int height, int percent);
void Fade(std::uint8_t* mask, int width, int height, int percent);
void FadeDiagonal(std::uint8_t* mask, int width, int height, int percent);
void FadeDiagonalIn(std::uint8_t* mask, int width, int height, int percent);
void FadeDiagonalOut(std::uint8_t* mask, int width, int height, int percent);
void FadeDown(std::uint8_t* mask, int width, int height, int percent);
void FadeIn(std::uint8_t* mask, int width, int height, int percent);
void FadeOut(std::uint8_t* mask, int width, int height, int percent);
void FadeCrossOut(std::uint8_t* mask, int width, int height, int percent);
void FadeCrossIn(std::uint8_t* mask, int width, int height, int percent);
void FadeRectOut(std::uint8_t* mask, int width, int height, int percent);
void FadeRectIn(std::uint8_t* mask, int width, int height, int percent);
void Pixel(std::uint8_t* mask, int width, int height, int percent);
void PixelFade(std::uint8_t* mask, int width, int height, int percent);
void PixelLine(std::uint8_t* mask, int width, int height, int percent);
void CircleSlideOut(std::uint8_t* mask, int width, int height, int percent);
void CircleFadeOut(std::uint8_t* mask, int width, int height, int percent);
void CircleSmoothOut(std::uint8_t* mask, int width, int height, int percent);
void CircleSlideIn(std::uint8_t* mask, int width, int height, int percent);
void CircleFadeIn(std::uint8_t* mask, int width, int height, int percent);
void CircleSmoothIn(std::uint8_t* mask, int width, int height, int percent);
void CircleSlide(std::uint8_t* mask, int width, int height, int percent);
void CircleFade(std::uint8_t* mask, int width, int height, int percent);
void CircleSmooth(std::uint8_t* mask, int width, int height, int percent);
void DiamondSlideIn(std::uint8_t* mask, int width, int height, int percent);
void DiamondFadeIn(std::uint8_t* mask, int width, int height, int percent);
void DiamondSmoothIn(std::uint8_t* mask, int width, int height, int percent);
void DiamondSlideOut(std::uint8_t* mask, int width, int height, int percent);
void DiamondFadeOut(std::uint8_t* mask, int width, int height, int percent);
void DiamondSmoothOut(std::uint8_t* mask, int width, int height, int percent);
void RotateSlide(std::uint8_t* mask, int width, int height, int percent);
void RotateFade(std::uint8_t* mask, int width, int height, int percent);
void RotateSmooth(std::uint8_t* mask, int width, int height, int percent);
void Stream(std::uint8_t* mask, int width, int height, int percent);
void Plasma(std::uint8_t* mask, int width, int height, int percent);

// The circle, diamond, rectangle, cross and rotate procedures,
// SmoothDiagonalIn and SmoothDiagonalOut can also write their width x
// height mask straight into a buffer turned a quarter (height x width) or
// half round: cell for cell what turning their plain mask gives, without
// the turn. Null for the others.
using TkfxPlainFadeProc = void (*)(std::uint8_t* mask, int width, int height, int percent);
using TkfxTurnedFadeProc = void (*)(std::uint8_t* turned, int width, int height, int percent, detail::TkfxTurn turn);
TkfxTurnedFadeProc TurnedFadeProcedure(TkfxPlainFadeProc procedure);
// SmoothDiagonalIn and SmoothDiagonalOut drawn as the buffer lies: as is or
// turned.
void SmoothDiagonalInAs(std::uint8_t* mask, int width, int height, int percent, detail::TkfxTurn turn);
void SmoothDiagonalOutAs(std::uint8_t* mask, int width, int height, int percent, detail::TkfxTurn turn);

}  // namespace pictova::transitions::effects
