#pragma once
// Sizes, in bytes of UTF-8 text, of the catalogue's text columns. A text box
// bound to one of them refuses a longer text with a message on OK: nothing
// typed is ever cut to fit. (Password columns hold hashes; a password
// itself has no length limit.)

namespace pictova::app {

inline constexpr int kAlbumNameSize = 15;
inline constexpr int kCollectionNameSize = 30;
inline constexpr int kPhotoAudioFilenameSize = 255;
inline constexpr int kPhotoAuthorSize = 50;
inline constexpr int kPhotoCaptionSize = 20;
inline constexpr int kPhotoFileNameSize = 255;
inline constexpr int kPhotoFooterSize = 64;
inline constexpr int kPhotoHeaderSize = 64;
inline constexpr int kPhotoKeywordsSize = 64;
inline constexpr int kPhotoPathSize = 255;

}  // namespace pictova::app
