/*
 * Holds the burn dialog and the status window shown while it writes. TCountingBus gathers the
 * system's drives, any extra bus and a simulated drive that writes into a private disc-image file,
 * and it adds up the blocks of every accepted WRITE (10). TBurnPhotosForm fills its drive and
 * speed lists from the burner component and checks and confirms the chosen image file. In
 * WriteDisc it passes on the options, starts the burn and runs TBurnStatusForm until the component
 * reports the end. Progress is the counted blocks against the sectors of the laid-out image, and
 * an image file is copied to its chosen name only after a good burn.
 */
#include "app/ui/burn_photos_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstring>
#include <mutex>

#include "app/delivery/convert_text.h"
#include "app/delivery/delivery_commands.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "app/ui/edit_form.h"
#include "burner/sim_drive.h"
#include "platform/file_system.h"
#include "platform/full_io.h"
#include "platform/os_error.h"
#include "platform/scsi_sg.h"

namespace pictova::app::ui {

// The drives the dialog lists: the system's, then the extra bus's. Every
// transport it opens counts the blocks the drive accepted, which is what
// the status window shows as progress.
class TCountingBus final : public platform::ScsiBus {
 public:
  TCountingBus(std::shared_ptr<platform::ScsiBus> system, std::shared_ptr<platform::ScsiBus> extra)
      : system_(std::move(system)), extra_(std::move(extra)) {}

  // The bus of the disc-image drive, listed last.
  void SetImageBus(std::shared_ptr<platform::ScsiBus> image) {
    std::lock_guard<std::mutex> hold(lock_);
    image_ = std::move(image);
  }

  std::vector<platform::ScsiDriveInfo> ListDrives() override {
    std::lock_guard<std::mutex> hold(lock_);
    // Rebuilt on each listing, so Open only finds drives from the latest ListDrives; before any
    // listing it returns nullptr.
    listed_.clear();
    std::vector<platform::ScsiDriveInfo> drives;
    for (const auto& bus : {system_, extra_, image_}) {
      if (!bus) continue;
      for (const auto& drive : bus->ListDrives()) {
        listed_.push_back({drive, bus.get()});
        drives.push_back(drive);
      }
    }
    return drives;
  }
  std::unique_ptr<platform::ScsiTransport> Open(const platform::ScsiDriveInfo& drive) override {
    platform::ScsiBus* owner = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A drive is matched on path, host, channel, target and lun, and the bus that listed it
      // opens it.
      for (const auto& [info, bus] : listed_)
        if (info.path == drive.path && info.host == drive.host && info.channel == drive.channel &&
            info.target == drive.target && info.lun == drive.lun)
          owner = bus;
    }
    if (owner == nullptr) return nullptr;
    auto inner = owner->Open(drive);
    if (!inner) return nullptr;
    // Every transport shares the one counter, so the count is the total over all drives opened
    // since ResetWritten.
    return std::make_unique<TCountingTransport>(std::move(inner), written_);
  }
  std::uint64_t Written() const { return written_->load(); }
  void ResetWritten() { written_->store(0); }

 private:
  class TCountingTransport final : public platform::ScsiTransport {
   public:
    TCountingTransport(std::unique_ptr<platform::ScsiTransport> inner,
                       std::shared_ptr<std::atomic<std::uint64_t>> written)
        : inner_(std::move(inner)), written_(std::move(written)) {}
    platform::ScsiOutcome Execute(const platform::ScsiCommand& command) override {
      const platform::ScsiOutcome outcome = inner_->Execute(command);
      // WRITE (10) carries its transfer length in blocks, big-endian, in bytes 7 and 8: 0x01 and
      // 0x20 add 288. Failed commands add nothing.
      if (outcome.ok() && command.cdb[0] == 0x2A)  // WRITE (10)
        *written_ += static_cast<std::uint64_t>(command.cdb[7]) << 8 | command.cdb[8];
      return outcome;
    }
    void Release() override { inner_->Release(); }

   private:
    std::unique_ptr<platform::ScsiTransport> inner_;
    std::shared_ptr<std::atomic<std::uint64_t>> written_;
  };

  std::shared_ptr<platform::ScsiBus> system_;
  std::shared_ptr<platform::ScsiBus> extra_;
  std::shared_ptr<platform::ScsiBus> image_;
  std::mutex lock_;
  std::vector<std::pair<platform::ScsiDriveInfo, platform::ScsiBus*>> listed_;
  // Atomic and shared, so transports can add to it while Written reads it.
  std::shared_ptr<std::atomic<std::uint64_t>> written_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

namespace {

// Returns the widget, so creating and naming it fit in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A file whose sector 16 opens an ISO 9660 volume descriptor set.
bool IsDiscImageFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char sector[8] = {};
  // ISO 9660 descriptors start at sector 16, with sectors of 2048 bytes. Byte 0 is the descriptor
  // type and bytes 1 to 5 hold the standard identifier, which is why the comparison starts at
  // sector + 1. A file too short to give 8 bytes there counts as no image.
  const bool read = platform::ReadFullAt(fd, sector, sizeof sector, 16 * 2048).done == sizeof sector;
  ::close(fd);
  return read && std::memcmp(sector + 1, "CD001", 5) == 0;
}

}  // namespace

// ---- Status window.

TBurnStatusForm::TBurnStatusForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TBurnStatusForm");
  setWindowTitle("Burn Status");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Status:"));
  tememStatus = Named(new QPlainTextEdit, "tememStatus");
  tememStatus->setReadOnly(true);
  layout->addWidget(tememStatus);
  progress_ = Named(new QProgressBar, "Progress");
  progress_->setRange(0, 100);
  layout->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("tefxbtnCancel");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TBurnStatusForm::AddLine(const std::string& line) { tememStatus->appendPlainText(QString::fromStdString(line)); }

void TBurnStatusForm::SetProgress(int percent) { progress_->setValue(percent); }

// Cancel and Escape both land here. The write is only asked to stop, and WriteDisc closes the
// window once the component reports the end.
void TBurnStatusForm::reject() {
  // The window stays until the write has really ended.
  if (OnCancel) OnCancel();
}

// ---- Burn dialog.

TBurnPhotosForm::TBurnPhotosForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box,
                                 std::shared_ptr<platform::ScsiBus> extra_drives,
                                 std::shared_ptr<platform::ScsiBus> system_drives)
    : TDeliveryForm(parent, caption, message_box),
      message_box_(message_box),
      bus_(std::make_shared<TCountingBus>(
          system_drives ? std::move(system_drives) : std::make_shared<platform::SgScsiBus>(), std::move(extra_drives))),
      burner_(std::make_unique<burner::TDAZEvuvezUdi>(nullptr, bus_)) {
  setObjectName("TBurnPhotosForm");
  tecbBurnDrive = Named(new QComboBox, "tecbBurnDrive");
  Form()->addRow("Write Drive:", tecbBurnDrive);
  tecbWriteDriveSpeeds = Named(new QComboBox, "tecbWriteDriveSpeeds");
  Form()->addRow("Drive Speed:", tecbWriteDriveSpeeds);
  teedtVolumeLabel = Named(new QLineEdit, "teedtVolumeLabel");
  Form()->addRow("Volume Label:", teedtVolumeLabel);
  teedtCacheSize = Named(new QLineEdit, "teedtCacheSize");
  Form()->addRow("Cache Size:", teedtCacheSize);
  tecbImportSession = Named(new QCheckBox("Import Session:"), "tecbImportSession");
  teedtImportSession = Named(new QLineEdit, "teedtImportSession");
  Form()->addRow(tecbImportSession, teedtImportSession);
  auto* options = new QGroupBox("Options");
  auto* grid = new QGridLayout(options);
  tefxcbOptionsTestWrite = Named(new QCheckBox("Test Write"), "tefxcbOptionsTestWrite");
  tefxcbOptionsUDFBridge = Named(new QCheckBox("UDF Bridge"), "tefxcbOptionsUDFBridge");
  tefxcbOptionsFinalizeDisc = Named(new QCheckBox("Finalize Disc"), "tefxcbOptionsFinalizeDisc");
  tefxcbOptionsJolietFileSystem = Named(new QCheckBox("Joliet File System"), "tefxcbOptionsJolietFileSystem");
  tefxcbOptionsUnderrunProtection = Named(new QCheckBox("Underrun Protection"), "tefxcbOptionsUnderrunProtection");
  grid->addWidget(tefxcbOptionsTestWrite, 0, 0);
  grid->addWidget(tefxcbOptionsUDFBridge, 0, 1);
  grid->addWidget(tefxcbOptionsFinalizeDisc, 1, 0);
  grid->addWidget(tefxcbOptionsJolietFileSystem, 1, 1);
  grid->addWidget(tefxcbOptionsUnderrunProtection, 2, 0);
  Form()->addRow(options);
  tecbPhotosToProcess = AddContents("Photos To Burn:",
                                    {TPhotoChoice::pcSelectedAlbum, TPhotoChoice::pcSelectedPhotos,
                                     TPhotoChoice::pcSelectedCollection, TPhotoChoice::pcSelectedPhotosInCollection},
                                    TPhotoChoice::pcSelectedPhotosInCollection);
  tecbPhotosToProcess->setObjectName("tecbPhotosToProcess");
  // Connected before Prepare so that when SelectDrive picks the first drive, the speed list gets
  // filled.
  connect(tecbBurnDrive, &QComboBox::currentIndexChanged, this, [this](int index) { tecbBurnDriveChange(index); });
  // The image bus must be in place before Prepare scans devices; otherwise the disc-image choice
  // would not be listed.
  AddImageDrive();
  Prepare();
}

TBurnPhotosForm::~TBurnPhotosForm() {
  // A write still running stops before the component and the bus go.
  if (burner_->Burning()) burner_->AbortBurn();
  // The component goes before the bus it writes through, and the private file is unlinked before
  // the staging folder holding it is released.
  burner_.reset();
  bus_.reset();
  image_drive_.reset();
  if (!image_part_.empty()) ::unlink(image_part_.c_str());
  run_.reset();
}

void TBurnPhotosForm::AddImageDrive() {
  // Whoever has no writer burns into a disc image file: a simulated
  // drive writes into a private file, which replaces the chosen file
  // only when the whole burn went well.
  teedtDiscImageFile = Named(new QLineEdit, "teedtDiscImageFile");
  auto* browse = Named(new QPushButton("Browse..."), "tefxbtnDiscImageFileBrowse");
  auto* row = new QHBoxLayout;
  row->addWidget(teedtDiscImageFile);
  row->addWidget(browse);
  Form()->insertRow(1, "Disc Image File:", row);
  connect(browse, &QPushButton::clicked, this, [this] { tefxbtnDiscImageFileBrowseClick(); });
  try {
    run_ = std::make_unique<TStagingFolder>(TempPath(), "Burn");
    std::string part = run_->Path() + "disc-image-XXXXXX";
    // mkostemp replaces the XXXXXX with a unique name and creates the file, so from here on `part`
    // names a real, empty file.
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) platform::ThrowLastError(part);
    ::close(fd);
    image_part_ = part;
    // Rewritable: a later session on an image goes after its volume, and
    // the file's readers find the new descriptors where they look first.
    image_drive_ = std::make_shared<burner::TSimDrive>(burner::TSimMedium::kDvdPlusRw, image_part_);
  } catch (const std::exception&) {
    // Without its private file the choice is not offered.
    if (!image_part_.empty()) ::unlink(image_part_.c_str());
    image_part_.clear();
    image_drive_.reset();
    run_.reset();
    return;
  }
  // The simulated drive is listed under the private file's path, and Open finds it again through
  // that path.
  auto image_bus = std::make_shared<burner::TSimScsiBus>();
  platform::ScsiDriveInfo info;
  info.path = image_part_;
  image_bus->Add(image_drive_, info);
  bus_->SetImageBus(std::move(image_bus));
}

bool TBurnPhotosForm::ImageFileChosen() const {
  // The image drive is taken to be the last entry, which matches TCountingBus listing the image
  // bus last and FillDrives labelling that entry.
  return image_drive_ != nullptr && tecbBurnDrive->currentIndex() == tecbBurnDrive->count() - 1 &&
         tecbBurnDrive->count() > 0;
}

void TBurnPhotosForm::tefxbtnDiscImageFileBrowseClick() {
  QFileDialog dialog(this);
  dialog.setObjectName("SaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter("Disc Image (*.iso)");
  dialog.setDefaultSuffix("iso");
  // Whether an existing file is replaced or added to is asked on OK.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    teedtDiscImageFile->setText(dialog.selectedFiles().front());
    tecbBurnDrive->setCurrentIndex(tecbBurnDrive->count() - 1);
  }
}

std::string TBurnPhotosForm::GetErrors() const {
  std::string errors = BurnErrors(teedtVolumeLabel->text().toStdString(), tefxcbOptionsJolietFileSystem->isChecked(),
                                  tefxcbOptionsUDFBridge->isChecked());
  // Only checked when the image drive is chosen; a blank name there counts as missing.
  if (ImageFileChosen() && TrimText(teedtDiscImageFile->text().toStdString()).empty())
    errors += MustContainValueText("Disc Image File") + "\n\r";
  return errors;
}

void TBurnPhotosForm::accept() {
  // The replace prompt only comes when the fields are valid; with errors, the base accept gets the
  // call directly.
  if (GetErrors().empty() && !ConfirmImageFile()) return;
  TDeliveryForm::accept();
}

bool TBurnPhotosForm::ConfirmImageFile() {
  if (!ImageFileChosen()) return true;
  const std::string file = TrimText(teedtDiscImageFile->text().toStdString());
  // There is nothing to confirm for a blank name or for a path that is not an existing regular
  // file.
  if (file.empty() || !platform::IsRegularFile(file)) return true;
  const bool disc_image = IsDiscImageFile(file);
  // Importing into an existing image adds to it instead of replacing it, so no prompt is needed.
  if (disc_image && tecbImportSession->isChecked()) return true;
  // A file that was already confirmed is not asked about again, so the same name is confirmed at
  // most once.
  if (file == replace_confirmed_) return true;
  const std::string text =
      disc_image ? "The disc image " + file +
                       " already exists (tick \"Import Session:\" to add the photos to it as a new session)."
                 : "The file " + file + " already exists.";
  if (!message_box_.Confirm(text + "\r\nDo you want to replace it?")) return false;
  replace_confirmed_ = file;
  return true;
}

TPhotoChoice TBurnPhotosForm::Choice() const { return ChoiceOf(tecbPhotosToProcess); }

void TBurnPhotosForm::Prepare() {
  burner_->ScanDevices();
  FillDrives();
  SelectDrive();
  InitContents();
}

void TBurnPhotosForm::FillDrives() {
  // Signals are blocked while the list is refilled. The index ends at -1, so the later
  // setCurrentIndex(0) is a real change and reaches tecbBurnDriveChange.
  const QSignalBlocker quiet(tecbBurnDrive);
  tecbBurnDrive->clear();
  const int count = burner_->GetDeviceCount();
  for (int k = 0; k < count; ++k) {
    const bool image = image_drive_ != nullptr && k == count - 1;
    tecbBurnDrive->addItem(image ? QString::fromUtf8(kDiscImageDriveText)
                                 : QString::fromStdString(burner_->GetDeviceName(k)));
  }
  tecbBurnDrive->setCurrentIndex(-1);
}

void TBurnPhotosForm::SelectDrive() {
  // With no drives, nothing is selected and the speed list stays empty.
  if (burner_->GetDeviceCount() == 0) return;
  tecbBurnDrive->setCurrentIndex(0);
  burner_->SelectDevice(0);
  burner_->TestUnitReady();
}

void TBurnPhotosForm::InitContents() {
  tefxcbOptionsUDFBridge->setChecked(true);
  tefxcbOptionsJolietFileSystem->setChecked(true);
  tefxcbOptionsUnderrunProtection->setChecked(true);
  teedtCacheSize->setText("2");
  teedtImportSession->setText("0");
  // Index 3 is the fourth choice given to AddContents, pcSelectedPhotosInCollection.
  tecbPhotosToProcess->setCurrentIndex(3);
  teedtVolumeLabel->setFocus();
}

void TBurnPhotosForm::tecbBurnDriveChange(int index) {
  // -1 means no entry is current, so there is no device to select.
  if (index < 0) return;
  burner_->SelectDevice(index);
  FillSpeeds();
}

void TBurnPhotosForm::FillSpeeds() {
  tecbWriteDriveSpeeds->clear();
  for (const std::string& entry : WriterSpeedTexts(*burner_))
    tecbWriteDriveSpeeds->addItem(QString::fromStdString(entry));
  tecbWriteDriveSpeeds->setCurrentIndex(0);
}

void TBurnPhotosForm::ApplySpeed() {
  const std::uint16_t speed = SpeedOfEntry(tecbWriteDriveSpeeds->currentText().toStdString());
  // The one chosen speed is passed as both values.
  burner_->SetSpeeds(speed, speed);
}

void TBurnPhotosForm::ApplyOptions() {
  burner_->SetTestWrite(tefxcbOptionsTestWrite->isChecked());
  burner_->SetUDFBridge(tefxcbOptionsUDFBridge->isChecked());
  burner_->SetFinalizeDisc(tefxcbOptionsFinalizeDisc->isChecked());
  burner_->SetJolietFileSystem(tefxcbOptionsJolietFileSystem->isChecked());
  burner_->SetBurnProof(tefxcbOptionsUnderrunProtection->isChecked());
  burner_->SetVolumeID(teedtVolumeLabel->text().toStdString());
  // 2 is the fallback given to StrToIntDef for text that does not convert.
  burner_->SetCacheSize(static_cast<std::uint32_t>(StrToIntDef(teedtCacheSize->text().toStdString(), 2)));
}

TBurnOutcome TBurnPhotosForm::WriteDisc(const std::string& staging) {
  TBurnOutcome outcome;
  const bool to_image_file = ImageFileChosen();
  const std::string image_file = TrimText(teedtDiscImageFile->text().toStdString());
  // Repeats the check made in accept. A file confirmed there passes through replace_confirmed_
  // without a second prompt, and a refusal keeps the file and writes nothing.
  if (!ConfirmImageFile()) {
    outcome.Result = TBurnResult::brKept;
    return outcome;
  }
  burner_->ClearFiles();
  TBurnStatusForm status(this);
  ApplyOptions();
  bool import = tecbImportSession->isChecked();
  const int session = import ? StrToInt(teedtImportSession->text().toStdString()) : 0;
  if (to_image_file) {
    // The drive's disc is the image file when the session goes onto it;
    // a new or replaced file starts blank.
    import = import && platform::IsRegularFile(image_file) && IsDiscImageFile(image_file);
    // An existing file that is not a disc image cannot take a session, so the import is dropped
    // and the drive gets a blank disc.
    image_drive_->InsertDisc(import ? image_file : std::string());
  }
  if (import && burner_->ImportSession(session, "\\") < 0) {
    // Stop before the burn: the new session's folders would leave out
    // every earlier file.
    outcome.ErrorText = burner_->ErrorText();
    return outcome;
  }
  ApplySpeed();
  burner_->AddDirectory("\\", staging, 0, 1, "*.*");
  // The sector count returned here is the total that progress is measured against.
  const std::uint32_t sectors = burner_->BuildImageLayout();

  bool ended = false;
  bool failed = true;
  bool cancelled = false;
  // Component callbacks are queued onto the application object's event loop, so they run while the
  // status window's exec loop turns.
  burner_->SetMainThreadCall(
      [](std::function<void()> call) { QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection); });
  // The handler captures locals by reference, so it is cleared on every way out of this function
  // once it has been set.
  burner_->OnWriteDone = [&](const void*, bool write_failed) {
    ended = true;
    failed = write_failed;
    status.done(QDialog::Accepted);
  };
  // Counting restarts at zero so that the progress covers only this burn.
  bus_->ResetWritten();
  if (!burner_->StartBurn()) {
    burner_->OnWriteDone = nullptr;
    outcome.ErrorText = burner_->ErrorText();
    return outcome;
  }
  status.OnCancel = [&] {
    if (cancelled) return;
    cancelled = true;
    status.AddLine("STOPPING ... ");
    burner_->AbortBurn();
  };
  status.AddLine("WRITING DISC ... ");
  QTimer progress;
  progress.setInterval(200);
  QObject::connect(&progress, &QTimer::timeout, &status, [&] {
    // Written blocks over laid-out sectors, capped at 100: 450 of 900 shows 50.
    if (sectors > 0)
      status.SetProgress(static_cast<int>(std::min<std::uint64_t>(100, bus_->Written() * 100 / sectors)));
  });
  // The wait below re-enters exec until the end callback has set `ended`, so no other way of
  // closing the window can end it.
  progress.start();
  while (!ended) status.exec();
  progress.stop();
  burner_->OnWriteDone = nullptr;
  // A stop that came after the last block was written leaves a good disc.
  if (!failed) {
    outcome.Result = TBurnResult::brWritten;
  } else if (cancelled) {
    // A failed write after a cancel counts as cancelled; any other failure keeps the result the
    // outcome started with.
    outcome.Result = TBurnResult::brCancelled;
  }
  if (outcome.Result != TBurnResult::brWritten) {
    outcome.ErrorText = burner_->ErrorText();
  } else if (to_image_file) {
    try {
      TNoteTempFiles noting(*run_);
      // The chosen file is only replaced after a good burn; a failing copy turns the outcome into
      // a failure carrying the exception's text.
      platform::CopyFileSafely(image_part_, image_file);
      outcome.ImageFile = image_file;
    } catch (const std::exception& e) {
      outcome.Result = TBurnResult::brFailed;
      outcome.ErrorText = e.what();
    }
  }
  return outcome;
}

}  // namespace pictova::app::ui
