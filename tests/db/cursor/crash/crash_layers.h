#pragma once
// OS layers that cut a commit short, for the crash tests:
// - TKillLayer kills the process (SIGKILL) at a chosen write, flush or
//   delete of a file whose name ends as asked;
// - TPowerLossLayer cuts the power at the n-th change of any file: what was
//   written since each file's last flush is dropped, whole or sector by
//   sector, and from then on nothing reaches the disk;
// - TFaultLayer fails the n-th write, flush, create or delete with EIO,
//   once or from then on (a full disk).
// Each counts the changes it sees (writes, cuts, flushes, creates, deletes,
// renames, replacing ones among them), so a test can first count a step's
// changes and then cut it short at every one of them.

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/core/os_layer.h"

namespace pictova::db::crash_test {

enum TFileEvent { feWrite, feTruncate, feFlush, feCreate, feDelete, feRename };

// Names and positions of the handles a layer has seen opened.
class THandleBook {
 public:
  void Opened(TFileHandle handle, const std::string& name);
  void Closed(TFileHandle handle) { handles_.erase(handle); }
  std::string Name(TFileHandle handle) const;
  std::int64_t& Position(TFileHandle handle) { return handles_[handle].Position; }

 private:
  struct TEntry {
    std::string Name;
    std::int64_t Position = 0;
  };
  std::map<TFileHandle, TEntry> handles_;
};

// Passes everything on while it counts the changes and keeps the handles'
// names and positions.
class TCountingLayer : public TForwardingOSLayer {
 public:
  TCountingLayer() : TForwardingOSLayer(DefaultOSLayer()) {}

  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override;
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override;
  bool CloseFile(TFileHandle handle) override;
  bool DeleteFile(const std::string& name, bool temporary) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  bool ReplaceFile(const std::string& oldName, const std::string& newName) override;
  bool TruncateFile(TFileHandle handle) override;
  bool FlushFile(TFileHandle handle) override;
  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override;
  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override;
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override;

  // Changes seen so far.
  int Changes() const { return changes_; }
  // The 1-based change numbers of the changes of a kind to files ending as
  // given.
  std::vector<int> ChangesOf(TFileEvent event, const std::string& suffix) const;
  std::vector<int> DeletesOf(const std::string& suffix) const { return ChangesOf(feDelete, suffix); }

 protected:
  // Called before each change (its number is Changes() + 1); false keeps it
  // from happening (the call fails with EIO).
  virtual bool BeforeChange(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
                            std::int64_t count);
  // Called after a change that happened.
  virtual void AfterChange(TFileEvent /*event*/, const std::string& /*name*/) {}
  // Makes a flush that was let through.
  virtual bool ForwardFlush(TFileHandle handle) { return target().FlushFile(handle); }

  THandleBook book_;

 private:
  bool Change(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
              std::int64_t count);

  int changes_ = 0;
  std::vector<std::pair<TFileEvent, std::string>> events_;
};

// Kills the process at the `occurrence`-th write, flush or delete of a file
// whose name ends in `suffix`, counted once armed: before the call or
// after it.
class TKillLayer : public TCountingLayer {
 public:
  TKillLayer(TFileEvent event, std::string suffix, int occurrence, bool before);
  void Arm() { armed_ = true; }

 protected:
  bool BeforeChange(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
                    std::int64_t count) override;
  void AfterChange(TFileEvent event, const std::string& name) override;

 private:
  bool Matches(TFileEvent event, const std::string& name) const;

  TFileEvent event_;
  std::string suffix_;
  int occurrence_;
  bool before_;
  bool armed_ = false;
  int seen_ = 0;
};

// How much of what was not flushed a power cut keeps.
enum TLossPolicy { lpDropAll, lpKeepAll, lpRandomSectors };

class TPowerLossLayer : public TCountingLayer {
 public:
  static constexpr std::int64_t SectorSize = 512;
  // `cut`: the change at which the power goes (1-based; 0 never). A write
  // at the cut is made first and may then be lost in part. Flushes are not
  // passed on (the layer keeps what is durable itself).
  TPowerLossLayer(int cut, TLossPolicy policy, std::uint32_t seed);
  bool PowerLost() const { return lost_; }

 protected:
  bool ForwardFlush(TFileHandle handle) override;
  bool BeforeChange(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
                    std::int64_t count) override;
  void AfterChange(TFileEvent event, const std::string& name) override;

 private:
  struct TFileState {
    std::int64_t DurableLength = 0;
    // Durable bytes of the sectors changed since the last flush (those
    // within the durable length).
    std::map<std::int64_t, std::vector<std::uint8_t>> DurableSectors;
    // Sectors written since the last flush.
    std::vector<std::int64_t> Written;
  };
  TFileState& State(const std::string& name);
  void KeepSectors(const std::string& name, std::int64_t from, std::int64_t to);
  void CutPower();
  bool Coin() { return (random_() & 1) != 0; }

  int cut_;
  TLossPolicy policy_;
  std::mt19937 random_;
  std::map<std::string, TFileState> files_;
  bool lost_ = false;
  bool cutAfterWrite_ = false;
};

// Fails the `failAt`-th change of the kinds asked for (counting only those)
// with EIO, without making it; with `persistent` every later one too.
// Flushes succeed without reaching the disk unless one is to fail (the
// tests look at what the process sees, not at durability).
class TFaultLayer : public TCountingLayer {
 public:
  TFaultLayer(std::vector<TFileEvent> kinds, int failAt, bool persistent);
  int Counted() const { return counted_; }
  bool Failed() const { return failed_; }

 protected:
  bool ForwardFlush(TFileHandle /*handle*/) override { return true; }
  bool BeforeChange(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
                    std::int64_t count) override;

 private:
  std::vector<TFileEvent> kinds_;
  int failAt_;
  bool persistent_;
  int counted_ = 0;
  bool failed_ = false;
};

// Fails each flush with EIO at a rate, drawn from a seed (a disk that fails
// now and then); other changes pass. Flushes let through succeed without
// reaching the disk.
class TFlakyFlushLayer : public TCountingLayer {
 public:
  TFlakyFlushLayer(double rate, std::uint32_t seed) : rate_(rate), random_(seed) {}
  int Failed() const { return failed_; }

 protected:
  bool ForwardFlush(TFileHandle /*handle*/) override { return true; }
  bool BeforeChange(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
                    std::int64_t count) override;

 private:
  double rate_;
  std::mt19937 random_;
  int failed_ = 0;
};

}  // namespace pictova::db::crash_test
