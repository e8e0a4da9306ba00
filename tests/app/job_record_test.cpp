/*
 * Checks JobRecord, the record of one conversion job. NewJobRecord builds a neutral job from the
 * profile files, the source and output paths and a length in microseconds, and takes its zoom mode
 * from the settings. NeedsFrameHook and HasTrim, HasCrop, HasAdjustments and HasWatermarks each
 * tell from the fields which edits a job carries. ReplaceWatermarks swaps the whole item list, and
 * Framing hands the zoom mode and crop margins on as a profiles::JobFraming. Most cases start from
 * a default or new job, change it through a small lambda from a table, and compare the answer.
 */
#include <gtest/gtest.h>

#include "app/job_record.h"
#include "profiles/ini_file.h"
#include "profiles/test_support.h"

namespace quillo::app {
namespace {

using testing::TempFolder;

// The length 61,999,999 µs comes out as a Duration of 61, so part seconds are dropped rather than
// rounded up. The neutral picture values are 255 for brightness and saturation and 0 for contrast
// and exposure. With empty settings files the zoom mode is "lbox".
TEST(JobRecord, ANewJobIsNeutralAndTakesTheProfilesZoom) {
    TempFolder folder;
    const profiles::ProfileFiles files{folder / "s.ini", folder / "c.ini"};
    JobRecord job = NewJobRecord(files, "/v/clip.mpg", "/out/clip_(new).mp4", 61999999);
    EXPECT_EQ(job.SourceFile, "/v/clip.mpg");
    EXPECT_EQ(job.OutputFile, "/out/clip_(new).mp4");
    EXPECT_EQ(job.Duration, 61);
    EXPECT_EQ(job.StartTime, 0);
    EXPECT_EQ(job.TrimDuration, 0);
    EXPECT_EQ(job.ZoomMode, "lbox");
    EXPECT_EQ(job.CropTop + job.CropLeft + job.CropBottom + job.CropRight, 0);
    EXPECT_EQ(job.Brightness, 255);
    EXPECT_EQ(job.Contrast, 0);
    EXPECT_EQ(job.Saturation, 255);
    EXPECT_EQ(job.Exposure, 0);
    EXPECT_TRUE(job.Watermarks.empty());
    EXPECT_FALSE(job.NeedsFrameHook());

    // The zoom is looked up under the section of the stored FormatCode. A job made after both
    // writes sees "pan", so NewJobRecord reads the settings when it is called, not once up front.
    profiles::IniFile(files.Settings).WriteString("settings", "FormatCode", "300");
    profiles::IniFile(files.Settings).WriteString("formatInfo300", "paraZoom", "pan");
    EXPECT_EQ(NewJobRecord(files, "/v/a.avi", "/o/a.mov", 0).ZoomMode, "pan");
}

// Only Text is set and Kind keeps its default, unlike ImageItem, which sets Kind to 1 with an
// image file.
WmRec TextItem(const std::string& text) {
    WmRec item;
    item.Text = text;
    return item;
}

WmRec ImageItem(const std::string& file) {
    WmRec item;
    item.Kind = 1;
    item.ImageFile = file;
    return item;
}

// A value off neutral in either direction counts: brightness 256 sits above 255, and saturation 0
// sits below it. A first item with text or with an image file needs the hook as well.
TEST(JobRecord, AdjustmentsOrAFirstWatermarkWithContentNeedTheFrameHook) {
    const struct {
        const char* name;
        void (*change)(JobRecord&);
        bool needed;
    } cases[] = {
        {"brightness", [](JobRecord& j) { j.Brightness = 256; }, true},
        {"contrast", [](JobRecord& j) { j.Contrast = -1; }, true},
        {"saturation", [](JobRecord& j) { j.Saturation = 0; }, true},
        {"exposure", [](JobRecord& j) { j.Exposure = 5; }, true},
        {"text item", [](JobRecord& j) { j.ReplaceWatermarks({TextItem("(c)")}); }, true},
        {"image item", [](JobRecord& j) { j.ReplaceWatermarks({ImageItem("/p/l.bmp")}); }, true},
        // Only the first item is looked at.
        {"empty first item",
         [](JobRecord& j) {
             // The text item comes second, behind an empty one, so the answer stays false.
             j.ReplaceWatermarks({WmRec{}, TextItem("late")});
         },
         false},
        {"no change", [](JobRecord&) {}, false},
    };
    // Each case starts from a default JobRecord, so the "no change" case also proves that a
    // default job needs no hook.
    for (const auto& c : cases) {
        JobRecord job;
        c.change(job);
        EXPECT_EQ(job.NeedsFrameHook(), c.needed) << c.name;
    }
}

// A start time or a trim length alone makes a trim, and any one of the four margins makes a crop.
// Unlike NeedsFrameHook, HasWatermarks looks at every item.
TEST(JobRecord, EachEditIsToldApart) {
    struct Edits {
        bool trim = false;
        bool crop = false;
        bool adjustments = false;
        bool watermarks = false;
        // The defaulted comparison lets one EXPECT_EQ check all four flags at once, and the case
        // name is printed when they differ.
        bool operator==(const Edits&) const = default;
    };
    const struct {
        const char* name;
        void (*change)(JobRecord&);
        Edits edits;
    } cases[] = {
        {"nothing", [](JobRecord&) {}, {}},
        {"start only", [](JobRecord& j) { j.StartTime = 1; }, {.trim = true}},
        {"length only", [](JobRecord& j) { j.TrimDuration = 5'000'000; }, {.trim = true}},
        {"one margin", [](JobRecord& j) { j.CropRight = 2; }, {.crop = true}},
        // The crop window's boxes alone cut nothing.
        {"edit boxes only", [](JobRecord& j) { j.CropEditTop = 4; }, {}},
        {"exposure", [](JobRecord& j) { j.Exposure = -3; }, {.adjustments = true}},
        {"saturation", [](JobRecord& j) { j.Saturation = 300; }, {.adjustments = true}},
        // Any item with something to draw counts, not only the first.
        {"second item",
         [](JobRecord& j) {
             // Here the item with content comes second, which NeedsFrameHook would miss but
             // HasWatermarks counts.
             j.ReplaceWatermarks({WmRec{}, ImageItem("/p/l.png")});
         },
         {.watermarks = true}},
        {"empty items", [](JobRecord& j) { j.ReplaceWatermarks({WmRec{}}); }, {}},
        {"all",
         [](JobRecord& j) {
             j.StartTime = 2'000'000;
             j.CropTop = 8;
             j.Contrast = 10;
             j.ReplaceWatermarks({TextItem("(c)")});
         },
         {true, true, true, true}},
    };
    for (const auto& c : cases) {
        JobRecord job;
        c.change(job);
        // The extra parentheses stop the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Edits{job.HasTrim(), job.HasCrop(), job.HasAdjustments(), job.HasWatermarks()}),
                  c.edits)
            << c.name;
    }
}

// The ASSERT stops the case before Watermarks[0] is read if the list came out the wrong size.
// Renaming a font in the copy leaves the original's font as it was.
TEST(JobRecord, ReplacingWatermarksDropsTheOldItemsWithTheirFonts) {
    JobRecord job;
    WmRec text;
    text.Text = "hello";
    text.Font.Name = "Serif";
    text.Font.Bold = true;
    WmRec image;
    image.Kind = 1;
    image.ImageFile = "/pics/logo.bmp";
    job.ReplaceWatermarks({text, image});
    ASSERT_EQ(job.Watermarks.size(), 2u);
    EXPECT_EQ(job.Watermarks[0].Font.Name, "Serif");
    JobRecord copy = job;
    copy.Watermarks[0].Font.Name = "Mono";
    EXPECT_EQ(job.Watermarks[0].Font.Name, "Serif");  // each job owns its own items
    job.ReplaceWatermarks({});
    EXPECT_TRUE(job.Watermarks.empty());
}

// Four different margins would show any side that was swapped for another.
TEST(JobRecord, FramingCarriesEachMarginToItsSide) {
    JobRecord job;
    job.ZoomMode = "full";
    job.CropTop = 2;
    job.CropLeft = 4;
    job.CropBottom = 6;
    job.CropRight = 8;
    const profiles::JobFraming framing = job.Framing();
    EXPECT_EQ(framing.ZoomMode, "full");
    EXPECT_EQ(framing.CropTop, 2);
    EXPECT_EQ(framing.CropLeft, 4);
    EXPECT_EQ(framing.CropBottom, 6);
    EXPECT_EQ(framing.CropRight, 8);
}

}  // namespace
}  // namespace quillo::app
