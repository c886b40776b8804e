#pragma once
// The root of the archive writer's class tree. Events carry a `TObject*`
// sender so that one handler type serves components, archives and streams.

namespace pictova::zip {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

}  // namespace pictova::zip
