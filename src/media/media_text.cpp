/*
 * Turns library values into display text: times, file sizes, media type names, codec names and
 * metadata lookups. The user's decimal separator is read from the locale once per process and
 * cached; FormatFileSize uses it here, and the probe's rate text uses it as well. The codec and
 * metadata helpers call the loaded avcodec and avutil bindings, so those libraries must be loaded
 * before these helpers run.
 */
#include "media/media_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <locale>

#include "media/library_bindings.h"

namespace quillo::media {

namespace {

// These are binary units, although the labels read KB, MB and GB.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = KiB * 1024;
constexpr std::int64_t GiB = MiB * 1024;

// Strips ASCII blanks from both ends; text that is all blanks gives an empty string.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// For example, 1536 bytes is 1.5 KiB, giving "1.50 KB", or "1,50 KB" with a comma separator.
std::string FormatScaled(double value, const char* unit, char decimalSeparator) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    std::string result(text);
    if (const auto point = result.find('.'); point != std::string::npos) {
        result[point] = decimalSeparator;
    }
    return result;
}

bool IsPrintable(std::uint32_t byte) {
    return byte >= 32 && byte <= 126;
}

}  // namespace

std::string FormatTimeUs(std::int64_t microseconds) {
    // INT64_MIN is the libraries' AV_NOPTS_VALUE, which marks an unknown time.
    if (microseconds == INT64_MIN) {
        return "N/A";
    }
    // For example, 3,723,456,000 µs is 3723 s, giving "01:02:03.456". The "%.2" precision on an
    // integer pads it to at least two digits.
    const std::int64_t seconds = microseconds / 1'000'000;
    const std::int64_t hours = seconds / 60 / 60;
    const std::int64_t minutes = (seconds / 60) % 60;
    const std::int64_t secondsOfMinute = seconds % 60;
    const std::int64_t milliseconds = (microseconds % 1'000'000) * 1000 / 1'000'000;
    char text[96];
    std::snprintf(text, sizeof text, "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, hours,
                  minutes, secondsOfMinute, milliseconds);
    return text;
}

char UserDecimalSeparator() {
    // The lambda runs only once. std::locale("") throws runtime_error when the environment names a
    // locale that cannot be built.
    static const char separator = [] {
        try {
            return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
        } catch (const std::runtime_error&) {
            // The environment names a locale this machine does not have.
            return '.';
        }
    }();
    return separator;
}

std::string FormatClockTime(std::int64_t microseconds) {
    // Negative lengths are clamped to zero and fractions are dropped: 8.9 s shows as "0:08".
    const long long seconds = std::max<std::int64_t>(microseconds, 0) / 1'000'000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

std::string FormatFileSize(std::int64_t bytes) {
    return FormatFileSize(bytes, UserDecimalSeparator());
}

std::string FormatFileSize(std::int64_t bytes, char decimalSeparator) {
    // The comparisons are strict: exactly 1024 bytes gives "1024 Byte", while 1025 gives "1.00
    // KB".
    if (bytes > GiB) {
        return FormatScaled(static_cast<double>(bytes) / GiB, "GB", decimalSeparator);
    }
    if (bytes > MiB) {
        return FormatScaled(static_cast<double>(bytes) / MiB, "MB", decimalSeparator);
    }
    if (bytes > KiB) {
        return FormatScaled(static_cast<double>(bytes) / KiB, "KB", decimalSeparator);
    }
    return std::to_string(bytes) + " Byte";
}

std::string MediaTypeName(int mediaType) {
    switch (mediaType) {
        case AVMEDIA_TYPE_VIDEO:
            return "Video";
        case AVMEDIA_TYPE_AUDIO:
            return "Audio";
        case AVMEDIA_TYPE_DATA:
            return "Data";
        case AVMEDIA_TYPE_SUBTITLE:
            return "Subtitle";
        case AVMEDIA_TYPE_ATTACHMENT:
            return "Attachment";
        default:
            return "Unknown";
    }
}

std::string CodecDescription(AVCodecID codecId, std::uint32_t codecTag, bool encoder) {
    // Tries the known codec's names first, then MPEG-TS by id, then the descriptor's name. Only
    // after these does it fall back to the tag.
    const AVCodec* codec = encoder ? lib::avcodec.avcodec_find_encoder(codecId)
                                   : lib::avcodec.avcodec_find_decoder(codecId);
    if (codec != nullptr) {
        const std::string longName = codec->long_name != nullptr ? Trimmed(codec->long_name) : "";
        return longName.empty() ? codec->name : std::string(codec->name) + "(" + longName + ")";
    }
    if (codecId == AV_CODEC_ID_MPEG2TS) {
        return "mpeg2ts";
    }
    // A codec the libraries know by name but cannot handle in this direction.
    if (const AVCodecDescriptor* descriptor = lib::avcodec.avcodec_descriptor_get(codecId)) {
        if (const std::string name = Trimmed(descriptor->name); !name.empty()) {
            return name;
        }
    }
    // The tag's bytes are taken lowest first. If all four are printable ASCII they are shown as
    // characters with the hex value after them; otherwise only the hex value is shown.
    const std::uint32_t bytes[4] = {codecTag & 0xFF, (codecTag >> 8) & 0xFF,
                                    (codecTag >> 16) & 0xFF, codecTag >> 24};
    char text[64];
    if (IsPrintable(bytes[0]) && IsPrintable(bytes[1]) && IsPrintable(bytes[2]) &&
        IsPrintable(bytes[3])) {
        std::snprintf(text, sizeof text, "%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2],
                      bytes[3], codecTag);
    } else {
        std::snprintf(text, sizeof text, "0x%04x", codecTag);
    }
    return text;
}

std::string CodecDescription(const AVCodecContext& context, bool encoder) {
    return CodecDescription(context.codec_id, context.codec_tag, encoder);
}

std::string CodecDescription(const AVCodecParameters& parameters, bool encoder) {
    return CodecDescription(parameters.codec_id, parameters.codec_tag, encoder);
}

std::string MetadataValue(const AVDictionary* dictionary, const std::string& key,
                          const std::string& defaultValue) {
    const AVDictionaryEntry* entry = lib::avutil.av_dict_get(dictionary, key.c_str(), nullptr, 0);
    return entry != nullptr && entry->value != nullptr ? std::string(entry->value) : defaultValue;
}

}  // namespace quillo::media
