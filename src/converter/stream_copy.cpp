// Copied streams: their packets pass unchanged, placed on the output's time line. A trimmed
// copy starts with the key picture at or before its start and ends with the last picture
// shown before its end, keeping only what those pictures are decoded from.

#include "converter/transcode_session.h"
#include "converter/transcoder.h"
#include "media/library_bindings.h"
#include "media/media_error.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avcodec;
using media::lib::avutil;

}  // namespace

void TranscodeSession::CopyPacket(OutputStreamState& output, InputStreamState& input,
                                  const AVPacket& packet) {
    const AVRational timeBase = input.stream->time_base;
    const std::int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    // When the packet is shown, in microseconds on the output's time line.
    const std::int64_t shown =
        stamp == AV_NOPTS_VALUE
            ? NoTime
            : avutil.av_rescale_q(stamp, timeBase, Microseconds) - options_.startTime;
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    const bool pictures =
        input.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !output.output->coverArt;
    // A cover is timeless; everything else of a trimmed copy is placed by its time.
    const bool trimmed = (options_.startTime != 0 || engine_.Input(input.fileIndex).startsLater) &&
                         !output.output->coverArt;
    if (!output.copyStarted) {
        if (!key && output.heldCount == 0 && options_.copyInitialNonKeyframes == 0) {
            return;  // nothing decodes before the first key picture
        }
        if (trimmed && shown != NoTime && shown < 0) {
            // Sound and subtitles from before the start are left out. Pictures from the last
            // key picture before the start are held: a start between key pictures begins with
            // them, a key picture at the start or nearer replaces them.
            if (!pictures) {
                return;
            }
            if (key) {
                DropHeld(output);
                output.copyStart = shown;
                Hold(output, input, packet);
            } else if (output.heldCount > 0 && shown >= output.copyStart) {
                Hold(output, input, packet);
            }
            return;
        }
        if (key && shown != NoTime && shown <= 0) {
            DropHeld(output);  // the start is on this key picture
        }
        if (output.heldCount == 0) {
            output.copyStart = shown;
        }
        output.copyStarted = true;
    } else if (trimmed && pictures && shown != NoTime && output.copyStart != NoTime &&
               shown < output.copyStart) {
        // Pictures of an open GOP shown before its key picture are decoded from pictures of
        // the GOP before, which the copy does not have.
        return;
    }
    if (options_.recordingTime != INT64_MAX && shown != NoTime && shown >= options_.recordingTime) {
        // Past the end: a picture is written only when one shown before the end follows it,
        // being decoded from it (B-frames); sound and subtitles are left out.
        if (pictures) {
            Hold(output, input, packet);
        }
        return;
    }
    WriteHeld(output, input);
    WriteCopy(output, input, packet);
}

void TranscodeSession::WriteCopy(OutputStreamState& output, const InputStreamState& input,
                                 const AVPacket& packet) {
    AVPacket* copy = encoded_.get();
    if (avcodec.av_packet_ref(copy, &packet) < 0) {
        throw MediaError("Not enough memory");
    }
    const AVRational timeBase = input.stream->time_base;
    const std::int64_t shift = avutil.av_rescale_q(options_.startTime, Microseconds, timeBase);
    if (copy->pts != AV_NOPTS_VALUE) {
        copy->pts -= shift;
    }
    copy->dts = copy->dts == AV_NOPTS_VALUE
                    ? avutil.av_rescale_q(input.currentTime, Microseconds, timeBase)
                    : copy->dts - shift;
    const AVMediaType type = input.stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO) {
        videoBytes_ += copy->size;
        ++output.syncCounter;
    } else if (type == AVMEDIA_TYPE_AUDIO) {
        audioBytes_ += copy->size;
    }
    WritePacket(output, copy, timeBase);
    ++output.frameCount;
}

void TranscodeSession::Hold(OutputStreamState& output, const InputStreamState& input,
                            const AVPacket& packet) {
    if (output.heldCount == output.held.size()) {
        media::PacketPtr added(avcodec.av_packet_alloc());
        if (!added) {
            throw MediaError("Not enough memory");
        }
        output.held.push_back(std::move(added));
    }
    AVPacket& kept = *output.held[output.heldCount];
    if (avcodec.av_packet_ref(&kept, &packet) < 0) {
        throw MediaError("Not enough memory");
    }
    // A packet without a decoding time gets the one it has now, not the one when it is written.
    if (kept.dts == AV_NOPTS_VALUE) {
        kept.dts = avutil.av_rescale_q(input.currentTime, Microseconds, input.stream->time_base);
    }
    ++output.heldCount;
}

void TranscodeSession::WriteHeld(OutputStreamState& output, const InputStreamState& input) {
    for (std::size_t index = 0; index < output.heldCount; ++index) {
        WriteCopy(output, input, *output.held[index]);
        avcodec.av_packet_unref(output.held[index].get());
    }
    output.heldCount = 0;
}

void TranscodeSession::DropHeld(OutputStreamState& output) {
    for (std::size_t index = 0; index < output.heldCount; ++index) {
        avcodec.av_packet_unref(output.held[index].get());
    }
    output.heldCount = 0;
}

}  // namespace quillo::converter
