/*
 * Checks the text helpers that turn one task's progress into what a row shows: whole percentages,
 * seconds, kilobytes, task counters, clock-style lengths, shortened captions, speed and time-left
 * phrases. It also checks the reverse mapping from a row's progress text back to its state. Most
 * tests are a table of inputs and expected outputs, so a new edge case is one more row, and each
 * failure message prints the input that broke.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/progress_text.h"

namespace quillo::app {
namespace {

// The percentage is rounded down and clamped to 0..100, so 60,999,999 of 61,000,000 gives 99; a
// row reads 100 only once the whole length is reached. In the last case, 4e18 times 100 would
// leave the int64 range, so the function must not form that product first.
TEST(ProgressText, PercentOfTheLengthInWholeNumbers) {
    const struct {
        std::int64_t current;
        std::int64_t total;
        std::optional<int> percent;
    } cases[] = {
        {30'500'000, 61'000'000, 50},
        {60'999'999, 61'000'000, 99},
        {0, 61'000'000, 0},
        {61'000'000, 61'000'000, 100},
        {62'000'000, 61'000'000, 100},  // the output ran a little past the expected length
        {-40'000, 61'000'000, 0},
        // A length of -1 (not available) or 0 gives no percentage.
        {30'500'000, -1, std::nullopt},
        {30'500'000, 0, std::nullopt},
        // Times 100 must not overflow.
        {4'000'000'000'000'000'000, 8'000'000'000'000'000'000, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;
    }
}

// Seconds and kilobytes are cut, not rounded: 999,999 µs gives 0 Second and 999 bytes gives 0 kb.
// Kilobytes divide by 1000, so 2,345,678 gives 2345. The counter takes a zero-based task index and
// shows it one-based.
TEST(ProgressText, ValueTexts) {
    EXPECT_EQ(PercentText(50), "50%");
    EXPECT_EQ(PercentText(100), "100%");
    EXPECT_EQ(SecondsText(30'500'000), "30 Second");
    EXPECT_EQ(SecondsText(61'000'000), "61 Second");
    EXPECT_EQ(SecondsText(999'999), "0 Second");
    EXPECT_EQ(KilobytesText(2'345'678), "2345 kb");
    EXPECT_EQ(KilobytesText(999), "0 kb");
    EXPECT_EQ(TaskCounterText(0, 2), "[1/2]");
    EXPECT_EQ(TaskCounterText(1, 2), "[2/2]");
}

// Under a minute the form is m:ss.t. From one minute it drops the tenths, and from an hour it adds
// an hours field: 3,723,000,000 µs is 3723 s, which shows as 1:02:03. Seconds are cut too, so
// 125.9 s shows as 2:05.
TEST(ProgressText, LengthsAsAClockWithTenthsUnderAMinute) {
    const struct {
        std::int64_t microseconds;
        const char* shown;
    } cases[] = {
        {7'450'000, "0:07.4"},  // tenths cut, never rounded up past what the file holds
        {59'999'999, "0:59.9"},
        {100'000, "0:00.1"},
        {1, "0:00.0"},
        {60'000'000, "1:00"},
        {120'000'000, "2:00"},
        {125'900'000, "2:05"},
        {3'723'000'000, "1:02:03"},
        {36'000'000'000, "10:00:00"},
        // The source does not tell: never shown as a length of nothing.
        {0, "Unknown"},
        {-1, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LengthText(c.microseconds), c.shown) << c.microseconds;
    }
}

// RowStateOf reads the state back from the displayed text, so every text the progress column can
// hold must map to exactly one state. 100% is Done while any lower percentage is Converting, and
// unknown text falls to None. A new progress text needs a row here.
TEST(ProgressText, EveryProgressTextHasItsState) {
    const struct {
        std::string progress;
        RowState state;
    } cases[] = {
        {"", RowState::None},
        {WaitingText, RowState::Waiting},
        {ConvertingText, RowState::Converting},
        {PercentText(0), RowState::Converting},
        {PercentText(99), RowState::Converting},
        {PercentText(100), RowState::Done},
        {DoneWithWarningText, RowState::DoneWithWarning},
        {FailedText, RowState::Failed},
        {StoppedAtText(12'000'000), RowState::Stopped},
        {NotStartedText, RowState::NotStarted},
        {InterruptedText, RowState::Interrupted},
        {"something else", RowState::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowStateOf(c.progress), c.state) << c.progress;
    }
}

// Builds count copies of text, used to make captions out of multi-byte characters.
std::string Repeat(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

// A caption over 50 characters, counted as characters and not bytes, keeps its first 44
// characters. These are followed by three dots and the extension when the name ends in one, even
// an empty one, and by two dots otherwise. The 60-character path thus keeps /home/…/bea (44
// characters) plus ...avi. A dot in a folder name, as in /v.d/, is not taken for an extension.
TEST(ProgressText, LongCaptionsKeepTheirStartAndExtension) {
    const std::string path60 = "/home/someone/videos/holiday/2010/summer/beach_day_one_x.avi";
    ASSERT_EQ(path60.size(), 60u);
    const std::string fifty(50, 'a');
    const std::string e = "\xC3\xA9";  // one character, two bytes
    const struct {
        std::string caption;
        std::string shown;
    } cases[] = {
        {path60, "/home/someone/videos/holiday/2010/summer/bea...avi"},
        {fifty, fifty},                               // 50 characters: as it is
        {fifty + "b", std::string(44, 'a') + ".."},   // 51, no extension
        {fifty + ".", std::string(44, 'a') + "..."},  // 51, an empty extension after its dot
        {"/v.d/" + std::string(60, 'c'), "/v.d/" + std::string(39, 'c') + ".."},
        {"/" + Repeat(e, 49), "/" + Repeat(e, 49)},  // 50 characters in 99 bytes
        {"/" + Repeat(e, 60) + ".mkv", "/" + Repeat(e, 43) + "...mkv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortenedFileName(c.caption), c.shown) << c.caption;
    }
}

// MakeProgressFields takes the same zero-based index and total as TaskCounterText. Speed and
// TimeLeft stay empty because one report alone carries no pace.
TEST(ProgressText, FieldsOfOneReport) {
    converter::ProgressInfo info;
    info.TaskIndex = 1;
    info.CurrentDuration = 30'500'000;
    info.TotalDuration = 61'000'000;
    info.TotalSize = 2'345'678;
    const ProgressFields fields = MakeProgressFields(info, 2, "/v/clip.avi");
    EXPECT_EQ(fields, (ProgressFields{.CurrentTime = "30 Second",
                                      .Length = "61 Second",
                                      .FileSize = "2345 kb",
                                      .Counter = "[2/2]",
                                      .File = "/v/clip.avi",
                                      .Speed = "",
                                      .TimeLeft = ""}));
    info.TotalDuration = -1;
    // A length of -1 or 0 leaves Length empty rather than showing 0 Second.
    EXPECT_EQ(MakeProgressFields(info, 2, "/v/clip.avi").Length, "");
    info.TotalDuration = 0;
    EXPECT_EQ(MakeProgressFields(info, 2, "/v/clip.avi").Length, "");
}

TEST(ProgressText, SpeedAndTimeLeftSayOnlyWhatIsKnown) {
    EXPECT_EQ(SpeedText(24.6, 1.96), "25 fps, 2.0x real time");
    EXPECT_EQ(SpeedText(std::nullopt, 12.34), "12.3x real time");  // sound only
    EXPECT_EQ(SpeedText(30.0, std::nullopt), "30 fps");
    EXPECT_EQ(SpeedText(std::nullopt, std::nullopt), "");

    // With a known length but no job estimate yet, nothing is shown. An unknown length says not
    // known.
    const struct {
        bool lengthKnown;
        std::optional<std::int64_t> jobUs;
        std::optional<std::int64_t> batchUs;
        const char* shown;
    } cases[] = {
        {true, 42'400'000, std::nullopt, "0:42"},
        {true, 42'000'000, 190'000'000, "0:42, all files 3:10"},
        // The batch's estimate never promises less than the running job's.
        {true, 42'000'000, 30'000'000, "0:42, all files 0:42"},
        {true, 3'723'000'000, std::nullopt, "1:02:03"},
        {true, std::nullopt, 190'000'000, ""},  // still measuring
        {false, std::nullopt, std::nullopt, "not known"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeLeftText(c.lengthKnown, c.jobUs, c.batchUs), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace quillo::app
