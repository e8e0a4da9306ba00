// Opening an output: its container, the streams it gets and their encoder settings, its
// metadata and its file.

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

extern "C" {
#include <libavutil/opt.h>
}

#include "converter/codec_lookup.h"
#include "converter/container_fit.h"
#include "converter/transcoder.h"
#include "media/library_bindings.h"
#include "media/library_error.h"
#include "media/media_probe.h"
#include "media/media_text.h"
#include "media/media_url.h"
#include "media/value_text.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avcodec;
using media::lib::avformat;
using media::lib::avutil;

// Walks the list up to its AV_PIX_FMT_NONE terminator, which the list must have, and returns the
// number of entries before it; a list of {YUV420P, NONE} gives 1.
std::size_t PixelFormatCount(const AVPixelFormat* formats) {
    std::size_t count = 0;
    while (formats[count] != AV_PIX_FMT_NONE) {
        ++count;
    }
    return count;
}

// A channel layout that releases what it holds.
struct ChannelLayout {
    // Starts zeroed so that uninit on destruction is harmless even when nothing was ever set.
    // Copying is deleted so no two objects uninit the same layout.
    AVChannelLayout value{};
    ChannelLayout() = default;
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;
    ~ChannelLayout() { avutil.av_channel_layout_uninit(&value); }
};

// Encoders that refuse more channels or a higher rate than this without listing what they
// take (0: no rate limit).
struct EncoderLimit {
    // Compared by exact text with the encoder's name.
    std::string_view name;
    // The most channels the encoder accepts; FitLayout falls back to the default layout of this
    // many channels.
    int channels;
    int rate;
};
// Consulted only for encoders that publish no layout or rate list; an encoder with a list never
// reaches this table.
constexpr EncoderLimit EncoderLimits[] = {{"wmav1", 2, 48000},
                                          {"wmav2", 2, 48000},
                                          {"adpcm_ima_wav", 2, 0},
                                          {"adpcm_ms", 2, 0},
                                          {"nellymoser", 1, 0}};

// Linear search by exact name; null when the encoder is not in the table, which means no limit
// applies.
const EncoderLimit* LimitOf(const AVCodec& codec) {
    for (const EncoderLimit& limit : EncoderLimits) {
        if (limit.name == codec.name) {
            return &limit;
        }
    }
    return nullptr;
}

// Falls back to a count such as "6 channels" when the library cannot describe the layout.
std::string LayoutName(const AVChannelLayout& layout) {
    char name[128] = {};
    if (avutil.av_channel_layout_describe(&layout, name, sizeof name) < 0) {
        return std::to_string(layout.nb_channels) + " channels";
    }
    return name;
}

// Gives layout one the encoder takes: itself when it does; else, in this order, a layout of as
// many channels, stereo, mono or the encoder's first. A down-mix by the resampler's standard
// coefficients makes the sound fit. False when layout stays as it was.
bool FitLayout(const AVCodec& codec, AVChannelLayout& layout) {
    // With no published list only the limit table decides. For example, wmav2 with 6 channels
    // becomes the default 2-channel layout and returns true, while 2 or fewer channels, or an
    // encoder not in the table, is left unchanged.
    if (codec.ch_layouts == nullptr) {
        const EncoderLimit* limit = LimitOf(codec);
        if (limit == nullptr || layout.nb_channels <= limit->channels) {
            return false;
        }
        // Uninit before default so that anything a custom layout holds is released first.
        avutil.av_channel_layout_uninit(&layout);
        avutil.av_channel_layout_default(&layout, limit->channels);
        return true;
    }
    const AVChannelLayout* sameCount = nullptr;
    const AVChannelLayout* stereo = nullptr;
    const AVChannelLayout* mono = nullptr;
    // The encoder's list ends at an entry with zero channels.
    for (const AVChannelLayout* offered = codec.ch_layouts; offered->nb_channels != 0; ++offered) {
        // An exact match means the encoder takes the layout as it is. Return at once, before any
        // candidate matters.
        if (avutil.av_channel_layout_compare(offered, &layout) == 0) {
            return false;
        }
        const AVChannelLayout twoChannels = AV_CHANNEL_LAYOUT_STEREO;
        const AVChannelLayout oneChannel = AV_CHANNEL_LAYOUT_MONO;
        // Only the first entry of each kind is kept, so the encoder's earlier listing wins among
        // equals.
        if (sameCount == nullptr && offered->nb_channels == layout.nb_channels) {
            sameCount = offered;
        }
        if (stereo == nullptr && avutil.av_channel_layout_compare(offered, &twoChannels) == 0) {
            stereo = offered;
        }
        if (mono == nullptr && avutil.av_channel_layout_compare(offered, &oneChannel) == 0) {
            mono = offered;
        }
    }
    // Precedence example: a 6-channel layout offered to an encoder that lists only mono and stereo
    // has no same-count entry, so stereo is chosen.
    const AVChannelLayout* chosen = sameCount != nullptr ? sameCount
                                    : stereo != nullptr  ? stereo
                                    : mono != nullptr    ? mono
                                                         : codec.ch_layouts;
    // The old layout is released before the copy overwrites it.
    avutil.av_channel_layout_uninit(&layout);
    avutil.av_channel_layout_copy(&layout, chosen);
    return true;
}

// The rate the encoder is given: the one asked for when the encoder takes it; else the nearest
// higher rate it takes, else the nearest lower one.
int FitSampleRate(const AVCodec& codec, int rate) {
    // With no published list the table only caps the rate. For example, wmav2 asked for 96000 gets
    // 48000, while adpcm_ms, whose table rate is 0, keeps any rate.
    if (codec.supported_samplerates == nullptr) {
        const EncoderLimit* limit = LimitOf(codec);
        return limit != nullptr && limit->rate != 0 && rate > limit->rate ? limit->rate : rate;
    }
    int higher = 0;
    int lower = 0;
    // The rate list ends at a zero entry.
    for (const int* offered = codec.supported_samplerates; *offered != 0; ++offered) {
        if (*offered == rate) {
            return rate;
        }
        // Tracks the smallest listed rate above the one asked for.
        if (*offered > rate && (higher == 0 || *offered < higher)) {
            higher = *offered;
        }
        // Tracks the largest listed rate below the one asked for.
        if (lower < *offered && *offered < rate) {
            lower = *offered;
        }
    }
    // Example: 44100 against {8000, 16000, 48000} gives 48000, and 96000 against the same list
    // gives 48000 as the lower one. A list whose first entry is 0 yields 0.
    return higher != 0 ? higher : lower;
}

std::uint32_t CodecTag(const std::string& tag) {
    // The tag must hold at least four characters; only the first four are packed, the first in the
    // lowest byte.
    return MKTAG(tag[0], tag[1], tag[2], tag[3]);
}

// "2026-12-10T04:31:50.000000Z" for a count of seconds since 1970.
std::string IsoTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Broken down in UTC, so the text does not depend on the local time zone. The fraction of a
    // second is always written as zeros.
    gmtime_r(&time, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return text;
}

// Sets an option of the muxer when it has one of that name.
void SetMuxerOption(AVFormatContext& context, const char* name, std::int64_t value) {
    // Formats without private options, or without an option of this name, are skipped silently, so
    // asking for "loop" on a muxer that lacks it is no error.
    if (context.priv_data != nullptr &&
        avutil.av_opt_find(context.priv_data, name, nullptr, 0, 0) != nullptr) {
        avutil.av_opt_set_int(context.priv_data, name, value, 0);
    }
}

}  // namespace

// Stream and file options apply to the most recently opened output. Before any output is opened
// there is nothing to apply them to, so this throws.
OutputFile& Transcoder::LastOutput() {
    if (outputFiles_.empty()) {
        throw MediaError("At least one output file must be specified");
    }
    return *outputFiles_.back();
}

void Transcoder::AddVideoStream() {
    // Each of these adds one stream to the last opened output from the options set so far. Adding
    // the stream also resets the per-kind options it used.
    RequireLibraries();
    NewVideoStream(LastOutput());
}

void Transcoder::AddAudioStream() {
    RequireLibraries();
    NewAudioStream(LastOutput());
}

void Transcoder::AddSubtitleStream() {
    RequireLibraries();
    NewSubtitleStream(LastOutput());
}

// Returns the new number of output entries, or -1 with lastErrorMessage_ set. On failure both
// lists are cut back to the sizes recorded here, so a failed open leaves no trace.
int Transcoder::OpenOutput(const std::string& fileName, bool join) {
    RequireLibraries();
    const std::size_t entriesBefore = outputs_.size();
    const std::size_t filesBefore = outputFiles_.size();
    try {
        // After a join, the one output already receives every input, so no further output can
        // follow.
        if (join_) {
            throw MediaError("Cannot join more than one output file.");
        }
        // The limit counts entries, and a joined output holds one entry per input.
        if (outputs_.size() >= static_cast<std::size_t>(MaxFiles)) {
            throw MediaError("max output files " + std::to_string(MaxFiles) + " reached");
        }
        auto output = std::make_unique<OutputFile>();
        output->fileName = fileName;

        const AVOutputFormat* format = nullptr;
        if (!options_.fileFormat.empty()) {
            // Consumed by this output whether or not it exists.
            const std::string formatName = std::exchange(options_.fileFormat, {});
            format = avformat.av_guess_format(formatName.c_str(), nullptr, nullptr);
            if (format == nullptr) {
                throw MediaError("Requested output format '" + formatName +
                                 "' is not a suitable output format");
            }
        } else {
            // Without an explicit format, the format is guessed from the file name's extension.
            format = avformat.av_guess_format(nullptr, fileName.c_str(), nullptr);
            if (format == nullptr) {
                throw MediaError("Unable to find a suitable output format for '" + fileName + "'");
            }
        }
        const std::string url = media::MakeMediaURL(fileName);
        if (avformat.avformat_alloc_output_context2(&output->context, format, nullptr,
                                                    url.c_str()) < 0) {
            throw MediaError("avformat_alloc_context failed");
        }

        // Streams are created before the file is listed. A throw here therefore destroys the
        // unowned output directly when this function returns.
        CreateOutputStreams(*output);

        // A zero timestamp means no creation time is written.
        if (options_.recordingTimestamp != 0) {
            avutil.av_dict_set(&output->context->metadata, "creation_time",
                               IsoTime(options_.recordingTimestamp).c_str(), 0);
        }
        // Last added first, each replacing: of two values for one key the first wins.
        for (auto pair = options_.metadata.rbegin(); pair != options_.metadata.rend(); ++pair) {
            avutil.av_dict_set(&output->context->metadata, pair->first.c_str(),
                               pair->second.c_str(), 0);
        }
        // Cleared so that metadata given before this output does not carry over to the next.
        options_.metadata.clear();

        OutputFile& added = *output;
        // Listed before the checks below, so that a throw from them is undone by the resizes in
        // the handler.
        outputFiles_.push_back(std::move(output));
        outputs_.push_back(&added);

        // Formats that write numbered files, such as image sequences, need a number pattern in the
        // name. A name without one is refused with EDOM.
        if ((format->flags & AVFMT_NEEDNUMBER) != 0 &&
            avformat.av_filename_number_test(fileName.c_str()) == 0) {
            throw MediaError(media::FormatLibraryError(fileName, AVERROR(EDOM)));
        }
        RefuseInputAsOutput(fileName);
        PlanOutputFile(added);

        AVFormatContext& context = *added.context;
        // Seconds become microseconds, so a value of 0.5 becomes 500000. The max_delay field is
        // also in microseconds.
        SetMuxerOption(context, "preload", static_cast<std::int64_t>(options_.muxPreload * 1e6));
        context.max_delay = static_cast<int>(options_.muxMaxDelay * 1e6);
        SetMuxerOption(context, "loop", options_.loopOutput);
        context.flags |= AVFMT_FLAG_NONBLOCK;
        libraryOptions_->CopyContainerOptions(context, AV_OPT_FLAG_ENCODING_PARAM);
        libraryOptions_->ApplyContainerPrivateOptions(context);
        // Stream ids set for this output do not apply to the next output's streams.
        options_.streamIdMap.fill(0);

        // A join needs at least two inputs. With one input the flag is ignored and the output
        // stays an ordinary one.
        if (join && inputs_.size() > 1) {
            join_ = true;
            std::int64_t sum = 0;
            for (const auto& input : inputs_) {
                const std::int64_t duration = input->input.Context()->duration;
                // Unknown or non-positive durations add nothing. For example, inputs of 10 s and
                // of unknown length sum to 10 s in AV_TIME_BASE units.
                if (duration != AV_NOPTS_VALUE && duration > 0) {
                    sum += duration;
                }
            }
            // When no input has a known duration, -1 marks the total as unknown rather than zero.
            totalDuration_ = sum == 0 ? -1 : sum;
            // One extra entry per extra input, all pointing at the same file. Three joined inputs
            // thus give three entries, and the return value counts them.
            for (std::size_t i = 1; i < inputs_.size(); ++i) {
                outputs_.push_back(&added);
            }
        }
    } catch (const MediaError& error) {
        // Entries are cut first so that no raw pointer outlives the file it points to when the
        // owning list is cut next.
        outputs_.resize(entriesBefore);
        outputFiles_.resize(filesBefore);
        lastErrorMessage_ = error.what();
        return -1;
    }
    return static_cast<int>(outputs_.size());
}

void Transcoder::RefuseInputAsOutput(const std::string& fileName) const {
    // Opening an output empties its file: that must never be a file being read.
    struct stat output {};
    // An output that does not exist yet cannot be any input, so there is nothing to compare.
    if (stat(fileName.c_str(), &output) != 0) {
        return;
    }
    for (std::size_t index = 0; index < inputs_.size(); ++index) {
        struct stat input {};
        // Comparing device and inode catches the same file reached by another name, a link or a
        // relative path. Inputs that cannot be examined are skipped.
        if (stat(inputs_[index]->fileName.c_str(), &input) == 0 && input.st_dev == output.st_dev &&
            input.st_ino == output.st_ino) {
            // The input number given is its zero-based position.
            throw MediaError("Output file '" + fileName + "' is the same file as input file #" +
                             std::to_string(index));
        }
    }
}

void Transcoder::PlanOutputFile(OutputFile& output) const {
    const AVFormatContext& context = *output.context;
    // No-file formats, standard output ("-") and names that are not plain files get no partial
    // name and are written directly.
    if ((context.oformat->flags & AVFMT_NOFILE) != 0 || output.fileName == "-" ||
        !media::NamesPlainFile(output.fileName)) {
        return;
    }
    struct stat existing {};
    if (stat(output.fileName.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return;  // a device or a pipe is written as it is
        }
        // Marks that publishing must replace an existing regular file.
        output.replaces = true;
    }
    // A folder that is not there, or not one to write in, is refused now, as opening the
    // file would refuse it.
    const std::filesystem::path folder = std::filesystem::path(output.fileName).parent_path();
    // A bare file name has an empty parent path, so the current folder is checked instead.
    const std::string where = folder.empty() ? std::string(".") : folder.string();
    struct stat place {};
    int reason = 0;
    // Reasons in order: the folder cannot be examined, it is no folder, or it cannot be written or
    // entered. Only the first found is reported.
    if (stat(where.c_str(), &place) != 0) {
        reason = errno;
    } else if (!S_ISDIR(place.st_mode)) {
        reason = ENOTDIR;
    } else if (access(where.c_str(), W_OK | X_OK) != 0) {
        reason = errno;
    }
    if (reason != 0) {
        throw MediaError(media::FormatLibraryError(output.fileName, AVERROR(reason)));
    }
    // Made absolute now: the task may run after the working folder changed.
    std::error_code unknown;
    const std::filesystem::path target = std::filesystem::absolute(output.fileName, unknown);
    // If the path cannot be made absolute, the name is kept as given.
    output.finalName = unknown ? output.fileName : target.string();
    // Writing goes to this partial name. FinishOutputFiles later moves the result to finalName.
    output.partName = PartialName(output.finalName).string();
}

void Transcoder::CheckRoomFor(const OutputFile& output) {
    // A needed size of zero or less turns the check off.
    if (options_.neededBytes <= 0) {
        return;
    }
    // The planned absolute name is preferred, so the folder examined is the one the file will
    // really be in.
    const std::filesystem::path target(output.finalName.empty() ? output.fileName
                                                                : output.finalName);
    const std::filesystem::path folder = target.parent_path();
    struct statvfs room {};
    if (statvfs(folder.c_str(), &room) != 0) {
        return;  // opening the file tells what is wrong with the folder
    }
    // Free space is the blocks available to unprivileged writers times the fragment size; for
    // example, 1000 blocks of 4096 bytes give 4096000 bytes.
    const LowSpace space{.folder = folder.string(),
                         .fileName = target.string(),
                         .neededBytes = options_.neededBytes,
                         .freeBytes = static_cast<std::int64_t>(room.f_bavail) *
                                      static_cast<std::int64_t>(room.f_frsize)};
    // The handler may accept the shortfall by returning true. With no handler, or on false, the
    // open is refused.
    if (space.freeBytes >= space.neededBytes || (onLowSpace_ && onLowSpace_(*this, space))) {
        return;
    }
    throw MediaError("not enough free space in " + space.folder + ": " +
                     target.filename().string() + " needs about " +
                     media::FormatFileSize(space.neededBytes) + ", " +
                     media::FormatFileSize(space.freeBytes) + " are free");
}

void Transcoder::OpenOutputFile(OutputFile& output) {
    AVFormatContext& context = *output.context;
    // Already opened (pb set or io held) or needing no file: calling again does nothing, so the
    // space check and the open each happen once.
    if ((context.oformat->flags & AVFMT_NOFILE) != 0 || context.pb != nullptr || output.io) {
        return;
    }
    CheckRoomFor(output);
    // The partial name, when planned, is what gets written; the final name is only reached when
    // publishing.
    const std::string& written = output.partName.empty() ? output.fileName : output.partName;
    int error = 0;
    const std::string url = media::MakeMediaURL(written);
    if (media::IsUnicodeURL(url)) {
        // The FileIo object is kept in the output because its I/O context becomes pb and must live
        // as long as the muxer writes.
        output.io = media::FileIo::Open(written, media::FileIo::Mode::Write, error);
        if (output.io) {
            context.pb = output.io->Context();
        }
    } else {
        error = avformat.avio_open(&context.pb, url.c_str(), AVIO_FLAG_WRITE);
    }
    if (error < 0) {
        // The user knows the file by its final name.
        throw MediaError(media::FormatLibraryError(output.fileName, error));
    }
    // The lock is taken only after the partial file opened successfully.
    if (!output.partName.empty()) {
        output.lock = std::make_unique<PartialLock>(output.partName);
        // Muxers that reopen their file by name (MP4's faststart) must find the one written.
        avutil.av_free(context.url);
        context.url = avutil.av_strdup(url.c_str());
    }
}

// I/O and lock are released before anything else, so the partial file is complete and unlocked
// before it is removed or renamed.
void Transcoder::FinishOutputFiles(bool keep) {
    for (auto& output : outputFiles_) {
        output->CloseIo();
        output->lock.reset();
        if (output->partName.empty()) {
            continue;  // written in place; closing removes it when it is no result
        }
        // Clearing partName here makes a second call skip this output.
        const std::string part = std::exchange(output->partName, std::string());
        // Not keeping the results, or an output already marked for removal, deletes the partial
        // file and marks the output as removed.
        if (!keep || output->removeWhenClosed) {
            unlink(part.c_str());
            output->removeWhenClosed = true;
            continue;
        }
        struct stat written {};
        if (stat(part.c_str(), &written) != 0) {
            // Its folder, or the file itself, was removed while the task wrote it.
            output->removeWhenClosed = true;
            throw MediaError(media::FormatLibraryError(output->fileName, AVERROR(errno)));
        }
        // A partial file of zero bytes is deleted rather than published.
        if (written.st_size == 0) {
            unlink(part.c_str());  // nothing was written: no file
            output->removeWhenClosed = true;
            continue;
        }
        std::filesystem::path published;
        // Publish returns an errno-style code, 0 on success. The published path may differ from
        // the final name.
        const int refused = Publish(part, output->finalName, output->replaces, published);
        if (refused != 0) {
            unlink(part.c_str());
            throw MediaError(media::FormatLibraryError(output->fileName, AVERROR(refused)));
        }
        // The output's name is updated so later messages name the file that really holds the
        // result.
        if (published != output->finalName) {
            Log(media::LogLevel::llWarning,
                output->fileName + " was made by someone else meanwhile; the output is " +
                    published.string());
            output->fileName = published.string();
        }
    }
}

void Transcoder::CreateOutputStreams(OutputFile& output) {
    // Maps belong to the output opened after them.
    if (!options_.streamMaps.empty()) {
        CreateMappedStreams(output, std::exchange(options_.streamMaps, {}));
        return;
    }
    const AVOutputFormat& format = *output.context->oformat;
    // A kind is wanted when it is to be copied, when the format has a default codec for it, or
    // when an encoder was named.
    bool wantVideo = options_.videoStreamCopy || format.video_codec != AV_CODEC_ID_NONE ||
                     !options_.videoCodecName.empty();
    bool wantAudio = options_.audioStreamCopy || format.audio_codec != AV_CODEC_ID_NONE ||
                     !options_.audioCodecName.empty();
    bool wantSubtitle = options_.subtitleStreamCopy || format.subtitle_codec != AV_CODEC_ID_NONE ||
                        !options_.subtitleCodecName.empty();
    if (!inputs_.empty()) {
        bool hasVideo = false;
        bool hasAudio = false;
        bool hasSubtitle = false;
        // A joined output reads the other inputs after the first, so only the first input decides.
        const std::size_t checked = join_ ? 1 : inputs_.size();
        for (std::size_t i = 0; i < checked; ++i) {
            const AVFormatContext* input = inputs_[i]->input.Context();
            for (unsigned s = 0; s < input->nb_streams; ++s) {
                switch (input->streams[s]->codecpar->codec_type) {
                    case AVMEDIA_TYPE_VIDEO:
                        // Cover art is no video; it shows only as a still picture.
                        hasVideo = hasVideo || !media::IsCoverArt(*input->streams[s]);
                        break;
                    case AVMEDIA_TYPE_AUDIO:
                        hasAudio = true;
                        break;
                    case AVMEDIA_TYPE_SUBTITLE:
                        hasSubtitle = true;
                        break;
                    case AVMEDIA_TYPE_DATA:
                    case AVMEDIA_TYPE_ATTACHMENT:
                    case AVMEDIA_TYPE_UNKNOWN:
                        break;
                    default:
                        // Any media type outside the listed ones, such as the count marker, is
                        // refused.
                        throw MediaError(
                            "check_audio_video_sub_inputs fail: invalid codec_type of input file");
                }
            }
        }
        // A still picture (cover art or black) needs sound to last as long as.
        wantVideo = wantVideo && (hasVideo || (options_.stillPicture && hasAudio));
        wantAudio = wantAudio && hasAudio;
        wantSubtitle = wantSubtitle && hasSubtitle;
    }
    // Runs the given member function on this output when the kind is wanted, prefixing any failure
    // with the kind's name.
    const auto create = [this, &output](bool wanted, const char* kind, auto newStream) {
        if (!wanted) {
            return;
        }
        try {
            (this->*newStream)(output);
        } catch (const MediaError& error) {
            throw MediaError(std::string("new_") + kind + "_stream fail: " + error.what());
        }
    };
    // Only for copied subtitles. The first subtitle stream not wholly discarded, in the first
    // input that has one, decides through FitSubtitleCopy whether subtitles are kept. The search
    // stops at that input.
    if (wantSubtitle && !options_.subtitleDisable && options_.subtitleStreamCopy) {
        // The run takes the inputs' first subtitles for the output's.
        const std::size_t checked = join_ ? 1 : inputs_.size();
        for (std::size_t i = 0; i < checked; ++i) {
            const AVFormatContext* input = inputs_[i]->input.Context();
            const auto first = std::find_if(
                input->streams, input->streams + input->nb_streams, [](const AVStream* stream) {
                    return stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE &&
                           stream->discard != AVDISCARD_ALL;
                });
            if (first != input->streams + input->nb_streams) {
                wantSubtitle = FitSubtitleCopy(output, **first);
                break;
            }
        }
    }
    // Creation order fixes stream indices: video, audio, subtitle, then cover art, so with all
    // four present they get indices 0 to 3.
    create(wantVideo && !options_.videoDisable, "video", &Transcoder::NewVideoStream);
    create(wantAudio && !options_.audioDisable, "audio", &Transcoder::NewAudioStream);
    create(wantSubtitle && !options_.subtitleDisable, "subtitle", &Transcoder::NewSubtitleStream);
    // Unlike the checks above, every input is searched for cover art, joined or not.
    const bool holdsCover = HoldsCoverArt(format);
    bool inputHasCover = false;
    for (const auto& input : inputs_) {
        const AVFormatContext* context = input->input.Context();
        for (unsigned s = 0; s < context->nb_streams; ++s) {
            inputHasCover = inputHasCover || media::IsCoverArt(*context->streams[s]);
        }
    }
    create(options_.coverArt && holdsCover && inputHasCover && !options_.audioDisable, "cover art",
           &Transcoder::NewCoverArtStream);
}

void Transcoder::NewCoverArtStream(OutputFile& output) {
    // Cover art is always copied: it gets no encoder and is added as a video stream.
    auto added = std::make_unique<OutputStream>();
    added->streamCopy = true;
    added->coverArt = true;
    AttachStream(output, std::move(added), AVMEDIA_TYPE_VIDEO);
}

std::unique_ptr<OutputStream> Transcoder::PrepareStream(const OutputFile& output, AVMediaType type,
                                                        const AVCodec* codec) const {
    auto added = std::make_unique<OutputStream>();
    added->codec = codec;
    // Any type other than video or audio takes the subtitle options. The options are read here, so
    // this must run before AttachStream resets them.
    added->bitstreamFilters = type == AVMEDIA_TYPE_VIDEO   ? options_.videoBitstreamFilters
                              : type == AVMEDIA_TYPE_AUDIO ? options_.audioBitstreamFilters
                                                           : options_.subtitleBitstreamFilters;
    added->streamCopy = type == AVMEDIA_TYPE_VIDEO   ? options_.videoStreamCopy
                        : type == AVMEDIA_TYPE_AUDIO ? options_.audioStreamCopy
                                                     : options_.subtitleStreamCopy;
    if (!added->streamCopy) {
        added->encoder.reset(avcodec.avcodec_alloc_context3(codec));
        if (!added->encoder) {
            throw MediaError("Could not alloc stream");
        }
        added->encoder->codec_type = type;
        // With no encoder chosen, the codec id is guessed from the format and file name.
        added->encoder->codec_id =
            codec != nullptr ? codec->id
                             : avformat.av_guess_codec(output.context->oformat, nullptr,
                                                       output.fileName.c_str(), nullptr, type);
        added->encoder->thread_count = 0;  // the libraries choose
        const std::string& tag = type == AVMEDIA_TYPE_VIDEO   ? options_.videoCodecTag
                                 : type == AVMEDIA_TYPE_AUDIO ? options_.audioCodecTag
                                                              : options_.subtitleCodecTag;
        // The tag is set on the encoder here. AttachStream also sets it on the stream's
        // parameters.
        if (!tag.empty()) {
            added->encoder->codec_tag = CodecTag(tag);
        }
    }
    return added;
}

OutputStream& Transcoder::AttachStream(OutputFile& output, std::unique_ptr<OutputStream> added,
                                       AVMediaType type) {
    // The stream-count limit is checked before the library adds anything, so refusing leaves the
    // context unchanged.
    if (output.context->nb_streams >= MaxStreams) {
        throw MediaError("Could not alloc stream");
    }
    AVStream* stream = avformat.avformat_new_stream(output.context, nullptr);
    if (stream == nullptr) {
        throw MediaError("Could not alloc stream");
    }
    // Nothing below can fail: the stream and the option state change together.
    added->stream = stream;
    // The id comes from the map by the stream's index; unset entries give 0.
    stream->id = options_.streamIdMap[stream->index];
    stream->codecpar->codec_type = type;
    stream->sample_aspect_ratio = added->sampleAspectRatio;
    stream->codecpar->sample_aspect_ratio = added->sampleAspectRatio;

    std::string* tag = nullptr;
    std::string* language = nullptr;
    // Resetting the per-kind options makes each later stream of that kind start from defaults. The
    // codec tag is not reset and also applies to later streams of that kind.
    switch (type) {
        case AVMEDIA_TYPE_VIDEO:
            tag = &options_.videoCodecTag;
            language = &options_.videoLanguage;
            options_.videoBitstreamFilters.clear();
            options_.videoDisable = false;
            options_.videoCodecName.clear();
            options_.videoStreamCopy = false;
            options_.framePixelFormat = AV_PIX_FMT_NONE;
            break;
        case AVMEDIA_TYPE_AUDIO:
            tag = &options_.audioCodecTag;
            language = &options_.audioLanguage;
            options_.audioBitstreamFilters.clear();
            options_.audioDisable = false;
            options_.audioCodecName.clear();
            options_.audioStreamCopy = false;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            tag = &options_.subtitleCodecTag;
            language = &options_.subtitleLanguage;
            options_.subtitleBitstreamFilters.clear();
            options_.subtitleDisable = false;
            options_.subtitleCodecName.clear();
            options_.subtitleStreamCopy = false;
            break;
        default:
            break;  // data and attachments: no option speaks of them
    }
    if (tag != nullptr && !tag->empty()) {
        stream->codecpar->codec_tag = CodecTag(*tag);
    }
    if (language != nullptr && !language->empty()) {
        avutil.av_dict_set(&stream->metadata, "language", language->c_str(), 0);
        // The language is used up by this stream only.
        language->clear();
    }
    // The output owns the stream from here on. The returned reference stays valid while the output
    // keeps it.
    output.streams.push_back(std::move(added));
    return *output.streams.back();
}

const AVCodec* Transcoder::ChooseEncoder(const OutputFile& output, AVMediaType type,
                                         const std::string& name, bool streamCopy) const {
    // A copied stream needs no encoder.
    if (streamCopy) {
        return nullptr;
    }
    // The strictness for the lookup comes from the codec options of this media type.
    const int strictness = libraryOptions_->Codec(type).strict_std_compliance;
    if (const AVCodec* named = FindCodec(name, type, true, false, strictness)) {
        return named;
    }
    // When no encoder was named, or none matched, the format's default codec for this file name is
    // used. The result is null when that codec has no encoder.
    const AVCodecID guessed = avformat.av_guess_codec(output.context->oformat, nullptr,
                                                      output.fileName.c_str(), nullptr, type);
    return guessed != AV_CODEC_ID_NONE ? avcodec.avcodec_find_encoder(guessed) : nullptr;
}

void Transcoder::NewVideoStream(OutputFile& output) {
    const AVCodec* codec = ChooseEncoder(output, AVMEDIA_TYPE_VIDEO, options_.videoCodecName,
                                         options_.videoStreamCopy);
    std::unique_ptr<OutputStream> prepared = PrepareStream(output, AVMEDIA_TYPE_VIDEO, codec);
    OutputStream& added = *prepared;

    // The picture's display shape as a pixel shape, in small terms.
    const double pixelAspect =
        options_.frameWidth != 0 && options_.frameHeight != 0
            ? options_.frameAspectRatio * options_.frameHeight / options_.frameWidth
            : options_.frameAspectRatio * 3.0 / 4.0;
    const AVRational sampleAspect = avutil.av_d2q(pixelAspect, 255);
    added.sampleAspectRatio = sampleAspect;

    // Crop bands, filters and every encoder setting below apply only when encoding. A copied
    // stream gets only the aspect.
    if (!added.streamCopy) {
        added.cropTop = options_.frameTopBand;
        added.cropBottom = options_.frameBottomBand;
        added.cropLeft = options_.frameLeftBand;
        added.cropRight = options_.frameRightBand;
        added.videoFilters = options_.videoFilters;
        AVCodecContext& encoder = *added.encoder;
        libraryOptions_->CopyCodecOptions(AVMEDIA_TYPE_VIDEO, encoder,
                                          AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        libraryOptions_->ApplyPrivateOptions(AVMEDIA_TYPE_VIDEO, encoder);
        const AVOutputFormat& format = *output.context->oformat;
        // Bit 1 forces a global header; a value of 0 follows the format's flag. Bit 2 asks for
        // local headers. Both flags are also set on the shared video options, so later copies of
        // those options carry them.
        if ((options_.videoGlobalHeader & 1) != 0 ||
            (options_.videoGlobalHeader == 0 && (format.flags & AVFMT_GLOBALHEADER) != 0)) {
            encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            libraryOptions_->Codec(AVMEDIA_TYPE_VIDEO).flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if ((options_.videoGlobalHeader & 2) != 0) {
            encoder.flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
            libraryOptions_->Codec(AVMEDIA_TYPE_VIDEO).flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        }

        // An unset or invalid rate becomes 25/1. Unless the rate is forced, it is then snapped to
        // the nearest rate the encoder lists; for example, 24/1 against {24000/1001, 25/1} gives
        // 24000/1001.
        AVRational frameRate = options_.frameRate.num > 0 && options_.frameRate.den > 0
                                   ? options_.frameRate
                                   : AVRational{25, 1};
        if (codec != nullptr && codec->supported_framerates != nullptr && !options_.forceFps) {
            frameRate = codec->supported_framerates[avutil.av_find_nearest_q_idx(
                frameRate, codec->supported_framerates)];
        }
        // The time base is the inverse of the frame rate, so 25/1 gives 1/25.
        encoder.time_base = av_inv_q(frameRate);
        encoder.framerate = frameRate;
        encoder.width = options_.frameWidth;
        encoder.height = options_.frameHeight;
        encoder.sample_aspect_ratio = sampleAspect;

        encoder.pix_fmt = options_.framePixelFormat;
        // An unlisted pixel format is replaced with the encoder's first listed one. The exception
        // is MJPEG below normal strictness, which keeps yuv420p or yuv422p.
        if (codec != nullptr && codec->pix_fmts != nullptr) {
            const bool listed =
                std::find(codec->pix_fmts, codec->pix_fmts + PixelFormatCount(codec->pix_fmts),
                          encoder.pix_fmt) != codec->pix_fmts + PixelFormatCount(codec->pix_fmts);
            const bool mjpegKeeps =
                codec->id == AV_CODEC_ID_MJPEG &&
                encoder.strict_std_compliance < FF_COMPLIANCE_NORMAL &&
                (encoder.pix_fmt == AV_PIX_FMT_YUV420P || encoder.pix_fmt == AV_PIX_FMT_YUV422P);
            if (!listed && !mjpegKeeps) {
                encoder.pix_fmt = codec->pix_fmts[0];
            }
        }
        // A GOP size of 0 makes every frame a key frame.
        if (options_.intraOnly) {
            encoder.gop_size = 0;
        }
        // The scale becomes a lambda; qscale 3 gives 3*FF_QP2LAMBDA. sameQuality sets the flag
        // even with a scale of 0.
        if (options_.videoQScale > 0 || options_.sameQuality) {
            encoder.flags |= AV_CODEC_FLAG_QSCALE;
            encoder.global_quality = static_cast<int>(FF_QP2LAMBDA * options_.videoQScale);
        }
        if (options_.intraMatrix) {
            // Copies go into library memory, so the encoder context owns them.
            encoder.intra_matrix = CopyMatrix(*options_.intraMatrix);
        }
        if (options_.interMatrix) {
            encoder.inter_matrix = CopyMatrix(*options_.interMatrix);
        }
        ApplyRateControlOverride(encoder);
        // When not set, the initial occupancy defaults to three quarters of the buffer; a buffer
        // of 1835008 gives 1376256.
        if (encoder.rc_initial_buffer_occupancy == 0) {
            encoder.rc_initial_buffer_occupancy = encoder.rc_buffer_size * 3 / 4;
        }
        // The option counts bits, the field counts bits above 8: 8 gives 0 and 10 gives 2.
        encoder.intra_dc_precision = options_.intraDcPrecision - 8;
        if (options_.psnr) {
            encoder.flags |= AV_CODEC_FLAG_PSNR;
        }
        if (options_.pass == 1) {
            encoder.flags |= AV_CODEC_FLAG_PASS1;
        } else if (options_.pass == 2) {
            encoder.flags |= AV_CODEC_FLAG_PASS2;
        }
    }
    AttachStream(output, std::move(prepared), AVMEDIA_TYPE_VIDEO);
}

void Transcoder::NewAudioStream(OutputFile& output) {
    const AVCodec* codec = ChooseEncoder(output, AVMEDIA_TYPE_AUDIO, options_.audioCodecName,
                                         options_.audioStreamCopy);
    std::unique_ptr<OutputStream> prepared = PrepareStream(output, AVMEDIA_TYPE_AUDIO, codec);

    // Keep the input's layout only when it has the channel count asked for.
    ChannelLayout layout;
    // The mask is used only when its set bits match the channel count asked for. A two-bit mask
    // with audioChannels 6 falls back to the default 6-channel layout.
    if (options_.audioChannelLayout != 0 &&
        std::popcount(options_.audioChannelLayout) == options_.audioChannels) {
        avutil.av_channel_layout_from_mask(&layout.value, options_.audioChannelLayout);
    } else {
        avutil.av_channel_layout_default(&layout.value, options_.audioChannels);
    }

    if (!prepared->streamCopy) {
        AVCodecContext& encoder = *prepared->encoder;
        libraryOptions_->CopyCodecOptions(AVMEDIA_TYPE_AUDIO, encoder,
                                          AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        libraryOptions_->ApplyPrivateOptions(AVMEDIA_TYPE_AUDIO, encoder);
        // After the copied options, which may carry a whole "flags" value.
        if ((output.context->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // Scales at or below -99999 leave the quality unset.
        if (options_.audioQScale > -99999.0F) {
            encoder.flags |= AV_CODEC_FLAG_QSCALE;
            encoder.global_quality = static_cast<int>(FF_QP2LAMBDA * options_.audioQScale);
        }
        // The name is taken before fitting so the warning can report both the layout asked for and
        // the one given.
        const std::string asked = LayoutName(layout.value);
        if (codec != nullptr && FitLayout(*codec, layout.value)) {
            Log(media::LogLevel::llWarning, std::string("The ") + codec->name +
                                                " encoder takes no " + asked + " sound: it gets " +
                                                LayoutName(layout.value));
        }
        avutil.av_channel_layout_uninit(&encoder.ch_layout);
        avutil.av_channel_layout_copy(&encoder.ch_layout, &layout.value);
        encoder.sample_fmt = options_.audioSampleFormat;
        encoder.sample_rate = options_.audioSampleRate;
        // An unlisted sample format is replaced with the encoder's first listed one.
        if (codec != nullptr && codec->sample_fmts != nullptr) {
            bool listed = false;
            for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE;
                 ++format) {
                listed = listed || *format == encoder.sample_fmt;
            }
            if (!listed) {
                encoder.sample_fmt = codec->sample_fmts[0];
            }
        }
        if (codec != nullptr) {
            // FitSampleRate may return 0 for an encoder whose list is empty. That value passes
            // through to the time base below.
            const int fitting = FitSampleRate(*codec, encoder.sample_rate);
            if (fitting != encoder.sample_rate) {
                Log(media::LogLevel::llWarning,
                    "Requested sampling rate unsupported using closest supported (" +
                        std::to_string(fitting) + ")");
                encoder.sample_rate = fitting;
            }
        }
        // The time base is one sample, so 44100 gives 1/44100. A rate of zero or less gives 1/1,
        // so the denominator is never zero.
        encoder.time_base = AVRational{1, encoder.sample_rate > 0 ? encoder.sample_rate : 1};
    }
    OutputStream& added = AttachStream(output, std::move(prepared), AVMEDIA_TYPE_AUDIO);
    // A copied stream has no encoder, so the layout and rate go to the stream's parameters, which
    // exist only after attaching.
    if (added.streamCopy) {
        AVCodecParameters& parameters = *added.stream->codecpar;
        avutil.av_channel_layout_copy(&parameters.ch_layout, &layout.value);
        parameters.sample_rate = options_.audioSampleRate;
    }
}

// Subtitles get only the copied and private options; there are no size or rate settings.
void Transcoder::NewSubtitleStream(OutputFile& output) {
    const AVCodec* codec = ChooseEncoder(output, AVMEDIA_TYPE_SUBTITLE, options_.subtitleCodecName,
                                         options_.subtitleStreamCopy);
    std::unique_ptr<OutputStream> prepared = PrepareStream(output, AVMEDIA_TYPE_SUBTITLE, codec);
    if (!prepared->streamCopy) {
        libraryOptions_->CopyCodecOptions(AVMEDIA_TYPE_SUBTITLE, *prepared->encoder,
                                          AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        libraryOptions_->ApplyPrivateOptions(AVMEDIA_TYPE_SUBTITLE, *prepared->encoder);
    }
    AttachStream(output, std::move(prepared), AVMEDIA_TYPE_SUBTITLE);
}

// The copy is owned by whoever holds the returned pointer. Once stored in an encoder, the encoder
// context frees it.
std::uint16_t* Transcoder::CopyMatrix(const QuantiserMatrix& matrix) const {
    // The codec context frees its matrices with the library's allocator.
    auto* copy = static_cast<std::uint16_t*>(avutil.av_malloc(sizeof(std::uint16_t) * 64));
    if (copy == nullptr) {
        throw MediaError("Not enough memory");
    }
    std::copy(matrix.begin(), matrix.end(), copy);
    return copy;
}

// Parses groups of "first,last,quality" separated by '/'. Each group must be exactly three
// integers with nothing after them; for example, "0,99,-50/100,199,4" gives two entries.
void Transcoder::ApplyRateControlOverride(AVCodecContext& encoder) const {
    if (options_.rcOverride.empty()) {
        return;
    }
    std::vector<RcOverride> overrides;
    std::size_t start = 0;
    // Running while start is at most the length lets a trailing '/' produce an empty group, which
    // fails to parse and throws. After the last group, start passes the end and the loop stops.
    while (start <= options_.rcOverride.size()) {
        std::size_t end = options_.rcOverride.find('/', start);
        if (end == std::string::npos) {
            end = options_.rcOverride.size();
        }
        const std::string group = options_.rcOverride.substr(start, end - start);
        int first = 0;
        int last = 0;
        int quality = 0;
        int consumed = 0;
        if (std::sscanf(group.c_str(), "%d,%d,%d%n", &first, &last, &quality, &consumed) != 3 ||
            consumed != static_cast<int>(group.size())) {
            throw MediaError("error parsing rc_override");
        }
        RcOverride entry{};
        entry.start_frame = first;
        entry.end_frame = last;
        // A positive quality is a fixed qscale. Zero or negative is a factor in percent, so -50
        // gives 0.5 and 0 gives 0.
        if (quality > 0) {
            entry.qscale = quality;
            entry.quality_factor = 1.0F;
        } else {
            entry.qscale = 0;
            entry.quality_factor = static_cast<float>(-quality) / 100.0F;
        }
        overrides.push_back(entry);
        start = end + 1;
    }
    // The overrides are copied to library memory because the encoder context frees its array that
    // way.
    auto* copy = static_cast<RcOverride*>(avutil.av_malloc(sizeof(RcOverride) * overrides.size()));
    if (copy == nullptr) {
        throw MediaError("Not enough memory");
    }
    std::copy(overrides.begin(), overrides.end(), copy);
    // Any earlier array is freed before the new one and its count replace it.
    avutil.av_freep(&encoder.rc_override);
    encoder.rc_override = copy;
    encoder.rc_override_count = static_cast<int>(overrides.size());
}

}  // namespace quillo::converter
