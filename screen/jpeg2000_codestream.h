// A JPEG 2000 file's headers, read from the file before OpenJPEG sees it, and the rules that admit
// a picture to OpenJPEG. OpenJPEG sets up every tile while it reads the main header and every
// code-block of a tile before it decodes any of it, and cannot be stopped meanwhile: a picture
// whose set-up would take long or much memory (more pixels than the cap, a tile grid or
// code-blocks finer than encoders write) is refused from its headers alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Jpeg2000Kind { None, Jp2, Codestream };

// A JP2 file or a raw codestream, told by its first bytes; None for anything else.
Jpeg2000Kind Jpeg2000KindOf(const std::string& path);

// What the headers of an admitted codestream declare, as OpenJPEG reads them.
struct Jpeg2000Headers
{
    // The picture on the reference grid: [left, right) x [top, bottom).
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    // The tile grid: its origin, the size of a tile, and the tiles across and down.
    std::int64_t tileLeft = 0, tileTop = 0, tileWidth = 0, tileHeight = 0;
    std::int64_t tilesAcross = 0, tilesDown = 0;

    // Each component's subsampling and, as the main header gives it, its resolutions and the
    // base-2 logarithms of its code-blocks' sides.
    struct Component
    {
        int dx = 1, dy = 1;
        int resolutions = 1;
        int blockWidthLog2 = 6, blockHeightLog2 = 6;
        bool operator==(const Component&) const = default;
    };
    std::vector<Component> components;

    // The bytes OpenJPEG sets up for the code-blocks of the costliest tile (it sets up one tile at
    // a time), held beside the pixels while it decodes.
    std::uint64_t largestTileSetUp = 0;

    bool operator==(const Jpeg2000Headers&) const = default;
};

// The headers of the codestream in the open file `fd`, walked as OpenJPEG walks them. Nothing when
// they cannot be walked so, or when the picture is refused.
std::optional<Jpeg2000Headers> ReadAdmissibleJpeg2000(int fd, Jpeg2000Kind kind);
