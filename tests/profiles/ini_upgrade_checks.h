#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "profiles/ini_file.h"
#include "profiles/ini_upgrade.h"
#include "support/temp_folder.h"

namespace quillo::testing {

// The previous release's data files, which had no DataVersion.
inline const std::filesystem::path ReleaseOneFolder = QUILLO_RELEASE_1_DIR;

// The lines of a text, each with its own line end.
inline std::vector<std::string> LinesWithEnds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lineFeed = text.find('\n', start);
        const std::size_t next = lineFeed == std::string::npos ? text.size() : lineFeed + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// Every section of a plain INI text (no duplicates, no quotes) with its keys, in file order.
inline std::vector<std::pair<std::string, std::vector<std::string>>> SectionsAndKeys(
    const std::string& text) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (std::string line : LinesWithEnds(text)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.starts_with('[')) {
            sections.emplace_back(line.substr(1, line.find(']') - 1), std::vector<std::string>{});
        } else if (!line.empty() && line[0] != ';' && line.find('=') != std::string::npos &&
                   !sections.empty()) {
            sections.back().second.push_back(line.substr(0, line.find('=')));
        }
    }
    return sections;
}

// True for a "DataVersion=" line, in any case and spacing.
inline bool IsVersionLine(const std::string& line) {
    const std::size_t equals = line.find('=');
    std::string key = line.substr(0, equals == std::string::npos ? 0 : equals);
    std::erase(key, ' ');
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key == "dataversion";
}

// Checks that upgraded is the user's copy with the shipped file's additions: the user's lines
// are all there, unchanged (but for the version's value) and in order; every shipped section and
// key reads back, with the user's value where the user had one; the shipped DataVersion is written.
inline void ExpectUpgrade(const std::string& user, const std::string& shipped,
                          const std::string& upgraded) {
    const std::vector<std::string> own = LinesWithEnds(user);
    const std::vector<std::string> result = LinesWithEnds(upgraded);
    std::size_t found = 0;
    for (const std::string& line : result) {
        if (found == own.size()) {
            break;
        }
        const std::string& mine = own[found];
        // A last line without line end gets one when lines are added after it; the version
        // line is the one whose value changes.
        const bool same =
            line == mine ||
            (!mine.ends_with('\n') && (line == mine + "\n" || line == mine + "\r\n")) ||
            (IsVersionLine(mine) &&
             line.substr(0, line.find('=')) == mine.substr(0, mine.find('=')));
        found += same ? 1 : 0;
    }
    EXPECT_EQ(found, own.size()) << "the user's line " << found + 1 << " is missing or changed: "
                                 << (found < own.size() ? own[found] : "");

    TempFolder folder;
    const auto file = [&folder](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return profiles::IniFile(folder / name);
    };
    const profiles::IniFile ownFile = file("user.ini", user);
    const profiles::IniFile shippedFile = file("shipped.ini", shipped);
    const profiles::IniFile resultFile = file("result.ini", upgraded);
    const std::string missing = "<missing>";
    for (const auto& [section, keys] : SectionsAndKeys(shipped)) {
        EXPECT_TRUE(resultFile.SectionExists(section)) << section;
        for (const std::string& key : keys) {
            if (section == profiles::DataVersionSection && key == profiles::DataVersionKey) {
                continue;
            }
            std::string expected = ownFile.ReadString(section, key, missing);
            if (expected == missing) {
                expected = shippedFile.ReadString(section, key, missing);
            }
            EXPECT_EQ(resultFile.ReadString(section, key, missing), expected)
                << "[" << section << "] " << key;
        }
    }
    EXPECT_GT(profiles::DataVersion(shipped), 1);
    EXPECT_EQ(resultFile.ReadInteger(profiles::DataVersionSection, profiles::DataVersionKey, 0),
              profiles::DataVersion(shipped));
}

}  // namespace quillo::testing
