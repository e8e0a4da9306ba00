#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/job_record.h"
#include "profiles/profile_files.h"
#include "profiles/prompter.h"

namespace quillo::converter {
class Converter;
}

namespace quillo::app {

// The columns of the job list, in display order.
enum class JobColumn { Source, Length, TrimmedLength, Destination, Progress };
inline constexpr std::size_t JobColumnCount = 5;

struct JobColumnInfo {
    const char* Caption;
    int Width;  // pixels
};

// "Source", "Length", "Trimmed Length", "Destination File", "Progress" with their widths.
const std::array<JobColumnInfo, JobColumnCount>& JobColumns();

// One row: the five column texts, the check box and the job's record.
struct JobRow {
    std::array<std::string, JobColumnCount> Texts;
    bool Checked = true;
    JobRecord Record;
    // The source's size when it was added, to tell a source that shrank since; 0 unknown.
    std::uintmax_t SourceBytes = 0;
    // Why the last batch did not convert the row, in words for the user; empty when it did
    // or has not tried. The "Progress" cell then says "Failed", or "Interrupted" for a row
    // whose conversion the program's end cut off. Also the warning of a row converted with
    // one ("Done, warning").
    std::string Problem;
    // A batch is converting the row now.
    bool Converting = false;

    const std::string& Text(JobColumn column) const {
        return Texts[static_cast<std::size_t>(column)];
    }
    // The source path, as the row shows it.
    const std::string& Caption() const { return Text(JobColumn::Source); }
};

// A row a Remove or Clear took out, with the index it had then.
struct RemovedRow {
    int Index = 0;
    JobRow Row;
};

// Told about every change of a job list, on the thread that made it (the main thread).
// Each call comes after the change; rows are indices at that moment.
class JobListObserver {
public:
    virtual ~JobListObserver() = default;

    virtual void RowAdded(int /*row*/) {}
    virtual void RowRemoved(int /*row*/) {}
    // A cell text, the check box or the record changed.
    virtual void RowChanged(int /*row*/) {}
    // Every row is gone and none is selected; no SelectionChanged follows.
    virtual void Cleared() {}
    // The selected row is now row (-1: none).
    virtual void SelectionChanged(int /*row*/) {}
};

// Why a path given to AddFiles got no row. Folder: a folder without media files.
enum class SkipReason { Folder, Duplicate, Unreadable };

struct SkippedFile {
    std::filesystem::path Path;
    SkipReason Reason;
};

// What the saved list brought back at start.
struct RestoreResult {
    int Restored = 0;
    int Interrupted = 0;  // rows that were converting when the program ended
    // Why the saved list could not be read, naming where it was put aside; empty otherwise.
    std::string Problem;
};

struct AddFilesResult {
    bool LibrariesLoaded = false;  // false: nothing else was done
    std::string LibraryError;      // the loader's reason when they could not be loaded
    int Added = 0;
    std::vector<SkippedFile> Skipped;  // in the order given; the job list shows no message
};

// The media library folder of the converter: "medialibs" beside the executable.
std::filesystem::path DefaultMediaLibraryFolder();

// The table of source files of a batch, without any window: the rows and their texts, check
// boxes and records, the selected row, the commands Add, Remove and Clear, and the undoing
// of the last removals. Used on the main thread. While the converter works (a batch runs)
// the rows cannot be added, removed, cleared or brought back: those raise
// converter::ConverterBusyError.
class JobList {
public:
    // The converter and the prompter must outlive the list. The prompter only hears of an
    // output folder that cannot be created.
    JobList(converter::Converter& converter, profiles::ProfileFiles files,
            profiles::Prompter& prompter,
            std::filesystem::path libraryFolder = DefaultMediaLibraryFolder());

    // Loads the converter's libraries from the library folder; false with the reason in
    // error. AddFiles calls it first; a front end may call it before it shows a file dialog.
    bool LoadMediaLibraries(std::string* error = nullptr);

    // Adds a row for every path in the order given; a folder stands for the media files in it
    // and below (MediaFilesIn). Left out: folders without any, paths a row already has
    // (case-sensitive) and files the converter cannot open. Each row gets the current
    // profile's output name and zoom mode and the probed duration in whole seconds, and is
    // checked; row 0 is selected afterwards. The files are probed on a few worker threads at
    // once; the main thread keeps running queued main-thread calls meanwhile. Raises the
    // naming rule's MediaError when not even the default output folder can be made.
    AddFilesResult AddFiles(const std::vector<std::filesystem::path>& given);

    // Removes the rows given (indices that do not exist count for nothing) and selects the row
    // now at the place of the first, or the new last row. False when none was removed.
    bool RemoveRows(const std::vector<int>& rows);
    // The same for the selected row.
    bool RemoveSelected();
    // Removes every row and empties the converter's task list; nothing on an empty list.
    void Clear();

    // A Remove or Clear can be taken back (the last few of them).
    bool CanUndo() const { return !undo_.empty(); }
    // Puts the rows of the last Remove or Clear back at their places with all they carried
    // (record, check box, texts, problem) and selects the first. A row whose source was added
    // again meanwhile stays out. Returns the rows' indices now, ascending; none when there
    // is nothing to undo.
    std::vector<int> UndoRemove();

    int RowCount() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }
    // Throws std::out_of_range for a row that does not exist, as do the setters below.
    const JobRow& Row(int row) const;
    const JobRecord& Record(int row) const { return Row(row).Record; }
    int CheckedCount() const;

    int Selected() const { return selected_; }
    // -1, or a row that does not exist, clears the selection.
    void Select(int row);

    void SetChecked(int row, bool checked);
    // The editing windows' "Ok": the row's new record.
    void SetRecord(int row, JobRecord record);
    // The trim window's "Trimmed Length", the batch's "Progress". A new "Progress" forgets
    // the row's problem.
    void SetText(int row, JobColumn column, std::string text);
    // The batch did not convert the row: "Progress" says "Failed", and the problem why.
    void SetProblem(int row, std::string problem);
    // The row converted to its end, with something its viewer should know: "Done, warning",
    // the warning as its problem.
    void SetWarning(int row, std::string warning);

    // A batch converts the row (true from its first progress report to its task's end).
    void SetConverting(int row, bool converting);

    // Keeps the list in file from now on: every change is written there at once, whole and
    // atomically, except the percentages of rows being converted. A save that fails is
    // logged (once per reason) and tried again at the next change.
    void SetSaveFile(std::filesystem::path file);
    // Brings back the rows the save file holds, on an empty list. A row that was being
    // converted comes back unchecked, "Interrupted". An unreadable file is put aside (see
    // ReadJobListFile) and the list stays empty.
    RestoreResult RestoreSaved();

    // Changes made while one lives are saved once, when the last one ends: a batch start
    // touches every row, and a thousand rows must not mean a thousand writes of the list.
    class SaveGroup {
    public:
        explicit SaveGroup(JobList& jobs) : jobs_(jobs) { ++jobs_.saveHeld_; }
        ~SaveGroup();
        SaveGroup(const SaveGroup&) = delete;
        SaveGroup& operator=(const SaveGroup&) = delete;

    private:
        JobList& jobs_;
    };

    // One observer at a time; nullptr detaches it. It must outlive the list or be detached.
    void SetObserver(JobListObserver* observer) { observer_ = observer; }

private:
    JobRow& At(int row);
    void RefuseWhileConverting() const;
    void SetStateWithReason(int row, const char* state, std::string reason);
    void Save();
    void KeepForUndo(std::vector<RemovedRow> removed);

    converter::Converter& converter_;
    profiles::ProfileFiles files_;
    profiles::Prompter& prompter_;
    std::filesystem::path libraryFolder_;
    std::vector<JobRow> rows_;
    int selected_ = -1;
    std::vector<std::vector<RemovedRow>> undo_;  // the last removals, oldest first
    JobListObserver* observer_ = nullptr;
    std::filesystem::path saveFile_;  // empty: the list is not kept
    std::string saveError_;           // the last failed save's reason, logged once
    int saveHeld_ = 0;                // SaveGroups alive
    bool savePending_ = false;        // a change waits for the last SaveGroup's end
};

}  // namespace quillo::app
