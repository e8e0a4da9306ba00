// The read loop of a run: which input to read next, timestamp repair, the end of inputs,
// join mode, and finishing the files.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

#include "converter/conversion_events.h"
#include "converter/transcode_session.h"
#include "converter/transcoder.h"
#include "media/library_bindings.h"
#include "media/library_error.h"
#include "media/media_error.h"
#include "media/media_text.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avcodec;
using media::lib::avformat;
using media::lib::avutil;

}  // namespace

// Subtitle streams share the data limit; other media types never count as reached.
bool TranscodeSession::MaxFramesReached(const OutputStreamState& output) const {
    switch (output.stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return output.frameCount >= options_.maxVideoFrames;
        case AVMEDIA_TYPE_AUDIO:
            return output.frameCount >= options_.maxAudioFrames;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_SUBTITLE:
            return output.frameCount >= options_.maxDataFrames;
        default:
            return false;
    }
}

// Returns the input file to read next, or -1 to stop reading. Outside join mode it looks at
// outputs whose source is not past the recording time and whose file is not waiting. With
// inputSync, the file whose source has the smallest currentTime wins; otherwise it is the file of
// the output with the smallest output time. Example: outputs at 2.0 s from file 0 and 1.5 s from
// file 1 pick file 1.
int TranscodeSession::ChooseInput() const {
    // Join mode reads only the current part, and stops when any output of that part reaches its
    // frame limit.
    if (engine_.JoinMode()) {
        for (const auto& output : outputStreams_) {
            if (output->fileIndex == joinGroup_ && MaxFramesReached(*output)) {
                return -1;
            }
        }
        return joinGroup_;
    }
    int chosen = -1;
    double smallestInputTime = 1e300;
    double smallestOutputTime = 1e300;
    for (const auto& output : outputStreams_) {
        const InputStreamState& source = *inputStreams_[output->sourceIndex];
        const InputFileState& file = inputFiles_[source.fileIndex];
        if (source.pastRecordingTime || file.noPacket) {
            continue;
        }
        const double outputTime = static_cast<double>(output->outputTime) / 1e6;
        const auto inputTime = static_cast<double>(source.currentTime);
        // A file at its end no longer competes, but its outputs' frame limits are still checked
        // below.
        if (!file.endOfFile) {
            if (inputTime < smallestInputTime) {
                smallestInputTime = inputTime;
                if (options_.inputSync) {
                    chosen = source.fileIndex;
                }
            }
            if (outputTime < smallestOutputTime) {
                smallestOutputTime = outputTime;
                if (!options_.inputSync) {
                    chosen = source.fileIndex;
                }
            }
        }
        // One output at its frame limit ends reading for the whole run.
        if (MaxFramesReached(*output)) {
            return -1;
        }
    }
    return chosen;
}

void TranscodeSession::Loop() {
    // The size limit needs a first output with an I/O context, and is checked before each read.
    const bool limitSize = options_.limitFileSize > 0 && engine_.OutputCount() > 0 &&
                           engine_.Output(0).context->pb != nullptr;
    while (!engine_.StopRequested()) {
        engine_.WaitWhilePaused();
        if (engine_.StopRequested()) {
            break;
        }
        const int fileIndex = ChooseInput();
        // When some file had nothing yet, every waiting flag is cleared so those files compete
        // again. Otherwise, and always in join mode, reading ends.
        if (fileIndex < 0) {
            bool waiting = false;
            for (InputFileState& file : inputFiles_) {
                waiting = waiting || file.noPacket;
                file.noPacket = false;
            }
            if (engine_.JoinMode() || !waiting) {
                break;
            }
            // An input that had nothing to give yet (a live source): ask again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Seeking zero bytes from the current position returns how much of the first output has
        // been written.
        if (limitSize && avformat.avio_seek(engine_.Output(0).context->pb, 0, SEEK_CUR) >=
                             options_.limitFileSize) {
            break;
        }

        AVFormatContext* context = engine_.Input(fileIndex).input.Context();
        const int read = avformat.av_read_frame(context, packet_.get());
        // EAGAIN marks the file as waiting, so ChooseInput passes it over until the flags are
        // cleared.
        if (read == AVERROR(EAGAIN)) {
            inputFiles_[fileIndex].noPacket = true;
            continue;
        }
        // Any other read failure counts as the file's end. Join mode moves on to the next part
        // unless this was the last file, shortest ends the run, and otherwise the other files
        // carry on.
        if (read < 0) {
            inputFiles_[fileIndex].endOfFile = true;
            if (engine_.JoinMode()) {
                if (fileIndex + 1 >= static_cast<int>(inputFiles_.size())) {
                    break;
                }
                NextJoinGroup(fileIndex);
                continue;
            }
            if (options_.shortest) {
                break;
            }
            continue;
        }
        for (InputFileState& file : inputFiles_) {
            file.noPacket = false;
        }
        if (options_.packetDump) {
            const int index = packet_->stream_index;
            // The index is checked because dumping reads that stream from the context's array.
            if (index >= 0 && index < static_cast<int>(context->nb_streams)) {
                avformat.av_pkt_dump_log2(nullptr, AV_LOG_INFO, packet_.get(),
                                          options_.hexDump ? 1 : 0, context->streams[index]);
            }
        }
        HandlePacket(fileIndex, *packet_);
        // The packet is unreferenced so the next read can refill the same packet.
        avcodec.av_packet_unref(packet_.get());

        const std::int64_t now = WallClockMicroseconds();
        // Progress is reported at most once per ProgressInterval of wall-clock time.
        if (now - lastReportTime_ > engine_.ProgressInterval()) {
            Report(fileIndex, false);
            lastReportTime_ = now;
        }
    }
}

void TranscodeSession::HandlePacket(int fileIndex, AVPacket& packet) {
    const InputFileState& file = inputFiles_[fileIndex];
    // Packets of streams beyond those counted at setup, or of discarded streams, are dropped.
    if (packet.stream_index < 0 || packet.stream_index >= file.streamCount) {
        return;
    }
    InputStreamState& input = *inputStreams_[file.firstStream + packet.stream_index];
    if (input.discard) {
        return;
    }
    InputFile& source = *engine_.inputs_[fileIndex];
    const AVRational timeBase = input.stream->time_base;
    // The file's offset is held in microseconds and rescaled to this stream's time base.
    const std::int64_t offset = avutil.av_rescale_q(source.timeOffset, Microseconds, timeBase);
    if (packet.dts != AV_NOPTS_VALUE) {
        packet.dts += offset;
    }
    if (packet.pts != AV_NOPTS_VALUE) {
        packet.pts += offset;
    }
    if (packet.stream_index < MaxStreams) {
        const double scale = source.timestampScale[packet.stream_index];
        if (scale != 1.0) {
            if (packet.dts != AV_NOPTS_VALUE) {
                packet.dts = std::llround(static_cast<double>(packet.dts) * scale);
            }
            if (packet.pts != AV_NOPTS_VALUE) {
                packet.pts = std::llround(static_cast<double>(packet.pts) * scale);
            }
        }
    }

    const AVFormatContext* context = source.input.Context();
    // Repair needs a format that flags discontinuities, timestamps that are not copied, and a
    // known next time. A jump past the threshold, or a step back before currentTime, goes into the
    // file's offset, so later packets shift too. Example: threshold 10 s, nextTime 5 s, packet at
    // 100 s: delta is 95 s, the offset drops by 95 s and this packet lands at 5 s.
    if (packet.dts != AV_NOPTS_VALUE && input.nextTime != NoTime &&
        (context->iformat->flags & AVFMT_TS_DISCONT) != 0 && !options_.copyTimestamps) {
        const std::int64_t packetTime = avutil.av_rescale_q(packet.dts, timeBase, Microseconds);
        const std::int64_t delta = packetTime - input.nextTime;
        if (std::llabs(delta) > static_cast<std::int64_t>(options_.dtsDeltaThreshold * 1e6) ||
            packetTime + 1 < input.currentTime) {
            source.timeOffset -= delta;
            const std::int64_t shift = avutil.av_rescale_q(delta, Microseconds, timeBase);
            packet.dts -= shift;
            if (packet.pts != AV_NOPTS_VALUE) {
                packet.pts -= shift;
            }
            if (options_.verbose >= 3) {
                char text[128];
                std::snprintf(text, sizeof text, "timestamp discontinuity %lld, new offset= %lld",
                              static_cast<long long>(delta),
                              static_cast<long long>(source.timeOffset));
                Log(media::LogLevel::llVerbose, text);
            }
        }
    }

    // A packet at or past start plus recording time marks its stream as done, which takes its
    // outputs out of ChooseInput. Packets without a dts pass.
    if (options_.recordingTime != INT64_MAX && packet.dts != AV_NOPTS_VALUE &&
        avutil.av_compare_ts(packet.dts, timeBase, options_.startTime + options_.recordingTime,
                             Microseconds) >= 0) {
        input.pastRecordingTime = true;
        return;
    }

    // A failed packet is counted for Warning. It throws under exitOnError and is logged otherwise.
    if (!ProcessPacket(input, &packet)) {
        ++undecodedPackets_;
        char text[160];
        std::snprintf(text, sizeof text, "Error while decoding stream #%d.%d (%s)", input.fileIndex,
                      input.streamIndex,
                      media::MediaTypeName(input.stream->codecpar->codec_type).c_str());
        if (options_.exitOnError) {
            throw MediaError(text);
        }
        if (options_.verbose >= 0) {
            Log(media::LogLevel::llVerbose, text);
        }
    }
}

// Ends one join part and starts the next. The next input is shifted by the furthest output time
// reached. Example: if the part's outputs reached 60,000,000 µs, the next input's packet at 0 is
// written at 60 s.
void TranscodeSession::NextJoinGroup(int fileIndex) {
    // Pictures and samples still inside this input's decoders belong to its part of the output.
    for (int s = 0; s < inputFiles_[fileIndex].streamCount; ++s) {
        InputStreamState& input = *inputStreams_[inputFiles_[fileIndex].firstStream + s];
        if (input.decodingNeeded && !input.flushed) {
            ProcessPacket(input, nullptr);
            input.flushed = true;
        }
    }
    const int next = fileIndex + 1;
    std::int64_t reached = 0;
    for (auto& output : outputStreams_) {
        if (output->fileIndex == fileIndex) {
            reached = std::max(reached, output->outputTime);
        }
    }
    for (auto& output : outputStreams_) {
        if (output->fileIndex != fileIndex) {
            continue;
        }
        for (auto& peer : outputStreams_) {
            if (peer->fileIndex != next || peer->streamIndex != output->streamIndex) {
                continue;
            }
            // The next input's part continues the same streams of the same file.
            peer->frameCount = output->frameCount;
            peer->syncCounter = output->syncCounter;
            peer->outputTime = output->outputTime;
            peer->wroteFrame = output->wroteFrame;
            peer->copyStarted = output->copyStarted;
            peer->copyStart = output->copyStart;
            peer->lastMuxedDts = output->lastMuxedDts;
            peer->lastQuality = output->lastQuality;
            // The queued samples and the audio frame move across, so pending sound carries into
            // the next part.
            peer->fifo = std::move(output->fifo);
            peer->audioFrame = std::move(output->audioFrame);
            peer->audioFrameCapacity = output->audioFrameCapacity;
            peer->active = true;
        }
        output->active = false;
    }
    engine_.inputs_[next]->timeOffset += reached;
    joinGroup_ = next;
}

// Only decoders not yet flushed give their last frames, so finished join parts are not flushed
// twice. Join mode writes only the first output's trailer. A trailer failure throws before the
// final report and before the codecs close.
void TranscodeSession::FinishRun() {
    for (auto& input : inputStreams_) {
        if (input->decodingNeeded && !input->flushed) {
            ProcessPacket(*input, nullptr);
            input->flushed = true;
        }
    }
    for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
        if (engine_.JoinMode() && entry > 0) {
            break;
        }
        const int written = avformat.av_write_trailer(engine_.Output(entry).context);
        if (written < 0) {
            throw MediaError(media::FormatLibraryError(
                "Could not finish writing " + engine_.Output(entry).fileName, written));
        }
    }
    Report(-1, true);
    CloseCodecs();
}

// With no damage, only the copy note is returned, which may be nullopt. Example: 1 damaged frame
// and 3 undecoded packets give "1 picture or sound frame decoded with errors, 3 packets that could
// not be decoded".
std::optional<std::string> TranscodeSession::Warning() const {
    if (undecodedPackets_ == 0 && damagedFrames_ == 0) {
        return copyNote_;
    }
    const auto count = [](int number, const char* one, const char* many) {
        return std::to_string(number) + " " + (number == 1 ? one : many);
    };
    std::string parts;
    if (damagedFrames_ > 0) {
        parts = count(damagedFrames_, "picture or sound frame", "pictures or sound frames") +
                " decoded with errors";
    }
    if (undecodedPackets_ > 0) {
        parts += parts.empty() ? "" : ", ";
        parts += count(undecodedPackets_, "packet", "packets") + " that could not be decoded";
    }
    return "The source is damaged in places (" + parts + "): the output may show glitches there" +
           (copyNote_ ? "; " + *copyNote_ : std::string());
}

// Join mode never reports. Only the first file that falls short by more than the slack is
// reported.
std::optional<std::string> TranscodeSession::SourceShortfall() const {
    if (engine_.JoinMode()) {
        return std::nullopt;
    }
    for (int fileIndex = 0; fileIndex < static_cast<int>(inputFiles_.size()); ++fileIndex) {
        const InputFileState& file = inputFiles_[fileIndex];
        const InputFile& source = *engine_.inputs_[fileIndex];
        if (!file.endOfFile || source.statedEnd == AV_NOPTS_VALUE) {
            continue;  // stopped before its end (a trim, a size limit), or of no known length
        }
        std::int64_t wanted = source.statedEnd;
        if (options_.recordingTime != INT64_MAX) {
            wanted = std::min(wanted, options_.startTime + options_.recordingTime);
        }
        // The furthest any of its streams got: streams of one file may end apart, a file cut
        // short ends them all.
        std::int64_t reached = source.statedStart;
        for (int s = file.firstStream; s < file.firstStream + file.streamCount; ++s) {
            const InputStreamState& input = *inputStreams_[s];
            if (!input.discard && input.nextTime != NoTime) {
                reached = std::max(reached, input.nextTime);
            }
        }
        const std::int64_t length = wanted - source.statedStart;
        const std::int64_t converted = reached - source.statedStart;
        // Rounding, and a last stream that ends a little early, are no break.
        const std::int64_t slack = std::max<std::int64_t>(1'000'000, length / 10);
        if (length > 0 && converted < length - slack) {
            return std::string(SourceEndedEarlyText) + media::FormatClockTime(converted) +
                   " of its " + media::FormatClockTime(length) + ": it is broken or cut short";
        }
    }
    return std::nullopt;
}

}  // namespace quillo::converter
