#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/bitmap.h"

namespace quillo::converter {

// How the error text of a task whose source ended before its stated length begins.
inline constexpr std::string_view SourceEndedEarlyText = "The source ends at ";

// Reported with OnTerminate when a task ends; TaskIndex -1 closes the whole run.
struct TerminateInfo {
    std::int32_t TaskIndex = -1;
    bool Finished = false;  // ran to its end with no stop request (true in the -1 record)
    bool Exception = false;
    std::string ExceptionMsg;
    bool Ran = false;  // the task had its turn (false: stopped before it began)
    // Of a finished task whose result is whole but not clean, such as damaged packets left
    // out; empty otherwise.
    std::string Warning;
};

// Reported with OnProgress at every progress interval.
struct ProgressInfo {
    std::int32_t TaskIndex = -1;
    std::int32_t FileIndex = -1;       // input of the last packet read; -1 in the final report
    std::int32_t FrameNumber = -1;     // frames encoded on the first video output; -1 = none
    std::int32_t FPS = -1;             // since the task's start; -1 = no video output
    float Quality = -1.0f;             // quantiser of the last encoded frame; -1 = none
    float BitRate = 0.0f;              // kbit/s so far
    std::int64_t TotalSize = 0;        // bytes written to the first output
    std::int64_t CurrentDuration = 0;  // microseconds of output reached
    std::int64_t TotalDuration = -1;   // microseconds expected; -1 = not available
};

// Handed to OnCustomHook for every decoded video frame; the handler may change Update and
// StopHook.
struct HookInfo {
    std::int32_t TaskIndex = -1;
    media::Bitmap* Bitmap = nullptr;  // the frame as BGR pixels, owned by the task
    std::int32_t FrameNumber = 0;
    std::int64_t PTS = 0;  // microseconds from the conversion's start position
    bool Update = true;    // write the bitmap's pixels back into the frame
    bool StopHook = false;
};

// Handed to OnLowSpace at a task's turn when its output folder has less free space than the
// output needs (OutputOptions::NeededBytes). The handler sets WriteAnyway to go on; else the
// task fails with the free space in its reason.
struct LowSpaceInfo {
    std::int32_t TaskIndex = -1;
    std::string Folder;
    std::string FileName;  // the output's name when finished
    std::int64_t NeededBytes = 0;
    std::int64_t FreeBytes = 0;
    bool WriteAnyway = false;
};

// Handed to OnPreviewBitmap with the picture in the form given to the encoder.
struct PreviewInfo {
    std::int32_t TaskIndex = -1;
    const media::Bitmap* Bitmap = nullptr;  // owned by the task
    std::int32_t FrameNumber = 0;
    std::int64_t PTS = 0;  // microseconds, the encoder's last coded picture
};

}  // namespace quillo::converter
