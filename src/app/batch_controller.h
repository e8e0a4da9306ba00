#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/job_record.h"
#include "app/progress_pace.h"
#include "app/progress_text.h"
#include "app/task_progress_board.h"
#include "converter/conversion_events.h"
#include "converter/thread_priority.h"
#include "media/bitmap.h"
#include "profiles/output_naming.h"
#include "profiles/profile_files.h"
#include "profiles/prompter.h"

struct AVFormatContext;

namespace quillo::converter {
class Converter;
}

namespace quillo::app {

class ConversionFrameHook;
class JobList;
struct JobRow;
class SystemServices;

// The worker priority for the "priority" setting: 0 idle, 1 normal, 2 lower, 3 lowest;
// nullopt for any other value, which leaves the converter's priority as it is.
std::optional<converter::ThreadPriority> ConversionPriority(int setting);

// Removes the temporary files of outputs that a crashed or killed run left unfinished in the
// folders (never one a running writer still holds), logging each; the files removed.
std::vector<std::filesystem::path> RemoveLeftoverOutputs(
    const std::set<std::filesystem::path>& folders);

// Which of the commands a batch governs are enabled.
struct BatchButtons {
    bool ListCommands = true;  // Add, Remove, Clear and Start
    bool Pause = false;
    bool Resume = false;

    bool operator==(const BatchButtons&) const = default;
};

struct SkippedJob {
    int Row = -1;
    std::string Reason;  // the probe's or the converter's error text
};

struct BatchStartResult {
    // False when no row is checked: the warning was shown and nothing else happened.
    bool Started = false;
    int Tasks = 0;
    // Checked rows left out: a source that cannot be opened, or a task the converter refused.
    std::vector<SkippedJob> Skipped;
    // Temporary files of outputs that an earlier run left unfinished (it crashed or was
    // killed) in the folders this batch writes to, removed.
    std::vector<std::filesystem::path> LeftoversRemoved;
};

struct BatchStartOptions {
    int TasksAtOnce = 1;  // values below 1 count as 1
    // "Open the output folder after conversion"; the progress window keeps the user's choice
    // from batch to batch.
    bool OpenOutputFolder = true;
    // When a job's turn comes and its output folder has less free space than the job needs
    // (about, from its rates and length): pause the batch and ask whether to write it anyway.
    // Otherwise, or when the answer is no, the job fails with the free space in its reason.
    bool AskWhenLowOnSpace = false;
    // The workers hand over a picture of the conversion about ten times a second, for a
    // front end that shows it; without one they spend no time on it.
    bool Pictures = true;
};

struct BatchSummary {
    int Tasks = 0;
    int Finished = 0;  // tasks that ran to their end
    bool Cancelled = false;
    bool FolderOpened = false;       // the output folder was handed to OpenFolder
    bool PowerOffRequested = false;  // PowerOff was called
    // The checked rows that gave no result, with the reason: left out at the start, or failed.
    std::vector<SkippedJob> Failed;
    // The rows converted to their end with a warning (counted in Finished too), with it.
    std::vector<SkippedJob> Warned;
    int Stopped = 0;                     // had their turn and were stopped
    int NotStarted = 0;                  // stopped before their turn came
    std::int64_t ElapsedMs = 0;          // from the start to the end of the batch
    std::filesystem::path OutputFolder;  // the stored output folder
};

// Told about a batch, always on the main thread, after the controller's own state and the job
// list (the rows' "Progress" texts) have changed.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;

    // The progress window opens: its fields are empty and its bar is at 0.
    virtual void BatchStarted(int /*tasks*/) {}
    // A progress report of task for row, its own fields and, when the length is known, its
    // percentage. Reports reach the main thread when it gets to them, the latest of each
    // task: a busy main thread sees fewer of them, and the workers never wait for it.
    virtual void ProgressChanged(int /*task*/, int /*row*/, const ProgressFields& /*fields*/,
                                 std::optional<int> /*percent*/) {}
    // Right after ProgressChanged: the converter's own figures of the report (speed, size),
    // for front ends that show more than the progress window.
    virtual void ProgressReported(int /*task*/, int /*row*/,
                                  const converter::ProgressInfo& /*info*/) {}
    virtual void ButtonsChanged(const BatchButtons& /*buttons*/) {}
    // A task ended; finished ones show "100%" ("Done, warning" with a warning) and put the
    // bar at 100. error is the converter's text for a task that failed, empty otherwise.
    virtual void JobEnded(int /*task*/, int /*row*/, bool /*finished*/,
                          const std::string& /*error*/) {}
    // The batch is over (every task ended, or it was cancelled): the progress window closes.
    virtual void BatchEnded(const BatchSummary& /*summary*/) {}
};

// Runs the checked rows of a job list as one batch on the converter: queues a task per job,
// starts them, follows their progress and ends, and carries out the actions after the last
// job (opening the output folder, powering off). Without any window: the front ends show what
// the observer hears and call Pause, Resume and Cancel.
//
// The actions come once the whole batch has ended, and only when its last task ran to its
// end and the batch was not cancelled. The output folder is the stored "OutPutDir".
//
// Used on the main thread, which must keep running queued main-thread calls while a batch
// runs (a GUI's event loop, or WaitUntilEnded). The converter's events are the controller's
// from its construction to its destruction; the converter, the job list, the prompter and
// the system services must outlive it. The rows must not be added or removed while a batch
// runs (the job list refuses it); each job's conversion reads a copy of its record made at
// the start.
class BatchController {
public:
    BatchController(converter::Converter& converter, JobList& jobs, profiles::ProfileFiles files,
                    profiles::Prompter& prompter, SystemServices& system);
    // Detaches from the converter's events and stops a running batch, waiting for it.
    ~BatchController();
    BatchController(const BatchController&) = delete;
    BatchController& operator=(const BatchController&) = delete;

    // Queues every checked row, in list order, with the current profile, and starts the
    // converter with up to TasksAtOnce tasks at a time. Errors of the option builder and of
    // the naming rule (MediaError) end the start before anything runs. Front ends stop their
    // preview player first. Throws converter::ConverterBusyError while a batch runs.
    BatchStartResult Start(const BatchStartOptions& options = {});
    void Pause();
    void Resume();
    // Stops every task, waiting for them; the batch then ends with no end-of-batch action,
    // possibly before Cancel returns. Like every call here, only on the main thread.
    void Cancel();

    bool Running() const { return running_; }
    // Runs queued main-thread calls until the batch has ended; for front ends without an
    // event loop of their own.
    void WaitUntilEnded();

    // Changeable while a batch runs.
    void SetOpenOutputFolder(bool open) { openOutputFolder_ = open; }
    bool OpenOutputFolder() const { return openOutputFolder_; }
    // "Shut down computer after conversion"; kept from batch to batch.
    void SetPowerOffWhenDone(bool powerOff) { powerOff_ = powerOff; }
    bool PowerOffWhenDone() const { return powerOff_; }

    // Entry k is the job-list row of task k.
    const std::vector<int>& BatchIndexList() const { return batchIndex_; }
    // -1 for a task index the batch does not have.
    int RowOfTask(int task) const;
    // The record task k converts with, its OutputFile the file it writes; null for a task
    // index the batch does not have.
    const JobRecord* TaskRecord(int task) const;
    // Task k has ended after it had its turn; false while it runs or when it was stopped
    // before it began.
    bool TaskRan(int task) const {
        return task >= 0 && task < static_cast<int>(lengths_.size()) && lengths_[task].Ran;
    }

    // What the progress window shows: the fields, percentage and picture of one task, the
    // shown task, so that they always belong to the same job. It is the running task that
    // comes first in the list (from its first report to its end); the percentage starts at 0
    // with each.
    int ShownTask() const { return shownTask_; }
    const ProgressFields& Fields() const { return fields_; }
    int Percent() const { return percent_; }
    const BatchButtons& Buttons() const { return buttons_; }
    // The shown task's latest picture (the workers hand one over every tenth of a second or
    // so); empty (0 x 0) before its first.
    const media::Bitmap& PreviewBitmap();

    // How fast task converts and how long it has to go, from its last few seconds; each
    // figure nullopt until it can be told.
    struct TaskEstimate {
        std::optional<double> Speed;  // media seconds per wall second
        std::optional<double> FramesPerSecond;
        std::optional<std::int64_t> LeftUs;
    };
    TaskEstimate Estimate(int task) const;
    // Wall time until every task of the batch has ended, at the pace of the batch so far
    // (pauses left out); nullopt before it can be told or when a length is not known.
    std::optional<std::int64_t> BatchTimeLeftUs() const;

    // One observer at a time; nullptr detaches it.
    void SetObserver(BatchObserver* observer) { observer_ = observer; }

private:
    // Queues one row; the reason when it is left out.
    std::optional<std::string> QueueJob(int row, int code, const std::string& extension,
                                        const std::string& zoom, profiles::OutputNameBook& names);
    void AttachEvents();
    void DetachEvents();
    // The reports the workers left on the board, on the main thread.
    void TakeReports();
    void HandleProgress(const TaskProgressBoard::Report& report);
    // The fields of a report of task, its speed and time left included.
    ProgressFields FieldsOf(const converter::ProgressInfo& info, int row) const;
    void HandleTerminate(const converter::TerminateInfo& info);
    void HandleLowSpace(converter::LowSpaceInfo& info);
    void EndBatch();
    void ChangeButtons(BatchButtons buttons);

    converter::Converter& converter_;
    JobList& jobs_;
    profiles::ProfileFiles files_;
    profiles::Prompter& prompter_;
    SystemServices& system_;
    BatchObserver* observer_ = nullptr;
    // Checked on the main thread by handlers that may run after the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // How long a task's output should be, and how far it got, to tell a source that shrank
    // after it was added.
    struct TaskLength {
        std::int64_t ExpectedUs = -1;  // from the length found when the row was added; -1 unknown
        std::int64_t ReachedUs = 0;    // the last progress report's
        std::int64_t TotalUs = -1;     // the converter's length, from its reports
        ProgressPace Pace;
        bool Ended = false;             // its end was handled
        bool Shrank = false;            // the source is smaller, or shorter, than when added
        std::uintmax_t AddedBytes = 0;  // the source's size when added; 0 unknown
        bool Ran = false;               // it ended after it had its turn
    };
    static TaskLength ExpectedLength(const JobRow& row, const JobRecord& job,
                                     const AVFormatContext& source);
    // The text of a task that ended: the converter's, or why a task the converter finished
    // is no result; empty for a task that converted its source.
    std::string EndedTaskError(const converter::TerminateInfo& info) const;

    std::unique_ptr<ConversionFrameHook> hook_;  // made by the first batch that needs it
    std::vector<int> batchIndex_;
    std::vector<JobRecord> records_;   // one per task, read by the frame hook on workers
    std::vector<TaskLength> lengths_;  // one per task
    // One per task: where a copy's trim was moved to a key picture, said when it finishes.
    std::vector<std::string> cutNotes_;

    bool running_ = false;
    bool cancelled_ = false;
    bool lastJobFinished_ = false;
    int finished_ = 0;
    std::vector<SkippedJob> failed_;
    std::vector<SkippedJob> warned_;
    int stopped_ = 0;
    int notStarted_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    std::chrono::steady_clock::duration pausedFor_{};  // paused, in ended pauses
    std::optional<std::chrono::steady_clock::time_point> pausedAt_;
    bool openOutputFolder_ = true;
    bool askWhenLowOnSpace_ = false;
    bool powerOff_ = false;

    TaskProgressBoard board_;
    int shownTask_ = -1;
    ProgressFields fields_;
    int percent_ = 0;
    BatchButtons buttons_;
    media::Bitmap previewBitmap_;  // the shown task's
    std::uint64_t previewVersion_ = 0;
};

}  // namespace quillo::app
