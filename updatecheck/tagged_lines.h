// The line scan that the update descriptor and the remote version file share: a file read in
// pieces of at most 1023 bytes, and values found between an opening and a closing tag on one piece.
// Not an XML reader: text around the tags is ignored and nothing is decoded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vl::update {

inline constexpr std::size_t kLinePieceBytes = 1023;

// Calls `onPiece` for every piece of the file: the next line up to kLinePieceBytes bytes, its line
// feed included when it has one, and ending at a zero byte as a C string does. Stops when the file
// ends, a read fails or `onPiece` returns false. False when the file cannot be opened.
bool ForEachLinePiece(const std::string& file, const std::function<bool(std::string_view piece)>& onPiece);

// The text between the first `openTag` and the first `closeTag` of the piece, when both are there
// and the closing tag starts after the opening one.
bool FindTaggedValue(std::string_view piece, std::string_view openTag, std::string_view closeTag, std::string& value);

} // namespace vl::update
