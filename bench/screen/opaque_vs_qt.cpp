// Making decoded pixels opaque RGB32 against Qt's own conversion to RGB32 on one thread, for the
// formats that decoders hand over, on thin, square and wide shapes (the medians of alternating
// rounds). An opaque RGB32 picture is only checked for see-through pixels and handed back, where
// Qt's conversion does nothing at all: its time is shown alone. Qt spreads large conversions over its global thread pool unless it already runs on one
// of that pool's threads, so both sides run on a pool thread. Freed blocks stay with the process,
// so that neither side's time is the system's first touch of fresh pages (which costs more than
// the conversion itself on some virtual machines). Target: at most 1.5 x Qt.
#include "peer_timing.h"
#include "screen/picture_pixels.h"

#include <QThreadPool>

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace {

QImage Picture(QImage::Format format, int width, int height)
{
    QImage image(width, height, format);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            state = state * 1664525u + 1013904223u;
            line[i] = uchar(state >> 24);
        }
    }
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> colours;
        for (int i = 0; i < 256; ++i) // a palette with a few see-through entries, as GIFs and PNGs have
            colours.push_back(qRgba(i, 255 - i, i * 7, i % 64 == 0 ? 0 : 255));
        image.setColorTable(colours);
    }
    return image;
}

} // namespace

int main()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const struct
    {
        const char* name;
        QImage::Format format;
    } formats[] = {{"Indexed8", QImage::Format_Indexed8},
                   {"ARGB32", QImage::Format_ARGB32},
                   {"RGB888", QImage::Format_RGB888},
                   {"Grayscale8", QImage::Format_Grayscale8},
                   {"RGB32", QImage::Format_RGB32}};
    const QSize shapes[] = {{1, 4000000}, {13, 196608}, {2000, 2000}, {4000000, 1}};
    int failed = 0;
    QThreadPool::globalInstance()->start([&] {
        for (const auto& format : formats) {
            for (QSize shape : shapes) {
                QImage picture = Picture(format.format, shape.width(), shape.height());
                if (format.format == QImage::Format_RGB32) // as decoders give it: opaque
                    picture = picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
                // Each side's last result is let go of before it starts, so that both find the
                // same block free for the new one.
                QImage kept;
                // Ours as the decoders call it: handed the only reference, converted in place where it can.
                auto ours = [&] {
                    QImage copy = picture.copy();
                    kept = QImage();
                    const auto start = vl::bench::Clock::now();
                    kept = ToOpaqueRgb32(std::move(copy));
                    return vl::bench::Clock::now() - start;
                };
                auto peer = [&] {
                    kept = QImage();
                    const auto start = vl::bench::Clock::now();
                    kept = picture.convertToFormat(QImage::Format_RGB32);
                    return vl::bench::Clock::now() - start;
                };
                const vl::bench::BestTimes times = vl::bench::CompareMedian(9, ours, peer);
                char what[96];
                std::snprintf(what, sizeof what, "%s %d x %d", format.name, shape.width(), shape.height());
                if (format.format == QImage::Format_RGB32)
                    std::printf("%s: %.2f ms to check that it is opaque (Qt: nothing to do)\n", what,
                                times.ours * 1000);
                else
                    failed |= vl::bench::Report(what, "Qt one thread", times.ours, times.peer, 1.5);
                std::fflush(stdout);
            }
        }
    });
    QThreadPool::globalInstance()->waitForDone();
    return failed;
}
