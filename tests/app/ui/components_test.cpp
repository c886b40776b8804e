/*
 * Checks the user-interface components by building them with no window of their own, showing them,
 * letting Qt process pending events so layout and painting run, and then comparing geometry,
 * grabbed pixels or settings values with worked expectations. The panel tests read the header and
 * footer settings objects next to the bar widgets those settings drive. The image-list tests count
 * how often a deferred picture or a list fill really runs, to show that drawing waits for the
 * first read and happens once. Every fixture test starts the shared Qt application helper before
 * any widget is made, and the two standalone tests call it themselves.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <functional>

#include "app/ui/align_layout.h"
#include "app/ui/artwork.h"
#include "app/ui/color_manager.h"
#include "app/ui/draw_grid.h"
#include "app/ui/image_list.h"
#include "app/ui/master_form.h"
#include "app/ui/panel.h"
#include "app/ui/splitter.h"
#include "app/ui/start_up_style.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_form_resizer.h"
#include "app/ui/vanto_header.h"
#include "app/ui/vanto_image_list.h"
#include "app/ui/vanto_panel.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace {

using namespace pictova::app::ui;

class ComponentsTest : public ::testing::Test {
 protected:
  // Runs before every TEST_F here, so no widget below is created before the shared Qt application
  // helper has run.
  void SetUp() override { pictova::test::QtApp(); }
};

QRect Geometry(QWidget* w) { return w->geometry(); }

TEST_F(ComponentsTest, ANewPanelHasBothBarsAt17AndEveryLineCollapsed) {
  TVantoPanel panel;
  panel.resize(200, 150);
  panel.show();
  // Layout of the panel's bars and lines happens on show, so pending events are processed before
  // any size is read.
  QApplication::processEvents();
  // The settings object reports 17 and the bar widget it drives is 17 high too; dividers and side
  // lines stay at 0 until they are switched on.
  EXPECT_EQ(panel.Header().Height(), 17);
  EXPECT_EQ(panel.Footer().Height(), 17);
  EXPECT_EQ(panel.HeaderBar().height(), 17);
  EXPECT_EQ(panel.FooterBar().height(), 17);
  EXPECT_EQ(panel.HeaderDivider().height(), 0);
  EXPECT_EQ(panel.FooterDivider().height(), 0);
  EXPECT_EQ(panel.LeftLine().width(), 0);
  EXPECT_EQ(panel.RightLine().width(), 0);
  EXPECT_EQ(panel.Header().Caption(), "");
  EXPECT_EQ(panel.HeaderBar().Text(), "");
  // Defaults of the settings objects.
  TVantoHeader& h = panel.Header();
  EXPECT_EQ(h.Padding(), 0);
  EXPECT_EQ(h.GradientStyle(), vntgsTopToBottom);
  EXPECT_EQ(h.Style(), vnthsNone);
  EXPECT_TRUE(h.Visible());
  EXPECT_EQ(h.BevelInner(), bvNone);
  EXPECT_EQ(h.BevelOuter(), bvNone);
  EXPECT_EQ(h.Alignment(), taLeftJustify);
  EXPECT_EQ(h.Color(), clWindow);
  EXPECT_EQ(h.BevelShadowColor(), clBtnShadow);
  EXPECT_EQ(h.BevelHighlightColor(), clBtnHighlight);
  EXPECT_EQ(panel.HeaderDividerColor(), clBtnShadow);
  EXPECT_EQ(panel.HeaderToFooterColorLeft(), clWhite);
  EXPECT_FALSE(panel.ShowHeaderDivider());
  // A bar made on its own starts 20 high.
  TVantoHeaderControl bar(nullptr);
  // A bar built with no panel starts at 20 high, unlike the 17 that a panel gives its own bars.
  EXPECT_EQ(bar.BarHeight(), 20);
  EXPECT_EQ(bar.height(), 20);
}

TEST_F(ComponentsTest, FooterHeightThenHiddenLeavesTheBar0High) {
  TVantoPanel panel;
  panel.resize(200, 150);
  // The height is set before the footer is hidden: hiding makes the bar widget 0 high but Height()
  // keeps 45, and showing it again brings the 45 back.
  panel.Footer().SetHeight(45);
  panel.Footer().SetVisible(false);
  panel.show();
  QApplication::processEvents();
  EXPECT_EQ(panel.FooterBar().height(), 0);
  EXPECT_EQ(panel.Footer().Height(), 45);
  panel.Footer().SetVisible(true);
  QApplication::processEvents();
  EXPECT_EQ(panel.FooterBar().height(), 45);
}

TEST_F(ComponentsTest, LinesAndDividersTakeTheirPlacesWhenShown) {
  TVantoPanel panel;
  // The expected rectangles below start at x 0 and run the full 200 wide, so the panel is given no
  // outer bevel.
  panel.SetBevelOuter(bvNone);
  panel.resize(200, 150);
  auto* body = new QWidget(&panel);
  panel.Layout().AddWidget(body, TAlign::alClient);
  panel.SetShowHeaderDivider(true);
  panel.SetShowFooterDivider(true);
  panel.SetShowHeaderToFooterLeft(true);
  panel.SetShowHeaderToFooterRight(true);
  panel.show();
  QApplication::processEvents();
  // Worked layout: header bar rows 0 to 16, divider at 17; footer bar 17 high ends at 150 so it
  // starts at 133, divider at 132; side lines run from 18 to 131, 114 rows; the client takes x 1
  // to 198, 198 wide, between the lines.
  EXPECT_EQ(Geometry(&panel.HeaderDivider()), QRect(0, 17, 200, 1));   // just under the header bar
  EXPECT_EQ(Geometry(&panel.FooterDivider()), QRect(0, 132, 200, 1));  // just above the footer bar
  EXPECT_EQ(Geometry(&panel.LeftLine()), QRect(0, 18, 1, 114));        // between the bars
  EXPECT_EQ(Geometry(&panel.RightLine()), QRect(199, 18, 1, 114));
  EXPECT_EQ(Geometry(body), QRect(1, 18, 198, 114));
  panel.SetHeaderDividerColor(QColor(1, 2, 3));
  QImage shot = panel.grab().toImage();
  // Row 17 is the header divider's only row, so its pixel shows the colour set just above.
  EXPECT_EQ(QColor(shot.pixel(100, 17)), QColor(1, 2, 3));
}

TEST_F(ComponentsTest, BarPainting) {
  struct Case {
    const char* what;
    TVantoHeaderStyle style;
    TVantoGradientStyle direction;
    QColor top, bottom;
  } cases[] = {
      {"XP top to bottom", vnthsXP, vntgsTopToBottom, QColor(251, 251, 244), QColor(191, 187, 179)},
      {"XP bottom to top puts the light colour at the bottom", vnthsXP, vntgsBottomToTop, QColor(191, 187, 179),
       QColor(251, 251, 244)},
      {"gradient", vnthsGradient, vntgsTopToBottom, QColor(0, 0, 0), QColor(200, 100, 50)},
      {"image without a picture shows only the colour", vnthsImage, vntgsTopToBottom, QColor(10, 20, 30),
       QColor(10, 20, 30)},
      {"none", vnthsNone, vntgsTopToBottom, QColor(10, 20, 30), QColor(10, 20, 30)},
  };
  for (const auto& c : cases) {
    // A new bar for each case, 40 by 20, so no setting leaks from one case into the next; pixels
    // are read at x 20 on the first and last rows.
    TVantoHeaderControl bar(nullptr);
    bar.resize(40, 20);
    TVantoHeader& h = bar.VantoHeader();
    h.SetColor(QColor(10, 20, 30));
    h.SetGradientStartColor(QColor(0, 0, 0));
    h.SetGradientEndColor(QColor(200, 100, 50));
    h.SetStyle(c.style);
    h.SetGradientStyle(c.direction);
    QImage img = bar.grab().toImage();
    QColor top(img.pixel(20, 0)), bottom(img.pixel(20, 19));
    // The last row is one step short of the end colour (steps of (end - start) / height).
    auto near = [](QColor a, QColor b) {
      // Worked: 0 to 200 red over 20 rows steps by 10, so the last row has 190, within 10 of 200;
      // green steps by 5 to 95, blue by 2.5 to about 47.
      return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
             std::abs(a.blue() - b.blue()) <= 10;
    };
    // The first row must be exactly the start colour, with no tolerance.
    EXPECT_EQ(top, c.top) << c.what;
    EXPECT_TRUE(near(bottom, c.bottom)) << c.what << ": " << bottom.name().toStdString();
  }
}

TEST_F(ComponentsTest, GradientStepsTruncateTowardZero) {
  QImage img(10, 4, QImage::Format_RGB32);
  QPainter p(&img);
  PaintVerticalGradient(p, QRect(0, 0, 10, 4), QColor(0, 100, 7), QColor(10, 0, 0), vntgsTopToBottom);
  p.end();
  // Steps: red 2.5, green -25, blue -1.75 per row.
  QColor expected[] = {{0, 100, 7}, {2, 75, 6}, {5, 50, 4}, {7, 25, 2}};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(QColor(img.pixel(5, y)), expected[y]) << y;
}

TEST_F(ComponentsTest, BarSettingsReachTheBar) {
  TVantoHeaderControl bar(nullptr);
  TVantoHeader& h = bar.VantoHeader();
  h.SetCaption("  Albums");
  h.SetAlignment(taCenter);
  h.SetColor(QColor(1, 2, 3));
  EXPECT_EQ(bar.Text(), "  Albums");
  EXPECT_EQ(bar.Alignment(), taCenter);
  EXPECT_EQ(bar.Color(), QColor(1, 2, 3));
  h.SetHeight(30);
  EXPECT_EQ(bar.BarHeight(), 30);
  h.SetVisible(false);
  // A hidden header gives its bar a height of 0 while the stored height stays 30.
  EXPECT_EQ(bar.BarHeight(), 0);
  QPixmap picture(4, 4);
  picture.fill(Qt::red);
  h.SetBackgroundImage(picture);
  picture.fill(Qt::blue);  // the bar keeps its own copy
  EXPECT_EQ(QColor(h.BackgroundImage().toImage().pixel(0, 0)), QColor(Qt::red));
}

TEST_F(ComponentsTest, ImageListFindsNamesWithoutAsciiCase) {
  TVantoImageList list;
  TVantoImage& first = list.Images().Add();
  // An item added with no name gets a default name ending in its index, 0 for the first.
  EXPECT_EQ(first.Name(), "TVantoImage0");
  list.Images().Add().SetName("HorzShadow");
  list.Images().Add().SetName("horzshadow");
  list.Images().Add().SetName(QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
  list.Images().Add().SetName("");
  // The image collection reports the list as its owner.
  EXPECT_EQ(list.Images().Owner(), &list);
  struct Case {
    QString name;
    int index;
  } cases[] = {
      {"horzshadow", 1},  // of two equal names the first wins
      {"HORZSHADOW", 1},
      {"HorzShadow", 1},
      {"VertShadow", -1},
      {"TVANTOIMAGE0", 0},
      {QString::fromUtf8("\xC3\xA9t\xC3\xA9"), 3},
      {QString::fromUtf8("\xC3\x89T\xC3\x89"), -1},  // only a to z fold
  };
  // Lookup returns -1 when nothing matches; for the two names that differ only in letter case,
  // index 1 is returned for every spelling, so the first match is kept.
  for (const auto& c : cases) EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name.toStdString();
  // The item given an empty name shows a display name without the index suffix that the default
  // name of item 0 carried.
  EXPECT_EQ(list.Images()[4].DisplayName(), "TVantoImage");
  EXPECT_EQ(list.Images()[1].DisplayName(), "HorzShadow");
  // An item stays where it is as others are added.
  first.SetName("Renamed");
  // The reference taken at the first Add still reaches index 0 after four more Adds, so renaming
  // through it is seen by the lookup.
  EXPECT_EQ(list.IndexOfName("renamed"), 0);
}

// Converting both sides to ARGB32 lets pictures compare by their pixels and not by the format they
// happen to be stored in.
QImage Pixels(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// The collection tree's pictures are drawn when first read, each the
// picture its index stands for.
TEST_F(ComponentsTest, TheTreePicturesAreDrawnWhenFirstRead) {
  TImageList list;
  FillCollectionImages(list);
  // The collection tree's list holds 7 pictures; only indexes 0 to 4 are checked by pixel, 5 and 6
  // only by size.
  ASSERT_EQ(list.Count(), 7);
  struct TCase {
    int index;
    QPoint at;
    QColor color;
  };
  const TCase cases[] = {
      {0, {5, 8}, QColor(240, 200, 90)},    // folder body
      {1, {11, 10}, QColor(220, 160, 30)},  // the lock
      {2, {5, 8}, QColor(255, 220, 120)},   // selected folder
      {3, {7, 5}, SkinShadowColor},         // collapsed: the plus's upright
      {4, {7, 5}, SkinWindowColor},         // expanded: none
  };
  for (const TCase& c : cases) {
    const QImage image = list[c.index].toImage();
    EXPECT_EQ(image.size(), QSize(16, 16)) << c.index;
    EXPECT_EQ(image.pixelColor(c.at).rgb(), c.color.rgb()) << c.index;
  }
  for (int row : {5, 6}) EXPECT_EQ(list[row].size(), QSize(16, 16)) << row;
}

TEST_F(ComponentsTest, DeferredListPicturesAreDrawnOnceAtFirstUseAndShowAsReadyOnes) {
  QPixmap tile(16, 16);
  tile.fill(Qt::transparent);
  {
    QPainter p(&tile);
    p.fillRect(QRect(2, 3, 9, 7), QColor(49, 105, 198));
  }
  int draws = 0;
  TImageList list;
  const int ready = list.Add(tile);
  // The callback counts each time it runs, so the test can show when the deferred picture is
  // really drawn.
  const int deferred = list.AddDeferred(QSize(16, 16), [&] {
    ++draws;
    return tile;
  });
  const QIcon plain = list.Icon(ready), lazy = list.Icon(deferred);
  // Sizes come without drawing: a window lays itself out before it paints.
  for (QSize asked : {QSize(16, 16), QSize(32, 32), QSize(8, 8), QSize(16, 8)}) {
    EXPECT_EQ(lazy.actualSize(asked), QIcon(tile).actualSize(asked)) << asked.width() << "x" << asked.height();
    EXPECT_EQ(lazy.actualSize(asked, QIcon::Disabled), QIcon(tile).actualSize(asked, QIcon::Disabled));
  }
  EXPECT_EQ(lazy.availableSizes(), QIcon(tile).availableSizes());
  EXPECT_EQ(lazy.availableSizes(QIcon::Active, QIcon::On), QIcon(tile).availableSizes(QIcon::Active, QIcon::On));
  EXPECT_FALSE(lazy.isNull());
  // None of the size queries above drew the picture: the count is still 0.
  EXPECT_EQ(draws, 0);
  // Drawn, in every mode and size, as the ready picture's icon is.
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
    for (QSize asked : {QSize(16, 16), QSize(32, 32), QSize(8, 8)})
      EXPECT_EQ(Pixels(lazy.pixmap(asked, mode)), Pixels(plain.pixmap(asked, mode))) << mode << " " << asked.width();
  }
  QPixmap painted_lazy(24, 24), painted_plain(24, 24);
  painted_lazy.fill(Qt::white);
  painted_plain.fill(Qt::white);
  {
    QPainter p(&painted_lazy);
    lazy.paint(&p, QRect(1, 2, 20, 20), Qt::AlignCenter, QIcon::Disabled);
  }
  {
    QPainter p(&painted_plain);
    plain.paint(&p, QRect(1, 2, 20, 20), Qt::AlignCenter, QIcon::Disabled);
  }
  EXPECT_EQ(Pixels(painted_lazy), Pixels(painted_plain));
  EXPECT_EQ(Pixels(list[deferred]), Pixels(tile));
  // A copy of the icon shares the drawn picture.
  const QIcon copy = QIcon(lazy);
  EXPECT_EQ(Pixels(copy.pixmap(16, 16)), Pixels(tile));
  // After pixmaps in four modes and three sizes, two paints, a read from the list and a copied
  // icon, the callback ran exactly once, and no extra entry was added to the list.
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(list.Count(), 2);

  int alone = 0;
  // The free function gives the same deferral for an icon not held in any list.
  const QIcon icon = DeferredIcon(QSize(16, 16), [&] {
    ++alone;
    return tile;
  });
  // A request larger than the picture is answered with the picture's own 16 by 16, again without
  // drawing.
  EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(16, 16));
  EXPECT_EQ(alone, 0);
  EXPECT_EQ(Pixels(icon.pixmap(16, 16)), Pixels(tile));
  EXPECT_EQ(alone, 1);
}

TEST_F(ComponentsTest, TransparentImagesDropTheirBottomLeftColour) {
  QImage art(4, 4, QImage::Format_RGB32);
  art.fill(QColor(255, 0, 255));
  art.setPixel(1, 1, qRgb(0, 0, 0));
  TVantoImage item("Lock");
  item.SetImage(QPixmap::fromImage(art));
  EXPECT_FALSE(item.Image().hasAlpha());
  // Before transparency is switched on the picture has no alpha; afterwards the magenta of the
  // bottom-left pixel (0, 3) becomes fully transparent while the black pixel at (1, 1) stays
  // opaque.
  item.SetTrasnparent(true);
  QImage shown = item.Image().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(shown.pixel(0, 3)), 0);
  EXPECT_EQ(qAlpha(shown.pixel(1, 1)), 255);
}

TEST_F(ComponentsTest, FormResizerFitsThePanelToItsChildren) {
  struct Case {
    const char* what;
    std::vector<QRect> children;
    QSize panel;  // after fitting
    bool shown;   // the dialog is already on screen
  } cases[] = {
      {"no children: padding + 4", {}, QSize(10 + 4, 6 + 4), true},
      {"largest right and bottom edges",
       {QRect(8, 8, 100, 20), QRect(20, 40, 50, 30)},
       QSize(10 + 108 + 4, 6 + 70 + 4), true},
      {"not shown yet", {QRect(8, 8, 100, 20)}, QSize(10 + 108 + 4, 6 + 28 + 4), false},
  };
  // Worked: children ending at x 108 and 70 and at y 28 and 70 give a panel of 10 + 108 + 4 by 6 +
  // 70 + 4, that is 122 by 80, and the form grows to 80 + 40 for the bottom buttons.
  for (const auto& c : cases) {
    QWidget form;
    form.resize(400, 300);
    auto* layout = new TAlignLayout(&form);
    auto* buttons = new QWidget(&form);
    layout->AddWidget(buttons, TAlign::alBottom, 40);
    auto* main_panel = new TPanel(&form);
    layout->AddWidget(main_panel, TAlign::alClient);
    for (const QRect& r : c.children) (new QWidget(main_panel))->setGeometry(r);
    if (c.shown) {
      form.show();
      QApplication::processEvents();
    }
    // Runs the layout at once, so the panel's size is right even in the case where the form was
    // never shown.
    LayOutNow(&form);
    // 400 by 300 less the 40-high bottom strip leaves 400 by 260 for the client panel.
    ASSERT_EQ(main_panel->size(), QSize(400, 260));
    TVantoFormResizer resizer(&form);
    EXPECT_EQ(resizer.Form, &form);  // its owner, unless told otherwise
    resizer.SizeToControl = main_panel;
    resizer.HorizontalPadding = 10;
    resizer.VerticalPadding = 6;
    resizer.FitToControls();
    EXPECT_EQ(main_panel->size(), c.panel) << c.what;
    EXPECT_EQ(form.height(), c.panel.height() + 40) << c.what;
  }
}

TEST_F(ComponentsTest, AlignLayoutOrderHiddenChildrenAndAnchors) {
  QWidget host;
  auto* layout = new TAlignLayout(&host);
  auto* top1 = new QWidget(&host);
  auto* top2 = new QWidget(&host);
  auto* bottom1 = new QWidget(&host);
  auto* bottom2 = new QWidget(&host);
  auto* left = new QWidget(&host);
  auto* right = new QWidget(&host);
  auto* client = new QWidget(&host);
  auto* anchored = new QWidget(&host);
  anchored->resize(16, 16);
  layout->AddWidget(top1, TAlign::alTop, 10);
  layout->AddWidget(client, TAlign::alClient);
  layout->AddWidget(top2, TAlign::alTop, 5);
  layout->AddWidget(bottom1, TAlign::alBottom, 20);
  layout->AddWidget(bottom2, TAlign::alBottom, 7);
  layout->AddWidget(left, TAlign::alLeft, 30);
  layout->AddWidget(right, TAlign::alRight, 3);
  layout->AddAnchored(anchored, akRight | akBottom, QPoint(4, 2));
  host.resize(100, 100);
  host.show();
  QApplication::processEvents();
  // Top widgets stack in the order they were added, bottom widgets from the bottom up; left and
  // right then share rows 15 to 72, 58 high, and the client takes what remains: x 30 to 96, 67
  // wide, though it was added second.
  EXPECT_EQ(top1->geometry(), QRect(0, 0, 100, 10));
  EXPECT_EQ(top2->geometry(), QRect(0, 10, 100, 5));
  EXPECT_EQ(bottom1->geometry(), QRect(0, 80, 100, 20));
  EXPECT_EQ(bottom2->geometry(), QRect(0, 73, 100, 7));
  EXPECT_EQ(left->geometry(), QRect(0, 15, 30, 58));
  EXPECT_EQ(right->geometry(), QRect(97, 15, 3, 58));
  EXPECT_EQ(client->geometry(), QRect(30, 15, 67, 58));
  // Anchored right and bottom with offset (4, 2): x = 100 - 4 - 16 = 80 and y = 100 - 2 - 16 = 82.
  EXPECT_EQ(anchored->geometry(), QRect(80, 82, 16, 16));
  top2->hide();
  host.resize(120, 100);
  QApplication::processEvents();
  // With top2 hidden its 5 rows go to the client: y 10, height 73 - 10 = 63, width 120 - 30 - 3 =
  // 87; the anchored widget follows the right edge to 120 - 4 - 16 = 100.
  EXPECT_EQ(client->geometry(), QRect(30, 10, 87, 63));
  EXPECT_EQ(anchored->geometry(), QRect(100, 82, 16, 16));
  // The previous sibling is the one added before with the same alignment, hidden or not; the first
  // top widget has none.
  EXPECT_EQ(layout->PreviousSibling(bottom2), bottom1);
  EXPECT_EQ(layout->PreviousSibling(top2), top1);
  EXPECT_EQ(layout->PreviousSibling(top1), nullptr);
}

TEST_F(ComponentsTest, SplitterKeepsThePanesAtTheirMinimum) {
  QWidget host;
  auto* layout = new TAlignLayout(&host);
  auto* pane = new QWidget(&host);
  auto* splitter = new TSplitter(&host);
  auto* client = new QWidget(&host);
  layout->AddWidget(pane, TAlign::alLeft, 100);
  layout->AddWidget(splitter, TAlign::alLeft, 8);
  layout->AddWidget(client, TAlign::alClient);
  host.resize(300, 100);
  host.show();
  QApplication::processEvents();
  // The splitter's control is the pane added just before it on the same side.
  EXPECT_EQ(splitter->Control(), pane);
  auto drag = [&](int dx) {
    // Press at (4, 50), move by dx with the left button held, then release, and let layout run
    // before the widths are read.
    QPoint at(4, 50), g = splitter->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &press);
    QMouseEvent move(QEvent::MouseMove, at + QPoint(dx, 0), g + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &release);
    QApplication::processEvents();
  };
  drag(40);
  EXPECT_EQ(pane->width(), 140);
  drag(-500);
  // Dragging far left stops the pane at 30 wide.
  EXPECT_EQ(pane->width(), 30);
  drag(1000);
  // Dragging far right stops at 30 for the client too: the pane is then 300 - 8 - 30 = 262 wide.
  EXPECT_EQ(client->width(), 30);
}

TEST_F(ComponentsTest, ColourManagerSetsTheFirstMatchingClass) {
  QWidget form;
  auto* vanto = new TVantoPanel(&form);
  auto* panel = new TPanel(&form);
  auto* grid = new TDrawGrid(&form);
  auto* splitter = new TSplitter(&form);
  auto* nested = new TPanel(panel);
  // One pass over the form: the panel nested inside another panel is coloured too.
  TColorManager().ApplyToForm(&form);
  EXPECT_EQ(vanto->Color(), SkinWindowColor);  // a Vanto panel, not a plain panel
  EXPECT_EQ(vanto->Footer().BevelShadowColor(), SkinBorderColor);
  EXPECT_EQ(vanto->HeaderToFooterColorRight(), SkinBorderColor);
  EXPECT_EQ(panel->Color(), SkinFaceColor);
  EXPECT_EQ(nested->Color(), SkinFaceColor);
  EXPECT_EQ(grid->Color(), SkinWindowColor);
  EXPECT_EQ(splitter->HotTrackColor, SkinFaceColor);
  EXPECT_EQ(splitter->DotShadow, SkinShadowColor);
}

TEST_F(ComponentsTest, DrawGridAsksItsOwnerToDrawEveryVisibleCell) {
  TDrawGrid grid;
  grid.SetScrollBars(ssNone);
  grid.SetColCount(3);
  grid.SetRowCount(2);
  grid.SetDefaultColWidth(50);
  grid.SetDefaultRowHeight(40);
  grid.resize(120, 100);
  std::vector<std::pair<int, int>> drawn;
  grid.OnDrawCell = [&](QPainter& p, int col, int row, const QRect& r) {
    drawn.emplace_back(col, row);
    p.fillRect(r, col == 1 && row == 1 ? Qt::red : Qt::blue);
  };
  QImage shot = grid.grab().toImage();
  // Three 50-wide columns in a 120-wide grid show parts of all three, and two 40-high rows fit in
  // 100, so 6 cells are drawn.
  EXPECT_EQ(drawn.size(), 6u);
  // (75, 60) lies in column 1 (50 to 99) and row 1 (40 to 79), the cell painted red.
  EXPECT_EQ(QColor(shot.pixel(75, 60)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(10, 95)), clWindow);  // below the last row
  int col = -1, row = -1;
  // (110, 45) is in column 2 (100 to 149) and row 1; (10, 85) is below the 80 rows of cells, so no
  // cell is found.
  EXPECT_TRUE(grid.MouseToCell(QPoint(110, 45), col, row));
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 1);
  EXPECT_FALSE(grid.MouseToCell(QPoint(10, 85), col, row));
}

TEST_F(ComponentsTest, DrawGridPaintsOnlyTheCellsInViewAndShowsATallCellFromItsTop) {
  TDrawGrid grid;
  grid.SetScrollBars(ssHorizontal);
  grid.SetDefaultColWidth(129);
  grid.SetDefaultRowHeight(154);
  grid.SetColCount(10000);
  grid.SetRowCount(1);
  grid.resize(400, 100);  // lower than a row
  int drawn = 0;
  grid.OnDrawCell = [&](QPainter&, int, int, const QRect&) { ++drawn; };
  grid.grab();
  // 400 / 129 is 3.1, so columns 0 to 3 are drawn, the fourth one in part.
  EXPECT_EQ(drawn, 4);  // 400 / 129, the last one in part
  grid.SetCurrentCell(5000, 0);
  drawn = 0;
  grid.grab();
  EXPECT_LE(drawn, 5);
  // The single row is 154 high in a 100-high view; the vertical scroll stays at 0 so the row is
  // shown from its top.
  EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
  EXPECT_LE(grid.CellRect(5000, 0).left(), 0 + 400 - 129);
  // After moving to column 5000, its cell lies wholly inside the 400-wide view: its left edge is
  // between 0 and 400 - 129 = 271.
  EXPECT_GE(grid.CellRect(5000, 0).left(), 0);
}

TEST_F(ComponentsTest, MasterFormCreationLaysTheSkinOverItsComponents) {
  TMasterForm form;
  auto* pane = new TVantoPanel(&form);
  auto* panel = new TPanel(&form);
  // Creation lays the skin colours over the components already on the form; FormDestroy is called
  // to pair with it.
  form.FormCreate();
  EXPECT_EQ(pane->Color(), SkinWindowColor);
  EXPECT_EQ(pane->Header().BevelShadowColor(), SkinBorderColor);
  EXPECT_EQ(panel->Color(), SkinFaceColor);
  form.FormDestroy();
}

TEST_F(ComponentsTest, MasterFormLayoutIsCentredOnTheScreen) {
  QRect area = QApplication::primaryScreen()->availableGeometry();
  struct Case {
    QSize size;
    QPoint expected;
  } cases[] = {
      {QSize(200, 100), area.topLeft() + QPoint((area.width() - 200) / 2, (area.height() - 100) / 2)},
      {QSize(201, 101), area.topLeft() + QPoint((area.width() - 201) / 2, (area.height() - 101) / 2)},
      {area.size() + QSize(300, 200), area.topLeft()},  // too large: its corner stays on the screen
  };
  for (const auto& c : cases) {
    TMasterForm form;
    EXPECT_EQ(form.windowTitle(), "MasterForm");
    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(form.palette().color(QPalette::Window), clBtnFace);
    form.resize(c.size);
    form.show();
    QApplication::processEvents();
    // Worked: the position is the area's corner plus half the spare width and height in integer
    // division, so the odd 201 by 101 form rounds down; a form larger than the area is placed at
    // the area's corner.
    EXPECT_EQ(form.pos(), c.expected) << c.size.width();
  }
}

}  // namespace

namespace pictova_start_up_style_test {

using pictova::app::ui::TStartUpStyle;
using pictova::app::ui::TVantoImageList;

// The extension arrows the program's style hands out late look and measure
// as the platform style's own, in every mode and in both directions.
TEST(StartUpStyleTest, ExtensionArrowsAreThePlatformStylesOwn) {
  // This test is not in the fixture, so it calls the Qt application helper itself.
  pictova::test::QtApp();
  TStartUpStyle style(QApplication::style()->name());
  // The style is built from the platform style's name, and its base style must carry that same
  // name.
  QStyle* base = style.baseStyle();
  EXPECT_EQ(base->name(), QApplication::style()->name());
  for (QStyle::StandardPixmap which :
       {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      QStyleOption option;
      option.direction = direction;
      // The arrow is compared in both layout directions, because the option carries the direction
      // to both styles.
      const QIcon late = style.standardIcon(which, &option);
      const QIcon own = base->standardIcon(which, &option);
      ASSERT_FALSE(late.isNull());
      EXPECT_EQ(late.availableSizes(), own.availableSizes());
      for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
        for (QSize size : {QSize(16, 16), QSize(12, 12), QSize(40, 24)}) {
          SCOPED_TRACE(testing::Message() << which << " " << direction << " " << mode << " " << size.width());
          EXPECT_EQ(late.actualSize(size, mode), own.actualSize(size, mode));
          EXPECT_EQ(late.pixmap(size, mode).toImage(), own.pixmap(size, mode).toImage());
          QImage drawn_late(44, 28, QImage::Format_ARGB32_Premultiplied);
          drawn_late.fill(Qt::white);
          // The second image is a copy of the white first one, so both paintings start from the
          // same pixels.
          QImage drawn_own = drawn_late;
          {
            QPainter p(&drawn_late);
            late.paint(&p, QRect(QPoint(2, 2), size), Qt::AlignCenter, mode);
          }
          {
            QPainter p(&drawn_own);
            own.paint(&p, QRect(QPoint(2, 2), size), Qt::AlignCenter, mode);
          }
          EXPECT_EQ(drawn_late, drawn_own);
        }
      }
    }
  }
  // Every other icon is the platform style's at once.
  EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage(),
            base->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage());
}

// A list given its fill fills itself once, at the first read of any kind.
TEST(VantoImageListTest, AListFillsItselfOnceAtTheFirstRead) {
  pictova::test::QtApp();
  struct Read {
    const char* name;
    std::function<void(const TVantoImageList&)> read;
  } reads[] = {
      {"by name", [](const TVantoImageList& l) { EXPECT_FALSE(l.ImageByName("Card").isNull()); }},
      {"index", [](const TVantoImageList& l) { EXPECT_EQ(l.IndexOfName("card"), 0); }},
      {"images", [](const TVantoImageList& l) { EXPECT_EQ(l.Images().Count(), 1); }},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    TVantoImageList list;
    int fills = 0;
    // The fill adds one named 4 by 3 picture and counts its runs; it must not run before the first
    // read.
    list.FillWhenRead([&fills](TVantoImageList& l) {
      ++fills;
      TVantoImage& card = l.Images().Add();
      card.SetName("Card");
      QPixmap picture(4, 3);
      picture.fill(Qt::red);
      card.SetImage(picture);
    });
    EXPECT_EQ(fills, 0);
    r.read(list);
    // Reading twice in a row still runs the fill only once, and the list holds one image, not two.
    r.read(list);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(list.Images().Count(), 1);
  }
}

}  // namespace pictova_start_up_style_test
