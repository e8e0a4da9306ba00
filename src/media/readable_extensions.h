#pragma once

#include <string>
#include <vector>

namespace quillo::media {

// The file extensions, lower case without the dot, that the loaded format library reads as
// video or sound, sorted and each once: every demuxer's, except those of demuxers that read
// only subtitles, text or playlists, which no one adds to convert. Empty while the library is
// not loaded.
std::vector<std::string> ReadableExtensions();

}  // namespace quillo::media
