#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quillo::media {

// The presentation time of the last key picture shown at or before time in the file's first
// video stream (MediaProbe::FirstVideoStream, so never cover art). Both times are microseconds
// on the file's time line as the converter's start time ("ss") counts it (see
// TimelineOrigin): given as the start time of a stream copy, the result makes the copy begin
// with that very picture. nullopt when the file cannot be read, has no video, or shows no key
// picture that early. Throws MediaError when the media libraries are not loaded.
std::optional<std::int64_t> KeyframeAtOrBefore(const std::string& fileName, std::int64_t time);

// The same search in a file already open, for the stream of that index and a target in
// microseconds of the file's own time stamps (no origin taken off); the result is in the same
// terms. The file is left wherever the search stopped reading: seek before reading on.
std::optional<std::int64_t> FindKeyframeAtOrBefore(AVFormatContext& context, int streamIndex,
                                                   std::int64_t target);

}  // namespace quillo::media
