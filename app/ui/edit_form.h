#pragma once
// TEditForm: the base of the modal dialogs. A main panel (scpnlMain) above a
// one-pixel line and a button panel with OK and Cancel; the form sizes itself
// to the controls on its main panel (VantoFormResizer) and gives the focus to
// FirstControl when shown. OK closes the dialog only when the form's check
// (GetErrors) finds nothing; otherwise every message is shown in one error
// box, one per line, and the dialog keeps its input. Cancel, Escape and the
// close button close it with mrCancel.
//
// A dialog lives for one use: made, set up by its own Init, shown with
// ShowModal (or driven directly by tests: fill the controls, OkClick,
// ModalResult), read, destroyed. A derived dialog makes its controls on
// scpnlMain in its constructor and then calls FormCreate. GUI thread only.
//
// Text boxes bound to a catalogue column are bounded by the column's size,
// counted in UTF-8 bytes as the column stores them (LimitToColumn): nothing
// typed or pasted is cut; a longer text is refused on OK with a message.

#include <QPointer>
#include <string>
#include <vector>

#include "app/ui/master_form.h"
#include "app/ui/panel.h"

class QEventLoop;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pictova::app::ui {

class TShape;
class TVantoFormResizer;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A panel painted as a vertical gradient: Color at the top, white in the
// middle, GradientEnd at the bottom.
class TGradientPanel : public TPanel {
 public:
  explicit TGradientPanel(QWidget* parent = nullptr);
  QColor GradientEnd() const { return gradient_end_; }
  void SetGradientEnd(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor gradient_end_;
};

// The text without the blanks and control characters at either end.
std::string TrimText(const std::string& text);

// "%s must contain a value." filled with `name`.
std::string MustContainValueText(const std::string& name);

// A check's messages as the message box shows them: their line ends
// ("\n\r") as line breaks ("\r\n"), none after the last line.
std::string ShownErrors(const std::string& errors);

class TEditForm : public TMasterForm {
 public:
  explicit TEditForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);
  ~TEditForm() override;

  // The text of the last failed check.
  std::string ErrorText;
  // The control that gets the focus when the dialog is shown.
  QPointer<QWidget> FirstControl;

  // The form's check: "" when the input is acceptable, else each message
  // followed by "\n\r".
  virtual std::string GetErrors() { return {}; }

  // Shows the dialog and waits until it closes; answers the modal result.
  int ShowModal();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result);

  // OK: runs the check; shows its messages or closes with mrOk.
  void tebtnOKClick();

  QPushButton& OkButton() { return *tefxbtnOK; }
  QPushButton& CancelButton() { return *tefxbtnCancel; }
  TVantoFormResizer& Resizer() { return *VantoFormResizer; }

 protected:
  // Base part of the creation: skin, button panel colours, ErrorText
  // emptied, and the form fitted to the main panel's controls.
  void FormCreate();
  // Sets the caption.
  void InitCaption(const std::string& caption);
  // Shows the last-modified labels with the date of `last_modified`.
  void ShowLastModified(double last_modified);
  // Pressing Enter in `edit` clicks OK.
  void ClickOkOnEnter(QLineEdit* edit);
  // Bounds `edit` by a column of `bytes` bytes; `name` names it in the
  // refusal.
  void LimitToColumn(QLineEdit* edit, int bytes, const std::string& name);
  // TooLongText, each followed by "\n\r", for every bounded box whose text
  // is longer than its column; "" when all fit.
  std::string ColumnErrors() const;
  // Controls placed on `parent` (the main panel unless given) at fixed
  // places, as a dialog's layout puts them.
  QLabel* AddLabel(const char* text, int x, int y, QWidget* parent = nullptr);
  QLineEdit* AddEdit(const char* name, int x, int y, int width, QWidget* parent = nullptr);
  QPlainTextEdit* AddMemo(const char* name, int x, int y, int width, int height, QWidget* parent = nullptr);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QRect PlacementArea() const override;

  TPanel* scpnlMain = nullptr;
  TShape* shpSplitMain_Buttons = nullptr;
  TGradientPanel* scpnlButtons = nullptr;
  QPushButton* tefxbtnOK = nullptr;
  QPushButton* tefxbtnCancel = nullptr;
  QLabel* telblLastModified = nullptr;
  QLabel* telblLastModifiedDate = nullptr;
  TVantoFormResizer* VantoFormResizer = nullptr;

 private:
  struct TColumnLimit {
    QPointer<QLineEdit> Edit;
    int Bytes;
    std::string Name;
  };
  int modal_result_ = mrNone;
  QEventLoop* loop_ = nullptr;
  std::vector<TColumnLimit> limits_;
};

}  // namespace pictova::app::ui
