#pragma once
// The busy cursor of long operations, shown over every window of the program
// while at least one TBusyCursor lives (they nest). GUI thread only.

namespace pictova::platform {

class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace pictova::platform
