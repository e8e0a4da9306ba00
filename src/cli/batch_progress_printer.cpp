/*
 * Prints a batch's progress for the command line as the observer calls come in. Each running task
 * keeps its latest line in running_, ordered by task. On a terminal, DrawLive rewrites that block
 * in place with escape codes, and PrintLine erases it, writes a lasting line and draws the block
 * again below. Off a terminal only lasting lines are written, and the counters and the summary's
 * figures stay for the caller after BatchEnded.
 */
#include "cli/batch_progress_printer.h"

#include <cmath>
#include <filesystem>

namespace quillo::cli {

std::string ClockText(std::int64_t microseconds) {
    if (microseconds < 0) {
        return "--:--:--";
    }
    // Hours are not wrapped: 3,723,000,000 µs is 3723 s, "01:02:03".
    const std::int64_t seconds = microseconds / 1'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

namespace {

// One decimal: "2.1".
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

BatchProgressPrinter::BatchProgressPrinter(const app::JobList& jobs,
                                           const app::BatchController& batch, std::FILE* out,
                                           bool terminal)
    : jobs_(jobs), batch_(batch), out_(out), terminal_(terminal) {}

std::string BatchProgressPrinter::JobName(int row) const {
    if (row < 0 || row >= jobs_.RowCount()) {
        return {};
    }
    return std::filesystem::path(jobs_.Row(row).Caption()).filename().string();
}

void BatchProgressPrinter::BatchStarted(int tasks) {
    tasks_ = tasks;
}

void BatchProgressPrinter::ProgressReported(int task, int row,
                                            const converter::ProgressInfo& info) {
    const std::optional<int> percent =
        app::ProgressPercent(info.CurrentDuration, info.TotalDuration);
    // The first report of a task creates its entry, which puts the task into the live block.
    Running& job = running_[task];
    // The controller's pace of the last few seconds; unknown figures show as dashes until
    // there is enough to tell, never as a zero.
    const app::BatchController::TaskEstimate estimate = batch_.Estimate(task);
    char pace[64];
    std::snprintf(pace, sizeof pace, "%s fps %sx",
                  estimate.FramesPerSecond
                      ? std::to_string(std::lround(*estimate.FramesPerSecond)).c_str()
                      : "--",
                  estimate.Speed ? Decimal(*estimate.Speed).c_str() : "--");
    char text[512];
    std::snprintf(text, sizeof text, "[%d/%d] %3s %s / %s  %lld kB  %s  left %s  %s", task + 1,
                  tasks_, percent ? (std::to_string(*percent) + "%").c_str() : "--%",
                  ClockText(info.CurrentDuration).c_str(), ClockText(info.TotalDuration).c_str(),
                  static_cast<long long>(info.TotalSize / 1000), pace,
                  ClockText(estimate.LeftUs.value_or(-1)).c_str(), JobName(row).c_str());
    job.line = text;
    if (terminal_) {
        DrawLive();
        return;
    }
    // lastPrintedTenth starts at -1, so the first report prints; 37% is tenth 3. Without a known
    // percent the tenth stays 0, so only that first report is printed.
    const int tenth = percent ? *percent / 10 : 0;
    if (tenth > job.lastPrintedTenth) {
        job.lastPrintedTenth = tenth;
        std::fprintf(out_, "%s\n", job.line.c_str());
        std::fflush(out_);
    }
}

void BatchProgressPrinter::JobEnded(int task, int row, bool finished, const std::string& error) {
    // Erased first, so that the block PrintLine draws again no longer holds the ended job.
    running_.erase(task);
    const std::string source = row >= 0 && row < jobs_.RowCount() ? jobs_.Row(row).Caption() : "";
    char counter[32];
    std::snprintf(counter, sizeof counter, "[%d/%d]", task + 1, tasks_);
    if (finished) {
        ++converted_;
        const app::JobRecord* record = batch_.TaskRecord(task);
        const std::string output = record != nullptr ? record->OutputFile.string() : "";
        // A warning is told by the row's Progress text, which must equal DoneWithWarningText
        // exactly.
        const std::string warning =
            row >= 0 && row < jobs_.RowCount() &&
                    jobs_.Row(row).Text(app::JobColumn::Progress) == app::DoneWithWarningText
                ? " (warning: " + jobs_.Row(row).Problem + ")"
                : std::string();
        PrintLine(std::string(counter) + " converted " + source + " -> " + output + warning);
    } else if (!error.empty()) {
        ++failed_;
        PrintLine(std::string(counter) + " failed " + source + ": " + error);
    } else if (!batch_.TaskRan(task)) {
        ++failed_;
        PrintLine(std::string(counter) + " not started " + source);
    } else {
        // A task that ran and ended unfinished without an error was stopped. Whether its output
        // file exists decides what the line says, and the error_code form of exists does not
        // throw.
        ++failed_;
        const app::JobRecord* record = batch_.TaskRecord(task);
        std::error_code missing;
        const bool kept = record != nullptr && std::filesystem::exists(record->OutputFile, missing);
        PrintLine(std::string(counter) + " stopped " + source +
                  (kept ? " (the output is finished up to where it got)"
                        : " before it wrote anything: no output was kept"));
    }
}

void BatchProgressPrinter::BatchEnded(const app::BatchSummary& summary) {
    running_.clear();
    // With running_ empty, this moves up over the old block and clears it, leaving nothing live.
    DrawLive();
    ended_ = true;
    cancelled_ = summary.Cancelled;
    elapsedMs_ = summary.ElapsedMs;
}

void BatchProgressPrinter::PrintLine(const std::string& line) {
    // Removes the live block first so that the lasting line takes its place; DrawLive then has no
    // old block to move over.
    if (terminal_ && liveLines_ > 0) {
        std::fprintf(out_, "\x1b[%dF\x1b[J", liveLines_);  // up to the block, clear below
        liveLines_ = 0;
    }
    std::fprintf(out_, "%s\n", line.c_str());
    if (terminal_) {
        DrawLive();
    }
    std::fflush(out_);
}

void BatchProgressPrinter::DrawLive() {
    if (!terminal_) {
        return;
    }
    if (liveLines_ > 0) {
        std::fprintf(out_, "\x1b[%dF", liveLines_);
    }
    for (const auto& [task, job] : running_) {
        std::fprintf(out_, "\x1b[2K%s\n", job.line.c_str());
    }
    // Clears lines left over from a block that held more jobs than it does now.
    std::fputs("\x1b[J", out_);
    liveLines_ = static_cast<int>(running_.size());
    std::fflush(out_);
}

}  // namespace quillo::cli
