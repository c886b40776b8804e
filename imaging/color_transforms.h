#pragma once
// The colour adjustments of the Lab menu: contrast, brightness, gamma and
// conversion to gray (the negative has its own file).
//
// Contrast and brightness work in place on lightness (hsl.h): Apply changes
// the image, keeping its format (a palette image gets the nearest palette
// entry of every new colour); ApplyOnDest copies the source first. Gamma
// always gives a true-colour image; gray conversion gives ResultFormat.
// Parameter setters clamp out-of-range values instead of refusing them.

#include <cstdint>

#include "imaging/image_transform.h"

namespace pictova::imaging {

// Pulls lightness towards an S-shaped curve (IncreaseContrast) or pushes it
// away from it, by Strength / 5 of the distance between them, halved.
class TContrastTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TContrastTransform"; }
  void Apply(TDibGraphic& image) override;
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  bool IncreaseContrast = true;
  int Strength() const { return strength_; }
  void SetStrength(int value);  // clamped to 0..100

 private:
  int strength_ = 5;
};

// Adds BrightnessPercent / 100 to every pixel's lightness, limited to 0..1.
class TBrightnessTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TBrightnessTransform"; }
  void Apply(TDibGraphic& image) override;
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  double BrightnessPercent() const { return percent_; }
  void SetBrightnessPercent(double value);  // clamped to -100..100

 private:
  double percent_ = 5.0;
};

// Every channel c becomes 255 x (c / 255) ^ (1 / GammaValue), rounded.
class TGammaTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TGammaTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  double GammaValue() const { return gamma_; }
  void SetGammaValue(double value);  // clamped to 0.1..7.0

 private:
  double gamma_ = 1.0;
};

// gray = (r x red + g x green + b x blue) div 1000 with the weights in
// thousandths (299, 587, 114 by default), at most 255; written as the
// nearest entry of ResultFormat's default palette.
class TConvertToGrayTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TConvertToGrayTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  double RedWeight = 0.299;
  double GreenWeight = 0.587;
  double BlueWeight = 0.114;
  TDibFormat ResultFormat = ifGrayShades256;
};

}  // namespace pictova::imaging
