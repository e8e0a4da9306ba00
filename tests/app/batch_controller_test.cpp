// Batches on the real converter with short generated clips: queueing the checked rows,
// progress texts, the rows' "Progress", the actions after the last job, cancel, skipped jobs,
// output names across batches, the frame hook, several tasks at once, and damaged sources. Each
// test waits for the end of its batch by running main-thread calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/batch_controller.h"
#include "app/job_list.h"
#include "app/job_list_file.h"
#include "app_test_support.h"
#include "converter/converter.h"
#include "converter/converter_test_support.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "media/logger.h"
#include "media/media_error.h"
#include "profiles/ini_file.h"
#include "profiles/profile_catalogue.h"
#include "profiles/test_support.h"

namespace quillo::app {
namespace {

namespace fs = std::filesystem;
using converter::testing::PumpUntil;
using quillo::testing::FixturePath;

// The mean grey level of every decoded picture of a file, as ffmpeg decodes it.
double MeanLuma(const fs::path& file) {
    const quillo::testing::CommandResult decoded = quillo::testing::RunCommand(
        std::string(QUILLO_FFMPEG) + " -nostdin -v error -i " + quillo::testing::ShellQuoted(file) +
            " -map 0:v:0 -f rawvideo -pix_fmt gray -",
        false);
    EXPECT_EQ(decoded.exitStatus, 0) << file;
    EXPECT_FALSE(decoded.output.empty()) << file;
    double sum = 0;
    for (const char byte : decoded.output) {
        sum += static_cast<unsigned char>(byte);
    }
    return decoded.output.empty() ? 0.0 : sum / static_cast<double>(decoded.output.size());
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::LoggerInstance().SetTriggerEventInMainThread(false);
        batch_.SetObserver(&log_);
        // The batch cases convert with the small iPod profile, quick and always re-encoding.
        settings_.Settings().WriteInteger("settings", "FormatCode", profiles::DefaultFormatCode);
    }

    void Add(const std::vector<fs::path>& paths) {
        const AddFilesResult added = jobs_.AddFiles(paths);
        ASSERT_EQ(added.Added, static_cast<int>(paths.size())) << added.LibraryError;
    }

    fs::path Copy(const std::string& fixture, const std::string& name) {
        const fs::path target = settings_ / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(FixturePath(fixture), target);
        return target;
    }

    void WaitForEnd() {
        ASSERT_TRUE(PumpUntil([this] { return !batch_.Running(); })) << "the batch did not end";
    }

    BatchStartResult RunBatch(const BatchStartOptions& options = {}) {
        const BatchStartResult result = batch_.Start(options);
        EXPECT_TRUE(result.Started);
        WaitForEnd();
        return result;
    }

    std::string ProgressCell(int row) const { return jobs_.Row(row).Text(JobColumn::Progress); }

    std::set<std::string> Outputs() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(settings_.OutputFolder())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    testing::SettingsFolder settings_;
    quillo::testing::ScriptedPrompter prompter_;  // any question fails the test
    testing::RecordingSystemServices system_;
    converter::Converter converter_;
    JobList jobs_{converter_, settings_.Files(), prompter_};
    BatchController batch_{converter_, jobs_, settings_.Files(), prompter_, system_};
    testing::BatchLog log_;
};

TEST_F(BatchTest, TheCheckedRowsRunInListOrderAndShowTheirProgress) {
    Add({FixturePath("clip.mp4"), FixturePath("clip.avi"), FixturePath("clip.mkv")});
    jobs_.SetChecked(1, false);
    const BatchStartResult result = batch_.Start();
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Tasks, 2);
    EXPECT_TRUE(result.Skipped.empty());
    EXPECT_EQ(converter_.TasksCount(), 2);
    EXPECT_EQ(batch_.BatchIndexList(), (std::vector<int>{0, 2}));
    EXPECT_EQ(batch_.RowOfTask(1), 2);
    EXPECT_EQ(batch_.RowOfTask(2), -1);
    EXPECT_EQ(batch_.Buttons(), (BatchButtons{.ListCommands = false, .Pause = true}));
    WaitForEnd();

    EXPECT_EQ(log_.started, std::vector<int>{2});
    ASSERT_FALSE(log_.progress.empty());
    std::vector<std::string> counters;
    for (const testing::ProgressRecord& record : log_.progress) {
        SCOPED_TRACE(record.task);
        ASSERT_TRUE(record.task == 0 || record.task == 1);
        EXPECT_EQ(record.row, record.task == 0 ? 0 : 2);
        EXPECT_EQ(record.fields.File, ShortenedFileName(jobs_.Row(record.row).Caption()));
        EXPECT_EQ(record.fields.Length, "3 Second");
        EXPECT_TRUE(record.fields.CurrentTime.ends_with(" Second"));
        EXPECT_TRUE(record.fields.FileSize.ends_with(" kb"));
        ASSERT_TRUE(record.percent.has_value());
        if (counters.empty() || counters.back() != record.fields.Counter) {
            counters.push_back(record.fields.Counter);
        }
    }
    // One task at a time: every report of the first before any of the second.
    EXPECT_EQ(counters, (std::vector<std::string>{"[1/2]", "[2/2]"}));
    EXPECT_EQ(ProgressCell(0), "100%");
    EXPECT_EQ(ProgressCell(1), "");
    EXPECT_EQ(ProgressCell(2), "100%");
    ASSERT_EQ(log_.ended.size(), 2u);
    EXPECT_EQ(log_.ended[0].row, 0);
    EXPECT_EQ(log_.ended[1].row, 2);
    EXPECT_TRUE(log_.ended[0].finished && log_.ended[1].finished);
    ASSERT_TRUE(log_.summary.has_value());
    EXPECT_EQ(log_.summary->Tasks, 2);
    EXPECT_EQ(log_.summary->Finished, 2);
    EXPECT_FALSE(log_.summary->Cancelled);
    EXPECT_TRUE(log_.summary->FolderOpened);
    EXPECT_FALSE(log_.summary->PowerOffRequested);
    EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{settings_.OutputFolder()});
    EXPECT_EQ(system_.powerOffs, 0);
    EXPECT_EQ(log_.buttons, (std::vector<BatchButtons>{{.ListCommands = false, .Pause = true},
                                                       {.ListCommands = true}}));
    EXPECT_EQ(batch_.Percent(), 100);
    EXPECT_GT(batch_.PreviewBitmap().Width(), 0);
    EXPECT_EQ(converter_.TasksCount(), 0);

    // Both sources are named clip: the second job of the batch gets the next name, while the
    // row still shows the name computed when it was added.
    EXPECT_EQ(Outputs(), (std::set<std::string>{"clip_(new).mp4", "clip_(new_1).mp4"}));
    EXPECT_EQ(jobs_.Row(2).Text(JobColumn::Destination), "clip_(new).mp4");
    for (const std::string& name : Outputs()) {
        EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(settings_.OutputFolder() / name).exitStatus, 0)
            << name;
    }
}

// A front end that shows no picture (quillo-convert) has the workers make none, and the
// reports still come.
TEST_F(BatchTest, ABatchWithoutPicturesHasNone) {
    Add({FixturePath("clip.mp4")});
    ASSERT_TRUE(batch_.Start({.Pictures = false}).Started);
    WaitForEnd();
    ASSERT_TRUE(log_.summary.has_value());
    EXPECT_EQ(log_.summary->Finished, 1);
    EXPECT_FALSE(log_.progress.empty());
    EXPECT_EQ(batch_.ShownTask(), 0);
    EXPECT_EQ(batch_.PreviewBitmap().Width(), 0);
}

TEST_F(BatchTest, ANewBatchSetsTheRowsItConvertsToWaitingAndLeavesTheOthers) {
    Add({FixturePath("clip.mp4"), FixturePath("clip.avi"), FixturePath("clip.mkv")});
    RunBatch();
    jobs_.SetProblem(2, "an earlier reason");
    jobs_.SetChecked(1, false);
    ASSERT_TRUE(batch_.Start().Started);
    // Before the first report is handled: nothing of the last batch shows in its rows.
    EXPECT_EQ(ProgressCell(0), "Waiting");
    EXPECT_EQ(ProgressCell(1), "100%");
    EXPECT_EQ(ProgressCell(2), "Waiting");
    EXPECT_EQ(jobs_.Row(2).Problem, "");
    WaitForEnd();
    EXPECT_EQ(ProgressCell(0), "100%");
    EXPECT_EQ(ProgressCell(2), "100%");
}

TEST_F(BatchTest, AnOptionBuilderErrorEndsTheStartWithNothingQueued) {
    Add({FixturePath("clip.mp4"), FixturePath("clip.avi")});
    // "as source" makes the builder read the catalogue's range, whose bounds are no numbers.
    settings_.Settings().WriteString("formatInfo1", "paraVideoBitRate", "as source");
    profiles::IniFile(settings_.Files().Catalogue)
        .WriteString("formatInfo1", "VideoBitRate", "as source,many,more");
    EXPECT_THROW(batch_.Start(), media::MediaError);
    EXPECT_FALSE(batch_.Running());
    EXPECT_FALSE(converter_.Working());
    EXPECT_EQ(converter_.TasksCount(), 0);
    EXPECT_TRUE(batch_.BatchIndexList().empty());
    EXPECT_TRUE(log_.started.empty());
    EXPECT_EQ(jobs_.AddFiles({FixturePath("clip.mkv")}).Added, 1);
}

// The open-folder choice is made again at every start and may change while a batch runs;
// the power-off choice lasts from batch to batch.
TEST_F(BatchTest, TheActionsAfterTheLastJobFollowTheirChoices) {
    Add({FixturePath("clip.mp4")});
    const struct {
        const char* name;
        std::function<void()> before;
        BatchStartOptions options;
        std::function<void()> during;
        std::size_t opened;
        int powerOffs;
    } batches[] = {
        {"unchecked while running", {}, {}, [this] { batch_.SetOpenOutputFolder(false); }, 0, 0},
        {"checked again, power off", [this] { batch_.SetPowerOffWhenDone(true); }, {}, {}, 1, 1},
        {"power off kept", {}, {}, {}, 2, 2},
        {"neither",
         [this] { batch_.SetPowerOffWhenDone(false); },
         {.OpenOutputFolder = false},
         {},
         2,
         2},
    };
    for (const auto& b : batches) {
        SCOPED_TRACE(b.name);
        if (b.before) {
            b.before();
        }
        ASSERT_TRUE(batch_.Start(b.options).Started);
        if (b.during) {
            b.during();
        }
        WaitForEnd();
        EXPECT_EQ(system_.openedFolders.size(), b.opened);
        EXPECT_EQ(system_.powerOffs, b.powerOffs);
        EXPECT_EQ(log_.summary->Finished, 1);
    }
    EXPECT_EQ(system_.openedFolders.back(), settings_.OutputFolder());
}

TEST_F(BatchTest, CancellingDuringTheFirstJobEndsTheBatchWithoutItsActions) {
    // Paused at once, the first job is held at its first packets whatever the machine's speed.
    Add({FixturePath("two_minutes.mkv"), FixturePath("clip.mp4"), FixturePath("clip.avi"),
         FixturePath("clip.mkv")});
    jobs_.Select(3);
    ASSERT_TRUE(jobs_.RemoveSelected());  // a removal that cannot be taken back meanwhile
    batch_.SetPowerOffWhenDone(true);
    ASSERT_TRUE(batch_.Start().Started);
    batch_.Pause();
    ASSERT_TRUE(batch_.Running());
    EXPECT_EQ(batch_.Buttons(), (BatchButtons{.ListCommands = false, .Resume = true}));

    // Nothing of the list or the batch may change meanwhile.
    EXPECT_THROW(jobs_.AddFiles({FixturePath("clip.ts")}), converter::ConverterBusyError);
    EXPECT_THROW(jobs_.RemoveSelected(), converter::ConverterBusyError);
    EXPECT_THROW(jobs_.Clear(), converter::ConverterBusyError);
    EXPECT_THROW(jobs_.UndoRemove(), converter::ConverterBusyError);
    EXPECT_THROW(batch_.Start(), converter::ConverterBusyError);
    EXPECT_EQ(jobs_.RowCount(), 3);
    EXPECT_TRUE(jobs_.CanUndo());

    batch_.Cancel();
    WaitForEnd();
    ASSERT_TRUE(log_.summary.has_value());
    EXPECT_TRUE(log_.summary->Cancelled);
    EXPECT_EQ(log_.summary->Finished, 0);
    EXPECT_FALSE(log_.summary->FolderOpened);
    EXPECT_FALSE(log_.summary->PowerOffRequested);
    // The job held at its first packets had its turn; the two after it never did.
    EXPECT_EQ(log_.summary->Stopped, 1);
    EXPECT_EQ(log_.summary->NotStarted, 2);
    EXPECT_TRUE(log_.summary->Failed.empty());
    EXPECT_TRUE(system_.openedFolders.empty());
    EXPECT_EQ(system_.powerOffs, 0);
    ASSERT_EQ(log_.ended.size(), 3u);
    for (const testing::JobEndRecord& ended : log_.ended) {
        EXPECT_FALSE(ended.finished) << ended.task;
    }
    EXPECT_TRUE(ProgressCell(0).starts_with("Stopped at 0:0")) << ProgressCell(0);
    EXPECT_EQ(ProgressCell(1), "Not started");
    EXPECT_EQ(ProgressCell(2), "Not started");
    EXPECT_EQ(batch_.Buttons(), BatchButtons{});
    // The list is the user's again.
    EXPECT_TRUE(jobs_.RemoveSelected());
}

TEST_F(BatchTest, TheSavedListMarksTheRowBeingConvertedUntilItsTaskEnds) {
    const fs::path file = settings_ / "config/job_list.txt";
    jobs_.SetSaveFile(file);
    Add({FixturePath("seven_seconds.mp4"), FixturePath("clip.mp4")});
    // What a start after a crash at each progress report would find.
    std::set<std::pair<int, std::vector<bool>>> seen;
    log_.whenProgress = [&](const testing::ProgressRecord& record) {
        std::vector<bool> converting;
        for (const JobRow& row : ReadJobListFile(file).Rows) {
            converting.push_back(row.Converting);
        }
        seen.insert({record.row, converting});
    };
    RunBatch();
    EXPECT_EQ(seen, (std::set<std::pair<int, std::vector<bool>>>{{0, {true, false}},
                                                                 {1, {false, true}}}));
    for (const JobRow& row : ReadJobListFile(file).Rows) {
        EXPECT_FALSE(row.Converting) << row.Caption();
        EXPECT_EQ(row.Text(JobColumn::Progress), "100%") << row.Caption();
    }
}

TEST_F(BatchTest, AJobWithTooLittleRoomAsksOrFailsWhenItsTurnComes) {
    // A length of four months makes any disk too small; the clips themselves are short.
    Add({Copy("clip.mp4", "no.mp4"), Copy("clip.mp4", "yes.mp4"), Copy("clip.mp4", "fits.mp4")});
    for (const int row : {0, 1}) {
        JobRecord endless = jobs_.Record(row);
        endless.Duration = 10'000'000;
        jobs_.SetRecord(row, endless);
    }
    const std::string folder = settings_.OutputFolder().string();

    prompter_.Answer({false, true});
    RunBatch({.AskWhenLowOnSpace = true});
    ASSERT_EQ(prompter_.questions.size(), 2U);
    EXPECT_TRUE(prompter_.questions[0].starts_with("Low disk space|Only "))
        << prompter_.questions[0];
    EXPECT_NE(
        prompter_.questions[0].find(" are free in " + folder + ", and no_(new).mp4 needs about "),
        std::string::npos)
        << prompter_.questions[0];
    EXPECT_NE(prompter_.questions[1].find("yes_(new).mp4"), std::string::npos);
    EXPECT_EQ(ProgressCell(0), "Failed");
    EXPECT_TRUE(jobs_.Row(0).Problem.starts_with("not enough free space in " + folder +
                                                 ": no_(new).mp4 needs about "))
        << jobs_.Row(0).Problem;
    // Written when told to go on: only its length, never what the row claimed, came out.
    EXPECT_TRUE(fs::exists(settings_.OutputFolder() / "yes_(new).mp4"));
    EXPECT_EQ(ProgressCell(2), "100%");
    EXPECT_EQ(Outputs(), (std::set<std::string>{"yes_(new).mp4", "fits_(new).mp4"}));
    EXPECT_EQ(batch_.Buttons(), BatchButtons{});

    // Without a user to ask (quillo-convert), the job fails at once and the batch goes on.
    prompter_.questions.clear();
    jobs_.SetChecked(1, false);
    RunBatch();
    EXPECT_TRUE(prompter_.questions.empty());
    EXPECT_TRUE(jobs_.Row(0).Problem.starts_with("not enough free space in "))
        << jobs_.Row(0).Problem;
    EXPECT_EQ(ProgressCell(2), "100%");
}

TEST_F(BatchTest, ASourceThatShrankSinceItWasAddedFailsWithHowMuchWasConverted) {
    // A copy whose index comes first, so that what is left of it still opens.
    const fs::path source = settings_ / "shrinking.mp4";
    ASSERT_EQ(
        quillo::testing::CopyWithIndexFirst(FixturePath("seven_seconds.mp4"), source).exitStatus,
        0);
    Add({source, FixturePath("clip.mp4")});
    // Cut to a third between adding and starting, as a copy still being written or a
    // download that broke off is.
    fs::resize_file(source, fs::file_size(source) / 3);
    RunBatch();
    ASSERT_EQ(log_.ended.size(), 2u);
    const testing::JobEndRecord& shrunk = log_.ended[0].row == 0 ? log_.ended[0] : log_.ended[1];
    EXPECT_FALSE(shrunk.finished);
    const fs::path kept = batch_.TaskRecord(shrunk.task)->OutputFile;
    EXPECT_EQ(shrunk.error,
              "is shorter than it was when added: converted 0:02 of 0:07; the "
              "part converted is kept as " +
                  kept.string());
    EXPECT_TRUE(fs::exists(kept));
    // The row says so and keeps the reason; the other job converts and counts alone.
    EXPECT_EQ(ProgressCell(0), "Failed");
    EXPECT_EQ(jobs_.Row(0).Problem, shrunk.error);
    EXPECT_EQ(ProgressCell(1), "100%");
    EXPECT_EQ(log_.summary->Finished, 1);
}

// A source damaged in places (bytes of its pictures overwritten, as a bad sector or a broken
// download leaves them) converts to its end, and its row says it is done with a warning that
// a viewer may see glitches; the summary counts it as converted and lists the warning.
TEST_F(BatchTest, ADamagedSourceIsDoneWithAWarningAndACleanOneWithout) {
    const fs::path damaged = Copy("clip.avi", "damaged.avi");
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<std::streamoff>(fs::file_size(damaged));
        std::uint32_t noise = 11;
        for (int place = 0; place < 10; ++place) {
            file.seekp(size / 5 + place * size / 16);
            for (int n = 0; n < 64; ++n) {
                noise = noise * 1664525U + 1013904223U;
                file.put(static_cast<char>(noise >> 24));
            }
        }
    }
    Add({damaged, FixturePath("clip.avi")});
    RunBatch();
    ASSERT_TRUE(log_.summary.has_value());
    EXPECT_EQ(log_.summary->Finished, 2);
    EXPECT_TRUE(log_.summary->Failed.empty());
    EXPECT_EQ(ProgressCell(0), DoneWithWarningText);
    EXPECT_TRUE(jobs_.Row(0).Problem.starts_with("The source is damaged in places ("))
        << jobs_.Row(0).Problem;
    EXPECT_TRUE(jobs_.Row(0).Problem.ends_with("): the output may show glitches there"));
    ASSERT_EQ(log_.summary->Warned.size(), 1U);
    EXPECT_EQ(log_.summary->Warned[0].Row, 0);
    EXPECT_EQ(log_.summary->Warned[0].Reason, jobs_.Row(0).Problem);
    EXPECT_EQ(ProgressCell(1), "100%");
    EXPECT_TRUE(jobs_.Row(1).Problem.empty());
    // The result is whole: ffmpeg decodes all of it.
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(batch_.TaskRecord(0)->OutputFile).exitStatus, 0);
}

TEST_F(BatchTest, ASourceRemovedReplacedOrCutWhileTheBatchRunsFailsAtItsTurn) {
    const fs::path removed = Copy("clip.mp4", "removed.mp4");
    const fs::path replaced = Copy("clip.mp4", "replaced.mp4");
    // A copy whose index comes first, so that what is left of it still reads.
    const fs::path cut = settings_ / "cut.mp4";
    ASSERT_EQ(quillo::testing::CopyWithIndexFirst(FixturePath("seven_seconds.mp4"), cut).exitStatus,
              0);
    Add({FixturePath("seven_seconds.mp4"), removed, replaced, FixturePath("clip.avi"), cut});
    // Held at the first job's first packets while the sources change under the later ones.
    ASSERT_TRUE(batch_.Start().Started);
    batch_.Pause();
    fs::remove(removed);
    const fs::path newer = Copy("clip.mkv", "newer.mp4");
    fs::rename(newer, replaced);
    fs::resize_file(cut, fs::file_size(cut) / 3);
    batch_.Resume();
    WaitForEnd();
    EXPECT_EQ(ProgressCell(0), "100%");
    EXPECT_EQ(ProgressCell(1), "Failed");
    EXPECT_EQ(jobs_.Row(1).Problem, "the source was removed or renamed after it was queued");
    EXPECT_EQ(ProgressCell(2), "Failed");
    EXPECT_TRUE(jobs_.Row(2).Problem.starts_with("the source was replaced by another file"))
        << jobs_.Row(2).Problem;
    EXPECT_EQ(ProgressCell(3), "100%");
    // Cut in place: converted as far as it goes, and said so.
    EXPECT_EQ(ProgressCell(4), "Failed");
    EXPECT_TRUE(jobs_.Row(4).Problem.starts_with(
        "is shorter than it was when added: converted 0:02 of 0:07; the part converted is kept"))
        << jobs_.Row(4).Problem;
    // Nothing was written for the two that changed.
    EXPECT_EQ(Outputs(), (std::set<std::string>{"seven_seconds_(new).mp4", "clip_(new).mp4",
                                                "cut_(new).mp4"}));
    // The summary counts them, with the reasons the rows show.
    ASSERT_TRUE(log_.summary.has_value());
    EXPECT_EQ(log_.summary->Finished, 2);
    std::vector<std::pair<int, std::string>> failed;
    for (const SkippedJob& job : log_.summary->Failed) {
        failed.emplace_back(job.Row, job.Reason);
    }
    EXPECT_EQ(failed, (std::vector<std::pair<int, std::string>>{{1, jobs_.Row(1).Problem},
                                                                {2, jobs_.Row(2).Problem},
                                                                {4, jobs_.Row(4).Problem}}));
    EXPECT_EQ(log_.summary->Stopped, 0);
    EXPECT_EQ(log_.summary->NotStarted, 0);
    EXPECT_EQ(log_.summary->OutputFolder, settings_.OutputFolder());
}

TEST_F(BatchTest, ASourceMissingAtTheStartIsSkippedAndTheRestGoesOn) {
    const fs::path vanishing = Copy("clip.avi", "gone/clip.avi");
    Add({FixturePath("clip.mp4"), vanishing, FixturePath("clip.mkv")});
    fs::remove(vanishing);
    const BatchStartResult result = batch_.Start();
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Tasks, 2);
    ASSERT_EQ(result.Skipped.size(), 1u);
    EXPECT_EQ(result.Skipped[0].Row, 1);
    EXPECT_NE(result.Skipped[0].Reason, "");
    EXPECT_EQ(batch_.BatchIndexList(), (std::vector<int>{0, 2}));
    WaitForEnd();
    EXPECT_EQ(ProgressCell(0), "100%");
    // The skipped row says so, with the reason for its tooltip.
    EXPECT_EQ(ProgressCell(1), "Failed");
    EXPECT_EQ(jobs_.Row(1).Problem, result.Skipped[0].Reason);
    EXPECT_EQ(ProgressCell(2), "100%");
    EXPECT_EQ(log_.summary->Finished, 2);
    // Left out at the start, it still counts as failed in the batch's summary.
    ASSERT_EQ(log_.summary->Failed.size(), 1u);
    EXPECT_EQ(log_.summary->Failed[0].Row, 1);
    EXPECT_EQ(log_.summary->Failed[0].Reason, result.Skipped[0].Reason);
    // The last task was the last job.
    EXPECT_EQ(system_.openedFolders.size(), 1u);
}

TEST_F(BatchTest, ASecondBatchOfTheSameListNeverWritesOverTheFirst) {
    Add({FixturePath("clip.mp4"), Copy("clip.mp4", "other/clip.mp4")});
    RunBatch();
    ASSERT_EQ(Outputs(), (std::set<std::string>{"clip_(new).mp4", "clip_(new_1).mp4"}));
    const std::string first =
        quillo::testing::ReadFile(settings_.OutputFolder() / "clip_(new).mp4");
    const std::string second =
        quillo::testing::ReadFile(settings_.OutputFolder() / "clip_(new_1).mp4");
    log_.progress.clear();
    RunBatch();
    EXPECT_EQ(Outputs(), (std::set<std::string>{"clip_(new).mp4", "clip_(new_1).mp4",
                                                "clip_(new_2).mp4", "clip_(new_3).mp4"}));
    EXPECT_EQ(quillo::testing::ReadFile(settings_.OutputFolder() / "clip_(new).mp4"), first);
    EXPECT_EQ(quillo::testing::ReadFile(settings_.OutputFolder() / "clip_(new_1).mp4"), second);
    EXPECT_EQ(jobs_.Row(0).Text(JobColumn::Destination), "clip_(new).mp4");
    EXPECT_EQ(jobs_.Row(1).Text(JobColumn::Destination), "clip_(new).mp4");
    EXPECT_EQ(ProgressCell(0), "100%");
    EXPECT_EQ(ProgressCell(1), "100%");
}

// Two jobs of the same source, one of them brightened: only that one goes through the frame
// hook, and its pictures come out brighter.
TEST_F(BatchTest, AJobWithAdjustmentsConvertsThroughTheFrameHook) {
    Add({FixturePath("clip.mp4"), Copy("clip.mp4", "bright/clip.mp4")});
    JobRecord bright = jobs_.Record(1);
    bright.Brightness = 400;
    jobs_.SetRecord(1, bright);
    RunBatch();
    ASSERT_EQ(log_.summary->Finished, 2);
    const double source = MeanLuma(FixturePath("clip.mp4"));
    const double plain = MeanLuma(settings_.OutputFolder() / "clip_(new).mp4");
    const double brightened = MeanLuma(settings_.OutputFolder() / "clip_(new_1).mp4");
    EXPECT_NEAR(plain, source, 3.0);
    EXPECT_GT(brightened, plain + 15.0);
}

TEST_F(BatchTest, SeveralTasksAtOnceAllFinishAndTheFolderOpensOnce) {
    Add({FixturePath("clip.mp4"), FixturePath("clip.avi"), FixturePath("clip.ts")});
    ASSERT_EQ(batch_.Start({.TasksAtOnce = 2}).Tasks, 3);
    batch_.WaitUntilEnded();
    EXPECT_FALSE(batch_.Running());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(ProgressCell(row), "100%") << row;
    }
    EXPECT_EQ(log_.summary->Finished, 3);
    EXPECT_EQ(system_.openedFolders.size(), 1u);
    EXPECT_EQ(Outputs().size(), 3u);
}

// A raw stream does not say how long it is: the reports carry no percentage and no length,
// and the row shows nothing until its job has finished.
TEST_F(BatchTest, WithoutATotalLengthTheRowWaitsForItsEnd) {
    Add({FixturePath("raw.h264")});
    std::vector<std::string> cellsDuringRun;
    log_.whenProgress = [&](const testing::ProgressRecord&) {
        cellsDuringRun.push_back(ProgressCell(0));
    };
    RunBatch();
    ASSERT_FALSE(log_.progress.empty());
    for (const testing::ProgressRecord& record : log_.progress) {
        EXPECT_FALSE(record.percent.has_value());
        EXPECT_EQ(record.fields.Length, "");
    }
    // No percentage to show: the row says it is being converted.
    EXPECT_EQ(cellsDuringRun, std::vector<std::string>(log_.progress.size(), "Converting"));
    EXPECT_EQ(ProgressCell(0), "100%");
}

}  // namespace
}  // namespace quillo::app
