#pragma once
// The pending operating-system error of the calling thread and its
// translation into engine error codes.
//
// Every OS-layer call that fails notes its errno here (per thread) before it
// returns its failure value; callers read OSErrorToEngineError at once,
// before any further OS-layer call on the same thread. Nothing here throws.

#include <cstdint>

namespace pictova::db {

// errno of the last failing OS-layer call on this thread; 0 when none.
int OSGetLastError();
void OSSetLastError(int osError);

// Engine error code for an errno value: 11010 missing file or folder, 11012
// too many open files, 11013 access denied or sharing violation, 11014 bad
// handle, 11016 out of memory, 11023 no such device, 11025 not the same
// device, 11047 anything else.
std::uint16_t OSErrorToEngineError(int osError);
// The same for the thread's pending error.
std::uint16_t OSErrorToEngineError();

}  // namespace pictova::db
