/*
 * Holds one slot per task under a single mutex: workers overwrite a slot's report or picture, and
 * the main thread takes them. told_ makes only the first Put after a batch-wide Take return true,
 * so the main thread is woken once, however many reports arrive first. Picture versions come from
 * one counter shared by all tasks and kept across Reset, so a stored version never equals a newer
 * picture's.
 */
#include "app/task_progress_board.h"

namespace quillo::app {

void TaskProgressBoard::Reset(int tasks) {
    std::scoped_lock lock(mutex_);
    slots_.clear();
    // A negative count gives no slots; every later call with a task index is then ignored.
    slots_.resize(static_cast<std::size_t>(std::max(tasks, 0)));
    told_ = false;
}

TaskProgressBoard::Slot* TaskProgressBoard::SlotOf(int task) {
    return task >= 0 && task < static_cast<int>(slots_.size())
               ? &slots_[static_cast<std::size_t>(task)]
               : nullptr;
}

bool TaskProgressBoard::Put(const converter::ProgressInfo& info, Clock::time_point at) {
    std::scoped_lock lock(mutex_);
    Slot* slot = SlotOf(info.TaskIndex);
    if (slot == nullptr) {
        return false;
    }
    slot->report = Report{info, at};
    const bool tell = !told_;
    told_ = true;
    return tell;
}

void TaskProgressBoard::PutPicture(int task, const media::Bitmap& picture) {
    std::scoped_lock lock(mutex_);
    if (Slot* slot = SlotOf(task)) {
        // Same-sized pictures reuse the slot's pixels: no allocation after the first.
        slot->picture = picture;
        slot->pictureVersion = ++pictures_;
    }
}

std::vector<TaskProgressBoard::Report> TaskProgressBoard::Take() {
    std::scoped_lock lock(mutex_);
    // Cleared under the same lock as the taking, so a Put that comes after this call tells the
    // main thread again.
    told_ = false;
    std::vector<Report> reports;
    for (Slot& slot : slots_) {
        if (slot.report) {
            reports.push_back(*slot.report);
            slot.report.reset();
        }
    }
    return reports;
}

std::optional<TaskProgressBoard::Report> TaskProgressBoard::Take(int task) {
    // Unlike the batch-wide Take, this one leaves told_ as it is.
    std::scoped_lock lock(mutex_);
    Slot* slot = SlotOf(task);
    if (slot == nullptr || !slot->report) {
        return std::nullopt;
    }
    std::optional<Report> report = std::move(slot->report);
    slot->report.reset();
    return report;
}

bool TaskProgressBoard::CopyPicture(int task, media::Bitmap& into, std::uint64_t& version) const {
    std::scoped_lock lock(mutex_);
    if (task < 0 || task >= static_cast<int>(slots_.size())) {
        return false;
    }
    const Slot& slot = slots_[static_cast<std::size_t>(task)];
    if (slot.pictureVersion == 0 || slot.pictureVersion == version) {
        return false;
    }
    into = slot.picture;
    version = slot.pictureVersion;
    return true;
}

}  // namespace quillo::app
