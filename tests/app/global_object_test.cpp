/*
 * Tests GlobalObject and the shipped data files. The config folder comes from QUILLO_CONFIG_DIR
 * first, then an absolute XDG_CONFIG_HOME, then HOME/.config. Setters keep the old value when
 * given an empty text, except the product address. On first use, PrepareConfigFolder copies the
 * shipped INI files into the config folder, keeps a user copy whose data version is as new as the
 * shipped one, and restores a missing file without touching the other. A folder that cannot be
 * created raises one MediaError with a fixed opening.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/global_object.h"
#include "app/shipped_data.h"
#include "media/media_error.h"
#include "profiles/ini_file.h"
#include "profiles/ini_upgrade.h"
#include "profiles/test_support.h"

namespace quillo::app {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// QUILLO_DATA_DIR is a build-time definition; the copied and built-in texts are compared byte for
// byte with the files in it.
const std::filesystem::path DataFolder = QUILLO_DATA_DIR;

TEST(GlobalObject, ConfigFolderFollowsTheEnvironment) {
    // These are the three variables the test sets or unsets, held for the scope of the test.
    const testing::ScopedEnvironment environment({"HOME", "QUILLO_CONFIG_DIR", "XDG_CONFIG_HOME"});
    setenv("HOME", "/home/someone", 1);
    unsetenv("QUILLO_CONFIG_DIR");
    unsetenv("XDG_CONFIG_HOME");
    // With neither override set, the folder is the fixed name under HOME/.config.
    EXPECT_EQ(GlobalObject::ConfigFolder(), "/home/someone/.config/quillo-video-converter");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative XDG_CONFIG_HOME is ignored and the HOME fallback is used.
    EXPECT_EQ(GlobalObject::ConfigFolder(), "/home/someone/.config/quillo-video-converter");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(GlobalObject::ConfigFolder(), "/xdg/quillo-video-converter");
    setenv("QUILLO_CONFIG_DIR", "/tmp/quillo-config", 1);
    // QUILLO_CONFIG_DIR wins over an absolute XDG_CONFIG_HOME.
    EXPECT_EQ(GlobalObject::ConfigFolder(), "/tmp/quillo-config");
    // A default-built object takes the folder in force at construction and adds the two fixed file
    // names to it.
    const GlobalObject global;
    EXPECT_EQ(global.SettingsFile(), "/tmp/quillo-config/quilloxvidconverter.ini");
    EXPECT_EQ(global.CatalogueFile(), "/tmp/quillo-config/quilloxvidformat.ini");
}

TEST(GlobalObject, TitleVersionAndSetters) {
    GlobalObject global("/cfg");
    EXPECT_EQ(global.Title(), "Quillo Video Converter");
    EXPECT_EQ(global.VersionText(), " ver 1.80 ");
    EXPECT_EQ(GlobalObject::BuildVersionText(), " 1.800 ");
    global.SetVersionText(GlobalObject::BuildVersionText());
    EXPECT_EQ(global.VersionText(), " 1.800 ");
    // Each empty text below is refused and the earlier value stays; "/ab" is refused for the
    // settings file as well, while "/abc" on the next lines is taken.
    global.SetTitle("");
    global.SetVersionText("");
    global.SetSettingsFile("/ab");
    global.SetCatalogueFile("");
    EXPECT_EQ(global.Title(), "Quillo Video Converter");
    EXPECT_EQ(global.VersionText(), " 1.800 ");
    EXPECT_EQ(global.SettingsFile(), "/cfg/quilloxvidconverter.ini");
    global.SetSettingsFile("/abc");
    EXPECT_EQ(global.SettingsFile(), "/abc");
    EXPECT_EQ(global.Files().Catalogue, "/cfg/quilloxvidformat.ini");
    // RightPart keeps the last n characters, so "korvana" with 3 gives "ana"; a shorter text comes
    // back whole.
    EXPECT_EQ(GlobalObject::RightPart("korvana", 3), "ana");
    EXPECT_EQ(GlobalObject::RightPart("ab", 3), "ab");
    global.SetHelpAddress("file:///usr/share/doc/quillo/index.html");
    global.SetHelpAddress("");
    EXPECT_EQ(global.HelpAddress(), "file:///usr/share/doc/quillo/index.html");
    // Unlike the help address, the product address accepts an empty text.
    global.SetProductAddress("");
    EXPECT_EQ(global.ProductAddress(), "");
}

TEST(GlobalObject, WritableFolderTestLeavesNothingBehind) {
    TempFolder folder;
    // The probe must leave the folder empty; a missing path and a regular file both count as not
    // writable.
    EXPECT_TRUE(GlobalObject::IsFolderWritable(folder.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_FALSE(GlobalObject::IsFolderWritable(folder / "missing"));
    WriteFile(folder / "file", "x");
    EXPECT_FALSE(GlobalObject::IsFolderWritable(folder / "file"));
}

TEST(GlobalObject, UserNameIsTheLoggedOnUsers) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // Compared with the passwd entry of the real user id, not with an environment variable.
    EXPECT_EQ(GlobalObject::UserName(), entry->pw_name);
}

TEST(GlobalObject, FirstUseProvidesTheShippedFilesOnce) {
    TempFolder folder;
    const GlobalObject global(folder / "config" / "quillo");
    global.PrepareConfigFolder();
    EXPECT_EQ(ReadFile(global.CatalogueFile()), ReadFile(DataFolder / "quilloxvidformat.ini"));
    EXPECT_EQ(ReadFile(global.SettingsFile()), ReadFile(DataFolder / "quilloxvidconverter.ini"));

    // What the user has is never replaced: a copy as new as the shipped file stays as it is.
    profiles::IniFile(global.SettingsFile()).WriteString("settings", "FormatCode", "404");
    // The DataVersion is the shipped catalogue's own, so the copy counts as new enough and must
    // survive even though its body is different.
    const std::string catalogue =
        "[quillo]\nDataVersion=" +
        std::to_string(profiles::DataVersion(ShippedDataText(CatalogueFileName))) +
        "\n[formatInfo1]\nFileExt=m4v\n";
    WriteFile(global.CatalogueFile(), catalogue);
    const std::string settings = ReadFile(global.SettingsFile());
    // An empty result means nothing was copied this time.
    EXPECT_TRUE(global.PrepareConfigFolder().empty());
    EXPECT_EQ(ReadFile(global.SettingsFile()), settings);
    EXPECT_EQ(ReadFile(global.CatalogueFile()), catalogue);

    // A missing catalogue comes back without touching the settings.
    std::filesystem::remove(global.CatalogueFile());
    global.PrepareConfigFolder();
    EXPECT_EQ(ReadFile(global.CatalogueFile()), ReadFile(DataFolder / "quilloxvidformat.ini"));
    EXPECT_EQ(ReadFile(global.SettingsFile()), settings);
}

TEST(GlobalObject, AConfigFolderThatCannotBeMadeGivesOneClearMessage) {
    TempFolder folder;
    WriteFile(folder / "file", "x");
    // A path below a regular file can never be created.
    const GlobalObject global(folder / "file" / "config");
    try {
        global.PrepareConfigFolder();
        FAIL() << "no error";
    } catch (const media::MediaError& error) {
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the text and the full path.
        EXPECT_EQ(
            std::string(error.what())
                .rfind("Cannot create the settings folder " + (folder / "file" / "config").string(),
                       0),
            0u)
            << error.what();
    }
    // The failure must not touch the regular file that stood in the way.
    EXPECT_EQ(ReadFile(folder / "file"), "x");
}

TEST(ShippedData, BuiltInCopiesMatchTheDataFolder) {
    EXPECT_EQ(BuiltInCatalogue(), ReadFile(DataFolder / "quilloxvidformat.ini"));
    EXPECT_EQ(BuiltInSettings(), ReadFile(DataFolder / "quilloxvidconverter.ini"));
    // Looking the catalogue up by file name must give the same text as the direct built-in
    // accessor.
    EXPECT_EQ(ShippedDataText(CatalogueFileName), BuiltInCatalogue());
}

}  // namespace
}  // namespace quillo::app
