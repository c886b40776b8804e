#pragma once
// The dialogs of the commands that take photos out of the program: archive,
// e-mail (with its recipients picker) and print. Each is a modal dialog
// whose controls carry their component names as objectName; OK runs
// GetErrors and, when it answers text, shows it through the message box
// and stays open. Values() reads the controls. GUI thread only.

#include <QDialog>
#include <string>
#include <vector>

#include "app/delivery/delivery_values.h"
#include "platform/message_box.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

namespace pictova::app::ui {

// The base: a caption, a form of labelled rows, OK and Cancel.
class TDeliveryForm : public QDialog {
 public:
  TDeliveryForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box);
  // Each message followed by "\n\r"; "" when the values are acceptable.
  virtual std::string GetErrors() const { return {}; }
  void accept() override;

 protected:
  QFormLayout* Form() const { return form_; }
  // The choice box of the photos to work on, its entries in the order given.
  QComboBox* AddContents(const char* label, const std::vector<TPhotoChoice>& order, TPhotoChoice chosen);
  static TPhotoChoice ChoiceOf(const QComboBox* box);

 private:
  platform::TMessageBox& message_box_;
  QFormLayout* form_;
};

class TArchiveForm : public TDeliveryForm {
 public:
  TArchiveForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box);
  std::string GetErrors() const override { return ArchiveErrors(Values()); }
  TArchiveValues Values() const;
  void tefxbtnZipArchiveNameBrowseClick();

 private:
  QLineEdit* teedtZipArchiveName;
  QComboBox* tefxcbCompressionMethod;
  QComboBox* tefxcbDeflation;
  QLineEdit* teedtPassword;
  QLineEdit* TeEdit1;
  QComboBox* tefxcbContents;
  QCheckBox* tefxCheckBox1;
};

class TEmailForm : public TDeliveryForm {
 public:
  // The sender boxes start from the general settings.
  TEmailForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box,
             const std::string& senders_name, const std::string& senders_email);
  // The value checks, then every recipient that is no plain e-mail
  // address (and, when the message is sent without preview, a sender
  // address that is none), named: refused here, while what was typed is
  // still in the dialog, not by the mail program later.
  std::string GetErrors() const override;
  TEmailValues Values() const;
  void tefxbtnBrowseRecipientsClick();
  // Puts the focus on the recipients, their text selected: after the mail
  // program refused one.
  void FocusRecipients();

 private:
  platform::TMessageBox& message_box_;
  QLineEdit* teedtSendersName;
  QLineEdit* teedtSendersEmail;
  QLineEdit* teedtRecipientsEmail;
  QLineEdit* teedtSubject;
  QPlainTextEdit* tememMessage;
  QCheckBox* tefxcbPreviewMessage;
  QComboBox* tefxAttachments;
};

// "Email Recipients": the recipient list with a check box per line.
class TEditRecipientsForm : public TDeliveryForm {
 public:
  TEditRecipientsForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box,
                      const std::vector<std::string>& recipients);
  std::vector<std::string> Ticked() const;

 private:
  QListWidget* telbRecipients;
};

class TPrintForm : public TDeliveryForm {
 public:
  TPrintForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box);
  // The size mode of the first checked button in the order Full Page,
  // Original Size, Stretch To Page, Specific Width, Specific Height,
  // Specific Width & Height; 1 when none is checked.
  int SizeMode() const;
  TPrintValues Values() const;
  void tefxrbOriginalSizeClick();

 private:
  QRadioButton* tefxrbOriginalSize;
  QRadioButton* tefxrbFullPage;
  QRadioButton* tefxrbStetchToPage;
  QRadioButton* tefxrbSpecificWidth;
  QRadioButton* tefxrbSpecificHeight;
  QRadioButton* tefxrbSpecificWidthAndHeight;
  QLineEdit* teedtWidth;
  QLineEdit* teedtHeight;
  QComboBox* tefxcbContents;
};

}  // namespace pictova::app::ui
