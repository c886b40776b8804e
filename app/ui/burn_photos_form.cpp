#include "app/ui/burn_photos_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

#include "app/delivery/convert_text.h"
#include "app/delivery/delivery_commands.h"
#include "platform/scsi_sg.h"

namespace pictova::app::ui {

// The drives the dialog lists: the system's, then the extra bus's. Every
// transport it opens counts the blocks the drive accepted, which is what
// the status window shows as progress.
class TCountingBus final : public platform::ScsiBus {
 public:
  TCountingBus(std::shared_ptr<platform::ScsiBus> system, std::shared_ptr<platform::ScsiBus> extra)
      : system_(std::move(system)), extra_(std::move(extra)) {}

  std::vector<platform::ScsiDriveInfo> ListDrives() override {
    std::lock_guard<std::mutex> hold(lock_);
    listed_.clear();
    std::vector<platform::ScsiDriveInfo> drives;
    for (const auto& bus : {system_, extra_}) {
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
      for (const auto& [info, bus] : listed_)
        if (info.path == drive.path && info.host == drive.host && info.channel == drive.channel &&
            info.target == drive.target && info.lun == drive.lun)
          owner = bus;
    }
    if (owner == nullptr) return nullptr;
    auto inner = owner->Open(drive);
    if (!inner) return nullptr;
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
  std::mutex lock_;
  std::vector<std::pair<platform::ScsiDriveInfo, platform::ScsiBus*>> listed_;
  std::shared_ptr<std::atomic<std::uint64_t>> written_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

namespace {

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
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

void TBurnStatusForm::reject() {
  // The window stays until the write has really ended.
  if (OnCancel) OnCancel();
}

// ---- Burn dialog.

TBurnPhotosForm::TBurnPhotosForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box,
                                 std::shared_ptr<platform::ScsiBus> extra_drives,
                                 std::shared_ptr<platform::ScsiBus> system_drives)
    : TDeliveryForm(parent, caption, message_box),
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
  connect(tecbBurnDrive, &QComboBox::currentIndexChanged, this, [this](int index) { tecbBurnDriveChange(index); });
  Prepare();
}

TBurnPhotosForm::~TBurnPhotosForm() {
  // A write still running stops before the component and the bus go.
  if (burner_->Burning()) burner_->AbortBurn();
  burner_.reset();
}

TPhotoChoice TBurnPhotosForm::Choice() const { return ChoiceOf(tecbPhotosToProcess); }

std::string TBurnPhotosForm::GetErrors() const {
  return BurnErrors(teedtVolumeLabel->text().toStdString(), tefxcbOptionsJolietFileSystem->isChecked(),
                    tefxcbOptionsUDFBridge->isChecked());
}

void TBurnPhotosForm::Prepare() {
  burner_->ScanDevices();
  FillDrives();
  SelectDrive();
  InitContents();
}

void TBurnPhotosForm::FillDrives() {
  const QSignalBlocker quiet(tecbBurnDrive);
  tecbBurnDrive->clear();
  for (int k = 0; k < burner_->GetDeviceCount(); ++k)
    tecbBurnDrive->addItem(QString::fromStdString(burner_->GetDeviceName(k)));
  tecbBurnDrive->setCurrentIndex(-1);
}

void TBurnPhotosForm::SelectDrive() {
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
  tecbPhotosToProcess->setCurrentIndex(3);
  teedtVolumeLabel->setFocus();
}

void TBurnPhotosForm::tecbBurnDriveChange(int index) {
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
  burner_->SetSpeeds(speed, speed);
}

void TBurnPhotosForm::ApplyOptions() {
  burner_->SetTestWrite(tefxcbOptionsTestWrite->isChecked());
  burner_->SetUDFBridge(tefxcbOptionsUDFBridge->isChecked());
  burner_->SetFinalizeDisc(tefxcbOptionsFinalizeDisc->isChecked());
  burner_->SetJolietFileSystem(tefxcbOptionsJolietFileSystem->isChecked());
  burner_->SetBurnProof(tefxcbOptionsUnderrunProtection->isChecked());
  burner_->SetVolumeID(teedtVolumeLabel->text().toStdString());
  burner_->SetCacheSize(static_cast<std::uint32_t>(StrToIntDef(teedtCacheSize->text().toStdString(), 2)));
}

TBurnOutcome TBurnPhotosForm::WriteDisc(const std::string& staging) {
  TBurnOutcome outcome;
  burner_->ClearFiles();
  TBurnStatusForm status(this);
  ApplyOptions();
  if (tecbImportSession->isChecked()) burner_->ImportSession(StrToInt(teedtImportSession->text().toStdString()), "\\");
  ApplySpeed();
  burner_->AddDirectory("\\", staging, 0, 1, "*.*");
  const std::uint32_t sectors = burner_->BuildImageLayout();

  bool ended = false;
  bool failed = true;
  bool cancelled = false;
  burner_->SetMainThreadCall(
      [](std::function<void()> call) { QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection); });
  burner_->OnWriteDone = [&](const void*, bool write_failed) {
    ended = true;
    failed = write_failed;
    status.done(QDialog::Accepted);
  };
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
    if (sectors > 0)
      status.SetProgress(static_cast<int>(std::min<std::uint64_t>(100, bus_->Written() * 100 / sectors)));
  });
  progress.start();
  while (!ended) status.exec();
  progress.stop();
  burner_->OnWriteDone = nullptr;
  // A stop that came after the last block was written leaves a good disc.
  if (!failed) {
    outcome.Result = TBurnResult::brWritten;
  } else if (cancelled) {
    outcome.Result = TBurnResult::brCancelled;
  }
  if (outcome.Result != TBurnResult::brWritten) outcome.ErrorText = burner_->ErrorText();
  return outcome;
}

}  // namespace pictova::app::ui
