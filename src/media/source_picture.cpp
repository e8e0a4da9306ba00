/*
 * Fills a SourcePicture from a video stream's codec parameters and display-matrix side data, and
 * derives from it the upright size, pixel shape, field order, light and level range that other
 * code sizes and converts by. SourcePictureOf is the only function here that builds the struct;
 * the member functions only read its fields. Free helpers work out square-pixel widths and
 * display-matrix turns, tell a scaler which levels its source and target use, and turn a
 * SourcePicture into the words shown as file information.
 */
#include "media/source_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "media/library_bindings.h"

namespace quillo::media {

namespace {

AVRational Reduced(AVRational ratio) {
    int num = 0;
    int den = 0;
    // Numerator and denominator stay within 1<<20. E.g. 16:12 becomes 4:3.
    lib::avutil.av_reduce(&num, &den, ratio.num, ratio.den, 1 << 20);
    return {num, den};
}

std::string RatioText(AVRational ratio) {
    return std::to_string(ratio.num) + ":" + std::to_string(ratio.den);
}

// The colour standard's everyday name, from the primaries; empty when the stream does not say.
std::string PrimariesName(AVColorPrimaries primaries) {
    // Several primaries map to the same everyday name. Unnamed ones fall back to the library's own
    // name, or to empty if it has none.
    switch (primaries) {
        case AVCOL_PRI_BT709:
            return "BT.709";
        case AVCOL_PRI_BT470BG:
        case AVCOL_PRI_SMPTE170M:
        case AVCOL_PRI_SMPTE240M:
            return "BT.601";
        case AVCOL_PRI_BT2020:
            return "BT.2020";
        case AVCOL_PRI_SMPTE432:
            return "Display P3";
        case AVCOL_PRI_UNSPECIFIED:
            return {};
        default: {
            const char* name = lib::avutil.av_color_primaries_name(primaries);
            return name != nullptr ? name : "";
        }
    }
}

}  // namespace

AVRational SourcePicture::UprightSampleAspect() const {
    // A missing or non-positive aspect counts as square. A quarter turn swaps the sides, so stored
    // 8:9 becomes 9:8 upright.
    const AVRational aspect =
        SampleAspect.num > 0 && SampleAspect.den > 0 ? SampleAspect : AVRational{1, 1};
    return Turned() ? AVRational{aspect.den, aspect.num} : aspect;
}

bool SourcePicture::SquarePixels() const {
    const AVRational aspect = UprightSampleAspect();
    return aspect.num == aspect.den;
}

int SourcePicture::DisplayWidth() const {
    // E.g. 720 wide with 8:9 pixels is shown 640 wide.
    return SquarePixelWidth(UprightWidth(), UprightSampleAspect());
}

// Only the four interlaced orders count; progressive and unknown do not.
bool SourcePicture::Interlaced() const {
    return FieldOrder == AV_FIELD_TT || FieldOrder == AV_FIELD_BB || FieldOrder == AV_FIELD_TB ||
           FieldOrder == AV_FIELD_BT;
}

DynamicRange SourcePicture::Light() const {
    return LightOf(Transfer);
}

// Only PQ and HLG are HDR; every other curve, unspecified included, is SDR.
DynamicRange LightOf(AVColorTransferCharacteristic transfer) {
    switch (transfer) {
        case AVCOL_TRC_SMPTE2084:
            return DynamicRange::drPq;
        case AVCOL_TRC_ARIB_STD_B67:
            return DynamicRange::drHlg;
        default:
            return DynamicRange::drSdr;
    }
}

bool SourcePicture::FullRange() const {
    // Full if the range tag says so or the format's name does.
    return Range == AVCOL_RANGE_JPEG || FullRangeFormat(PixelFormat);
}

bool FullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

void SetScalerLevels(SwsContext& scaler, std::optional<bool> sourceFull,
                     std::optional<bool> targetFull) {
    // The current details are read first, so only the range flags change; the tables, brightness,
    // contrast and saturation are written back as they were.
    int* inverseTable = nullptr;
    int* table = nullptr;
    int sourceRange = 0;
    int targetRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (lib::swscale.sws_getColorspaceDetails(&scaler, &inverseTable, &sourceRange, &table,
                                              &targetRange, &brightness, &contrast,
                                              &saturation) < 0) {
        return;  // not a YUV or RGB conversion
    }
    // An unset side keeps the range the scaler already had.
    lib::swscale.sws_setColorspaceDetails(&scaler, inverseTable, sourceFull.value_or(sourceRange),
                                          table, targetFull.value_or(targetRange), brightness,
                                          contrast, saturation);
}

void SetScalerRanges(SwsContext& scaler, const SourcePicture& source, AVPixelFormat target) {
    // The target is set full only when its format's name says so; otherwise the scaler keeps its
    // own choice.
    if (source.Range != AVCOL_RANGE_JPEG) {
        return;  // limited, or a full-range format the scaler knows by its name
    }
    SetScalerLevels(scaler, true,
                    FullRangeFormat(target) ? std::optional<bool>(true) : std::nullopt);
}

int SquarePixelWidth(int width, AVRational sampleAspect) {
    // Invalid or square aspects return the width unchanged.
    if (sampleAspect.num <= 0 || sampleAspect.den <= 0 || sampleAspect.num == sampleAspect.den) {
        return width;
    }
    const double stretched = static_cast<double>(width) * sampleAspect.num / sampleAspect.den;
    // Rounding is to the nearest even number, with at least 2. E.g. 704 × 40/33 ≈ 853.3, halved ≈
    // 426.7, which rounds to 427 and gives 854.
    return std::max(2, static_cast<int>(std::lround(stretched / 2.0)) * 2);
}

int RotationOfDisplayMatrix(const std::int32_t matrix[9]) {
    // The library gives the turn counterclockwise; players turn the picture back.
    const double counterclockwise = lib::avutil.av_display_rotation_get(matrix);
    // A matrix without a usable turn gives NaN, and then no rotation.
    if (std::isnan(counterclockwise)) {
        return 0;
    }
    // E.g. −90 counterclockwise gives quarters 1, so 90. A value of 90 gives −1, which the double
    // modulo brings to 3, so 270.
    const long quarters = std::lround(-counterclockwise / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

SourcePicture SourcePictureOf(const AVStream& stream) {
    SourcePicture picture;
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_type != AVMEDIA_TYPE_VIDEO) {
        return picture;
    }
    picture.Width = codec.width;
    picture.Height = codec.height;
    const AVRational aspect =
        stream.sample_aspect_ratio.num > 0 ? stream.sample_aspect_ratio : codec.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        picture.SampleAspect = Reduced(aspect);
    }
    std::size_t size = 0;
    const std::uint8_t* matrix =
        lib::avformat.av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The size check makes sure all nine values are present before they are read.
    if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
        picture.Rotation = RotationOfDisplayMatrix(reinterpret_cast<const std::int32_t*>(matrix));
    }
    picture.FieldOrder = codec.field_order;
    // Standard-definition DV is always coded as fields, bottom first, though the stream does
    // not say so.
    if (picture.FieldOrder == AV_FIELD_UNKNOWN && codec.codec_id == AV_CODEC_ID_DVVIDEO &&
        (codec.height == 480 || codec.height == 576)) {
        picture.FieldOrder = AV_FIELD_BB;
    }
    picture.PixelFormat = static_cast<AVPixelFormat>(codec.format);
    // Depth of the first component; an unknown format keeps the default 8.
    if (const AVPixFmtDescriptor* descriptor =
            lib::avutil.av_pix_fmt_desc_get(picture.PixelFormat)) {
        picture.BitDepth = descriptor->comp[0].depth;
    }
    picture.Primaries = codec.color_primaries;
    picture.Transfer = codec.color_trc;
    picture.Matrix = codec.color_space;
    picture.Range = codec.color_range;
    return picture;
}

std::string DescribeSourcePicture(const SourcePicture& picture) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? part : ", " + part;
    };
    // A stream without a picture size is described by nothing.
    if (picture.Width <= 0 || picture.Height <= 0) {
        return text;
    }
    if (picture.Rotation != 0) {
        add("rotated " + std::to_string(picture.Rotation) + "\u00b0");
    }
    if (!picture.SquarePixels()) {
        add("pixels " + RatioText(picture.SampleAspect));
    }
    // "shown as" appears only when turning or stretching changes what is seen.
    if (picture.Rotation != 0 || !picture.SquarePixels()) {
        add("shown as " + std::to_string(picture.DisplayWidth()) + "x" +
            std::to_string(picture.DisplayHeight()));
    }
    switch (picture.FieldOrder) {
        case AV_FIELD_PROGRESSIVE:
            add("progressive");
            break;
        case AV_FIELD_TT:
        case AV_FIELD_BT:  // coded bottom first, shown top first
            add("interlaced, top field first");
            break;
        case AV_FIELD_BB:
        case AV_FIELD_TB:
            add("interlaced, bottom field first");
            break;
        default:
            break;
    }
    // The light and bit depth are always reported, SDR included.
    const std::string depth = std::to_string(picture.BitDepth) + "-bit";
    switch (picture.Light()) {
        case DynamicRange::drPq:
            add("HDR (PQ), " + depth);
            break;
        case DynamicRange::drHlg:
            add("HDR (HLG), " + depth);
            break;
        case DynamicRange::drSdr:
            add("SDR, " + depth);
            break;
    }
    // Unspecified primaries give an empty name, so no colour part is added.
    const std::string colours = PrimariesName(picture.Primaries);
    if (!colours.empty()) {
        add(colours + " colours");
    }
    if (picture.FullRange()) {
        add("full range");
    }
    return text;
}

}  // namespace quillo::media
