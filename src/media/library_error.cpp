/*
 * Turns a media library error code into text in two ways. FormatLibraryError uses a fixed table of
 * English wording and needs no loaded library; LibraryErrorText asks avutil through its binding
 * table.
 */
#include "media/library_error.h"

#include <cerrno>

#include "media/library_bindings.h"

extern "C" {
#include <libavutil/error.h>
}

namespace quillo::media {

namespace {

// Several codes stand for one meaning; each meaning keeps the text users have always seen.
const char* ErrorText(int code) {
    // AVERROR(e) is the negated errno value, and tags such as AVERROR_EOF are separate negative
    // codes, so the codes grouped under one text are distinct. Two cases with equal values would
    // not compile.
    switch (code) {
        case AVERROR(ENOENT):
            return "No such file or directory";
        case AVERROR(EIO):
            return "I/O error";
        case AVERROR(ENOMEM):
            return "Not enough memory";
        case AVERROR(EINVAL):
        case AVERROR_INVALIDDATA:
            return "Invalid data found when processing input";
        case AVERROR(EPIPE):
        case AVERROR_EOF:
            return "End of file";
        case AVERROR(EDOM):
            return "Number syntax expected in filename";
        case AVERROR(EILSEQ):
        case AVERROR_DEMUXER_NOT_FOUND:
            return "Unknown format";
        case AVERROR(EPROTONOSUPPORT):
        case AVERROR_PROTOCOL_NOT_FOUND:
            return "Unsupported network protocol";
        case AVERROR_PATCHWELCOME:
            return "Not yet implemented in FFmpeg";
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return "Permission denied";
        case AVERROR(EISDIR):
            return "Is a directory";
        case AVERROR(ENOTDIR):
            return "Not a directory";
        // What writing an output can run into.
        case AVERROR(ENOSPC):
            return "No space left on device";
        case AVERROR(EFBIG):
            return "File too large";
        case AVERROR(EROFS):
            return "Read-only file system";
        // A batch holds every queued source open.
        case AVERROR(EMFILE):
        case AVERROR(ENFILE):
            return "Too many open files";
        default:
            return nullptr;
    }
}

}  // namespace

std::string FormatLibraryError(std::string_view name, int code) {
    std::string result(name);
    result += ": ";
    if (const char* text = ErrorText(code)) {
        result += text;
    } else {
        // Codes outside the table, positive ones included, keep their number: a code c gives
        // "name: Error number c occurred".
        result += "Error number " + std::to_string(code) + " occurred";
    }
    return result;
}

std::string LibraryErrorText(int code) {
    // Zero-filled, so the returned string is terminated within the buffer.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    lib::avutil.av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace quillo::media
