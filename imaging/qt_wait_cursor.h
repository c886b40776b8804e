#pragma once
// The hourglass while long imaging work runs (printing). Calls nest across
// the process: the first BeginWaitCursor shows the hourglass, the
// EndWaitCursor that balances the last one shows the normal cursor again.
// Safe from any thread: the cursor itself is changed on the GUI thread.

namespace pictova::imaging {

void BeginWaitCursor();
void EndWaitCursor();

}  // namespace pictova::imaging
