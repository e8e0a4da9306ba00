/*
 * Answers what an output container's muxer can store as it is, by asking libavformat with normal
 * compliance or, for attachments and cover art, by matching the muxer's short name against fixed
 * lists. The query answers 1 for yes, 0 for no and a negative value when it cannot tell.
 * ContainerHolds counts any nonzero answer as yes, while ContainerSurelyHolds and
 * FittingTextSubtitleEncoder accept only an answer of 1.
 */
#include "converter/container_fit.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "media/library_bindings.h"

namespace quillo::converter {

namespace {

using media::lib::avcodec;
using media::lib::avformat;

int QueryCodec(const AVOutputFormat& format, AVCodecID codec) {
    return avformat.avformat_query_codec(&format, codec, FF_COMPLIANCE_NORMAL);
}

bool NamedIn(const AVOutputFormat& format, std::initializer_list<std::string_view> names) {
    // The match is on the whole short name, exact and case-sensitive, so a name that merely begins
    // with a listed one does not count.
    return std::find(names.begin(), names.end(), std::string_view(format.name)) != names.end();
}

}  // namespace

bool ContainerHolds(const AVOutputFormat& format, AVCodecID codec) {
    // A negative answer (the muxer cannot tell) counts as holding, so only an explicit 0 refuses
    // the codec.
    return QueryCodec(format, codec) != 0;
}

bool ContainerSurelyHolds(const AVOutputFormat& format, AVCodecID codec) {
    // AV_CODEC_ID_NONE is refused before asking, and a negative "cannot tell" answer fails here as
    // well.
    return codec != AV_CODEC_ID_NONE && QueryCodec(format, codec) == 1;
}

const AVCodec* FittingTextSubtitleEncoder(const AVOutputFormat& format, AVCodecID source) {
    const AVCodecDescriptor* descriptor = avcodec.avcodec_descriptor_get(source);
    // An id with no descriptor, or one whose subtitles are not text (bitmap subtitles), gets no
    // encoder.
    if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_TEXT_SUB) == 0) {
        return nullptr;
    }
    // SubRip first: every player reads it, and the decoders give plain styled text.
    static constexpr AVCodecID TextFormats[] = {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_ASS,
                                                AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT};
    for (const AVCodecID text : TextFormats) {
        // A text format is skipped when the container is not certain of it, or when no encoder for
        // it is built in; the first format to pass both tests wins.
        if (QueryCodec(format, text) == 1) {
            if (const AVCodec* encoder = avcodec.avcodec_find_encoder(text)) {
                return encoder;
            }
        }
    }
    return nullptr;
}

bool HoldsAttachments(const AVOutputFormat& format) {
    return NamedIn(format, {"matroska"});
}

bool HoldsCoverArt(const AVOutputFormat& format) {
    return NamedIn(format, {"mp3", "ipod", "mp4", "mov", "flac"});
}

}  // namespace quillo::converter
