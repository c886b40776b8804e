#pragma once
// A process-wide count of changes to the field and index descriptors of
// any table. What a cursor derives from a table's descriptors (its key
// layouts) stays good while the count stands; a change anywhere is rare,
// so one count for all tables costs nothing but a rebuild now and then.

#include <atomic>
#include <cstdint>

namespace pictova::db {

inline std::atomic<std::uint64_t> definitionsEpoch{1};

inline std::uint64_t DefinitionsEpoch() { return definitionsEpoch.load(std::memory_order_acquire); }
// Called by whatever may change descriptors: before a writer gets a
// descriptor to change, and after descriptors are loaded, replaced or
// repaired.
inline void NoteDefinitionsChanged() { definitionsEpoch.fetch_add(1, std::memory_order_acq_rel); }

// A scope that changes descriptors on its way (a load, a repair): the
// change is noted as it begins and as it ends.
struct TDefinitionsChange {
  TDefinitionsChange() { NoteDefinitionsChanged(); }
  ~TDefinitionsChange() { NoteDefinitionsChanged(); }
  TDefinitionsChange(const TDefinitionsChange&) = delete;
  TDefinitionsChange& operator=(const TDefinitionsChange&) = delete;
};

}  // namespace pictova::db
