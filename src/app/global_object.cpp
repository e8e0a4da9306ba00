/*
 * Finds the configuration folder and prepares it, and holds the application-wide paths and texts.
 * The constructors place the settings, catalogue and job-list files in one folder, which defaults
 * to ConfigFolder(). At each start PrepareConfigFolder creates that folder, writes any missing
 * shipped file, then merges newer shipped entries into the user's copy. Upgrade failures become
 * warnings; a folder or file that cannot be created throws a MediaError. The setters ignore empty
 * texts and very short paths, so the defaults stay in place.
 */
#include "app/global_object.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "app/shipped_data.h"
#include "media/file_contents.h"
#include "media/logger.h"
#include "media/media_error.h"
#include "profiles/ini_file.h"
#include "profiles/ini_upgrade.h"
#include "quillo/version.h"

namespace quillo::app {

namespace {

// HOME wins when it is set and not empty; otherwise the password database is used, and "/tmp" when
// even that has no entry.
std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/tmp";
}

// Writes a shipped file into the config folder unless a file of that name is already there.
void ProvideFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    // symlink_status makes a dangling symbolic link count as present, so it is not followed and
    // overwritten.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return;
    }
    const std::string reason = profiles::CreateFileAtomically(path, text);
    // "exists" means another process created the file after the check above; that file is accepted
    // as it stands.
    if (!reason.empty() && reason != "exists") {
        throw media::MediaError("Cannot create " + path.string() + ": " + reason);
    }
}

// Adds what a newer shipped file has to the user's copy, in one replace of the whole file.
// Returns why that could not be done, or nothing.
std::optional<std::string> UpgradeFile(const std::filesystem::path& path,
                                       const std::string& shipped) {
    const auto own = media::ReadWholeFile(path);
    std::string reason = "the file cannot be read";
    if (own) {
        const std::string upgraded = profiles::UpgradeIniText(*own, shipped);
        // An unchanged text is not written back, so an up-to-date file is never rewritten.
        if (upgraded == *own) {
            return std::nullopt;
        }
        reason = profiles::ReplaceFileAtomically(path, upgraded);
        if (reason.empty()) {
            return std::nullopt;
        }
    }
    return "Cannot add this version's new entries to " + path.string() + ": " + reason +
           ". The file is used as it is.";
}

}  // namespace

GlobalObject::GlobalObject() : GlobalObject(ConfigFolder()) {}

GlobalObject::GlobalObject(const std::filesystem::path& configFolder)
    : settingsFile_(configFolder / SettingsFileName),
      catalogueFile_(configFolder / CatalogueFileName),
      jobListFile_(configFolder / "job_list.txt") {}

void GlobalObject::SetSettingsFile(const std::filesystem::path& path) {
    // Paths of three characters or fewer, such as "a.i", leave the current path unchanged.
    if (path.native().size() > 3) {
        settingsFile_ = path;
    }
}

void GlobalObject::SetCatalogueFile(const std::filesystem::path& path) {
    if (path.native().size() > 3) {
        catalogueFile_ = path;
    }
}

void GlobalObject::SetTitle(const std::string& title) {
    if (!title.empty()) {
        title_ = title;
    }
}

void GlobalObject::SetVersionText(const std::string& text) {
    if (!text.empty()) {
        versionText_ = text;
    }
}

void GlobalObject::SetHelpAddress(const std::string& address) {
    if (!address.empty()) {
        helpAddress_ = address;
    }
}

void GlobalObject::SetProductAddress(const std::string& address) {
    if (!address.empty()) {
        productAddress_ = address;
    }
}

std::vector<std::string> GlobalObject::PrepareConfigFolder() const {
    // The error code is only reported, because create_directories also sets no error for an
    // existing folder; the folder counts as ready whenever it is a directory afterwards.
    for (const auto& folder : {settingsFile_.parent_path(), catalogueFile_.parent_path()}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder)) {
            throw media::MediaError("Cannot create the settings folder " + folder.string() +
                                    (error ? ": " + error.message() : std::string()));
        }
    }
    std::vector<std::string> warnings;
    // The catalogue is handled before the settings file, so a throw from the catalogue leaves the
    // settings file untouched.
    for (const auto& [path, name] : {std::pair{catalogueFile_, CatalogueFileName},
                                     std::pair{settingsFile_, SettingsFileName}}) {
        const std::string shipped = ShippedDataText(name);
        ProvideFile(path, shipped);
        // Only a failed upgrade yields a warning; it is logged now and also returned for a caller
        // whose log is not open yet.
        if (auto warning = UpgradeFile(path, shipped)) {
            media::LoggerInstance().Log(nullptr, media::LogLevel::llWarning, *warning);
            warnings.push_back(std::move(*warning));
        }
    }
    return warnings;
}

std::string GlobalObject::BuildVersionText() {
    return " " + std::to_string(VersionMajor) + "." + std::to_string(VersionMinor) +
           std::to_string(VersionPatch) + std::to_string(VersionTweak) + " ";
}

std::string GlobalObject::RightPart(const std::string& text, std::size_t count) {
    return count >= text.size() ? text : text.substr(text.size() - count);
}

bool GlobalObject::IsFolderWritable(const std::filesystem::path& folder) {
    // mkstemp replaces the trailing six X characters in place, which needs the writable buffer of
    // a std::string.
    std::string name = (folder / "DAXXXXXX").string();
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        return false;
    }
    close(descriptor);
    // The folder counts as writable only if the probe file can be both created and removed.
    return unlink(name.c_str()) == 0;
}

std::string GlobalObject::UserName() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : std::string();
}

std::filesystem::path GlobalObject::ConfigFolder() {
    // An empty QUILLO_CONFIG_DIR is treated as unset.
    if (const char* folder = std::getenv("QUILLO_CONFIG_DIR"); folder != nullptr && *folder) {
        return folder;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && std::filesystem::path(config).is_absolute()) {
        return std::filesystem::path(config) / "quillo-video-converter";
    }
    return HomeFolder() / ".config" / "quillo-video-converter";
}

}  // namespace quillo::app
