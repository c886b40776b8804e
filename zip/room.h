#pragma once
// TZaRoom: a byte buffer for the large pieces of a save (a file read whole,
// an entry's data waiting for its header). Its memory stays with the
// thread after the room is freed, up to kKeptBytes per kind, so that the
// next save of a file of like size neither maps nor faults in fresh pages
// (which costs far more than compressing them on some systems); a large
// room is mapped as huge pages. A room of one kind is taken from the
// thread's kept one; two rooms of one kind at once each get their own
// memory. Reserve throws std::bad_alloc when no memory can be had.

#include <cstddef>
#include <cstdint>

namespace pictova::zip {

enum class TZaRoomKind { rkInput = 0, rkEntry = 1 };

class TZaRoom {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

  explicit TZaRoom(TZaRoomKind kind);
  ~TZaRoom();
  TZaRoom(const TZaRoom&) = delete;
  TZaRoom& operator=(const TZaRoom&) = delete;

  std::uint8_t* Data() const { return data_; }
  std::size_t Capacity() const { return capacity_; }
  // Room for at least `bytes`; the first `keep` bytes stay as they were.
  std::uint8_t* Reserve(std::size_t bytes, std::size_t keep = 0);
  // Gives the memory back to the system now.
  void Release();

 private:
  TZaRoomKind kind_;
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace pictova::zip
