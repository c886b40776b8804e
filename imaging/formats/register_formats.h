#pragma once
// Start-up of the format modules: each format class registers its file
// extensions with the graphic-class registry. Call once at start-up, before
// any loader thread runs; later calls do nothing.

namespace pictova::imaging {

void RegisterImageFormats();

}  // namespace pictova::imaging
