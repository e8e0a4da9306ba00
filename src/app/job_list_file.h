#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/job_list.h"

namespace quillo::app {

// The saved job list: a text file of "key=value" lines under a first line naming the format
// and its version, one "[job]" section per row with its "[watermark]" sections after it.
// Values escape backslashes and line breaks, so any text or path fits on one line.
inline constexpr int JobListFileVersion = 1;

// The file's whole content for the rows.
std::string JobListText(const std::vector<JobRow>& rows);

// The rows a text holds; raises a JobListFileError naming the line that cannot be read, or
// the newer version that wrote the file. Keys this version does not know are skipped.
std::vector<JobRow> ParseJobListText(const std::string& text);

struct JobListFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SavedJobList {
    std::vector<JobRow> Rows;
    // Empty when the file was read or there was none; else why it could not be read, in
    // words for the user, naming where the file was put aside.
    std::string Problem;
    std::filesystem::path SetAside;  // where an unreadable file went; empty when none
};

// Reads the saved list. A file that cannot be read, or that a newer version wrote, is renamed
// beside itself (".unreadable", numbered when taken) so that the next save cannot overwrite
// what the user may still want, and the list comes back empty. Never throws.
SavedJobList ReadJobListFile(const std::filesystem::path& file);

// Replaces the file whole (a reader sees the old or the new list, never a part). Returns an
// empty text on success, else the reason.
std::string WriteJobListFile(const std::filesystem::path& file, const std::vector<JobRow>& rows);

}  // namespace quillo::app
