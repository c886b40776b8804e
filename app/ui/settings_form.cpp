/*
 * Builds the two-page settings dialog in code and moves TPreferences into and out of it. Init
 * fills each list from TSlideShowSettings and selects the stored value by exact text. The colour
 * list shows a swatch and a shortened name but keeps the full name as item data. Values reads
 * every box back. TSettingsDialog::Execute runs a fresh form through its run callback and copies
 * the result back only on mrOk; a list left without a current item keeps the stored value.
 */
#include "app/ui/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "app/delivery/convert_text.h"
#include "app/settings/slide_show_settings.h"

namespace pictova::app::ui {

namespace {

// The colour names the background list offers.
const char* const kColorNames[] = {"clBlack", "clMaroon", "clGreen",  "clOlive", "clNavy", "clPurple",
                                   "clTeal",  "clGray",   "clSilver", "clRed",   "clLime", "clYellow",
                                   "clBlue",  "clFuchsia", "clAqua",  "clWhite"};

// Places a caption label at (x, y) and a 160 by 21 list 16 pixels below it; callers may widen the
// list afterwards.
QComboBox* List(QWidget* parent, const char* name, const char* label, int x, int y) {
  auto* caption = new QLabel(QString::fromLatin1(label), parent);
  caption->move(x, y);
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setGeometry(x, y + 16, 160, 21);
  return list;
}

// Entries are appended in the given order, so the lists show the choices as the settings hold
// them.
void Fill(QComboBox* list, const std::vector<std::string>& entries, const std::string& chosen) {
  for (const std::string& e : entries) list->addItem(QString::fromStdString(e));
  // None chosen when the stored value is not among the entries.
  list->setCurrentIndex(list->findText(QString::fromStdString(chosen), Qt::MatchExactly));
}

// A list with no current item gives an empty string, which Execute reads as "keep the stored
// value".
std::string Chosen(const QComboBox* list) { return list->currentText().toStdString(); }

}  // namespace

TSettingsForm::TSettingsForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("SettingsForm"));
  tepgcPhoto = new QTabWidget(scpnlMain);
  tepgcPhoto->setObjectName(QStringLiteral("tepgcPhoto"));
  tepgcPhoto->setGeometry(8, 8, 377, 265);

  // Pages are created without a parent; addTab gives them to the tab widget.
  auto* general = new QWidget();
  general->setObjectName(QStringLiteral("General"));
  tepgcPhoto->addTab(general, QStringLiteral("General"));
  auto* path_label = AddLabel("Data Path Directory:", 8, 8, general);
  // The path is only shown: the label is greyed, the edit read-only, and Values answers data_path_
  // rather than the edit's text.
  path_label->setEnabled(false);
  teedtDataPath = AddEdit("teedtDataPath", 8, 24, 353, general);
  teedtDataPath->setReadOnly(true);
  auto* email = new QGroupBox(QStringLiteral("Email"), general);
  email->setGeometry(8, 56, 353, 113);
  AddLabel("Default Sender's Name:", 8, 20, email);
  teedtSendersName = AddEdit("teedtSendersName", 8, 36, 337, email);
  AddLabel("Default Sender's Email:", 8, 62, email);
  teedtSendersEmail = AddEdit("teedtSendersEmail", 8, 78, 337, email);

  auto* show = new QWidget();
  show->setObjectName(QStringLiteral("Slideshow"));
  tepgcPhoto->addTab(show, QStringLiteral("Slideshow"));
  auto* transition = new QGroupBox(QStringLiteral("Transition"), show);
  transition->setGeometry(8, 4, 353, 133);
  tefxcbEffects = List(transition, "tefxcbEffects", "Effects:", 8, 16);
  // List makes every list 160 wide; the effects list is widened to span the group.
  tefxcbEffects->setFixedWidth(337);
  tefxcbResolution = List(transition, "tefxcbResolution", "Resolution:", 8, 56);
  tefxcbRotation = List(transition, "tefxcbRotation", "Rotation:", 184, 56);
  tefxcbTileCount = List(transition, "tefxcbTileCount", "Tile Count:", 8, 94);
  tefxcbTime = List(transition, "tefxcbTime", "Time (Seconds):", 184, 94);
  auto* display = new QGroupBox(QStringLiteral("Display"), show);
  display->setGeometry(8, 140, 172, 65);
  tefxcbBackgroundColor = List(display, "tefxcbBackgroundColor", "Background Color:", 6, 18);
  auto* options = new QGroupBox(QStringLiteral("Options"), show);
  options->setGeometry(188, 140, 173, 89);
  tefxcbRepeatSlideShow = new QCheckBox(QStringLiteral("Repeat Slide Show"), options);
  tefxcbRepeatSlideShow->setObjectName(QStringLiteral("tefxcbRepeatSlideShow"));
  tefxcbRepeatSlideShow->setGeometry(6, 18, 160, 17);
  tefxcbDisplayTime = List(options, "tefxcbDisplayTime", "Display Time (Seconds):", 6, 40);
  FormCreate();
}

void TSettingsForm::Init(const std::string& caption, int page, const TSlideShowSettings& choices,
                         const TPreferences& values) {
  InitCaption(caption);
  // Any page other than 1 opens on "General".
  tepgcPhoto->setCurrentIndex(page == 1 ? 1 : 0);
  FirstControl = tepgcPhoto;
  // Kept so Values can answer the data folder unchanged.
  data_path_ = values.DataPath;
  teedtDataPath->setText(QString::fromStdString(values.DataPath));
  teedtSendersName->setText(QString::fromStdString(values.SendersName));
  teedtSendersEmail->setText(QString::fromStdString(values.SendersEmail));
  Fill(tefxcbEffects, choices.Effects, values.Effect);
  Fill(tefxcbResolution, choices.Resolutions, values.Resolution);
  // Rotation choices are listed by name; the stored value is matched against those names.
  std::vector<std::string> rotations;
  for (const TRotationChoice& r : choices.Rotations) rotations.push_back(r.Name);
  Fill(tefxcbRotation, rotations, values.Rotation);
  Fill(tefxcbTileCount, choices.TileCounts, values.TileCount);
  Fill(tefxcbTime, choices.Times, values.Time);
  // Transition time and display time offer the same list of times.
  Fill(tefxcbDisplayTime, choices.Times, values.DisplayTime);
  // Each colour shows as a swatch and its plain name; the settings keep the
  // colour's own name ("clBlack").
  for (const char* name : kColorNames) {
    QPixmap swatch(24, 12);
    // StringToColor turns the colour name into the swatch's RGB value.
    swatch.fill(QColor::fromRgb(StringToColor(name)));
    // name + 2 drops the first two characters for display, so "clBlack" shows as "Black"; the full
    // name goes into the item's Qt::UserRole data.
    tefxcbBackgroundColor->addItem(QIcon(swatch), QString::fromLatin1(name + 2), QString::fromLatin1(name));
  }
  // Matched on the stored full name in the item data; an unknown name gives -1, no current item,
  // and so an empty value that Execute does not write back.
  tefxcbBackgroundColor->setCurrentIndex(
      tefxcbBackgroundColor->findData(QString::fromStdString(values.BackgroundColor), Qt::UserRole, Qt::MatchExactly));
  tefxcbRepeatSlideShow->setChecked(values.RepeatSlideShow);
}

TPreferences TSettingsForm::Values() const {
  TPreferences v;
  v.DataPath = data_path_;
  v.SendersName = teedtSendersName->text().toStdString();
  v.SendersEmail = teedtSendersEmail->text().toStdString();
  // Reads the item data, so the full colour name is returned, not the shortened text.
  v.BackgroundColor = tefxcbBackgroundColor->currentData().toString().toStdString();
  v.DisplayTime = Chosen(tefxcbDisplayTime);
  v.Effect = Chosen(tefxcbEffects);
  v.RepeatSlideShow = tefxcbRepeatSlideShow->isChecked();
  v.Resolution = Chosen(tefxcbResolution);
  v.Rotation = Chosen(tefxcbRotation);
  v.TileCount = Chosen(tefxcbTileCount);
  v.Time = Chosen(tefxcbTime);
  return v;
}

bool TSettingsDialog::Execute(const std::string& caption, int page, const TSlideShowSettings& choices,
                              TPreferences& values) {
  // A new form with no message box is built for each call, so nothing persists between runs.
  TSettingsForm form(nullptr, parent_);
  form.Init(caption, page, choices, values);
  // Any result but mrOk leaves `values` untouched.
  if (run_(form) != mrOk) return false;
  // A list left without a choice keeps the stored value.
  const TPreferences chosen = form.Values();
  const auto keep = [](std::string& stored, const std::string& typed) {
    if (!typed.empty()) stored = typed;
  };
  // The text boxes and the check box are copied as they are, even when empty; the data path is
  // never written back.
  values.SendersName = chosen.SendersName;
  values.SendersEmail = chosen.SendersEmail;
  keep(values.BackgroundColor, chosen.BackgroundColor);
  keep(values.DisplayTime, chosen.DisplayTime);
  keep(values.Effect, chosen.Effect);
  keep(values.Resolution, chosen.Resolution);
  keep(values.Rotation, chosen.Rotation);
  keep(values.TileCount, chosen.TileCount);
  keep(values.Time, chosen.Time);
  values.RepeatSlideShow = chosen.RepeatSlideShow;
  return true;
}

}  // namespace pictova::app::ui
