// The pace of a task from its reports, and the board the workers leave reports and pictures
// on for the main thread.

#include "app/progress_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/task_progress_board.h"

namespace quillo::app {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressPace::Clock;

TEST(ProgressPace, NothingIsToldBeforeTwoReportsSpanEnoughTime) {
    ProgressPace pace;
    const Clock::time_point start{};
    EXPECT_FALSE(pace.Speed());
    pace.Add(start + 1s, 1'000'000, 25);
    EXPECT_FALSE(pace.Speed());
    EXPECT_FALSE(pace.TimeLeftUs(10'000'000));
    pace.Add(start + 1100ms, 1'200'000, 30);  // a tenth of a second says too little
    EXPECT_FALSE(pace.Speed());
    EXPECT_FALSE(pace.FramesPerSecond());
    pace.Add(start + 1500ms, 2'000'000, 50);
    ASSERT_TRUE(pace.Speed());
    EXPECT_DOUBLE_EQ(*pace.Speed(), 2.0);
    EXPECT_DOUBLE_EQ(*pace.FramesPerSecond(), 50.0);
    EXPECT_EQ(pace.TimeLeftUs(10'000'000), 4'000'000);  // 8 s of media at twice real time
    EXPECT_EQ(pace.ReachedUs(), 2'000'000);
    EXPECT_FALSE(pace.TimeLeftUs(-1));  // no length
}

TEST(ProgressPace, ASlowStartFadesOutOfTheFigures) {
    ProgressPace pace;
    const Clock::time_point start{};
    // Ten seconds at a tenth of real time, then steady at 4x, reports every half second.
    pace.Add(start, 0, 0);
    pace.Add(start + 10s, 1'000'000, 25);
    std::int64_t media = 1'000'000;
    for (int report = 1; report <= 10; ++report) {
        media += 2'000'000;
        pace.Add(start + 10s + report * 500ms, media, -1);
    }
    ASSERT_TRUE(pace.Speed());
    EXPECT_DOUBLE_EQ(*pace.Speed(), 4.0);
    EXPECT_FALSE(pace.FramesPerSecond());  // the later reports had no pictures
    // A report from the past (a late one) changes nothing.
    pace.Add(start + 1s, 0, 0);
    EXPECT_DOUBLE_EQ(*pace.Speed(), 4.0);
    EXPECT_EQ(pace.TimeLeftUs(media + 8'000'000), 2'000'000);
    // Past the length: nothing left, never a negative time.
    EXPECT_EQ(pace.TimeLeftUs(media - 1), 0);
}

converter::ProgressInfo ReportOf(int task, std::int64_t us) {
    converter::ProgressInfo info;
    info.TaskIndex = task;
    info.CurrentDuration = us;
    return info;
}

TEST(TaskProgressBoard, KeepsTheLatestOfEachTaskAndTellsOnce) {
    TaskProgressBoard board;
    board.Reset(3);
    const Clock::time_point at{};
    EXPECT_TRUE(board.Put(ReportOf(2, 100), at));
    EXPECT_FALSE(board.Put(ReportOf(0, 200), at));  // already told
    EXPECT_FALSE(board.Put(ReportOf(2, 300), at));
    EXPECT_FALSE(board.Put(ReportOf(3, 400), at));  // no such task
    EXPECT_FALSE(board.Put(ReportOf(-1, 400), at));
    const std::vector<TaskProgressBoard::Report> taken = board.Take();
    ASSERT_EQ(taken.size(), 2U);
    EXPECT_EQ(taken[0].Info.TaskIndex, 0);
    EXPECT_EQ(taken[0].Info.CurrentDuration, 200);
    EXPECT_EQ(taken[1].Info.TaskIndex, 2);
    EXPECT_EQ(taken[1].Info.CurrentDuration, 300);
    EXPECT_TRUE(board.Take().empty());
    // Taken: the next report tells again.
    EXPECT_TRUE(board.Put(ReportOf(1, 500), at));
    ASSERT_TRUE(board.Take(1));
    EXPECT_FALSE(board.Take(1));
    EXPECT_FALSE(board.Take(7));
}

TEST(TaskProgressBoard, PicturesAreCopiedOnceEachAndStayWithTheirTask) {
    TaskProgressBoard board;
    board.Reset(2);
    media::Bitmap shown;
    std::uint64_t version = 0;
    EXPECT_FALSE(board.CopyPicture(0, shown, version));
    media::Bitmap first(4, 2);
    first.ScanLine(0)[0] = 7;
    board.PutPicture(0, first);
    board.PutPicture(1, media::Bitmap(8, 8));
    board.PutPicture(5, media::Bitmap(8, 8));  // no such task: dropped
    ASSERT_TRUE(board.CopyPicture(0, shown, version));
    EXPECT_EQ(shown, first);
    EXPECT_FALSE(board.CopyPicture(0, shown, version));  // nothing newer
    EXPECT_EQ(shown, first);
    // Another task's picture is another picture.
    ASSERT_TRUE(board.CopyPicture(1, shown, version));
    EXPECT_EQ(shown.Width(), 8);
    board.Reset(2);
    EXPECT_FALSE(board.CopyPicture(1, shown, version));
}

// Workers putting reports while the main thread takes them: every report's latest value
// arrives, and a report put after the last take was always told.
TEST(TaskProgressBoard, WorkersNeverLoseTheLastReport) {
    TaskProgressBoard board;
    board.Reset(2);
    std::atomic<int> tellings{0};
    std::vector<std::thread> workers;
    for (int task = 0; task < 2; ++task) {
        workers.emplace_back([&, task] {
            for (int n = 1; n <= 20000; ++n) {
                if (board.Put(ReportOf(task, n), Clock::now())) {
                    tellings.fetch_add(1);
                }
            }
        });
    }
    std::vector<std::int64_t> last(2, 0);
    int takes = 0;
    const auto takeAll = [&] {
        for (const TaskProgressBoard::Report& report : board.Take()) {
            EXPECT_GT(report.Info.CurrentDuration, last[report.Info.TaskIndex]);
            last[report.Info.TaskIndex] = report.Info.CurrentDuration;
        }
        ++takes;
    };
    while (last[0] < 20000 || last[1] < 20000) {
        takeAll();
        if (takes > 10'000'000) {
            break;
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(last, (std::vector<std::int64_t>{20000, 20000}));
    EXPECT_GE(tellings.load(), 1);
    EXPECT_LE(tellings.load(), takes + 1);
}

}  // namespace
}  // namespace quillo::app
