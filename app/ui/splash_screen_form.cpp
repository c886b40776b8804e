#include "app/ui/splash_screen_form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

#include "app/ui/edit_form.h"
#include "app/ui/font_configuration.h"
#include "app/ui/system_colors.h"

namespace pictova::app::ui {

namespace {

constexpr int kCornerRadius = 18;

// The window's outline as a picture of its own size: the mask colour
// (black) where the window is not, white where it is (the window is shaped
// by what its mask colour leaves): a rounded rectangle.
QImage OutlinePicture(const QSize& size) {
  QImage outline(size, QImage::Format_RGB32);
  outline.fill(clBlack);
  QPainter p(&outline);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(clWhite);
  p.drawRoundedRect(QRect(QPoint(0, 0), size), kCornerRadius, kCornerRadius);
  return outline;
}

// The region a picture shapes: every pixel but those of the mask colour,
// row by row.
QRegion OutlineRegion(const QImage& picture, QRgb mask_color) {
  QRegion region;
  for (int y = 0; y < picture.height(); ++y) {
    int x = 0;
    while (x < picture.width()) {
      while (x < picture.width() && (picture.pixel(x, y) & 0xFFFFFF) == (mask_color & 0xFFFFFF)) ++x;
      const int start = x;
      while (x < picture.width() && (picture.pixel(x, y) & 0xFFFFFF) != (mask_color & 0xFFFFFF)) ++x;
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  return region;
}

// The picture: the program's name on the skin's blue.
QPixmap AboutPicture() {
  QPixmap picture(400, 324);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, 0, 324);
  sky.setColorAt(0, SkinAccentColor);
  sky.setColorAt(1, clWhite);
  p.fillRect(picture.rect(), sky);
  p.setPen(clWhite);
  p.setFont(ProgramFont(QStringLiteral("Tahoma"), 36, QFont::Bold));
  p.drawText(QRect(0, 90, 400, 80), Qt::AlignCenter, QStringLiteral("Pictova!"));
  p.setFont(ProgramFont(QStringLiteral("Tahoma"), 11));
  p.drawText(QRect(0, 165, 400, 30), Qt::AlignCenter, QStringLiteral("Photo albums, kept safe"));
  return picture;
}

}  // namespace

TSplashScreenForm::TSplashScreenForm(QWidget* parent) : TMasterForm(nullptr, parent) {
  setObjectName(QStringLiteral("SplashScreenForm"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(400, 350);
  QPalette white = palette();
  white.setColor(QPalette::Window, clWhite);
  setPalette(white);
  setAutoFillBackground(true);
  imgPicture = new QLabel(this);
  imgPicture->setObjectName(QStringLiteral("imgPicture"));
  imgPicture->setGeometry(0, 0, 400, 324);
  imgPicture->setPixmap(AboutPicture());
  telblCaption = new QLabel(QStringLiteral("Pictova! v1.0"), this);
  telblCaption->setObjectName(QStringLiteral("telblCaption"));
  telblCaption->setFont(ProgramFont(QStringLiteral("Tahoma"), 8, QFont::Bold));
  telblCaption->setAlignment(Qt::AlignCenter);
  telblCaption->setGeometry(0, 328, 400, 18);
  tefxbtnClose = new QPushButton(QStringLiteral("Close"), this);
  tefxbtnClose->setObjectName(QStringLiteral("tefxbtnClose"));
  tefxbtnClose->setGeometry(317, 325, 75, 25);
  tefxbtnClose->hide();
  connect(tefxbtnClose, &QPushButton::clicked, this, [this] { CloseClick(); });
  setMask(OutlineRegion(OutlinePicture(size()), QColor(clBlack).rgb()));
  FormCreate();
}

void TSplashScreenForm::showEvent(QShowEvent* event) {
  TMasterForm::showEvent(event);
  tefxbtnClose->show();
  // Keys reach the window: Enter and Space press Close, Escape closes it.
  tefxbtnClose->setDefault(true);
  tefxbtnClose->setFocus(Qt::OtherFocusReason);
  setWindowTitle(QStringLiteral("About"));
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setDuration(kFadeMs);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

int TSplashScreenForm::ShowModal() {
  modal_result_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  // A window without a frame is not always given the keyboard by itself.
  raise();
  activateWindow();
  QEventLoop loop;
  loop_ = &loop;
  if (modal_result_ == mrNone) loop.exec();
  loop_ = nullptr;
  hide();
  return modal_result_;
}

void TSplashScreenForm::CloseClick() {
  modal_result_ = mrOk;
  if (loop_ != nullptr) loop_->quit();
  hide();
}

void TSplashScreenForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    TMasterForm::keyPressEvent(event);
    return;
  }
  close();
}

void TSplashScreenForm::closeEvent(QCloseEvent* event) {
  if (modal_result_ == mrNone) modal_result_ = mrCancel;
  if (loop_ != nullptr) loop_->quit();
  event->accept();
}

}  // namespace pictova::app::ui
