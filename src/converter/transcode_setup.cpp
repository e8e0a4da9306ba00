// Building a run's working set: which input stream feeds each output stream, copy or encode,
// the picture and sound conversion paths, two-pass files, codecs, metadata, chapters and the
// container headers.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "converter/transcode_session.h"
#include "converter/transcoder.h"
#include "media/codec_lock.h"
#include "media/library_bindings.h"
#include "media/logger.h"
#include "media/media_error.h"
#include "media/media_probe.h"
#include "media/media_text.h"
#include "media/value_text.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avcodec;
using media::lib::avformat;
using media::lib::avutil;

// Formats printf-style into a 1024-byte buffer, so snprintf cuts any message longer than 1023
// characters short instead of writing past the buffer.
std::string Format(const char* format, auto... values) {
    char text[1024];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

AVMediaType TypeOf(const AVStream* stream) {
    return stream->codecpar->codec_type;
}

std::string TypeName(const AVStream* stream) {
    return media::MediaTypeName(TypeOf(stream));
}

// How many frames of the stream the libraries looked at while probing the input: those of its
// first seconds, up to the probing duration. The libraries keep their own count private.
std::int64_t ProbedFrames(const AVFormatContext& context, const AVStream& stream) {
    // Used when the input context sets no analysis duration of its own; like max_analyze_duration
    // it is in microseconds, so it amounts to five seconds.
    constexpr std::int64_t DefaultProbingDuration = 5'000'000;
    const std::int64_t window =
        context.max_analyze_duration > 0 ? context.max_analyze_duration : DefaultProbingDuration;
    // The stream's own duration is rescaled to microseconds; without one the whole file's duration
    // is used, which the format context already gives in those units.
    std::int64_t duration =
        stream.duration != AV_NOPTS_VALUE
            ? avutil.av_rescale_q(stream.duration, stream.time_base, AVRational{1, 1'000'000})
            : context.duration;
    // An unknown or non-positive duration takes the whole window, otherwise the shorter of the two
    // counts: a 60 s stream against the 5 s default gives 5'000'000.
    duration = duration > 0 ? std::min(duration, window) : window;
    const AVCodecParameters& parameters = *stream.codecpar;
    double perSecond = 0.0;
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        // Prefers the average frame rate and falls back to r_frame_rate; a rate with a zero
        // numerator or denominator counts as no frames at all.
        const AVRational rate =
            stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        perSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    } else if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && parameters.sample_rate > 0) {
        // Audio frames per second are the sample rate over the samples per frame, taking 1024 when
        // the frame size is unknown: 48000 Hz with 1024-sample frames gives 46.875 per second.
        perSecond = static_cast<double>(parameters.sample_rate) /
                    (parameters.frame_size > 0 ? parameters.frame_size : 1024);
    }
    // Frames are rate times microseconds over one million, truncated. A 25 fps video over the 5 s
    // window gives 25 × 5'000'000 / 1e6 = 125, 48 kHz audio gives 234, and any other stream type
    // gives 0.
    return static_cast<std::int64_t>(perSecond * static_cast<double>(duration) / 1e6);
}

// The scaler flags the user chose through the scaler options.
int ScalerFlags(const LibraryOptionContexts& options) {
    std::int64_t flags = SWS_BICUBIC;
    // When reading sws_flags from the scaler option context fails, bicubic is used; on success the
    // stored value replaces the default.
    if (avutil.av_opt_get_int(&options.Scaler(), "sws_flags", 0, &flags) < 0) {
        flags = SWS_BICUBIC;
    }
    return static_cast<int>(flags);
}

}  // namespace

// The session's working packets and frames are all allocated up front, and a null result from any
// of the six allocations ends construction with an out-of-memory error.
TranscodeSession::TranscodeSession(Transcoder& engine)
    : engine_(engine), options_(engine.options_), hooks_(engine) {
    packet_.reset(avcodec.av_packet_alloc());
    encoded_.reset(avcodec.av_packet_alloc());
    filtered_.reset(avcodec.av_packet_alloc());
    decoded_.reset(avutil.av_frame_alloc());
    filteredPicture_.reset(avutil.av_frame_alloc());
    prepared_.reset(avutil.av_frame_alloc());
    if (!packet_ || !encoded_ || !filtered_ || !decoded_ || !filteredPicture_ || !prepared_) {
        throw MediaError("Not enough memory");
    }
}

// Before the codecs close, the filter graphs each input's picture preparation built are added to
// the engine's counter, so the count outlives the session.
TranscodeSession::~TranscodeSession() {
    for (const auto& input : inputStreams_) {
        if (input->preparation) {
            engine_.preparationsMade_ += input->preparation->GraphsMade();
        }
    }
    CloseCodecs();
}

void TranscodeSession::Log(media::LogLevel level, const std::string& text) const {
    engine_.Log(level, text);
}

bool TranscodeSession::ExitOnError() const {
    return options_.exitOnError;
}

void TranscodeSession::Run() {
    // Files are made when their task runs: a task that never runs leaves nothing, and a
    // folder that went away since the task was set up fails this task alone, as does a
    // source that is no longer there.
    engine_.CheckSourcesUnchanged();
    // Outputs are opened first, because BuildOutputTable dumps and reads their format contexts and
    // streams.
    for (int index = 0; index < engine_.OutputCount(); ++index) {
        engine_.OpenOutputFile(engine_.Output(index));
    }
    // The input table must exist before the output table, whose checks read each file's stream
    // count, and both before ChooseSources indexes into them.
    BuildInputTable();
    BuildOutputTable();
    ChooseSources();
    // PrepareStream needs every output's sourceIndex from ChooseSources and marks the inputs that
    // must be decoded, which OpenDecoders reads next.
    for (auto& output : outputStreams_) {
        PrepareStream(*output);
    }
    // Decoders first: a text subtitle encoder takes its style header from its decoder.
    OpenDecoders();
    OpenEncoders();
    SetInitialTimes();
    CopyMetadataMaps();
    CopyChapters();
    // Headers come last: they need the codec parameters OpenEncoder put into the streams, and the
    // file tags and chapters copied just before.
    WriteHeaders();
    if (options_.verbose >= 0) {
        LogStreamMapping(media::LogLevel::llVerbose);
    }
    // Both clocks are read after all setup, so the time spent opening codecs and writing headers
    // is not part of them.
    startWallTime_ = WallClockMicroseconds();
    lastReportTime_ = startWallTime_;
    Loop();
    FinishRun();
}

// Flattens every input file's streams into one list; each file records where its streams start, so
// stream s of file f sits at firstStream + s. With files of 2 and 3 streams, firstStream is 0 and
// 2, and stream #1.2 is entry 4.
void TranscodeSession::BuildInputTable() {
    const std::int64_t now = WallClockMicroseconds();
    for (int file = 0; file < engine_.InputCount(); ++file) {
        const AVFormatContext* context = engine_.Input(file).input.Context();
        InputFileState state;
        state.firstStream = static_cast<int>(inputStreams_.size());
        state.streamCount = static_cast<int>(context->nb_streams);
        inputFiles_.push_back(state);
        for (unsigned index = 0; index < context->nb_streams; ++index) {
            auto stream = std::make_unique<InputStreamState>();
            stream->fileIndex = file;
            stream->streamIndex = static_cast<int>(index);
            stream->stream = context->streams[index];
            stream->picture = media::SourcePictureOf(*stream->stream);
            // Every stream under rate emulation gets the same start time, read once before the
            // loop.
            if (options_.rateEmulation) {
                stream->wallClockStart = now;
            }
            inputStreams_.push_back(std::move(stream));
        }
    }
}

// Builds one state per output stream, in file order and stream order, then checks every explicit
// mapping before ChooseSources uses it to index the input table.
void TranscodeSession::BuildOutputTable() {
    for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
        OutputFile& file = engine_.Output(entry);
        // A file with no streams is an error; its format is dumped first so the log shows what the
        // file was set up with.
        if (file.streams.empty()) {
            avformat.av_dump_format(file.context, entry, file.fileName.c_str(), 1);
            throw MediaError(Format("Output file #%d does not contain any stream", entry));
        }
        for (std::size_t index = 0; index < file.streams.size(); ++index) {
            auto state = std::make_unique<OutputStreamState>();
            state->fileIndex = entry;
            state->streamIndex = static_cast<int>(index);
            state->file = &file;
            state->output = file.streams[index].get();
            state->stream = state->output->stream;
            state->encoder = state->output->encoder.get();
            state->bitstreamFilterNames = state->output->bitstreamFilters;
            // In join mode the outputs of the first input are the ones working at first.
            state->active = !engine_.JoinMode() || entry == 0;
            outputStreams_.push_back(std::move(state));
        }
    }

    // True only when the file exists and the stream number is below that file's stream count;
    // negative numbers are refused.
    const auto exists = [this](int file, int stream) {
        return file >= 0 && file < static_cast<int>(inputFiles_.size()) && stream >= 0 &&
               stream < inputFiles_[file].streamCount;
    };
    for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
        // A source the options could not resolve is reported before any resolved mapping is
        // checked.
        if (const auto& missing = engine_.Output(entry).missingSource) {
            throw MediaError(Format("Could not find input stream #%d.%d", missing->fileIndex,
                                    missing->streamIndex));
        }
    }
    for (const auto& output : outputStreams_) {
        // Outputs without an explicit map get their source from ChooseSources' automatic choice
        // and need no check here.
        if (!output->output->source) {
            continue;
        }
        // The check runs on the join-mode rewritten map, so the numbers are validated against the
        // input file that will really be read.
        const StreamMap map = MappedSource(*output);
        if (!exists(map.fileIndex, map.streamIndex)) {
            throw MediaError(
                Format("Could not find input stream #%d.%d", map.fileIndex, map.streamIndex));
        }
        if (!exists(map.syncFileIndex, map.syncStreamIndex)) {
            throw MediaError(Format("Could not find sync stream #%d.%d", map.syncFileIndex,
                                    map.syncStreamIndex));
        }
    }
}

// Expects output.output->source to be set; every caller tests it first.
StreamMap TranscodeSession::MappedSource(const OutputStreamState& output) const {
    StreamMap map = *output.output->source;
    // In join mode an output of file 2 mapped to #0.1 with sync #0.1 reads #2.1 and syncs to #2.1.
    if (engine_.JoinMode()) {
        // Each part of a joined output takes the same streams of its own input.
        map.fileIndex = map.syncFileIndex = output.fileIndex;
    }
    return map;
}

// Dumps every output's format so the log shows the layout that failed, then throws; it never
// returns normally.
void TranscodeSession::FailWithMapping(const std::string& message) const {
    for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
        const OutputFile& file = engine_.Output(entry);
        avformat.av_dump_format(file.context, entry, file.fileName.c_str(), 1);
    }
    throw MediaError(message);
}

// For each output in order, picks its input, marks that input as taken and records its position.
// Since taking an input clears its discard flag, AutomaticSource passes over inputs already taken
// by earlier outputs, so two audio outputs get two different audio inputs when there are two.
void TranscodeSession::ChooseSources() {
    for (auto& entry : outputStreams_) {
        OutputStreamState& output = *entry;
        InputStreamState* source = nullptr;
        if (output.output->source) {
            const StreamMap map = MappedSource(output);
            // Safe to index because BuildOutputTable already checked the file and stream numbers
            // of this map.
            source = inputStreams_[inputFiles_[map.fileIndex].firstStream + map.streamIndex].get();
            // A mapping between streams of different media types is fatal, with every output's
            // layout dumped first.
            if (TypeOf(source->stream) != TypeOf(output.stream)) {
                FailWithMapping(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                       map.fileIndex, map.streamIndex,
                                       TypeName(source->stream).c_str(), output.fileIndex,
                                       output.streamIndex, TypeName(output.stream).c_str()));
            }
            // The sync stream comes from the map and may differ from the stream the packets come
            // from.
            output.syncSource =
                inputStreams_[inputFiles_[map.syncFileIndex].firstStream + map.syncStreamIndex]
                    .get();
        } else {
            // An automatic choice syncs to itself; the still-picture fallback sets its own sync
            // stream inside StillSource.
            source = AutomaticSource(output);
            if (source != nullptr) {
                output.syncSource = source;
            } else if (TypeOf(output.stream) == AVMEDIA_TYPE_VIDEO && options_.stillPicture) {
                source = StillSource(output);
            }
            if (source == nullptr) {
                FailWithMapping(
                    Format("Could not find input stream matching output stream #%d.%d (%s)",
                           output.fileIndex, output.streamIndex, TypeName(output.stream).c_str()));
            }
        }
        // Clearing discard marks the input as taken; AutomaticSource reads this flag to skip it
        // for outputs handled later.
        source->discard = false;
        // The position is found by pointer; source is always an entry of inputStreams_ here, since
        // every path above takes it from that list or throws.
        output.sourceIndex = static_cast<int>(std::distance(
            inputStreams_.begin(),
            std::find_if(inputStreams_.begin(), inputStreams_.end(),
                         [source](const auto& entry) { return entry.get() == source; })));
    }
}

// Serves a video output with no video input left: the audio stream with the most probed frames is
// the sound the picture lasts for, and the first cover picture is the picture. With no audio
// stream it returns null even when a cover exists; otherwise it marks the output as a still and
// syncs it to the sound.
InputStreamState* TranscodeSession::StillSource(OutputStreamState& output) {
    // The sound the picture lasts for: the stream an audio output would take.
    InputStreamState* sound = nullptr;
    std::int64_t mostFrames = -1;
    InputStreamState* cover = nullptr;
    for (const auto& entry : inputStreams_) {
        InputStreamState& input = *entry;
        // Streams the demuxer discards entirely, and in join mode the streams of other files, are
        // not considered.
        if (input.stream->discard == AVDISCARD_ALL ||
            (engine_.JoinMode() && input.fileIndex != output.fileIndex)) {
            continue;
        }
        if (cover == nullptr && media::IsCoverArt(*input.stream)) {
            cover = &input;
        }
        if (TypeOf(input.stream) == AVMEDIA_TYPE_AUDIO) {
            const std::int64_t frames =
                ProbedFrames(*engine_.Input(input.fileIndex).input.Context(), *input.stream);
            // Only a strictly larger count replaces the choice, so among equals the earliest
            // stream wins; starting at -1 lets a stream with 0 probed frames still be chosen.
            if (frames > mostFrames) {
                mostFrames = frames;
                sound = &input;
            }
        }
    }
    if (sound == nullptr) {
        return nullptr;
    }
    output.still = true;
    output.syncSource = sound;
    // With no cover the sound itself is returned, and PrepareVideoEncoding then makes a black
    // picture because the source is not video.
    return cover != nullptr ? cover : sound;
}

// A cover-art output takes the first cover picture still read from its file. Any other output
// takes the untaken stream of its type with the most probed frames, or, unless a program was
// selected or join mode is on, the last stream of its type even if an earlier output took it.
InputStreamState* TranscodeSession::AutomaticSource(const OutputStreamState& output) const {
    const AVMediaType type = TypeOf(output.stream);
    const bool join = engine_.JoinMode();
    if (output.output->coverArt) {
        for (const auto& entry : inputStreams_) {
            if (media::IsCoverArt(*entry->stream) && entry->stream->discard != AVDISCARD_ALL &&
                (!join || entry->fileIndex == output.fileIndex)) {
                return entry.get();
            }
        }
        return nullptr;
    }
    // An attached picture (a song's cover) is never the video.
    const auto usable = [&](const InputStreamState& input) {
        return input.stream->discard != AVDISCARD_ALL && TypeOf(input.stream) == type &&
               !media::IsCoverArt(*input.stream) && (!join || input.fileIndex == output.fileIndex);
    };
    InputStreamState* chosen = nullptr;
    std::int64_t mostFrames = -1;
    for (const auto& entry : inputStreams_) {
        InputStreamState& input = *entry;
        // An input whose discard flag is still set has not been taken by any earlier output.
        if (!input.discard || !usable(input)) {
            continue;
        }
        const std::int64_t frames =
            ProbedFrames(*engine_.Input(input.fileIndex).input.Context(), *input.stream);
        if (frames > mostFrames) {
            mostFrames = frames;
            chosen = &input;
        }
    }
    if (chosen != nullptr) {
        return chosen;
    }
    // If any input file had a program selected, the fallback is skipped and the output gets no
    // source.
    bool programSelected = false;
    for (int file = 0; file < engine_.InputCount(); ++file) {
        programSelected = programSelected || engine_.Input(file).programSelected;
    }
    if (programSelected || join) {
        return nullptr;
    }
    // Scans from the end, so the last usable stream is reused: two audio outputs and one audio
    // input give both outputs the same input.
    for (auto input = inputStreams_.rbegin(); input != inputStreams_.rend(); ++input) {
        if (usable(**input)) {
            return input->get();
        }
    }
    return nullptr;
}

// Copies the source's tags, keeping any the output already has, and its disposition, then sets up
// either a copy or an encoding by media type, marks both ends as coding, and sets up the two-pass
// files named by the output's position.
void TranscodeSession::PrepareStream(OutputStreamState& output) {
    InputStreamState& input = *inputStreams_[output.sourceIndex];
    AVStream& stream = *output.stream;
    const AVStream& source = *input.stream;
    avutil.av_dict_copy(&stream.metadata, source.metadata, AV_DICT_DONT_OVERWRITE);
    stream.disposition = source.disposition;

    // A null encoder means the stream is copied, and the source is not decoded for it.
    if (output.encoder == nullptr) {
        PrepareStreamCopy(output, input);
        return;
    }
    // Encoded pictures are written upright: a turn the source's tags ask for would turn them
    // a second time in players.
    avutil.av_dict_set(&stream.metadata, "rotate", nullptr, 0);
    // Encoded from a cover, the picture is the output's video, not an attached picture.
    stream.disposition &= ~AV_DISPOSITION_ATTACHED_PIC;
    AVCodecContext& encoder = *output.encoder;
    encoder.chroma_sample_location = source.codecpar->chroma_location;
    switch (encoder.codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            PrepareVideoEncoding(output, input);
            break;
        case AVMEDIA_TYPE_AUDIO:
            PrepareAudioEncoding(output, input);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            // Bitmap subtitle encoders place their pictures on the source's frame.
            if (encoder.width == 0 || encoder.height == 0) {
                encoder.width = source.codecpar->width;
                encoder.height = source.codecpar->height;
            }
            // Subtitle encoders work in microseconds whatever the source's time base.
            encoder.time_base = AVRational{1, 1'000'000};
            break;
        default:
            throw MediaError("invalid codec_type of output stream");
    }
    // OpenDecoders opens only the inputs marked here, and OpenEncoders only the outputs marked
    // here.
    input.decodingNeeded = true;
    output.encodingNeeded = true;
    // The position counts across all output files, so each stream's two-pass log has its own name:
    // the third output stream of the run gets position 2.
    const auto position = std::distance(
        outputStreams_.begin(),
        std::find_if(outputStreams_.begin(), outputStreams_.end(),
                     [&output](const auto& entry) { return entry.get() == &output; }));
    PrepareTwoPass(output, static_cast<int>(position));
}

// Refuses copies the options cannot honour without decoding, copies the codec parameters, settles
// the codec tag, copies timing, aspect and side data, and warns when the container cannot keep the
// picture's turn.
void TranscodeSession::PrepareStreamCopy(OutputStreamState& output, const InputStreamState& input) {
    AVCodecParameters& parameters = *output.stream->codecpar;
    const AVCodecParameters& source = *input.stream->codecpar;
    switch (source.codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // A cover is a picture of the tags, not of the video the hooks work on.
            if (output.output->coverArt) {
                break;
            }
            if (engine_.HasCustomHook()) {
                throw MediaError(
                    "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            }
            if (!engine_.HookModules().Empty()) {
                throw MediaError(
                    "-vcodec copy and -vhook are incompatible (frames are not decoded)");
            }
            // The progress pictures are shown from decoded frames: a copied stream shows none,
            // which is no reason to fail the copy.
            break;
        case AVMEDIA_TYPE_AUDIO:
            // Any -vol setting other than 256 cannot be applied to packets that are never decoded,
            // so the copy is refused.
            if (options_.audioVolume != 256) {
                throw MediaError("-acodec copy and -vol are incompatible (frames are not decoded)");
            }
            break;
        case AVMEDIA_TYPE_SUBTITLE:
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
            break;
        default:
            throw MediaError("invalid codec_type of output stream");
    }
    // Source extradata larger than INT_MAX - 8 bytes is refused before any copy is made.
    if (source.extradata_size > INT_MAX - 8) {
        throw MediaError("icodec.extradata_size is invalid (too large)");
    }
    // Read before avcodec_parameters_copy, which replaces every field of parameters, codec_tag
    // included, with the source's.
    const std::uint32_t wantedTag = parameters.codec_tag;  // from "vtag"/"atag"
    if (avcodec.avcodec_parameters_copy(&parameters, &source) < 0) {
        throw MediaError("av_mallocz fail");
    }
    const AVOutputFormat& format = *output.file->context->oformat;
    // Gives the codec a tag names in this container's tag table; a container without a table gives
    // AV_CODEC_ID_NONE for every tag.
    const auto tagged = [&format](std::uint32_t tag) {
        return format.codec_tag == nullptr ? AV_CODEC_ID_NONE
                                           : avformat.av_codec_get_id(format.codec_tag, tag);
    };
    // A tag asked for (HEVC as "hvc1" in MP4) goes to the streams of its codec: the same
    // option speaks for every copied stream of the kind, cover pictures among them.
    const AVCodecID wantedCodec = tagged(wantedTag);
    // The asked tag is used when the container does not know it or knows it as the source's codec;
    // a tag the container ties to another codec is not used, and the source's tag is judged as
    // below.
    if (wantedTag != 0 && (wantedCodec == AV_CODEC_ID_NONE || wantedCodec == source.codec_id)) {
        parameters.codec_tag = wantedTag;
    } else if (source.codec_tag != 0 && format.codec_tag != nullptr &&
               tagged(source.codec_tag) != source.codec_id) {
        // The source's tag means something else, or nothing, in this container: the muxer
        // gives the codec its own tag when it has one.
        if (avformat.av_codec_get_tag(format.codec_tag, source.codec_id) != 0) {
            // Cleared only when the container has a tag of its own for the codec; otherwise the
            // source's tag stays even when the container reads it as something else.
            parameters.codec_tag = 0;
        }
    }
    // Copied packets keep their timestamps, so the stream starts in the source's time base; the
    // muxer may still change it when the header is written.
    output.stream->time_base = input.stream->time_base;
    output.stream->avg_frame_rate = input.stream->avg_frame_rate;
    output.stream->r_frame_rate = input.stream->r_frame_rate;
    if (source.codec_type == AVMEDIA_TYPE_VIDEO) {
        output.stream->sample_aspect_ratio = input.stream->sample_aspect_ratio;
    }
    // What the stream says besides its packets goes with it: how players must turn the
    // pictures (they stay as stored), HDR mastering and light levels, stereo layout, sound
    // replay gain and the like.
    for (int index = 0; index < input.stream->nb_side_data; ++index) {
        const AVPacketSideData& side = input.stream->side_data[index];
        // Each entry is copied byte for byte into new side data of the output stream; a failed
        // allocation ends the run.
        std::uint8_t* copy = avformat.av_stream_new_side_data(output.stream, side.type, side.size);
        if (copy == nullptr) {
            throw MediaError("Not enough memory");
        }
        std::copy(side.data, side.data + side.size, copy);
    }
    // Runs after the side data copy and only warns; the copy goes ahead either way.
    NoteLostTurn(output, input);
    if (source.codec_type == AVMEDIA_TYPE_AUDIO) {
        // Cleared for AC3 always, and for MP3 only when the source says 1; every other audio codec
        // keeps the copied block_align.
        if (source.codec_id == AV_CODEC_ID_AC3 ||
            (source.codec_id == AV_CODEC_ID_MP3 && parameters.block_align == 1)) {
            parameters.block_align = 0;
        }
    }
}

// Warns for a copied stream whose source asks for a turn the output container cannot keep; the
// warning text is also kept in copyNote_, where a later stream's warning replaces an earlier one.
void TranscodeSession::NoteLostTurn(const OutputStreamState& output,
                                    const InputStreamState& input) {
    // The muxers of the QuickTime family store the turn; this Matroska muxer and most others
    // have no place for it, and players show such copies as they are stored.
    static constexpr std::string_view KeepTurn[] = {"mov", "mp4", "ipod", "3gp",
                                                    "3g2", "psp", "ismv", "f4v"};
    const AVOutputFormat& format = *output.file->context->oformat;
    // A turn of 0 degrees is an upright picture, so there is nothing to lose.
    const int turn = input.picture.Rotation;
    if (turn == 0 || output.output->coverArt ||
        std::find(std::begin(KeepTurn), std::end(KeepTurn), std::string_view(format.name)) !=
            std::end(KeepTurn)) {
        return;
    }
    copyNote_ = "the " + std::string(format.name) + " format cannot store that the copied " +
                "picture is to be turned by " + std::to_string(turn) +
                " degrees, so players show it as stored; MP4 or MOV keep the turn";
    Log(media::LogLevel::llWarning, output.file->fileName + ": " + *copyNote_);
}

// Made on first use for an input and cached, so the wishes come from the first encoder that asks;
// later outputs sharing the input get the same prepared pictures.
media::PicturePreparation& TranscodeSession::Preparation(InputStreamState& input,
                                                         const AVCodecContext& encoder) {
    if (!input.preparation) {
        const AVPixFmtDescriptor* target = avutil.av_pix_fmt_desc_get(encoder.pix_fmt);
        media::PreparationWishes wishes;
        wishes.turnUpright = options_.autoRotate;
        // An encoder told to code fields keeps them; every other one gets whole pictures.
        wishes.deinterlace =
            (encoder.flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) == 0;
        wishes.deinterlaceEvery = options_.deinterlace;
        // SDR is wanted when the target format stores 8 bits or fewer in its first component, or
        // when the format is unknown: yuv420p asks for it, yuv420p10le does not.
        wishes.toSdr = target == nullptr || target->comp[0].depth <= 8;
        // What is drawn on the pictures must not be stretched with them afterwards.
        wishes.squarePixels = hooks_.Active();
        input.preparation =
            std::make_unique<media::PicturePreparation>(input.picture, wishes, Microseconds);
    }
    return *input.preparation;
}

// Fills only colour tags the encoder still has unspecified. It reads input.preparation, so
// Preparation must have run for this input first; scaled says whether a scaler or filter graph
// will handle the pictures.
void TranscodeSession::TagColours(AVCodecContext& encoder, const InputStreamState& input,
                                  bool scaled) const {
    const media::SourcePicture& source = input.picture;
    // When the preparation's expected light is anything but drSdr, BT.709 limited-range tags are
    // filled in and none of the source's tags are used.
    const bool madeSdr = input.preparation->Expected().light != media::DynamicRange::drSdr;
    // Writes the value only into a field still at its unspecified value.
    const auto tag = [](auto& field, auto unspecified, auto value) {
        if (field == unspecified) {  // a value the user gave stays
            field = value;
        }
    };
    if (madeSdr) {
        tag(encoder.color_primaries, AVCOL_PRI_UNSPECIFIED, AVCOL_PRI_BT709);
        tag(encoder.color_trc, AVCOL_TRC_UNSPECIFIED, AVCOL_TRC_BT709);
        tag(encoder.colorspace, AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_BT709);
        tag(encoder.color_range, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG);
        return;
    }
    // Scaling keeps the matrix, primaries and curve; the range is what the encoder's pixel
    // format holds, since the scaler converts full-range pictures for a limited-range format.
    // Pictures that are not scaled keep their levels, and say so.
    tag(encoder.color_primaries, AVCOL_PRI_UNSPECIFIED, source.Primaries);
    tag(encoder.color_trc, AVCOL_TRC_UNSPECIFIED, source.Transfer);
    tag(encoder.colorspace, AVCOL_SPC_UNSPECIFIED, source.Matrix);
    // Full range is tagged when the encoder's format is full-range, or when unscaled pictures come
    // from a full-range source. Limited range is tagged when the source states a range or is
    // full-range but scaled; otherwise the range stays unspecified.
    if (media::FullRangeFormat(encoder.pix_fmt) || (!scaled && source.FullRange())) {
        tag(encoder.color_range, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_JPEG);
    } else if (source.Range != AVCOL_RANGE_UNSPECIFIED || source.FullRange()) {
        tag(encoder.color_range, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG);
    }
}

// Builds one black frame of the encoder's size and format and keeps it in stillPicture for a still
// with no picture source.
void TranscodeSession::MakeBlackPicture(OutputStreamState& output) {
    const AVCodecContext& encoder = *output.encoder;
    media::FramePtr picture = NewEncoderPicture(encoder);
    // The range follows the pixel format, so av_image_fill_black writes the black level of that
    // range.
    picture->color_range =
        media::FullRangeFormat(encoder.pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // AVFrame line sizes are int, while av_image_fill_black takes ptrdiff_t sizes.
    const std::ptrdiff_t lineSizes[4] = {picture->linesize[0], picture->linesize[1],
                                         picture->linesize[2], picture->linesize[3]};
    if (avutil.av_image_fill_black(picture->data, lineSizes, encoder.pix_fmt, picture->color_range,
                                   encoder.width, encoder.height) < 0) {
        throw MediaError("Cannot make a black picture of the encoder's format");
    }
    // Already of the encoder's size and format: nothing to scale.
    output.resampleWidth = encoder.width;
    output.resampleHeight = encoder.height;
    output.resamplePixelFormat = encoder.pix_fmt;
    output.firstInputWidth = encoder.width;
    output.firstInputHeight = encoder.height;
    output.stillPicture = std::move(picture);
}

// Sets up how decoded pictures reach the encoder: crop margins, then a filter graph when filters
// are given, or a scaler when the cropped size or the format differs, or neither. Sizes and format
// are read from the picture preparation, not from the stream parameters.
void TranscodeSession::PrepareVideoEncoding(OutputStreamState& output, InputStreamState& input) {
    AVCodecContext& encoder = *output.encoder;
    // A still whose source is the sound, not a cover, gets the black picture instead.
    if (output.still && TypeOf(input.stream) != AVMEDIA_TYPE_VIDEO) {
        MakeBlackPicture(output);  // no cover: black for as long as the sound lasts
        return;
    }
    const AVCodecParameters& source = *input.stream->codecpar;
    // A source with no known pixel format is refused before any preparation is built.
    if (source.format == AV_PIX_FMT_NONE) {
        throw MediaError("Video pixel format is unknown, stream cannot be encoded");
    }
    const OutputStream& stream = *output.output;
    // Pictures arrive prepared: upright, and square when something is drawn on them.
    const media::PicturePreparation& prepared = Preparation(input, encoder);
    const int pictureWidth = prepared.Width();
    const int pictureHeight = prepared.Height();
    const AVPixelFormat sourceFormat = prepared.PixelFormat();
    // Crop margins are in the pixels a viewer sees; pictures that keep their pixel shape are
    // cropped in stored pixels.
    const AVRational shape = prepared.SampleAspect();
    // Turns a horizontal margin from viewed pixels into stored pixels by dividing by the sample
    // aspect, rounding, and clearing the lowest bit so the result is even. With aspect 3:2, a
    // margin of 10 gives 10 × 2 / 3 = 6.67, rounded to 7, made 6. Square or unknown aspects and
    // non-positive margins come back unchanged.
    const auto stored = [shape](int margin) {
        if (shape.num <= 0 || shape.den <= 0 || shape.num == shape.den || margin <= 0) {
            return margin;
        }
        return static_cast<int>(std::lround(static_cast<double>(margin) * shape.den / shape.num)) &
               ~1;
    };
    // Only left and right margins are converted, since the sample aspect stretches pictures
    // horizontally; the first* fields keep the starting margins.
    output.cropTop = output.firstCropTop = stream.cropTop;
    output.cropBottom = output.firstCropBottom = stream.cropBottom;
    output.cropLeft = output.firstCropLeft = stored(stream.cropLeft);
    output.cropRight = output.firstCropRight = stored(stream.cropRight);
    output.crop = output.cropTop != 0 || output.cropBottom != 0 || output.cropLeft != 0 ||
                  output.cropRight != 0;
    // A 1920×1080 picture with 8-pixel left and right margins is 1904 wide, so it is resampled
    // unless the encoder is 1904×1080 in the same pixel format.
    const int croppedWidth = pictureWidth - output.cropLeft - output.cropRight;
    const int croppedHeight = pictureHeight - output.cropTop - output.cropBottom;
    output.resample = croppedWidth != encoder.width || croppedHeight != encoder.height ||
                      sourceFormat != encoder.pix_fmt;
    output.resampleWidth = croppedWidth;
    output.resampleHeight = croppedHeight;
    output.resamplePixelFormat = sourceFormat;

    // The raw depth is the smaller of source and target: a 10-bit source into an 8-bit format
    // gives 8; an unknown encoder format leaves the field as it was.
    if (const AVPixFmtDescriptor* descriptor = avutil.av_pix_fmt_desc_get(encoder.pix_fmt)) {
        encoder.bits_per_raw_sample =
            std::min(source.bits_per_raw_sample, descriptor->comp[0].depth);
    }
    // A filter graph counts as scaling for the range tag, as the scaler does.
    TagColours(encoder, input, output.resample || !stream.videoFilters.empty());

    // The graph gets the uncropped picture and the margins and does the cropping and scaling
    // itself; the encoder then takes the size the graph produces, and no scaler is made.
    if (!stream.videoFilters.empty()) {
        media::VideoFilterGraph::Settings settings;
        settings.width = pictureWidth;
        settings.height = pictureHeight;
        settings.pixelFormat = sourceFormat;
        settings.sampleAspectRatio = encoder.sample_aspect_ratio;
        settings.cropTop = output.cropTop;
        settings.cropBottom = output.cropBottom;
        settings.cropLeft = output.cropLeft;
        settings.cropRight = output.cropRight;
        settings.outputWidth = encoder.width;
        settings.outputHeight = encoder.height;
        settings.outputPixelFormat = encoder.pix_fmt;
        // Ranges are given to the graph only for full-range sources; for any other source the
        // graph's own defaults apply.
        if (input.picture.FullRange()) {
            settings.inputRange = AVCOL_RANGE_JPEG;
            settings.outputRange = encoder.color_range;
        }
        settings.scalerFlags = ScalerFlags(engine_.LibraryOptions());
        settings.chain = stream.videoFilters;
        try {
            output.filterGraph = std::make_unique<media::VideoFilterGraph>(settings);
        } catch (const MediaError& error) {
            const std::string reason = error.what();
            throw MediaError(reason.empty() ? "Error opening filters!"
                                            : "Error opening filters: " + reason);
        }
        encoder.width = output.filterGraph->OutputWidth();
        encoder.height = output.filterGraph->OutputHeight();
        return;
    }
    if (output.resample) {
        // The scaler maps the cropped size to the encoder's size and format, with the user's
        // scaler flags; each one made is counted in the engine.
        output.scaler.reset(media::lib::swscale.sws_getContext(
            croppedWidth, croppedHeight, sourceFormat, encoder.width, encoder.height,
            encoder.pix_fmt, ScalerFlags(engine_.LibraryOptions()), nullptr, nullptr, nullptr));
        if (!output.scaler) {
            throw MediaError("Cannot get resampling context");
        }
        ++engine_.scalersMade_;
        media::SetScalerRanges(*output.scaler, input.picture, encoder.pix_fmt);
    }
    // The first input size is the prepared picture's size before cropping.
    output.firstInputWidth = pictureWidth;
    output.firstInputHeight = pictureHeight;
}

void TranscodeSession::PrepareAudioEncoding(OutputStreamState& output, InputStreamState& input) {
    AVCodecContext& encoder = *output.encoder;
    const AVCodecParameters& source = *input.stream->codecpar;
    // Sound is resampled when the sample rates differ, or whenever audioSyncMethod is above 1 even
    // at equal rates.
    output.audioResample =
        source.sample_rate != encoder.sample_rate || options_.audioSyncMethod > 1;
    // The raw sample depth passes on only when the sample formats match; otherwise the encoder
    // keeps its own value.
    if (source.format == encoder.sample_fmt) {
        encoder.bits_per_raw_sample = source.bits_per_raw_sample;
    }
}

// Does nothing unless a pass flag is set. The log name is the prefix, a dash, the position and
// ".log", such as "ffmpeg2pass-0.log". An encoder with a "stats" option is only told the name;
// otherwise pass 1 opens the file for writing and pass 2 reads it whole into stats_in. PASS1 is
// tested first, so with both flags set pass 1 wins.
void TranscodeSession::PrepareTwoPass(OutputStreamState& output, int position) {
    AVCodecContext& encoder = *output.encoder;
    if ((encoder.flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) == 0) {
        return;
    }
    const std::string prefix =
        options_.passLogFileName.empty() ? "ffmpeg2pass" : options_.passLogFileName;
    std::string name = prefix + "-" + std::to_string(position) + ".log";
    // Names are capped at 1023 characters.
    if (name.size() > 1023) {
        name.resize(1023);
    }
    output.passLogFileName = name;
    // Some encoders keep their statistics file themselves; they are told its name.
    if (encoder.priv_data != nullptr &&
        avutil.av_opt_find(encoder.priv_data, "stats", nullptr, 0, 0) != nullptr) {
        avutil.av_opt_set(encoder.priv_data, "stats", name.c_str(), 0);
        return;
    }
    if ((encoder.flags & AV_CODEC_FLAG_PASS1) != 0) {
        // Opening with "wb" empties any earlier log of the same name.
        output.passLogFile.reset(std::fopen(name.c_str(), "wb"));
        if (!output.passLogFile) {
            throw MediaError("Cannot write log file " + name + " for pass-1 encoding");
        }
        return;
    }
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        throw MediaError("Cannot read file: Error reading log file \"" + name +
                         "\" for pass-2 encoding");
    }
    // Reads the whole file into one string; reaching its end is not an error, so only bad() below
    // counts as a failed read.
    const std::string statistics((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw MediaError("Cannot read file: Error reading log file \"" + name +
                         "\" for pass-2 encoding");
    }
    // The statistics go into av_malloc memory ending in a NUL, since stats_in is a C string and
    // CloseCodecs releases it with av_freep.
    auto* text = static_cast<char*>(avutil.av_malloc(statistics.size() + 1));
    if (text == nullptr) {
        throw MediaError("Could not allocate file buffer: Error reading log file \"" + name +
                         "\" for pass-2 encoding");
    }
    std::copy(statistics.begin(), statistics.end(), text);
    text[statistics.size()] = '\0';
    encoder.stats_in = text;
}

void TranscodeSession::OpenEncoders() {
    for (auto& output : outputStreams_) {
        // In join mode the outputs of every input share the first input's encoders.
        if (output->encodingNeeded && output->fileIndex == 0) {
            OpenEncoder(*output);
        }
    }
    for (auto& output : outputStreams_) {
        if (output->encodingNeeded && output->fileIndex != 0) {
            output->stream->time_base = output->encoder->time_base;
        }
    }
}

// Picks the codec the options named or the default one for the codec id, gives a subtitle encoder
// its decoder's header, opens the encoder under the codec lock, then copies what the encoder
// settled into the stream: parameters, time base, coded side data, and for video the frame rate
// and aspect.
void TranscodeSession::OpenEncoder(OutputStreamState& output) {
    AVCodecContext& encoder = *output.encoder;
    const AVCodec* codec = output.output->codec != nullptr
                               ? output.output->codec
                               : avcodec.avcodec_find_encoder(encoder.codec_id);
    const std::string typeName = media::MediaTypeName(encoder.codec_type);
    if (codec == nullptr) {
        LogStreamMapping(media::LogLevel::llError);
        const std::string message =
            Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                   encoder.codec_id, output.fileIndex, output.streamIndex, typeName.c_str());
        Log(media::LogLevel::llError, message);
        throw MediaError(message);
    }
    // Only an encoder without a header of its own takes one, and only from a decoder already
    // opened, which is why OpenDecoders runs first.
    if (encoder.codec_type == AVMEDIA_TYPE_SUBTITLE && encoder.subtitle_header == nullptr) {
        const AVCodecContext* decoder = inputStreams_[output.sourceIndex]->decoder.get();
        if (decoder != nullptr && decoder->subtitle_header_size > 0) {
            // One byte more than the header, zeroed, so the copy ends with a NUL.
            encoder.subtitle_header = static_cast<std::uint8_t*>(
                avutil.av_mallocz(static_cast<std::size_t>(decoder->subtitle_header_size) + 1));
            if (encoder.subtitle_header == nullptr) {
                throw MediaError("Not enough memory");
            }
            std::copy(decoder->subtitle_header,
                      decoder->subtitle_header + decoder->subtitle_header_size,
                      encoder.subtitle_header);
            encoder.subtitle_header_size = decoder->subtitle_header_size;
        }
    }
    int opened;
    // The library's errors are forgotten just before the open and read just after a failure, so
    // the message carries what was reported for this open.
    media::ForgetLibraryErrors();
    {
        // OpenDecoders and CloseCodecs take the same lock around their opens and frees.
        std::scoped_lock lock(media::CodecLock());
        opened = avcodec.avcodec_open2(&encoder, codec, nullptr);
    }
    if (opened < 0) {
        // The encoder's own words say what it refused; the old guess only when it said none.
        const std::string reason = media::LibraryErrors();
        const std::string message =
            reason.empty()
                ? Format(
                      "Error while opening encoder for output stream #%d.%d (%s) - maybe "
                      "incorrect parameters such as bit_rate, rate, width or height. Please "
                      "check error log message to find out more detail information.",
                      output.fileIndex, output.streamIndex, typeName.c_str())
                : Format("The %s encoder refused output stream #%d.%d: %s", codec->name,
                         output.fileIndex, output.streamIndex, reason.c_str());
        Log(media::LogLevel::llError, message);
        throw MediaError(message);
    }
    // encoderOpen tells CloseCodecs that this encoder is to be freed.
    output.output->encoderOpen = true;
    // headerBytes_ adds up the extradata of every encoder opened in the session.
    headerBytes_ += encoder.extradata_size;
    AVStream& stream = *output.stream;
    if (avcodec.avcodec_parameters_from_context(stream.codecpar, &encoder) < 0) {
        throw MediaError("Not enough memory");
    }
    // The stream's time base follows the encoder's; the muxer may still change it when the header
    // is written.
    stream.time_base = encoder.time_base;
    // What the encoder declares about its stream (buffer sizes and rates) the muxer reads here.
    for (int index = 0; index < encoder.nb_coded_side_data; ++index) {
        const AVPacketSideData& side = encoder.coded_side_data[index];
        std::uint8_t* copy = avformat.av_stream_new_side_data(&stream, side.type, side.size);
        if (copy == nullptr) {
            throw MediaError("Not enough memory");
        }
        std::copy(side.data, side.data + side.size, copy);
    }
    if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
        stream.avg_frame_rate = encoder.framerate;
        stream.sample_aspect_ratio = encoder.sample_aspect_ratio;
    }
}

// Opens decoders only for inputs PrepareStream marked. A decoder forced for the stream wins;
// otherwise the default decoder for the codec id is used, and finding none is fatal.
void TranscodeSession::OpenDecoders() {
    for (auto& entry : inputStreams_) {
        InputStreamState& input = *entry;
        if (!input.decodingNeeded) {
            continue;
        }
        const AVCodecParameters& parameters = *input.stream->codecpar;
        const InputFile& file = engine_.Input(input.fileIndex);
        // at() throws std::out_of_range when forcedDecoders has no entry for this stream.
        const AVCodec* codec = file.forcedDecoders.at(input.streamIndex);
        if (codec == nullptr) {
            codec = avcodec.avcodec_find_decoder(parameters.codec_id);
        }
        const std::string typeName = media::MediaTypeName(parameters.codec_type);
        if (codec == nullptr) {
            throw MediaError(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                    parameters.codec_id, input.fileIndex, input.streamIndex,
                                    typeName.c_str()));
        }
        input.decoder.reset(avcodec.avcodec_alloc_context3(codec));
        if (!input.decoder ||
            avcodec.avcodec_parameters_to_context(input.decoder.get(), &parameters) < 0) {
            throw MediaError("Not enough memory");
        }
        AVCodecContext& decoder = *input.decoder;
        // The decoder is told the stream's time base so it reads packet timestamps in it.
        decoder.pkt_timebase = input.stream->time_base;
        // The user's decoding options for the stream's type are applied; any stream that is
        // neither video nor audio gets the subtitle options.
        engine_.LibraryOptions().CopyCodecOptions(
            parameters.codec_type, decoder,
            (parameters.codec_type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
             : parameters.codec_type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                           : AV_OPT_FLAG_SUBTITLE_PARAM) |
                AV_OPT_FLAG_DECODING_PARAM);
        // The libraries choose; a cover is one picture, wanted at once, not after the threads
        // of a frame-threaded decoder have filled up.
        decoder.thread_count = media::IsCoverArt(*input.stream) ? 1 : 0;
        int opened;
        {
            std::scoped_lock lock(media::CodecLock());
            opened = avcodec.avcodec_open2(&decoder, codec, nullptr);
        }
        if (opened < 0) {
            // The context that failed to open is freed before the error is thrown.
            input.decoder.reset();
            throw MediaError(Format("Error while opening decoder for input stream #%d.%d (%s)",
                                    input.fileIndex, input.streamIndex, typeName.c_str()));
        }
    }
}

// Starts each input's clock before zero by its reorder delay: 2 delayed frames at 25/1 fps give
// -llround(2 × 1'000'000 × 1 / 25) = -80000 µs. A stream without an average frame rate starts at
// 0.
void TranscodeSession::SetInitialTimes() {
    for (auto& entry : inputStreams_) {
        InputStreamState& input = *entry;
        const AVRational rate = input.stream->avg_frame_rate;
        const int delay = input.stream->codecpar->video_delay;
        input.currentTime = rate.num > 0 && rate.den > 0
                                ? -std::llround(delay * 1'000'000.0 * rate.den / rate.num)
                                : 0;
        input.nextTime = NoTime;
        input.atStart = true;
    }
}

// For each map, checks both file numbers, then copies the input file's tags and those of its first
// audio stream into the output file. Both copies keep tags already present, so the output's own
// tags win over file tags, and file tags over stream tags.
void TranscodeSession::CopyMetadataMaps() {
    for (const MetaDataMap& map : options_.metaDataMaps) {
        if (map.outputFile < 0 || map.outputFile >= engine_.OutputCount()) {
            throw MediaError(Format("Invalid output file index %d map_meta_data(%d,%d)",
                                    map.outputFile, map.outputFile, map.inputFile));
        }
        if (map.inputFile < 0 || map.inputFile >= engine_.InputCount()) {
            throw MediaError(Format("Invalid input file index %d map_meta_data(%d,%d)",
                                    map.inputFile, map.outputFile, map.inputFile));
        }
        // The 5.1 libraries use the same generic key names for every format.
        AVDictionary*& tags = engine_.Output(map.outputFile).context->metadata;
        const AVFormatContext& input = *engine_.Input(map.inputFile).input.Context();
        avutil.av_dict_copy(&tags, input.metadata, AV_DICT_DONT_OVERWRITE);
        // Ogg and Opus keep a song's tags with its sound stream; other containers want them
        // for the whole file. Technical entries of the stream stay with it.
        static constexpr std::string_view StreamOnly[] = {"encoder", "language", "handler_name",
                                                          "vendor_id", "duration"};
        for (unsigned s = 0; s < input.nb_streams; ++s) {
            if (input.streams[s]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
                continue;
            }
            const AVDictionaryEntry* entry = nullptr;
            // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the
            // previous entry walks the dictionary one entry at a time.
            while ((entry = avutil.av_dict_get(input.streams[s]->metadata, "", entry,
                                               AV_DICT_IGNORE_SUFFIX)) != nullptr) {
                // Keys are compared in lowercase, so "Language" is kept with the stream just as
                // "language" is.
                if (std::find(std::begin(StreamOnly), std::end(StreamOnly),
                              media::LowerAscii(entry->key)) == std::end(StreamOnly)) {
                    avutil.av_dict_set(&tags, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
                }
            }
            // Only the first audio stream is read, even when all its tags were skipped.
            break;
        }
    }
}

// Copies the chapters of every input that has any into each output, or into the first only in join
// mode, shifted by the start time minus the input's offset and cut to the recording time, all in
// each chapter's own time base.
void TranscodeSession::CopyChapters() {
    for (int file = 0; file < engine_.InputCount(); ++file) {
        const AVFormatContext& input = *engine_.Input(file).input.Context();
        if (input.nb_chapters == 0) {
            continue;
        }
        const std::int64_t offset = engine_.Input(file).timeOffset;
        for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
            if (engine_.JoinMode() && entry > 0) {
                break;
            }
            AVFormatContext& output = *engine_.Output(entry).context;
            for (unsigned c = 0; c < input.nb_chapters; ++c) {
                const AVChapter& chapter = *input.chapters[c];
                // With a 10 s start, no offset and a 1/1000 time base the shift is 10000: a
                // chapter from 5000 to 15000 becomes 0 to 5000, and one ending before 10000 is
                // skipped.
                const std::int64_t shift = avutil.av_rescale_q(
                    options_.startTime - offset, AVRational{1, 1'000'000}, chapter.time_base);
                // INT64_MAX stands for no limit and is kept as is rather than rescaled.
                const std::int64_t recording =
                    options_.recordingTime == INT64_MAX
                        ? INT64_MAX
                        : avutil.av_rescale_q(options_.recordingTime, AVRational{1, 1'000'000},
                                              chapter.time_base);
                if (chapter.end < shift) {
                    continue;
                }
                // The first chapter starting after the window ends the file's copy; chapters after
                // it in the array are not looked at.
                if (recording != INT64_MAX && chapter.start > shift + recording) {
                    break;
                }
                auto* copy = static_cast<AVChapter*>(avutil.av_mallocz(sizeof(AVChapter)));
                if (copy == nullptr) {
                    throw MediaError("Not enough memory");
                }
                copy->id = chapter.id;
                copy->time_base = chapter.time_base;
                // The start is clamped at zero and the end capped at the recording length, both
                // relative to the shift.
                copy->start = std::max<std::int64_t>(0, chapter.start - shift);
                copy->end = std::min(recording, chapter.end - shift);
                avutil.av_dict_copy(&copy->metadata, chapter.metadata, 0);
                // The array grows by one per chapter: a new array of n + 1 pointers takes the old
                // ones and the new chapter, and the old array is freed.
                auto** grown = static_cast<AVChapter**>(
                    avutil.av_malloc(sizeof(AVChapter*) * (output.nb_chapters + 1)));
                if (grown == nullptr) {
                    // On failure the chapter not yet linked into the context is freed here.
                    avutil.av_dict_free(&copy->metadata);
                    avutil.av_free(copy);
                    throw MediaError("Not enough memory");
                }
                std::copy(output.chapters, output.chapters + output.nb_chapters, grown);
                grown[output.nb_chapters] = copy;
                avutil.av_free(output.chapters);
                output.chapters = grown;
                ++output.nb_chapters;
            }
        }
    }
}

// Builds the stream's bitstream filters in the order named: each gets the stream's current
// parameters and the time base the one before it puts out, and after init the stream's parameters
// are replaced by the filter's output. A name that does not parse or a filter that fails to start
// is fatal.
void TranscodeSession::PrepareBitstreamFilters(OutputStreamState& output) {
    // Encoded streams start from the encoder's time base, copied streams from the stream's.
    AVRational timeBase =
        output.encoder != nullptr ? output.encoder->time_base : output.stream->time_base;
    for (const std::string& name : output.bitstreamFilterNames) {
        AVBSFContext* filter = nullptr;
        if (avcodec.av_bsf_list_parse_str(name.c_str(), &filter) < 0 || filter == nullptr) {
            throw MediaError("Unknown bitstream filter " + name);
        }
        BsfContextPtr owned(filter);
        avcodec.avcodec_parameters_copy(filter->par_in, output.stream->codecpar);
        filter->time_base_in = timeBase;
        if (avcodec.av_bsf_init(filter) < 0) {
            throw MediaError("Error initializing bitstream filter: " + name);
        }
        avcodec.avcodec_parameters_copy(output.stream->codecpar, filter->par_out);
        timeBase = filter->time_base_out;
        output.bitstreamFilters.push_back(std::move(owned));
    }
}

void TranscodeSession::WriteHeaders() {
    for (auto& output : outputStreams_) {
        // Filters come before the headers because each one rewrites the stream parameters a header
        // is written from; in join mode only the first file's streams get them.
        if (output->fileIndex == 0 || !engine_.JoinMode()) {
            PrepareBitstreamFilters(*output);
        }
    }
    // Starts false when there are no outputs, so no SDP is printed then.
    bool everyOutputIsRtp = engine_.OutputCount() > 0;
    for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
        if (engine_.JoinMode() && entry > 0) {
            break;
        }
        AVFormatContext* context = engine_.Output(entry).context;
        media::ForgetLibraryErrors();
        if (avformat.avformat_write_header(context, nullptr) < 0) {
            const std::string reason = media::LibraryErrors();
            const std::string message =
                reason.empty() ? Format(
                                     "Could not write header for output file #%d (incorrect codec "
                                     "parameters ?)",
                                     entry)
                               : Format("Could not write header for output file #%d: %s", entry,
                                        reason.c_str());
            Log(media::LogLevel::llError, message);
            throw MediaError(message);
        }
        // The SDP is printed only when every header written was for the rtp format.
        everyOutputIsRtp = everyOutputIsRtp && std::string(context->oformat->name) == "rtp";
    }
    headersWritten_ = true;
    if (everyOutputIsRtp) {
        std::vector<AVFormatContext*> contexts;
        for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
            contexts.push_back(engine_.Output(entry).context);
        }
        // Zeroed first, so the logged text is a terminated string even if av_sdp_create writes
        // nothing.
        char sdp[16384] = {};
        avformat.av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp, sizeof sdp);
        Log(media::LogLevel::llInfo, std::string("SDP:\r\n") + sdp);
    }
}

// Dumps the output formats (only the first in join mode) at any verbosity, then lists the stream
// mapping only when verbose is not negative. A sync stream is listed only when it differs from the
// source.
void TranscodeSession::LogStreamMapping(media::LogLevel level) const {
    for (int entry = 0; entry < engine_.OutputCount(); ++entry) {
        if (engine_.JoinMode() && entry > 0) {
            break;
        }
        const OutputFile& file = engine_.Output(entry);
        avformat.av_dump_format(file.context, entry, file.fileName.c_str(), 1);
    }
    if (options_.verbose < 0) {
        return;
    }
    Log(level, "Stream mapping:");
    for (const auto& output : outputStreams_) {
        const InputStreamState& source = *inputStreams_[output->sourceIndex];
        std::string line =
            Format("  Stream #%d.%d -> #%d.%d (%s)", source.fileIndex, source.streamIndex,
                   output->fileIndex, output->streamIndex, TypeName(output->stream).c_str());
        if (output->syncSource != nullptr && output->syncSource != &source) {
            line += Format(" [sync #%d.%d (%s)]", output->syncSource->fileIndex,
                           output->syncSource->streamIndex,
                           TypeName(output->syncSource->stream).c_str());
        }
        Log(level, line);
    }
}

// Holds the codec lock for the whole teardown. The two-pass buffer of every encoder is released
// whether or not it was opened, but only opened encoders are freed; every decoder is freed.
void TranscodeSession::CloseCodecs() {
    std::scoped_lock lock(media::CodecLock());
    for (auto& output : outputStreams_) {
        OutputStream& stream = *output->output;
        if (stream.encoder) {
            avutil.av_freep(&stream.encoder->stats_in);
        }
        if (stream.encoderOpen) {
            stream.encoder.reset();
            stream.encoderOpen = false;
        }
        // The state's encoder pointer points into the OutputStream's encoder and is cleared so
        // nothing uses it after this.
        output->encoder = nullptr;
    }
    for (auto& input : inputStreams_) {
        input->decoder.reset();
    }
}

}  // namespace quillo::converter
