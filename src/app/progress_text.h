#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "converter/conversion_events.h"

namespace quillo::app {

// The value fields of the progress window, next to the labels "Current Time:", "Length:",
// "File Size:", "Progress:", "File:", "Speed:" and "Time left:".
struct ProgressFields {
    std::string CurrentTime;
    std::string Length;
    std::string FileSize;
    std::string Counter;
    std::string File;
    std::string Speed;
    std::string TimeLeft;

    bool operator==(const ProgressFields&) const = default;
};

// current * 100 div total, kept within 0..100 (an output may run a little past the expected
// length). A total of -1 (not available) or 0 gives no percentage: the bar and the row keep
// what they showed.
std::optional<int> ProgressPercent(std::int64_t currentUs, std::int64_t totalUs);

// "50%".
std::string PercentText(int percent);
// A row's "Progress" while its batch waits for its turn, while it converts without a known
// length, and after a stop: "Waiting", "Converting", "Stopped at 0:12" (where its output
// got), "Not started".
inline constexpr const char* WaitingText = "Waiting";
inline constexpr const char* ConvertingText = "Converting";
inline constexpr const char* NotStartedText = "Not started";
inline constexpr const char* StoppedAtPrefix = "Stopped at ";
std::string StoppedAtText(std::int64_t reachedUs);
// A row the batch did not convert (its reason is the row's problem), and one whose conversion
// the program's end cut off.
inline constexpr const char* FailedText = "Failed";
inline constexpr const char* InterruptedText = "Interrupted";
// A row converted to its end whose result a viewer should know more of (the warning is the
// row's problem), such as damaged packets of the source left out.
inline constexpr const char* DoneWithWarningText = "Done, warning";

// What a row's "Progress" text says, for the list's state marks.
enum class RowState {
    None,
    Waiting,
    Converting,
    Done,
    DoneWithWarning,
    Failed,
    Stopped,
    NotStarted,
    Interrupted
};
RowState RowStateOf(const std::string& progress);

// A length for the job list: "0:07.4" (tenths, cut, under a minute), "2:00", "1:02:03"; a
// length the source does not tell (0 or less) is "Unknown", never a length of nothing.
inline constexpr const char* UnknownLengthText = "Unknown";
std::string LengthText(std::int64_t microseconds);
// Where a copied stream was cut: "cut at 0:12.4, the keyframe before 0:13". A copy can only
// start at a key picture, the one at or before the start the user chose.
std::string KeyframeCutText(std::int64_t cutUs, std::int64_t chosenUs);
// Whole seconds of a time in microseconds: "30 Second".
std::string SecondsText(std::int64_t microseconds);
// Thousands of bytes: "2345 kb".
std::string KilobytesText(std::int64_t bytes);
// Task index 0 of 2 is "[1/2]".
std::string TaskCounterText(int taskIndex, int taskCount);
// A caption of fewer than 51 characters as it is; a longer one as its first 44 characters,
// "..", and its extension with the dot. Characters are UTF-8 characters, never cut apart.
std::string ShortenedFileName(const std::string& caption);

// "25 fps, 2.1x real time"; either part alone when the other is not known, empty when
// neither is.
std::string SpeedText(std::optional<double> framesPerSecond, std::optional<double> speed);
// "0:42", and with the batch's "0:42, all files 3:10"; "not known" for a job whose length is
// not known; empty while the job's speed is still being measured.
std::string TimeLeftText(bool lengthKnown, std::optional<std::int64_t> jobUs,
                         std::optional<std::int64_t> batchUs);

// The fields for one progress report of a task whose row shows caption. Length is empty when
// the report has no total length; Speed and TimeLeft are left to the caller, who knows the
// pace.
ProgressFields MakeProgressFields(const converter::ProgressInfo& info, int taskCount,
                                  const std::string& caption);

}  // namespace quillo::app
