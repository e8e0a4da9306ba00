#include "profiles/option_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#include "media/media_error.h"
#include "media/value_text.h"
#include "profiles/encoder_table.h"
#include "profiles/ini_file.h"
#include "profiles/profile_catalogue.h"

namespace quillo::profiles {

namespace {

using converter::InputOptions;
using converter::OutputOptions;

constexpr std::string_view AsSource = "as source";

// The rate of a still picture where the encoder and container take any: few pictures, each
// shown a fifth of a second, so that the picture ends within that of the sound.
constexpr const char* StillPictureRate = "5";
// The picture of a song without cover art, when the profile's size is "as source".
constexpr std::pair<int, int> SizeWithoutPicture{640, 480};

// Sizes the H.263 encoder accepts; any other is refused when the encoder opens.
constexpr std::array<std::string_view, 5> H263Sizes = {"128x96", "176x144", "352x288", "704x576",
                                                       "1408x1152"};

std::int64_t Even(std::int64_t value) {
    return (value / 2) * 2;
}

// The letterbox pad for a scaled length inside a side.
int Pad(int side, long double length) {
    return static_cast<int>(((side - Even(static_cast<std::int64_t>(std::trunc(length)))) / 4) * 2);
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string RatioText(int width, int height) {
    return std::to_string(width) + ":" + std::to_string(height);
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

// Kilobits to bits, refusing what a 32-bit bit rate cannot hold.
std::int32_t KilobitsToBits(double kilobits, std::string_view text) {
    const double bits = std::trunc(kilobits * 1000.0);
    if (bits > std::numeric_limits<std::int32_t>::max()) {
        throw media::MediaError("Bit rate " + std::string(text) + " kbit/s is too large");
    }
    return static_cast<std::int32_t>(bits);
}

struct Margins {
    int top;
    int bottom;
    int left;
    int right;
    bool Applied() const { return top > 0 || bottom > 0 || left > 0 || right > 0; }
};

Margins MarginsOf(const JobFraming& job) {
    // Negative margins mean nothing; the arithmetic below must not see them.
    return {std::max(0, job.CropTop), std::max(0, job.CropBottom), std::max(0, job.CropLeft),
            std::max(0, job.CropRight)};
}

void CheckCropLeavesPicture(const Margins& crop, int sourceWidth, int sourceHeight) {
    if (crop.left + crop.right >= sourceWidth || crop.top + crop.bottom >= sourceHeight) {
        throw media::MediaError("The crop margins leave nothing of the " +
                                SizeText(sourceWidth, sourceHeight) + " picture");
    }
}

void CopyCrop(const Margins& crop, OutputOptions& output) {
    if (crop.Applied()) {
        output.CropTop = crop.top;
        output.CropBottom = crop.bottom;
        output.CropLeft = crop.left;
        output.CropRight = crop.right;
    }
}

// The frame a zoom mode fills: its size in its own pixels, and the shape of those pixels.
struct Frame {
    int width;
    int height;
    AVRational pixelAspect;

    // The aspect option for a picture of w x h of these pixels: its shape as shown, in its
    // smallest terms where the pixels are not square ("16:9").
    std::string Aspect(int w, int h) const {
        if (pixelAspect.num == pixelAspect.den) {
            return RatioText(w, h);
        }
        const std::int64_t num = static_cast<std::int64_t>(w) * pixelAspect.num;
        const std::int64_t den = static_cast<std::int64_t>(h) * pixelAspect.den;
        const std::int64_t divisor = std::max<std::int64_t>(1, std::gcd(num, den));
        return std::to_string(num / divisor) + ":" + std::to_string(den / divisor);
    }
    // A width in square pixels, in this frame's pixels.
    long double InFramePixels(long double shownWidth) const {
        return shownWidth * pixelAspect.den / pixelAspect.num;
    }
};

void Full(const Margins& crop, const Frame& frame, OutputOptions& output) {
    CopyCrop(crop, output);
    output.FrameSize = SizeText(frame.width, frame.height);
    output.AspectRatio = frame.Aspect(frame.width, frame.height);
}

// Letterbox: the shown picture, cropped first, scaled to fit inside the frame and padded with
// black. sourceWidth x sourceHeight is what is left after the crop, in the frame's pixels.
std::string Letterbox(const Margins& crop, const Frame& frame, int sourceWidth, int sourceHeight,
                      OutputOptions& output) {
    const int width = frame.width;
    const int height = frame.height;
    const long double sw = sourceWidth;
    const long double sh = sourceHeight;
    const long double w = width;
    const long double h = height;
    int padV = 0;
    int padH = 0;
    if (width <= sourceWidth && height >= sourceHeight) {
        padV = Pad(height, sh / (sw / w));
        padH = 0;
    }
    if (width >= sourceWidth && height <= sourceHeight) {
        padH = Pad(width, sw / (sh / h));
        padV = 0;
    }
    const long double f = sw / w;
    const long double g = sh / h;
    if (width >= sourceWidth && height >= sourceHeight) {
        if (f > g) {
            padV = Pad(height, sh / f);
            padH = 0;
        } else if (f < g) {
            padH = Pad(width, sw / g);
            padV = 0;
        } else {
            padV = Pad(height, sh / f);
            padH = Pad(width, sw / g);
        }
    }
    if (width <= sourceWidth && height <= sourceHeight) {
        if (f > g) {
            padV = Pad(height, sh / f);
            padH = 0;
        } else if (f < g) {
            padH = Pad(width, sw / g);
            padV = 0;
        } else {
            padH = Pad(width, sw / g);
            padV = 0;
        }
    }
    if (width == sourceWidth && height == sourceHeight) {
        padV = 0;
        padH = 0;
    }
    // An extreme source shape must still leave a picture to scale to.
    padH = std::min(padH, (width - 2) / 2);
    padV = std::min(padV, (height - 2) / 2);
    const int innerWidth = width - 2 * padH;
    const int innerHeight = height - 2 * padV;
    // The engine crops (the crop fields), scales to the inner size, then the filter pads.
    CopyCrop(crop, output);
    output.FrameSize = SizeText(innerWidth, innerHeight);
    output.AspectRatio = frame.Aspect(innerWidth, innerHeight);
    return "pad=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
           std::to_string(padH) + ":" + std::to_string(padV);
}

// Pan and scan: crops the sides (or top and bottom) of the shown picture so that what stays
// has the frame's shape as shown.
void PanAndScan(const Margins& crop, const Frame& frame, int sourceWidth, int sourceHeight,
                OutputOptions& output) {
    const int croppedWidth = sourceWidth - crop.left - crop.right;
    const int croppedHeight = sourceHeight - crop.top - crop.bottom;
    // The frame's shape as a fraction, multiplied out before dividing so that exact results
    // stay exact.
    const long double shapeNum = static_cast<long double>(frame.width) * frame.pixelAspect.num;
    const long double shapeDen = static_cast<long double>(frame.height) * frame.pixelAspect.den;
    if (croppedWidth > 0 && croppedHeight > 0) {
        const long double wider = croppedWidth * shapeDen;
        const long double taller = croppedHeight * shapeNum;
        if (wider > taller) {
            const long double excess = croppedWidth - croppedHeight * shapeNum / shapeDen;
            const std::int64_t x =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(excess)) / 2);
            output.CropLeft = static_cast<int>(Even(x + crop.left));
            output.CropRight = static_cast<int>(Even(x + crop.right));
            output.CropTop = crop.top;
            output.CropBottom = crop.bottom;
        } else if (wider < taller) {
            const long double excess = croppedHeight - croppedWidth * shapeDen / shapeNum;
            const std::int64_t y =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(excess)) / 2);
            output.CropTop = static_cast<int>(Even(y + crop.top));
            output.CropBottom = static_cast<int>(Even(y + crop.bottom));
            output.CropLeft = crop.left;
            output.CropRight = crop.right;
        } else {
            CopyCrop(crop, output);
        }
    }
    output.FrameSize = SizeText(frame.width, frame.height);
    output.AspectRatio = frame.Aspect(frame.width, frame.height);
}

struct PadPlan {
    int frameWidth;
    int frameHeight;
    int width;
    int height;
    int x;
    int y;
};

// Centre: the source placed on a padded canvas, by the same case table as the letterbox.
// sourceWidth x sourceHeight is what is left after the crop, in the frame's pixels.
std::string Centre(const Frame& frame, int sourceWidth, int sourceHeight, OutputOptions& output) {
    const int width = frame.width;
    const int height = frame.height;
    const long double sw = sourceWidth;
    const long double sh = sourceHeight;
    const long double f = sw / width;
    const long double g = sh / height;
    PadPlan plan{width, height, width, height, 0, 0};
    // Cases that compute only the vertical pad leave the horizontal one at 0.
    const auto vertical = [&](int padV, int canvasWidth, int canvasHeight) {
        plan = {width, height, canvasWidth, canvasHeight, 0, padV};
    };
    const auto horizontal = [&](int padH) {
        plan = {width - 2 * padH, height, sourceWidth + 2 * padH, sourceHeight, padH, 0};
    };
    const auto both = [&](int padV, int padH) {
        plan = {width - 2 * padH,
                height - 2 * padH,
                sourceWidth + 2 * padH,
                sourceHeight + 2 * padV,
                padH,
                padV};
    };
    if (width <= sourceWidth && height >= sourceHeight) {
        const int padV = Pad(height, sh / (sw / width));
        vertical(padV, sourceWidth, sourceHeight + 2 * padV);
    }
    if (width >= sourceWidth && height <= sourceHeight) {
        horizontal(Pad(width, sw / (sh / height)));
    }
    if (width >= sourceWidth && height >= sourceHeight) {
        if (f > g) {
            const int padV = Pad(height, sh / f);
            vertical(padV, sourceWidth, sourceHeight + 2 * padV);
        } else if (f < g) {
            horizontal(Pad(width, sw / g));
        } else {
            both(Pad(height, sh / f), Pad(width, sw / g));
        }
    }
    if (width <= sourceWidth && height <= sourceHeight) {
        if (f > g) {
            vertical(Pad(height, sh / f), width, height);
        } else if (f < g) {
            horizontal(Pad(width, sw / g));
        } else {
            both(Pad(height, sh / f), Pad(width, sw / g));
        }
    }
    // A frame that does not fit its canvas at the offset would make the pad filter refuse
    // the conversion; it shrinks to sit centred on the canvas instead.
    if (plan.frameWidth + plan.x > plan.width) {
        plan.frameWidth = plan.width - 2 * plan.x;
    }
    if (plan.frameHeight + plan.y > plan.height) {
        plan.frameHeight = plan.height - 2 * plan.y;
    }
    if (plan.frameWidth < 2 || plan.frameHeight < 2) {
        output.FrameSize = SizeText(width, height);
        output.AspectRatio = frame.Aspect(width, height);
        return {};
    }
    // The scaled picture keeps the shape of its pixels; the pad around it does not change it.
    output.FrameSize = SizeText(plan.frameWidth, plan.frameHeight);
    output.AspectRatio = frame.Aspect(plan.frameWidth, plan.frameHeight);
    return "pad=" + std::to_string(plan.width) + ":" + std::to_string(plan.height) + ":" +
           std::to_string(plan.x) + ":" + std::to_string(plan.y) + ":black";
}

// Reads the user's parameters of one profile and the catalogue's keys of it.
class ProfileReader {
public:
    ProfileReader(const ProfileFiles& files, int code)
        : files_(files),
          code_(code),
          section_(FormatSection(code)),
          settings_(files.Settings),
          catalogue_(files.Catalogue) {}

    std::string Parameter(std::string_view key, std::string_view defaultValue) const {
        return settings_.ReadString(section_, key, defaultValue);
    }
    std::string Catalogue(std::string_view key, std::string_view defaultValue) const {
        return catalogue_.ReadString(section_, key, defaultValue);
    }
    bool InRange(const std::string& parameter, double value) const {
        return SourceValueInRange(files_, parameter, value, code_);
    }
    // A profile that offers a constant quality: its encoders get the table's speed options
    // instead of the old preset files.
    bool OffersQuality() const { return Catalogue("Quality", "null") != "null"; }
    // Streams that need no re-encoding are copied as they are, unless the job starts later
    // than its source: a copy could only start at a key picture, and the trim is exact.
    bool CopiesMatchingStreams() const {
        return media::Trim(Parameter("paraCopyMatching", "0")) == "1" && !trimmedStart_;
    }
    void SetTrimmedStart(bool trimmed) { trimmedStart_ = trimmed; }
    std::string Extension() const { return Catalogue("FileExt", "mp4"); }

private:
    const ProfileFiles& files_;
    int code_;
    std::string section_;
    IniFile settings_;
    IniFile catalogue_;
    bool trimmedStart_ = false;
};

// The catalogue's fallback when it is a positive number of the kind parse reads; anything
// else ("as source", "none", empty) is no fallback, and the option is left unset.
template <typename Parse>
auto PositiveFallback(const ProfileReader& profile, std::string_view key,
                      std::string_view defaultValue, Parse parse)
    -> decltype(parse(std::string_view())) {
    const auto value = parse(media::Trim(profile.Catalogue(key, defaultValue)));
    if (value && *value > 0) {
        return value;
    }
    return std::nullopt;
}

void SampleRate(const ProfileReader& profile, const SourceFacts& source, OutputOptions& output) {
    const std::string value = profile.Parameter("paraSampleRate", "44100");
    if (value != AsSource) {
        if (const auto rate = media::ParseInteger(value)) {
            if (*rate > 0) {
                output.AudioSampleRate = *rate;
            }
            return;
        }
    }
    if (profile.InRange("audiosamplerate", source.AudioSampleRate)) {
        output.AudioSampleRate = source.AudioSampleRate;
        return;
    }
    if (const auto rate =
            PositiveFallback(profile, "paraSampleRate", "44100", media::ParseInteger)) {
        output.AudioSampleRate = *rate;
    }
}

void AudioBitrate(const ProfileReader& profile, const SourceFacts& source, OutputOptions& output) {
    const std::string value = profile.Parameter("paraAudioBitRate", "128");
    if (value != AsSource) {
        if (const auto kilobits = media::ParseNumber(value)) {
            if (!media::Trim(value).empty() && *kilobits * 1000.0 > 0) {
                output.AudioBitrate = KilobitsToBits(*kilobits, value);
            }
            return;
        }
    }
    if (profile.InRange("audiobitrate", source.AudioBitRate)) {
        output.AudioBitrate = source.AudioBitRate;
        return;
    }
    if (const auto kilobits =
            PositiveFallback(profile, "paraAudioBitRate", "128", media::ParseNumber)) {
        output.AudioBitrate = KilobitsToBits(*kilobits, std::to_string(*kilobits));
    }
}

void AudioVolume(const ProfileReader& profile, OutputOptions& output) {
    const std::string volume = profile.Parameter("paraVolume", "256");
    if (volume != "256") {
        output.AudioVolume = media::StrictInteger(volume);
    }
}

const EncoderInfo* SoundEncoder(const ProfileReader& profile, std::string_view defaultName) {
    return EncoderByStoredName(StreamKind::Audio,
                               profile.Parameter("paraAudioEncoder", defaultName));
}

// A rate the user asked for in kbit/s that a source's rate in bit/s does not exceed by more
// than a tenth: re-encoding it could not make it better.
bool RateAtMost(std::string_view asked, int sourceBits) {
    const auto kilobits = media::ParseNumber(asked);
    return kilobits && sourceBits > 0 && sourceBits <= *kilobits * 1100.0;
}

// The source's sound is already what the profile asks for: its codec, rate, channels, and a
// bit rate no higher than asked, at the volume it has.
bool SoundNeedsNoEncoding(const ProfileReader& profile, const SourceFacts& source) {
    const EncoderInfo* encoder = SoundEncoder(profile, "libfaac");
    if (!source.HasSound || encoder == nullptr || encoder->Makes.empty() ||
        encoder->Makes != source.AudioCodec || profile.Parameter("paraVolume", "256") != "256") {
        return false;
    }
    const std::string rate = profile.Parameter("paraSampleRate", "44100");
    const std::string channels = profile.Parameter("paraChannel", "2");
    const std::string bitRate = profile.Parameter("paraAudioBitRate", "128");
    const bool rateFits =
        (encoder->OnlySampleRate == 0 || encoder->OnlySampleRate == source.AudioSampleRate) &&
        (rate == AsSource || media::ParseInteger(rate) == source.AudioSampleRate);
    const bool channelsFit =
        channels == AsSource
            ? encoder->MostChannels == 0 || source.AudioChannels <= encoder->MostChannels
            : media::ParseInteger(channels) == source.AudioChannels;
    return rateFits && channelsFit &&
           (bitRate == AsSource || RateAtMost(bitRate, source.AudioBitRate));
}

// What the encoder itself limits: the channels it keeps of a source "as source", and the one
// rate some encoders take.
void FitSoundToEncoder(const ProfileReader& profile, const SourceFacts& source,
                       OutputOptions& output) {
    const EncoderInfo* encoder = SoundEncoder(profile, "");
    if (encoder == nullptr) {
        return;
    }
    if (encoder->MostChannels > 0 && output.AudioChannels <= 0 &&
        source.AudioChannels > encoder->MostChannels) {
        output.AudioChannels = encoder->MostChannels;
    }
    if (encoder->OnlySampleRate > 0) {
        output.AudioSampleRate = encoder->OnlySampleRate;
    }
}

// The largest picture a "1080p" size keeps: its shorter side at most that many lines.
std::optional<int> SizeCap(std::string_view value) {
    if (value.size() < 2 || value.back() != 'p') {
        return std::nullopt;
    }
    const auto lines = media::ParseInteger(value.substr(0, value.size() - 1));
    return lines && *lines > 0 ? lines : std::nullopt;
}

// A shown size made to fit a cap, with its shape and even sides; never larger.
std::pair<int, int> CappedSize(int width, int height, int cap) {
    const int shorter = std::min(width, height);
    if (shorter <= cap) {
        return {width, height};
    }
    const auto scaled = [&](int side) {
        return std::max(
            2, static_cast<int>(Even(std::llround(static_cast<double>(side) * cap / shorter))));
    };
    return {scaled(width), scaled(height)};
}

bool KeepsTurn(const ProfileReader& profile) {
    const ContainerInfo* container = ContainerByExtension(profile.Extension());
    return container != nullptr && container->KeepsTurn;
}

// The source's pictures are already what the profile asks for: its codec, in the 8-bit 4:2:0
// SDR whole pictures it writes, at their size and rate, with nothing drawn on or cut off.
bool PictureNeedsNoEncoding(const ProfileReader& profile, const EncoderInfo& encoder,
                            const JobFraming& job, const SourceFacts& source) {
    const media::SourcePicture& picture = source.Picture;
    if (source.VideoStreamCount < 1 || encoder.Makes.empty() ||
        encoder.Makes != source.VideoCodec || job.PictureEffects || MarginsOf(job).Applied() ||
        picture.Interlaced() || picture.Light() != media::DynamicRange::drSdr ||
        picture.PixelFormat != AV_PIX_FMT_YUV420P) {
        return false;
    }
    if (picture.Rotation != 0 && !KeepsTurn(profile)) {
        return false;  // re-encoded upright instead of shown sideways
    }
    const std::string size = profile.Parameter("paraVideoSize", "null");
    const auto cap = SizeCap(size);
    const bool sizeFits = size == AsSource || (cap && std::min(picture.DisplayWidth(),
                                                               picture.DisplayHeight()) <= *cap);
    const std::string bitRate = profile.Parameter("paraVideoBitRate", "512");
    const bool quality =
        encoder.Quality && ParseQuality(*encoder.Quality, profile.Parameter("paraQuality", ""));
    return sizeFits && profile.Parameter("paraFrameRate", "29.97") == AsSource &&
           (quality || bitRate == AsSource || RateAtMost(bitRate, source.VideoBitRate));
}

void AddExtraOption(OutputOptions& output, std::string_view lines) {
    if (!lines.empty()) {
        output.ExtOptions += output.ExtOptions.empty() ? "" : "\n";
        output.ExtOptions += lines;
    }
}

// The tag HEVC needs in ISO files so that Apple's players take it.
void TagForContainer(const ProfileReader& profile, std::string_view codec, OutputOptions& output) {
    const ContainerInfo* container = ContainerByExtension(profile.Extension());
    if (codec == "hevc" && container != nullptr && !container->HevcTag.empty()) {
        output.VideoTag = container->HevcTag;
    }
}

// Every picture, sound and subtitle track of the source into the output as it is.
void CopyEverything(const ProfileReader& profile, const SourceFacts& source,
                    OutputOptions& output) {
    output.VideoCodec = CopyEncoder;
    output.AudioCodec = CopyEncoder;
    output.SubtitleCodec = CopyEncoder;
    for (const SourceFacts::Stream& stream : source.Streams) {
        if (stream.Kind == AVMEDIA_TYPE_VIDEO || stream.Kind == AVMEDIA_TYPE_AUDIO ||
            stream.Kind == AVMEDIA_TYPE_SUBTITLE) {
            AddExtraOption(output, "map=0:" + std::to_string(stream.Index));
        }
    }
    TagForContainer(profile, source.VideoCodec, output);
}

// The constant quality and speed the profile's encoder is asked for; no quality ("use bit
// rate", or one outside the encoder's scale) leaves the bit rate to rule.
void QualityAndSpeed(const ProfileReader& profile, const EncoderInfo& encoder,
                     OutputOptions& output) {
    std::optional<QualityChoice> choice;
    if (encoder.Quality) {
        choice = ParseQuality(*encoder.Quality, profile.Parameter("paraQuality", ""));
    }
    if (choice) {
        // Constant quality: no bit rate target, which some encoders would otherwise aim at.
        output.VideoBitrate = -1;
        AddExtraOption(output, "b=0");
        AddExtraOption(
            output, std::string(encoder.Quality->Option) + "=" + std::to_string(choice->Quality));
    }
    if (choice && choice->Preset) {
        AddExtraOption(output, std::string(encoder.Quality->PresetOption) + "=" +
                                   std::to_string(*choice->Preset));
    } else {
        AddExtraOption(output, encoder.SpeedOptions);
    }
}

// A profile without a video encoder makes sound files.
bool SoundOnly(const ProfileReader& profile) {
    return media::Trim(profile.Parameter("paraVideoEncoder", "")).empty();
}

void AudioOnly(const ProfileReader& profile, const std::string& format, const SourceFacts& source,
               OutputOptions& output, InputOptions& input) {
    output.AudioCodec = profile.Parameter("paraAudioEncoder", "libfaac");
    if (IsOneOf(format, {"amr", "ac3", "asf", "aiff", "au", "voc", "flac", "flv", "avi", "matroska",
                         "mmf"})) {
        output.FileFormat = format;
    }
    if (profile.CopiesMatchingStreams() && SoundNeedsNoEncoding(profile, source)) {
        output.AudioCodec = CopyEncoder;
    } else {
        const std::string channels = profile.Parameter("paraChannel", "2");
        if (channels != AsSource) {
            if (const auto count = media::ParseInteger(channels); count && *count > 0) {
                output.AudioChannels = *count;
            }
        }
        SampleRate(profile, source, output);
        AudioBitrate(profile, source, output);
        AudioVolume(profile, output);
        FitSoundToEncoder(profile, source, output);
    }
    // The picture goes, but a song's cover art stays with it where the container holds one.
    input.ExtOptions = "vn=1\ncoverart=1";
    output.DisableVideo = true;
    output.DisableSubtitle = true;
}

void VideoCodec(const EncoderInfo& encoder, const std::string& format, bool offersQuality,
                OutputOptions& output) {
    output.VideoCodec = encoder.Engine;
    if (encoder.Stored == "mpeg2video") {
        output.Target = 3;
    } else if (encoder.Stored == "libx264" && !offersQuality) {
        if (format == "psp") {
            output.VideoPreset = "libx264-psp";
        } else if (format == "ipod") {
            output.VideoPreset = "libx264-ipod";
        } else if (format == "ps3") {
            output.VideoPreset = "libx264-ps3";
        } else {
            output.VideoPreset = "libx264-mp4";
        }
    }
}

void VideoBitrate(const ProfileReader& profile, const SourceFacts& source, OutputOptions& output) {
    const std::string value = profile.Parameter("paraVideoBitRate", "512");
    if (value != AsSource) {
        if (const auto kilobits = media::ParseInteger(value)) {
            if (*kilobits > 0) {
                output.VideoBitrate = KilobitsToBits(*kilobits, value);
            }
            return;
        }
    }
    if (profile.InRange("videobitrate", source.VideoBitRate)) {
        output.VideoBitrate = source.VideoBitRate;
        return;
    }
    if (const auto kilobits =
            PositiveFallback(profile, "paraVideoBitRate", "256", media::ParseInteger)) {
        output.VideoBitrate = KilobitsToBits(*kilobits, std::to_string(*kilobits));
    }
}

// The frame size the profile asks for, for a source picture; width or height <= 0 when it
// cannot be known.
std::pair<int, int> FrameSize(const ProfileReader& profile, const std::string& videoCodec,
                              const media::SourcePicture& picture, Prompter& prompter) {
    const std::string value = profile.Parameter("paraVideoSize", "null");
    // "as source" is the picture as it is shown: upright, with square pixels; without one (a
    // song without cover art) a size every player takes.
    const bool known = picture.Width > 0 && picture.Height > 0;
    const int shownWidth = known ? picture.DisplayWidth() : SizeWithoutPicture.first;
    const int shownHeight = known ? picture.DisplayHeight() : SizeWithoutPicture.second;
    int width = shownWidth;
    int height = shownHeight;
    if (const auto cap = SizeCap(value)) {
        std::tie(width, height) = CappedSize(shownWidth, shownHeight, *cap);
    } else if (value != AsSource) {
        const std::size_t x = value.find('x');
        if (x != std::string::npos && x >= 1 && x + 1 < value.size()) {
            const auto w = media::ParseInteger(std::string_view(value).substr(0, x));
            const auto h = media::ParseInteger(std::string_view(value).substr(x + 1));
            width = w && *w > 0 ? *w : shownWidth;
            height = h && *h > 0 ? *h : shownHeight;
        } else if (prompter.AskYesNo("Warning",
                                     "Error output Video Size.Use the default size 320x240?")) {
            width = 320;
            height = 240;
        }
    }
    // Whatever the size came from, H.263 takes only its own few sizes.
    if (media::LowerAscii(videoCodec) == "h263" && width > 0 && height > 0 &&
        std::find(H263Sizes.begin(), H263Sizes.end(), SizeText(width, height)) == H263Sizes.end()) {
        if (width > 352) {
            width = 704;
            height = 576;
        } else if (width > 176) {
            width = 352;
            height = 288;
        } else {
            width = 176;
            height = 144;
        }
    }
    return {width, height};
}

void Audio(const ProfileReader& profile, const SourceFacts& source, OutputOptions& output) {
    output.AudioCodec = profile.Parameter("paraAudioEncoder", "");
    if (output.AudioCodec == "libamr_nb") {
        output.AudioCodec = "libopencore_amrnb";
    }
    if (media::Trim(output.AudioCodec).empty()) {
        output.DisableAudio = true;
    } else if (profile.CopiesMatchingStreams() && SoundNeedsNoEncoding(profile, source)) {
        output.AudioCodec = CopyEncoder;
        return;
    }
    const std::string channels = profile.Parameter("paraChannel", "2");
    if (channels != AsSource) {
        if (const auto count = media::ParseInteger(channels)) {
            output.AudioChannels = *count;
        }
    }
    AudioVolume(profile, output);
    SampleRate(profile, source, output);
    AudioBitrate(profile, source, output);
    FitSoundToEncoder(profile, source, output);
}

// The shape of the output's pixels: a target shown at a fixed 4:3 or 16:9 has pixels of the
// shape that stretches its frame to that; every other output has square ones.
AVRational PixelAspect(AVRational shownShape, int width, int height) {
    if (shownShape.num <= 0 || shownShape.den <= 0 || width <= 0 || height <= 0) {
        return {1, 1};
    }
    const std::int64_t num = static_cast<std::int64_t>(shownShape.num) * height;
    const std::int64_t den = static_cast<std::int64_t>(shownShape.den) * width;
    const std::int64_t divisor = std::gcd(num, den);
    return {static_cast<int>(num / divisor), static_cast<int>(den / divisor)};
}

// DV is shown at 4:3 or 16:9: the one nearer the source's shape.
AVRational DvShape(const media::SourcePicture& picture) {
    const bool wide = picture.Width > 0 && picture.Height > 0 &&
                      picture.DisplayWidth() * 2 > picture.DisplayHeight() * 3;
    return wide ? AVRational{16, 9} : AVRational{4, 3};
}

// An interlaced source written at its own size, pixel shape and rate into a target that codes
// fields (DVD, DV) keeps its fields; anything else is made of whole pictures.
bool KeepsFields(const media::SourcePicture& picture, double sourceRate, int width, int height,
                 AVRational pixelAspect, double frameRate, const OutputOptions& output) {
    const AVRational sourceShape = picture.UprightSampleAspect();
    return picture.Interlaced() && picture.Rotation == 0 && width == picture.Width &&
           height == picture.Height &&
           static_cast<std::int64_t>(sourceShape.num) * pixelAspect.den ==
               static_cast<std::int64_t>(pixelAspect.num) * sourceShape.den &&
           sourceRate > 0 && frameRate > 0 &&
           std::fabs(sourceRate - frameRate) < 0.01 * frameRate && output.CropTop <= 0 &&
           output.CropBottom <= 0 && output.CropLeft <= 0 && output.CropRight <= 0;
}

void Video(const ProfileReader& profile, const EncoderInfo& encoder, const std::string& format,
           AVRational shownShape, const JobFraming& job, const SourceFacts& source,
           OutputOptions& output, Prompter& prompter) {
    if (encoder.Stored == CopyEncoder) {
        CopyEverything(profile, source, output);
        return;
    }
    const bool offersQuality = profile.OffersQuality();
    VideoCodec(encoder, format, offersQuality, output);
    // Sound alone (a song) still gets the profile's picture: its cover art, else black, for as
    // long as the sound lasts.
    const bool still = source.VideoStreamCount < 1;
    if (still && !source.HasSound) {
        output.DisableVideo = true;
    } else if (profile.CopiesMatchingStreams() &&
               PictureNeedsNoEncoding(profile, encoder, job, source)) {
        output.VideoCodec = CopyEncoder;
        TagForContainer(profile, source.VideoCodec, output);
    } else {
        VideoBitrate(profile, source, output);
        if (offersQuality) {
            QualityAndSpeed(profile, encoder, output);
        }
        TagForContainer(profile, encoder.Makes, output);
        const std::string frameRate = profile.Parameter("paraFrameRate", "29.97");
        if (frameRate != AsSource) {
            if (const auto rate = media::ParseNumber(frameRate); rate && *rate > 0) {
                output.FrameRate = frameRate;
            }
        }
        if (still) {
            AddExtraOption(output, "stillpicture=1");
            // Few pictures keep it cheap; MPEG-1, MPEG-2 and DV take only their standard rates.
            if (!IsOneOf(output.VideoCodec, {"mpeg1video", "mpeg2video", "dvvideo"}) &&
                output.Target == 0 && format != "dv") {
                output.FrameRate = StillPictureRate;
            } else if (output.FrameRate.empty()) {
                output.FrameRate = "25";
            }
        }
        if (IsOneOf(format, {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts",
                             "vob", "asf", "dv"})) {
            output.FileFormat = profile.Catalogue("Format", "null");
        }
        const media::SourcePicture& picture = still ? source.CoverArt : source.Picture;
        const auto [width, height] = FrameSize(profile, output.VideoCodec, picture, prompter);
        for (int* crop :
             {&output.CropTop, &output.CropBottom, &output.CropLeft, &output.CropRight}) {
            if (*crop == -1) {
                *crop = 0;
            }
        }
        if (format == "dv") {
            shownShape = DvShape(picture);
        }
        const AVRational pixelAspect = PixelAspect(shownShape, width, height);
        std::string filters =
            ApplyZoom(job, width, height, picture.Width > 0 ? picture.DisplayWidth() : -1,
                      picture.Height > 0 ? picture.DisplayHeight() : -1, output, pixelAspect);
        const bool fieldCoding =
            output.VideoCodec == "mpeg2video" || output.VideoCodec == "dvvideo";
        const double outputRate = media::ParseNumber(output.FrameRate).value_or(source.FrameRate);
        if (fieldCoding && KeepsFields(picture, source.FrameRate, width, height, pixelAspect,
                                       outputRate, output)) {
            // The encoder codes the fields it is given; DV's are bottom first, so a source whose
            // top field comes first moves down by a line.
            AddExtraOption(output,
                           output.VideoCodec == "dvvideo" ? "flags=+ildct" : "flags=+ildct+ilme");
            const bool topFirst =
                picture.FieldOrder == AV_FIELD_TT || picture.FieldOrder == AV_FIELD_BT;
            if (output.VideoCodec == "dvvideo" && topFirst) {
                filters = filters.empty() ? "fieldorder=bff" : filters + ",fieldorder=bff";
            }
        }
        if (!filters.empty()) {
            output.VideoFilters =
                output.VideoFilters.empty() ? filters : output.VideoFilters + "," + filters;
        }
        // NTSC DV is 4:1:1; the encoder refuses the 4:2:0 pictures it would get otherwise.
        if (output.VideoCodec == "dvvideo" && width == 720 && height == 480) {
            AddExtraOption(output, "pix_fmt=yuv411p");
        }
        // The profiles' H.264, H.265, VP9 and AV1 are the 8-bit kind every player takes,
        // whatever the source's depth.
        if (output.VideoCodec == "libx264" || encoder.Quality) {
            AddExtraOption(output, "pix_fmt=yuv420p");
        }
    }
    Audio(profile, source, output);
    // Sound that starts after the picture (Flash video, captures, edited files) starts with
    // silence, so that it stays in step with the picture in containers that keep no start time
    // (AVI, DV, whose muxer refuses sound that starts even a few milliseconds late) as in those
    // that do.
    if (!output.DisableAudio && output.AudioCodec != CopyEncoder) {
        output.AudioSync = 1;
    }
}

}  // namespace

std::string ApplyZoom(const JobFraming& job, int width, int height, int sourceWidth,
                      int sourceHeight, OutputOptions& output, AVRational outputPixelAspect) {
    if (width <= 0 || height <= 0) {
        return {};  // no size to aim at: the engine keeps the source's
    }
    const Margins crop = MarginsOf(job);
    const std::string mode = media::LowerAscii(job.ZoomMode);
    const bool sourceKnown = sourceWidth > 0 && sourceHeight > 0;
    if (outputPixelAspect.num <= 0 || outputPixelAspect.den <= 0) {
        outputPixelAspect = {1, 1};
    }
    const Frame frame{width, height, outputPixelAspect};
    if (mode == "full" || (!sourceKnown && IsOneOf(mode, {"lbox", "pan", "center"}))) {
        Full(crop, frame, output);
        return {};
    }
    if (!IsOneOf(mode, {"lbox", "pan", "center"})) {
        return {};
    }
    CheckCropLeavesPicture(crop, sourceWidth, sourceHeight);
    if (mode == "pan") {
        PanAndScan(crop, frame, sourceWidth, sourceHeight, output);
        return {};
    }
    // What stays of the shown picture, in the frame's pixels.
    const int keptWidth = std::max(
        1,
        static_cast<int>(std::lround(frame.InFramePixels(sourceWidth - crop.left - crop.right))));
    const int keptHeight = sourceHeight - crop.top - crop.bottom;
    if (mode == "lbox") {
        return Letterbox(crop, frame, keptWidth, keptHeight, output);
    }
    CopyCrop(crop, output);
    return Centre(frame, keptWidth, keptHeight, output);
}

bool SourceValueInRange(const ProfileFiles& files, const std::string& parameter, double sourceValue,
                        int profileCode) {
    std::string key;
    double listUnit = 1.0;  // the list's unit, in the source value's
    if (parameter == "audiosamplerate") {
        key = "SampleRate";
    } else if (parameter == "audiobitrate") {
        key = "AudioBitRate";
        listUnit = 1000.0;  // kbit/s in the catalogue
    } else if (parameter == "videobitrate") {
        key = "VideoBitRate";
        listUnit = 1000.0;
    } else {
        return false;
    }
    const std::string list =
        IniFile(files.Catalogue).ReadString(FormatSection(profileCode), key, "null");
    const std::size_t first = list.find(',');
    if (first == std::string::npos || first == 0) {
        return false;
    }
    const std::size_t last = list.rfind(',');
    const std::string firstEntry = list.substr(0, first);
    std::string minimum = firstEntry;
    if (first + 1 < list.size() && media::LowerAscii(firstEntry) == AsSource) {
        const std::size_t next = list.find(',', first + 1);
        minimum = list.substr(first + 1,
                              next == std::string::npos ? std::string::npos : next - first - 1);
    }
    const std::string maximum = first < last ? list.substr(last + 1) : minimum;
    return media::StrictNumber(media::Trim(minimum)) * listUnit <= sourceValue &&
           sourceValue <= media::StrictNumber(media::Trim(maximum)) * listUnit;
}

std::optional<std::string> ProfileRefusal(const ProfileFiles& files, int profileCode,
                                          const SourceFacts& source, const JobFraming& job) {
    if (source.VideoStreamCount < 1 && !source.HasSound) {
        return "has neither picture nor sound";
    }
    const ProfileReader profile(files, profileCode);
    if (!source.HasSound && SoundOnly(profile)) {
        return "has no sound to convert";
    }
    const std::string video = SoundOnly(profile) ? "" : profile.Parameter("paraVideoEncoder", "");
    const std::string audio =
        profile.Parameter("paraAudioEncoder", SoundOnly(profile) ? "libfaac" : "");
    if (auto refusal = EncoderRefusal(profile.Extension(), video, audio)) {
        return refusal;
    }
    if (video == CopyEncoder && (MarginsOf(job).Applied() || job.PictureEffects)) {
        return "has a crop, colour adjustments or watermarks, which a profile that copies the "
               "streams as they are cannot apply: remove them, or pick a profile that converts";
    }
    if (video == CopyEncoder && source.VideoStreamCount > 0 && source.Picture.Rotation != 0 &&
        !KeepsTurn(profile)) {
        return "is a video turned by " + std::to_string(source.Picture.Rotation) +
               "\u00b0, which a ." + profile.Extension() +
               " file cannot say: a copy would play sideways. Pick \"" +
               ProfileText(EverydayFormatCode / 100, EverydayFormatCode % 100) +
               "\", which copies it upright, or a profile that converts";
    }
    return std::nullopt;
}

void BuildProfileOptions(const ProfileFiles& files, int profileCode, const JobFraming& job,
                         const SourceFacts& source, OutputOptions& output, InputOptions& input,
                         Prompter& prompter) {
    ProfileReader profile(files, profileCode);
    profile.SetTrimmedStart(input.StartTime != converter::TimeNotSet && input.StartTime > 0);
    const std::string format = media::LowerAscii(profile.Catalogue("Format", "null"));

    struct Standard {
        std::string_view format;
        int target;
        int norm;
        std::string_view wideSize;  // a DVD of this size is 16:9
    };
    static constexpr std::array<Standard, 6> Standards = {{{"ntsc-dvd", 3, 2, "720x480"},
                                                           {"pal-dvd", 3, 1, "720x576"},
                                                           {"ntsc-vcd", 1, 2, ""},
                                                           {"pal-vcd", 1, 1, ""},
                                                           {"ntsc-svcd", 2, 2, ""},
                                                           {"pal-svcd", 2, 1, ""}}};
    // A disc target is shown at 4:3 or 16:9 whatever its frame size; the zoom keeps that shape.
    AVRational shownShape{0, 1};
    for (const Standard& standard : Standards) {
        if (format == standard.format) {
            output.Target = standard.target;
            output.TargetNorm = standard.norm;
            output.AspectRatio = "4:3";
            shownShape = {4, 3};
            if (!standard.wideSize.empty() &&
                profile.Parameter("paraVideoSize", "null") == standard.wideSize) {
                output.AspectRatio = "16:9";
                shownShape = {16, 9};
            }
        }
    }

    if (SoundOnly(profile)) {
        AudioOnly(profile, format, source, output, input);
        return;
    }
    const std::string stored = profile.Parameter("paraVideoEncoder", "");
    const EncoderInfo* encoder = EncoderByStoredName(StreamKind::Video, stored);
    if (encoder == nullptr) {
        // Batch start asks ProfileRefusal first; a caller that did not still gets no output
        // made without the encoder it named.
        throw media::MediaError("The profile names the video encoder \"" + stored +
                                "\", which this program does not know");
    }
    Video(profile, *encoder, format, shownShape, job, source, output, prompter);
}

}  // namespace quillo::profiles
