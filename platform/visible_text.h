#pragma once
// Outside text (file names, what another program said, engine messages) as
// a message shows it: every character that would move, hide or reorder the
// text around it is written out instead of obeyed, and a cut never splits a
// character.
//
// Written out: C0 controls and DEL ("\n", "\r", "\t", else "\xHH"), C1
// controls, the line and paragraph separators U+2028 and U+2029, the
// direction marks U+061C, U+200E and U+200F, the embeddings and overrides
// U+202A to U+202E and the isolates U+2066 to U+2069 (each as "\uHHHH"),
// and every byte that is no part of a UTF-8 character ("\xHH").

#include <cstddef>
#include <string>
#include <string_view>

namespace pictova::platform {

// `text` made visible as above. With `keep_line_breaks`, "\n" and "\r\n"
// stay line breaks (a message's own lines).
std::string VisibleText(std::string_view text, bool keep_line_breaks = false);

// The longest start of `text` of at most `most_bytes` bytes that ends on a
// character boundary of its UTF-8.
std::string_view CutOnCharacter(std::string_view text, std::size_t most_bytes);

}  // namespace pictova::platform
