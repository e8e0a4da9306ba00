#pragma once

// What an output container can store as it is, for streams copied into it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quillo::converter {

// Whether the container stores packets of the codec as they are. A container that does not
// say is taken to hold it: its muxer then tells when it does not.
bool ContainerHolds(const AVOutputFormat& format, AVCodecID codec);

// Whether the container says for certain that it stores the codec: for streams that are
// better left out than risked (data streams).
bool ContainerSurelyHolds(const AVOutputFormat& format, AVCodecID codec);

// A text subtitle encoder whose packets the container stores, for text subtitles of a codec
// it cannot store (3GPP timed text into Matroska): SubRip, else ASS, 3GPP timed text or
// WebVTT. Null when the subtitles are pictures or no text format fits.
const AVCodec* FittingTextSubtitleEncoder(const AVOutputFormat& format, AVCodecID source);

// Containers that keep attached files (fonts of styled subtitles) and attached pictures.
bool HoldsAttachments(const AVOutputFormat& format);

// Containers whose muxers write an attached picture as the file's cover.
bool HoldsCoverArt(const AVOutputFormat& format);

}  // namespace quillo::converter
