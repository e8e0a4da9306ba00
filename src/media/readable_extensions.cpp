#include "media/readable_extensions.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

#include "media/library_bindings.h"

namespace quillo::media {

namespace {

// Demuxers of subtitles, text and playlists: their extensions (.txt, .srt, .sub, .nfo...)
// would bring files with no picture or sound into the Add dialog.
constexpr std::string_view kNotMedia[] = {
    "aqtitle", "ass",         "jacosub", "lrc",    "mcc",     "microdvd", "mpl2",      "mpsub",
    "pjs",     "realtext",    "sami",    "scc",    "srt",     "stl",      "subviewer", "subviewer1",
    "sup",     "tedcaptions", "tty",     "vobsub", "vplayer", "webvtt",   "hls",       "concat"};

bool IsNotMedia(std::string_view demuxerName) {
    // Some demuxers go by several names ("matroska,webm"): the first names them here.
    const std::string_view first = demuxerName.substr(0, demuxerName.find(','));
    return std::ranges::find(kNotMedia, first) != std::end(kNotMedia);
}

}  // namespace

std::vector<std::string> ReadableExtensions() {
    std::vector<std::string> extensions;
    if (lib::avformat.av_demuxer_iterate == nullptr) {
        return extensions;
    }
    void* position = nullptr;
    while (const AVInputFormat* format = lib::avformat.av_demuxer_iterate(&position)) {
        if (format->extensions == nullptr || format->name == nullptr || IsNotMedia(format->name)) {
            continue;
        }
        const std::string_view list = format->extensions;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(',', start), list.size());
            std::string extension(list.substr(start, end - start));
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Only names a file can end in: letters, digits, "_" as in ".g723_1" and "+" as
            // in ".ty+".
            const bool plain =
                !extension.empty() && std::all_of(extension.begin(), extension.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '_';
                });
            if (plain) {
                extensions.push_back(std::move(extension));
            }
            start = end + 1;
        }
    }
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

}  // namespace quillo::media
