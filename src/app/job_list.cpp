/*
 * Keeps the rows of the conversion job list and tells an optional observer about each addition,
 * removal, change and change of selection. Every change that alters the list throws
 * ConverterBusyError while the converter is working. Most changes save the whole list to saveFile_
 * at once, and while a SaveGroup is alive those saves are merged into one at its end. Removals and
 * clears are kept on a bounded undo stack, holding each row with its former index. AddFiles
 * expands folders, names the outputs, probes all new files in one call and appends the readable
 * ones.
 */
#include "app/job_list.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/file_probing.h"
#include "app/job_list_file.h"
#include "app/media_files.h"
#include "app/progress_text.h"
#include "converter/converter.h"
#include "media/file_contents.h"
#include "media/logger.h"
#include "media/media_text.h"
#include "profiles/output_naming.h"
#include "profiles/profile_catalogue.h"

namespace quillo::app {

namespace {

// Enough to take back a few slips; every removal holds its rows' records.
constexpr std::size_t UndoDepth = 20;

// The length texts of a list saved before lengths were clock times: whole seconds.
void UpgradeSavedLength(std::string& text) {
    std::int64_t seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    // Only a text that parses completely as an integer is converted, so a length already shown as
    // a clock time is left alone. The bound keeps the multiplication by a million within range.
    // For example, "65" becomes the clock time of 65,000,000 microseconds, and "0" or "-5" become
    // UnknownLengthText.
    if (!text.empty() && error == std::errc() && stop == end && seconds < INT64_MAX / 1'000'000) {
        text = seconds > 0 ? media::FormatClockTime(seconds * 1'000'000) : UnknownLengthText;
    }
}

bool IsFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

const std::array<JobColumnInfo, JobColumnCount>& JobColumns() {
    // Header captions and widths in column order; AddFiles fills row.Texts in this same order.
    static const std::array<JobColumnInfo, JobColumnCount> columns{{{"Source", 140},
                                                                    {"Length", 65},
                                                                    {"Trimmed Length", 90},
                                                                    {"Destination File", 150},
                                                                    {"Progress", 135}}};
    return columns;
}

std::filesystem::path DefaultMediaLibraryFolder() {
    return media::ExecutableFolder() / "medialibs";
}

JobList::JobList(converter::Converter& converter, profiles::ProfileFiles files,
                 profiles::Prompter& prompter, std::filesystem::path libraryFolder)
    : converter_(converter),
      files_(std::move(files)),
      prompter_(prompter),
      libraryFolder_(std::move(libraryFolder)) {}

// error may be null when the caller only needs the result.
bool JobList::LoadMediaLibraries(std::string* error) {
    if (converter_.LoadMediaLibraries(libraryFolder_)) {
        return true;
    }
    if (error != nullptr) {
        *error = converter_.LastErrMsg();
    }
    return false;
}

AddFilesResult JobList::AddFiles(const std::vector<std::filesystem::path>& given) {
    // A folder stands for the media files in it and below; one without any is left out.
    std::vector<std::filesystem::path> paths;
    paths.reserve(given.size());
    for (const std::filesystem::path& path : given) {
        std::vector<std::filesystem::path> inside;
        if (IsFolder(path)) {
            inside = MediaFilesIn(path);
        }
        // A folder with no media files stays in the list as it is, so that it is reported below as
        // skipped.
        if (inside.empty()) {
            paths.push_back(path);
        } else {
            paths.insert(paths.end(), inside.begin(), inside.end());
        }
    }
    AddFilesResult result;
    // If the libraries cannot be loaded, nothing is probed or added, and the result carries the
    // converter's message.
    result.LibrariesLoaded = LoadMediaLibraries(&result.LibraryError);
    if (!result.LibrariesLoaded) {
        return result;
    }
    RefuseWhileConverting();
    converter_.ClearTasks();
    const std::string extension = "." + profiles::CurrentExtension(files_);
    const std::string zoom = profiles::CurrentZoom(files_);

    // Names first, in the order given, since naming may warn about the output folder and
    // change it for the names after; probing then runs for all the files at once.
    struct Candidate {
        std::size_t given;
        std::filesystem::path output;
    };
    std::vector<Candidate> candidates;
    std::vector<std::filesystem::path> toProbe;
    // Captions of rows already present and of files taken earlier in this call, so a file is added
    // at most once.
    std::set<std::string> captions;
    for (const JobRow& row : rows_) {
        captions.insert(row.Caption());
    }
    std::vector<std::pair<std::size_t, SkipReason>> skipped;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::filesystem::path& path = paths[index];
        if (IsFolder(path)) {
            skipped.emplace_back(index, SkipReason::Folder);
        } else if (!captions.insert(path.string()).second) {
            skipped.emplace_back(index, SkipReason::Duplicate);
        } else {
            candidates.push_back(
                {index, profiles::MakeOutputFileName(files_, path, extension, prompter_)});
            toProbe.push_back(path);
        }
    }
    const std::vector<ProbeOutcome> outcomes = ProbeFiles(toProbe);

    std::size_t nextSkip = 0;
    // Flushes the skips whose input index comes before the given one, so Skipped follows the input
    // order. With [empty folder, B, B], the folder is reported before B is handled, and the second
    // B only at the final flush.
    const auto reportSkipsBefore = [&](std::size_t given) {
        for (; nextSkip < skipped.size() && skipped[nextSkip].first < given; ++nextSkip) {
            result.Skipped.push_back({paths[skipped[nextSkip].first], skipped[nextSkip].second});
        }
    };
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const std::filesystem::path& path = paths[candidates[index].given];
        reportSkipsBefore(candidates[index].given);
        if (!outcomes[index]) {
            result.Skipped.push_back({path, SkipReason::Unreadable});
            continue;
        }
        const std::filesystem::path& output = candidates[index].output;
        JobRow row;
        const std::string length = LengthText(*outcomes[index]);
        row.Texts = {path.string(), length, length, output.filename().string(), std::string()};
        row.Record = NewJobRecord(zoom, path, output, *outcomes[index]);
        std::error_code unknown;
        const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
        // A size that cannot be read is stored as 0.
        row.SourceBytes = unknown ? 0 : bytes;
        rows_.push_back(std::move(row));
        ++result.Added;
        if (observer_ != nullptr) {
            observer_->RowAdded(RowCount() - 1);
        }
        // Select notifies only on a change, so only the first added row moves the selection.
        Select(0);
    }
    reportSkipsBefore(paths.size());
    converter_.ClearTasks();
    if (result.Added > 0) {
        Save();
    }
    return result;
}

bool JobList::RemoveRows(const std::vector<int>& rows) {
    std::set<int> doomed;
    // Indices out of range are dropped, and the set merges duplicates.
    for (const int row : rows) {
        if (row >= 0 && row < RowCount()) {
            doomed.insert(row);
        }
    }
    if (doomed.empty()) {
        return false;
    }
    RefuseWhileConverting();
    std::vector<RemovedRow> removed;
    // From the last, so that every index reported is the row's index at that moment.
    for (auto row = doomed.rbegin(); row != doomed.rend(); ++row) {
        removed.push_back({*row, std::move(rows_[static_cast<std::size_t>(*row)])});
        rows_.erase(rows_.begin() + *row);
        if (observer_ != nullptr) {
            observer_->RowRemoved(*row);
        }
    }
    // Reversing makes the undo entry ascending by index, as UndoRemove needs.
    std::ranges::reverse(removed);
    KeepForUndo(std::move(removed));
    // Another row, or none, is selected now even when the index stays the same.
    selected_ = rows_.empty() ? -1 : std::min(*doomed.begin(), RowCount() - 1);
    if (observer_ != nullptr) {
        observer_->SelectionChanged(selected_);
    }
    Save();
    return true;
}

bool JobList::RemoveSelected() {
    // With no selection, -1 is filtered out and nothing is removed.
    return RemoveRows({selected_});
}

void JobList::Clear() {
    if (rows_.empty()) {
        return;
    }
    RefuseWhileConverting();
    converter_.ClearTasks();
    std::vector<RemovedRow> removed;
    removed.reserve(rows_.size());
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // Each row keeps its own index, so an undo rebuilds the list in order; the observer gets a
        // single Cleared and no per-row removals.
        removed.push_back({static_cast<int>(row), std::move(rows_[row])});
    }
    KeepForUndo(std::move(removed));
    rows_.clear();
    selected_ = -1;
    if (observer_ != nullptr) {
        observer_->Cleared();
    }
    Save();
}

std::vector<int> JobList::UndoRemove() {
    if (undo_.empty()) {
        return {};
    }
    RefuseWhileConverting();
    // The entry is used up even if every one of its rows turns out to be skipped as a duplicate.
    std::vector<RemovedRow> removed = std::move(undo_.back());
    undo_.pop_back();
    std::set<std::string> captions;
    for (const JobRow& row : rows_) {
        captions.insert(row.Caption());
    }
    std::vector<int> restored;
    // In ascending order each row finds the rows before it back in their places.
    for (RemovedRow& taken : removed) {
        // A row whose source was added again after its removal stays out, so no caption is
        // doubled.
        if (!captions.insert(taken.Row.Caption()).second) {
            continue;
        }
        // The index is clamped in case the list is now shorter than when the row was removed.
        const int row = std::min(taken.Index, RowCount());
        rows_.insert(rows_.begin() + row, std::move(taken.Row));
        restored.push_back(row);
        if (observer_ != nullptr) {
            observer_->RowAdded(row);
        }
    }
    if (!restored.empty()) {
        // Told even when the index stays: another row stands there now.
        selected_ = restored.front();
        if (observer_ != nullptr) {
            observer_->SelectionChanged(selected_);
        }
        Save();
    }
    return restored;
}

void JobList::KeepForUndo(std::vector<RemovedRow> removed) {
    if (undo_.size() == UndoDepth) {
        undo_.erase(undo_.begin());
    }
    undo_.push_back(std::move(removed));
}

const JobRow& JobList::Row(int row) const {
    if (row < 0 || row >= RowCount()) {
        throw std::out_of_range("Job list row " + std::to_string(row) + " does not exist (" +
                                std::to_string(RowCount()) + " rows)");
    }
    return rows_[static_cast<std::size_t>(row)];
}

JobRow& JobList::At(int row) {
    // Reuses the bounds check of Row, which throws out_of_range for a bad index.
    return const_cast<JobRow&>(std::as_const(*this).Row(row));
}

int JobList::CheckedCount() const {
    int count = 0;
    for (const JobRow& row : rows_) {
        count += row.Checked ? 1 : 0;
    }
    return count;
}

void JobList::Select(int row) {
    // Any index outside the list means no selection, which is -1.
    const int selected = row >= 0 && row < RowCount() ? row : -1;
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    if (observer_ != nullptr) {
        observer_->SelectionChanged(selected_);
    }
}

void JobList::SetChecked(int row, bool checked) {
    At(row).Checked = checked;
    if (observer_ != nullptr) {
        observer_->RowChanged(row);
    }
    Save();
}

void JobList::SetRecord(int row, JobRecord record) {
    At(row).Record = std::move(record);
    if (observer_ != nullptr) {
        observer_->RowChanged(row);
    }
    Save();
}

void JobList::SetText(int row, JobColumn column, std::string text) {
    JobRow& changed = At(row);
    changed.Texts[static_cast<std::size_t>(column)] = std::move(text);
    if (column == JobColumn::Progress) {
        // A new progress text replaces a failure or warning state, so its reason goes as well.
        changed.Problem.clear();
    }
    if (observer_ != nullptr) {
        observer_->RowChanged(row);
    }
    // A running row's percentage changes several times a second and comes back as
    // "Interrupted" anyway; its end is saved by SetConverting.
    if (column != JobColumn::Progress || !changed.Converting) {
        Save();
    }
}

void JobList::SetProblem(int row, std::string problem) {
    SetStateWithReason(row, FailedText, std::move(problem));
}

void JobList::SetWarning(int row, std::string warning) {
    SetStateWithReason(row, DoneWithWarningText, std::move(warning));
}

// Sets the progress text and its reason together, which SetText would otherwise clear.
void JobList::SetStateWithReason(int row, const char* state, std::string reason) {
    JobRow& changed = At(row);
    changed.Texts[static_cast<std::size_t>(JobColumn::Progress)] = state;
    changed.Problem = std::move(reason);
    if (observer_ != nullptr) {
        observer_->RowChanged(row);
    }
    Save();
}

void JobList::SetConverting(int row, bool converting) {
    JobRow& changed = At(row);
    if (changed.Converting == converting) {
        return;
    }
    changed.Converting = converting;
    // The flag is saved at once, with no observer call, so that a program ending mid-run leaves
    // the row marked for RestoreSaved.
    Save();
}

void JobList::SetSaveFile(std::filesystem::path file) {
    saveFile_ = std::move(file);
    // Clearing the last error lets the first failure for the new file be logged.
    saveError_.clear();
}

RestoreResult JobList::RestoreSaved() {
    RestoreResult result;
    // Restores only into an empty list with a save file set, so rows are never merged or doubled.
    if (saveFile_.empty() || !rows_.empty()) {
        return result;
    }
    SavedJobList saved = ReadJobListFile(saveFile_);
    result.Problem = std::move(saved.Problem);
    for (JobRow& row : saved.Rows) {
        std::string& state = row.Texts[static_cast<std::size_t>(JobColumn::Progress)];
        // A row saved while converting is unchecked and marked interrupted, so it is not run again
        // unasked.
        if (row.Converting) {
            row.Converting = false;
            row.Checked = false;
            state = InterruptedText;
            row.Problem = "The program ended while converting it; nothing of it was kept.";
            ++result.Interrupted;
        } else if (state == WaitingText) {
            state = NotStartedText;  // its batch ended with the program
        }
        UpgradeSavedLength(row.Texts[static_cast<std::size_t>(JobColumn::Length)]);
        UpgradeSavedLength(row.Texts[static_cast<std::size_t>(JobColumn::TrimmedLength)]);
        rows_.push_back(std::move(row));
        ++result.Restored;
        if (observer_ != nullptr) {
            observer_->RowAdded(RowCount() - 1);
        }
    }
    if (!rows_.empty()) {
        Select(0);
    }
    // The interrupted rows are saved as they show now; an unreadable file that could not be
    // put aside is left alone until the user changes the list.
    if (result.Interrupted > 0) {
        Save();
    }
    return result;
}

JobList::SaveGroup::~SaveGroup() {
    // Only the outermost group saves, and only once, even if many saves were requested inside it;
    // std::exchange also resets the pending flag.
    if (--jobs_.saveHeld_ == 0 && std::exchange(jobs_.savePending_, false)) {
        jobs_.Save();
    }
}

void JobList::Save() {
    if (saveFile_.empty()) {
        return;
    }
    if (saveHeld_ > 0) {
        savePending_ = true;
        return;
    }
    std::string reason = WriteJobListFile(saveFile_, rows_);
    // The same failure repeated is logged once, and a success clears the stored reason.
    if (!reason.empty() && reason != saveError_) {
        media::LoggerInstance().Log(
            nullptr, media::LogLevel::llError,
            "The job list could not be saved to " + saveFile_.string() + ": " + reason);
    }
    saveError_ = std::move(reason);
}

void JobList::RefuseWhileConverting() const {
    if (converter_.Working()) {
        throw converter::ConverterBusyError("Cannot change the job list while converting.");
    }
}

}  // namespace quillo::app
