// Our Bell resampler against libswscale's bicubic on the same 32-bit pixels and sizes (shrinking,
// a moderate change, enlarging), weights computed in every call on both sides. Target: at most
// 2 x swscale's time.
#include "peer_timing.h"
#include "screen/resample.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <vector>

namespace {

std::vector<std::uint8_t> Pixels(int width, int height)
{
    // Four bytes per pixel; the cast makes the product a size_t rather than an int.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    // Byte i is bits 24 to 31 of i times a constant, so both sides scale the same varied content
    // on every run without a random generator.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t((i * 2654435761u) >> 24);
    return pixels;
}

} // namespace

int main()
{
    const struct
    {
        int sw, sh, dw, dh;
    } sizes[] = {{3000, 2000, 640, 427}, {1500, 1000, 1280, 853}, {640, 360, 1920, 1080}};
    int failed = 0;
    for (const auto& s : sizes) {
        const std::vector<std::uint8_t> source = Pixels(s.sw, s.sh);
        std::vector<std::uint8_t> target(std::size_t(s.dw) * s.dh * 4);
        auto ours = vl::bench::Timed([&] {
            // The source rectangle is the whole picture, so all of it maps onto the whole target.
            Resample({source.data(), s.sw, s.sh, s.sw * 4}, {0, 0, double(s.sw), double(s.sh)},
                     {target.data(), s.dw, s.dh, s.dw * 4}, ResampleFilter::Bell);
        });
        auto peer = vl::bench::Timed([&] {
            // The context is made and freed inside the timed call, so swscale's setup is timed as
            // ours is; BGRA on both sides means only scaling, no format change.
            SwsContext* context = sws_getContext(s.sw, s.sh, AV_PIX_FMT_BGRA, s.dw, s.dh, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                                 nullptr, nullptr, nullptr);
            const std::uint8_t* in[4] = {source.data(), nullptr, nullptr, nullptr};
            const int inStride[4] = {s.sw * 4, 0, 0, 0};
            std::uint8_t* out[4] = {target.data(), nullptr, nullptr, nullptr};
            const int outStride[4] = {s.dw * 4, 0, 0, 0};
            // One slice from row 0 over all s.sh rows converts the whole picture in a single call.
            sws_scale(context, in, inStride, 0, s.sh, out, outStride);
            sws_freeContext(context);
        });
        const vl::bench::BestTimes best = vl::bench::CompareBest(15, ours, peer);
        char what[96];
        std::snprintf(what, sizeof what, "Bell %dx%d -> %dx%d", s.sw, s.sh, s.dw, s.dh);
        // Once any size reports nonzero, failed stays nonzero and becomes the exit status.
        failed |= vl::bench::Report(what, "swscale bicubic", best.ours, best.peer, 2.0);
    }
    return failed;
}
