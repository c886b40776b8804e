#pragma once
// Start-up of the format modules: each format class registers its file
// extensions with the graphic-class registry; BMP, ICO, WMF and EMF come
// last and only when no class has taken the extension yet. Call once at
// start-up, before any loader thread runs; later calls do nothing.

namespace pictova::imaging {

void RegisterImageFormats();

}  // namespace pictova::imaging
