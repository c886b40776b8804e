#include "db/core/critical_section.h"

#include <cassert>
#include <mutex>
#include <new>

namespace pictova::db {

// The block is allocated zero-filled and the mutex constructed in place by
// OSInitCriticalSection, so allocation and initialisation stay two steps.
struct TCriticalSection {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
  bool initialised;

  std::recursive_mutex& mutex() { return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage)); }
};

TCriticalSection* OSAllocCriticalSection() { return new TCriticalSection{}; }

void OSInitCriticalSection(TCriticalSection* section) {
  assert(section != nullptr && !section->initialised);
  new (section->storage) std::recursive_mutex();
  section->initialised = true;
}

void OSEnterCriticalSection(TCriticalSection* section) { section->mutex().lock(); }

void OSLeaveCriticalSection(TCriticalSection* section) { section->mutex().unlock(); }

void OSDeleteCriticalSection(TCriticalSection* section) {
  if (section != nullptr && section->initialised) {
    section->mutex().~recursive_mutex();
    section->initialised = false;
  }
}

void OSFreeCriticalSection(TCriticalSection*& section) {
  if (section != nullptr) {
    OSDeleteCriticalSection(section);
    delete section;
    section = nullptr;
  }
}

}  // namespace pictova::db
