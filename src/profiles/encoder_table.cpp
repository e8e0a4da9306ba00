/*
 * Holds the fixed tables of encoders and output containers as constexpr arrays and answers lookups
 * over them by linear search. Encoder rows are built by three small helpers (Plain, Graded,
 * Limited), which fill the fields a row does not use with empty or zero values. Container rows
 * list the stored names each file type accepts as blank-separated text. EncoderRefusal ties the
 * two tables together: it finds the container by extension, resolves each stored encoder name, and
 * tests membership through ContainerTakes and ListNames. No state changes; every lookup returns a
 * pointer into the static arrays or null.
 */
#include "profiles/encoder_table.h"

#include <algorithm>
#include <array>

#include "media/value_text.h"

namespace quillo::profiles {

namespace {

using enum StreamKind;

// x264 and x265 share one scale, crf 0 to 51. With no preset option, a quality text holding a
// slash is refused for them.
constexpr QualityScale X26xQuality{"crf", 0, 51, "", 0, 0};
// VP9 takes crf 0 to 63 with no preset part; its speed comes from the row's SpeedOptions instead.
constexpr QualityScale Vp9Quality{"crf", 0, 63, "", 0, 0};
// SVT-AV1 is the only scale here with a preset part. "35/10" gives crf 35 (range 1..63) and preset
// 10 (range 0..13).
constexpr QualityScale SvtAv1Quality{.Option = "crf",
                                     .Lowest = 1,
                                     .Highest = 63,
                                     .PresetOption = "preset",
                                     .PresetLowest = 0,
                                     .PresetHighest = 13};

// An encoder with no quality scale, speed options or limits.
constexpr EncoderInfo Plain(StreamKind kind, std::string_view display, std::string_view stored,
                            std::string_view engine, std::string_view makes) {
    // The fields in order are: kind, display, stored, engine, makes, no quality scale, no speed
    // options, and 0 for both limits (the engine's own channel rule and any sample rate).
    return {kind, display, stored, engine, makes, std::nullopt, "", 0, 0};
}

// An encoder with a constant-quality scale and its speed options.
constexpr EncoderInfo Graded(std::string_view display, std::string_view stored,
                             std::string_view makes, QualityScale quality, std::string_view speed) {
    // Graded rows are always video and ask the engine for the stored name itself; for example,
    // "libx264" is both stored and requested.
    return {Video, display, stored, stored, makes, quality, speed, 0, 0};
}

// A sound encoder that limits its channels and rates.
constexpr EncoderInfo Limited(std::string_view display, std::string_view stored,
                              std::string_view engine, std::string_view makes, int mostChannels,
                              int onlySampleRate) {
    // For example, the "opus" row keeps at most 6 channels and always uses 48000 Hz. The "aac" row
    // has 0 as its rate, which allows any rate.
    return {Audio, display, stored, engine, makes, std::nullopt, "", mostChannels, onlySampleRate};
}

// Speeds measured with 10 s of hard 1080p30 content on two cores, as times for a minute:
// x264 "fast" about 85 s, x265 "faster" 90 s, SVT-AV1 preset 10 66 s, VP9 cpu-used 4 with
// row threading 193 s (5 was no faster). x265 writes its own log to the terminal unless told.
constexpr std::array EncoderRows = {
    // Video: the settings editor's table, then today's encoders.
    Plain(Video, "mpeg-4", "mpeg4", "mpeg4", "mpeg4"),
    Plain(Video, "3gp", "3gp", "", ""),
    Plain(Video, "3g2", "3g2", "", ""),
    Plain(Video, "xvid", "libxvid", "libxvid", "mpeg4"),
    Plain(Video, "mov", "mov", "", ""),
    Plain(Video, "wmv1", "wmv1", "wmv1", "wmv1"),
    Plain(Video, "wmv2", "wmv2", "wmv2", "wmv2"),
    Plain(Video, "wmv3", "wmv3", "", ""),
    Plain(Video, "flv", "flv", "", ""),
    Plain(Video, "swf", "swf", "", ""),
    Plain(Video, "msmpeg4", "msmpeg4", "msmpeg4", "msmpeg4v3"),
    Plain(Video, "msmpeg4v1", "msmpeg4v1", "msmpeg4v1", "msmpeg4v1"),
    Plain(Video, "msmpeg4v2", "msmpeg4v2", "msmpeg4v2", "msmpeg4v2"),
    Plain(Video, "mpeg1video", "mpeg1video", "mpeg1video", "mpeg1video"),
    Plain(Video, "mpeg2video", "mpeg2video", "mpeg2video", "mpeg2video"),
    Plain(Video, "h263", "h263", "h263", "h263"),
    Plain(Video, "h263p", "h263p", "h263p", "h263p"),
    Plain(Video, "rawvideo", "rawvideo", "rawvideo", "rawvideo"),
    Plain(Video, "rv10", "rv10", "rv10", "rv10"),
    Plain(Video, "rv20", "rv20", "rv20", "rv20"),
    Plain(Video, "dvvideo", "dvvideo", "dvvideo", "dvvideo"),
    Plain(Video, "huffyuv", "huffyuv", "huffyuv", "huffyuv"),
    Plain(Video, "ljpeg", "ljpeg", "ljpeg", "ljpeg"),
    Plain(Video, "mjpeg", "mjpeg", "mjpeg", "mjpeg"),
    Plain(Video, "svq1", "svq1", "svq1", "svq1"),
    Plain(Video, "zlib", "zlib", "zlib", "zlib"),
    Graded("h264", "libx264", "h264", X26xQuality, "preset=fast"),
    Graded("h265", "libx265", "hevc", X26xQuality, "preset=faster\nx265-params=log-level=error"),
    Graded("av1", "libsvtav1", "av1", SvtAv1Quality, "preset=10"),
    Graded("vp9", "libvpx-vp9", "vp9", Vp9Quality, "deadline=good\ncpu-used=4\nrow-mt=1"),
    Plain(Video, "copy", "copy", "copy", ""),
    // Sound. The old names "libfaac" and "vorbis" are stored as they are: the engine maps them.
    Limited("aac", "libfaac", "aac", "aac", 6, 0),
    Plain(Audio, "mp3", "libmp3lame", "libmp3lame", "mp3"),
    Plain(Audio, "ogg", "vorbis", "libvorbis", "vorbis"),
    Plain(Audio, "mp2", "mp2", "mp2", "mp2"),
    Plain(Audio, "ac-3", "ac3", "ac3", "ac3"),
    Limited("flac", "flac", "flac", "flac", 8, 0),
    Plain(Audio, "alac", "alac", "alac", "alac"),
    Plain(Audio, "libamr_nb", "libopencore_amrnb", "libopencore_amrnb", "amr_nb"),
    Plain(Audio, "adpcm_swf", "adpcm_swf", "adpcm_swf", "adpcm_swf"),
    Plain(Audio, "adpcm_yamaha", "adpcm_yamaha", "adpcm_yamaha", "adpcm_yamaha"),
    Plain(Audio, "pcm-8bit", "pcm_s8", "pcm_s8", "pcm_s8"),
    Plain(Audio, "pcm-16bit", "pcm_s16be", "pcm_s16be", "pcm_s16be"),
    Plain(Audio, "pcm-24bit", "pcm_s24be", "pcm_s24be", "pcm_s24be"),
    Plain(Audio, "pcm-32bit", "pcm_s32be", "pcm_s32be", "pcm_s32be"),
    Plain(Audio, "pcm-32bit float", "pcm_f32be", "pcm_f32be", "pcm_f32be"),
    Plain(Audio, "pcm-64bit float", "pcm_f64be", "pcm_f64be", "pcm_f64be"),
    Plain(Audio, "ccitt a-law(8-bit)", "pcm_alaw", "pcm_alaw", "pcm_alaw"),
    Plain(Audio, "ccitt mu-law(8-bit)", "pcm_mulaw", "pcm_mulaw", "pcm_mulaw"),
    Plain(Audio, "ima adpcm(4-bit)", "adpcm_ima_qt", "adpcm_ima_qt", "adpcm_ima_qt"),
    Plain(Audio, "gsm", "libgsm", "libgsm", "gsm"),
    Plain(Audio, "pcm_s16", "pcm_s16le", "pcm_s16le", "pcm_s16le"),
    Plain(Audio, "pcm_u16", "pcm_u16le", "pcm_u16le", "pcm_u16le"),
    Plain(Audio, "pcm_alaw", "pcm_alaw", "pcm_alaw", "pcm_alaw"),
    // The list text of older catalogues carried a trailing blank.
    Plain(Audio, "pcm_mulaw ", "pcm_mulaw", "pcm_mulaw", "pcm_mulaw"),
    Plain(Audio, "pcm_mulaw", "pcm_mulaw", "pcm_mulaw", "pcm_mulaw"),
    Plain(Audio, "adpcm_ms", "adpcm_ms", "adpcm_ms", "adpcm_ms"),
    Plain(Audio, "adpcm_ima_wav", "adpcm_ima_wav", "adpcm_ima_wav", "adpcm_ima_wav"),
    Plain(Audio, "wma1", "wmav1", "wmav1", "wmav1"),
    Plain(Audio, "wma2", "wmav2", "wmav2", "wmav2"),
    Limited("opus", "libopus", "libopus", "opus", 6, 48000),
    Plain(Audio, "copy", "copy", "copy", ""),
};

// The fields in order are: extension, name for messages, video list, sound list, HEVC tag and
// whether the file keeps the turn. "mkv" uses "*" and so takes every encoder. "avi" lists
// "libx264" but not "libx265".
constexpr std::array ContainerRows = {
    ContainerInfo{"mp4", "MP4", "mpeg4 libxvid libx264 libx265",
                  "libfaac libmp3lame ac3 alac libopus flac", "hvc1", true},
    ContainerInfo{"m4a", "M4A", "", "libfaac alac", "", true},
    ContainerInfo{"mov", "QuickTime", "mpeg4 libxvid h263 libx264 libx265 mjpeg rawvideo",
                  "libfaac libmp3lame ac3 alac pcm_s16le pcm_s16be pcm_s24be pcm_s32be pcm_f32be "
                  "pcm_f64be pcm_s8 pcm_alaw pcm_mulaw adpcm_ima_qt",
                  "hvc1", true},
    ContainerInfo{"3gp", "3GPP", "h263 mpeg4 libx264", "libfaac libopencore_amrnb", "", true},
    ContainerInfo{"3g2", "3GPP2", "h263 mpeg4 libx264", "libfaac libopencore_amrnb", "", true},
    ContainerInfo{"avi", "AVI",
                  "mpeg4 libxvid msmpeg4 msmpeg4v1 msmpeg4v2 mjpeg huffyuv rawvideo ljpeg h263p "
                  "libx264 dvvideo mpeg1video mpeg2video zlib",
                  "libmp3lame mp2 ac3 pcm_s16le pcm_alaw pcm_mulaw adpcm_ms adpcm_ima_wav "
                  "adpcm_yamaha libfaac flac",
                  "", false},
    ContainerInfo{"flv", "Flash", "libx264 h263", "libmp3lame libfaac adpcm_swf", "", false},
    ContainerInfo{"mpg", "MPEG", "mpeg1video mpeg2video", "mp2 libmp3lame ac3", "", false},
    ContainerInfo{"wmv", "Windows Media", "wmv1 wmv2 msmpeg4 mpeg4", "wmav1 wmav2 libmp3lame", "",
                  false},
    ContainerInfo{"dv", "DV", "dvvideo", "pcm_s16le", "", false},
    ContainerInfo{"mkv", "Matroska", "*", "*", "", false},
    ContainerInfo{"webm", "WebM", "libvpx-vp9 libsvtav1", "libopus vorbis", "", false},
    ContainerInfo{"mp3", "MP3", "", "libmp3lame", "", false},
    ContainerInfo{"aac", "AAC", "", "libfaac", "", false},
    ContainerInfo{"wma", "Windows Media Audio", "", "wmav1 wmav2", "", false},
    ContainerInfo{"wav", "WAV", "",
                  "pcm_s16le pcm_alaw pcm_mulaw adpcm_ms adpcm_ima_wav adpcm_yamaha libmp3lame "
                  "mp2 ac3",
                  "", false},
    ContainerInfo{"ogg", "Ogg", "", "vorbis libopus flac", "", false},
    ContainerInfo{"ac3", "AC-3", "", "ac3", "", false},
    ContainerInfo{"opus", "Opus", "", "libopus", "", false},
    ContainerInfo{"flac", "FLAC", "", "flac", "", false},
};

// Returns true at once for "*"; otherwise compares whole blank-separated words, so "ac3" does not
// match inside a longer name. Trace for list "mp2 ac3" and name "ac3": the blank is at 3, "mp2"
// differs, 4 characters are dropped, then substr(0, npos) yields "ac3" and it matches. An empty
// list returns false.
bool ListNames(std::string_view list, std::string_view name) {
    if (list == "*") {
        return true;
    }
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        if (list.substr(0, blank) == name) {
            return true;
        }
        // On the last word the blank is npos, so the whole rest is dropped and the loop ends.
        list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
    }
    return false;
}

// Any kind other than Video is worded "sound" in the user messages.
std::string KindWord(StreamKind kind) {
    return kind == Video ? "video" : "sound";
}

}  // namespace

std::span<const EncoderInfo> Encoders() {
    return EncoderRows;
}

// The comparison is exact and case-sensitive, and the first row of that kind wins. Audio
// "pcm_mulaw" resolves to the "ccitt mu-law(8-bit)" row, not the later rows that store the same
// name. Kind keeps the video and audio "copy" rows apart.
const EncoderInfo* EncoderByStoredName(StreamKind kind, std::string_view stored) {
    const auto found = std::find_if(EncoderRows.begin(), EncoderRows.end(), [&](const auto& row) {
        return row.Kind == kind && row.Stored == stored;
    });
    return found == EncoderRows.end() ? nullptr : &*found;
}

// Only the query is lower-cased and nothing is trimmed. "PCM_MULAW " therefore finds the row with
// the trailing blank, while "pcm_mulaw" finds the row after it.
const EncoderInfo* EncoderByDisplayName(StreamKind kind, std::string_view display) {
    const std::string lower = media::LowerAscii(display);
    const auto found = std::find_if(EncoderRows.begin(), EncoderRows.end(), [&](const auto& row) {
        return row.Kind == kind && row.Display == lower;
    });
    return found == EncoderRows.end() ? nullptr : &*found;
}

std::span<const ContainerInfo> Containers() {
    return ContainerRows;
}

// The extension is compared lower-cased and must come without its dot: "MP4" finds the MP4 row,
// but ".mp4" returns null.
const ContainerInfo* ContainerByExtension(std::string_view extension) {
    const std::string lower = media::LowerAscii(extension);
    const auto found = std::find_if(ContainerRows.begin(), ContainerRows.end(),
                                    [&](const auto& row) { return row.Extension == lower; });
    return found == ContainerRows.end() ? nullptr : &*found;
}

bool ContainerTakes(const ContainerInfo& container, const EncoderInfo& encoder) {
    // Rows with an empty Engine, such as "3gp", "mov" or "wmv3", leave the codec to the container
    // and pass for any container.
    if (encoder.Stored == CopyEncoder || encoder.Engine.empty()) {
        return true;
    }
    // Only the list of the encoder's own kind is consulted. For example, "libx265" into the "avi"
    // row gives false.
    return ListNames(encoder.Kind == Video ? container.VideoEncoders : container.AudioEncoders,
                     encoder.Stored);
}

// Checks video first, then sound, and returns the first refusal. An unknown extension has no
// container, so only the encoders' names are checked.
std::optional<std::string> EncoderRefusal(std::string_view extension, std::string_view videoEncoder,
                                          std::string_view audioEncoder) {
    const ContainerInfo* container = ContainerByExtension(extension);
    for (const auto& [kind, stored] : {std::pair{Video, videoEncoder}, {Audio, audioEncoder}}) {
        // Trimming only decides whether the stream is absent; the lookup uses the name as given,
        // so a name with surrounding blanks counts as unknown.
        if (media::Trim(stored).empty()) {
            continue;
        }
        const EncoderInfo* encoder = EncoderByStoredName(kind, stored);
        if (encoder == nullptr) {
            return "the profile names the " + KindWord(kind) + " encoder \"" + std::string(stored) +
                   "\", which this program does not know";
        }
        // Example: extension "avi" with video "libx265" gives: a AVI file (.avi) cannot hold video
        // from the "h265" encoder. The extension appears as the caller wrote it.
        if (container != nullptr && !ContainerTakes(*container, *encoder)) {
            return "a " + std::string(container->Name) + " file (." + std::string(extension) +
                   ") cannot hold " + KindWord(kind) + " from the \"" +
                   std::string(encoder->Display) + "\" encoder";
        }
    }
    return std::nullopt;
}

// Traces with the SVT-AV1 scale: "35/10" splits at 2, 35 lies within 1..63 and 10 within 0..13,
// giving {35, 10}. With the x26x scale, "23" gives {23, no preset}, while "23/5" is refused
// because that scale has no preset option.
std::optional<QualityChoice> ParseQuality(const QualityScale& scale, std::string_view text) {
    const std::string trimmed = media::Trim(text);
    const std::size_t slash = trimmed.find('/');
    if (slash != std::string::npos && scale.PresetOption.empty()) {
        return std::nullopt;
    }
    // With no slash, substr(0, npos) takes the whole trimmed text as the quality.
    const auto quality = media::ParseInteger(std::string_view(trimmed).substr(0, slash));
    if (!quality || *quality < scale.Lowest || *quality > scale.Highest) {
        return std::nullopt;
    }
    QualityChoice choice{*quality, std::nullopt};
    if (slash != std::string::npos) {
        const auto preset = media::ParseInteger(std::string_view(trimmed).substr(slash + 1));
        if (!preset || *preset < scale.PresetLowest || *preset > scale.PresetHighest) {
            return std::nullopt;
        }
        choice.Preset = *preset;
    }
    return choice;
}

}  // namespace quillo::profiles
