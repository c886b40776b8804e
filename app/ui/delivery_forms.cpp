/*
 * Builds the delivery dialogs on a shared base. TDeliveryForm puts a form layout above OK and
 * Cancel, and refuses OK while GetErrors returns text. Each subclass adds its rows through Form()
 * and gathers them with Values(). The contents combo built by AddContents stores each TPhotoChoice
 * as item data, and ChoiceOf casts it back. The e-mail dialog opens the recipient picker and
 * appends the ticked lines to its recipients box.
 */
#include "app/ui/delivery_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/delivery/delivery_commands.h"
#include "app/string_utils.h"
#include "app/ui/edit_form.h"
#include "platform/mail_message.h"

namespace pictova::app::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The final empty string covers a value outside the enum, since the switch has no default.
const char* ChoiceText(TPhotoChoice choice) {
  switch (choice) {
    case TPhotoChoice::pcSelectedAlbum: return "Selected Album";
    case TPhotoChoice::pcSelectedCollection: return "Selected Collection";
    case TPhotoChoice::pcSelectedPhotos: return "Selected Photos";
    case TPhotoChoice::pcSelectedPhotosInCollection: return "Selected Photos In Collection";
  }
  return "";
}

// Every dialog lists the choices in this order. ChoiceOf reads the item data, not the row, so
// reordering here does not change what is returned.
const std::vector<TPhotoChoice> kChoiceOrder = {TPhotoChoice::pcSelectedAlbum, TPhotoChoice::pcSelectedCollection,
                                                TPhotoChoice::pcSelectedPhotos,
                                                TPhotoChoice::pcSelectedPhotosInCollection};

template <typename T>
T* Named(T* widget, const char* name) {
  // Returns the same pointer, so a widget can be created, named and stored in a single expression.
  widget->setObjectName(name);
  return widget;
}

// No length limit: the zip cipher takes a password of any length, and a
// limit would cut a longer one without a word.
QLineEdit* PasswordBox(const char* name) {
  auto* box = Named(new QLineEdit, name);
  // The text is masked as it is typed.
  box->setEchoMode(QLineEdit::Password);
  return box;
}

}  // namespace

// ---- The base.

TDeliveryForm::TDeliveryForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box)
    : QDialog(parent), message_box_(message_box) {
  setWindowTitle(Q(caption));
  auto* layout = new QVBoxLayout(this);
  form_ = new QFormLayout;
  layout->addLayout(form_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("tefxbtnOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("tefxbtnCancel");
  // The pointer to the virtual accept means a subclass override, such as TDeliveryForm::accept,
  // runs on OK.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// The dialog closes only when GetErrors is empty. Otherwise the message box shows ShownErrors of
// the text, and the dialog stays open with everything the user typed.
void TDeliveryForm::accept() {
  const std::string errors = GetErrors();
  if (!errors.empty()) {
    message_box_.Error(ShownErrors(errors));
    return;
  }
  QDialog::accept();
}

QComboBox* TDeliveryForm::AddContents(const char* label, const std::vector<TPhotoChoice>& order, TPhotoChoice chosen) {
  auto* box = new QComboBox;
  for (TPhotoChoice choice : order) {
    // If `chosen` is not in `order`, the first item stays current, because QComboBox makes its
    // first added item current.
    box->addItem(ChoiceText(choice), static_cast<int>(choice));
    if (choice == chosen) box->setCurrentIndex(box->count() - 1);
  }
  form_->addRow(label, box);
  return box;
}

TPhotoChoice TDeliveryForm::ChoiceOf(const QComboBox* box) {
  // A combo with no items gives an invalid QVariant, whose toInt 0 is cast to TPhotoChoice without
  // a check.
  return static_cast<TPhotoChoice>(box->currentData().toInt());
}

// ---- Archive.

TArchiveForm::TArchiveForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box)
    : TDeliveryForm(parent, caption, message_box) {
  setObjectName("TArchiveForm");
  teedtZipArchiveName = Named(new QLineEdit, "teedtZipArchiveName");
  auto* browse = Named(new QPushButton("Browse..."), "tefxbtnZipArchiveNameBrowse");
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(teedtZipArchiveName);
  name_row->addWidget(browse);
  Form()->addRow("Zip Archive Name:", name_row);
  connect(browse, &QPushButton::clicked, this, [this] { tefxbtnZipArchiveNameBrowseClick(); });
  // Enter in the name box clicks OK.
  connect(teedtZipArchiveName, &QLineEdit::returnPressed, this, &QDialog::accept);

  tefxcbCompressionMethod = Named(new QComboBox, "tefxcbCompressionMethod");
  // Values() hands on the item data as a numeric code. The first row is the default, so the method
  // starts as Best Method (2).
  tefxcbCompressionMethod->addItem("Best Method", 2);
  tefxcbCompressionMethod->addItem("Deflated", 1);
  tefxcbCompressionMethod->addItem("Stored", 0);
  Form()->addRow("Compress Method:", tefxcbCompressionMethod);
  tefxcbDeflation = Named(new QComboBox, "tefxcbDeflation");
  // The default deflation is Normal (1).
  tefxcbDeflation->addItem("Normal", 1);
  tefxcbDeflation->addItem("Maximum", 2);
  tefxcbDeflation->addItem("Fast", 3);
  tefxcbDeflation->addItem("SuperFast", 4);
  Form()->addRow("Deflation:", tefxcbDeflation);
  teedtPassword = PasswordBox("teedtPassword");
  Form()->addRow("Password:", teedtPassword);
  TeEdit1 = PasswordBox("TeEdit1");
  Form()->addRow("Confirm Password:", TeEdit1);
  tefxcbContents = Named(AddContents("Photos To Zip:", kChoiceOrder, TPhotoChoice::pcSelectedPhotos), "tefxcbContents");
  tefxCheckBox1 = Named(new QCheckBox("Replace Files"), "tefxCheckBox1");
  Form()->addRow(tefxCheckBox1);
  // Called before the dialog is shown. Qt gives this box the focus when the window appears.
  teedtZipArchiveName->setFocus();
}

TArchiveValues TArchiveForm::Values() const {
  TArchiveValues values;
  values.ArchiveName = S(teedtZipArchiveName->text());
  values.CompressionMethod = tefxcbCompressionMethod->currentData().toInt();
  values.Deflation = tefxcbDeflation->currentData().toInt();
  values.Password = S(teedtPassword->text());
  values.ConfirmPassword = S(TeEdit1->text());
  values.Choice = ChoiceOf(tefxcbContents);
  values.ReplaceFiles = tefxCheckBox1->isChecked();
  return values;
}

void TArchiveForm::tefxbtnZipArchiveNameBrowseClick() {
  QFileDialog dialog(this);
  dialog.setObjectName("SaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter("Zip File (*.zip)");
  dialog.setDefaultSuffix("zip");
  // Cancelling, or accepting with no file selected, leaves the name as it was. The default suffix
  // adds .zip to a typed name that has no suffix.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    teedtZipArchiveName->setText(dialog.selectedFiles().front());
}

// ---- E-mail.

TEmailForm::TEmailForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box,
                       const std::string& senders_name, const std::string& senders_email)
    : TDeliveryForm(parent, caption, message_box), message_box_(message_box) {
  setObjectName("TEmailForm");
  // Both sender boxes start with the values passed in, and the user may edit them.
  teedtSendersName = Named(new QLineEdit(Q(senders_name)), "teedtSendersName");
  Form()->addRow("Sender's Name:", teedtSendersName);
  teedtSendersEmail = Named(new QLineEdit(Q(senders_email)), "teedtSendersEmail");
  Form()->addRow("Sender's Email:", teedtSendersEmail);
  teedtRecipientsEmail = Named(new QLineEdit, "teedtRecipientsEmail");
  auto* browse = Named(new QPushButton("Recipients..."), "tefxbtnBrowseRecipients");
  auto* row = new QHBoxLayout;
  row->addWidget(teedtRecipientsEmail);
  row->addWidget(browse);
  Form()->addRow("Recipient's Email:", row);
  connect(browse, &QPushButton::clicked, this, [this] { tefxbtnBrowseRecipientsClick(); });
  teedtSubject = Named(new QLineEdit, "teedtSubject");
  Form()->addRow("Subject:", teedtSubject);
  tememMessage = Named(new QPlainTextEdit, "tememMessage");
  Form()->addRow("Message", tememMessage);
  tefxcbPreviewMessage = Named(new QCheckBox("Preview Message"), "tefxcbPreviewMessage");
  // Preview starts ticked, so the sender's address check below is skipped by default.
  tefxcbPreviewMessage->setChecked(true);
  Form()->addRow(tefxcbPreviewMessage);
  tefxAttachments = Named(AddContents("Photos To Email:", kChoiceOrder, TPhotoChoice::pcSelectedPhotosInCollection),
                          "tefxAttachments");
  teedtSendersName->setFocus();
}

TEmailValues TEmailForm::Values() const {
  TEmailValues values;
  values.SendersName = S(teedtSendersName->text());
  values.SendersEmail = S(teedtSendersEmail->text());
  values.Recipients = S(teedtRecipientsEmail->text());
  values.Subject = S(teedtSubject->text());
  values.Message = S(tememMessage->toPlainText());
  values.PreviewMessage = tefxcbPreviewMessage->isChecked();
  values.Choice = ChoiceOf(tefxAttachments);
  return values;
}

std::string TEmailForm::GetErrors() const {
  const TEmailValues values = Values();
  std::string errors = EmailErrors(values);
  const std::string sender = TrimText(values.SendersEmail);
  // Only sending hands the sender's address on; a preview leaves it to the
  // mail program.
  if (!values.PreviewMessage && !sender.empty() && !platform::IsPlainAddress(sender))
    errors += "The sender's address \"" + sender + "\" is not a plain e-mail address.\n\r";
  for (const std::string& piece : SplitString(values.Recipients, ';')) {
    const std::string recipient = TrimText(piece);
    if (!recipient.empty() && !platform::IsPlainAddress(recipient))
      errors += "The recipient \"" + recipient + "\" is not a plain e-mail address.\n\r";
  }
  return errors;
}

void TEmailForm::FocusRecipients() {
  teedtRecipientsEmail->setFocus();
  // Selecting all the text means the first key the user types replaces the whole list.
  teedtRecipientsEmail->selectAll();
}

void TEmailForm::tefxbtnBrowseRecipientsClick() {
  // The picker lists every line from the recipient list file, all unticked. Cancel leaves the box
  // alone. OK passes the current text and the ticked lines to AppendPickedRecipients.
  TEditRecipientsForm picker(this, "Email Recipients", message_box_, ReadRecipientList(RecipientListPath()));
  if (picker.exec() != QDialog::Accepted) return;
  teedtRecipientsEmail->setText(Q(AppendPickedRecipients(S(teedtRecipientsEmail->text()), picker.Ticked())));
}

TEditRecipientsForm::TEditRecipientsForm(QWidget* parent, const std::string& caption,
                                         platform::TMessageBox& message_box, const std::vector<std::string>& recipients)
    : TDeliveryForm(parent, caption, message_box) {
  setObjectName("TEditRecipientsForm");
  telbRecipients = Named(new QListWidget, "telbRecipients");
  for (const std::string& line : recipients) {
    auto* item = new QListWidgetItem(Q(line), telbRecipients);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  Form()->addRow("Recipients:", telbRecipients);
  telbRecipients->setFocus();
}

// Returns the checked lines in list order. If none is checked, the vector is empty.
std::vector<std::string> TEditRecipientsForm::Ticked() const {
  std::vector<std::string> ticked;
  for (int k = 0; k < telbRecipients->count(); ++k)
    if (telbRecipients->item(k)->checkState() == Qt::Checked) ticked.push_back(S(telbRecipients->item(k)->text()));
  return ticked;
}

// ---- Print.

TPrintForm::TPrintForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box)
    : TDeliveryForm(parent, caption, message_box) {
  setObjectName("TPrintForm");
  auto* group = new QGroupBox("Format");
  auto* column = new QVBoxLayout(group);
  // Every button is wired to tefxrbOriginalSizeClick, so each toggle decides again which size
  // boxes are enabled. A change fires toggled twice, once off and once on, and both calls give the
  // same result.
  auto radio = [&](const char* text, const char* name) {
    auto* button = Named(new QRadioButton(text), name);
    column->addWidget(button);
    connect(button, &QRadioButton::toggled, this, [this] { tefxrbOriginalSizeClick(); });
    return button;
  };
  tefxrbOriginalSize = radio("Original Size", "tefxrbOriginalSize");
  tefxrbFullPage = radio("Full Page (Aspect Ratio)", "tefxrbFullPage");
  tefxrbStetchToPage = radio("Stretch To Page", "tefxrbStetchToPage");
  tefxrbSpecificWidth = radio("Specific &Width (Aspect Ratio)", "tefxrbSpecificWidth");
  tefxrbSpecificHeight = radio("Specific &Height (Aspect Ratio)", "tefxrbSpecificHeight");
  // "&&" shows a literal ampersand. A single "&" in the labels above marks the mnemonic letter
  // instead.
  tefxrbSpecificWidthAndHeight = radio("Specific Width && Height", "tefxrbSpecificWidthAndHeight");
  auto* sizes = new QFormLayout;
  teedtWidth = Named(new QLineEdit("5"), "teedtWidth");
  teedtHeight = Named(new QLineEdit("3"), "teedtHeight");
  // The boxes start disabled because no button starts checked, so no specific size mode is in
  // effect.
  teedtWidth->setEnabled(false);
  teedtHeight->setEnabled(false);
  sizes->addRow("Width:", teedtWidth);
  sizes->addRow("Height:", teedtHeight);
  sizes->addRow(new QLabel("Inches"));
  column->addLayout(sizes);
  Form()->addRow(group);
  tefxcbContents =
      Named(AddContents("Photos To Process:", kChoiceOrder, TPhotoChoice::pcSelectedPhotos), "tefxcbContents");
  tefxrbOriginalSize->setFocus();
}

int TPrintForm::SizeMode() const {
  // Maps each button to its size-mode code. With no button checked, as when the dialog opens, the
  // result is 1 (Full Page).
  const std::pair<QRadioButton*, int> order[] = {{tefxrbFullPage, 1},       {tefxrbOriginalSize, 0},
                                                 {tefxrbStetchToPage, 5},   {tefxrbSpecificWidth, 2},
                                                 {tefxrbSpecificHeight, 3}, {tefxrbSpecificWidthAndHeight, 4}};
  for (const auto& [button, mode] : order)
    if (button->isChecked()) return mode;
  return 1;
}

void TPrintForm::tefxrbOriginalSizeClick() {
  // Width is editable in Specific Width and in Specific Width & Height; height in Specific Height
  // and in that same combined mode. Every other mode disables both boxes.
  teedtWidth->setEnabled(tefxrbSpecificWidth->isChecked() || tefxrbSpecificWidthAndHeight->isChecked());
  teedtHeight->setEnabled(tefxrbSpecificHeight->isChecked() || tefxrbSpecificWidthAndHeight->isChecked());
}

// Width and height go out as raw text, and nothing here checks that they are numbers.
TPrintValues TPrintForm::Values() const {
  TPrintValues values;
  values.SizeMode = SizeMode();
  values.Width = S(teedtWidth->text());
  values.Height = S(teedtHeight->text());
  values.Choice = ChoiceOf(tefxcbContents);
  return values;
}

}  // namespace pictova::app::ui
