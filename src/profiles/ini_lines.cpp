/*
 * Parses single INI lines the same way for the settings and catalogue files. Headers yield a
 * trimmed section name, and lines starting with ";" or "#" are comments. A key line splits at its
 * first "=", whose position KeyOf returns so that ValueOf can read the value from the same
 * untrimmed line.
 */
#include "profiles/ini_lines.h"

#include "media/value_text.h"

namespace quillo::profiles {

std::optional<std::string> SectionName(std::string_view line) {
    const std::string trimmed = media::Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = trimmed.find(']');
    // An unclosed header takes the rest: "[ab]" gives close 3 and length 2, so "ab", while "[ab"
    // reads to the end.
    return media::Trim(std::string_view(trimmed).substr(
        1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsComment(std::string_view line) {
    const std::string trimmed = media::Trim(line);
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

std::optional<std::pair<std::string, std::size_t>> KeyOf(std::string_view line) {
    if (media::Trim(line).empty() || IsComment(line)) {
        return std::nullopt;
    }
    // The position is in the untrimmed line, as ValueOf expects.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(media::Trim(line.substr(0, equals)), equals);
}

std::string ValueOf(std::string_view line, std::size_t equals) {
    std::string value = media::Trim(line.substr(equals + 1));
    // Quotes go only when both ends match: "'a\"" keeps them, and a lone quote has size 1 and
    // stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace quillo::profiles
