// The saved job list: every field of a row comes back as it was, texts of any kind survive,
// and a file that cannot be read is put aside, never lost or read half.

#include "app/job_list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/file_contents.h"
#include "support/temp_folder.h"

namespace quillo::app {
namespace {

namespace fs = std::filesystem;

// A row with every value off its default, and texts that need escaping.
JobRow FullRow() {
    // The texts are the row's five columns, in the same order as JobRow::Texts.
    JobRow row;
    row.Texts = {"/videos/a=b\\c.mp4", "125", "0:42.5", "a=b\\c_(new).avi", "Failed"};
    row.Checked = false;
    // The value is above 4,294,967,295, so a 32-bit store on the way would change it.
    row.SourceBytes = 5'000'000'123ULL;
    // A line break inside a value must be escaped, or it would end the line in the saved file.
    row.Problem = "The source ends at 0:02 of its 0:07:\nit is broken";
    row.Converting = true;
    JobRecord& record = row.Record;
    record.SourceFile = "/videos/a=b\\c.mp4";
    record.OutputFile = "/out/new\nline/a=b\\c_(new).avi";
    record.Duration = 125;
    // This is the start_time_us field, so 12,345,678 is about 12.3 seconds.
    record.StartTime = 12'345'678;
    record.TrimDuration = 42'500'000;
    record.ZoomMode = "pan";
    record.CropTop = 1;
    record.CropLeft = 2;
    record.CropBottom = 3;
    record.CropRight = 4;
    record.CropEditTop = 5;
    record.CropEditLeft = 6;
    record.CropEditBottom = 7;
    record.CropEditRight = 8;
    record.Brightness = 300;
    // A negative value checks that the sign survives parsing.
    record.Contrast = -40;
    record.Saturation = 0;
    record.Exposure = 512;

    WmRec text;
    text.Kind = WmRec::TextKind;
    // A real CR LF next to a literal backslash-n: the escaping must tell the two apart after
    // reading.
    text.Text = "Line one\r\nline two \\n not a break";
    text.Font = {.Name = "DejaVu Serif",
                 .Size = 31,
                 .Bold = true,
                 .Italic = true,
                 .Underline = true,
                 .StrikeOut = true,
                 .Color = 0x12A4F0};
    // A negative position has to come back negative.
    text.TextLeft = -10;
    text.TextTop = 20;
    text.TextWidth = 300;
    text.TextHeight = 40;
    text.TextOpacity = 128;
    // The value uses all 32 bits, above the 24 bits of Font.Color.
    text.BackColor = 0xFFEEDDCC;
    text.HasBackground = true;
    text.StartSec = 3;
    text.EndSec = 9;
    WmRec picture;
    picture.Kind = WmRec::ImageKind;
    // A space and square brackets in a path must not be taken as a section header.
    picture.ImageFile = "/pictures/logo [1].png";
    picture.ImageLeft = 11;
    picture.ImageTop = 12;
    picture.ImageWidth = 13;
    picture.ImageHeight = 14;
    picture.ImageOpacity = 15;
    picture.StartSec = 0;
    picture.EndSec = 100;
    record.Watermarks = {text, picture};
    return row;
}

// The comparison goes field by field, so a failure names the field that did not survive.
void ExpectSameItem(const WmRec& read, const WmRec& written) {
    EXPECT_EQ(read.Kind, written.Kind);
    EXPECT_EQ(read.Text, written.Text);
    EXPECT_EQ(read.Font.Name, written.Font.Name);
    EXPECT_EQ(read.Font.Size, written.Font.Size);
    EXPECT_EQ(read.Font.Bold, written.Font.Bold);
    EXPECT_EQ(read.Font.Italic, written.Font.Italic);
    EXPECT_EQ(read.Font.Underline, written.Font.Underline);
    EXPECT_EQ(read.Font.StrikeOut, written.Font.StrikeOut);
    EXPECT_EQ(read.Font.Color, written.Font.Color);
    EXPECT_EQ(read.TextLeft, written.TextLeft);
    EXPECT_EQ(read.TextTop, written.TextTop);
    EXPECT_EQ(read.TextWidth, written.TextWidth);
    EXPECT_EQ(read.TextHeight, written.TextHeight);
    EXPECT_EQ(read.TextOpacity, written.TextOpacity);
    EXPECT_EQ(read.BackColor, written.BackColor);
    EXPECT_EQ(read.HasBackground, written.HasBackground);
    EXPECT_EQ(read.ImageFile, written.ImageFile);
    EXPECT_EQ(read.ImageLeft, written.ImageLeft);
    EXPECT_EQ(read.ImageTop, written.ImageTop);
    EXPECT_EQ(read.ImageWidth, written.ImageWidth);
    EXPECT_EQ(read.ImageHeight, written.ImageHeight);
    EXPECT_EQ(read.ImageOpacity, written.ImageOpacity);
    EXPECT_EQ(read.StartSec, written.StartSec);
    EXPECT_EQ(read.EndSec, written.EndSec);
}

void ExpectSameRow(const JobRow& read, const JobRow& written) {
    EXPECT_EQ(read.Texts, written.Texts);
    EXPECT_EQ(read.Checked, written.Checked);
    EXPECT_EQ(read.SourceBytes, written.SourceBytes);
    EXPECT_EQ(read.Problem, written.Problem);
    EXPECT_EQ(read.Converting, written.Converting);
    const JobRecord& a = read.Record;
    const JobRecord& b = written.Record;
    EXPECT_EQ(a.SourceFile, b.SourceFile);
    EXPECT_EQ(a.OutputFile, b.OutputFile);
    EXPECT_EQ(a.Duration, b.Duration);
    EXPECT_EQ(a.StartTime, b.StartTime);
    EXPECT_EQ(a.TrimDuration, b.TrimDuration);
    EXPECT_EQ(a.ZoomMode, b.ZoomMode);
    EXPECT_EQ(a.CropTop, b.CropTop);
    EXPECT_EQ(a.CropLeft, b.CropLeft);
    EXPECT_EQ(a.CropBottom, b.CropBottom);
    EXPECT_EQ(a.CropRight, b.CropRight);
    EXPECT_EQ(a.CropEditTop, b.CropEditTop);
    EXPECT_EQ(a.CropEditLeft, b.CropEditLeft);
    EXPECT_EQ(a.CropEditBottom, b.CropEditBottom);
    EXPECT_EQ(a.CropEditRight, b.CropEditRight);
    EXPECT_EQ(a.Brightness, b.Brightness);
    EXPECT_EQ(a.Contrast, b.Contrast);
    EXPECT_EQ(a.Saturation, b.Saturation);
    EXPECT_EQ(a.Exposure, b.Exposure);
    // ASSERT stops the row check before the loop could index past the shorter list.
    ASSERT_EQ(a.Watermarks.size(), b.Watermarks.size());
    for (std::size_t index = 0; index < a.Watermarks.size(); ++index) {
        SCOPED_TRACE("watermark " + std::to_string(index));
        ExpectSameItem(a.Watermarks[index], b.Watermarks[index]);
    }
}

TEST(JobListFileTest, EveryFieldOfEveryRowComesBack) {
    // A default row placed between two full ones shows that no value carries over from the row
    // before.
    JobRow plain;  // all defaults, no watermark
    plain.Record.SourceFile = "/videos/plain.mkv";
    plain.Texts[0] = "/videos/plain.mkv";
    const std::vector<JobRow> rows = {FullRow(), plain, FullRow()};

    const std::string text = JobListText(rows);
    // One line per value: nothing a user typed can start a line of its own.
    EXPECT_EQ(text.find("\nline two"), std::string::npos);
    // A raw break here would start a line with "it is broken", which the parser would then try to
    // read as a key.
    EXPECT_EQ(text.find("\nit is broken"), std::string::npos);
    const std::vector<JobRow> read = ParseJobListText(text);
    ASSERT_EQ(read.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE("row " + std::to_string(index));
        ExpectSameRow(read[index], rows[index]);
    }
}

// Unknown keys in both the job and the watermark section are skipped, and the known keys around
// them still apply.
TEST(JobListFileTest, KeysOfALaterReleaseAreSkipped) {
    const std::vector<JobRow> read = ParseJobListText(
        "quillo-job-list 1\n[job]\nsource=/a.mp4\nsharpness=12\n[watermark]\nglow=1\ntext=Hi\n");
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0].Record.SourceFile, "/a.mp4");
    ASSERT_EQ(read[0].Record.Watermarks.size(), 1U);
    EXPECT_EQ(read[0].Record.Watermarks[0].Text, "Hi");
}

// Each case writes one bad file. It must come back with no rows and a Problem that names the
// reason, the file and the set-aside copy. The original is moved to the ".unreadable" name with
// its content unchanged.
TEST(JobListFileTest, AnUnreadableFileIsPutAsideAndNamedInTheProblem) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"not a job list", "[settings]\nOutPutDir=/x\n", "it is not a Quillo job list"},
        {"newer version", "quillo-job-list 7\n[job]\nsource=/a.mp4\n",
         "a newer version of Quillo wrote it (list version 7, this one reads 1)"},
        {"bad number", "quillo-job-list 1\n[job]\nsource=/a.mp4\ncrop_top=1O\n",
         "line 4: \"1O\" is not a number"},
        {"bad flag", "quillo-job-list 1\n[job]\nsource=/a.mp4\nchecked=yes\n",
         "line 4: \"yes\" is not 0 or 1"},
        {"broken escape", "quillo-job-list 1\n[job]\nsource=/a\\q.mp4\n",
         "line 3: a broken escape"},
        {"watermark first", "quillo-job-list 1\n[watermark]\ntext=x\n",
         "line 2: a watermark before any job"},
        {"no source", "quillo-job-list 1\n[job]\nzoom=pan\n", "job 1 has no source file"},
        {"cut short", "quillo-job-list 1\n[job]\nsource=/a.mp4\nstart_time_us=12", ""},
        {"line without value", "quillo-job-list 1\n[job]\nsource=/a.mp4\ncrop\n",
         "line 4: \"crop\" cannot be read"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        quillo::testing::TempFolder folder;
        const fs::path file = folder.Path() / "job_list.txt";
        quillo::testing::WriteFile(file, test.content);
        const SavedJobList saved = ReadJobListFile(file);
        // Here the final "12" has no newline but still counts as a whole line and sets StartTime.
        if (std::string(test.reason).empty()) {
            // A last line without its line end is whole: nothing to put aside.
            EXPECT_EQ(saved.Problem, "");
            ASSERT_EQ(saved.Rows.size(), 1U);
            EXPECT_EQ(saved.Rows[0].Record.StartTime, 12);
            continue;
        }
        EXPECT_TRUE(saved.Rows.empty());
        EXPECT_NE(saved.Problem.find(test.reason), std::string::npos) << saved.Problem;
        EXPECT_NE(saved.Problem.find(file.string()), std::string::npos) << saved.Problem;
        EXPECT_EQ(saved.SetAside, fs::path(file.string() + ".unreadable"));
        EXPECT_NE(saved.Problem.find(saved.SetAside.string()), std::string::npos);
        // The set-aside copy is a move, so the next start does not meet the same broken file
        // again.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(media::ReadWholeFile(saved.SetAside), test.content);
    }
}

// When ".unreadable" is taken, the next free name gets "-2", so no earlier copy is overwritten.
TEST(JobListFileTest, ASecondUnreadableFileDoesNotReplaceTheFirst) {
    quillo::testing::TempFolder folder;
    const fs::path file = folder.Path() / "job_list.txt";
    quillo::testing::WriteFile(file, "first");
    EXPECT_EQ(ReadJobListFile(file).SetAside, fs::path(file.string() + ".unreadable"));
    quillo::testing::WriteFile(file, "second");
    EXPECT_EQ(ReadJobListFile(file).SetAside, fs::path(file.string() + ".unreadable-2"));
    EXPECT_EQ(media::ReadWholeFile(file.string() + ".unreadable"), "first");
    EXPECT_EQ(media::ReadWholeFile(file.string() + ".unreadable-2"), "second");
}

// A missing file is the normal first start: no rows, no problem and nothing set aside.
TEST(JobListFileTest, NoFileIsAnEmptyListAndNoProblem) {
    quillo::testing::TempFolder folder;
    const SavedJobList saved = ReadJobListFile(folder.Path() / "job_list.txt");
    EXPECT_TRUE(saved.Rows.empty());
    EXPECT_EQ(saved.Problem, "");
    EXPECT_TRUE(saved.SetAside.empty());
}

TEST(JobListFileTest, AWriteReplacesTheFileWholeAndSaysWhyItFailed) {
    quillo::testing::TempFolder folder;
    const fs::path file = folder.Path() / "job_list.txt";
    // An empty return means success; any other text is the reason the write failed.
    EXPECT_EQ(WriteJobListFile(file, {FullRow()}), "");
    EXPECT_EQ(ReadJobListFile(file).Rows.size(), 1U);
    EXPECT_EQ(WriteJobListFile(file, {}), "");
    // An empty list still writes the version line, so the file stays a readable job list.
    EXPECT_EQ(media::ReadWholeFile(file), "quillo-job-list 1\n");
    // A missing parent folder is not created, so the write fails with a message.
    EXPECT_NE(WriteJobListFile(folder.Path() / "missing" / "job_list.txt", {}), "");
}

}  // namespace
}  // namespace quillo::app
