#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quillo::media {

// Where a file's time line starts, in microseconds of its own time stamps: the start of the
// earliest stream that is read (cover art is timeless and counts for nothing), or the file's
// start when none says. Start times ("ss") and key picture times count from here, so that a
// time found in a file is the same time when the file is opened for converting.
std::int64_t TimelineOrigin(const AVFormatContext& context);

}  // namespace quillo::media
