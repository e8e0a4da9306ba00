// Opening an input: probing it, positioning it, and taking its picture and sound parameters
// as the defaults of the outputs.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
}

#include "converter/codec_lookup.h"
#include "converter/transcoder.h"
#include "media/codec_lock.h"
#include "media/keyframe_search.h"
#include "media/library_bindings.h"
#include "media/library_error.h"
#include "media/media_probe.h"
#include "media/media_url.h"
#include "media/source_picture.h"
#include "media/timeline_origin.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avformat;
using media::lib::avutil;

// Demuxer options that describe raw and capture inputs, set only for formats that have them.
void SetFormatParameter(AVDictionary** parameters, const AVInputFormat* format, const char* name,
                        const std::string& value) {
    // With no format forced the pointer is null and nothing is set, so a probed input gets none of
    // these parameters. The lookup uses a fake object because the demuxer's private context does
    // not exist until the input is opened.
    const AVClass* formatClass = format != nullptr ? format->priv_class : nullptr;
    if (formatClass != nullptr &&
        avutil.av_opt_find(&formatClass, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr) {
        // Flags 0 replace an earlier value of the same key, so the last call for a name wins.
        avutil.av_dict_set(parameters, name, value.c_str(), 0);
    }
}

// How far before the key picture at the start a file without an index is entered: its
// muxer may have placed the sound of a moment up to this much earlier than the picture.
constexpr std::int64_t SoundLead = 1'000'000;

// Where to seek (backward) for a start position, in microseconds of the file's time stamps.
// A file with an index lands on the key picture at or before it. Broadcast and disc formats
// (MPEG-TS, MPEG-PS) have none: seeking searches their time stamps and lands near the
// position, maybe past that key picture, so the key picture is looked up first and the file
// entered a little before it. What comes before the start is left out afterwards.
std::int64_t EntryPoint(AVFormatContext& context, std::int64_t position) {
    // Formats without the discontinuous-time-stamp flag get the position back unchanged, with no
    // sound lead.
    if ((context.iformat->flags & AVFMT_TS_DISCONT) == 0) {
        return position;
    }
    AVStream** const end = context.streams + context.nb_streams;
    // The first stream in index order that is video, not discarded and not a cover-art picture. An
    // attached picture has no key pictures along the time line to search.
    AVStream** const video = std::find_if(context.streams, end, [](const AVStream* stream) {
        return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
               stream->discard != AVDISCARD_ALL && !media::IsCoverArt(*stream);
    });
    const std::optional<std::int64_t> key =
        video == end ? std::nullopt
                     : media::FindKeyframeAtOrBefore(
                           context, static_cast<int>(video - context.streams), position);
    // Example: start 10'000'000 with the key picture found at 9'600'000 gives an entry of
    // 8'600'000. If there is no such video stream or no key picture is found, the lead is taken
    // from the position itself: 9'000'000.
    return key.value_or(position) - SoundLead;
}

}  // namespace

// Errors tied to this input (file limit, bad codec name, open or probe failure, missing program)
// return false with lastErrorMessage_ set. An unknown format, a failed allocation or an unknown
// stream type throw MediaError. Options that belong to one input (format, program, start, codec
// names, channel, time stamp scale) are used here and then cleared, so the next input does not
// inherit them.
bool Transcoder::OpenInput(const std::string& fileName) {
    RequireLibraries();
    // At most MaxFiles inputs: the check runs before anything is allocated, so a refused input
    // leaks nothing.
    if (static_cast<int>(inputs_.size()) >= MaxFiles) {
        lastErrorMessage_ = "max input files " + std::to_string(MaxFiles) + " reached";
        return false;
    }

    const AVInputFormat* format = nullptr;
    if (!options_.fileFormat.empty()) {
        format = avformat.av_find_input_format(options_.fileFormat.c_str());
        if (format == nullptr) {
            throw MediaError("Unknown input format: \"" + options_.fileFormat + "\"");
        }
        // The forced format applies to this input only; the next one is probed unless -f is given
        // again.
        options_.fileFormat.clear();
    }

    // Allocated here rather than by the open call, so the forced decoders and flags below are in
    // place before the demuxer reads anything.
    media::FormatContextPtr context(avformat.avformat_alloc_context());
    if (!context) {
        throw MediaError("avformat_alloc_context failed");
    }

    media::Dictionary parameters;
    SetFormatParameter(parameters.Address(), format, "sample_rate",
                       std::to_string(options_.audioSampleRate));
    SetFormatParameter(parameters.Address(), format, "channels",
                       std::to_string(options_.audioChannels));
    if (options_.frameRate.num > 0 && options_.frameRate.den > 0) {
        SetFormatParameter(
            parameters.Address(), format, "framerate",
            std::to_string(options_.frameRate.num) + "/" + std::to_string(options_.frameRate.den));
    }
    if (options_.frameWidth > 0 && options_.frameHeight > 0) {
        SetFormatParameter(
            parameters.Address(), format, "video_size",
            std::to_string(options_.frameWidth) + "x" + std::to_string(options_.frameHeight));
    }
    if (options_.framePixelFormat != AV_PIX_FMT_NONE) {
        SetFormatParameter(parameters.Address(), format, "pixel_format",
                           avutil.av_get_pix_fmt_name(options_.framePixelFormat));
    }
    if (options_.videoChannel != 0) {
        SetFormatParameter(parameters.Address(), format, "channel",
                           std::to_string(options_.videoChannel));
    }
    if (!options_.videoStandard.empty()) {
        SetFormatParameter(parameters.Address(), format, "standard", options_.videoStandard);
    }
    if (options_.loopInput) {
        SetFormatParameter(parameters.Address(), format, "loop", "1");
    }
    // Only options flagged for decoding are copied onto the input context.
    libraryOptions_->CopyContainerOptions(*context, AV_OPT_FLAG_DECODING_PARAM);

    const AVCodec* videoDecoder = nullptr;
    const AVCodec* audioDecoder = nullptr;
    const AVCodec* subtitleDecoder = nullptr;
    // An unknown codec name fails this input without an exception, as the other open errors do.
    try {
        videoDecoder =
            FindCodec(options_.videoCodecName, AVMEDIA_TYPE_VIDEO, false, options_.videoStreamCopy);
        audioDecoder =
            FindCodec(options_.audioCodecName, AVMEDIA_TYPE_AUDIO, false, options_.audioStreamCopy);
        subtitleDecoder = FindCodec(options_.subtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false,
                                    options_.subtitleStreamCopy);
    } catch (const MediaError& error) {
        lastErrorMessage_ = error.what();
        return false;
    }
    // A decoder set on the context is used while probing instead of the one the stream's codec id
    // would pick.
    if (videoDecoder != nullptr) {
        context->video_codec_id = videoDecoder->id;
        context->video_codec = videoDecoder;
    }
    if (audioDecoder != nullptr) {
        context->audio_codec_id = audioDecoder->id;
        context->audio_codec = audioDecoder;
    }
    if (subtitleDecoder != nullptr) {
        context->subtitle_codec_id = subtitleDecoder->id;
        context->subtitle_codec = subtitleDecoder;
    }
    context->flags |= AVFMT_FLAG_NONBLOCK;
    // Runs after the forced video decoder, so for "-f pgmyuv" this codec id wins over any -vcodec
    // id.
    if (options_.pgmyuvCompatibility) {
        context->video_codec_id = AV_CODEC_ID_PGMYUV;
    }

    auto input = std::make_unique<InputFile>();
    input->fileName = fileName;
    // release() hands the context to Open. From here on it is reached only through
    // input->input.Context().
    const int opened = input->input.Open(media::MakeMediaURL(fileName), format,
                                         parameters.Address(), context.release());
    if (opened < 0) {
        lastErrorMessage_ = media::FormatLibraryError(fileName, opened);
        return false;
    }
    AVFormatContext* ic = input->input.Context();

    if (options_.programId != 0) {
        const AVProgram* chosen = nullptr;
        // No break: if several programs share the id, the last one wins.
        for (unsigned p = 0; p < ic->nb_programs; ++p) {
            if (ic->programs[p]->id == options_.programId) {
                chosen = ic->programs[p];
            }
        }
        // Cleared before the check, so a failed lookup does not carry the id over to the next
        // input.
        options_.programId = 0;
        if (chosen == nullptr) {
            lastErrorMessage_ = "Specified program id not found";
            return false;
        }
        // Every stream is dropped first, then only the chosen program's streams are read again.
        // Streams belonging to no program stay dropped.
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            ic->streams[s]->discard = AVDISCARD_ALL;
        }
        for (unsigned s = 0; s < chosen->nb_stream_indexes; ++s) {
            ic->streams[chosen->stream_index[s]]->discard = AVDISCARD_DEFAULT;
        }
        for (unsigned p = 0; p < ic->nb_programs; ++p) {
            if (ic->programs[p] != chosen) {
                ic->programs[p]->discard = AVDISCARD_ALL;
            }
        }
        input->programSelected = true;
    }

    int probed;
    {
        // Probing opens decoders, so it runs under the shared codec lock.
        std::scoped_lock lock(media::CodecLock());
        probed = avformat.avformat_find_stream_info(ic, nullptr);
    }
    // With verbose below 0 a failed probe is not fatal, and opening goes on with whatever stream
    // details were found.
    if (probed < 0 && options_.verbose >= 0) {
        lastErrorMessage_ = fileName + ": could not find codec parameters";
        Log(media::LogLevel::llVerbose, lastErrorMessage_);
        return false;
    }

    // Video sizes are shifted down by lowres: 1920x1080 with lowres 1 gives 960x540.
    std::int64_t lowResolution = 0;
    avutil.av_opt_get_int(&libraryOptions_->Codec(AVMEDIA_TYPE_VIDEO), "lowres", 0, &lowResolution);
    input->forcedDecoders.assign(ic->nb_streams, nullptr);
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
        AVStream* stream = ic->streams[s];
        const AVCodecParameters& codec = *stream->codecpar;
        switch (codec.codec_type) {
            case AVMEDIA_TYPE_AUDIO:
                // Each audio stream overwrites these, so the last audio stream in the file sets
                // the defaults. A layout that is not in native order gives mask 0.
                options_.audioChannelLayout =
                    codec.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codec.ch_layout.u.mask : 0;
                options_.audioChannels = codec.ch_layout.nb_channels;
                options_.audioSampleRate = codec.sample_rate;
                options_.audioSampleFormat = static_cast<AVSampleFormat>(codec.format);
                // Cleared so these values count as taken from the input, not as given by the user.
                options_.audioChannelsGiven = false;
                options_.audioSampleRateGiven = false;
                input->forcedDecoders[s] = audioDecoder;
                if (options_.audioDisable) {
                    stream->discard = AVDISCARD_ALL;
                }
                break;
            case AVMEDIA_TYPE_VIDEO: {
                // Outputs default to the picture as it is shown: turned upright when asked.
                media::SourcePicture picture = media::SourcePictureOf(*stream);
                // With rotation zeroed, the upright sizes are the stored sizes.
                if (!options_.autoRotate) {
                    picture.Rotation = 0;
                }
                options_.frameWidth = picture.UprightWidth() >> lowResolution;
                options_.frameHeight = picture.UprightHeight() >> lowResolution;
                // Display aspect is the sample aspect times width over height: sample aspect 1:1
                // at 1920x1080 gives 1.777. Unknown sizes keep an earlier nonzero ratio, or else
                // 4:3.
                if (codec.width != 0 && codec.height != 0) {
                    options_.frameAspectRatio = av_q2d(picture.UprightSampleAspect()) *
                                                picture.UprightWidth() / picture.UprightHeight();
                } else if (options_.frameAspectRatio == 0.0) {
                    options_.frameAspectRatio = 4.0 / 3.0;
                }
                // An unknown pixel format becomes the enum's value 0 rather than staying NONE.
                options_.framePixelFormat = codec.format == AV_PIX_FMT_NONE
                                                ? static_cast<AVPixelFormat>(0)
                                                : static_cast<AVPixelFormat>(codec.format);
                options_.frameRate = stream->r_frame_rate;
                input->forcedDecoders[s] = videoDecoder;
                // With -coverart on, a cover-art picture stays readable even under -vn.
                if (options_.videoDisable && !(options_.coverArt && media::IsCoverArt(*stream))) {
                    stream->discard = AVDISCARD_ALL;
                } else if (options_.videoDiscard != 0) {
                    // videoDiscard is taken as an AVDiscard level as it stands.
                    stream->discard = static_cast<AVDiscard>(options_.videoDiscard);
                }
                break;
            }
            // Data streams share the subtitle decoder and the subtitle switch.
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_SUBTITLE:
                input->forcedDecoders[s] = subtitleDecoder;
                if (options_.subtitleDisable) {
                    stream->discard = AVDISCARD_ALL;
                }
                break;
            case AVMEDIA_TYPE_ATTACHMENT:
            case AVMEDIA_TYPE_UNKNOWN:
                break;
            default:
                throw MediaError("invalid codec_type");
        }
    }

    // The output's time starts where the earliest stream it takes starts: a sound that starts
    // late in a file whose picture is left out is all there is, and starts the output.
    const std::int64_t origin = media::TimelineOrigin(*ic);
    // Start times are given from the input's own origin. Example: origin 1'400'000 and -ss 10 seek
    // to 11'400'000.
    const std::int64_t seekPosition = options_.startTime + origin;
    if (options_.startTime != 0) {
        input->startsLater = !options_.copyTimestamps;
        const std::int64_t entry = EntryPoint(*ic, seekPosition);
        // A failed seek is only logged, and only when verbose is above 0. Reading then starts from
        // wherever the file is.
        if (avformat.av_seek_frame(ic, -1, entry, AVSEEK_FLAG_BACKWARD) < 0 &&
            options_.verbose > 0) {
            char seconds[64];
            std::snprintf(seconds, sizeof seconds, "%0.3f", seekPosition / 1e6);
            Log(media::LogLevel::llVerbose, fileName + ": could not seek to position " + seconds);
        }
        options_.startTime = 0;
    }

    // The total is the longest input duration, or a longer -t.
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > totalDuration_) {
        totalDuration_ = ic->duration;
    }
    // Without -copyts the seek position maps to the input offset. Example: offset 0 and seek
    // 11'400'000 give -11'400'000, so a packet at 11.4 s lands at 0.
    input->timeOffset = options_.copyTimestamps ? options_.inputTimeOffset
                                                : options_.inputTimeOffset - seekPosition;
    if (!options_.copyTimestamps && ic->duration > 0 &&
        ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        // The time line puts the start time (the seek position) at the input's time offset.
        input->statedStart = options_.inputTimeOffset;
        // Example: offset -11'400'000, start_time 1'400'000 and duration 60'000'000 give an end of
        // 50'000'000.
        input->statedEnd = input->timeOffset +
                           (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0) + ic->duration;
    }
    input->timestampScale = options_.inputTimestampScale;
    // The per-stream scale moves to this input, and the option goes back to its default.
    options_.inputTimestampScale = OptionState{}.inputTimestampScale;

    if (options_.verbose >= 0) {
        // The index shown is the count before this input is added, so the first input is 0.
        avformat.av_dump_format(ic, static_cast<int>(inputs_.size()), fileName.c_str(), 0);
    }
    // An identity is kept only for regular files. Devices, pipes and URLs are never checked later.
    if (struct stat file{}; stat(fileName.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
        input->opened = InputFile::Identity{.device = file.st_dev, .inode = file.st_ino};
    }
    inputs_.push_back(std::move(input));
    options_.videoChannel = 0;
    options_.videoCodecName.clear();
    options_.audioCodecName.clear();
    options_.subtitleCodecName.clear();
    return true;
}

// Throws for the first queued input whose path is now missing or names a different device or
// inode. Inputs without a recorded identity are skipped.
void Transcoder::CheckSourcesUnchanged() const {
    for (const auto& input : inputs_) {
        if (!input->opened) {
            continue;
        }
        struct stat now {};
        if (stat(input->fileName.c_str(), &now) != 0) {
            throw MediaError("the source was removed or renamed after it was queued");
        }
        if (now.st_dev != input->opened->device || now.st_ino != input->opened->inode) {
            throw MediaError(
                "the source was replaced by another file after it was queued; start again to "
                "convert the new one");
        }
    }
}

}  // namespace quillo::converter
