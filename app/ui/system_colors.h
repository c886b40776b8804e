#pragma once
// The named colours the forms and components use: the platform colours the
// layouts name (clWindow, clBtnFace ...) and the skin palette that the
// colour manager lays over every form.

#include <QColor>

namespace pictova::app::ui {

// Platform colours, fixed so that every machine draws the same.
inline const QColor clWindow{255, 255, 255};
inline const QColor clWhite{255, 255, 255};
inline const QColor clBlack{0, 0, 0};
inline const QColor clBtnFace{236, 233, 216};
inline const QColor clBtnShadow{172, 168, 153};
inline const QColor clBtnHighlight{255, 255, 255};

// Skin palette.
inline const QColor SkinFaceColor{230, 229, 222};
inline const QColor SkinWindowColor{255, 255, 255};
inline const QColor SkinAccentColor{49, 105, 198};
inline const QColor SkinHotColor{255, 202, 60};
inline const QColor SkinHotFrameColor{230, 140, 44};
inline const QColor SkinSelectedColor{198, 211, 239};
inline const QColor SkinLineColor{176, 176, 176};
inline const QColor SkinBorderColor{128, 128, 128};
inline const QColor SkinTextColor{0, 0, 0};
inline const QColor SkinShadowColor{68, 64, 56};

}  // namespace pictova::app::ui
