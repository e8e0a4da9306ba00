// The job list on the real converter: adding files (probing, naming, skipping), removing,
// clearing, and what its observer hears.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/file_probing.h"
#include "app/job_list.h"
#include "app/job_list_file.h"
#include "app_test_support.h"
#include "converter/converter.h"
#include "fixtures/fixture_path.h"
#include "media/file_contents.h"
#include "media/logger.h"
#include "profiles/test_support.h"
#include "support/temp_folder.h"

namespace quillo::app {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;

// Each test gets its own settings folder, converter, scripted prompter and an observer log. jobs_
// is declared after the three objects it takes, so they are built before it.
class JobListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Logger events are not sent to a main thread, because the tests do not run one.
        media::LoggerInstance().SetTriggerEventInMainThread(false);
        // The observer is set before any action, so log_ sees every event the list raises.
        jobs_.SetObserver(&log_);
    }

    // A copy of a fixture under another name, in a folder of the test's own.
    fs::path Copy(const std::string& fixture, const std::string& name) {
        // The parent folders are created, so names with subfolders such as "holiday/day 2/c.mkv"
        // work.
        const fs::path target = settings_ / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(FixturePath(fixture), target);
        return target;
    }

    // Gives the captions in row order; each test compares them with the paths it added.
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (int row = 0; row < jobs_.RowCount(); ++row) {
            captions.push_back(jobs_.Row(row).Caption());
        }
        return captions;
    }

    testing::SettingsFolder settings_;
    quillo::testing::ScriptedPrompter prompter_;
    converter::Converter converter_;
    JobList jobs_{converter_, settings_.Files(), prompter_};
    testing::JobListLog log_;
};

TEST_F(JobListTest, AddedFilesShowLengthDestinationAndACheckedRecord) {
    const fs::path clip = FixturePath("clip.mp4");
    // Both the clock "2:05" and the Duration of 125 drop the 0.9 s rather than round it up to
    // 2:06.
    const fs::path longer = FixturePath("two_minutes.mkv");  // 2 min 5.9 s
    const AddFilesResult result = jobs_.AddFiles({clip, longer});
    ASSERT_TRUE(result.LibrariesLoaded) << result.LibraryError;
    EXPECT_EQ(result.Added, 2);
    EXPECT_TRUE(result.Skipped.empty());
    ASSERT_EQ(jobs_.RowCount(), 2);

    const JobRow& second = jobs_.Row(1);
    // Lengths as a clock: 2 min 5.9 s, and the clip's 3 s with tenths under a minute.
    EXPECT_EQ(second.Texts, (std::array<std::string, JobColumnCount>{
                                longer.string(), "2:05", "2:05", "two_minutes_(new).mp4", ""}));
    EXPECT_TRUE(second.Checked);
    EXPECT_EQ(second.Record.SourceFile, longer);
    EXPECT_EQ(second.Record.OutputFile, settings_.OutputFolder() / "two_minutes_(new).mp4");
    EXPECT_EQ(second.Record.Duration, 125);
    EXPECT_EQ(second.Record.ZoomMode, "lbox");
    EXPECT_EQ(second.Record.StartTime, 0);
    EXPECT_EQ(second.Record.TrimDuration, 0);
    EXPECT_FALSE(second.Record.NeedsFrameHook());
    // Under a minute, the clip's 3 s shows with tenths as "0:03.0".
    EXPECT_EQ(jobs_.Row(0).Text(JobColumn::Length), "0:03.0");
    EXPECT_EQ(jobs_.Row(0).Text(JobColumn::Destination), "clip_(new).mp4");
    EXPECT_EQ(jobs_.Selected(), 0);
    EXPECT_EQ(jobs_.CheckedCount(), 2);
    // Only the first added row becomes selected; adding the second row does not change the
    // selection.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"added 0", "selected 0", "added 1"}));
    // The probing tasks are gone, and nothing was written.
    EXPECT_EQ(converter_.TasksCount(), 0);
    EXPECT_TRUE(fs::is_empty(settings_.OutputFolder()));
    EXPECT_TRUE(prompter_.warnings.empty());
}

// clip.mp4 is already in the list before the mixed batch is added.
TEST_F(JobListTest, FoldersDuplicatesAndUnreadableFilesAreLeftOutSilently) {
    const fs::path clip = FixturePath("clip.mp4");
    ASSERT_EQ(jobs_.AddFiles({clip}).Added, 1);
    const fs::path folder = settings_ / "a folder.mp4";
    fs::create_directory(folder);
    const fs::path upperCase = Copy("clip.avi", "CLIP.MP4");
    // The skips are reported in input order. The first upperCase is added, and its second
    // appearance in the same call counts as a duplicate.
    const AddFilesResult result =
        jobs_.AddFiles({clip, folder, FixturePath("not_media.txt"), upperCase,
                        settings_ / "missing.avi", FixturePath("empty.bin"), upperCase});
    EXPECT_EQ(result.Added, 1);
    ASSERT_EQ(result.Skipped.size(), 6u);
    const struct {
        fs::path path;
        SkipReason reason;
    } skipped[] = {
        {clip, SkipReason::Duplicate},
        {folder, SkipReason::Folder},
        {FixturePath("not_media.txt"), SkipReason::Unreadable},
        {settings_ / "missing.avi", SkipReason::Unreadable},
        {FixturePath("empty.bin"), SkipReason::Unreadable},
        {upperCase, SkipReason::Duplicate},
    };
    for (std::size_t i = 0; i < std::size(skipped); ++i) {
        EXPECT_EQ(result.Skipped[i].Path, skipped[i].path) << i;
        EXPECT_EQ(result.Skipped[i].Reason, skipped[i].reason) << i;
    }
    // Captions compare case-sensitively.
    EXPECT_EQ(Captions(), (std::vector<std::string>{clip.string(), upperCase.string()}));
    EXPECT_TRUE(prompter_.warnings.empty());
    EXPECT_TRUE(prompter_.questions.empty());
}

TEST_F(JobListTest, AFolderAddsTheMediaFilesInItAndBelowInNameOrder) {
    const fs::path b = Copy("clip.mp4", "holiday/b.mp4");
    const fs::path a = Copy("song.mp3", "holiday/a.MP3");
    const fs::path inner = Copy("clip.mkv", "holiday/day 2/c.mkv");
    Copy("not_media.txt", "holiday/notes.txt");
    Copy("clip.avi", "holiday/.hidden.avi");
    Copy("clip.avi", "holiday/.b_(new).avi.part");
    Copy("clip.avi", "holiday/.cache/d.avi");
    fs::create_directories(settings_ / "empty");
    // A link back up is not followed round for ever.
    fs::create_directory_symlink(settings_ / "holiday", settings_ / "holiday/day 2/loop");

    const AddFilesResult result =
        jobs_.AddFiles({settings_ / "holiday", FixturePath("clip.avi"), settings_ / "empty"});
    EXPECT_EQ(Captions(), (std::vector<std::string>{a.string(), b.string(), inner.string(),
                                                    FixturePath("clip.avi").string()}));
    EXPECT_EQ(result.Added, 4);
    ASSERT_EQ(result.Skipped.size(), 1U);
    EXPECT_EQ(result.Skipped[0].Path, settings_ / "empty");
    EXPECT_EQ(result.Skipped[0].Reason, SkipReason::Folder);
}

TEST_F(JobListTest, DestinationsTakeTheProfilesExtensionAndTheNextFreeName) {
    // FormatCode 0 selects the formatInfo0 profile, whose extension is avi and whose paraZoom
    // gives the ZoomMode.
    settings_.Settings().WriteString("settings", "FormatCode", "0");  // XviD, avi
    settings_.Settings().WriteString("formatInfo0", "paraZoom", "pan");
    // The two sources sit in different folders but share one output folder, so only b's name is
    // taken.
    const fs::path a = Copy("clip.ts", "one/a.mpg");
    const fs::path b = Copy("clip.ts", "two/b.mpg");
    fs::create_directories(settings_.OutputFolder());
    quillo::testing::WriteFile(settings_.OutputFolder() / "b_(new).avi", "taken");
    ASSERT_EQ(jobs_.AddFiles({a, b}).Added, 2);
    EXPECT_EQ(jobs_.Row(0).Text(JobColumn::Destination), "a_(new).avi");
    // The taken "b_(new).avi" pushes b on to the next free name, "b_(new_1).avi".
    EXPECT_EQ(jobs_.Row(1).Text(JobColumn::Destination), "b_(new_1).avi");
    EXPECT_EQ(jobs_.Row(1).Record.OutputFile, settings_.OutputFolder() / "b_(new_1).avi");
    EXPECT_EQ(jobs_.Row(1).Record.ZoomMode, "pan");
}

TEST_F(JobListTest, RemovingSelectsTheRowInItsPlaceOrTheNewLast) {
    ASSERT_EQ(
        jobs_.AddFiles({FixturePath("clip.mp4"), FixturePath("clip.avi"), FixturePath("clip.mkv")})
            .Added,
        3);
    log_.lines.clear();
    // Removing the last row selects the new last row. Removing row 0 selects the row that moves
    // into its place, and removing the only row leaves -1.
    jobs_.Select(2);
    ASSERT_TRUE(jobs_.RemoveSelected());
    EXPECT_EQ(jobs_.Selected(), 1);  // the new last row
    jobs_.Select(0);
    ASSERT_TRUE(jobs_.RemoveSelected());
    EXPECT_EQ(jobs_.Selected(), 0);  // the row now at the same place
    EXPECT_EQ(Captions(), std::vector<std::string>{FixturePath("clip.avi").string()});
    ASSERT_TRUE(jobs_.RemoveSelected());
    EXPECT_TRUE(jobs_.Empty());
    EXPECT_EQ(jobs_.Selected(), -1);
    // On an empty list, RemoveSelected reports false and adds nothing to the log.
    EXPECT_FALSE(jobs_.RemoveSelected());
    // Each removal logs "removed", then "selected" with the new index.
    EXPECT_EQ(log_.lines,
              (std::vector<std::string>{"selected 2", "removed 2", "selected 1", "selected 0",
                                        "removed 0", "selected 0", "removed 0", "selected -1"}));
}

TEST_F(JobListTest, ClearingEmptiesTheListAndAnEmptyListStaysQuiet) {
    ASSERT_EQ(jobs_.AddFiles({FixturePath("clip.mp4"), FixturePath("clip.avi")}).Added, 2);
    jobs_.SetChecked(1, false);
    log_.lines.clear();
    // The first Clear logs once; the second Clear, on an empty list, is silent.
    jobs_.Clear();
    EXPECT_TRUE(jobs_.Empty());
    EXPECT_EQ(jobs_.Selected(), -1);
    jobs_.Clear();
    EXPECT_EQ(log_.lines, std::vector<std::string>{"cleared"});
    // The same files come back as new rows.
    EXPECT_EQ(jobs_.AddFiles({FixturePath("clip.avi")}).Added, 1);
    // A file added again after Clear is checked anew; the earlier unchecked state is not kept.
    EXPECT_TRUE(jobs_.Row(0).Checked);
}

TEST_F(JobListTest, EditsReachTheRowAndItsObserver) {
    ASSERT_EQ(jobs_.AddFiles({FixturePath("clip.mp4")}).Added, 1);
    log_.lines.clear();
    JobRecord trimmed = jobs_.Record(0);
    trimmed.TrimDuration = 1'500'000;
    // SetRecord, SetText and SetChecked each tell the observer "changed" with the row index.
    jobs_.SetRecord(0, trimmed);
    jobs_.SetText(0, JobColumn::TrimmedLength, "1");
    jobs_.SetChecked(0, false);
    EXPECT_EQ(jobs_.Record(0).TrimDuration, 1'500'000);
    EXPECT_EQ(jobs_.Row(0).Text(JobColumn::TrimmedLength), "1");
    EXPECT_EQ(jobs_.CheckedCount(), 0);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"changed 0", "changed 0", "changed 0"}));
    // A bad index, whether past the end or -1, throws std::out_of_range and does not wrap around.
    EXPECT_THROW(jobs_.SetChecked(1, true), std::out_of_range);
    EXPECT_THROW(jobs_.Row(-1), std::out_of_range);
}

// Many files at once, probed on several threads: the rows come in the order given, each
// with its own file's length.
TEST_F(JobListTest, ManyFilesKeepTheirOrder) {
    std::vector<fs::path> paths;
    std::vector<std::string> expectedCaptions;
    std::vector<std::string> expectedLengths;
    // Every third file is a text file, so 24 paths give 16 rows and 8 skips. Rows keep the input
    // order however the probes finish.
    for (int i = 0; i < 24; ++i) {
        const std::string fixture = i % 3 == 0   ? "two_minutes.mkv"
                                    : i % 3 == 1 ? "clip.mp4"
                                                 : "not_media.txt";
        const fs::path path = Copy(fixture, "many/" + std::to_string(i) + "_" + fixture);
        paths.push_back(path);
        if (i % 3 != 2) {
            expectedCaptions.push_back(path.string());
            expectedLengths.push_back(i % 3 == 0 ? "2:05" : "0:03.0");
        }
    }
    const AddFilesResult result = jobs_.AddFiles(paths);
    EXPECT_EQ(result.Added, 16);
    EXPECT_EQ(result.Skipped.size(), 8u);
    EXPECT_EQ(Captions(), expectedCaptions);
    std::vector<std::string> lengths;
    for (int row = 0; row < jobs_.RowCount(); ++row) {
        lengths.push_back(jobs_.Row(row).Text(JobColumn::Length));
    }
    EXPECT_EQ(lengths, expectedLengths);

    // One worker or four: the same outcome.
    EXPECT_EQ(ProbeFiles(paths, 1), ProbeFiles(paths, 4));
}

// The saved list as a list made anew at the next start would restore it, without the first
// one ever ending in order.
std::vector<JobRow> Reopened(const fs::path& file, const profiles::ProfileFiles& files,
                             quillo::testing::ScriptedPrompter& prompter,
                             RestoreResult* result = nullptr) {
    converter::Converter converter;
    JobList list(converter, files, prompter);
    list.SetSaveFile(file);
    const RestoreResult restored = list.RestoreSaved();
    if (result != nullptr) {
        *result = restored;
    }
    std::vector<JobRow> rows;
    for (int row = 0; row < list.RowCount(); ++row) {
        rows.push_back(list.Row(row));
    }
    return rows;
}

TEST_F(JobListTest, EveryChangeIsSavedAtOnceAndComesBackAtTheNextStart) {
    const fs::path file = settings_ / "config/job_list.txt";
    jobs_.SetSaveFile(file);
    ASSERT_EQ(jobs_
                  .AddFiles({FixturePath("clip.mp4"), FixturePath("two_minutes.mkv"),
                             FixturePath("seven_seconds.mp4")})
                  .Added,
              3);
    // Adding the files alone is enough to write the save file.
    EXPECT_EQ(Reopened(file, settings_.Files(), prompter_).size(), 3U);

    // Each kind of change, checked in a list opened while this one still lives.
    JobRecord edited = jobs_.Record(1);
    edited.StartTime = 4'000'000;
    edited.TrimDuration = 9'500'000;
    edited.CropTop = 8;
    edited.Brightness = 400;
    WmRec item;
    item.Text = "(c) us";
    item.ImageFile = settings_ / "logo.png";
    edited.Watermarks = {item};
    jobs_.SetRecord(1, edited);
    jobs_.SetChecked(0, false);
    jobs_.SetText(1, JobColumn::TrimmedLength, "9.5");
    // Setting a problem also sets the row's Progress text to "Failed", as checked below.
    jobs_.SetProblem(2, "has no sound to convert");
    std::vector<JobRow> rows = Reopened(file, settings_.Files(), prompter_);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_FALSE(rows[0].Checked);
    EXPECT_EQ(rows[0].Caption(), FixturePath("clip.mp4").string());
    EXPECT_EQ(rows[1].Record.StartTime, 4'000'000);
    EXPECT_EQ(rows[1].Record.TrimDuration, 9'500'000);
    EXPECT_EQ(rows[1].Record.CropTop, 8);
    EXPECT_EQ(rows[1].Record.Brightness, 400);
    ASSERT_EQ(rows[1].Record.Watermarks.size(), 1U);
    EXPECT_EQ(rows[1].Record.Watermarks[0].Text, "(c) us");
    EXPECT_EQ(rows[1].Record.Watermarks[0].ImageFile, settings_ / "logo.png");
    EXPECT_EQ(rows[1].Text(JobColumn::TrimmedLength), "9.5");
    // OutputFile and SourceBytes come back from the file as they were saved.
    EXPECT_EQ(rows[1].Record.OutputFile, jobs_.Record(1).OutputFile);
    EXPECT_EQ(rows[1].SourceBytes, jobs_.Row(1).SourceBytes);
    EXPECT_EQ(rows[2].Text(JobColumn::Progress), "Failed");
    EXPECT_EQ(rows[2].Problem, "has no sound to convert");

    jobs_.Select(0);
    ASSERT_TRUE(jobs_.RemoveSelected());
    rows = Reopened(file, settings_.Files(), prompter_);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].Caption(), FixturePath("two_minutes.mkv").string());

    jobs_.Clear();
    // Clear also saves, so the next start finds an empty list.
    EXPECT_TRUE(Reopened(file, settings_.Files(), prompter_).empty());
}

TEST_F(JobListTest, ARowBeingConvertedComesBackUncheckedAndInterrupted) {
    const fs::path file = settings_ / "config/job_list.txt";
    jobs_.SetSaveFile(file);
    ASSERT_EQ(jobs_
                  .AddFiles({FixturePath("clip.mp4"), FixturePath("two_minutes.mkv"),
                             FixturePath("clip.avi")})
                  .Added,
              3);
    jobs_.SetText(0, JobColumn::Progress, "100%");
    jobs_.SetText(2, JobColumn::Progress, "Waiting");
    // While a row is converting, a write of its Progress text does not save the file.
    jobs_.SetConverting(1, true);
    // Percentages of a running row are not worth a write each: the saved row says
    // "converting", whatever its last percentage.
    const std::optional<std::string> before = media::ReadWholeFile(file);
    jobs_.SetText(1, JobColumn::Progress, "37%");
    EXPECT_EQ(media::ReadWholeFile(file), before);

    RestoreResult restored;
    const std::vector<JobRow> rows = Reopened(file, settings_.Files(), prompter_, &restored);
    EXPECT_EQ(restored.Restored, 3);
    EXPECT_EQ(restored.Interrupted, 1);
    EXPECT_EQ(restored.Problem, "");
    ASSERT_EQ(rows.size(), 3U);
    // Its turn never came, and no batch waits any more.
    EXPECT_TRUE(rows[2].Checked);
    // A row saved as "Waiting" comes back as "Not started", because no batch survives a restart.
    EXPECT_EQ(rows[2].Text(JobColumn::Progress), "Not started");
    EXPECT_TRUE(rows[0].Checked);
    EXPECT_EQ(rows[0].Text(JobColumn::Progress), "100%");
    // The row that was converting comes back unchecked, no longer converting, marked "Interrupted"
    // and with a problem text, so it is not converted again without a choice.
    EXPECT_FALSE(rows[1].Checked);
    EXPECT_FALSE(rows[1].Converting);
    EXPECT_EQ(rows[1].Text(JobColumn::Progress), "Interrupted");
    EXPECT_NE(rows[1].Problem, "");
    // Saved as shown: a second start finds nothing running any more.
    Reopened(file, settings_.Files(), prompter_, &restored);
    EXPECT_EQ(restored.Interrupted, 0);

    // The row's end is saved even though its percentage was not.
    jobs_.SetText(1, JobColumn::Progress, "100%");
    // Ending the conversion saves the row, including the last percentage that was not saved
    // before.
    jobs_.SetConverting(1, false);
    EXPECT_EQ(Reopened(file, settings_.Files(), prompter_)[1].Text(JobColumn::Progress), "100%");
}

TEST_F(JobListTest, ChangesInASaveGroupAreWrittenOnceWhenTheLastGroupEnds) {
    const fs::path file = settings_ / "config/job_list.txt";
    jobs_.SetSaveFile(file);
    ASSERT_EQ(jobs_.AddFiles({FixturePath("clip.mp4"), FixturePath("two_minutes.mkv")}).Added, 2);
    const std::optional<std::string> before = media::ReadWholeFile(file);
    {
        // SaveGroup holds back saving while it lives. Groups nest, and only the end of the
        // outermost group writes.
        const JobList::SaveGroup batchStart(jobs_);
        jobs_.SetChecked(0, false);
        {
            const JobList::SaveGroup inner(jobs_);
            jobs_.SetProblem(1, "has no sound to convert");
        }
        // The inner group has ended, but the outer one still lives, so nothing has been written
        // yet.
        EXPECT_EQ(media::ReadWholeFile(file), before);
    }
    const std::vector<JobRow> rows = Reopened(file, settings_.Files(), prompter_);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_FALSE(rows[0].Checked);
    EXPECT_EQ(rows[1].Problem, "has no sound to convert");
}

TEST_F(JobListTest, AnUnreadableSavedListStartsEmptyAndIsKeptAside) {
    const fs::path file = settings_ / "config/job_list.txt";
    quillo::testing::WriteFile(file, "quillo-job-list 1\n[job]\nsource=/a.mp4\nchecked=maybe\n");
    jobs_.SetSaveFile(file);
    const RestoreResult restored = jobs_.RestoreSaved();
    EXPECT_EQ(jobs_.RowCount(), 0);
    EXPECT_NE(restored.Problem.find("\"maybe\" is not 0 or 1"), std::string::npos)
        << restored.Problem;
    EXPECT_TRUE(fs::exists(file.string() + ".unreadable"));
    // The next change writes a fresh list and leaves the kept one alone.
    ASSERT_EQ(jobs_.AddFiles({FixturePath("clip.mp4")}).Added, 1);
    EXPECT_EQ(Reopened(file, settings_.Files(), prompter_).size(), 1U);
    EXPECT_NE(quillo::testing::ReadFile(file.string() + ".unreadable").find("maybe"),
              std::string::npos);
}

TEST_F(JobListTest, RemovedRowsComeBackAtTheirPlacesWithAllTheyCarried) {
    const fs::path file = settings_ / "config/job_list.txt";
    jobs_.SetSaveFile(file);
    ASSERT_EQ(jobs_
                  .AddFiles({FixturePath("clip.mp4"), FixturePath("clip.avi"),
                             FixturePath("clip.mkv"), FixturePath("seven_seconds.mp4")})
                  .Added,
              4);
    JobRecord edited = jobs_.Record(1);
    edited.StartTime = 1'000'000;
    edited.TrimDuration = 2'000'000;
    edited.CropTop = 8;
    WmRec item;
    item.Text = "(c) us";
    edited.ReplaceWatermarks({item});
    jobs_.SetRecord(1, edited);
    jobs_.SetText(1, JobColumn::TrimmedLength, "0:02.0");
    jobs_.SetChecked(1, false);
    jobs_.SetProblem(3, "has no sound to convert");
    std::vector<JobRow> before;
    for (int row = 0; row < jobs_.RowCount(); ++row) {
        before.push_back(jobs_.Row(row));
    }
    const std::optional<std::string> savedBefore = media::ReadWholeFile(file);
    // Before any removal there is nothing to undo, and UndoRemove returns an empty list.
    EXPECT_FALSE(jobs_.CanUndo());
    EXPECT_TRUE(jobs_.UndoRemove().empty());

    log_.lines.clear();
    // Repeats and rows that do not exist count for nothing.
    ASSERT_TRUE(jobs_.RemoveRows({3, 1, 9, 1}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{FixturePath("clip.mp4").string(),
                                                    FixturePath("clip.mkv").string()}));
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"removed 3", "removed 1", "selected 1"}));
    EXPECT_EQ(Reopened(file, settings_.Files(), prompter_).size(), 2U);
    // A call that removes nothing returns false and keeps the earlier undo step.
    EXPECT_FALSE(jobs_.RemoveRows({7}));
    EXPECT_TRUE(jobs_.CanUndo());

    log_.lines.clear();
    // UndoRemove returns the restored indices in ascending order, puts each row back at its old
    // place and selects the first one.
    EXPECT_EQ(jobs_.UndoRemove(), (std::vector<int>{1, 3}));
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"added 1", "added 3", "selected 1"}));
    EXPECT_EQ(jobs_.Selected(), 1);
    std::vector<JobRow> after;
    for (int row = 0; row < jobs_.RowCount(); ++row) {
        after.push_back(jobs_.Row(row));
    }
    // Every text, check box, problem and record as it was, and the saved list with them.
    EXPECT_EQ(JobListText(after), JobListText(before));
    EXPECT_EQ(after[3].Problem, "has no sound to convert");
    EXPECT_EQ(after[1].Record.Watermarks.at(0).Text, "(c) us");
    // The saved file after the undo is byte for byte the one from before the removal.
    EXPECT_EQ(media::ReadWholeFile(file), savedBefore);
    EXPECT_FALSE(jobs_.CanUndo());
}

TEST_F(JobListTest, UndoTakesBackTheLastRemovalFirstAndLeavesOutRowsAddedAgain) {
    ASSERT_EQ(jobs_
                  .AddFiles({FixturePath("clip.mp4"), FixturePath("clip.avi"),
                             FixturePath("two_minutes.mkv")})
                  .Added,
              3);
    jobs_.Select(0);
    ASSERT_TRUE(jobs_.RemoveSelected());
    // RemoveSelected and then Clear make two undo steps; the later one is undone first.
    jobs_.Clear();
    ASSERT_TRUE(jobs_.Empty());
    // One of the cleared files is back by hand before the undo: it is not listed twice.
    ASSERT_EQ(jobs_.AddFiles({FixturePath("clip.avi")}).Added, 1);

    log_.lines.clear();
    // Undoing the Clear brings back only two_minutes.mkv at index 1, because clip.avi is already
    // in the list again.
    EXPECT_EQ(jobs_.UndoRemove(), (std::vector<int>{1}));
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"added 1", "selected 1"}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{FixturePath("clip.avi").string(),
                                                    FixturePath("two_minutes.mkv").string()}));
    // The second undo puts clip.mp4 back at index 0 and selects it; after that the undo steps are
    // used up.
    EXPECT_EQ(jobs_.UndoRemove(), (std::vector<int>{0}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{FixturePath("clip.mp4").string(),
                                                    FixturePath("clip.avi").string(),
                                                    FixturePath("two_minutes.mkv").string()}));
    EXPECT_EQ(jobs_.Selected(), 0);
    EXPECT_FALSE(jobs_.CanUndo());
}

TEST_F(JobListTest, ASavedListOfWholeSecondsShowsItsLengthsAsAClock) {
    const fs::path file = settings_ / "config/job_list.txt";
    const struct {
        const char* saved;
        const char* shown;
    } cases[] = {{"3", "0:03"},        {"125", "2:05"}, {"0", "Unknown"},
                 {"0:07.4", "0:07.4"}, {"", ""},        {"12x", "12x"}};
    std::vector<JobRow> saved;
    for (const auto& c : cases) {
        JobRow row;
        row.Record.SourceFile = "/v/" + std::to_string(saved.size()) + ".mp4";
        row.Texts = {row.Record.SourceFile.string(), c.saved, c.saved, "", ""};
        saved.push_back(row);
    }
    ASSERT_EQ(WriteJobListFile(file, saved), "");
    const std::vector<JobRow> rows = Reopened(file, settings_.Files(), prompter_);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].Text(JobColumn::Length), cases[row].shown) << cases[row].saved;
        EXPECT_EQ(rows[row].Text(JobColumn::TrimmedLength), cases[row].shown) << cases[row].saved;
    }
}

}  // namespace
}  // namespace quillo::app
