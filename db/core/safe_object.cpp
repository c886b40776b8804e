#include "db/core/safe_object.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace pictova::db {

namespace {

constexpr std::size_t kSignatureLength = sizeof(DefaultEngineSignature) - 1;
static_assert(kSignatureLength == 10);

struct TLiveObjects {
  std::mutex mutex;
  std::unordered_set<const TSafeObject*> objects;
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
  registry.objects.insert(this);
}

TSafeObject::~TSafeObject() {
  TLiveObjects& registry = LiveObjects();
  std::lock_guard guard(registry.mutex);
  signature_[0] = 0;
  registry.objects.erase(this);
}

bool TSafeObject::IsValidObject(const TSafeObject* object) {
  if (object == nullptr) return false;
  TLiveObjects& registry = LiveObjects();
  std::lock_guard guard(registry.mutex);
  if (registry.objects.count(object) == 0) return false;
  return object->signature_[0] == kSignatureLength &&
         std::memcmp(object->signature_ + 1, DefaultEngineSignature, kSignatureLength) == 0;
}

std::string TSafeObject::Signature() const {
  const std::size_t length = signature_[0] < kSignatureLength ? signature_[0] : kSignatureLength;
  return std::string(reinterpret_cast<const char*>(signature_ + 1), length);
}

}  // namespace pictova::db
