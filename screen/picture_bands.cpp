/*
 * Reads file bytes at a given offset, retrying reads cut short by a signal, and picks a band
 * decoder by the format name that Qt's reader gives a picture.
 */
#include "screen/picture_bands.h"

#include "screen/band_decoders.h"

#include <unistd.h>

#include <cerrno>

ssize_t ReadFileAt(int fd, void* buffer, std::size_t size, std::int64_t offset)
{
    ssize_t got;
    // EINTR means a signal stopped the read before any byte arrived, so the same read is simply
    // tried again; any other error is returned as is.
    do {
        got = ::pread(fd, buffer, size, off_t(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

std::unique_ptr<BandDecoder> OpenBandDecoder(int fd, std::int64_t size, const QByteArray& format,
                                             QImage::Format qtFormat)
{
    if (format == "png")
        return OpenPngBands(fd, size);
    if (format == "tiff")
        return OpenTiffBands(fd, size, qtFormat);
    if (format == "bmp")
        return OpenBmpBands(fd, size);
    if (format == "gif")
        return OpenGifBands(fd, size);
    return nullptr;
}
