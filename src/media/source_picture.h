#pragma once

// How the stored pictures of a video stream become the picture a viewer sees: turned upright
// by the stream's display matrix, stretched by the shape of its pixels, woven from two fields,
// and in which colours. Every size computation of the program starts from this, so that a
// phone's portrait video, an anamorphic DVD, a camcorder's interlaced video and an HDR clip
// come out the way players show them.

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVStream;
struct AVFrame;
struct SwsContext;

namespace quillo::media {

// The light of the pictures: the transfer curve that decides how they must be turned into
// the SDR pictures of the program's outputs and preview.
enum class DynamicRange { drSdr, drPq, drHlg };

struct SourcePicture {
    int Width = 0;  // stored, as decoded
    int Height = 0;
    AVRational SampleAspect{1, 1};  // of the stored pixels; 1:1 when the stream does not say
    int Rotation = 0;  // degrees clockwise that turn the stored picture upright: 0, 90, 180, 270
    AVFieldOrder FieldOrder = AV_FIELD_UNKNOWN;
    AVPixelFormat PixelFormat = AV_PIX_FMT_NONE;
    int BitDepth = 8;
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;

    // Turned by a quarter: the upright picture is as wide as the stored one is high.
    bool Turned() const { return Rotation == 90 || Rotation == 270; }
    int UprightWidth() const { return Turned() ? Height : Width; }
    int UprightHeight() const { return Turned() ? Width : Height; }
    AVRational UprightSampleAspect() const;
    bool SquarePixels() const;
    // The upright picture with square pixels: its width stretched by the pixel shape,
    // rounded to an even number; its height as stored.
    int DisplayWidth() const;
    int DisplayHeight() const { return UprightHeight(); }
    // The stream says its pictures are made of two fields.
    bool Interlaced() const;
    DynamicRange Light() const;
    bool FullRange() const;
};

DynamicRange LightOf(AVColorTransferCharacteristic transfer);
// A format whose name says its levels are full range (the "J" formats).
bool FullRangeFormat(AVPixelFormat format);

// What the stream's parameters and side data tell; a stream without video parameters gives
// the defaults.
SourcePicture SourcePictureOf(const AVStream& stream);

// Tells a scaler which levels its YUV source and target use (full or limited); a side left
// unset keeps what the scaler took from its format's name.
void SetScalerLevels(SwsContext& scaler, std::optional<bool> sourceFull,
                     std::optional<bool> targetFull);
// Tells a scaler from pictures of source to pictures of format target which levels each side
// uses: a full-range source in an ordinary YUV format says so only in its tags, which the
// scaler does not read.
void SetScalerRanges(SwsContext& scaler, const SourcePicture& source, AVPixelFormat target);

// The width a picture of width and sample aspect has with square pixels, rounded to even.
int SquarePixelWidth(int width, AVRational sampleAspect);

// The clockwise turn a display matrix (nine 32-bit values, 16.16 and 2.30 fixed point) asks
// for, to the nearest quarter: 0, 90, 180 or 270.
int RotationOfDisplayMatrix(const std::int32_t matrix[9]);

// Plain words for the file information: "rotated 90°", "pixels 8:9", "shown as 640x480",
// "interlaced, top field first", "HDR (HLG), 10-bit", "BT.2020 colours", "full range"; the
// turn, pixel shape, field order, colour standard and range only when the stream says them.
// Empty for a stream without a picture size.
std::string DescribeSourcePicture(const SourcePicture& picture);

}  // namespace quillo::media
