/*
 * Recolours a form by walking every descendant found by findChildren. Each one gets the palette of
 * the first class in a dynamic_cast chain that matches it.
 */
#include "app/ui/color_manager.h"

#include <QWidget>

#include "app/ui/draw_grid.h"
#include "app/ui/panel.h"
#include "app/ui/splitter.h"
#include "app/ui/status_bar.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_panel.h"
#include "app/ui/xp_color_map.h"

namespace pictova::app::ui {

// The tests form an else-if chain, so a component that matches several of them gets only the
// first. TVantoPanel is tested before TPanel.
void TColorManager::ApplyToForm(QWidget* form) const {
  for (QObject* component : form->findChildren<QObject*>()) {
    // A TVantoPanel gets the window colour. Every bevel of the panel, its header and its footer,
    // and both header-to-footer edges, take the border colour.
    if (auto* v = dynamic_cast<TVantoPanel*>(component)) {
      v->SetColor(SkinWindowColor);
      v->SetBevelHighlightColor(SkinBorderColor);
      v->SetBevelShadowColor(SkinBorderColor);
      v->Header().SetBevelHighlightColor(SkinBorderColor);
      v->Header().SetBevelShadowColor(SkinBorderColor);
      v->Footer().SetBevelHighlightColor(SkinBorderColor);
      v->Footer().SetBevelShadowColor(SkinBorderColor);
      v->SetHeaderToFooterColorLeft(SkinBorderColor);
      v->SetHeaderToFooterColorRight(SkinBorderColor);
    } else if (auto* panel = dynamic_cast<TPanel*>(component)) {
      panel->SetColor(SkinFaceColor);
    } else if (auto* s = dynamic_cast<TSplitter*>(component)) {
      s->HotTrackColor = SkinFaceColor;
      s->Color = SkinFaceColor;
      s->ArrowColor = SkinShadowColor;
      s->ArrowDownColor = SkinShadowColor;
      s->ArrowHotColor = SkinShadowColor;
      s->DotHighlight = SkinWindowColor;
      s->DotShadow = SkinShadowColor;
      // These fields are assigned directly, so update() is called to ask for a repaint.
      s->update();
    } else if (auto* bar = dynamic_cast<TStatusBar*>(component)) {
      bar->Color = SkinFaceColor;
      bar->HighlightColor = SkinWindowColor;
      bar->ShadowColor = SkinBorderColor;
      for (int i = 0; i < bar->PanelCount(); ++i) bar->Panel(i).Color = SkinFaceColor;
      bar->update();
    } else if (auto* grid = dynamic_cast<TDrawGrid*>(component)) {
      grid->SetColor(SkinWindowColor);
    } else if (auto* map = dynamic_cast<TXPColorMap*>(component)) {
      map->Color = SkinFaceColor;
      map->BtnFrameColor = SkinAccentColor;
      map->SelectedColor = SkinSelectedColor;
    }
  }
}

}  // namespace pictova::app::ui
