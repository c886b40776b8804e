#pragma once
// Sizes, in characters, of the catalogue's text columns. Every text box bound
// to one of them takes its size as maximum length, so that nothing typed is
// cut when it is stored.

namespace pictova::app {

inline constexpr int kAlbumNameSize = 15;
inline constexpr int kAlbumPasswordSize = 15;
inline constexpr int kCollectionNameSize = 30;
inline constexpr int kCollectionPasswordSize = 15;
inline constexpr int kPhotoAudioFilenameSize = 255;
inline constexpr int kPhotoAuthorSize = 50;
inline constexpr int kPhotoCaptionSize = 20;
inline constexpr int kPhotoFileNameSize = 255;
inline constexpr int kPhotoFooterSize = 64;
inline constexpr int kPhotoHeaderSize = 64;
inline constexpr int kPhotoKeywordsSize = 64;
inline constexpr int kPhotoPasswordSize = 15;
inline constexpr int kPhotoPathSize = 255;

}  // namespace pictova::app
