#include "profiles/ini_upgrade.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "media/value_text.h"
#include "profiles/ini_lines.h"

namespace quillo::profiles {

namespace {

struct Line {
    std::string text;  // without its line end
    std::string end;   // as the file has it: "\n", "\r\n", or nothing on a last line
};

struct Text {
    std::string byteOrderMark;
    std::vector<Line> lines;
};

// Splits keeping every line's own end, so that joining gives back the very bytes.
Text Split(std::string_view content) {
    Text text;
    if (content.starts_with(ByteOrderMark)) {
        text.byteOrderMark = ByteOrderMark;
        content.remove_prefix(ByteOrderMark.size());
    }
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t lineFeed = content.find('\n', start);
        const std::size_t next = lineFeed == std::string_view::npos ? content.size() : lineFeed + 1;
        std::size_t textEnd = lineFeed == std::string_view::npos ? content.size() : lineFeed;
        if (textEnd > start && content[textEnd - 1] == '\r') {
            --textEnd;
        }
        text.lines.push_back({std::string(content.substr(start, textEnd - start)),
                              std::string(content.substr(textEnd, next - textEnd))});
        start = next;
    }
    return text;
}

std::string Join(const Text& text) {
    std::string joined = text.byteOrderMark;
    for (const Line& line : text.lines) {
        joined += line.text;
        joined += line.end;
    }
    return joined;
}

bool HasLineEnd(const Line& line) {
    return line.end.find('\n') != std::string::npos;
}

struct Section {
    std::string name;        // in lower case
    std::size_t header = 0;  // line of the header
    std::size_t end = 0;     // one past the section's last line: the next header or the end
};

// The first section of every name, in file order.
std::vector<Section> FirstSections(const std::vector<Line>& lines) {
    std::vector<Section> sections;
    std::set<std::string> seen;
    std::optional<std::size_t> current;  // in sections, while in a first section
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (!name) {
            continue;
        }
        if (current) {
            sections[*current].end = i;
        }
        current.reset();
        if (std::string lower = media::LowerAscii(*name); seen.insert(lower).second) {
            current = sections.size();
            sections.push_back({std::move(lower), i, lines.size()});
        }
    }
    return sections;
}

const Section* FindSection(const std::vector<Section>& sections, std::string_view name) {
    const auto found = std::find_if(sections.begin(), sections.end(), [name](const Section& s) {
        return media::EqualsIgnoreCase(s.name, name);
    });
    return found == sections.end() ? nullptr : &*found;
}

// The first line of the comment lines just above line index (index itself when there are none).
std::size_t CommentsAbove(const std::vector<Line>& lines, std::size_t index) {
    while (index > 0 && IsComment(lines[index - 1].text)) {
        --index;
    }
    return index;
}

// The first key line of every key name of a section, by lower-case name, in file order.
std::vector<std::pair<std::string, std::size_t>> FirstKeys(const std::vector<Line>& lines,
                                                           const Section& section) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    std::set<std::string> seen;
    for (std::size_t i = section.header + 1; i < section.end; ++i) {
        if (const auto key = KeyOf(lines[i].text)) {
            if (std::string lower = media::LowerAscii(key->first); seen.insert(lower).second) {
                keys.emplace_back(std::move(lower), i);
            }
        }
    }
    return keys;
}

// A shipped section's lines to append: the comments above its header, the header and its
// body, without the comments of the next section or trailing blank lines.
std::vector<std::string> SectionBlock(const std::vector<Line>& lines, const Section& section) {
    std::size_t end = section.end < lines.size() ? CommentsAbove(lines, section.end) : lines.size();
    while (end > section.header + 1 && media::Trim(lines[end - 1].text).empty()) {
        --end;
    }
    std::vector<std::string> block;
    for (std::size_t i = CommentsAbove(lines, section.header); i < end; ++i) {
        block.push_back(lines[i].text);
    }
    return block;
}

// The first DataVersion line of the first [quillo] section, with the position of its "=".
std::optional<std::pair<std::size_t, std::size_t>> VersionLine(const std::vector<Line>& lines) {
    const auto sections = FirstSections(lines);
    const Section* section = FindSection(sections, DataVersionSection);
    if (section == nullptr) {
        return std::nullopt;
    }
    for (const auto& [name, index] : FirstKeys(lines, *section)) {
        if (media::EqualsIgnoreCase(name, DataVersionKey)) {
            return std::make_pair(index, lines[index].text.find('='));
        }
    }
    return std::nullopt;
}

int VersionOf(const std::vector<Line>& lines) {
    const auto found = VersionLine(lines);
    if (!found) {
        return 1;
    }
    return media::ParseInteger(ValueOf(lines[found->first].text, found->second)).value_or(1);
}

}  // namespace

int DataVersion(std::string_view text) {
    return VersionOf(Split(text).lines);
}

std::string UpgradeIniText(std::string_view userText, std::string_view shippedText) {
    const Text user = Split(userText);
    const Text shipped = Split(shippedText);
    const int shippedVersion = VersionOf(shipped.lines);
    if (VersionOf(user.lines) >= shippedVersion) {
        return std::string(userText);
    }

    std::string lineEnd = "\n";
    for (const Line& line : user.lines) {
        if (HasLineEnd(line)) {
            lineEnd = line.end;
            break;
        }
    }

    const auto userSections = FirstSections(user.lines);
    std::map<std::size_t, std::vector<std::string>> addedAfter;  // by the user's line
    std::vector<std::vector<std::string>> addedSections;
    for (const Section& shippedSection : FirstSections(shipped.lines)) {
        const Section* own = FindSection(userSections, shippedSection.name);
        if (own == nullptr) {
            addedSections.push_back(SectionBlock(shipped.lines, shippedSection));
            continue;
        }
        std::set<std::string> ownKeys;
        for (const auto& [key, index] : FirstKeys(user.lines, *own)) {
            ownKeys.insert(key);
        }
        // New keys go after the last key line, so that comments closing the section (often
        // about the next one) stay where they are.
        std::size_t lastKey = own->header;
        for (std::size_t i = own->header + 1; i < own->end; ++i) {
            if (KeyOf(user.lines[i].text)) {
                lastKey = i;
            }
        }
        for (const auto& [key, index] : FirstKeys(shipped.lines, shippedSection)) {
            if (ownKeys.contains(key)) {
                continue;
            }
            auto& added = addedAfter[lastKey];
            for (std::size_t i = CommentsAbove(shipped.lines, index); i <= index; ++i) {
                added.push_back(shipped.lines[i].text);
            }
        }
    }

    Text result{user.byteOrderMark, {}};
    std::vector<bool> isNew;
    const auto add = [&](std::string text) {
        result.lines.push_back({std::move(text), lineEnd});
        isNew.push_back(true);
    };
    for (std::size_t i = 0; i < user.lines.size(); ++i) {
        result.lines.push_back(user.lines[i]);
        isNew.push_back(false);
        if (const auto added = addedAfter.find(i); added != addedAfter.end()) {
            for (const std::string& text : added->second) {
                add(text);
            }
        }
    }
    for (const auto& block : addedSections) {
        if (!result.lines.empty() && !media::Trim(result.lines.back().text).empty()) {
            add("");
        }
        for (const std::string& text : block) {
            add(text);
        }
    }

    if (const auto version = VersionLine(result.lines)) {
        std::string& text = result.lines[version->first].text;
        const std::size_t value = text.find_first_not_of(" \t", version->second + 1);
        text = text.substr(0, value == std::string::npos ? text.size() : value) +
               std::to_string(shippedVersion);
    }

    // Lines now followed by others need an end; a copy that ended without one still does.
    for (std::size_t i = 0; i + 1 < result.lines.size(); ++i) {
        if (!HasLineEnd(result.lines[i])) {
            result.lines[i].end = lineEnd;
        }
    }
    const bool userEndedLine = user.lines.empty() || HasLineEnd(user.lines.back());
    if (!result.lines.empty() && isNew.back() && !userEndedLine) {
        result.lines.back().end.clear();
    }
    return Join(result);
}

}  // namespace quillo::profiles
