/*
 * Recognises media files by their extension and gathers them from a folder tree. IsMediaFileName
 * checks a path against the lowercase list from MediaFileExtensions. MediaFilesIn uses that check
 * while walking the folders, giving files in a stable sorted order.
 */
#include "app/media_files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace quillo::app {

const std::vector<std::string_view>& MediaFileExtensions() {
    // Lowercase, without the dot, because IsMediaFileName lowercases the extension and strips its
    // dot before looking it up.
    static const std::vector<std::string_view> extensions = {
        // Video.
        "3g2", "3gp", "asf", "avi", "avm", "avs", "dat", "divx", "dv", "f4v", "flv", "h264", "hevc",
        "ifo", "m2t", "m2ts", "m2v", "m4v", "mjpeg", "mjpg", "mk3d", "mkv", "mod", "mov", "mp4",
        "mpe", "mpeg", "mpg", "mpv", "mts", "mxf", "nsv", "nut", "ogm", "ogv", "qt", "rm", "rmvb",
        "swf", "tod", "tp", "trp", "ts", "vob", "webm", "wmv", "wtv", "y4m",
        // Sound.
        "aac", "ac3", "aif", "aifc", "aiff", "amr", "ape", "au", "caf", "cda", "dts", "eac3",
        "flac", "m4a", "m4b", "mid", "mka", "mp2", "mp3", "mpa", "mpc", "oga", "ogg", "ofr", "opus",
        "ra", "ram", "spx", "tta", "voc", "wav", "weba", "wma", "wv"};
    return extensions;
}

bool IsMediaFileName(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The extension includes its dot, so a size below 2 means no extension or a bare trailing dot.
    // Example: "Clip.MKV" gives ".MKV", then "mkv".
    if (extension.size() < 2) {
        return false;
    }
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& known = MediaFileExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

std::vector<std::filesystem::path> MediaFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // An error from opening or advancing the listing ends the loop quietly, and whatever was found
    // so far is kept; a folder that cannot be opened gives an empty list.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (path.filename().string().starts_with('.')) {
            continue;  // hidden, and the temporary files of outputs being written
        }
        std::error_code kind;
        if (entry->is_directory(kind)) {
            // A link to a folder may lead back up: only real subfolders are entered.
            if (!entry->is_symlink(kind)) {
                folders.push_back(path);
            }
        } else if (entry->is_regular_file(kind) && IsMediaFileName(path)) {
            files.push_back(path);
        }
    }
    // A folder's own files come first, sorted, then each subfolder's files in sorted folder order,
    // depth first. The result is the same on every run, whatever order the system lists entries
    // in.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::filesystem::path& below : folders) {
        std::vector<std::filesystem::path> inner = MediaFilesIn(below);
        files.insert(files.end(), inner.begin(), inner.end());
    }
    return files;
}

}  // namespace quillo::app
