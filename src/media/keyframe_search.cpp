#include "media/keyframe_search.h"

#include <algorithm>

#include "media/library_bindings.h"
#include "media/library_pointers.h"
#include "media/media_probe.h"
#include "media/timeline_origin.h"

namespace quillo::media {

namespace {

constexpr AVRational Microseconds{1, 1'000'000};

// How far before the wanted time the first look starts. The key picture is usually nearer,
// and formats that seek by searching their time stamps (MPEG-TS) land near the asked place,
// not on a key picture before it; each further look starts four times as far back.
constexpr std::int64_t FirstLookBack = 1'000'000;

// Times beyond this are taken as this: far past any file's end, far from overflowing.
constexpr std::int64_t FarthestTime = std::int64_t{1} << 60;

std::int64_t ToMicroseconds(std::int64_t ticks, AVRational timeBase) {
    return lib::avutil.av_rescale_q(ticks, timeBase, Microseconds);
}

// Reads on from where the file stands: the latest key picture of the stream shown at or
// before target (microseconds of the file's time stamps).
std::optional<std::int64_t> LatestKeyframeUpTo(AVFormatContext& context, const AVStream& stream,
                                               std::int64_t target, AVPacket& packet) {
    std::optional<std::int64_t> latest;
    while (lib::avformat.av_read_frame(&context, &packet) >= 0) {
        const bool ours = packet.stream_index == stream.index;
        const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
        // Pictures that come out of order (B-frames, open GOPs) are placed by their
        // presentation time; a packet without one is shown when it is decoded.
        const std::int64_t shown = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        const std::int64_t decoded = packet.dts;
        lib::avcodec.av_packet_unref(&packet);
        if (!ours) {
            continue;
        }
        // Decoding times only grow, and no picture is shown before it is decoded.
        if (decoded != AV_NOPTS_VALUE && ToMicroseconds(decoded, stream.time_base) > target) {
            break;
        }
        if (!key || shown == AV_NOPTS_VALUE) {
            continue;
        }
        const std::int64_t time = ToMicroseconds(shown, stream.time_base);
        if (time > target) {
            break;  // later key pictures are shown later still
        }
        latest = std::max(latest.value_or(time), time);
    }
    return latest;
}

}  // namespace

std::optional<std::int64_t> FindKeyframeAtOrBefore(AVFormatContext& context, int streamIndex,
                                                   std::int64_t target) {
    if (streamIndex < 0 || streamIndex >= static_cast<int>(context.nb_streams)) {
        return std::nullopt;
    }
    const AVStream& stream = *context.streams[streamIndex];
    PacketPtr packet(lib::avcodec.av_packet_alloc());
    if (!packet) {
        return std::nullopt;
    }
    // Nothing of the stream comes before its start.
    const std::int64_t first = stream.start_time != AV_NOPTS_VALUE
                                   ? ToMicroseconds(stream.start_time, stream.time_base)
                                   : TimelineOrigin(context);
    target = std::clamp(target, -FarthestTime, FarthestTime);
    for (std::int64_t lookBack = FirstLookBack;; lookBack *= 4) {
        const std::int64_t from = target - lookBack;
        const bool fromStart = from <= first;
        const std::int64_t at =
            lib::avutil.av_rescale_q(fromStart ? first : from, Microseconds, stream.time_base);
        int seeked = -1;
        if (fromStart && (context.iformat->flags & AVFMT_TS_DISCONT) != 0) {
            // Broadcast and disc formats are found by time stamp searches that land near the
            // place, maybe after the first key picture; they read from any byte, so from 0.
            seeked = lib::avformat.av_seek_frame(&context, streamIndex, 0, AVSEEK_FLAG_BYTE);
        }
        if (seeked < 0) {
            seeked = lib::avformat.av_seek_frame(&context, streamIndex, at, AVSEEK_FLAG_BACKWARD);
        }
        if (seeked < 0 && fromStart) {
            // Nothing is indexed before the first key picture: seeking on finds it.
            seeked = lib::avformat.av_seek_frame(&context, streamIndex, at, 0);
        }
        const std::optional<std::int64_t> found =
            LatestKeyframeUpTo(context, stream, target, *packet);
        // An input that cannot seek was read from where it stood, its start.
        if (found || fromStart || seeked < 0) {
            return found;
        }
    }
}

std::optional<std::int64_t> KeyframeAtOrBefore(const std::string& fileName, std::int64_t time) {
    MediaProbe probe;
    if (!probe.LoadFile(fileName) || probe.FirstVideoStream() < 0) {
        return std::nullopt;
    }
    AVFormatContext& context = *probe.Context();
    // A file is read to its end; waiting for data is no reason to stop.
    context.flags &= ~AVFMT_FLAG_NONBLOCK;
    const std::int64_t origin = TimelineOrigin(context);  // before any stream is left out
    const int index = probe.FirstVideoStream();
    // Only the picture's packets are wanted: the others are skipped unread where the format
    // allows.
    for (unsigned s = 0; s < context.nb_streams; ++s) {
        if (static_cast<int>(s) != index) {
            context.streams[s]->discard = AVDISCARD_ALL;
        }
    }
    const std::optional<std::int64_t> found = FindKeyframeAtOrBefore(
        context, index, origin + std::clamp(time, -FarthestTime, FarthestTime));
    return found ? std::optional(*found - origin) : std::nullopt;
}

}  // namespace quillo::media
