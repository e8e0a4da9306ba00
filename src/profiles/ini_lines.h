#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillo::profiles {

// How one line of an INI file (without its line end) reads, the same for every reader and
// writer of the settings and the catalogue.

inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The section name of a header line, or nullopt for other lines.
std::optional<std::string> SectionName(std::string_view line);

// True for a line starting with ";" or "#" after blanks.
bool IsComment(std::string_view line);

// The key of a key line and the position of its "=", or nullopt for comments and other lines.
std::optional<std::pair<std::string, std::size_t>> KeyOf(std::string_view line);

// The value after the "=" at equals: trimmed, one pair of enclosing quotes removed.
std::string ValueOf(std::string_view line, std::size_t equals);

}  // namespace quillo::profiles
