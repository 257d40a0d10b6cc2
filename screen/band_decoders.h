// The band decoders of each format, and the band size they share (picture_bands.h).
#pragma once

#include "screen/picture_bands.h"

#include <algorithm>

inline constexpr std::int64_t kBandBytes = std::int64_t(256) << 10;    // rows decoded at a time, about
inline constexpr std::int64_t kLibraryBytes = std::int64_t(128) << 10; // a decoder library's own state, at most

// The rows of a band of about kBandBytes: at least one, at most the picture's.
inline int BandRows(std::int64_t rowBytes, int height)
{
    return int(std::clamp<std::int64_t>(kBandBytes / std::max<std::int64_t>(rowBytes, 1), 1, height));
}

// Each null for a file whose variant it does not decode, or whose header it cannot read.
std::unique_ptr<BandDecoder> OpenPngBands(int fd, std::int64_t size);
std::unique_ptr<BandDecoder> OpenTiffBands(int fd, std::int64_t size, QImage::Format qtFormat);
std::unique_ptr<BandDecoder> OpenBmpBands(int fd, std::int64_t size);
std::unique_ptr<BandDecoder> OpenGifBands(int fd, std::int64_t size);
