/*
 * Implements the shared dialog frame. The constructor builds the main panel, the separator line
 * and the button panel. A derived constructor then adds its controls and bounds, and calls
 * FormCreate so the fit measures them; its Init runs before ShowModal. OK runs tebtnOKClick, which
 * calls the virtual GetErrors and either shows the messages or sets mrOk. SetModalResult then
 * quits the event loop that ShowModal is waiting in. modal_result_ and loop_ are shared by
 * ShowModal, SetModalResult, closeEvent and the destructor.
 */
#include "app/ui/edit_form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/catalogue_columns.h"
#include "app/date_time.h"
#include "app/string_utils.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_form_resizer.h"
#include "app/ui/vanto_panel.h"

namespace pictova::app::ui {

namespace {

// OK and Cancel: 75 wide, 6 apart, 8 from the panel's right edge.
constexpr int kButtonMargin = 8;
// 164 pixels: two buttons, the gap between them and the right margin, which is the room
// ShowLastModified keeps clear of the labels.
constexpr int kButtonsWidth = 75 + 6 + 75 + kButtonMargin;
constexpr int kLabelGap = 6;

QPushButton* DialogButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(75, 25);
  // With no auto-default button, Enter is handled only by keyPressEvent and ClickOkOnEnter.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

std::string ShownErrors(const std::string& errors) {
  std::string shown = ReplaceAll(errors, "\n\r", "\r\n");
  while (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0) shown.resize(shown.size() - 2);
  return shown;
}

TGradientPanel::TGradientPanel(QWidget* parent) : TPanel(parent), gradient_end_(clBtnShadow) {}

void TGradientPanel::SetGradientEnd(const QColor& color) {
  gradient_end_ = color;
  update();
}

void TGradientPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, 0, height());
  // Color() is the panel's own colour, which FormCreate sets to the skin's face colour.
  g.setColorAt(0, Color());
  g.setColorAt(0.5, clWhite);
  g.setColorAt(1, gradient_end_);
  p.fillRect(rect(), g);
}

std::string TrimText(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string MustContainValueText(const std::string& name) {
  return ReplaceAll("%s must contain a value.", "%s", name);
}

TEditForm::TEditForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TMasterForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("EditForm"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(320, 200);
  auto* layout = new TAlignLayout(this);

  scpnlButtons = new TGradientPanel(this);
  scpnlButtons->setObjectName(QStringLiteral("scpnlButtons"));
  layout->AddWidget(scpnlButtons, TAlign::alBottom, 36);
  shpSplitMain_Buttons = new TShape(this);
  shpSplitMain_Buttons->setObjectName(QStringLiteral("shpSplitMain_Buttons"));
  layout->AddWidget(shpSplitMain_Buttons, TAlign::alBottom, 1);
  scpnlMain = new TPanel(this);
  scpnlMain->setObjectName(QStringLiteral("scpnlMain"));
  layout->AddWidget(scpnlMain, TAlign::alClient);

  tefxbtnOK = DialogButton(scpnlButtons, "tefxbtnOK", "&OK");
  tefxbtnCancel = DialogButton(scpnlButtons, "tefxbtnCancel", "&Cancel");
  // Anchored right: Cancel sits 8 from the right edge and OK 8+75+6 = 89 from it, so both stay at
  // the right when ShowLastModified widens the dialog.
  scpnlButtons->Layout().AddAnchored(tefxbtnCancel, akRight | akTop, QPoint(kButtonMargin, 6));
  scpnlButtons->Layout().AddAnchored(tefxbtnOK, akRight | akTop, QPoint(kButtonMargin + 75 + 6, 6));
  connect(tefxbtnOK, &QPushButton::clicked, this, [this] { tebtnOKClick(); });
  connect(tefxbtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

  telblLastModified = new QLabel(QStringLiteral("Last Modified:"), scpnlButtons);
  telblLastModified->setObjectName(QStringLiteral("telblLastModified"));
  telblLastModified->setGeometry(8, 11, 72, 14);
  // Both labels stay hidden unless a derived Init calls ShowLastModified.
  telblLastModified->hide();
  telblLastModifiedDate = new QLabel(scpnlButtons);
  telblLastModifiedDate->setObjectName(QStringLiteral("telblLastModifiedDate"));
  telblLastModifiedDate->setGeometry(82, 11, 130, 14);
  telblLastModifiedDate->hide();

  VantoFormResizer = new TVantoFormResizer(this);
  VantoFormResizer->setObjectName(QStringLiteral("VantoFormResizer"));
  VantoFormResizer->SizeToControl = scpnlMain;
  VantoFormResizer->HorizontalPadding = 4;
  VantoFormResizer->VerticalPadding = 4;
}

TEditForm::~TEditForm() {
  // A dialog destroyed while ShowModal waits ends its event loop.
  if (loop_ != nullptr) loop_->quit();
}

void TEditForm::FormCreate() {
  TMasterForm::FormCreate();
  scpnlButtons->SetColor(SkinFaceColor);
  scpnlButtons->SetGradientEnd(SkinBorderColor);
  shpSplitMain_Buttons->SetPenColor(SkinBorderColor);
  ErrorText.clear();
  // Fitting comes after the controls exist; the fixed size then stops the user from resizing, and
  // only ShowLastModified changes the width afterwards.
  VantoFormResizer->FitToControls();
  // Not resizable.
  setFixedSize(size());
}

void TEditForm::InitCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TEditForm::ShowLastModified(double last_modified) {
  telblLastModifiedDate->setText(QString::fromStdString(FormatFileDateText(last_modified)));
  // Each label as wide as its text in the font at hand, side by side and
  // centred in the button panel.
  int left = kButtonMargin;
  for (QLabel* label : {telblLastModified, telblLastModifiedDate}) {
    label->adjustSize();
    label->move(left, (scpnlButtons->height() - label->height()) / 2);
    label->show();
    left += label->width() + kLabelGap;
  }
  // OK and Cancel keep to the right edge: the dialog widens until they
  // clear the labels.
  const int needed = telblLastModifiedDate->geometry().right() + 1 + kLabelGap + kButtonsWidth;
  if (width() < needed) {
    setFixedWidth(needed);
    LayOutNow(this);
  }
}

void TEditForm::ClickOkOnEnter(QLineEdit* edit) {
  connect(edit, &QLineEdit::returnPressed, this, [this] { tebtnOKClick(); });
}

void TEditForm::LimitToColumn(QLineEdit* edit, int bytes, const std::string& name) {
  // No maxLength and no validator: both would drop what does not fit
  // without a word (a paste is cut to the maximum length).
  limits_.push_back({edit, bytes, name});
}

std::string TEditForm::ColumnErrors() const {
  std::string errors;
  for (const TColumnLimit& limit : limits_)
    if (limit.Edit != nullptr && limit.Edit->text().toUtf8().size() > limit.Bytes)
      errors += TooLongText(limit.Name, limit.Bytes) + "\n\r";
  return errors;
}

QLabel* TEditForm::AddLabel(const char* text, int x, int y, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent != nullptr ? parent : scpnlMain);
  // The label is as wide as its text, so it needs no width argument.
  label->adjustSize();
  label->move(x, y);
  return label;
}

QLineEdit* TEditForm::AddEdit(const char* name, int x, int y, int width, QWidget* parent) {
  auto* edit = new QLineEdit(parent != nullptr ? parent : scpnlMain);
  edit->setObjectName(QString::fromLatin1(name));
  // Edits are always 21 high; only the width varies.
  edit->setGeometry(x, y, width, 21);
  return edit;
}

QPlainTextEdit* TEditForm::AddMemo(const char* name, int x, int y, int width, int height, QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent != nullptr ? parent : scpnlMain);
  memo->setObjectName(QString::fromLatin1(name));
  memo->setGeometry(x, y, width, height);
  // Tab moves on to the next control, as in every other box.
  memo->setTabChangesFocus(true);
  return memo;
}

void TEditForm::tebtnOKClick() {
  // ErrorText keeps the check's text for callers and tests. On failure the dialog stays open with
  // its modal result unchanged.
  ErrorText = GetErrors();
  if (!ErrorText.empty()) {
    TeMessage().Error(ShownErrors(ErrorText));
    return;
  }
  SetModalResult(mrOk);
}

void TEditForm::SetModalResult(int result) {
  modal_result_ = result;
  // mrNone only records the value and does not end the wait.
  if (result != mrNone && loop_ != nullptr) loop_->quit();
}

int TEditForm::ShowModal() {
  // The result is reset so a result left from an earlier use does not end this wait at once.
  modal_result_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  loop_ = &loop;
  // loop_ is set before exec so SetModalResult can quit it. A result already set while showing
  // skips the wait entirely.
  if (modal_result_ == mrNone) loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  hide();
  return modal_result_;
}

void TEditForm::showEvent(QShowEvent* event) {
  TMasterForm::showEvent(event);
  if (FirstControl != nullptr) FirstControl->setFocus(Qt::OtherFocusReason);
}

void TEditForm::closeEvent(QCloseEvent* event) {
  // A result already chosen, such as mrOk, is kept; the window close button alone gives mrCancel.
  if (modal_result_ == mrNone) SetModalResult(mrCancel);
  event->accept();
}

void TEditForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape is consumed here and not passed to the base form.
    SetModalResult(mrCancel);
    return;
  }
  // Enter presses the focused button (the preview focuses OK); text boxes
  // answer Enter themselves.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
      focused->click();
      return;
    }
  }
  // Other keys, and Enter when no button has the focus, go to the base form.
  TMasterForm::keyPressEvent(event);
}

QRect TEditForm::PlacementArea() const {
  // Centred over the window it belongs to.
  const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  // A hidden or absent owner falls back to the base form's placement area.
  if (owner != nullptr && owner->isVisible()) return owner->frameGeometry();
  return TMasterForm::PlacementArea();
}

}  // namespace pictova::app::ui
