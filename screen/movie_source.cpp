// Movie stills through FFmpeg: the video stream's frame count, a seek to the key frame before the
// chosen frame and decoding forward to it, all under a deadline so a hostile file cannot hang, and
// stopped between packets when the still is no longer wanted.
#include "screen/picture_source.h"

#include "platform/shared_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;
// Open sets the deadline from this and Decode from kDecodeTime, so each still gets its own 10
// seconds; Interrupted compares the clock against whichever was set last.
constexpr auto kOpenTime = std::chrono::seconds(10);
constexpr auto kDecodeTime = std::chrono::seconds(10);
constexpr int kMaxPackets = 20000; // reading past this many packets for one frame gives up
// Both the stream's declared size and each decoded frame must be within 1 to this on each side; at
// this cap DecodeBytes gives 16384 × 16384 × 8 = 2 GiB.
constexpr int kMaxSide = 16384;

// FFmpeg's libraries, loaded at the first movie: linked, they would map over a hundred libraries
// (every codec's) at every start.
// clang-format off
#define VL_FFMPEG_ENTRIES(X) \
    X(av_log_set_level) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_frame_move_ref) \
    X(av_rescale_q) \
    X(avcodec_alloc_context3) \
    X(avcodec_free_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_open2) \
    X(avcodec_flush_buffers) \
    X(avcodec_send_packet) \
    X(avcodec_receive_frame) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(avformat_alloc_context) \
    X(avformat_open_input) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(av_find_best_stream) \
    X(av_read_frame) \
    X(av_seek_frame) \
    X(sws_getContext) \
    X(sws_scale) \
    X(sws_freeContext)
// clang-format on

struct FFmpeg
{
    VL_FFMPEG_ENTRIES(VL_LIBRARY_ENTRY)

    // The libraries, loaded once per process (from any thread); null when they cannot be loaded.
    static const FFmpeg* Get()
    {
        // The major versions come from the headers this file is compiled against, which matters
        // because the code reads FFmpeg's structures directly (format_->streams, codecpar, frame
        // fields).
        const auto files = {vl::LibraryFileName("libavutil", LIBAVUTIL_VERSION_MAJOR),
                            vl::LibraryFileName("libswscale", LIBSWSCALE_VERSION_MAJOR),
                            vl::LibraryFileName("libavcodec", LIBAVCODEC_VERSION_MAJOR),
                            vl::LibraryFileName("libavformat", LIBAVFORMAT_VERSION_MAJOR)};
        return vl::LoadLibraryTable<FFmpeg>(files, [](vl::SharedLibrary& library, FFmpeg& table) {
            const bool bound = true VL_FFMPEG_ENTRIES(VL_LIBRARY_BIND);
            if (bound)
                table.av_log_set_level(AV_LOG_QUIET);
            return bound;
        });
    }
};

class FFmpegMovie : public MovieSource
{
public:
    explicit FFmpegMovie(const FFmpeg& ff) : ff_(ff) {}
    // Both calls take a pointer to the pointer and accept null, so this is sound after any early
    // return in Open, including when avformat_open_input has already freed format_ and set it to
    // null.
    ~FFmpegMovie() override
    {
        ff_.avcodec_free_context(&codec_);
        ff_.avformat_close_input(&format_);
    }

    bool Open(const std::string& path)
    {
        format_ = ff_.avformat_alloc_context();
        if (format_ == nullptr)
            return false;
        // The deadline and callback go on the context before avformat_open_input, so opening and
        // stream probing are both bounded; the callback stays installed for later reads.
        deadline_ = Clock::now() + kOpenTime;
        // The callback holds `this`, so the movie must stay at one address for its life; OpenMovie
        // keeps it behind a unique_ptr.
        format_->interrupt_callback = {Interrupted, this};
        if (ff_.avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0)
            return false; // avformat_open_input frees the context on failure
        if (ff_.avformat_find_stream_info(format_, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        // A negative result means no video stream; decoder is filled with the codec FFmpeg chose
        // for that stream.
        stream_ = ff_.av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0 || decoder == nullptr)
            return false;
        const AVStream* stream = format_->streams[stream_];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->width < 1 || parameters->height < 1 || parameters->width > kMaxSide ||
            parameters->height > kMaxSide)
            return false;
        codec_ = ff_.avcodec_alloc_context3(decoder);
        if (codec_ == nullptr || ff_.avcodec_parameters_to_context(codec_, parameters) < 0)
            return false;
        // One thread: avcodec starts no worker threads for this context.
        codec_->thread_count = 1;
        if (ff_.avcodec_open2(codec_, decoder, nullptr) < 0)
            return false;
        size_ = QSize(parameters->width, parameters->height);

        // avg_frame_rate is used when both parts are positive, otherwise r_frame_rate, which may
        // itself be 0/0; every later use of rate_ checks it.
        rate_ = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                 : stream->r_frame_rate;
        // The container's frame count wins when given, capped at INT32_MAX; otherwise the count is
        // derived from a duration and the rate, and stays 0 when neither is known.
        if (stream->nb_frames > 0) {
            frames_ = int(std::min<int64_t>(stream->nb_frames, INT32_MAX));
        } else if (rate_.num > 0 && rate_.den > 0) {
            double seconds = 0;
            if (stream->duration != AV_NOPTS_VALUE)
                seconds = double(stream->duration) * av_q2d(stream->time_base);
            else if (format_->duration != AV_NOPTS_VALUE)
                seconds = double(format_->duration) / AV_TIME_BASE;
            // Example: a stream duration of 900000 in a 1/90000 time base is 10 s; at 30000/1001
            // fps that is 299.7, truncated to 299 frames.
            const double count = seconds * av_q2d(rate_);
            frames_ = count > 0 && count < INT32_MAX ? int(count) : 0;
        }
        return true;
    }

    int FrameCount() const override { return frames_; }
    // No bounds check: a frame past the end decodes to the last frame DecodeFrame reaches.
    void SetFrame(int frame) override { frame_ = frame; }
    QSize FullSize() const override { return size_; }

    // Region and scale are ignored; a 1920 × 1080 movie reports 1920 × 1080 × 8 = 16,588,800
    // bytes.
    std::int64_t DecodeBytes(const QRect&, double) const override
    {
        // The decoder's frames (a few, in its own format) and the converted picture.
        return std::int64_t(size_.width()) * size_.height() * 8;
    }

    // The whole frame is always decoded and reported as covering the whole picture, whatever part
    // was wanted.
    DecodedPicture Decode(const QRect&, double scale) override
    {
        deadline_ = Clock::now() + kDecodeTime;
        AVFrame* frame = ff_.av_frame_alloc();
        AVFrame* scratch = ff_.av_frame_alloc();
        AVPacket* packet = ff_.av_packet_alloc();
        DecodedPicture decoded;
        // Stopped is checked after decoding so a still no longer wanted is not converted.
        if (frame != nullptr && scratch != nullptr && packet != nullptr && DecodeFrame(frame, scratch, packet) &&
            !Stopped())
            decoded.image = Convert(frame, scale);
        // The free calls accept null, so a failed allocation above needs no separate path.
        ff_.av_packet_free(&packet);
        ff_.av_frame_free(&scratch);
        ff_.av_frame_free(&frame);
        // A failed decode returns an empty DecodedPicture with no region.
        if (!decoded.image.isNull())
            decoded.region = QRectF(QPointF(0, 0), QSizeF(size_));
        return decoded;
    }

private:
    // FFmpeg's check between reads, and ours between packets.
    static int Interrupted(void* self)
    {
        const auto* movie = static_cast<const FFmpegMovie*>(self);
        // A nonzero answer makes FFmpeg abandon the blocking read it is in; DecodeFrame also calls
        // this directly between packets.
        return Clock::now() > movie->deadline_ || movie->Stopped() ? 1 : 0;
    }

    // The chosen frame's time in the stream's time base.
    int64_t TargetTime() const
    {
        const AVStream* stream = format_->streams[stream_];
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        if (frame_ <= 0 || rate_.num <= 0 || rate_.den <= 0)
            return start;
        // Example: frame 50 at 25/1 fps in a 1/12800 time base is 50 × 12800 / 25 = 25600 past the
        // stream's start.
        return start + ff_.av_rescale_q(frame_, av_inv_q(rate_), stream->time_base);
    }

    // Seeks to the key frame before the target and decodes forward to the first frame at or after
    // it (or the last one there is).
    bool DecodeFrame(AVFrame* frame, AVFrame* scratch, AVPacket* packet)
    {
        const int64_t target = TargetTime();
        // A backward seek lands on the key frame at or before the target; if it fails, the stream
        // is rewound to its start.
        if (frame_ > 0 && ff_.av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0)
            ff_.av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
        // Flushing drops frames and references from before the seek, which could otherwise come
        // out ahead of the new position.
        ff_.avcodec_flush_buffers(codec_);
        bool have = false;
        bool draining = false;
        // The count includes packets of other streams, so a file interleaving many audio packets
        // reaches kMaxPackets sooner.
        for (int packets = 0; packets < kMaxPackets && !Interrupted(this);) {
            if (!draining) {
                const int read = ff_.av_read_frame(format_, packet);
                if (read < 0) {
                    draining = true;
                    // At end of file a null packet puts the decoder into draining, so frames it
                    // still buffers come out before AVERROR_EOF.
                    ff_.avcodec_send_packet(codec_, nullptr);
                } else {
                    ++packets;
                    const bool ours = packet->stream_index == stream_;
                    const int sent = ours ? ff_.avcodec_send_packet(codec_, packet) : 0;
                    ff_.av_packet_unref(packet);
                    if (sent < 0 && sent != AVERROR(EAGAIN))
                        continue; // a damaged packet: the next one may decode
                }
            }
            for (;;) {
                const int received = ff_.avcodec_receive_frame(codec_, scratch);
                if (received == AVERROR_EOF)
                    return have;
                // Any other error, usually EAGAIN, means the decoder needs another packet.
                if (received < 0)
                    break;
                // A later frame replaces the one held.
                ff_.av_frame_unref(frame);
                // Keeping the latest frame means that if the target is never reached, the last
                // decoded frame is what Decode returns.
                ff_.av_frame_move_ref(frame, scratch);
                have = true;
                const int64_t time = frame->best_effort_timestamp;
                // A frame without a timestamp is accepted at once; with target 25600, a frame at
                // 25088 is held and decoding goes on, while one at 25600 ends the search.
                if (time == AV_NOPTS_VALUE || time >= target)
                    return true;
            }
        }
        return have;
    }

    QImage Convert(const AVFrame* frame, double scale) const
    {
        if (frame->width < 1 || frame->height < 1 || frame->width > kMaxSide || frame->height > kMaxSide)
            return {};
        const int shift = ReductionFor(scale, 3);
        // The sides are divided by 2^shift rounding up: 1920 × 1080 at shift 2 gives (1920+3)>>2 =
        // 480 by (1080+3)>>2 = 270.
        const int width = std::max(1, (frame->width + (1 << shift) - 1) >> shift);
        const int height = std::max(1, (frame->height + (1 << shift) - 1) >> shift);
        SwsContext* scaler =
            ff_.sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                               AV_PIX_FMT_BGRA, shift > 0 ? SWS_AREA : SWS_POINT, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            return {};
        QImage image(width, height, QImage::Format_RGB32);
        // AV_PIX_FMT_BGRA stores bytes B, G, R, A, which on a little-endian machine is
        // Format_RGB32's 0xAARRGGBB word, so swscale writes straight into the image's rows.
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        // The stride comes from the image, since its rows may be padded beyond width × 4.
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        // The whole source frame is passed as one slice, starting at row 0.
        const int rows = ff_.sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        ff_.sws_freeContext(scaler);
        if (rows <= 0)
            return {};
        return image;
    }

    const FFmpeg& ff_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int stream_ = -1;
    AVRational rate_{0, 1};
    int frames_ = 0;
    int frame_ = 0;
    QSize size_;
    // Shared by Open, Decode and Interrupted; the callback reads it from whatever thread FFmpeg
    // calls it on within these calls.
    Clock::time_point deadline_;
};

} // namespace

std::unique_ptr<MovieSource> OpenMovie(const std::string& path)
{
    const FFmpeg* ff = FFmpeg::Get();
    if (ff == nullptr)
        return nullptr;
    auto movie = std::make_unique<FFmpegMovie>(*ff);
    // On failure the unique_ptr's destructor frees whatever Open had allocated.
    if (!movie->Open(path))
        return nullptr;
    return movie;
}
