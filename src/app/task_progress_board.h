#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "converter/conversion_events.h"
#include "media/bitmap.h"

namespace quillo::app {

// What the workers of a batch last reported of each task, kept for the main thread to take
// when it gets to it: a worker leaves its report or picture here and goes on, never waiting
// for a window. However many reports come meanwhile, the main thread is told once.
class TaskProgressBoard {
public:
    using Clock = std::chrono::steady_clock;
    struct Report {
        converter::ProgressInfo Info;
        Clock::time_point At;  // when the worker made it
    };

    // Forgets every task's report and picture; for a batch of tasks.
    void Reset(int tasks);

    // On a worker. True when the main thread has not been told of a report since it last
    // took them: the caller then tells it.
    bool Put(const converter::ProgressInfo& info, Clock::time_point at);
    void PutPicture(int task, const media::Bitmap& picture);

    // On the main thread: the reports not taken yet, the latest of each task, in task order.
    std::vector<Report> Take();
    // Task's latest report when not taken yet, for a task that ends before the main thread
    // took it.
    std::optional<Report> Take(int task);
    // Copies task's latest picture into into when it is newer than version, which becomes
    // its version; false when there is none newer.
    bool CopyPicture(int task, media::Bitmap& into, std::uint64_t& version) const;

private:
    struct Slot {
        std::optional<Report> report;
        media::Bitmap picture;
        std::uint64_t pictureVersion = 0;  // 0: no picture yet
    };

    Slot* SlotOf(int task);

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::uint64_t pictures_ = 0;  // versions handed out
    bool told_ = false;
};

}  // namespace quillo::app
