// The program's own families named by the face fontconfig gives for them:
// Qt must find that same face and draw the same pixels as for the family
// itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "app/ui/font_configuration.h"
#include "support/qt_app.h"

namespace {

using namespace pictova::app::ui;

QImage Drawn(const QFont& font) {
  QImage image(240, 24, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("File Edit View Wg 0123 Photos"));
  return image;
}

// The reading alone, and the reading that goes on to fill Qt's font list
// while the caller goes on (as the program starts).
class ProgramFontsRead : public testing::TestWithParam<bool> {};

TEST_P(ProgramFontsRead, TheResolvedFaceDrawsAsTheFamilyItself) {
  pictova::test::QtApp();
  ReadFontConfigurationAhead();
  if (GetParam()) {
    LoadFontListAhead();
    // Meanwhile the GUI thread asks for fonts of its own.
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
  }
  AwaitFontConfiguration();
  for (const char* family : {"MS Sans Serif", "Tahoma", "Sans Serif"}) {
    for (const int weight : {-1, int(QFont::Bold)}) {
      for (const int size : {8, 11, 36}) {
        SCOPED_TRACE(std::string(family) + " " + std::to_string(weight) + " " + std::to_string(size));
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
          EXPECT_NE(ResolvedFontFamily(QString::fromLatin1(family)), QString::fromLatin1(family)) << "not resolved";
        const QFont asked(QString::fromLatin1(family), size, weight);
        const QFont named = ProgramFont(QString::fromLatin1(family), size, weight);
        EXPECT_EQ(QFontInfo(named).family(), QFontInfo(asked).family());
        EXPECT_EQ(QFontInfo(named).bold(), QFontInfo(asked).bold());
        EXPECT_TRUE(Drawn(named) == Drawn(asked));
      }
    }
  }
  EXPECT_EQ(ResolvedFontFamily(QStringLiteral("Courier")), QStringLiteral("Courier")) << "other families stay";
}

INSTANTIATE_TEST_SUITE_P(ListLoad, ProgramFontsRead, testing::Bool());

// Asked for before the reading starts or after it ended, the list load
// holds nothing up: the next reading waits for its own answer.
TEST(ProgramFonts, AListLoadOutsideAReadingIsForgotten) {
  pictova::test::QtApp();
  AwaitFontConfiguration();
  LoadFontListAhead();
  ReadFontConfigurationAhead();
  AwaitFontConfiguration();
  LoadFontListAhead();
  AwaitFontConfiguration();
  EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

TEST(ProgramFonts, WidgetsGivenAProgramFamilyEarlierTakeTheResolvedOne) {
  pictova::test::QtApp();
  ReadFontConfigurationAhead();
  AwaitFontConfiguration();
  const QFont app_font = QApplication::font();
  QWidget form;
  form.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  auto* menu = new QWidget(&form);
  menu->setFont(QFont(QStringLiteral("Tahoma"), 8, QFont::Bold));
  auto* plain = new QWidget(&form);
  auto* other = new QWidget(&form);
  other->setFont(QFont(QStringLiteral("Courier"), 9));
  ResolveWidgetFonts(&form);
  EXPECT_EQ(form.font().family(), ResolvedFontFamily(QStringLiteral("MS Sans Serif")));
  EXPECT_EQ(menu->font().family(), ResolvedFontFamily(QStringLiteral("Tahoma")));
  EXPECT_TRUE(menu->font().bold());
  EXPECT_EQ(menu->font().pointSize(), 8);
  EXPECT_EQ(plain->font().family(), form.font().family()) << "inherits the form's";
  EXPECT_EQ(other->font().family(), QStringLiteral("Courier"));
  EXPECT_EQ(QApplication::font().family(), ResolvedFontFamily(app_font.family())) << "the application's default";
  EXPECT_EQ(QApplication::font().pointSize(), app_font.pointSize());
  QApplication::setFont(app_font);
}

}  // namespace
