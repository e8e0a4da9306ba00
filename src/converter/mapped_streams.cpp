// Outputs whose streams maps name: one stream per map, of the kind of the input stream it
// names, with what the container cannot hold made to fit or left out.

#include <string>
#include <utility>
#include <vector>

#include "converter/container_fit.h"
#include "converter/transcoder.h"
#include "media/library_bindings.h"
#include "media/media_probe.h"
#include "media/media_text.h"

namespace quillo::converter {

namespace {

using media::MediaError;
using media::lib::avcodec;

// The codec options of one kind of stream, which making a stream uses up: every mapped stream
// of the kind gets them again, as one codec option speaks for all of them.
struct KindOptions {
    std::string codecName;
    bool streamCopy = false;
    std::vector<std::string> bitstreamFilters;
};

// Map 0.2 of an AAC stream gives "stream #0.2 (aac)".
std::string Described(const StreamMap& map, const AVStream& stream) {
    return "stream #" + std::to_string(map.fileIndex) + "." + std::to_string(map.streamIndex) +
           " (" + avcodec.avcodec_get_name(stream.codecpar->codec_id) + ")";
}

}  // namespace

// The per-kind options are saved before the loop and restored before each map, so every mapped
// stream gets the same choices even though making a stream uses them up. Invalid maps are skipped,
// and only the first is kept in missingSource. A failure is rethrown with the stream kind's name
// in front.
void Transcoder::CreateMappedStreams(OutputFile& output, const std::vector<StreamMap>& maps) {
    const KindOptions video{options_.videoCodecName, options_.videoStreamCopy,
                            options_.videoBitstreamFilters};
    const KindOptions audio{options_.audioCodecName, options_.audioStreamCopy,
                            options_.audioBitstreamFilters};
    const KindOptions subtitle{options_.subtitleCodecName, options_.subtitleStreamCopy,
                               options_.subtitleBitstreamFilters};
    const auto restore = [](const KindOptions& kind, std::string& name, bool& copy,
                            std::vector<std::string>& filters) {
        name = kind.codecName;
        copy = kind.streamCopy;
        filters = kind.bitstreamFilters;
    };
    for (const StreamMap& map : maps) {
        // With two inputs, a map of 2.0 fails the file index check.
        const bool known =
            map.fileIndex >= 0 && map.fileIndex < static_cast<int>(inputs_.size()) &&
            map.streamIndex >= 0 &&
            map.streamIndex < static_cast<int>(inputs_[map.fileIndex]->input.Context()->nb_streams);
        if (!known) {
            if (!output.missingSource) {
                output.missingSource = map;
            }
            continue;
        }
        const AVStream& source = *inputs_[map.fileIndex]->input.Context()->streams[map.streamIndex];
        // Every kind is restored, not just the source's. This undoes what the previous map
        // changed, such as the subtitle encoder FitSubtitleCopy picks.
        restore(video, options_.videoCodecName, options_.videoStreamCopy,
                options_.videoBitstreamFilters);
        restore(audio, options_.audioCodecName, options_.audioStreamCopy,
                options_.audioBitstreamFilters);
        restore(subtitle, options_.subtitleCodecName, options_.subtitleStreamCopy,
                options_.subtitleBitstreamFilters);
        try {
            AddMappedStream(output, map, source);
        } catch (const MediaError& error) {
            throw MediaError("new_" + media::MediaTypeName(source.codecpar->codec_type) +
                             "_stream fail: " + error.what());
        }
    }
    // Used up, as by streams made one at a time.
    for (auto* kind :
         {&options_.videoCodecName, &options_.audioCodecName, &options_.subtitleCodecName}) {
        kind->clear();
    }
    options_.videoStreamCopy = options_.audioStreamCopy = options_.subtitleStreamCopy = false;
    options_.videoBitstreamFilters.clear();
    options_.audioBitstreamFilters.clear();
    options_.subtitleBitstreamFilters.clear();
}

// Each created stream is expected to be the last in output.streams, where its source map is
// recorded. Disabled kinds and streams that are left out return first, without a stream, so no
// source map is set.
void Transcoder::AddMappedStream(OutputFile& output, const StreamMap& map, const AVStream& source) {
    const AVOutputFormat& format = *output.context->oformat;
    const AVCodecParameters& codec = *source.codecpar;
    const auto leaveOut = [&](const std::string& why) {
        Log(media::LogLevel::llInfo,
            output.fileName + ": " + Described(map, source) + " is left out: " + why);
    };
    switch (codec.codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // Cover art is kept even with videoDisable, as long as the container holds cover art
            // or attachments.
            if (media::IsCoverArt(source)) {
                if (!HoldsCoverArt(format) && !HoldsAttachments(format)) {
                    leaveOut(std::string("the ") + format.name + " format keeps no cover picture");
                    return;
                }
                NewCoverArtStream(output);
                break;
            }
            if (options_.videoDisable) {
                return;
            }
            NewVideoStream(output);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (options_.audioDisable) {
                return;
            }
            // Each sound keeps its own rate and channels unless they were asked for.
            if (!options_.audioChannelsGiven && codec.ch_layout.nb_channels > 0) {
                options_.audioChannels = codec.ch_layout.nb_channels;
                options_.audioChannelLayout =
                    codec.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codec.ch_layout.u.mask : 0;
            }
            if (!options_.audioSampleRateGiven && codec.sample_rate > 0) {
                options_.audioSampleRate = codec.sample_rate;
            }
            NewAudioStream(output);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (options_.subtitleDisable ||
                (options_.subtitleStreamCopy && !FitSubtitleCopy(output, source))) {
                return;
            }
            NewSubtitleStream(output);
            break;
        case AVMEDIA_TYPE_DATA:
            // Time codes and other data of a container mean nothing outside it.
            if (!ContainerSurelyHolds(format, codec.codec_id)) {
                leaveOut(std::string("the ") + format.name + " format cannot hold it");
                return;
            }
            NewCopiedStream(output, AVMEDIA_TYPE_DATA);
            break;
        case AVMEDIA_TYPE_ATTACHMENT:
            if (!HoldsAttachments(format)) {
                leaveOut(std::string("the ") + format.name + " format keeps no attached files");
                return;
            }
            NewCopiedStream(output, AVMEDIA_TYPE_ATTACHMENT);
            break;
        default:
            leaveOut("it is neither picture, sound, subtitles nor data");
            return;
    }
    output.streams.back()->source = map;
}

// Data and attachment streams are always copied, never encoded.
void Transcoder::NewCopiedStream(OutputFile& output, AVMediaType type) {
    auto added = std::make_unique<OutputStream>();
    added->streamCopy = true;
    AttachStream(output, std::move(added), type);
}

// True when the stream can be made. That is either as a copy the container holds, or encoded with
// a text encoder it takes, in which case the subtitle options switch to encoding for this map
// only. False, with a warning, when neither works.
bool Transcoder::FitSubtitleCopy(const OutputFile& output, const AVStream& source) {
    const AVOutputFormat& format = *output.context->oformat;
    const AVCodecID codec = source.codecpar->codec_id;
    if (ContainerHolds(format, codec)) {
        return true;
    }
    const std::string what = std::string(avcodec.avcodec_get_name(codec)) + " subtitles";
    if (const AVCodec* encoder = FittingTextSubtitleEncoder(format, codec)) {
        options_.subtitleCodecName = encoder->name;
        options_.subtitleStreamCopy = false;
        Log(media::LogLevel::llInfo, output.fileName + ": the " + format.name +
                                         " format cannot hold " + what +
                                         " as they are: they are converted to " + encoder->name);
        return true;
    }
    Log(media::LogLevel::llWarning, output.fileName + ": the " + format.name +
                                        " format cannot hold " + what +
                                        ", which are pictures or of no text format it takes: "
                                        "they are left out");
    return false;
}

}  // namespace quillo::converter
