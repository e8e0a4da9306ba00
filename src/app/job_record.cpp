/*
 * Derives the marks and frame-hook need of a job record from its edit values, and builds the
 * record of a freshly added row. The predicates compare fields with their neutral values, and
 * Framing bundles the zoom and crop values for the option builder. The two NewJobRecord overloads
 * differ only in where the zoom mode comes from: the first reads it from the current profile and
 * then calls the second.
 */
#include "app/job_record.h"

#include <algorithm>

#include "profiles/profile_catalogue.h"

namespace quillo::app {

namespace {

bool Drawn(const WmRec& item) {
    return !item.Text.empty() || !item.ImageFile.empty();
}

}  // namespace

bool JobRecord::HasAdjustments() const {
    // Neutral is 255 for brightness and saturation and 0 for contrast and exposure, as the field
    // comments state.
    return Brightness != 255 || Contrast != 0 || Saturation != 255 || Exposure != 0;
}

bool JobRecord::HasWatermarks() const {
    return std::ranges::any_of(Watermarks, Drawn);
}

bool JobRecord::NeedsFrameHook() const {
    return HasAdjustments() || (!Watermarks.empty() && Drawn(Watermarks.front()));
}

profiles::JobFraming JobRecord::Framing() const {
    // The crop values go in the order top, bottom, left, right, which differs from the field order
    // in JobRecord; the order must match JobFraming's members.
    return {ZoomMode, CropTop, CropBottom, CropLeft, CropRight, NeedsFrameHook()};
}

JobRecord NewJobRecord(const profiles::ProfileFiles& files, const std::filesystem::path& source,
                       const std::filesystem::path& output, std::int64_t probeDurationUs) {
    return NewJobRecord(profiles::CurrentZoom(files), source, output, probeDurationUs);
}

JobRecord NewJobRecord(const std::string& zoomMode, const std::filesystem::path& source,
                       const std::filesystem::path& output, std::int64_t probeDurationUs) {
    JobRecord record;
    record.SourceFile = source;
    record.OutputFile = output;
    // Integer division truncates: 125,900,000 microseconds gives 125 seconds, and anything below
    // one second gives 0.
    record.Duration = static_cast<std::int32_t>(probeDurationUs / 1000000);
    record.ZoomMode = zoomMode;
    return record;
}

}  // namespace quillo::app
