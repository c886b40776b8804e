/*
 * Owns image items through unique pointers, returns references to them, and range-checks indexed
 * access.
 */
#include "transitions/image_list.h"

#include <stdexcept>
#include <string>

namespace pictova::transitions {

TkfxImageItem& TkfxImageCollection::Add() {
  items_.push_back(std::make_unique<TkfxImageItem>());
  // Items sit behind unique_ptr, so this reference survives later Add calls that grow the vector.
  return *items_.back();
}

TkfxImageItem& TkfxImageCollection::GetItem(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return *items_[static_cast<std::size_t>(index)];
}

}  // namespace pictova::transitions
