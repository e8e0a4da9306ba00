// The probe's description of a whole file: file lines, metadata blocks, programs and one
// line per stream.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "media/library_bindings.h"
#include "media/library_pointers.h"
#include "media/media_probe.h"
#include "media/media_text.h"

namespace quillo::media {

namespace {

// Target time base for av_rescale_q, which turns stream ticks into microseconds. For example, a
// start_time of 1024 in a 1/48000 time base becomes 21333 µs.
constexpr AVRational Microseconds = {1, 1'000'000};
// Every line built by GetInfoText and StreamLine ends with this CR LF pair.
constexpr const char* LineEnd = "\r\n";

// ID3v2 frame names some demuxers still report, shown by what they mean.
const std::map<std::string_view, std::string_view>& DisplayKeys() {
    // Built on the first call as a function-local static. Its string_view keys and values refer to
    // literals, so they stay valid for the whole program.
    static const std::map<std::string_view, std::string_view> keys = {
        {"TALB", "album"},      {"TAL", "album"},      {"TCOM", "composer"}, {"TCON", "genre"},
        {"TCO", "genre"},       {"TCOP", "copyright"}, {"TDRL", "date"},     {"TENC", "encoder"},
        {"TEN", "encoder"},     {"TSOA", "albumsort"}, {"TIT2", "title"},    {"TT2", "title"},
        {"TLAN", "language"},   {"TPE1", "artist"},    {"TP1", "artist"},    {"TPOS", "disc"},
        {"TPUB", "publisher"},  {"TRCK", "track"},     {"TRK", "track"},     {"TSOT", "titlesort"},
        {"TSOP", "authorsort"}, {"TYER", "year"}};
    return keys;
}

// Keys not in the table are returned unchanged: "TIT2" becomes "title", while "encoder" stays
// "encoder". The returned view may point into the argument's own storage, so AppendMetadataBlock
// copies it into a std::string right away.
std::string_view DisplayKey(std::string_view key) {
    const auto found = DisplayKeys().find(key);
    return found != DisplayKeys().end() ? found->second : key;
}

// Formats in two passes. The first snprintf, with a null buffer, only measures the length. The
// second writes into a string of exactly that size; the +1 leaves room for the terminating NUL
// that snprintf counts. A negative length from an encoding error gives an empty string. Arguments
// are passed by value, so text must be passed as c_str().
template <typename... Arguments>
std::string Format(const char* format, Arguments... arguments) {
    const int length = std::snprintf(nullptr, 0, format, arguments...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
}

// Replaces only the first '.', which is enough because the numbers formatted here have at most one
// point. For example, "29.97" becomes "29,97" in a comma locale.
std::string WithUserDecimalSeparator(std::string text) {
    if (const auto point = text.find('.'); point != std::string::npos) {
        text[point] = UserDecimalSeparator();
    }
    return text;
}

// "seconds.micro", signed as a whole ("-0.021333", not "0.-21333").
std::string SecondsAndMicroseconds(std::int64_t microseconds) {
    const char* sign = microseconds < 0 ? "-" : "";
    // The magnitude is computed in unsigned arithmetic, so INT64_MIN does not overflow when
    // negated. The "%.6" precision pads the fraction to six digits: -21333 gives "-0.021333".
    const std::uint64_t magnitude = microseconds < 0 ? 0 - static_cast<std::uint64_t>(microseconds)
                                                     : static_cast<std::uint64_t>(microseconds);
    return Format("%s%" PRIu64 ".%.6" PRIu64, sign, magnitude / 1'000'000, magnitude % 1'000'000);
}

void AppendMetadataBlock(std::string& text, const AVDictionary* metadata, std::string_view indent) {
    // Prints nothing when there is no dictionary or it is empty.
    const int count = metadata != nullptr ? lib::avutil.av_dict_count(metadata) : 0;
    if (count == 0) {
        return;
    }
    // A dictionary holding only "language" is skipped as well, because StreamLine already shows
    // the language in brackets. With an empty key and AV_DICT_IGNORE_SUFFIX, av_dict_get matches
    // any entry, so with a count of one this returns that single entry.
    if (count == 1 && lib::avutil.av_dict_get(metadata, "", nullptr, AV_DICT_IGNORE_SUFFIX)->key ==
                          std::string_view("language")) {
        return;
    }
    text.append(indent).append("Metadata:").append(LineEnd);
    const AVDictionaryEntry* entry = nullptr;
    // Passing the previous entry back in walks every entry in order, until av_dict_get returns
    // null.
    while ((entry = lib::avutil.av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (std::string_view(entry->key) == "language") {
            continue;
        }
        const std::string key(DisplayKey(entry->key));
        // The key is left-aligned in 16 columns after the indent plus two spaces, so the colons
        // line up: "  title           : Song".
        text += Format("%s  %-16s: %s", std::string(indent).c_str(), key.c_str(), entry->value);
        text += LineEnd;
    }
}

// Frame rates as the libraries' own dumps show them: two decimals only when needed.
std::string RateText(AVRational rate, const char* label) {
    const double value = av_q2d(rate);
    // The format is chosen by the rate rounded to hundredths. A zero result (below 0.005) gets
    // four decimals. A fractional part gives two decimals (29.97). Whole numbers that are not
    // multiples of 1000 print plainly (25, 1200). Multiples of 1000 print in thousands with "k"
    // (90000 gives "90k").
    const auto hundredths = static_cast<std::uint64_t>(std::llround(value * 100));
    std::string number;
    if (hundredths == 0) {
        number = Format("%1.4f", value);
    } else if (hundredths % 100 != 0) {
        number = Format("%3.2f", value);
    } else if (hundredths % 100'000 != 0) {
        number = Format("%1.0f", value);
    } else {
        number = Format("%1.0fk", value / 1000);
    }
    return ", " + WithUserDecimalSeparator(number) + " " + label;
}

std::string TimeStampText(std::int64_t secondsSince1970) {
    // Local standard time: the zone's base offset, without daylight saving.
    tzset();
    const std::time_t local = static_cast<std::time_t>(secondsSince1970 - timezone);
    std::tm parts{};
    gmtime_r(&local, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

// Builds "Stream #i[0xid](lang), num/den: codec, PAR/DAR, rates, StartTime, Duration", then the
// stream's metadata block. The index is not checked here; callers pass only indices below
// streamCount_.
std::string MediaProbe::StreamLine(int streamIndex) {
    AVStream& stream = *context_->streams[streamIndex];
    const AVCodecParameters& codec = *stream.codecpar;
    std::string line = Format("Stream #%d", streamIndex);
    if (context_->iformat != nullptr && (context_->iformat->flags & AVFMT_SHOW_IDS) != 0) {
        line += Format("[0x%x]", stream.id);
    }
    const std::string language = MetadataValue(stream.metadata, "language", "");
    if (!language.empty()) {
        line += "(" + language + ")";
    }
    // The time base is shown reduced: 2/90000 shows as 1/45000. The gcd is zero only when both
    // terms are zero, and the fallback to 1 avoids dividing by zero.
    std::int64_t divisor = lib::avutil.av_gcd(stream.time_base.num, stream.time_base.den);
    if (divisor == 0) {
        divisor = 1;
    }
    line += Format(", %" PRId64 "/%" PRId64, stream.time_base.num / divisor,
                   stream.time_base.den / divisor);

    // The buffer starts zeroed, so if allocating the context or copying the parameters fails, the
    // line just ends at ": ".
    char description[256] = {};
    CodecContextPtr codecContext(lib::avcodec.avcodec_alloc_context3(nullptr));
    if (codecContext &&
        lib::avcodec.avcodec_parameters_to_context(codecContext.get(), &codec) >= 0) {
        lib::avcodec.avcodec_string(description, sizeof description, codecContext.get(), 0);
    }
    line += ": ";
    line += description;

    const AVRational streamRatio = stream.sample_aspect_ratio;
    // PAR and DAR appear only when the stream sets its own sample aspect ratio and it differs from
    // the codec's. DAR is width×num : height×den, reduced with terms capped at 1024×1024. For
    // example, 720×576 with 16:15 gives 4:3.
    if (streamRatio.num != 0 && av_cmp_q(streamRatio, codec.sample_aspect_ratio) != 0) {
        int displayNum = 0;
        int displayDen = 0;
        lib::avutil.av_reduce(
            &displayNum, &displayDen, static_cast<std::int64_t>(codec.width) * streamRatio.num,
            static_cast<std::int64_t>(codec.height) * streamRatio.den, 1024 * 1024);
        line = Format("%s, PAR %d:%d DAR %d:%d", line.c_str(), streamRatio.num, streamRatio.den,
                      displayNum, displayDen);
    }

    // Cover art gets this tag instead of frame rates, which matches CoverArtStream being left out
    // of the video counts.
    if (IsCoverArt(stream)) {
        line += " (cover art)";
    } else if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        // Each rate appears only when both of its terms are nonzero. tbn is the inverted time
        // base, so 1/90000 shows as "90k tbn".
        if (stream.avg_frame_rate.num != 0 && stream.avg_frame_rate.den != 0) {
            line += RateText(stream.avg_frame_rate, "fps");
        }
        if (stream.r_frame_rate.num != 0 && stream.r_frame_rate.den != 0) {
            line += RateText(stream.r_frame_rate, "tbr");
        }
        if (stream.time_base.num != 0 && stream.time_base.den != 0) {
            line += RateText(av_inv_q(stream.time_base), "tbn");
        }
    }

    if (stream.start_time != AV_NOPTS_VALUE) {
        line += ", StartTime: " + SecondsAndMicroseconds(lib::avutil.av_rescale_q(
                                      stream.start_time, stream.time_base, Microseconds));
    }
    // The duration is rescaled to microseconds and shown as HH:MM:SS.mmm; an unknown duration
    // shows as N/A.
    if (stream.duration == AV_NOPTS_VALUE) {
        line += ", Duration: N/A";
    } else {
        line += ", Duration: " + FormatTimeUs(lib::avutil.av_rescale_q(
                                     stream.duration, stream.time_base, Microseconds));
    }
    line += LineEnd;
    AppendMetadataBlock(line, stream.metadata, "  ");
    return line;
}

std::string MediaProbe::GetInfoText() {
    // Without a file, RequireFile reports the error and the text stays empty. The order is: file
    // lines, file metadata, each program with its streams, then the streams that belong to no
    // program.
    if (!RequireFile()) {
        return {};
    }
    std::string text;
    const auto addLine = [&text](const std::string& line) { text += line + LineEnd; };

    addLine("File Name: " + FileName());
    const AVInputFormat* format = context_->iformat;
    addLine("Format Name: " + std::string(format != nullptr ? format->name : ""));
    addLine("Format Long Name: " + std::string(format != nullptr && format->long_name != nullptr
                                                   ? format->long_name
                                                   : ""));
    addLine("File Size: " + FormatFileSize(fileSize_));

    const FileStreamInfo info = GetFileInfo();
    addLine(info.Duration < 0 ? "Duration: N/A" : "Duration: " + FormatTimeUs(info.Duration));
    if (info.StartTime >= 0) {
        addLine("StartTime: " + SecondsAndMicroseconds(info.StartTime));
    }
    // Shown in whole kb/s, truncated: 128999 shows as 128.
    addLine(info.BitRate <= 0 ? "Bit Rate: N/A" : Format("Bit Rate: %d kb/s", info.BitRate / 1000));
    if (info.Timestamp > 0) {
        addLine("Time Stamp: " + TimeStampText(info.Timestamp));
    }
    AppendMetadataBlock(text, context_->metadata, "");

    // Streams already printed under a program are not repeated at the end. A stream listed in two
    // programs appears under each of them.
    std::set<int> streamsInPrograms;
    for (unsigned p = 0; p < context_->nb_programs; ++p) {
        const AVProgram& program = *context_->programs[p];
        // MPEG-TS services name their provider and themselves under newer keys now.
        const std::string provider =
            MetadataValue(program.metadata, "provider_name",
                          MetadataValue(program.metadata, "service_provider", "N/A"));
        const std::string name = MetadataValue(
            program.metadata, "name", MetadataValue(program.metadata, "service_name", "N/A"));
        addLine(Format("Program %d %s@%s", program.id, provider.c_str(), name.c_str()));
        AppendMetadataBlock(text, program.metadata, "  ");
        for (unsigned s = 0; s < program.nb_stream_indexes; ++s) {
            const int index = static_cast<int>(program.stream_index[s]);
            // Program entries at or past streamCount_ are skipped, so StreamLine never receives
            // them.
            if (index < streamCount_) {
                text += StreamLine(index);
                streamsInPrograms.insert(index);
            }
        }
    }
    for (int index = 0; index < streamCount_; ++index) {
        if (!streamsInPrograms.contains(index)) {
            text += StreamLine(index);
        }
    }
    return text;
}

}  // namespace quillo::media
