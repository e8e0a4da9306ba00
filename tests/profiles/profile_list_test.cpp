/*
 * Tests for ProfileList and the current-profile queries, run against a fresh temporary folder
 * whose two ini files start absent. Each test builds a list from those files, then toggles groups
 * and picks or selects profiles. It checks the shown lines, the box text, the selected index and
 * what reached the settings file. Selecting a profile writes the settings file, while picking only
 * changes what the list shows. A last test checks the fixed code table and the text lookup by
 * group and position.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "profiles/ini_file.h"
#include "profiles/profile_catalogue.h"
#include "profiles/profile_list.h"
#include "profiles/test_support.h"

namespace quillo::profiles {
namespace {

using testing::TempFolder;
using testing::WriteFile;

class ProfileListTest : public ::testing::Test {
protected:
    TempFolder folder_;
    // files_ is declared after folder_ so the folder is constructed before files_ builds its two
    // paths from it; swapping the members would use an unconstructed folder.
    ProfileFiles files_{folder_ / "quilloxvidconverter.ini", folder_ / "quilloxvidformat.ini"};
};

// Finds the first line whose text matches exactly and returns its index, or -1, so tests need not
// know which groups are open.
int IndexOf(const ProfileList& list, const std::string& text) {
    for (std::size_t i = 0; i < list.Lines().size(); ++i) {
        if (list.Lines()[i].Text == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST_F(ProfileListTest, WithoutASettingsFileTheIpodProfileAndSevenCollapsedGroupsShow) {
    EXPECT_EQ(CurrentFormatCode(files_), 1);
    EXPECT_EQ(CurrentSection(files_), "formatInfo1");
    EXPECT_EQ(CurrentExtension(files_), "mp4");
    EXPECT_EQ(CurrentZoom(files_), "lbox");

    ProfileList list;
    list.Build(files_);
    // Seven headers and no profile lines, because with no saved collapse state every group starts
    // collapsed.
    ASSERT_EQ(list.Lines().size(), 7u);
    const char* headers[] = {"XviD Video Format",     "3GP Video",
                             "Flash Video",           "Quick Time Video - MOV",
                             "General Video formats", "General Audio formats",
                             "Modern formats"};
    for (int group = 0; group < 7; ++group) {
        const ProfileLine& line = list.Lines()[group];
        EXPECT_EQ(line.Text, headers[group]);
        EXPECT_TRUE(line.Info.IsGroup);
        EXPECT_FALSE(line.Info.IsProfile);
        EXPECT_TRUE(line.Info.Collapsed);
        // Group codes are the header positions 0 to 6, the same numbers used as keys under
        // lstformat.
        EXPECT_EQ(line.Info.Code, group);
    }
    // The box shows the default profile, code 1, while no line is selected.
    EXPECT_EQ(list.BoxText(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
    EXPECT_EQ(list.SelectedIndex(), -1);
    // Building and the Current queries only read, so the settings file is still not created.
    EXPECT_FALSE(std::filesystem::exists(files_.Settings));
}

TEST_F(ProfileListTest, ExpandingAndCollapsingGeneralVideoTouchesExactlyItsTenProfiles) {
    ProfileList list;
    list.Build(files_);
    const int header = IndexOf(list, "General Video formats");
    ASSERT_TRUE(list.ToggleGroup(header));
    // Expanding inserts the ten profiles right after the header, giving 7 + 10 = 17 lines.
    ASSERT_EQ(list.Lines().size(), 17u);
    EXPECT_FALSE(list.Lines()[header].Info.Collapsed);
    const char* texts[] = {"MPEG-1 Video (*.mpg)",
                           "MPEG-2 Video (*.mpg)",
                           "MPEG-4 Video (*.mp4)",
                           "H.264/MPEG-4 AVC Video (*.mp4)",
                           "AVI Video (*.avi)",
                           "WMV Video (*.wmv)",
                           "Divx Video (*.avi)",
                           "Xvid Video (*.avi)",
                           "DV - NTSC -Digital Video Format (*.dv)",
                           "DV - PAL -Digital Video Format (*.dv)"};
    for (int position = 0; position < 10; ++position) {
        const ProfileLine& line = list.Lines()[header + 1 + position];
        EXPECT_EQ(line.Text, texts[position]);
        EXPECT_TRUE(line.Info.IsProfile);
        // Codes run 400 to 409 in display order, matching the table checked in the last test.
        EXPECT_EQ(line.Info.Code, 400 + position);
        EXPECT_EQ(line.Info.Tag, "Apple iPod");
    }
    // The next header sits at header + 11, so exactly ten lines were inserted.
    EXPECT_EQ(list.Lines()[header + 11].Text, "General Audio formats");

    ASSERT_TRUE(list.ToggleGroup(header));
    EXPECT_EQ(list.Lines().size(), 7u);
    EXPECT_TRUE(list.Lines()[header].Info.Collapsed);
    // Index 99 is past the 7 lines, so the toggle is refused.
    EXPECT_FALSE(list.ToggleGroup(99));
}

TEST_F(ProfileListTest, SelectingAviStoresItsCodeAndName) {
    ProfileList list;
    list.Build(files_);
    ASSERT_TRUE(list.ToggleGroup(IndexOf(list, "General Video formats")));
    // A group header cannot be selected, and nothing is written.
    EXPECT_FALSE(list.SelectProfile(files_, IndexOf(list, "3GP Video")));
    EXPECT_FALSE(std::filesystem::exists(files_.Settings));

    const int avi = IndexOf(list, "AVI Video (*.avi)");
    ASSERT_TRUE(list.SelectProfile(files_, avi));
    const IniFile settings(files_.Settings);
    // AVI is the fifth General Video line, so its code is 400 + 4 = 404.
    EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "404");
    EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), "AVI Video (*.avi)");
    EXPECT_EQ(list.BoxText(), "AVI Video (*.avi)");
    EXPECT_EQ(list.SelectedIndex(), avi);
    // The section name is formatInfo followed by the stored code.
    EXPECT_EQ(CurrentSection(files_), "formatInfo404");
}

TEST_F(ProfileListTest, PickingAProfileShowsItWithoutStoringIt) {
    // Name and code are stored before Build, which then shows the stored name in the box.
    IniFile(files_.Settings).WriteString("settings", "FormatName", "MPEG-4 Video (*.mp4)");
    IniFile(files_.Settings).WriteString("settings", "FormatCode", "402");
    ProfileList list;
    list.Build(files_);
    ASSERT_TRUE(list.ToggleGroup(IndexOf(list, "General Audio formats")));
    EXPECT_FALSE(list.PickProfile(IndexOf(list, "General Audio formats")));
    // Both a header and -1 are refused, and the box keeps the stored name.
    EXPECT_FALSE(list.PickProfile(-1));
    EXPECT_EQ(list.BoxText(), "MPEG-4 Video (*.mp4)");

    const int wav = IndexOf(list, "WAV - Waveform Audio (*.wav)");
    ASSERT_TRUE(list.PickProfile(wav));
    EXPECT_EQ(list.BoxText(), "WAV - Waveform Audio (*.wav)");
    EXPECT_EQ(list.SelectedIndex(), wav);
    // Picking leaves the stored code 402 and name untouched.
    EXPECT_EQ(CurrentFormatCode(files_), 402);
    EXPECT_EQ(CurrentFormatName(files_), "MPEG-4 Video (*.mp4)");
    // The picked line stays selected when a group above it opens.
    ASSERT_TRUE(list.ToggleGroup(IndexOf(list, "3GP Video")));
    // Opening 3GP inserts lines above WAV, so the selected index shifts to follow the line instead
    // of keeping its old number.
    EXPECT_EQ(list.SelectedIndex(), IndexOf(list, "WAV - Waveform Audio (*.wav)"));
}

TEST_F(ProfileListTest, ANameStoredWithAnEarlierSpellingShowsAndSelectsAsSpeltNow) {
    // Each stored misspelling is mapped to the current spelling, both by CurrentFormatName and in
    // the list's box and selection.
    for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
             {"AAC Advenced Audio Codec (*.aac)", "AAC Advanced Audio Codec (*.aac)"},
             {"WMA - Windows Meida Audio (*.wma)", "WMA - Windows Media Audio (*.wma)"}}) {
        SCOPED_TRACE(stored);
        IniFile(files_.Settings).WriteString("settings", "FormatName", stored);
        EXPECT_EQ(CurrentFormatName(files_), shown);
        ProfileList list;
        list.Build(files_);
        ASSERT_TRUE(list.ToggleGroup(IndexOf(list, "General Audio formats")));
        // ShowCurrent matches the stored name again against the lines now shown, including the
        // ones just expanded.
        list.ShowCurrent(files_);
        EXPECT_EQ(list.BoxText(), shown);
        EXPECT_EQ(list.SelectedIndex(), IndexOf(list, shown));
        EXPECT_GE(list.SelectedIndex(), 0);
    }
}

TEST_F(ProfileListTest, CollapseStateIsSavedAndRebuilt) {
    ProfileList list;
    list.Build(files_);
    ASSERT_TRUE(list.ToggleGroup(IndexOf(list, "General Audio formats")));
    list.SaveState(files_);
    const IniFile settings(files_.Settings);
    // SaveState writes one key per group under lstformat, 0 for expanded and 1 for collapsed; only
    // group 5 was opened.
    EXPECT_EQ(settings.ReadString("lstformat", "5", ""), "0");
    EXPECT_EQ(settings.ReadString("lstformat", "0", ""), "1");

    // The stored name has surrounding spaces and still matches below, so the match ignores them.
    settings.WriteString("settings", "FormatName", " WAV - Waveform Audio (*.wav) ");
    ProfileList rebuilt;
    rebuilt.Build(files_);
    // Only group 5 is open: 7 headers plus the 7 audio profiles 500 to 506 give 14 lines.
    EXPECT_EQ(rebuilt.Lines().size(), 14u);
    EXPECT_EQ(rebuilt.SelectedIndex(), IndexOf(rebuilt, "WAV - Waveform Audio (*.wav)"));
    EXPECT_EQ(rebuilt.Lines()[rebuilt.SelectedIndex()].Info.Code, 504);
}

TEST_F(ProfileListTest, AStoredNameThatMatchesNoLineLeavesNoSelection) {
    // Group 1 is stored as expanded; its codes are 100 to 102, so the list holds 7 + 3 = 10 lines.
    IniFile(files_.Settings).WriteString("settings", "FormatName", "Old profile");
    IniFile(files_.Settings).WriteString("lstformat", "1", "0");
    ProfileList list;
    list.Build(files_);
    // A name that matches no line still fills the box as stored, but selects nothing.
    EXPECT_EQ(list.BoxText(), "Old profile");
    EXPECT_EQ(list.SelectedIndex(), -1);
    EXPECT_EQ(list.Lines().size(), 10u);
}

TEST_F(ProfileListTest, CurrentProfileQueriesReadBothFiles) {
    // The extension comes from formatInfo200 in the catalogue, and the zoom from the same section
    // in the settings file.
    WriteFile(files_.Catalogue, "[formatInfo200]\nFileExt=flv\n");
    WriteFile(files_.Settings, "[settings]\nFormatCode=200\n[formatInfo200]\nparaZoom=pan\n");
    EXPECT_EQ(CurrentExtension(files_), "flv");
    EXPECT_EQ(CurrentZoom(files_), "pan");
    // A key found in neither file gives an empty list.
    EXPECT_EQ(ReadValueList(files_, 200, "VideoSize"), std::vector<std::string>{});
}

TEST(ProfileTable, HoldsThirtyOneCodesInGroupOrder) {
    const std::vector<int> codes = CatalogueCodes();
    // Codes run group by group; the first group holds 1 and then 0.
    const std::vector<int> expected = {1,   0,   100, 101, 102, 200, 300, 400, 401, 402, 403,
                                       404, 405, 406, 407, 408, 409, 500, 501, 502, 503, 504,
                                       505, 506, 600, 601, 602, 603, 604, 605, 606};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(ProfileText(5, 6), "AC-3 Audio Codec (*.ac3)");
    // A position past a group's end, or a group past 6, gives an empty string.
    EXPECT_EQ(ProfileText(5, 7), "");
    EXPECT_EQ(ProfileText(6, 0), "H.264 MP4 - plays everywhere (*.mp4)");
    EXPECT_EQ(ProfileText(6, 7), "");
    EXPECT_EQ(ProfileText(7, 0), "");
    EXPECT_EQ(FormatSection(402), "formatInfo402");
}

}  // namespace
}  // namespace quillo::profiles
