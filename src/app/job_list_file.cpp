/*
 * Turns job rows into the saved list's text and back, and reads or writes that text as a file.
 * Each kind of record has a table that maps a key to a member pointer held in a variant.
 * WriteFields and ReadField visit that variant to format or parse the value by its type, so adding
 * a key means only adding a table entry. ParseJobListText walks the lines once, keeping the row
 * being filled and, after a "[watermark]" line, the watermark item being filled. ReadJobListFile
 * wraps the parser, turning its errors into a message and renaming the unreadable file;
 * WriteJobListFile hands the text to an atomic replace.
 */
#include "app/job_list_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "media/file_contents.h"
#include "profiles/ini_file.h"

namespace quillo::app {

namespace {

// The trailing space divides the name from the version number, so the first line reads this text
// followed by JobListFileVersion, e.g. the signature then "1".
constexpr std::string_view Signature = "quillo-job-list ";
constexpr std::string_view JobSection = "[job]";
constexpr std::string_view WatermarkSection = "[watermark]";

// Every value kept, by key, for one kind of record.
template <class Owner>
struct Field {
    std::string_view key;
    // Any member type that is not a string, path or bool falls into the numeric branches of
    // WriteFields and ReadField, so a new alternative here must be printable by std::to_string and
    // parsable by std::from_chars.
    std::variant<std::string Owner::*, std::filesystem::path Owner::*, bool Owner::*,
                 std::int32_t Owner::*, std::int64_t Owner::*, std::uint32_t Owner::*,
                 std::uintmax_t Owner::*>
        member;
};

// Texts and Record are left out here: the texts go under TextKeys and the record under
// RecordFields. Keys must differ across TextKeys, RowFields and RecordFields, because a "[job]"
// line's keys are tried against them in that order and the first match wins.
const auto RowFields = std::to_array<Field<JobRow>>({
    {"checked", &JobRow::Checked},
    {"source_bytes", &JobRow::SourceBytes},
    {"problem", &JobRow::Problem},
    {"converting", &JobRow::Converting},
});

// The column texts, in column order.
constexpr std::array<std::string_view, JobColumnCount> TextKeys = {
    "source_text", "length_text", "trimmed_length_text", "destination_text", "progress_text"};

const auto RecordFields = std::to_array<Field<JobRecord>>({
    {"source", &JobRecord::SourceFile},
    {"output", &JobRecord::OutputFile},
    {"duration", &JobRecord::Duration},
    {"start_time_us", &JobRecord::StartTime},
    {"trim_duration_us", &JobRecord::TrimDuration},
    {"zoom", &JobRecord::ZoomMode},
    {"crop_top", &JobRecord::CropTop},
    {"crop_left", &JobRecord::CropLeft},
    {"crop_bottom", &JobRecord::CropBottom},
    {"crop_right", &JobRecord::CropRight},
    {"crop_edit_top", &JobRecord::CropEditTop},
    {"crop_edit_left", &JobRecord::CropEditLeft},
    {"crop_edit_bottom", &JobRecord::CropEditBottom},
    {"crop_edit_right", &JobRecord::CropEditRight},
    {"brightness", &JobRecord::Brightness},
    {"contrast", &JobRecord::Contrast},
    {"saturation", &JobRecord::Saturation},
    {"exposure", &JobRecord::Exposure},
});

// The watermark item and its font share one "[watermark]" section: these keys are tried before
// FontFields, so the two tables must not share a key.
const auto WatermarkFields = std::to_array<Field<WmRec>>({
    {"kind", &WmRec::Kind},
    {"text", &WmRec::Text},
    {"text_left", &WmRec::TextLeft},
    {"text_top", &WmRec::TextTop},
    {"text_width", &WmRec::TextWidth},
    {"text_height", &WmRec::TextHeight},
    {"text_opacity", &WmRec::TextOpacity},
    {"back_color", &WmRec::BackColor},
    {"has_background", &WmRec::HasBackground},
    {"image_file", &WmRec::ImageFile},
    {"image_left", &WmRec::ImageLeft},
    {"image_top", &WmRec::ImageTop},
    {"image_width", &WmRec::ImageWidth},
    {"image_height", &WmRec::ImageHeight},
    {"image_opacity", &WmRec::ImageOpacity},
    {"start_sec", &WmRec::StartSec},
    {"end_sec", &WmRec::EndSec},
});

const auto FontFields = std::to_array<Field<WatermarkFont>>({
    {"font_name", &WatermarkFont::Name},
    {"font_size", &WatermarkFont::Size},
    {"font_bold", &WatermarkFont::Bold},
    {"font_italic", &WatermarkFont::Italic},
    {"font_underline", &WatermarkFont::Underline},
    {"font_strike_out", &WatermarkFont::StrikeOut},
    {"font_color", &WatermarkFont::Color},
});

// Only the backslash and the two line breaks are escaped, which keeps every value on one line. An
// '=' inside a value stays as it is, because the reader splits each line at its first '='.
// Example: a\b becomes a\\b.
std::string Escape(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// nullopt for an escape this format does not write.
std::optional<std::string> Unescape(std::string_view value) {
    std::string plain;
    plain.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            plain += value[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the value counts as broken.
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
            case '\\':
                plain += '\\';
                break;
            case 'n':
                plain += '\n';
                break;
            case 'r':
                plain += '\r';
                break;
            // Any other escape, e.g. \t, was never written by Escape, so the line is treated as
            // damaged rather than guessed at.
            default:
                return std::nullopt;
        }
    }
    return plain;
}

// from_chars takes no leading whitespace or '+'. An empty text, a value out of the type's range or
// trailing characters (e.g. "12x" for int) all give nullopt, so the whole text must be the number.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

template <class Owner, std::size_t Count>
void WriteFields(std::string& text, const Owner& owner,
                 const std::array<Field<Owner>, Count>& fields) {
    for (const Field<Owner>& field : fields) {
        text += field.key;
        text += '=';
        std::visit(
            [&](auto member) {
                const auto& value = owner.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    text += Escape(value);
                } else if constexpr (std::is_same_v<Value, std::filesystem::path>) {
                    text += Escape(value.string());
                } else if constexpr (std::is_same_v<Value, bool>) {
                    // Bools are written as 1 or 0, the only two values ReadField accepts back.
                    text += value ? '1' : '0';
                } else {
                    text += std::to_string(value);
                }
            },
            field.member);
        text += '\n';
    }
}

// False when the key is not one of the fields; raises for a value the field cannot take.
template <class Owner, std::size_t Count>
bool ReadField(Owner& owner, const std::array<Field<Owner>, Count>& fields, std::string_view key,
               const std::string& value, const std::string& where) {
    // Only the first field with the key is set; the caller uses the false result to try the next
    // table.
    for (const Field<Owner>& field : fields) {
        if (field.key != key) {
            continue;
        }
        std::visit(
            [&](auto member) {
                auto& target = owner.*member;
                using Value = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    target = value;
                } else if constexpr (std::is_same_v<Value, std::filesystem::path>) {
                    target = value;
                } else if constexpr (std::is_same_v<Value, bool>) {
                    // Only the exact texts "0" and "1" are taken; "true" or "" raise with the line
                    // number in where.
                    if (value != "0" && value != "1") {
                        throw JobListFileError(where + ": \"" + value + "\" is not 0 or 1");
                    }
                    target = value == "1";
                } else {
                    // A negative value for an unsigned field or a fraction fails here too, since
                    // from_chars must consume the whole text.
                    const auto number = ParseNumber<Value>(value);
                    if (!number) {
                        throw JobListFileError(where + ": \"" + value + "\" is not a number");
                    }
                    target = *number;
                }
            },
            field.member);
        return true;
    }
    return false;
}

// Takes the first name not yet on disk: file.unreadable, then file.unreadable-2, -3 and so on.
// When exists fails with an error it returns false, so that candidate is taken and a later rename
// reports the problem.
std::filesystem::path FreeSetAsideName(const std::filesystem::path& file) {
    std::filesystem::path candidate = file.string() + ".unreadable";
    std::error_code error;
    for (int number = 2; std::filesystem::exists(candidate, error); ++number) {
        candidate = file.string() + ".unreadable-" + std::to_string(number);
    }
    return candidate;
}

}  // namespace

std::string JobListText(const std::vector<JobRow>& rows) {
    std::string text(Signature);
    text += std::to_string(JobListFileVersion) + "\n";
    for (const JobRow& row : rows) {
        text += JobSection;
        text += '\n';
        for (std::size_t column = 0; column < JobColumnCount; ++column) {
            text += std::string(TextKeys[column]) + "=" + Escape(row.Texts[column]) + "\n";
        }
        WriteFields(text, row, RowFields);
        WriteFields(text, row.Record, RecordFields);
        // Watermark sections come after all of a row's own keys, because the parser sends every
        // key after a "[watermark]" line to that item until the next "[job]".
        for (const WmRec& item : row.Record.Watermarks) {
            text += WatermarkSection;
            text += '\n';
            WriteFields(text, item, WatermarkFields);
            WriteFields(text, item.Font, FontFields);
        }
    }
    return text;
}

std::vector<JobRow> ParseJobListText(const std::string& text) {
    // With no line break the whole text is the first line, and start below equals text.size(), so
    // no rows are read.
    const std::size_t firstEnd = text.find('\n');
    const std::string_view first = std::string_view(text).substr(0, firstEnd);
    if (!first.starts_with(Signature)) {
        throw JobListFileError("it is not a Quillo job list");
    }
    const auto version = ParseNumber<int>(first.substr(Signature.size()));
    if (!version || *version < 1) {
        throw JobListFileError("line 1: unknown version \"" +
                               std::string(first.substr(Signature.size())) + "\"");
    }
    // A higher version is refused rather than read with its unknown keys skipped; ReadJobListFile
    // then sets the file aside instead of overwriting it.
    if (*version > JobListFileVersion) {
        throw JobListFileError("a newer version of Quillo wrote it (list version " +
                               std::to_string(*version) + ", this one reads " +
                               std::to_string(JobListFileVersion) + ")");
    }

    std::vector<JobRow> rows;
    WmRec* item = nullptr;  // the watermark section being read, if any
    std::size_t start = firstEnd == std::string::npos ? text.size() : firstEnd + 1;
    for (int number = 2; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const std::string where = "line " + std::to_string(number);
        if (line.empty()) {
            continue;
        }
        if (line == JobSection) {
            rows.emplace_back();
            // The item pointer must drop here: the rows vector may have moved on emplace_back, and
            // the keys that follow belong to the new row.
            item = nullptr;
            continue;
        }
        if (line == WatermarkSection) {
            if (rows.empty()) {
                throw JobListFileError(where + ": a watermark before any job");
            }
            // Points at the item just added, which stays valid until the next emplace into this
            // row's Watermarks, and that always reassigns item.
            item = &rows.back().Record.Watermarks.emplace_back();
            continue;
        }
        const std::size_t equals = line.find('=');
        // A key line before any "[job]" has no row to go into, so it is an error like a line
        // without '='.
        if (equals == std::string_view::npos || rows.empty()) {
            throw JobListFileError(where + ": \"" + std::string(line) + "\" cannot be read");
        }
        const std::string_view key = line.substr(0, equals);
        const auto value = Unescape(line.substr(equals + 1));
        if (!value) {
            throw JobListFileError(where + ": a broken escape in \"" + std::string(line) + "\"");
        }
        JobRow& row = rows.back();
        if (item != nullptr) {
            // Unknown keys come from a later release of the same version: skipped.
            if (!ReadField(*item, WatermarkFields, key, *value, where)) {
                ReadField(item->Font, FontFields, key, *value, where);
            }
            continue;
        }
        const auto* const text = std::find(TextKeys.begin(), TextKeys.end(), key);
        if (text != TextKeys.end()) {
            row.Texts[static_cast<std::size_t>(text - TextKeys.begin())] = *value;
        } else if (!ReadField(row, RowFields, key, *value, where)) {
            ReadField(row.Record, RecordFields, key, *value, where);
        }
    }
    // Every other key may be missing and keeps its default, but a row without a source could not
    // be converted, so the whole text is refused; jobs are numbered from 1.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].Record.SourceFile.empty()) {
            throw JobListFileError("job " + std::to_string(index + 1) + " has no source file");
        }
    }
    return rows;
}

SavedJobList ReadJobListFile(const std::filesystem::path& file) {
    SavedJobList saved;
    std::error_code error;
    // A file that does not exist, or whose existence cannot be checked, gives an empty list with
    // no problem: the first run has no save.
    if (!std::filesystem::exists(file, error)) {
        return saved;
    }
    std::string reason;
    if (const auto text = media::ReadWholeFile(file)) {
        try {
            saved.Rows = ParseJobListText(*text);
            return saved;
        } catch (const JobListFileError& unreadable) {
            reason = unreadable.what();
        }
    } else {
        reason = "it cannot be opened";
    }
    // Any rows already parsed are dropped, so an unreadable file never gives a partial list.
    saved.Rows.clear();
    saved.SetAside = FreeSetAsideName(file);
    // The error_code form of rename does not throw, which keeps this function from raising.
    std::filesystem::rename(file, saved.SetAside, error);
    saved.Problem = "The saved job list " + file.string() + " cannot be read: " + reason + ". ";
    if (error) {
        saved.Problem += "It could not be put aside either (" + error.message() +
                         ") and will be replaced by the next change to the list.";
        // With no rename, SetAside stays empty, so a caller cannot point the user at a file that
        // is not there.
        saved.SetAside.clear();
    } else {
        saved.Problem +=
            "It was kept as " + saved.SetAside.string() + " and the list starts empty.";
    }
    return saved;
}

std::string WriteJobListFile(const std::filesystem::path& file, const std::vector<JobRow>& rows) {
    // The header states that an empty result means success and any other text is the reason for
    // failure.
    return profiles::ReplaceFileAtomically(file, JobListText(rows));
}

}  // namespace quillo::app
