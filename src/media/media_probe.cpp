/*
 * Opens a media file, or takes an already open format context, and reports what it holds: file
 * size, stream counts, the first audio, video and subtitle stream and any cover art, container
 * tags and per-stream codec details. LoadFile and AttachContext both end in AnalyzeStreams, which
 * caches the counts and first indexes that StreamOfKind and IsStreamOfType check indexes against.
 * CloseFile resets all of them to -1. Getters first pass RequireFile, and ReportError both logs a
 * failure and keeps it as lastErrorMessage_.
 */
#include "media/media_probe.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <filesystem>
#include <mutex>

#include "media/codec_lock.h"
#include "media/library_bindings.h"
#include "media/library_error.h"
#include "media/library_loader.h"
#include "media/log_level.h"
#include "media/logger.h"
#include "media/media_error.h"
#include "media/media_text.h"
#include "media/media_url.h"

namespace quillo::media {

namespace {

constexpr AVRational Microseconds = {1, 1'000'000};

// Bit rates are 64-bit in the library but 32-bit here; a rate above INT32_MAX is reported as
// INT32_MAX rather than wrapping.
std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The number a metadata value starts with ("2009-05-01" gives 2009, "7/12" gives 7); 0 when
// it starts with none.
std::int32_t LeadingNumber(const std::string& text) {
    std::int32_t number = 0;
    // from_chars takes no leading spaces or plus sign and reports an error on overflow, so "
    // 2009", "+7" and a number beyond int32 all give 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} ? number : 0;
}

// Seconds since 1970 of the container's creation time tag; 0 when it has none.
std::int64_t CreationTime(const AVDictionary* metadata) {
    const std::string text = MetadataValue(metadata, "creation_time", "");
    std::int64_t microseconds = 0;
    // Flag 0 asks av_parse_time for a date rather than a duration, giving microseconds since 1970.
    // A tag it cannot parse gives 0, like a missing one.
    if (text.empty() || lib::avutil.av_parse_time(&microseconds, text.c_str(), 0) < 0) {
        return 0;
    }
    // Integer division truncates toward zero, so a time before 1970 rounds up to the whole second.
    return microseconds / 1'000'000;
}

// -1 marks an unknown time. Otherwise, for example, 900 in a 1/90000 time base gives 10000
// microseconds.
std::int64_t RescaledToMicroseconds(std::int64_t value, AVRational timeBase) {
    return value == AV_NOPTS_VALUE ? -1 : lib::avutil.av_rescale_q(value, timeBase, Microseconds);
}

// A time base with a zero denominator cannot be rescaled; it is mended in place.
void MendTimeBase(AVStream& stream) {
    if (stream.time_base.den == 0) {
        // {1, 0} becomes {1, 1} and {0, 0} becomes {0, 1}. The change is written into the file's
        // own stream, so later readers see the mended base too.
        stream.time_base.den = stream.time_base.num != 0 ? stream.time_base.num : 1;
    }
}

template <typename Info>
void FillCommonStreamInfo(Info& info, AVStream& stream) {
    info.Language = MetadataValue(stream.metadata, "language", "");
    info.CodecName = CodecDescription(*stream.codecpar, false);
    info.StartTime = stream.start_time;
    // Mended before the two rescales below, which divide by its denominator; StartTime and
    // Duration stay in the stream's own units.
    MendTimeBase(stream);
    info.StartTimeUs = RescaledToMicroseconds(stream.start_time, stream.time_base);
    info.Duration = stream.duration;
    info.DurationUs = RescaledToMicroseconds(stream.duration, stream.time_base);
    info.BitRate = ClampToInt32(stream.codecpar->bit_rate);
}

}  // namespace

// A video stream flagged as an attached picture. AnalyzeStreams leaves such streams out of the
// video count, which keeps the first video stream from ever pointing at cover art.
bool IsCoverArt(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

MediaProbe::MediaProbe() {
    // No file yet: with context_ null, this sets every count and index to -1.
    AnalyzeStreams();
}

MediaProbe::~MediaProbe() {
    MediaProbe::CloseFile();
}

void MediaProbe::CheckLibraries() const {
    const LibraryLoader& loader = LibraryLoaderInstance();
    if (!loader.LibraryLoaded(LibraryIndex::avcodec)) {
        throw MediaError("LibAVCodec not loaded.");
    }
    if (!loader.LibraryLoaded(LibraryIndex::avformat)) {
        throw MediaError("LibAVFormat not loaded.");
    }
    if (!loader.LibraryLoaded(LibraryIndex::avutil)) {
        throw MediaError("LibAVUtil not loaded.");
    }
    if (!loader.LibraryLoaded(LibraryIndex::swscale)) {
        throw MediaError("LibSwScale not loaded.");
    }
}

bool MediaProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
    // Throws before anything is closed, so a missing library leaves a previously loaded file in
    // place. After that the old file is closed first, and every failure below leaves none loaded.
    CheckLibraries();
    CloseFile();

    const AVInputFormat* format = nullptr;
    if (!formatName.empty()) {
        format = lib::avformat.av_find_input_format(formatName.c_str());
        if (format == nullptr) {
            // Set directly rather than through ReportError, so this failure is not logged.
            lastErrorMessage_ = "Unknown input format: " + formatName;
            return false;
        }
    }

    AVFormatContext* context = lib::avformat.avformat_alloc_context();
    if (context == nullptr) {
        ReportError(AV_LOG_ERROR, FormatLibraryError(fileName, AVERROR(ENOMEM)));
        return false;
    }
    context->flags |= AVFMT_FLAG_NONBLOCK;
    const int opened = input_.Open(MakeMediaURL(fileName), format, nullptr, context);
    if (opened < 0) {
        ReportError(AV_LOG_ERROR, FormatLibraryError(fileName, opened));
        CloseFile();
        return false;
    }
    context_ = input_.Context();

    int analysed;
    {
        // Held only around stream analysis, which may open decoders, so that step is serialised
        // with other code that takes CodecLock.
        std::scoped_lock lock(CodecLock());
        analysed = lib::avformat.avformat_find_stream_info(context_, nullptr);
    }
    if (analysed < 0) {
        lastErrorMessage_ = fileName + ": could not find codec parameters";
        CloseFile();
        return false;
    }
    AnalyzeStreams();
    // Stored only after a successful analysis, since CloseFile above cleared it.
    forcedFormatName_ = formatName;
    return true;
}

void MediaProbe::CloseFile() {
    forcedFormatName_.clear();
    input_.Close();
    context_ = nullptr;
    // context_ is cleared first so that AnalyzeStreams resets the counts and indexes to -1.
    AnalyzeStreams();
}

void MediaProbe::AttachContext(AVFormatContext* context) {
    CheckLibraries();
    CloseFile();
    // The caller's context is used as is, without the stream analysis LoadFile runs.
    context_ = context;
    AnalyzeStreams();
}

void MediaProbe::AnalyzeStreams() {
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    coverArtStream_ = -1;
    if (context_ == nullptr) {
        return;
    }

    const std::int64_t contextSize =
        context_->pb != nullptr ? lib::avformat.avio_size(context_->pb) : 0;
    fileSize_ = contextSize;
    // A size of 0 or below, or no I/O context at all, falls back to the file system. For a URL
    // that is not a local regular file, fileSize_ keeps that value; a failed size query gives -1.
    if (contextSize <= 0) {
        // Some containers report no size; a local file still has one.
        std::error_code error;
        const std::filesystem::path path = MediaURLToFileName(context_->url ? context_->url : "");
        if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
            const auto size = std::filesystem::file_size(path, error);
            fileSize_ = error ? -1 : static_cast<std::int64_t>(size);
        }
    }

    streamCount_ = static_cast<int>(context_->nb_streams);
    programCount_ = static_cast<int>(context_->nb_programs);
    // Counts start at 0 only once a file is present, so -1 means no file and 0 means none of that
    // kind.
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (int index = 0; index < streamCount_; ++index) {
        const AVStream& stream = *context_->streams[index];
        if (IsCoverArt(stream)) {
            // A picture that tags carry, not a video: counted on its own.
            if (coverArtStream_ < 0) {
                coverArtStream_ = index;
            }
            continue;
        }
        switch (stream.codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                ++videoStreamCount_;
                if (firstVideoStream_ < 0) {
                    firstVideoStream_ = index;
                }
                break;
            case AVMEDIA_TYPE_AUDIO:
                ++audioStreamCount_;
                if (firstAudioStream_ < 0) {
                    firstAudioStream_ = index;
                }
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                ++subtitleStreamCount_;
                if (firstSubtitleStream_ < 0) {
                    firstSubtitleStream_ = index;
                }
                break;
            default:
                break;
        }
    }
}

bool MediaProbe::RequireFile() {
    if (context_ == nullptr) {
        ReportError(AV_LOG_WARNING, "file not loaded.");
        return false;
    }
    return true;
}

FileStreamInfo MediaProbe::GetFileInfo() {
    FileStreamInfo info;
    if (!RequireFile()) {
        return info;
    }
    // Container times are in the library's AV_TIME_BASE units, microseconds; -1 stands for
    // unknown.
    info.StartTime = context_->start_time == AV_NOPTS_VALUE ? -1 : context_->start_time;
    info.Duration = context_->duration == AV_NOPTS_VALUE ? -1 : context_->duration;
    info.BitRate = ClampToInt32(context_->bit_rate);
    // The container fields of old are metadata tags now.
    const AVDictionary* metadata = context_->metadata;
    info.Timestamp = CreationTime(metadata);
    // A date tag wins over a year tag; "2009-05-01" gives 2009, and neither tag gives 0.
    info.Year = LeadingNumber(MetadataValue(metadata, "date", MetadataValue(metadata, "year", "")));
    info.Track = LeadingNumber(MetadataValue(metadata, "track", ""));
    info.Title = MetadataValue(metadata, "title", "");
    info.Author = MetadataValue(metadata, "author", MetadataValue(metadata, "artist", ""));
    info.Copyright = MetadataValue(metadata, "copyright", "");
    info.Comment = MetadataValue(metadata, "comment", "");
    info.Album = MetadataValue(metadata, "album", "");
    info.Genre = MetadataValue(metadata, "genre", "");
    return info;
}

AVStream* MediaProbe::StreamOfKind(int streamIndex, AVMediaType kind) {
    if (!RequireFile()) {
        return nullptr;
    }
    const bool audio = kind == AVMEDIA_TYPE_AUDIO;
    // A negative index means the first stream of that kind, cover art excluded. An explicit index
    // naming a cover art stream still passes the type check below as video.
    if (streamIndex < 0) {
        streamIndex = audio ? firstAudioStream_ : firstVideoStream_;
        if (streamIndex < 0) {
            ReportError(AV_LOG_ERROR, audio ? "no audio stream." : "no video stream.");
            return nullptr;
        }
    }
    if (streamIndex >= streamCount_) {
        ReportError(AV_LOG_ERROR, "stream index #" + std::to_string(streamIndex) + " is invalid.");
        return nullptr;
    }
    AVStream* stream = context_->streams[streamIndex];
    if (stream->codecpar->codec_type != kind) {
        ReportError(AV_LOG_ERROR, "stream #" + std::to_string(streamIndex) + " is not " +
                                      (audio ? "audio" : "video") + " stream.");
        return nullptr;
    }
    return stream;
}

AudioStreamInfo MediaProbe::GetAudioInfo(int streamIndex) {
    AudioStreamInfo info;
    AVStream* stream = StreamOfKind(streamIndex, AVMEDIA_TYPE_AUDIO);
    if (stream == nullptr) {
        return info;
    }
    FillCommonStreamInfo(info, *stream);
    const AVCodecParameters& codec = *stream->codecpar;
    info.Channels = codec.ch_layout.nb_channels;
    info.SampleRate = codec.sample_rate;
    info.SampleFormat = codec.format;
    return info;
}

VideoStreamInfo MediaProbe::GetVideoInfo(int streamIndex) {
    VideoStreamInfo info;
    AVStream* stream = StreamOfKind(streamIndex, AVMEDIA_TYPE_VIDEO);
    if (stream == nullptr) {
        return info;
    }
    FillCommonStreamInfo(info, *stream);
    const AVCodecParameters& codec = *stream->codecpar;
    info.Height = codec.height;
    info.Width = codec.width;
    // Sample aspect times width over height: 720x576 with a sample aspect of 16/15 gives 1.333. It
    // is 0 when the sample aspect is unknown or the height is 0.
    info.DisplayAspect =
        codec.sample_aspect_ratio.num == 0 || codec.height == 0
            ? 0.0F
            : static_cast<float>(av_q2d(codec.sample_aspect_ratio) * codec.width / codec.height);
    info.PixelFormat = codec.format;
    info.FrameRateNum = stream->r_frame_rate.num;
    info.FrameRateDen = stream->r_frame_rate.den;
    info.Picture = SourcePictureOf(*stream);
    return info;
}

std::string MediaProbe::FileName() {
    if (!RequireFile()) {
        return {};
    }
    return MediaURLToFileName(context_->url != nullptr ? context_->url : "");
}

std::string MediaProbe::FormatName() {
    if (!RequireFile()) {
        return {};
    }
    return context_->iformat != nullptr ? context_->iformat->name : "";
}

bool MediaProbe::IsStreamOfType(int streamIndex, AVMediaType kind) {
    if (!RequireFile()) {
        return false;
    }
    // Unlike StreamOfKind, this rejects a negative index rather than taking it as the first stream
    // of the kind.
    if (streamIndex < 0 || streamIndex >= streamCount_) {
        ReportError(AV_LOG_ERROR, "stream index #" + std::to_string(streamIndex) + " is invalid.");
        return false;
    }
    return context_->streams[streamIndex]->codecpar->codec_type == kind;
}

bool MediaProbe::IsAudioStream(int streamIndex) {
    return IsStreamOfType(streamIndex, AVMEDIA_TYPE_AUDIO);
}

bool MediaProbe::IsVideoStream(int streamIndex) {
    return IsStreamOfType(streamIndex, AVMEDIA_TYPE_VIDEO);
}

// Logs at the logger level that matches the library level given, and keeps the text as
// lastErrorMessage_.
void MediaProbe::ReportError(int libraryLevel, const std::string& text) {
    LoggerInstance().Log(this, LogLevelOfLibraryLevel(libraryLevel), text);
    lastErrorMessage_ = text;
}

}  // namespace quillo::media
