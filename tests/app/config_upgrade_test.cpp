/*
 * Checks how PrepareConfigFolder handles a config folder left by the previous release. SetUp
 * builds that folder with CRLF settings, a user note and two changed values, then keeps snapshots
 * of both files. Each test calls PrepareConfigFolder and compares the files with those snapshots.
 * An older copy must gain the shipped entries and keep the user's lines, line ends and file mode.
 * A newer copy must stay as it is. A copy that cannot be rewritten must stay unchanged, and each
 * file must get one warning that is both returned and logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/global_object.h"
#include "app/shipped_data.h"
#include "media/logger.h"
#include "profiles/ini_file.h"
#include "profiles/ini_upgrade.h"
#include "profiles/ini_upgrade_checks.h"
#include "profiles/profile_catalogue.h"
#include "profiles/test_support.h"
#include "support/file_size_limit.h"

namespace quillo::app {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// A config folder holding the previous release's files as a user left them: a profile chosen,
// a bit rate changed, a comment of their own, the settings with CRLF line ends.
class ConfigUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(global_.SettingsFile().parent_path());
        // The note appended after the shipped text is a user line that ExpectUpgrade must find
        // again after the upgrade.
        WriteFile(global_.CatalogueFile(), ReadFile(testing::ReleaseOneFolder / CatalogueFileName) +
                                               "; my own note at the end\n");
        std::string settings;
        // Each LF becomes CRLF, so "a\nb" turns into "a\r\nb"; lines the upgrade adds must then
        // use CRLF as well.
        for (const char c : ReadFile(testing::ReleaseOneFolder / SettingsFileName)) {
            settings += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        WriteFile(global_.SettingsFile(), settings);
        // These edits are made after the conversion, as a user's own choices; later checks expect
        // format code 404 and the bit rate 3000 to survive.
        const profiles::IniFile file(global_.SettingsFile());
        file.WriteString("settings", "FormatCode", "404");
        file.WriteString("formatInfo0", "paraVideoBitRate", "3000");
        // The snapshots are taken after every edit; they are the baseline for ExpectUpgrade and
        // the contents a failed rewrite must leave in place.
        catalogue_ = ReadFile(global_.CatalogueFile());
        settings_ = ReadFile(global_.SettingsFile());
    }

    TempFolder folder_;
    const GlobalObject global_{folder_ / "config"};
    std::string catalogue_;
    std::string settings_;
};

TEST_F(ConfigUpgrade, AnOlderCopyGetsWhatTheShippedFileAddsAndKeepsTheUsersLines) {
    // The mode is set before the upgrade so the check on the rewritten file shows that the upgrade
    // keeps 0640 rather than some other mode.
    chmod(global_.SettingsFile().c_str(), 0640);
    EXPECT_TRUE(global_.PrepareConfigFolder().empty());

    const std::string catalogue = ReadFile(global_.CatalogueFile());
    const std::string settings = ReadFile(global_.SettingsFile());
    testing::ExpectUpgrade(catalogue_, ShippedDataText(CatalogueFileName), catalogue);
    testing::ExpectUpgrade(settings_, ShippedDataText(SettingsFileName), settings);
    EXPECT_NE(settings.find("\r\nparaVideoBitRate=3000\r\n"), std::string::npos);
    // A CR LF followed by a bare LF would mean a line was written with LF inside a CRLF file.
    EXPECT_EQ(settings.find("\r\n\n"), std::string::npos) << "a line end of the other style";

    const profiles::ProfileFiles files = global_.Files();
    EXPECT_EQ(profiles::CurrentFormatCode(files), 404);
    for (const int code : profiles::CatalogueCodes()) {
        EXPECT_TRUE(profiles::IniFile(files.Catalogue).SectionExists(profiles::FormatSection(code)))
            << code;
    }
    struct stat info {};
    ASSERT_EQ(stat(global_.SettingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Brought up to date once: the next start changes nothing.
    EXPECT_TRUE(global_.PrepareConfigFolder().empty());
    EXPECT_EQ(ReadFile(global_.CatalogueFile()), catalogue);
    EXPECT_EQ(ReadFile(global_.SettingsFile()), settings);
}

TEST_F(ConfigUpgrade, ACopyOfANewerVersionIsLeftAsItIs) {
    // One above the shipped DataVersion makes this copy newer than the program's data, so the
    // upgrade must return it byte for byte, without the shipped entries it lacks.
    const int newer = profiles::DataVersion(ShippedDataText(SettingsFileName)) + 1;
    const std::string own =
        "[quillo]\r\nDataVersion=" + std::to_string(newer) + "\r\n[settings]\r\nFormatCode=404";
    WriteFile(global_.SettingsFile(), own);
    EXPECT_TRUE(global_.PrepareConfigFolder().empty());
    EXPECT_EQ(ReadFile(global_.SettingsFile()), own);
}

// Collects the warnings the logger delivers while it lives.
class LoggedWarnings {
public:
    LoggedWarnings() {
        media::Logger& logger = media::LoggerInstance();
        logger.SetTriggerEventInMainThread(false);
        // The lambda holds its own copy of the shared_ptr, so the vector stays alive for as long
        // as the logger keeps the handler; only warning lines are kept.
        logger.SetOnLog([lines = lines_](const media::MediaComponent*, std::uint32_t,
                                         media::LogLevel level, const std::string& text) {
            if (level == media::LogLevel::llWarning) {
                lines->push_back(text);
            }
        });
    }
    ~LoggedWarnings() {
        // The handler is cleared before the object's vector goes away, so later log lines are no
        // longer collected.
        media::LoggerInstance().SetOnLog({});
        media::LoggerInstance().SetTriggerEventInMainThread(true);
    }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    const std::vector<std::string>& Lines() const { return *lines_; }

private:
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

// Takes the write permission off a folder while it lives. Root writes into any folder, so
// for root it does nothing and is not active.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder)
        : folder_(std::move(folder)),
          active_(geteuid() != 0 && chmod(folder_.c_str(), 0555) == 0) {}
    ~ReadOnlyFolder() {
        if (active_) {
            chmod(folder_.c_str(), 0755);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_;
};

TEST_F(ConfigUpgrade, ACopyThatCannotBeRewrittenIsUsedAsItIsWithAWarning) {
    struct Case {
        const char* name;
        const char* reason;
        // Makes writes fail while the returned object lives; null when it cannot here.
        std::function<std::shared_ptr<void>(const std::filesystem::path& folder)> refuse;
    };
    const std::vector<Case> cases = {
        {"a full disk", "File too large",
         [](const std::filesystem::path&) -> std::shared_ptr<void> {
             // Less than either file: writing the new copy fails on the way.
             auto limit = std::make_shared<testing::FileSizeLimit>(1024);
             // A null result makes the loop skip this case, because writes cannot be limited here.
             return limit->Active() ? limit : nullptr;
         }},
        {"a read-only folder", "Permission denied",
         [](const std::filesystem::path& folder) -> std::shared_ptr<void> {
             auto readOnly = std::make_shared<ReadOnlyFolder>(folder);
             return readOnly->Active() ? readOnly : nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoggedWarnings logged;
        std::vector<std::string> warnings;
        {
            // The refusal lives only inside this block, so writing is possible again before the
            // files are read back and compared.
            const auto refusal = c.refuse(global_.SettingsFile().parent_path());
            if (!refusal) {
                std::cout << "skipped " << c.name << ": writes cannot be refused here\n";
                continue;
            }
            // The warnings come back in file order, catalogue first, and the same two texts must
            // also reach the logger.
            ASSERT_NO_THROW(warnings = global_.PrepareConfigFolder());
        }
        EXPECT_EQ(ReadFile(global_.CatalogueFile()), catalogue_);
        EXPECT_EQ(ReadFile(global_.SettingsFile()), settings_);
        EXPECT_EQ(profiles::CurrentFormatCode(global_.Files()), 404);
        const std::vector<std::string> expected = {
            "Cannot add this version's new entries to " + global_.CatalogueFile().string() + ": " +
                c.reason + ". The file is used as it is.",
            "Cannot add this version's new entries to " + global_.SettingsFile().string() + ": " +
                c.reason + ". The file is used as it is."};
        EXPECT_EQ(warnings, expected);
        EXPECT_EQ(logged.Lines(), expected);
        // Exactly two entries, the catalogue and the settings file, may remain; any extra entry is
        // a scratch copy from the failed rewrite.
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(global_.SettingsFile().parent_path()),
                          std::filesystem::directory_iterator()),
            2)
            << "a scratch file was left behind";
    }
}

}  // namespace
}  // namespace quillo::app
