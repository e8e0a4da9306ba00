// One packet of an input stream: its time bookkeeping, decoding, and handing what comes out
// (or the packet itself, for copied streams) to the output streams it feeds.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "converter/transcode_session.h"
#include "converter/transcoder.h"
#include "media/library_bindings.h"
#include "media/media_error.h"
#include "media/media_probe.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avcodec;
using media::lib::avutil;

// Scales integer samples in fixed point, with 256 meaning unchanged. The product is formed in the
// wider type Wide so it cannot overflow Sample, and +128 rounds before the shift by 8. Example: a
// 16-bit sample of 1000 at volume 384 gives (384000 + 128) >> 8 = 1500, while 30000 gives 45000
// and is clamped to 32767.
template <typename Sample, typename Wide>
void ScaleSamples(std::uint8_t* data, int count, int volume, Wide low, Wide high) {
    auto* samples = reinterpret_cast<Sample*>(data);
    for (int i = 0; i < count; ++i) {
        const Wide scaled = (static_cast<Wide>(samples[i]) * volume + 128) >> 8;
        samples[i] = static_cast<Sample>(std::clamp(scaled, low, high));
    }
}

// Floating samples are multiplied by volume / 256 with no clamping; volume 128 halves each sample
// and 512 doubles it.
template <typename Sample>
void ScaleRealSamples(std::uint8_t* data, int count, int volume) {
    auto* samples = reinterpret_cast<Sample*>(data);
    const Sample factor = static_cast<Sample>(volume) / static_cast<Sample>(256);
    for (int i = 0; i < count; ++i) {
        samples[i] *= factor;
    }
}

}  // namespace

// Checks whether the stream's current time, in microseconds, lies in the output window. A
// startTime of 0 gives no lower bound here, and a recordingTime of INT64_MAX means no end.
// Example: with startTime 10,000,000 and recordingTime 5,000,000, a time of 14,999,999 passes and
// 15,000,000 does not.
bool TranscodeSession::OutputTimeReached(const InputStreamState& input) const {
    if (options_.startTime != 0 && input.currentTime < options_.startTime) {
        return false;
    }
    // A start time on the input: the pictures and sound decoded from the key picture before it
    // come before 0 and are left out, so the output begins at the start time.
    if (input.currentTime < 0 && engine_.Input(input.fileIndex).startsLater) {
        return false;
    }
    // Pictures the decoder still held when the recording time was reached are not wanted.
    return options_.recordingTime == INT64_MAX ||
           input.currentTime < options_.startTime + options_.recordingTime;
}

// Handles one packet, or the end of the stream when packet is null. Times are in microseconds:
// nextTime is the prediction for the next packet and currentTime the time of what is being handled
// now. Decoded streams go through DecodeSubtitle or DecodeFrames, and undecoded ones just advance
// their clock. Copies are written afterwards, and at the end of the stream the picture filters and
// then the encoders are flushed. The return value reflects decoding only; copying and flushing
// happen whatever it is.
bool TranscodeSession::ProcessPacket(InputStreamState& input, AVPacket* packet) {
    // NoTime marks a stream that has had no time yet, so the prediction starts from currentTime
    // rather than from the sentinel.
    if (input.nextTime == NoTime) {
        input.nextTime = input.currentTime;
    }
    // A known decoding time resets both clocks, so drift from earlier predictions never carries
    // past a packet that states its own time.
    if (packet != nullptr && packet->dts != AV_NOPTS_VALUE) {
        input.nextTime = input.currentTime =
            avutil.av_rescale_q(packet->dts, input.stream->time_base, Microseconds);
    }

    bool decoded = true;
    if (input.decodingNeeded) {
        decoded = input.stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE
                      ? DecodeSubtitle(input, packet)
                      : DecodeFrames(input, packet);
    } else {
        // Without decoding, the packet's time is whatever was predicted for it: the dts just
        // taken, or the previous packet's time plus its length.
        input.currentTime = input.nextTime;
        if (packet != nullptr) {
            AdvanceWithoutDecoding(input, packet);
        }
    }

    // Copies are placed by when their pictures are shown (CopyPacket), not by decoding time.
    if (packet != nullptr) {
        for (auto& output : outputStreams_) {
            // Only outputs without an encoder are copies, and each one fed from this input
            // receives the packet unchanged.
            if (output->encoder == nullptr && output->active &&
                inputStreams_[output->sourceIndex].get() == &input) {
                CopyPacket(*output, input, *packet);
            }
        }
    }

    if (packet == nullptr) {
        // Picture filters are drained before the encoders are flushed, so pictures still held in
        // the filters reach the encoders first.
        if (input.decodingNeeded && input.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            FlushPictureFilters(input);
        }
        // In join mode the encoders stay open until the last input file ends, so the next file's
        // frames continue the same encoded stream; otherwise every stream's end flushes them.
        const bool lastPart =
            !engine_.JoinMode() || input.fileIndex + 1 >= static_cast<int>(inputFiles_.size());
        if (lastPart) {
            FlushEncoders(input);
        }
    }
    return decoded;
}

// Predicts the next packet's time for a stream that is not decoded. It prefers the audio frame
// size over the sample rate, then the video frame rate, then the packet's own duration; with none
// of these, nextTime stays as it is. Example: 1024 samples at 48000 Hz add 1024 * 1,000,000 /
// 48000 = 21333 microseconds, and the remainder is dropped.
void TranscodeSession::AdvanceWithoutDecoding(InputStreamState& input, const AVPacket* packet) {
    const AVCodecParameters& parameters = *input.stream->codecpar;
    if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && parameters.frame_size > 0 &&
        parameters.sample_rate > 0) {
        input.nextTime +=
            static_cast<std::int64_t>(parameters.frame_size) * 1'000'000 / parameters.sample_rate;
        return;
    }
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        const std::int64_t duration = FrameDuration(input, nullptr);
        if (duration > 0) {
            input.nextTime += duration;
            return;
        }
    }
    if (packet->duration > 0) {
        input.nextTime +=
            avutil.av_rescale_q(packet->duration, input.stream->time_base, Microseconds);
    }
}

// Returns a picture's duration in microseconds from the first usable rate: the decoder's, then the
// stream's average rate, then its base rate. The rate is counted in half frames so that
// repeat_pict can add fields. Example: 30000/1001 gives 1001 * 1,000,000 * 2 / 60000 = 33366, and
// with repeat_pict 1 the halves are 3 and the result is 50050. Without any rate the frame's packet
// duration is used, and 0 means unknown.
std::int64_t TranscodeSession::FrameDuration(const InputStreamState& input,
                                             const AVFrame* frame) const {
    AVRational rate = input.decoder ? input.decoder->framerate : AVRational{0, 1};
    if (rate.num <= 0 || rate.den <= 0) {
        rate = input.stream->avg_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0) {
        rate = input.stream->r_frame_rate;
    }
    if (rate.num > 0 && rate.den > 0) {
        // A repeated field adds half a frame.
        const int halves = 2 + (frame != nullptr ? frame->repeat_pict : 0);
        return static_cast<std::int64_t>(rate.den) * 1'000'000 * halves / (2LL * rate.num);
    }
    if (frame != nullptr && frame->pkt_duration > 0) {
        return avutil.av_rescale_q(frame->pkt_duration, input.stream->time_base, Microseconds);
    }
    return 0;
}

// Feeds one packet to the decoder, or a null packet to drain it, and takes out every frame it
// yields. Each frame takes its own stamp as currentTime, or the prediction when it has none, and
// predicts nextTime from its length. It is then paced by EmulateRate and handed to the audio or
// video handler. The result is false when a send or receive fails with anything other than EAGAIN
// or EOF.
bool TranscodeSession::DecodeFrames(InputStreamState& input, AVPacket* packet) {
    AVCodecContext& decoder = *input.decoder;
    const bool audio = decoder.codec_type == AVMEDIA_TYPE_AUDIO;
    int sent = avcodec.avcodec_send_packet(&decoder, packet);
    // EOF from sending means the decoder is already draining, which is not counted as a failure.
    bool ok = sent >= 0 || sent == AVERROR_EOF;
    int frames = 0;
    for (;;) {
        const int received = avcodec.avcodec_receive_frame(&decoder, decoded_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            // The packet is sent again only when the first send was refused as full, and the loop
            // goes on only if that second send is accepted.
            if (sent == AVERROR(EAGAIN)) {
                // The decoder had pictures to give before it could take the packet.
                sent = avcodec.avcodec_send_packet(&decoder, packet);
                ok = sent >= 0 || sent == AVERROR_EOF;
                if (sent >= 0) {
                    continue;
                }
            }
            break;
        }
        // Any other receive error ends the decoding of this packet and is reported through the
        // return value.
        if (received < 0) {
            ok = false;
            break;
        }
        ++frames;
        // Applies to audio only and never while draining, where several frames per call are
        // expected; at verbosity 1 the message appears once per stream, above 1 every time.
        if (frames > 1 && packet != nullptr && audio &&
            (options_.verbose > 1 || (options_.verbose == 1 && !input.multipleFramesLogged))) {
            Log(media::LogLevel::llError,
                "Multiple frames in a packet from stream " + std::to_string(input.streamIndex));
            input.multipleFramesLogged = true;
        }
        AVFrame* frame = decoded_.get();
        if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0) {
            ++damagedFrames_;  // the decoder hid what it could not read
        }
        // The frame's own time, which a decoder that trims its first samples moves on.
        const std::int64_t stamp =
            frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        input.currentTime = stamp != AV_NOPTS_VALUE
                                ? avutil.av_rescale_q(stamp, input.stream->time_base, Microseconds)
                                : input.nextTime;
        if (audio) {
            // Audio length comes from its sample count: 1152 samples at 44100 Hz add 1152 *
            // 1,000,000 / 44100 = 26122 microseconds. Without a sample rate, the next time equals
            // the current one.
            input.nextTime =
                input.currentTime +
                (frame->sample_rate > 0
                     ? static_cast<std::int64_t>(frame->nb_samples) * 1'000'000 / frame->sample_rate
                     : 0);
        } else {
            input.nextTime = input.currentTime + FrameDuration(input, frame);
        }
        EmulateRate(input);
        if (audio) {
            HandleAudioFrame(input, frame);
        } else {
            HandleVideoFrame(input, frame);
        }
        // decoded_ is one frame reused for every receive, so it is emptied before the next one.
        avutil.av_frame_unref(frame);
    }
    if (packet == nullptr) {
        // Resetting the drained decoder lets it take packets again, as the next file in join mode
        // needs.
        avcodec.avcodec_flush_buffers(&decoder);
    }
    return ok;
}

// Decodes subtitles through a call that returns at most one subtitle at a time. A real packet is
// decoded once, while at the end of the stream an empty packet is decoded again and again until
// nothing more comes out. Each subtitle goes to every encoding, active output fed from this input,
// if the output window allows it.
bool TranscodeSession::DecodeSubtitle(InputStreamState& input, AVPacket* packet) {
    AVCodecContext& decoder = *input.decoder;
    // A decoder without the delay capability holds nothing back, so there is nothing to drain.
    if (packet == nullptr && (decoder.codec->capabilities & AV_CODEC_CAP_DELAY) == 0) {
        return true;
    }
    AVPacket* source = packet;
    if (source == nullptr) {
        avcodec.av_packet_unref(filtered_.get());  // an empty packet asks for what is held back
        source = filtered_.get();
    }
    for (int pass = 0;; ++pass) {
        AVSubtitle subtitle{};
        int got = 0;
        const int used = avcodec.avcodec_decode_subtitle2(&decoder, &subtitle, &got, source);
        if (used < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (pass > 0 && packet != nullptr &&
            (options_.verbose > 1 || (options_.verbose == 1 && !input.multipleFramesLogged))) {
            Log(media::LogLevel::llError,
                "Multiple frames in a packet from stream " + std::to_string(input.streamIndex));
            input.multipleFramesLogged = true;
        }
        // The subtitle is placed at the packet's time as set in ProcessPacket, not at a time read
        // from the decoded subtitle.
        input.currentTime = input.nextTime;
        if (OutputTimeReached(input)) {
            for (auto& output : outputStreams_) {
                if (output->encoder != nullptr && output->active &&
                    inputStreams_[output->sourceIndex].get() == &input) {
                    try {
                        SubtitleOut(*output, input, subtitle);
                    } catch (...) {
                        // Freed before rethrowing, so the subtitle's allocations are released on
                        // both paths.
                        avcodec.avsubtitle_free(&subtitle);
                        throw;
                    }
                }
            }
        }
        avcodec.avsubtitle_free(&subtitle);
        // With a real packet the loop runs once; only draining repeats it.
        if (packet != nullptr) {
            return true;
        }
    }
}

// With rate emulation on, it keeps the stream's time from running more than a millisecond ahead of
// the wall-clock time elapsed since the stream's start. Example: a currentTime of 2,500,000
// against 2,000,000 elapsed sleeps for 500 ms.
void TranscodeSession::EmulateRate(const InputStreamState& input) const {
    if (!options_.rateEmulation) {
        return;
    }
    const std::int64_t elapsed = WallClockMicroseconds() - input.wallClockStart;
    if (input.currentTime > elapsed + 1000) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds((input.currentTime - elapsed) / 1000));
    }
}

// Counts each decoded picture, then either hands it on directly or pushes it into the preparation
// stage and hands on what comes out. A picture the stage does not take goes on unchanged after the
// prepared ones. Errors from the stage are rethrown with a message naming the step.
void TranscodeSession::HandleVideoFrame(InputStreamState& input, AVFrame* frame) {
    hooks_.CountPicture();
    if (!input.preparation) {
        HandlePicture(input, frame);
        return;
    }
    frame->pts = input.currentTime;  // the preparation counts in microseconds
    bool taken = false;
    try {
        taken = input.preparation->Push(*frame);
    } catch (const MediaError& error) {
        throw MediaError(std::string("Cannot turn, deinterlace or convert the colours of the "
                                     "picture: ") +
                         error.what());
    }
    DrainPreparation(input);
    if (!taken) {
        HandlePicture(input, frame);
    }
}

// Pulls every picture the preparation stage has ready into prepared_ and hands each one on. The
// PictureTime object is built from the picture's pts and lives exactly as long as the
// HandlePicture call. The picture is emptied on both the normal and the throwing path, so
// prepared_ is free for the next pull.
void TranscodeSession::DrainPreparation(InputStreamState& input) {
    AVFrame* picture = prepared_.get();
    while (input.preparation->Pull(picture)) {
        try {
            // A picture comes out of the filters later than it went in: it keeps its own time.
            const PictureTime held(input, picture->pts);
            HandlePicture(input, picture);
        } catch (...) {
            avutil.av_frame_unref(picture);
            throw;
        }
        avutil.av_frame_unref(picture);
    }
}

// Sends one picture to each encoding, active output fed from this input, once it has passed the
// window check. Active hooks may replace the picture, and they are told whether it may be changed
// in place. That holds only for prepared_ when no other reference shares its buffers.
void TranscodeSession::HandlePicture(InputStreamState& input, AVFrame* picture) {
    // A cover is timeless: it is shown from the start whatever its time stamp says.
    if (!OutputTimeReached(input) && !media::IsCoverArt(*input.stream)) {
        return;
    }
    if (hooks_.Active()) {
        // A prepared picture is this run's own; a decoded one belongs to the decoder.
        const bool owned = picture == prepared_.get() && avutil.av_frame_is_writable(picture) != 0;
        picture = hooks_.Process(*picture, owned, input.currentTime);
    }
    for (auto& entry : outputStreams_) {
        OutputStreamState& output = *entry;
        if (output.encoder == nullptr || !output.active ||
            inputStreams_[output.sourceIndex].get() != &input) {
            continue;
        }
        if (output.still) {
            // Kept, to be shown again as the sound goes on.
            output.stillPicture.reset(avutil.av_frame_alloc());
            if (!output.stillPicture ||
                avutil.av_frame_ref(output.stillPicture.get(), picture) < 0) {
                throw MediaError("Not enough memory");
            }
        }
        SendPicture(output, input, picture);
    }
}

// Without a filter graph the picture goes straight to VideoOut. With a graph, its pts is set to
// the stream's current time in microseconds, it is pushed in, and everything the graph yields is
// drained at once.
void TranscodeSession::SendPicture(OutputStreamState& output, InputStreamState& input,
                                   AVFrame* picture) {
    if (!output.filterGraph) {
        VideoOut(output, input, picture);
        return;
    }
    picture->pts = input.currentTime;
    if (!output.filterGraph->Push(picture)) {
        throw MediaError("Error while feeding the filters");
    }
    DrainFilterGraph(output, input);
}

// Resends the kept picture of every active still-picture output synchronised to this stream,
// through the stream the picture came from, while a PictureTime for this stream at time exists.
void TranscodeSession::FeedStillPictures(InputStreamState& input, std::int64_t time) {
    for (auto& entry : outputStreams_) {
        OutputStreamState& output = *entry;
        if (!output.still || output.syncSource != &input || !output.stillPicture ||
            !output.active) {
            continue;
        }
        // The sound's clock stands at time while the picture is sent: as many pictures go out
        // as the output's rate asks for up to there.
        const PictureTime at(input, time);
        SendPicture(output, *inputStreams_[output.sourceIndex], output.stillPicture.get());
    }
}

// Pulls every picture the output's graph has ready into filteredPicture_ and hands each one to
// VideoOut. Each gets a PictureTime from the graph's TimeOf, and the frame is emptied on both
// paths.
void TranscodeSession::DrainFilterGraph(OutputStreamState& output, InputStreamState& input) {
    AVFrame* filtered = filteredPicture_.get();
    while (output.filterGraph->Pull(filtered)) {
        try {
            // A filter may hold pictures back or make new ones: each has its own time.
            const PictureTime held(input, output.filterGraph->TimeOf(*filtered));
            VideoOut(output, input, filtered);
        } catch (...) {
            avutil.av_frame_unref(filtered);
            throw;
        }
        avutil.av_frame_unref(filtered);
    }
}

// Finishes and drains the preparation stage first, so its last pictures enter the output graphs
// before those are finished. A graph is drained only when its Finish returns true.
void TranscodeSession::FlushPictureFilters(InputStreamState& input) {
    if (input.preparation) {
        input.preparation->Finish();
        DrainPreparation(input);
    }
    for (auto& entry : outputStreams_) {
        OutputStreamState& output = *entry;
        // A still picture's filters end with its sound (FlushEncoders).
        if (output.filterGraph && output.encoder != nullptr && output.active && !output.still &&
            inputStreams_[output.sourceIndex].get() == &input && output.filterGraph->Finish()) {
            DrainFilterGraph(output, input);
        }
    }
}

// The frame is made writable first because its buffers may be shared. Planar formats have one
// plane per channel of nb_samples each, and packed formats a single plane of nb_samples *
// channels. Example: 1024 stereo samples give one plane of 2048 for S16, and two of 1024 for FLTP.
void TranscodeSession::ApplyVolume(AVFrame& frame) const {
    if (avutil.av_frame_make_writable(&frame) < 0) {
        throw MediaError("Not enough memory");
    }
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = avutil.av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    const int count = planar ? frame.nb_samples : frame.nb_samples * channels;
    const int volume = options_.audioVolume;
    for (int plane = 0; plane < planes; ++plane) {
        std::uint8_t* data = frame.extended_data[plane];
        switch (format) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                ScaleSamples<std::int16_t, int>(data, count, volume, -32768, 32767);
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                ScaleSamples<std::int32_t, std::int64_t>(data, count, volume, INT32_MIN, INT32_MAX);
                break;
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
                ScaleRealSamples<float>(data, count, volume);
                break;
            case AV_SAMPLE_FMT_DBL:
            case AV_SAMPLE_FMT_DBLP:
                ScaleRealSamples<double>(data, count, volume);
                break;
            default:
                break;  // 8-bit and 64-bit integer samples are left as they are
        }
    }
}

// Drops frames outside the output window and applies the volume unless it is 256. It then gives
// the frame to every encoding, active audio output fed from this stream, and sends still pictures
// up to the frame's end time. atStart stays true until the first frame inside the window.
void TranscodeSession::HandleAudioFrame(InputStreamState& input, AVFrame* frame) {
    if (!OutputTimeReached(input)) {
        return;
    }
    if (options_.audioVolume != 256) {
        ApplyVolume(*frame);
    }
    for (auto& output : outputStreams_) {
        if (output->encoder != nullptr && output->active &&
            output->encoder->codec_type == AVMEDIA_TYPE_AUDIO &&
            inputStreams_[output->sourceIndex].get() == &input) {
            AudioOut(*output, input, frame);
        }
    }
    FeedStillPictures(input, input.nextTime);
    // Only the first samples are aligned to small offsets; later drift is for "async" above 1.
    input.atStart = false;
}

// Flushes every encoding, active output whose clock is this stream; for a still picture that is
// its sound, not its source. Audio encoders with a frame size above 1 empty their FIFO and are
// then drained with a null frame. Video encoders are drained, and other types are left alone.
void TranscodeSession::FlushEncoders(InputStreamState& input) {
    for (auto& entry : outputStreams_) {
        OutputStreamState& output = *entry;
        if (output.encoder == nullptr || !output.active || &ClockOf(output) != &input) {
            continue;
        }
        if (output.still) {
            // The picture lasts as long as the sound, then its filters give what they hold.
            output.stillEnded = true;
            FeedStillPictures(input, input.nextTime);
            InputStreamState& source = *inputStreams_[output.sourceIndex];
            if (output.filterGraph && output.filterGraph->Finish()) {
                DrainFilterGraph(output, source);
            }
        }
        switch (output.encoder->codec_type) {
            case AVMEDIA_TYPE_AUDIO:
                if (output.encoder->frame_size > 1) {
                    EncodeAudioFromFifo(output, true);
                    SendAudio(output, nullptr);
                }
                break;
            case AVMEDIA_TYPE_VIDEO:
                EncodeVideo(output, nullptr);
                break;
            default:
                break;
        }
    }
}

}  // namespace quillo::converter
