#include "screen/jpeg2000_codestream.h"

#include "screen/picture_source.h"
#include "utility/zk_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint64_t BigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// What OpenJPEG may set up for a picture in any case: its tiles while it reads the header, its
// code-blocks before it decodes.
constexpr std::uint64_t kSetUpBudget = std::uint64_t(16) << 20;

// What the codestream's size marker declares, read before the decoder sees the file: OpenJPEG
// sets up every tile while it reads the header, which for tens of thousands of tiles takes
// seconds and hundreds of megabytes.
struct SizeMarker
{
    Jpeg2000Headers headers; // the picture, its tile grid and its components' subsampling
    std::uint64_t pixels = 0;
    std::uint64_t tiles = 0;
    std::uint64_t components = 0;
    std::uint64_t fileBytes = 0;
};

bool ReadAt(int fd, std::uint64_t at, unsigned char* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, out + done, count - done, off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

// The offset of the codestream in a JP2 file: the top-level box "jp2c", after a few others.
std::optional<std::uint64_t> CodestreamInBoxes(int fd, std::uint64_t fileBytes)
{
    constexpr int kMostBoxesBefore = 256; // a real file has a handful
    unsigned char box[16];
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < kMostBoxesBefore && ReadAt(fd, at, box, 8); ++boxes) {
        std::uint64_t length = BigEndian(box, 4);
        std::uint64_t header = 8;
        if (length == 1) {
            if (!ReadAt(fd, at + 8, box + 8, 8))
                return std::nullopt;
            length = BigEndian(box + 8, 8);
            header = 16;
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0)
            return at + header;
        if (length < header || length > fileBytes - at)
            return std::nullopt; // the last box (length 0) or a damaged one
        at += length;
    }
    return std::nullopt;
}

std::uint64_t FileBytes(int fd)
{
    struct stat info
    {};
    return ::fstat(fd, &info) == 0 ? std::uint64_t(std::max<off_t>(0, info.st_size)) : 0;
}

std::optional<std::uint64_t> CodestreamStart(int fd, Jpeg2000Kind kind, std::uint64_t fileBytes)
{
    return kind == Jpeg2000Kind::Codestream ? std::optional<std::uint64_t>(0) : CodestreamInBoxes(fd, fileBytes);
}

// The size marker of the codestream at `start` in the open file `fd` of `fileBytes` bytes.
std::optional<SizeMarker> ReadSizeMarker(int fd, std::uint64_t start, std::uint64_t fileBytes)
{
    // SOC, then SIZ: marker, length, capabilities, eight 32-bit sizes and offsets, components,
    // and three bytes for each component (depth and subsampling across and down).
    unsigned char siz[42];
    if (!ReadAt(fd, start, siz, sizeof siz) || siz[0] != 0xFF || siz[1] != 0x4F || siz[2] != 0xFF || siz[3] != 0x51)
        return std::nullopt;
    const std::uint64_t right = BigEndian(siz + 8, 4), bottom = BigEndian(siz + 12, 4);
    const std::uint64_t left = BigEndian(siz + 16, 4), top = BigEndian(siz + 20, 4);
    const std::uint64_t tileWidth = BigEndian(siz + 24, 4), tileHeight = BigEndian(siz + 28, 4);
    const std::uint64_t tileLeft = BigEndian(siz + 32, 4), tileTop = BigEndian(siz + 36, 4);
    const std::uint64_t components = BigEndian(siz + 40, 2);
    if (right <= left || bottom <= top || tileWidth == 0 || tileHeight == 0 || tileLeft > left || tileTop > top ||
        components == 0)
        return std::nullopt;
    std::vector<unsigned char> perComponent(3 * components);
    if (!ReadAt(fd, start + sizeof siz, perComponent.data(), perComponent.size()))
        return std::nullopt;
    // Counted as OpenJPEG counts them, from the grid's origin; each count is below 2^32.
    const std::uint64_t columns = (right - tileLeft + tileWidth - 1) / tileWidth;
    const std::uint64_t rows = (bottom - tileTop + tileHeight - 1) / tileHeight;
    SizeMarker marker;
    marker.pixels = (right - left) * (bottom - top);
    marker.tiles = rows > UINT64_MAX / columns ? UINT64_MAX : columns * rows;
    marker.components = components;
    marker.fileBytes = fileBytes;
    Jpeg2000Headers& headers = marker.headers;
    headers.left = std::int64_t(left);
    headers.top = std::int64_t(top);
    headers.right = std::int64_t(right);
    headers.bottom = std::int64_t(bottom);
    headers.tileLeft = std::int64_t(tileLeft);
    headers.tileTop = std::int64_t(tileTop);
    headers.tileWidth = std::int64_t(tileWidth);
    headers.tileHeight = std::int64_t(tileHeight);
    headers.tilesAcross = std::int64_t(columns);
    headers.tilesDown = std::int64_t(rows);
    headers.components.resize(components);
    for (std::size_t c = 0; c < components; ++c) {
        headers.components[c].dx = perComponent[3 * c + 1];
        headers.components[c].dy = perComponent[3 * c + 2];
    }
    return marker;
}

// The pixel cap, and a tile grid no finer than encoders write, so that no header takes long to
// read. Encoders write one tile, or tiles of 128 x 128 and up (the smallest the profiles allow;
// 256 to 1024 is usual, 1024 x 1024 for large pictures): a picture at the pixel cap in tiles of
// 512 x 512 has 1,024 of them. OpenJPEG sets up some 9 KiB for each tile, 1.1 KiB for each tile
// and component and 2.3 KiB for each component (2.5.0): fresh memory, touched page by page, which
// is nearly all the header read costs. A grid it would set up in more than 16 MiB (about 1,300
// tiles of three components, read in well under 100 ms) is refused. So is one with more tiles
// than its bytes can hold (each takes at least a tile-part header of 12 bytes and a start of data
// of 2), or more than one tile in 32 x 32 pixels once there are over 256.
bool SizeMarkerIsAdmissible(const SizeMarker& marker)
{
    constexpr std::uint64_t kTilePartBytes = 14;
    constexpr std::uint64_t kSmallTilePixels = 32 * 32;
    constexpr std::uint64_t kAnyPictureTiles = 256;
    constexpr std::uint64_t kTileBytes = 9216, kTileComponentBytes = 1126, kComponentBytes = 2355;
    if (marker.pixels > std::uint64_t(kMaxPicturePixels) || marker.tiles > marker.fileBytes / kTilePartBytes ||
        marker.tiles > std::max(kAnyPictureTiles, marker.pixels / kSmallTilePixels))
        return false;
    // Within the pixel cap there are at most 2^18 tiles, and there are below 2^16 components.
    const std::uint64_t headerBytes =
        marker.tiles * (kTileBytes + kTileComponentBytes * marker.components) + kComponentBytes * marker.components;
    return headerBytes <= kSetUpBudget;
}

// Code-blocks no finer than encoders write, so that no decode sets up far more than its picture
// needs. OpenJPEG sets up every code-block of a tile before it decodes any of it, at every
// resolution (also those a reduced decode leaves out), and cannot be stopped meanwhile: 384 bytes
// for each code-block (an 80-byte record, 240 bytes of segment records, two tag-tree leaves; 400
// resident) and some 170 for each precinct of each band (2.5.0), about 2 µs for each. Encoders
// write code-blocks of 64 x 64 (opj_compress and most others by default) or 32 x 32 (the cinema
// profiles), smaller ones only on small pictures; a code-block is also no larger than half a
// precinct. A picture at the pixel cap in one tile sets up 78 MB in 64 x 64 blocks (0.4 s),
// 315 MB in 32 x 32 ones (1.4 s) and 20 GB in 4 x 4 ones. A picture whose code-blocks would take
// more than 16 MiB to set up (as tile grids may; 4 x 4 blocks over some 470 x 470 pixels of three
// components) and more than the same picture's would in 32 x 32 blocks is refused, and what its
// largest tile sets up counts in the bytes of its decodes. A tile-part header may declare other
// code-blocks for its tile, and OpenJPEG sets the tile up in them: each tile counts in the
// costliest style that the main header and its own tile-part headers give it.
constexpr std::uint64_t kCodeBlockBytes = 400;
constexpr std::uint64_t kPrecinctBytes = 170;
constexpr int kMostResolutions = 33; // 32 decomposition levels

// The coding style of a component in a tile, as a COD or COC marker declares it: decomposition
// levels, and base-2 logarithms of the sides of code-blocks and of each resolution's precincts.
struct CodingStyle
{
    int levels = 0;
    int blockWidthLog2 = 6;
    int blockHeightLog2 = 6;
    std::array<int, kMostResolutions> precinctWidthLog2{};
    std::array<int, kMostResolutions> precinctHeightLog2{};
};

// SPcod or SPcoc: levels, code-block width and height (less 2), code-block style, transform, and
// with `precincts` a byte of precinct sizes for each resolution (without, the largest: 2^15).
// Values that OpenJPEG refuses (it then sets up nothing) are only kept in range.
std::optional<CodingStyle> ReadCodingStyle(const unsigned char* bytes, std::size_t size, bool precincts)
{
    if (size < 5)
        return std::nullopt;
    CodingStyle style;
    style.levels = std::min<int>(bytes[0], kMostResolutions - 1);
    style.blockWidthLog2 = std::min(bytes[1] + 2, 10);
    style.blockHeightLog2 = std::min(bytes[2] + 2, 10);
    if (precincts && size < std::size_t(5 + style.levels + 1))
        return std::nullopt;
    for (int r = 0; r <= style.levels; ++r) {
        const int packed = precincts ? bytes[5 + r] : 0xFF;
        const int least = r == 0 ? 0 : 1; // above the lowest resolution, 2 x 2 at least
        style.precinctWidthLog2[r] = std::max(packed & 0x0F, least);
        style.precinctHeightLog2[r] = std::max(packed >> 4, least);
    }
    return style;
}

// The same picture as encoders write it for the cinema: code-blocks of 32 x 32, largest precincts.
CodingStyle AsEncodersWrite(const CodingStyle& style)
{
    CodingStyle plain;
    plain.levels = style.levels;
    plain.blockWidthLog2 = plain.blockHeightLog2 = 5;
    plain.precinctWidthLog2.fill(15);
    plain.precinctHeightLog2.fill(15);
    return plain;
}

// What the headers of a codestream declare for its code-blocks: each component's style after the
// main header, and the last COD and COC of each tile's tile-part headers (the tile's components
// are decoded in one of the three).
struct DeclaredStyles
{
    std::vector<CodingStyle> components;
    std::map<std::uint32_t, CodingStyle> tiles;
    std::map<std::pair<std::uint32_t, std::uint32_t>, CodingStyle> tileComponents;
};

constexpr std::uint32_t kSot = 0xFF90, kSod = 0xFF93, kCod = 0xFF52, kCoc = 0xFF53;

// The markers OpenJPEG (2.5) knows, and where it reads on past them: in the main header, in a
// tile-part header. Elsewhere it gives up; a marker it does not know it reads past in the main
// header only, two bytes at a time up to one it knows.
struct KnownMarker
{
    std::uint32_t code;
    bool inMainHeader;
    bool inTilePartHeader;
};

// clang-format off
constexpr KnownMarker kKnownMarkers[] = {
    {kSot,   true,  false},
    {kCod,   true,  true},
    {kCoc,   true,  true},
    {0xFF5E, true,  true},  // RGN
    {0xFF5C, true,  true},  // QCD
    {0xFF5D, true,  true},  // QCC
    {0xFF5F, true,  true},  // POC
    {0xFF51, false, false}, // SIZ, read before
    {0xFF55, true,  false}, // TLM
    {0xFF57, true,  false}, // PLM
    {0xFF58, false, true},  // PLT
    {0xFF60, true,  false}, // PPM
    {0xFF61, false, true},  // PPT
    {0xFF91, false, false}, // SOP
    {0xFF63, true,  false}, // CRG
    {0xFF64, true,  true},  // COM
    {0xFF74, true,  true},  // MCT
    {0xFF78, true,  false}, // CBD
    {0xFF50, true,  false}, // CAP
    {0xFF59, true,  false}, // CPF
    {0xFF75, true,  true},  // MCC
    {0xFF77, true,  true},  // MCO
};
// clang-format on

const KnownMarker* Known(std::uint32_t code)
{
    for (const KnownMarker& known : kKnownMarkers)
        if (known.code == code)
            return &known;
    return nullptr;
}

// Reads a codestream's markers through a small window, so that walking the headers of many
// tile-parts takes few reads.
class MarkerReader
{
public:
    explicit MarkerReader(int fd) : fd_(fd) {}

    // `count` bytes at `at`; false past the end of the file.
    bool Read(std::uint64_t at, unsigned char* out, std::size_t count)
    {
        if (count > sizeof window_)
            return false;
        if (at < start_ || at - start_ + count > size_) {
            start_ = at;
            size_ = 0;
            while (size_ < sizeof window_) {
                const ssize_t got = ::pread(fd_, window_ + size_, sizeof window_ - size_, off_t(at + size_));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                size_ += std::size_t(got);
            }
            if (count > size_)
                return false;
        }
        std::memcpy(out, window_ + (at - start_), count);
        return true;
    }

    std::optional<std::uint32_t> Word(std::uint64_t at)
    {
        unsigned char bytes[2];
        if (!Read(at, bytes, 2))
            return std::nullopt;
        return std::uint32_t(BigEndian(bytes, 2));
    }

private:
    int fd_;
    unsigned char window_[1024];
    std::uint64_t start_ = 0;
    std::size_t size_ = 0;
};

// The COD (every component) or COC (one, `component`) marker segment at `at` of `length` bytes.
struct StyleMarker
{
    std::optional<std::uint32_t> component;
    CodingStyle style;
};

std::optional<StyleMarker> ReadStyleMarker(MarkerReader& reader, std::uint32_t marker, std::uint64_t at,
                                           std::uint32_t length, std::uint32_t components)
{
    unsigned char body[48]; // the longest: a COC of two-byte components with 33 precinct sizes
    const std::size_t size = std::min<std::size_t>(length - 2, sizeof body);
    if (!reader.Read(at + 4, body, size))
        return std::nullopt;
    // COD: Scod, progression, layers and transform, then SPcod. COC: the component, Scoc, SPcoc.
    const std::size_t skip = marker == kCod ? 5 : (components > 256 ? 2 : 1) + 1;
    if (size < skip)
        return std::nullopt;
    std::optional<std::uint32_t> component;
    if (marker == kCoc) {
        component = std::uint32_t(BigEndian(body, int(skip - 1)));
        if (*component >= components)
            return std::nullopt;
    }
    const bool precincts = (body[marker == kCod ? 0 : skip - 1] & 1) != 0;
    const std::optional<CodingStyle> style = ReadCodingStyle(body + skip, size - skip, precincts);
    if (!style)
        return std::nullopt;
    return StyleMarker{component, *style};
}

// What the codestream at `start` declares for its code-blocks, its headers walked as OpenJPEG
// walks them. The main header goes segment by segment by their lengths, except that after a
// marker OpenJPEG does not know it reads on two bytes at a time up to one it knows. Then each
// tile-part's header up to its data, and on to the next tile-part at the length its SOT gives
// (where OpenJPEG goes when it skips the tile; when it decodes it, the length less the header's
// segments, which is the same place in a sound file). Nothing when the main header cannot be
// walked so or the two places differ.
std::optional<DeclaredStyles> ReadDeclaredStyles(MarkerReader& reader, std::uint64_t start, std::uint32_t components,
                                                 std::uint32_t tiles)
{
    DeclaredStyles declared;
    declared.components.resize(components);
    bool styled = false;
    const std::optional<std::uint32_t> sizLength = reader.Word(start + 4); // after SOC and SIZ's marker
    if (!sizLength)
        return std::nullopt;
    std::uint64_t at = start + 4 + *sizLength;
    for (;;) {
        std::optional<std::uint32_t> marker = reader.Word(at);
        if (!marker || *marker < 0xFF00)
            return std::nullopt;
        while (*marker < 0xFF00 || Known(*marker) == nullptr) {
            at += 2;
            if (!(marker = reader.Word(at)))
                return std::nullopt;
        }
        if (*marker == kSot)
            break;
        const std::optional<std::uint32_t> length = reader.Word(at + 2);
        if (!Known(*marker)->inMainHeader || !length || *length < 2)
            return std::nullopt;
        if (*marker == kCod || *marker == kCoc) {
            const std::optional<StyleMarker> style = ReadStyleMarker(reader, *marker, at, *length, components);
            if (!style)
                return std::nullopt;
            // As OpenJPEG applies them: a COD to every component, a COC to its own.
            if (style->component)
                declared.components[*style->component] = style->style;
            else
                std::fill(declared.components.begin(), declared.components.end(), style->style);
            styled = styled || !style->component;
        }
        at += 2 + *length;
    }
    if (!styled)
        return std::nullopt;

    unsigned char sot[12]; // marker, length, tile, tile-part length, its index, the tile's count
    while (reader.Read(at, sot, sizeof sot) && BigEndian(sot, 2) == kSot && BigEndian(sot + 2, 2) == 10) {
        const std::uint32_t tile = std::uint32_t(BigEndian(sot + 4, 2));
        const std::uint64_t length = BigEndian(sot + 6, 4);
        if (tile >= tiles || (length != 0 && length != 12 && length < 14))
            break;
        // What is left of the length after each segment, as OpenJPEG counts it (not once it is 0).
        std::uint64_t left = length == 0 ? 0 : length - 12;
        std::uint64_t segment = at + 12;
        std::optional<std::uint64_t> decodedNext;
        for (;;) {
            const std::optional<std::uint32_t> marker = reader.Word(segment);
            const std::optional<std::uint32_t> size = reader.Word(segment + 2);
            if (marker && *marker == kSod) {
                decodedNext = segment + 2 + (left >= 2 ? left - 2 : left);
                break;
            }
            const KnownMarker* known = marker ? Known(*marker) : nullptr;
            if (!known || !known->inTilePartHeader || !size || *size < 2 || (left != 0 && left < *size + 2))
                break; // OpenJPEG gives up decoding here
            if (left != 0)
                left -= *size + 2;
            if (*marker == kCod || *marker == kCoc) {
                if (const std::optional<StyleMarker> style =
                        ReadStyleMarker(reader, *marker, segment, *size, components)) {
                    if (style->component)
                        declared.tileComponents[{tile, *style->component}] = style->style;
                    else
                        declared.tiles[tile] = style->style;
                }
            }
            segment += 2 + *size;
        }
        if (length == 0) // the last tile-part, up to the end
            break;
        if (decodedNext && *decodedNext != at + length)
            return std::nullopt;
        at += length;
    }
    return declared;
}

// A component's samples in a tile: [x0, x1) x [y0, y1).
struct Area
{
    std::int64_t x0, y0, x1, y1;
};

std::int64_t CeilShift(std::int64_t value, int shift)
{
    return -((-value) >> shift);
}

// The code-blocks across [from, to) of a band, in blocks of 2^log2.
std::int64_t Blocks(std::int64_t from, std::int64_t to, int log2)
{
    return to > from ? CeilShift(to, log2) - (from >> log2) : 0;
}

// What OpenJPEG sets up for one component of a tile in `style`: in each resolution, a grid of
// precincts in each of its bands, and the code-blocks that cover each band (2.5.0's
// opj_tcd_init_tile, counted band by band rather than precinct by precinct: code-blocks never
// cross a precinct's edge).
std::uint64_t SetUpBytes(const CodingStyle& style, const Area& area)
{
    std::uint64_t bytes = 0;
    for (int r = 0; r <= style.levels; ++r) {
        const int level = style.levels - r;
        const Area resolution{CeilShift(area.x0, level), CeilShift(area.y0, level), CeilShift(area.x1, level),
                              CeilShift(area.y1, level)};
        const int precinctWidth = style.precinctWidthLog2[r], precinctHeight = style.precinctHeightLog2[r];
        const int bands = r == 0 ? 1 : 3;
        const std::uint64_t precincts = std::uint64_t(Blocks(resolution.x0, resolution.x1, precinctWidth)) *
                                        std::uint64_t(Blocks(resolution.y0, resolution.y1, precinctHeight));
        bytes += precincts * bands * kPrecinctBytes;
        // Above the lowest resolution a band has half the resolution's size, precincts too.
        const int blockWidth = std::min(style.blockWidthLog2, r == 0 ? precinctWidth : precinctWidth - 1);
        const int blockHeight = std::min(style.blockHeightLog2, r == 0 ? precinctHeight : precinctHeight - 1);
        for (int band = r == 0 ? 0 : 1; band <= (r == 0 ? 0 : 3); ++band) {
            const std::int64_t dx = r == 0 ? 0 : std::int64_t(band & 1) << level;
            const std::int64_t dy = r == 0 ? 0 : std::int64_t(band >> 1) << level;
            const int scale = r == 0 ? level : level + 1;
            const std::int64_t across =
                Blocks(CeilShift(area.x0 - dx, scale), CeilShift(area.x1 - dx, scale), blockWidth);
            const std::int64_t down =
                Blocks(CeilShift(area.y0 - dy, scale), CeilShift(area.y1 - dy, scale), blockHeight);
            bytes += std::uint64_t(across) * std::uint64_t(down) * kCodeBlockBytes;
        }
    }
    return bytes;
}

struct CodeBlockSetUp
{
    std::uint64_t bytes = 0;           // over every tile
    std::uint64_t largestTile = 0;     // for one tile (OpenJPEG sets up one tile at a time)
    std::uint64_t asEncodersWrite = 0; // the picture's in 32 x 32 code-blocks
};

// Each tile's components in the most costly of the styles they may be decoded in.
CodeBlockSetUp EstimateSetUp(const Jpeg2000Headers& headers, const DeclaredStyles& declared)
{
    CodeBlockSetUp setUp;
    const std::int64_t tiles = headers.tilesAcross * headers.tilesDown;
    for (std::int64_t tile = 0; tile < tiles; ++tile) {
        const std::int64_t column = tile % headers.tilesAcross, row = tile / headers.tilesAcross;
        const std::int64_t left = std::max(headers.tileLeft + column * headers.tileWidth, headers.left);
        const std::int64_t top = std::max(headers.tileTop + row * headers.tileHeight, headers.top);
        const std::int64_t right = std::min(headers.tileLeft + (column + 1) * headers.tileWidth, headers.right);
        const std::int64_t bottom = std::min(headers.tileTop + (row + 1) * headers.tileHeight, headers.bottom);
        const auto tileStyle = declared.tiles.find(std::uint32_t(tile));
        std::uint64_t tileBytes = 0;
        for (std::uint32_t c = 0; c < headers.components.size(); ++c) {
            const std::int64_t dx = std::max(1, headers.components[c].dx);
            const std::int64_t dy = std::max(1, headers.components[c].dy);
            const Area area{(left + dx - 1) / dx, (top + dy - 1) / dy, (right + dx - 1) / dx, (bottom + dy - 1) / dy};
            std::uint64_t most = 0, plain = 0;
            const auto weigh = [&](const CodingStyle& style) {
                most = std::max(most, SetUpBytes(style, area));
                plain = std::max(plain, SetUpBytes(AsEncodersWrite(style), area));
            };
            weigh(declared.components[c]);
            if (tileStyle != declared.tiles.end())
                weigh(tileStyle->second);
            if (const auto own = declared.tileComponents.find({std::uint32_t(tile), c});
                own != declared.tileComponents.end())
                weigh(own->second);
            tileBytes += most;
            setUp.asEncodersWrite += plain;
        }
        setUp.bytes += tileBytes;
        setUp.largestTile = std::max(setUp.largestTile, tileBytes);
    }
    return setUp;
}

bool CodeBlockSetUpIsAdmissible(const CodeBlockSetUp& setUp)
{
    return setUp.bytes <= std::max(kSetUpBudget, setUp.asEncodersWrite);
}

} // namespace

std::optional<Jpeg2000Headers> ReadAdmissibleJpeg2000(int fd, Jpeg2000Kind kind)
{
    const std::uint64_t fileBytes = FileBytes(fd);
    const std::optional<std::uint64_t> start = CodestreamStart(fd, kind, fileBytes);
    const std::optional<SizeMarker> marker = start ? ReadSizeMarker(fd, *start, fileBytes) : std::nullopt;
    if (!marker || !SizeMarkerIsAdmissible(*marker))
        return std::nullopt;
    Jpeg2000Headers headers = marker->headers;
    MarkerReader reader(fd);
    const std::optional<DeclaredStyles> declared =
        ReadDeclaredStyles(reader, *start, std::uint32_t(marker->components), std::uint32_t(marker->tiles));
    if (!declared)
        return std::nullopt;
    for (std::size_t c = 0; c < headers.components.size(); ++c) {
        const CodingStyle& style = declared->components[c];
        headers.components[c].resolutions = style.levels + 1;
        headers.components[c].blockWidthLog2 = style.blockWidthLog2;
        headers.components[c].blockHeightLog2 = style.blockHeightLog2;
    }
    const CodeBlockSetUp setUp = EstimateSetUp(headers, *declared);
    if (!CodeBlockSetUpIsAdmissible(setUp))
        return std::nullopt;
    headers.largestTileSetUp = setUp.largestTile;
    return headers;
}

Jpeg2000Kind Jpeg2000KindOf(const std::string& path)
{
    unsigned char head[12] = {};
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0)
        return Jpeg2000Kind::None;
    const ssize_t read = ::read(fd, head, sizeof head);
    ::close(fd);
    const std::size_t got = read > 0 ? std::size_t(read) : 0;
    static const unsigned char jp2[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (got == 12 && std::memcmp(head, jp2, 12) == 0)
        return Jpeg2000Kind::Jp2;
    if (got >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51)
        return Jpeg2000Kind::Codestream;
    return Jpeg2000Kind::None;
}
