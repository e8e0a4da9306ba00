/*
 * Finds where the file's time line starts: the earliest start time among streams that are read and
 * are not cover art, rescaled to microseconds (AV_TIME_BASE units). It falls back to the
 * container's start time, then to 0.
 */
#include "media/timeline_origin.h"

#include <algorithm>

#include "media/library_bindings.h"
#include "media/media_probe.h"

namespace quillo::media {

std::int64_t TimelineOrigin(const AVFormatContext& context) {
    std::int64_t earliest = AV_NOPTS_VALUE;
    for (unsigned s = 0; s < context.nb_streams; ++s) {
        const AVStream& stream = *context.streams[s];
        if (stream.discard == AVDISCARD_ALL || stream.start_time == AV_NOPTS_VALUE ||
            IsCoverArt(stream)) {
            continue;
        }
        const std::int64_t start = lib::avutil.av_rescale_q(stream.start_time, stream.time_base,
                                                            AVRational{1, AV_TIME_BASE});
        // The first usable stream seeds the minimum, and later streams can only lower it.
        earliest = earliest == AV_NOPTS_VALUE ? start : std::min(earliest, start);
    }
    if (earliest == AV_NOPTS_VALUE) {
        return context.start_time != AV_NOPTS_VALUE ? context.start_time : 0;
    }
    return earliest;
}

}  // namespace quillo::media
