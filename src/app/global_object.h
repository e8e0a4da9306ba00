#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "profiles/profile_files.h"

namespace quillo::app {

// The application-wide settings object: where the two INI files live, the title and version
// text, and a few system questions. One instance, made by the main window.
class GlobalObject {
public:
    // Paths in the config folder (ConfigFolder()).
    GlobalObject();
    // Paths in the given folder.
    explicit GlobalObject(const std::filesystem::path& configFolder);

    const std::filesystem::path& SettingsFile() const { return settingsFile_; }
    const std::filesystem::path& CatalogueFile() const { return catalogueFile_; }
    // The desktop program's job list, kept between runs.
    const std::filesystem::path& JobListFile() const { return jobListFile_; }
    const std::string& Title() const { return title_; }
    const std::string& VersionText() const { return versionText_; }
    // The online help and product pages; empty until the project has them.
    const std::string& HelpAddress() const { return helpAddress_; }
    const std::string& ProductAddress() const { return productAddress_; }
    profiles::ProfileFiles Files() const { return {settingsFile_, catalogueFile_}; }

    // Too short values are ignored: paths of 3 characters or less, empty texts.
    void SetSettingsFile(const std::filesystem::path& path);
    void SetCatalogueFile(const std::filesystem::path& path);
    void SetTitle(const std::string& title);
    void SetVersionText(const std::string& text);
    void SetHelpAddress(const std::string& address);
    void SetProductAddress(const std::string& address);

    // At every start: creates the config folder, copies the shipped catalogue and program
    // settings into it when they are missing there, and adds to a copy whose DataVersion is
    // older what the shipped file has and the copy lacks (see profiles::UpgradeIniText).
    // Raises a MediaError naming the folder or file that could not be made. A copy that cannot
    // be brought up to date is used as it is: the warnings, naming the file and the reason,
    // are logged and returned for a caller whose log is not open yet.
    std::vector<std::string> PrepareConfigFolder() const;

    // " " major "." minor patch tweak " ", such as " 1.800 " for version 1.8.0.0.
    static std::string BuildVersionText();
    // The last count characters of text, the whole text when it is shorter.
    static std::string RightPart(const std::string& text, std::size_t count);
    // True when a file can be created in folder (it is removed again at once).
    static bool IsFolderWritable(const std::filesystem::path& folder);
    // The logged-on user's name; empty when the system has none.
    static std::string UserName();
    // $QUILLO_CONFIG_DIR when set, else $XDG_CONFIG_HOME/quillo-video-converter, else
    // ~/.config/quillo-video-converter.
    static std::filesystem::path ConfigFolder();

private:
    std::filesystem::path settingsFile_;
    std::filesystem::path catalogueFile_;
    std::filesystem::path jobListFile_;
    std::string title_ = "Quillo Video Converter";
    std::string versionText_ = " ver 1.80 ";
    std::string helpAddress_;
    std::string productAddress_;
};

}  // namespace quillo::app
