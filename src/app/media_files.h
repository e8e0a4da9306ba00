#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quillo::app {

// The extensions of video and sound files, lower case without the dot: what "All media
// files" offers and what adding a folder takes. The libraries read more (text, pictures,
// playlists), which no one means to convert.
const std::vector<std::string_view>& MediaFileExtensions();

// Whether a file name ends in one of them, in any case.
bool IsMediaFileName(const std::filesystem::path& file);

// The media files in a folder and every folder below it, in name order (a folder's files
// before its subfolders'), leaving out hidden files and folders. Folders that cannot be read
// are passed over.
std::vector<std::filesystem::path> MediaFilesIn(const std::filesystem::path& folder);

}  // namespace quillo::app
