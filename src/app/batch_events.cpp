// Batch run: the converter's events, pause, resume and cancel, and the end of a batch.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/batch_controller.h"
#include "app/conversion_hook.h"
#include "app/job_list.h"
#include "app/system_services.h"
#include "converter/converter.h"
#include "media/main_thread.h"
#include "media/media_text.h"
#include "profiles/ini_file.h"
#include "profiles/output_naming.h"
#include "profiles/settings_keys.h"

namespace quillo::app {

void BatchController::AttachEvents() {
    // Reports and pictures are left on the board by the workers, which go on at once; only
    // the question of a task that lacks room waits for the main thread, since the task
    // needs the answer.
    converter_.SetTriggerEventInMainThread(false);
    const std::shared_ptr<bool> alive = alive_;
    converter_.OnProgress = [this, alive](converter::ConverterBase&,
                                          converter::ProgressInfo* info) {
        if (*alive && info != nullptr && board_.Put(*info, TaskProgressBoard::Clock::now())) {
            media::PostToMainThread([this, alive] {
                if (*alive) {
                    TakeReports();
                }
            });
        }
    };
    converter_.OnPreviewBitmap = [this, alive](converter::ConverterBase&,
                                               const converter::PreviewInfo& info) {
        if (*alive && info.Bitmap != nullptr) {
            board_.PutPicture(info.TaskIndex, *info.Bitmap);
        }
    };
    converter_.OnLowSpace = [this, alive](converter::ConverterBase&,
                                          converter::LowSpaceInfo* info) {
        media::CallInMainThread([this, alive, info] {
            if (*alive && info != nullptr) {
                HandleLowSpace(*info);
            }
        });
    };
    // Raised on a thread of the converter's own, which waits here until the main thread has
    // done the work.
    converter_.OnTerminate = [this, alive](converter::ConverterBase&,
                                           const converter::TerminateInfo& info) {
        media::CallInMainThread([this, alive, &info] {
            if (*alive) {
                HandleTerminate(info);
            }
        });
    };
    // On the workers; the destructor stops them before the hook goes.
    converter_.OnCustomHook = [this](converter::ConverterBase&, converter::HookInfo* info) {
        if (hook_ && info != nullptr) {
            hook_->Apply(*info);
        }
    };
}

void BatchController::DetachEvents() {
    converter_.OnProgress = nullptr;
    converter_.OnPreviewBitmap = nullptr;
    converter_.OnTerminate = nullptr;
    converter_.OnCustomHook = nullptr;
    converter_.OnLowSpace = nullptr;
}

void BatchController::TakeReports() {
    for (const TaskProgressBoard::Report& report : board_.Take()) {
        HandleProgress(report);
    }
}

void BatchController::HandleProgress(const TaskProgressBoard::Report& report) {
    const converter::ProgressInfo& info = report.Info;
    const int task = info.TaskIndex;
    const int row = RowOfTask(task);
    if (!running_ || row < 0 || row >= jobs_.RowCount() ||
        task >= static_cast<int>(lengths_.size()) || lengths_[task].Ended) {
        return;
    }
    TaskLength& length = lengths_[task];
    length.ReachedUs = info.CurrentDuration;
    if (info.TotalDuration > 0) {
        length.TotalUs = info.TotalDuration;
    }
    length.Pace.Add(report.At, info.CurrentDuration, info.FrameNumber);
    jobs_.SetConverting(row, true);
    const std::optional<int> percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
    if (percent) {
        jobs_.SetText(row, JobColumn::Progress, PercentText(*percent));
    } else if (jobs_.Row(row).Text(JobColumn::Progress) == WaitingText) {
        // Without a length there is no percentage, but the row is no longer waiting.
        jobs_.SetText(row, JobColumn::Progress, ConvertingText);
    }
    ProgressFields fields = FieldsOf(info, row);
    // The window follows the first running task in list order until it has ended, then the
    // next, each with its own picture and a bar that starts again.
    if (shownTask_ < 0 || task < shownTask_ || (task != shownTask_ && lengths_[shownTask_].Ended)) {
        shownTask_ = task;
        percent_ = 0;
        previewBitmap_.SetSize(0, 0);
    }
    if (task == shownTask_) {
        fields_ = fields;
        percent_ = percent.value_or(percent_);
    }
    if (observer_ != nullptr) {
        observer_->ProgressChanged(task, row, fields, percent);
        observer_->ProgressReported(task, row, info);
    }
}

ProgressFields BatchController::FieldsOf(const converter::ProgressInfo& info, int row) const {
    ProgressFields fields =
        MakeProgressFields(info, converter_.TasksCount(), jobs_.Row(row).Caption());
    const TaskEstimate estimate = Estimate(info.TaskIndex);
    fields.Speed = SpeedText(estimate.FramesPerSecond, estimate.Speed);
    // The whole batch's only while other jobs are left after this one.
    bool othersLeft = false;
    for (int task = 0; task < static_cast<int>(lengths_.size()); ++task) {
        othersLeft = othersLeft || (task != info.TaskIndex && !lengths_[task].Ended);
    }
    fields.TimeLeft = TimeLeftText(info.TotalDuration > 0, estimate.LeftUs,
                                   othersLeft ? BatchTimeLeftUs() : std::nullopt);
    return fields;
}

BatchController::TaskEstimate BatchController::Estimate(int task) const {
    if (task < 0 || task >= static_cast<int>(lengths_.size())) {
        return {};
    }
    const TaskLength& length = lengths_[task];
    return {.Speed = length.Pace.Speed(),
            .FramesPerSecond = length.Pace.FramesPerSecond(),
            .LeftUs = length.Pace.TimeLeftUs(length.TotalUs)};
}

std::optional<std::int64_t> BatchController::BatchTimeLeftUs() const {
    std::int64_t convertedUs = 0;
    std::int64_t leftUs = 0;
    for (const TaskLength& length : lengths_) {
        convertedUs += std::max<std::int64_t>(length.ReachedUs, 0);
        if (length.Ended) {
            continue;
        }
        const std::int64_t totalUs = length.TotalUs > 0 ? length.TotalUs : length.ExpectedUs;
        if (totalUs <= 0) {
            return std::nullopt;
        }
        leftUs += std::max<std::int64_t>(totalUs - length.ReachedUs, 0);
    }
    const auto now = std::chrono::steady_clock::now();
    const auto paused =
        pausedFor_ + (pausedAt_ ? now - *pausedAt_ : std::chrono::steady_clock::duration{});
    const double workedSeconds = std::chrono::duration<double>(now - startedAt_ - paused).count();
    // Opening and closing files belong to the pace: each job left will have them too.
    if (convertedUs <= 0 || workedSeconds < 1.0) {
        return std::nullopt;
    }
    const double speed = static_cast<double>(convertedUs) / 1e6 / workedSeconds;
    return static_cast<std::int64_t>(static_cast<double>(leftUs) / speed);
}

const media::Bitmap& BatchController::PreviewBitmap() {
    board_.CopyPicture(shownTask_, previewBitmap_, previewVersion_);
    return previewBitmap_;
}

void BatchController::HandleLowSpace(converter::LowSpaceInfo& info) {
    if (!running_ || cancelled_ || !askWhenLowOnSpace_) {
        return;
    }
    // The whole batch waits for the answer, not only the job that asked.
    const bool pausedHere = !buttons_.Resume;
    if (pausedHere) {
        Pause();
    }
    const std::string name = std::filesystem::path(info.FileName).filename().string();
    info.WriteAnyway = prompter_.AskYesNo(
        "Low disk space", "Only " + media::FormatFileSize(info.FreeBytes) + " are free in " +
                              info.Folder + ", and " + name + " needs about " +
                              media::FormatFileSize(info.NeededBytes) +
                              ".\n\nFree some space there, then choose Yes to convert it, or "
                              "choose No to skip it and go on with the next job.");
    if (pausedHere && running_ && !cancelled_) {
        Resume();
    }
}

void BatchController::HandleTerminate(const converter::TerminateInfo& info) {
    if (!running_) {
        return;
    }
    if (info.TaskIndex < 0) {
        EndBatch();
        return;
    }
    // Its last report may still be on the board: where it got counts for "Stopped at".
    if (const std::optional<TaskProgressBoard::Report> last = board_.Take(info.TaskIndex)) {
        HandleProgress(*last);
    }
    const int row = RowOfTask(info.TaskIndex);
    if (info.TaskIndex < static_cast<int>(lengths_.size())) {
        lengths_[info.TaskIndex].Ran = info.Ran;
        lengths_[info.TaskIndex].Ended = true;
    }
    const std::string error = EndedTaskError(info);
    const bool finished = info.Finished && error.empty();
    if (!finished && !error.empty() && row >= 0 && row < jobs_.RowCount()) {
        jobs_.SetProblem(row, error);
    }
    if (!finished) {
        const bool shown = row >= 0 && row < jobs_.RowCount();
        if (!error.empty()) {
            failed_.push_back({row, error});
        } else if (info.Ran) {
            ++stopped_;
            if (shown && info.TaskIndex < static_cast<int>(lengths_.size())) {
                jobs_.SetText(row, JobColumn::Progress,
                              StoppedAtText(lengths_[info.TaskIndex].ReachedUs));
            }
        } else {
            ++notStarted_;
            if (shown) {
                jobs_.SetText(row, JobColumn::Progress, NotStartedText);
            }
        }
    }
    if (finished) {
        ++finished_;
        if (info.TaskIndex == shownTask_) {
            percent_ = 100;
        }
        // A trim that had to start at an earlier key picture is said with any warning.
        std::string warning = info.Warning;
        if (info.TaskIndex >= 0 && info.TaskIndex < static_cast<int>(cutNotes_.size()) &&
            !cutNotes_[info.TaskIndex].empty()) {
            warning = warning.empty() ? cutNotes_[info.TaskIndex]
                                      : cutNotes_[info.TaskIndex] + "; " + warning;
        }
        if (row >= 0 && row < jobs_.RowCount()) {
            if (warning.empty()) {
                jobs_.SetText(row, JobColumn::Progress, PercentText(100));
            } else {
                jobs_.SetWarning(row, warning);
            }
        }
        if (!warning.empty()) {
            warned_.push_back({row, warning});
        }
        // Skipped jobs have no task, so the last job is the batch's last task.
        lastJobFinished_ =
            lastJobFinished_ || info.TaskIndex + 1 == static_cast<int>(batchIndex_.size());
    }
    if (row >= 0 && row < jobs_.RowCount()) {
        jobs_.SetConverting(row, false);
    }
    if (observer_ != nullptr) {
        observer_->JobEnded(info.TaskIndex, row, finished, error);
    }
}

std::string BatchController::EndedTaskError(const converter::TerminateInfo& info) const {
    const JobRecord* record = TaskRecord(info.TaskIndex);
    if (record == nullptr || info.TaskIndex >= static_cast<int>(lengths_.size())) {
        return info.ExceptionMsg;
    }
    std::string error = info.ExceptionMsg;
    const TaskLength& length = lengths_[info.TaskIndex];
    // A user stop ends short by choice; a converter that finished, or found its source cut
    // short, says nothing of what the source was when added. Any other failure is its own.
    const bool endedEarly =
        error.empty() ? info.Finished : error.starts_with(converter::SourceEndedEarlyText);
    // It may also have been cut while the batch waited for its turn.
    std::error_code unknown;
    const std::uintmax_t bytesNow = std::filesystem::file_size(record->SourceFile, unknown);
    const bool shrank =
        length.Shrank || (!unknown && length.AddedBytes > 0 && bytesNow < length.AddedBytes);
    if (shrank && endedEarly && length.ExpectedUs > 0 &&
        length.ReachedUs <
            length.ExpectedUs - std::max<std::int64_t>(1'000'000, length.ExpectedUs / 10)) {
        error = "is shorter than it was when added: converted " +
                media::FormatClockTime(length.ReachedUs) + " of " +
                media::FormatClockTime(length.ExpectedUs);
    }
    std::error_code missing;
    if (!error.empty() && std::filesystem::exists(record->OutputFile, missing)) {
        // Only a source that ended early leaves a failed task's output: it holds the part.
        error += "; the part converted is kept as " + record->OutputFile.string();
    }
    return error;
}

void BatchController::EndBatch() {
    BatchSummary summary;
    summary.Tasks = static_cast<int>(batchIndex_.size());
    summary.Finished = finished_;
    summary.Cancelled = cancelled_;
    summary.Failed = std::move(failed_);
    summary.Warned = std::move(warned_);
    summary.Stopped = stopped_;
    summary.NotStarted = notStarted_;
    summary.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - startedAt_)
                            .count();
    summary.OutputFolder =
        profiles::IniFile(files_.Settings)
            .ReadString(profiles::settings::Section, profiles::settings::OutputFolder,
                        profiles::DefaultOutputFolder().string());
    // With several tasks at once the last job may end before others, so the actions wait
    // for the end of the whole batch.
    if (lastJobFinished_ && !cancelled_) {
        if (openOutputFolder_ && summary.OutputFolder.native().size() > 2) {
            system_.OpenFolder(summary.OutputFolder);
            summary.FolderOpened = true;
        }
        if (powerOff_) {
            system_.PowerOff();
            summary.PowerOffRequested = true;
        }
    }
    ChangeButtons({.ListCommands = true, .Pause = false, .Resume = false});
    converter_.ClearTasks();
    running_ = false;
    media::NotifyMainThread();
    if (observer_ != nullptr) {
        observer_->BatchEnded(summary);
    }
}

void BatchController::ChangeButtons(BatchButtons buttons) {
    buttons_ = buttons;
    if (observer_ != nullptr) {
        observer_->ButtonsChanged(buttons_);
    }
}

void BatchController::Pause() {
    if (!running_) {
        return;
    }
    converter_.Pause();
    if (!pausedAt_) {
        pausedAt_ = std::chrono::steady_clock::now();
    }
    ChangeButtons({.ListCommands = false, .Pause = false, .Resume = true});
}

void BatchController::Resume() {
    if (!running_) {
        return;
    }
    converter_.Resume();
    if (pausedAt_) {
        pausedFor_ += std::chrono::steady_clock::now() - *pausedAt_;
        pausedAt_.reset();
    }
    ChangeButtons({.ListCommands = false, .Pause = true, .Resume = false});
}

void BatchController::Cancel() {
    if (!running_) {
        return;
    }
    cancelled_ = true;
    // Waiting runs queued main-thread calls, so the ends of the tasks, and of the batch,
    // may be handled before this returns.
    converter_.Stop(true);
}

void BatchController::WaitUntilEnded() {
    media::PumpMessagesUntil([this] { return !running_; });
}

}  // namespace quillo::app
