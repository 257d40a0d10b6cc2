/*
 * Reads a file in bounded line pieces and takes a value from between two tags on one piece;
 * ZK_ReadVersionTag in the web version check drives both.
 */
#include "updatecheck/tagged_lines.h"

#include "utility/zk_files.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace vl::update {

bool ForEachLinePiece(const std::string& file, const std::function<bool(std::string_view piece)>& onPiece)
{
    // A FIFO or device in the descriptor's place is refused, never waited on.
    const int fd = ZK_OpenRegularFile(file);
    if (fd < 0)
        return false;
    FILE* in = fdopen(fd, "rb");
    if (in == nullptr) {
        close(fd);
        return false;
    }
    // fgets stores at most sizeof buffer minus one bytes, so a longer line arrives as several
    // pieces and a tag split across two pieces is not found.
    char buffer[kLinePieceBytes + 1];
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        if (!onPiece(std::string_view(buffer, std::strlen(buffer))))
            break;
    }
    std::fclose(in);
    return true;
}

bool FindTaggedValue(std::string_view piece, std::string_view openTag, std::string_view closeTag, std::string& value)
{
    const std::size_t open = piece.find(openTag);
    const std::size_t close = piece.find(closeTag);
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return false;
    const std::size_t start = open + openTag.size();
    // For "<V>1.2</V>", start is 3 and close is 6, giving "1.2"; a closing tag that overlaps the
    // opening one gives the empty text.
    value.assign(piece.substr(start, close > start ? close - start : 0));
    return true;
}

} // namespace vl::update
