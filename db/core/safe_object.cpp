#include "db/core/safe_object.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace pictova::db {

namespace {

constexpr std::size_t kSignatureLength = sizeof(DefaultEngineSignature) - 1;
static_assert(kSignatureLength == 10);

// The addresses of live objects, open-addressed with linear probing: an
// object entering or leaving takes no memory from the heap (a statement
// enters two each time it is made), only the table's growth does.
class TAddressSet {
 public:
  void Insert(const void* address) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    std::size_t at = Home(address);
    while (slots_[at] != nullptr) {
      if (slots_[at] == address) return;
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = address;
    ++count_;
  }

  bool Contains(const void* address) const { return count_ != 0 && slots_[Find(address)] == address; }

  void Erase(const void* address) {
    if (count_ == 0) return;
    std::size_t hole = Find(address);
    if (slots_[hole] != address) return;
    // Later members of the run move back into the hole unless their home
    // lies cyclically after the hole and up to them.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t next = (hole + 1) & mask; slots_[next] != nullptr; next = (next + 1) & mask) {
      const std::size_t home = Home(slots_[next]);
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = nullptr;
    --count_;
  }

 private:
  std::size_t Home(const void* address) const {
    const auto bits = reinterpret_cast<std::uintptr_t>(address) >> 4;
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
  }
  // The slot holding `address`, or the empty slot ending its run.
  std::size_t Find(const void* address) const {
    std::size_t at = Home(address);
    while (slots_[at] != nullptr && slots_[at] != address) at = (at + 1) & (slots_.size() - 1);
    return at;
  }
  void Grow() {
    std::vector<const void*> old(slots_.empty() ? 64 : slots_.size() * 2, nullptr);
    old.swap(slots_);
    count_ = 0;
    for (const void* address : old) {
      if (address != nullptr) Insert(address);
    }
  }

  std::vector<const void*> slots_;
  std::size_t count_ = 0;
};

struct TLiveObjects {
  std::mutex mutex;
  TAddressSet objects;
};

TLiveObjects& LiveObjects() {
  static TLiveObjects* const registry = new TLiveObjects();  // outlives static engine objects
  return *registry;
}

}  // namespace

TSafeObject::TSafeObject() {
  signature_[0] = static_cast<std::uint8_t>(kSignatureLength);
  std::memcpy(signature_ + 1, DefaultEngineSignature, kSignatureLength);
  TLiveObjects& registry = LiveObjects();
  std::lock_guard guard(registry.mutex);
  registry.objects.Insert(this);
}

TSafeObject::~TSafeObject() {
  TLiveObjects& registry = LiveObjects();
  std::lock_guard guard(registry.mutex);
  signature_[0] = 0;
  registry.objects.Erase(this);
}

bool TSafeObject::IsValidObject(const TSafeObject* object) {
  if (object == nullptr) return false;
  TLiveObjects& registry = LiveObjects();
  std::lock_guard guard(registry.mutex);
  if (!registry.objects.Contains(object)) return false;
  return object->signature_[0] == kSignatureLength &&
         std::memcmp(object->signature_ + 1, DefaultEngineSignature, kSignatureLength) == 0;
}

std::string TSafeObject::Signature() const {
  const std::size_t length = signature_[0] < kSignatureLength ? signature_[0] : kSignatureLength;
  return std::string(reinterpret_cast<const char*>(signature_ + 1), length);
}

}  // namespace pictova::db
