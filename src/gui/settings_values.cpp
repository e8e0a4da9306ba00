/*
 * Turns the settings editor's box texts into stored settings values and checks typed values before
 * they are stored. Fixed tables map the zoom, channel and volume items to stored values, and the
 * encoder and quality-scale data come from the profiles encoder table. Each Check function returns
 * a Checked verdict: the text to keep, a corrected text, or Invalid. The quality check, tooltip
 * and enabling test all look up the video encoder's quality scale through ScaleOf.
 * JudgeTypedCharacter filters single keystrokes against the text they would produce, so mostly
 * well-formed text reaches the checks.
 */
#include "gui/settings_values.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "media/value_text.h"
#include "profiles/encoder_table.h"
#include "profiles/ini_file.h"
#include "profiles/profile_catalogue.h"

namespace quillo::gui::settings_values {

namespace {

// One row of a text-to-value table. Look lower-cases the box text and compares it whole, so a
// row's text must already be lower-case or it can never match.
struct Entry {
    std::string_view text;  // lower-cased
    std::string_view value;
};

// Channel items and their stored values: "as source" is stored as it is, and the mono and stereo
// items store the channel count.
constexpr std::array<Entry, 3> Channels = {{
    {"as source", "as source"},
    {"mono 1 channel", "1"},
    {"stereo 2 channels", "2"},
}};

// The only volume percentages that VolumeValue turns into a stored value, scaled so that 100% is
// 256.
constexpr std::array<int, 12> VolumePercentages = {25,  50,  75,  100, 125, 150,
                                                   175, 200, 250, 300, 350, 400};

constexpr std::string_view AsSource = "as source";

// The engine's bit rates are 32-bit counts of bits per second.
constexpr double MaximumKilobits = std::numeric_limits<std::int32_t>::max() / 1000.0;
// Upper bound for CheckSampleRate, in Hz.
constexpr int MaximumSampleRate = 768000;
// Upper bound for CheckFrameRate, in pictures per second; 0 and below are refused separately.
constexpr double MaximumFrameRate = 1000.0;

// Exact, whole-text match of the lower-cased text against the table, without trimming; " mono 1
// channel" with a leading space finds nothing.
template <std::size_t N>
std::optional<QString> Look(const std::array<Entry, N>& table, const QString& text) {
    const std::string lower = text.toLower().toStdString();
    for (const Entry& entry : table) {
        if (entry.text == lower) {
            return QString::fromLatin1(entry.value.data(),
                                       static_cast<qsizetype>(entry.value.size()));
        }
    }
    return std::nullopt;
}

// Trims and ignores case, so " As Source " also counts.
bool IsAsSource(const QString& text) {
    return text.trimmed().compare(QLatin1String(AsSource), Qt::CaseInsensitive) == 0;
}

// A Fine verdict that keeps the text, but spells any form of "as source" exactly as "as source".
Checked Fine(const QString& text) {
    return {Checked::Verdict::Fine, IsAsSource(text) ? QString::fromLatin1(AsSource) : text};
}

Checked Invalid() {
    return {Checked::Verdict::Invalid, {}};
}

std::optional<int> Integer(const QString& text) {
    return media::ParseInteger(text.toStdString());
}

std::optional<double> Number(const QString& text) {
    return media::ParseNumber(text.toStdString());
}

// A value usable for an H.264 extra that must be a count: it parses as an integer and is above 0.
bool PositiveInteger(const std::string& value) {
    const auto number = media::ParseInteger(value);
    return number && *number > 0;
}

}  // namespace

// The item order is the index order that ZoomKeyword and ZoomIndex map to and from.
QStringList ZoomItems() {
    return {QStringLiteral("Full screen"), QStringLiteral("Letterbox"),
            QStringLiteral("Pan and Scan")};
}

QString ZoomKeyword(int index) {
    switch (index) {
        case 1:
            return QStringLiteral("lbox");
        case 2:
            return QStringLiteral("pan");
        default:
            return QStringLiteral("full");
    }
}

// Inverse of ZoomKeyword after trimming and lower-casing: " LBOX" gives 1, and "full" or any
// unknown keyword gives 0.
int ZoomIndex(const QString& keyword) {
    const QString lower = keyword.trimmed().toLower();
    if (lower == QLatin1String("lbox")) {
        return 1;
    }
    if (lower == QLatin1String("pan")) {
        return 2;
    }
    return 0;
}

// Looks up the encoder by its display text for the given stream kind and returns its Stored value
// as Latin-1.
std::optional<QString> EncoderValue(profiles::StreamKind kind, const QString& text) {
    const profiles::EncoderInfo* encoder = profiles::EncoderByDisplayName(kind, text.toStdString());
    if (encoder == nullptr) {
        return std::nullopt;
    }
    return QString::fromLatin1(encoder->Stored.data(),
                               static_cast<qsizetype>(encoder->Stored.size()));
}

std::optional<QString> VideoEncoderValue(const QString& text) {
    return EncoderValue(profiles::StreamKind::Video, text);
}

std::optional<QString> AudioEncoderValue(const QString& text) {
    return EncoderValue(profiles::StreamKind::Audio, text);
}

// Compares the whole lower-cased text without trimming, so "h264 " does not match.
bool IsH264(const QString& text) {
    return text.toLower() == QLatin1String("h264");
}

bool IsGsm(const QString& text) {
    return text.toLower() == QLatin1String("gsm");
}

std::optional<QString> ChannelValue(const QString& text) {
    return Look(Channels, text);
}

// chopped(1) drops the last character whatever it is. "150%" gives 150 and a stored 150 * 256 /
// 100 = 384. "90%" gives Number true with no Value. An empty or non-numeric item returns the
// default: Number false.
VolumeChoice VolumeValue(const QString& item) {
    const std::optional<int> percent = item.isEmpty() ? std::nullopt : Integer(item.chopped(1));
    if (!percent) {
        return {};
    }
    VolumeChoice choice{.Number = true, .Value = std::nullopt};
    for (const int listed : VolumePercentages) {
        if (*percent > 0 && *percent == listed) {
            choice.Value = QString::number(listed * 256 / 100);
        }
    }
    return choice;
}

// Reads the profile's catalogue section and keeps each key in this order: paraBitExact only as
// "true" (any case), the five counts only above 0, and paraCoder from 0 up. Values are copied
// exactly as read.
std::vector<std::pair<std::string, std::string>> H264Extras(const profiles::ProfileFiles& files,
                                                            int code) {
    const profiles::IniFile catalogue(files.Catalogue);
    const std::string section = profiles::FormatSection(code);
    std::vector<std::pair<std::string, std::string>> extras;
    // Reads one key (empty when it is missing) and appends it under its own name when the given
    // test accepts the value.
    const auto copy = [&](const char* key, auto usable) {
        const std::string value = catalogue.ReadString(section, key, "");
        if (usable(value)) {
            extras.emplace_back(key, value);
        }
    };
    copy("paraBitExact",
         [](const std::string& value) { return media::EqualsIgnoreCase(value, "true"); });
    for (const char* key :
         {"paraMaxBitrate", "paraBufferSize", "paraLevel", "paraQscale", "paraGop"}) {
        copy(key, PositiveInteger);
    }
    copy("paraCoder", [](const std::string& value) {
        const auto number = media::ParseInteger(value);
        return number && *number >= 0;
    });
    return extras;
}

// Examples: "1081p" becomes "1080p" (Corrected), and "1p" is Invalid. "0x720" becomes "2x720" and
// "1921x1080" becomes "1920x1080". Any text containing "as source" is Fine and is replaced by
// exactly "as source".
Checked CheckFrameSize(const QString& text) {
    if (text.toLower().contains(QLatin1String(AsSource))) {
        return {Checked::Verdict::Fine, QString::fromLatin1(AsSource)};
    }
    // A trailing "p" limits the line count instead of giving both sides. An odd count is rounded
    // down to even, and the 2..8192 range keeps the result at least 2.
    if (text.endsWith(QLatin1Char('p'))) {
        const std::optional<int> lines = Integer(text.chopped(1));
        if (!lines || *lines < 2 || *lines > MaximumFrameSide) {
            return Invalid();
        }
        return *lines % 2 == 0 ? Checked{Checked::Verdict::Fine, text}
                               : Checked{Checked::Verdict::Corrected,
                                         QStringLiteral("%1p").arg(*lines / 2 * 2)};
    }
    // Splits at the last "x", so the width text holds anything before it.
    const qsizetype x = text.lastIndexOf(QLatin1Char('x'));
    if (x < 0) {
        return Invalid();
    }
    const std::optional<int> width = Integer(text.left(x));
    const std::optional<int> height = Integer(text.mid(x + 1));
    if (!width || !height || *width < 0 || *height < 0 || *width > MaximumFrameSide ||
        *height > MaximumFrameSide) {
        return Invalid();
    }
    // Rounds a side down to even and raises 0 or 1 to 2, so a side is valid only when even()
    // leaves it unchanged.
    const auto even = [](int side) { return side < 2 ? 2 : side / 2 * 2; };
    if (even(*width) != *width || even(*height) != *height) {
        return {Checked::Verdict::Corrected,
                QStringLiteral("%1x%2").arg(even(*width)).arg(even(*height))};
    }
    return {Checked::Verdict::Fine, text};
}

Checked CheckVideoBitRate(const QString& text) {
    if (IsAsSource(text)) {
        return Fine(text);
    }
    const std::optional<int> kilobits = Integer(text);
    // The limit is about 2147483.6 kbit/s, so 2147483 is Fine and 2147484 is Invalid.
    return kilobits && *kilobits > 0 && *kilobits <= MaximumKilobits ? Fine(text) : Invalid();
}

Checked CheckAudioBitRate(const QString& text) {
    if (IsAsSource(text)) {
        return Fine(text);
    }
    const std::optional<double> kilobits = Number(text);
    // Below a bit per second the engine would store 0, which means no bit rate at all.
    return kilobits && *kilobits >= 0.001 && *kilobits <= MaximumKilobits ? Fine(text) : Invalid();
}

Checked CheckSampleRate(const QString& text) {
    if (IsAsSource(text)) {
        return Fine(text);
    }
    const std::optional<int> rate = Integer(text);
    return rate && *rate > 0 && *rate <= MaximumSampleRate ? Fine(text) : Invalid();
}

Checked CheckFrameRate(const QString& text) {
    if (IsAsSource(text)) {
        return Fine(text);
    }
    const std::optional<double> rate = Number(text);
    return rate && *rate > 0 && *rate <= MaximumFrameRate ? Fine(text) : Invalid();
}

namespace {

// Null when the display text names no known video encoder, or when that encoder has no quality
// scale.
const profiles::QualityScale* ScaleOf(const QString& encoderText) {
    const profiles::EncoderInfo* encoder =
        profiles::EncoderByDisplayName(profiles::StreamKind::Video, encoderText.toStdString());
    return encoder != nullptr && encoder->Quality ? &*encoder->Quality : nullptr;
}

}  // namespace

// "use bit rate" in any case, and with surrounding spaces, comes back as exactly "use bit rate".
// Any other text is Fine only when the encoder has a scale and ParseQuality accepts the text, and
// it is kept trimmed.
Checked CheckQuality(const QString& encoderText, const QString& text) {
    if (text.trimmed().compare(QLatin1String(UseBitRate), Qt::CaseInsensitive) == 0) {
        return {Checked::Verdict::Fine, QString::fromLatin1(UseBitRate)};
    }
    const profiles::QualityScale* scale = ScaleOf(encoderText);
    if (scale == nullptr || !profiles::ParseQuality(*scale, text.toStdString())) {
        return Invalid();
    }
    return {Checked::Verdict::Fine, text.trimmed()};
}

bool EncoderTakesQuality(const QString& encoderText) {
    return ScaleOf(encoderText) != nullptr;
}

// Builds the tooltip from the scale's bounds. The preset sentence is added only when the scale
// names a preset option, and the "use bit rate" sentence always ends the hint.
QString QualityHint(const QString& encoderText) {
    const profiles::QualityScale* scale = ScaleOf(encoderText);
    if (scale == nullptr) {
        return QStringLiteral("This encoder takes a bit rate only.");
    }
    QString hint = QStringLiteral(
                       "Constant quality (CRF %1-%2): lower numbers give better "
                       "pictures and bigger files.")
                       .arg(scale->Lowest)
                       .arg(scale->Highest);
    if (!scale->PresetOption.empty()) {
        hint += QStringLiteral(
                    " After the \"/\", the speed preset %1-%2: lower is slower and "
                    "a little better.")
                    .arg(scale->PresetLowest)
                    .arg(scale->PresetHighest);
    }
    return hint + QStringLiteral(" \"%1\" encodes at the bit rate instead.")
                      .arg(QString::fromLatin1(UseBitRate));
}

// Examples: typing "a" into an empty box whose list holds "as source" is taken as the start of an
// item. Typing "x" after "1920" makes "1920x", with one "x", so it is taken.
KeyVerdict JudgeTypedCharacter(TypedBox box, QChar typed, const QString& result,
                               const QStringList& items) {
    for (const QString& item : items) {
        if (item.startsWith(result, Qt::CaseInsensitive)) {
            return KeyVerdict::Take;
        }
    }
    // Only ASCII digits count, so digits from other scripts are refused here.
    if (typed.isDigit() && typed.unicode() < 128) {
        return KeyVerdict::Take;
    }
    switch (box) {
        case TypedBox::FrameSize:
            if (typed == QLatin1Char('p')) {
                // The "p" must end the text it produces, must be its only "p", and cannot follow
                // an "x": "1080" then "p" is taken, while "10p80" is refused.
                return result.count(QLatin1Char('x')) == 0 && result.endsWith(typed) &&
                               result.count(typed) == 1
                           ? KeyVerdict::Take
                           : KeyVerdict::Refuse;
            }
            // Any other frame-size character is refused unless it is the one "x" of a text without
            // a "p".
            return typed == QLatin1Char('x') && result.count(QLatin1Char('x')) == 1 &&
                           !result.contains(QLatin1Char('p'))
                       ? KeyVerdict::Take
                       : KeyVerdict::Refuse;
        case TypedBox::Quality:
            return typed == QLatin1Char('/') && result.count(QLatin1Char('/')) == 1
                       ? KeyVerdict::Take
                       : KeyVerdict::Refuse;
        case TypedBox::AudioBitRate:
            return typed == QLatin1Char('.') && result.count(QLatin1Char('.')) == 1
                       ? KeyVerdict::Take
                       : KeyVerdict::Refuse;
        case TypedBox::VideoBitRate:
        case TypedBox::SampleRate:
            return KeyVerdict::Refuse;
    }
    // Reached only for a box value outside the listed cases.
    return KeyVerdict::Refuse;
}

}  // namespace quillo::gui::settings_values
