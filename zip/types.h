#pragma once
// Enumerations, option sets and event types shared by the zipper component
// and its archive object.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace pictova::zip {

class TObject;
class TZaArchiveItem;
class TStream;

enum TZaZipSupportedMethod : std::uint8_t { smStored, smDeflated, smBestMethod };
enum TZaZipDeflationOption : std::uint8_t { doInvalid, doNormal, doMaximum, doFast, doSuperFast };
enum TZaProcessType : std::uint8_t { ptAdd, ptDelete, ptExtract, ptFreshen, ptMove, ptReplace, ptFoundUnhandled };
enum TZaErrorClass : std::uint8_t {
  ecArchive,
  ecInOutError,
  ecFilerError,
  ecFileCreateError,
  ecFileOpenError,
  ecCabError,
  ecOther
};

// Store options; each value is its bit in the set.
enum TZaStoreOption : std::uint8_t {
  soStripDrive = 1,
  soStripPath = 2,
  soRemoveDots = 4,
  soRecurse = 8,
  soFreshen = 16,
  soReplace = 32
};

class TZaStoreOptions {
 public:
  constexpr TZaStoreOptions() = default;
  constexpr TZaStoreOptions(TZaStoreOption option) : bits_(option) {}
  // The set from its bit value, as callers hold it (5 for the defaults,
  // 0x20 for soReplace).
  constexpr TZaStoreOptions(int bits) : bits_(static_cast<std::uint8_t>(bits & 0x3F)) {}
  constexpr TZaStoreOptions(std::initializer_list<TZaStoreOption> options) {
    for (TZaStoreOption o : options) bits_ = static_cast<std::uint8_t>(bits_ | o);
  }
  static constexpr TZaStoreOptions FromBits(std::uint8_t bits) {
    TZaStoreOptions s;
    s.bits_ = bits & 0x3F;
    return s;
  }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool Contains(TZaStoreOption o) const { return (bits_ & o) != 0; }
  constexpr TZaStoreOptions& Include(TZaStoreOption o) {
    bits_ = static_cast<std::uint8_t>(bits_ | o);
    return *this;
  }
  constexpr TZaStoreOptions& Exclude(TZaStoreOption o) {
    bits_ = static_cast<std::uint8_t>(bits_ & ~o);
    return *this;
  }
  friend constexpr TZaStoreOptions operator|(TZaStoreOptions s, TZaStoreOption o) { return s.Include(o); }
  friend constexpr TZaStoreOptions operator|(TZaStoreOptions a, TZaStoreOptions b) {
    return FromBits(static_cast<std::uint8_t>(a.bits_ | b.bits_));
  }
  friend constexpr bool operator==(TZaStoreOptions a, TZaStoreOptions b) { return a.bits_ == b.bits_; }

 private:
  std::uint8_t bits_ = 0;
};

constexpr TZaStoreOptions operator|(TZaStoreOption a, TZaStoreOption b) { return TZaStoreOptions{a, b}; }

// Archive kinds of ZaDetermineArcType.
enum TZaArchiveType : std::uint8_t {
  atUnknown = 0,
  atZip = 1,
  atSpannedZip = 2,
  atZipExe = 3,
  atTar = 4,
  atGzip = 5,
  atGzippedTar = 6,
  atCab = 7
};

// Event types. `var` parameters of the original are references.
using TZaArchiveEvent = std::function<void(TObject* Sender)>;
using TNotifyEvent = TZaArchiveEvent;
using TZaArchiveConfirmEvent = std::function<void(TObject* Sender, bool& Confirm)>;
using TZaArchiveProgressEvent = std::function<void(TObject* Sender, std::uint8_t Progress, bool& Abort)>;
using TZaArchiveItemConfirmEvent =
    std::function<void(TObject* Sender, TZaArchiveItem* Item, TZaProcessType ProcessType, bool& Confirm)>;
using TZaArchiveItemFailureEvent = std::function<void(TObject* Sender, TZaArchiveItem* Item, TZaProcessType ProcessType,
                                                      TZaErrorClass ErrorClass, std::int32_t ErrorCode)>;
using TZaArchiveItemProgressEvent =
    std::function<void(TObject* Sender, TZaArchiveItem* Item, std::uint8_t Progress, bool& Abort)>;
using TZaRequestDiskEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TZaRequestImageEvent =
    std::function<void(TObject* Sender, std::int32_t ImageNumber, std::string& ImageName, bool& Abort)>;
using TZaRequestNthDiskEvent = std::function<void(TObject* Sender, std::uint8_t DiskNumber, bool& Abort)>;

// The requests for a disk or a span file that a save or a load of a
// spanned set makes.
enum TZaDiskRequest : std::uint8_t { drBlankDisk, drNthDisk, drLastDisk, drSpanImage };
// Shows the user the default prompt of a request that has no handler of its
// own: a message with `Caption` and `Text` and the buttons OK and Cancel.
// True for OK.
using TZaDiskPrompt = std::function<bool(TZaDiskRequest Request, const std::string& Caption, const std::string& Text)>;

// The component's compression callbacks, called by a save for items to add.
using TZaInsertEvent = std::function<void(TObject* Sender, TZaArchiveItem* Item, TStream* OutStream)>;
using TZaInsertFromStreamEvent =
    std::function<void(TObject* Sender, TZaArchiveItem* Item, TStream* OutStream, TStream* InStream)>;

}  // namespace pictova::zip
