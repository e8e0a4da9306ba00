/*
 * Turns converter progress into the texts of the progress window, the job list and its rows:
 * percentages, times, sizes, counters, speeds and shortened file names. RowStateOf reads those
 * texts back, so the constants it compares with and the texts the functions here build must stay
 * in step. File name lengths count UTF-8 characters by skipping continuation bytes, so a cut never
 * splits a character.
 */
#include "app/progress_text.h"

#include "media/media_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace quillo::app {

namespace {

bool ContinuesCharacter(char byte) {
    // A UTF-8 continuation byte has the bit pattern 10xxxxxx; every other byte starts a character.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += ContinuesCharacter(byte) ? 0 : 1;
    }
    return count;
}

// The bytes of the first count characters of text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        // Stops at the lead byte of character number count, so that character and all its
        // continuation bytes are left out. Example: "abc" with count 2 stops at "c" and gives
        // "ab"; a shorter text is kept whole.
        if (!ContinuesCharacter(text[end]) && seen++ == count) {
            break;
        }
    }
    return text.substr(0, end);
}

}  // namespace

std::optional<int> ProgressPercent(std::int64_t currentUs, std::int64_t totalUs) {
    if (totalUs <= 0) {
        return std::nullopt;
    }
    // Example: 30 s reached of 120 s gives 25; a report past the total is held at 100.
    if (currentUs <= 0) {
        return 0;
    }
    if (currentUs >= totalUs) {
        return 100;
    }
    // Below total, so that times 100 cannot overflow for any length a file can have.
    return static_cast<int>(static_cast<__int128>(currentUs) * 100 / totalUs);
}

std::string PercentText(int percent) {
    return std::to_string(percent) + "%";
}

std::string StoppedAtText(std::int64_t reachedUs) {
    return StoppedAtPrefix + media::FormatClockTime(reachedUs);
}

RowState RowStateOf(const std::string& progress) {
    // Built once, on the first call. The last entry makes "100%" read as Done rather than as a
    // running percentage.
    static const std::array<std::pair<std::string, RowState>, 7> exact{{
        {WaitingText, RowState::Waiting},
        {ConvertingText, RowState::Converting},
        {NotStartedText, RowState::NotStarted},
        {FailedText, RowState::Failed},
        {InterruptedText, RowState::Interrupted},
        {DoneWithWarningText, RowState::DoneWithWarning},
        {PercentText(100), RowState::Done},
    }};
    for (const auto& [text, state] : exact) {
        if (progress == text) {
            return state;
        }
    }
    if (progress.starts_with(StoppedAtPrefix)) {
        return RowState::Stopped;
    }
    // Any other percentage, such as "42%", is a row still converting; any other text, such as an
    // empty one, has no state.
    return progress.ends_with('%') ? RowState::Converting : RowState::None;
}

std::string LengthText(std::int64_t microseconds) {
    if (microseconds <= 0) {
        return UnknownLengthText;
    }
    if (microseconds >= 60'000'000) {
        return media::FormatClockTime(microseconds);
    }
    char text[16];
    // Under a minute the seconds and tenths are cut, not rounded: 7,460,000 µs gives "0:07.4".
    std::snprintf(text, sizeof text, "0:%02d.%d", static_cast<int>(microseconds / 1'000'000),
                  static_cast<int>(microseconds / 100'000 % 10));
    return text;
}

namespace {

// A place in a file to the tenth of a second, the tenth left out when it is 0: "0:13",
// "1:02.5", "1:00:00".
std::string PlaceText(std::int64_t microseconds) {
    // Negative places count as 0. Example: 62,500,000 µs is 625 tenths and 62 seconds, giving
    // "1:02" and then ".5".
    const std::int64_t tenths = std::max<std::int64_t>(0, microseconds) / 100'000;
    const std::int64_t seconds = tenths / 10;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    std::string place = text;
    if (tenths % 10 != 0) {
        place += "." + std::to_string(tenths % 10);
    }
    return place;
}

}  // namespace

std::string KeyframeCutText(std::int64_t cutUs, std::int64_t chosenUs) {
    return "cut at " + PlaceText(cutUs) + ", the keyframe before " + PlaceText(chosenUs);
}

std::string SecondsText(std::int64_t microseconds) {
    return std::to_string(microseconds / 1000000) + " Second";
}

std::string KilobytesText(std::int64_t bytes) {
    return std::to_string(bytes / 1000) + " kb";
}

std::string TaskCounterText(int taskIndex, int taskCount) {
    return "[" + std::to_string(taskIndex + 1) + "/" + std::to_string(taskCount) + "]";
}

std::string ShortenedFileName(const std::string& caption) {
    // Example: a 60-character caption ending in ".mkv" becomes its first 44 characters, "..", and
    // ".mkv"; a caption without an extension ends in "..".
    if (CharacterCount(caption) < 51) {
        return caption;
    }
    return FirstCharacters(caption, 44) + ".." +
           std::filesystem::path(caption).extension().string();
}

std::string SpeedText(std::optional<double> framesPerSecond, std::optional<double> speed) {
    char text[64] = "";
    // %.0f rounds frames to whole numbers; speed keeps one decimal.
    if (framesPerSecond && speed) {
        std::snprintf(text, sizeof text, "%.0f fps, %.1fx real time", *framesPerSecond, *speed);
    } else if (framesPerSecond) {
        std::snprintf(text, sizeof text, "%.0f fps", *framesPerSecond);
    } else if (speed) {
        std::snprintf(text, sizeof text, "%.1fx real time", *speed);
    }
    return text;
}

std::string TimeLeftText(bool lengthKnown, std::optional<std::int64_t> jobUs,
                         std::optional<std::int64_t> batchUs) {
    if (!lengthKnown) {
        return "not known";
    }
    if (!jobUs) {
        return {};
    }
    std::string text = media::FormatClockTime(*jobUs);
    if (batchUs) {
        // The whole batch is never shown as ending sooner than the running job.
        text += ", all files " + media::FormatClockTime(std::max(*batchUs, *jobUs));
    }
    return text;
}

ProgressFields MakeProgressFields(const converter::ProgressInfo& info, int taskCount,
                                  const std::string& caption) {
    ProgressFields fields;
    fields.CurrentTime = SecondsText(info.CurrentDuration);
    // A report without a total length leaves the Length field empty rather than showing "0
    // Second".
    fields.Length = info.TotalDuration > 0 ? SecondsText(info.TotalDuration) : std::string();
    fields.FileSize = KilobytesText(info.TotalSize);
    fields.Counter = TaskCounterText(info.TaskIndex, taskCount);
    fields.File = ShortenedFileName(caption);
    return fields;
}

}  // namespace quillo::app
