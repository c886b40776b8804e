#pragma once
// Sizes, in bytes of UTF-8 text, of the catalogue's text columns. Nothing is
// ever cut to fit one: a text box bound to a column refuses a longer text
// with a message on OK, and the data access refuses to store one
// (TooLongText). Caption holds a whole file name, as a photo's name starts
// as its file's name. (Password columns hold hashes; a password itself has
// no length limit.)

#include <string>

namespace pictova::app {

inline constexpr int kAlbumNameSize = 15;
inline constexpr int kCollectionNameSize = 30;
inline constexpr int kPhotoAudioFilenameSize = 255;
inline constexpr int kPhotoAuthorSize = 50;
inline constexpr int kPhotoCaptionSize = 255;
inline constexpr int kPhotoFileNameSize = 255;
inline constexpr int kPhotoFooterSize = 64;
inline constexpr int kPhotoHeaderSize = 64;
inline constexpr int kPhotoKeywordsSize = 64;
inline constexpr int kPhotoPathSize = 255;

// The refusal of a text longer than the `bytes` of UTF-8 its column holds;
// `name` names the box or column.
inline std::string TooLongText(const std::string& name, int bytes) {
  return name + " must not be longer than " + std::to_string(bytes) +
         " characters (letters outside plain ASCII count two to four times).";
}

}  // namespace pictova::app
