/*
 * Tests the INI upgrade that merges a newer shipped data file into a user's copy. DataVersion
 * reads the version from a text. UpgradeIniText is checked three ways: against exact expected
 * texts, against ExpectUpgrade's line and value rules, and for giving the same text when run
 * again. Real release-one files are first edited through IniFile, as the program would, so the
 * upgrade has to keep those choices. A last test requires the shipped version to rise whenever a
 * shipped file has changed.
 */
#include "profiles/ini_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "profiles/ini_file.h"
#include "profiles/ini_upgrade_checks.h"
#include "profiles/profile_catalogue.h"
#include "profiles/test_support.h"

namespace quillo::profiles {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

const std::filesystem::path DataFolder = QUILLO_DATA_DIR;
// The UTF-8 byte-order-mark bytes, put in front of texts to check that they survive the merge.
const std::string Mark = "\xEF\xBB\xBF";

// Version 2, with comments above a section, above a key and at the end of a section, so the cases
// can show which comments travel with the parts that get added.
const std::string Shipped =
    "; top comment\n"
    "\n"
    "[quillo]\n"
    "DataVersion=2\n"
    "\n"
    "[settings]\n"
    "; about volume\n"
    "volume=128\n"
    "mute=0\n"
    "\n"
    "; about a\n"
    "[a]\n"
    "x=1\n"
    "y=2\n"
    "; closing comment of a\n"
    "\n"
    "[b]\n"
    "z=3\n";

// No [quillo] section, a commented line or a non-numeric value all count as version 1. Section and
// key names match without case or spacing, and a byte-order mark and CRLF are skipped. Only the
// first [quillo] section and its first DataVersion line count, so the second case gives 3, not 9
// or 8.
TEST(DataVersion, ReadsTheFirstQuilloSectionAndCountsOneWithout) {
    struct Case {
        const char* text;
        int version;
    };
    const std::vector<Case> cases = {
        {"", 1},
        {"[settings]\nDataVersion=5\n", 1},
        {"[quillo]\nDataVersion=3\n", 3},
        {"\xEF\xBB\xBF; c\r\n[ QUILLO ]\r\n dataversion = 4 \r\n", 4},
        {"[quillo]\nDataVersion=3\nDataVersion=9\n[quillo]\nDataVersion=8\n", 3},
        {"[quillo]\nDataVersion=two\n", 1},
        {"[quillo]\n;DataVersion=6\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataVersion(c.text), c.version) << c.text;
    }
}

TEST(UpgradeIniText, AddsWhatIsMissingAndKeepsEveryLineOfTheCopy) {
    struct Case {
        const char* name;
        std::string user;
        std::string expected;
    };
    // Per the cases, missing keys go after the section's last key and missing sections go at the
    // end in shipped order. Duplicate sections count once, by the first one. A version line keeps
    // its own spacing and only its value changes. A text with no final line end still ends without
    // one after the added lines.
    const std::vector<Case> cases = {
        {"keys after the section's last key, sections at the end in shipped order",
         "[settings]\nvolume=200\n; my note\n\n[a]\nx=5\n",
         "[settings]\nvolume=200\nmute=0\n; my note\n\n[a]\nx=5\ny=2\n"
         "\n[quillo]\nDataVersion=2\n\n[b]\nz=3\n"},
        {"names compare without case, the first of duplicates counts",
         "[SETTINGS]\nVOLUME=1\nMute=1\n[A]\nX=0\n[a]\ny=9\n[quillo]\nDataVersion=1\n[b]\nz=3\n",
         "[SETTINGS]\nVOLUME=1\nMute=1\n[A]\nX=0\ny=2\n[a]\ny=9\n[quillo]\nDataVersion=2\n"
         "[b]\nz=3\n"},
        {"comments above a new section or key come along; no final line end stays so",
         "[quillo]\nDataVersion = 1\n\n[settings]\n\n[b]\nz=3",
         "[quillo]\nDataVersion = 2\n\n[settings]\n; about volume\nvolume=128\nmute=0\n\n[b]\n"
         "z=3\n\n; about a\n[a]\nx=1\ny=2\n; closing comment of a"},
        {"CRLF and the byte-order mark are kept",
         Mark + "[settings]\r\nvolume=7\r\nmute=1\r\n[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n",
         Mark + "[settings]\r\nvolume=7\r\nmute=1\r\n[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n\r\n"
                "[quillo]\r\nDataVersion=2\r\n"},
        {"a version section without the version gets the key", "[quillo]\n; kept\nNote=mine\n",
         "[quillo]\n; kept\nNote=mine\nDataVersion=2\n\n[settings]\n; about volume\nvolume=128\n"
         "mute=0\n\n; about a\n[a]\nx=1\ny=2\n; closing comment of a\n\n[b]\nz=3\n"},
        {"an empty copy gets every section", "",
         "[quillo]\nDataVersion=2\n\n[settings]\n; about volume\nvolume=128\nmute=0\n\n; about a\n"
         "[a]\nx=1\ny=2\n; closing comment of a\n\n[b]\nz=3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string upgraded = UpgradeIniText(c.user, Shipped);
        EXPECT_EQ(upgraded, c.expected);
        testing::ExpectUpgrade(c.user, Shipped, upgraded);
        // A second run must find nothing missing; otherwise every program start would add the same
        // lines again.
        EXPECT_EQ(UpgradeIniText(upgraded, Shipped), upgraded) << "a second run changed it";
    }
}

// A copy whose version is at least the shipped one comes back byte for byte, byte-order mark, CRLF
// and missing final line end included. With no version on either side both count as 1, so even the
// shipped x=1 and [b] are not added.
TEST(UpgradeIniText, ACopyAsNewAsTheShippedTextIsLeftAlone) {
    struct Case {
        const char* name;
        std::string user;
        std::string shipped;
    };
    const std::vector<Case> cases = {
        {"same version", "[quillo]\nDataVersion=2\n[a]\n", Shipped},
        {"newer version", Mark + "[quillo]\r\nDataVersion=7\r\n[other]\r\nk=v", Shipped},
        {"no version on either side", "[a]\n", "[a]\nx=1\n[b]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpgradeIniText(c.user, c.shipped), c.user) << c.name;
    }
}

// The previous release's file as a user may have it after using the program.
std::string UsedReleaseOneCopy(const std::string& name, bool crlf) {
    // Makes the copy look used: optional CRLF line ends, a comment inserted right after the
    // [formatInfo0] header, then values written through IniFile so the text carries the program's
    // own write format. This relies on the release file having a [formatInfo0] section.
    std::string text = ReadFile(testing::ReleaseOneFolder / name);
    if (crlf) {
        std::string converted;
        for (const char c : text) {
            converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        text = converted;
    }
    const std::string end = crlf ? "\r\n" : "\n";
    const std::string header = "[formatInfo0]" + end;
    text.insert(text.find(header) + header.size(), "; my own choices" + end);
    TempFolder folder;
    WriteFile(folder / name, text);
    const IniFile file(folder / name);
    file.WriteString("formatInfo0", "paraVideoBitRate", "3000");
    // Only the converter file has a settings section; FormatCode 404 there is the user choice
    // checked after the upgrade.
    if (file.SectionExists("settings")) {
        file.WriteString("settings", "FormatCode", "404");
    }
    return ReadFile(folder / name);
}

TEST(UpgradeIniText, ReleaseOneCopiesGetEveryShippedSectionAndKeepTheUsersChoices) {
    struct Case {
        const char* file;
        bool crlf;
    };
    for (const Case& c :
         {Case{"quilloxvidformat.ini", false}, Case{"quilloxvidconverter.ini", false},
          Case{"quilloxvidconverter.ini", true}}) {
        SCOPED_TRACE(std::string(c.file) + (c.crlf ? " with CRLF" : ""));
        const std::string user = UsedReleaseOneCopy(c.file, c.crlf);
        ASSERT_NE(user.find("paraVideoBitRate=3000"), std::string::npos);
        const std::string shipped = ReadFile(DataFolder / c.file);
        // ExpectUpgrade checks the line order and values. The file reads below then check the two
        // known choices and, for the format file, one section for each catalogue code.
        const std::string upgraded = UpgradeIniText(user, shipped);
        testing::ExpectUpgrade(user, shipped, upgraded);
        EXPECT_EQ(UpgradeIniText(upgraded, shipped), upgraded) << "a second run changed it";

        TempFolder folder;
        WriteFile(folder / "upgraded.ini", upgraded);
        const IniFile file(folder / "upgraded.ini");
        EXPECT_EQ(file.ReadString("formatInfo0", "paraVideoBitRate", ""), "3000");
        if (c.file == std::string("quilloxvidconverter.ini")) {
            EXPECT_EQ(file.ReadInteger("settings", "FormatCode", 0), 404);
        } else {
            for (const int code : CatalogueCodes()) {
                EXPECT_TRUE(file.SectionExists(FormatSection(code))) << code;
            }
        }
        // Lines added from the LF shipped file must take the copy's CRLF, so every line of the
        // result, old or new, has to end in CRLF.
        if (c.crlf) {
            const std::vector<std::string> lines = testing::LinesWithEnds(upgraded);
            EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.ends_with("\r\n");
            }));
        }
    }
}

// UpgradeIniText leaves a copy alone when its version is as new as the shipped one. A shipped
// change without a higher version would therefore never reach installed copies, so any byte
// difference from release one must raise DataVersion above 1.
TEST(ShippedData, AnyChangeSinceReleaseOneRaisesTheDataVersion) {
    for (const char* name : {"quilloxvidformat.ini", "quilloxvidconverter.ini"}) {
        const std::string before = ReadFile(testing::ReleaseOneFolder / name);
        const std::string now = ReadFile(DataFolder / name);
        ASSERT_FALSE(before.empty()) << name;
        ASSERT_FALSE(now.empty()) << name;
        EXPECT_EQ(DataVersion(before), 1) << name;
        if (now != before) {
            EXPECT_GT(DataVersion(now), DataVersion(before)) << name << " changed";
        }
    }
}

}  // namespace
}  // namespace quillo::profiles
