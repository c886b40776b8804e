#pragma once
// Critical sections of the engine: recursive locks, each in a heap block of
// its own that engine objects hold by pointer.
//
// Every owner calls, in this order: OSAllocCriticalSection, then
// OSInitCriticalSection, any number of enter/leave pairs (a thread may enter
// again while it holds the section), OSDeleteCriticalSection, then
// OSFreeCriticalSection. None of them reports failure; running out of memory
// in OSAllocCriticalSection throws std::bad_alloc.

namespace pictova::db {

struct TCriticalSection;

TCriticalSection* OSAllocCriticalSection();
void OSInitCriticalSection(TCriticalSection* section);
void OSEnterCriticalSection(TCriticalSection* section);
void OSLeaveCriticalSection(TCriticalSection* section);
void OSDeleteCriticalSection(TCriticalSection* section);
// Frees the block when not null and sets the variable to null.
void OSFreeCriticalSection(TCriticalSection*& section);

// Holds a critical section for the lifetime of the guard.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection* section) : section_(section) {
    OSEnterCriticalSection(section_);
  }
  ~TCriticalSectionGuard() { OSLeaveCriticalSection(section_); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection* section_;
};

}  // namespace pictova::db
