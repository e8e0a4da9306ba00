#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// What the program knows of every encoder a profile may name and of every container it writes:
// the settings editor's list texts and stored names, what each encoder makes, how its rate is
// controlled, and which encoders each output file type takes. The option builder, the settings
// editor and the tests all read it from here.
namespace quillo::profiles {

enum class StreamKind { Video, Audio };

// A constant-quality scale: a private option of the encoder and the values it takes. For
// SVT-AV1 the quality text also names its speed preset ("35/10").
struct QualityScale {
    std::string_view Option;  // "crf"
    int Lowest = 0;
    int Highest = 0;
    std::string_view PresetOption;  // empty: the text is the quality alone
    int PresetLowest = 0;
    int PresetHighest = 0;
};

struct EncoderInfo {
    StreamKind Kind = StreamKind::Video;
    std::string_view Display;  // the settings editor's list text, lower-case
    std::string_view Stored;   // the value of "paraVideoEncoder" / "paraAudioEncoder"
    // The codec the engine is asked for; empty: the container's own default codec.
    std::string_view Engine;
    // What it writes, in the libraries' codec names ("h264"); empty where it varies.
    std::string_view Makes;
    std::optional<QualityScale> Quality;
    // Option lines the encoder gets for its speed ("preset=fast"), chosen so that a 1080p
    // minute encodes in about one to three minutes on two cores.
    std::string_view SpeedOptions;
    // Sound "as source" keeps at most this many channels; 0: the engine's own rule.
    int MostChannels = 0;
    // The one sample rate the encoder takes from every source; 0: any.
    int OnlySampleRate = 0;
};

// Every encoder, video and sound.
std::span<const EncoderInfo> Encoders();

// The encoder stored under that name (compared exactly), or null.
const EncoderInfo* EncoderByStoredName(StreamKind kind, std::string_view stored);
// The encoder whose list text that is (compared lower-cased), or null.
const EncoderInfo* EncoderByDisplayName(StreamKind kind, std::string_view display);

// "copy": the stream goes into the output as it is.
inline constexpr std::string_view CopyEncoder = "copy";

// The output file types by extension and the encoders (stored names) each takes.
struct ContainerInfo {
    std::string_view Extension;  // without dot
    std::string_view Name;       // for messages: "MP4"
    // Stored names separated by blanks; "*" takes every encoder of the table.
    std::string_view VideoEncoders;
    std::string_view AudioEncoders;
    // The four-character tag HEVC needs in this container to play everywhere ("hvc1").
    std::string_view HevcTag;
    // The file says how its pictures are turned, so a phone's portrait video copied into it
    // stays upright.
    bool KeepsTurn = false;
};

std::span<const ContainerInfo> Containers();
const ContainerInfo* ContainerByExtension(std::string_view extension);

// Whether a container takes the encoder; every container takes "copy" and the encoders
// that leave the codec to the container.
bool ContainerTakes(const ContainerInfo& container, const EncoderInfo& encoder);

// Why a profile's encoders cannot be used for an output with that extension, in words for the
// user; nullopt when they can. An empty stored name is no stream of that kind.
std::optional<std::string> EncoderRefusal(std::string_view extension, std::string_view videoEncoder,
                                          std::string_view audioEncoder);

// A quality text read for an encoder: "23", or "35/10" where the quality names a preset.
struct QualityChoice {
    int Quality = 0;
    std::optional<int> Preset;
};
// The choice the text gives, nullopt when it is none or out of the encoder's range.
std::optional<QualityChoice> ParseQuality(const QualityScale& scale, std::string_view text);

}  // namespace quillo::profiles
