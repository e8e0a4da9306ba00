/*
 * Exercises MediaProbe by loading fixture files with LoadFile and then checking its stream counts,
 * the per-stream and per-file info structs, and the CRLF-separated info text. Failures are read
 * back through LastErrorMessage and through neutral results: -1 for numbers and empty strings for
 * text. The fixture loads the system libraries before each test and owns a temporary folder whose
 * owner permissions are put back in TearDown. Some tests open a context themselves with MediaInput
 * and pass it in through AttachContext, to check that the probe describes it and that CloseFile
 * leaves it open. Others compare results with the ffprobe command-line tool, load randomly damaged
 * copies, fork to drop root rights, or point the library loader at a folder where a player library
 * fails to load.
 */
#include "media/media_probe.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_path.h"
#include "media/library_bindings.h"
#include "media/library_loader.h"
#include "media/logger.h"
#include "media/media_error.h"
#include "media/media_input.h"
#include "media/system_libraries.h"
#include "support/temp_folder.h"

namespace quillo::media {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;

// True when part occurs anywhere in text. An empty part always counts as found, since find returns
// 0 for it.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Member order matters: temp_ is built before folder_ binds to its path, and probe_ is declared
// last, so it is destroyed first, before the temporary folder goes.
class MediaProbeTest : public ::testing::Test {
protected:
    // Every test needs the library bindings before any MediaProbe call; the one test that must run
    // without them uses a plain TEST instead of this fixture.
    void SetUp() override { testing::LoadSystemLibraries(); }
    // gtest calls this before the fixture's members are destroyed, so the folder has its owner
    // rights back by the time temp_ is torn down. Adding the rights rather than replacing them
    // keeps any group or other bits a test has set.
    void TearDown() override {
        // A test may have taken the folder's permissions away.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    }

    // Resolves the fixture name and loads it into probe_. A failed load is a non-fatal expectation
    // that carries the probe's own error text, so the test goes on. The returned path is used to
    // compare with FileName and with the size the file system reports.
    std::string Load(const std::string& fixture) {
        const std::string path = FixturePath(fixture).string();
        EXPECT_TRUE(probe_.LoadFile(path)) << fixture << ": " << probe_.LastErrorMessage();
        return path;
    }

    quillo::testing::TempFolder temp_;
    // Bound after temp_ is built, because members are initialised in declaration order.
    const fs::path& folder_ = temp_.Path();
    MediaProbe probe_;
};

// Expected coded picture size and container duration of one clip, in seconds.
struct ClipCase {
    const char* file;
    int width;
    int height;
    double seconds;
};

TEST_F(MediaProbeTest, DescribesEachClip) {
    // Every clip holds exactly one video and one audio stream at 25 fps. odd_size.mp4 checks a
    // frame size that is not a multiple of two, and it lasts 2 s instead of 3 s.
    const ClipCase cases[] = {{"clip.mp4", 320, 240, 3.0},
                              {"clip.avi", 320, 240, 3.0},
                              {"clip.mkv", 320, 240, 3.0},
                              {"clip.ts", 320, 240, 3.0},
                              {"odd_size.mp4", 175, 97, 2.0}};
    for (const ClipCase& clip : cases) {
        SCOPED_TRACE(clip.file);
        const std::string path = Load(clip.file);
        EXPECT_EQ(probe_.StreamCount(), 2);
        EXPECT_EQ(probe_.VideoStreamCount(), 1);
        EXPECT_EQ(probe_.AudioStreamCount(), 1);
        EXPECT_EQ(probe_.SubtitleStreamCount(), 0);
        EXPECT_GE(probe_.FirstVideoStream(), 0);
        EXPECT_GE(probe_.FirstAudioStream(), 0);
        EXPECT_EQ(probe_.FileSize(), static_cast<std::int64_t>(fs::file_size(path)));
        EXPECT_EQ(probe_.FileName(), path);

        // An index of -1 asks for the first stream of that kind, as the test for files without
        // video also shows.
        const VideoStreamInfo video = probe_.GetVideoInfo(-1);
        EXPECT_EQ(video.Width, clip.width);
        EXPECT_EQ(video.Height, clip.height);
        // The frame rate is a rational, so it is checked as a quotient. For example 25/1 and 50/2
        // both give exactly 25.0, which makes an exact comparison sound.
        EXPECT_EQ(video.FrameRateNum * 1.0 / video.FrameRateDen, 25.0);
        EXPECT_FALSE(video.CodecName.empty());

        const AudioStreamInfo audio = probe_.GetAudioInfo(-1);
        EXPECT_GT(audio.SampleRate, 0);
        EXPECT_GT(audio.Channels, 0);

        const FileStreamInfo file = probe_.GetFileInfo();
        // Duration is in microseconds: 3 000 000 / 1e6 = 3.0 s. The 0.15 s tolerance allows for
        // the way each container rounds its length.
        EXPECT_NEAR(file.Duration / 1e6, clip.seconds, 0.15);

        const std::string text = probe_.GetInfoText();
        // The info text opens with the file name line, and every line ends in CR LF, including the
        // last one.
        EXPECT_TRUE(text.starts_with("File Name: " + path + "\r\n")) << text;
        EXPECT_TRUE(text.ends_with("\r\n"));
        EXPECT_TRUE(Contains(text, "Stream #0")) << text;
        EXPECT_TRUE(Contains(text, "Stream #1")) << text;
        EXPECT_TRUE(Contains(text, ", 25 fps")) << text;
    }
}

TEST_F(MediaProbeTest, FileWithoutVideoGivesNeutralVideoInfo) {
    Load("tagged.mp3");
    EXPECT_EQ(probe_.FirstVideoStream(), -1);
    EXPECT_EQ(probe_.VideoStreamCount(), 0);

    // Collects what the logger receives while the one failing query runs. The handler also checks
    // that the probe is the sender and that the level is error.
    std::vector<std::string> logged;
    LoggerInstance().SetOnLog(
        [&](const MediaComponent* sender, std::uint32_t, LogLevel level, const std::string& text) {
            EXPECT_EQ(sender, &probe_);
            EXPECT_EQ(level, LogLevel::llError);
            logged.push_back(text);
        });
    const VideoStreamInfo video = probe_.GetVideoInfo(-1);
    // The handler captures logged by reference, so it is cleared before that vector goes out of
    // scope and before other code logs anything.
    LoggerInstance().SetOnLog({});

    // A file without video yields the neutral structure: -1 for every size and duration and an
    // empty codec name.
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.Height, -1);
    EXPECT_EQ(video.DisplayAspect, -1.0F);
    EXPECT_EQ(video.DurationUs, -1);
    EXPECT_EQ(video.CodecName, "");
    EXPECT_EQ(probe_.LastErrorMessage(), "no video stream.");
    // Exactly one entry was logged, so the error is reported once per query and not once per
    // field.
    EXPECT_EQ(logged, std::vector<std::string>{"no video stream."});
}

TEST_F(MediaProbeTest, QueriesOfTheWrongKindOrIndexAreRefused) {
    Load("clip.mp4");
    const int video = probe_.FirstVideoStream();
    const int audio = probe_.FirstAudioStream();

    // Asking for the wrong kind of stream names the stream's index in the error text, while an
    // index outside the file gives a different message.
    EXPECT_EQ(probe_.GetAudioInfo(video).SampleRate, -1);
    EXPECT_EQ(probe_.LastErrorMessage(),
              "stream #" + std::to_string(video) + " is not audio stream.");
    EXPECT_EQ(probe_.GetVideoInfo(audio).Width, -1);
    EXPECT_EQ(probe_.LastErrorMessage(),
              "stream #" + std::to_string(audio) + " is not video stream.");
    EXPECT_EQ(probe_.GetVideoInfo(7).Width, -1);
    EXPECT_EQ(probe_.LastErrorMessage(), "stream index #7 is invalid.");
    // clip.mp4 has two streams, numbered 0 and 1, so 2 is the first index that is invalid.
    EXPECT_FALSE(probe_.IsAudioStream(2));
    EXPECT_EQ(probe_.LastErrorMessage(), "stream index #2 is invalid.");
    // In the Is*Stream queries -1 does not mean the first stream of a kind; it is simply not a
    // video stream.
    EXPECT_FALSE(probe_.IsVideoStream(-1));
    EXPECT_TRUE(probe_.IsVideoStream(video));
    EXPECT_TRUE(probe_.IsAudioStream(audio));
}

TEST_F(MediaProbeTest, WithoutAFileEveryQueryIsNeutral) {
    // A freshly built probe has no file, so every count and the size are -1.
    EXPECT_EQ(probe_.StreamCount(), -1);
    EXPECT_EQ(probe_.FileSize(), -1);
    EXPECT_EQ(probe_.FirstAudioStream(), -1);

    EXPECT_EQ(probe_.GetInfoText(), "");
    // GetInfoText sets the not-loaded message, and the later queries leave it as it is.
    EXPECT_EQ(probe_.LastErrorMessage(), "file not loaded.");
    const FileStreamInfo file = probe_.GetFileInfo();
    EXPECT_EQ(file.Duration, -1);
    EXPECT_EQ(file.BitRate, -1);
    EXPECT_EQ(file.Title, "");
    EXPECT_EQ(probe_.GetAudioInfo(0).Channels, -1);
    EXPECT_EQ(probe_.FileName(), "");
    EXPECT_EQ(probe_.FormatName(), "");
    EXPECT_FALSE(probe_.IsVideoStream(0));
    EXPECT_EQ(probe_.LastErrorMessage(), "file not loaded.");
}

// Tags are read into named fields: the artist tag ends up in Author, and the track tag is parsed
// into the integer 7.
TEST_F(MediaProbeTest, Id3TagsShowUnderTheirMeaning) {
    Load("tagged.mp3");
    const FileStreamInfo file = probe_.GetFileInfo();
    EXPECT_EQ(file.Title, "Tagged title");
    EXPECT_EQ(file.Author, "Tagged artist");
    EXPECT_EQ(file.Album, "Tagged album");
    EXPECT_EQ(file.Genre, "Speech");
    EXPECT_EQ(file.Track, 7);

    const std::string text = probe_.GetInfoText();
    EXPECT_TRUE(Contains(text, "\r\nMetadata:\r\n")) << text;
    // Tag names are padded to 16 characters before the colon: "title" takes 5 plus 11 spaces, and
    // "artist" takes 6 plus 10.
    EXPECT_TRUE(Contains(text, "  title           : Tagged title\r\n")) << text;
    EXPECT_TRUE(Contains(text, "  artist          : Tagged artist\r\n")) << text;
    EXPECT_TRUE(Contains(text, "  album           : Tagged album\r\n")) << text;
    EXPECT_TRUE(Contains(text, "Format Name: mp3\r\n")) << text;
}

TEST_F(MediaProbeTest, NoMetadataLineWithoutTagsOrWithOnlyALanguage) {
    // A file without tags must not produce an empty Metadata heading.
    Load("no_metadata.avi");
    EXPECT_FALSE(Contains(probe_.GetInfoText(), "Metadata:")) << probe_.GetInfoText();

    // Only the transport stream's service names remain, under their program.
    Load("language_only.ts");
    const std::string text = probe_.GetInfoText();
    EXPECT_FALSE(Contains(text, "\r\nMetadata:")) << text;
    // Finds the stream line that carries the language, then moves past its CR LF (the +2) to check
    // that no indented Metadata block follows it. The language alone does not count as metadata.
    const auto languageLine = text.find("(eng), ");
    ASSERT_NE(languageLine, std::string::npos) << text;
    const auto nextLine = text.find("\r\n", languageLine) + 2;
    EXPECT_FALSE(text.substr(nextLine).starts_with("  Metadata:")) << text;
    // The language is still reported in the structure even though the text gives it no Metadata
    // block.
    EXPECT_EQ(probe_.GetAudioInfo(-1).Language, "eng");
}

TEST_F(MediaProbeTest, StreamLanguagesAndProgramsAreDescribed) {
    Load("clip.mkv");
    EXPECT_EQ(probe_.GetVideoInfo(-1).Language, "eng");
    EXPECT_EQ(probe_.GetAudioInfo(-1).Language, "fre");
    EXPECT_TRUE(Contains(probe_.GetInfoText(), "(eng)")) << probe_.GetInfoText();

    Load("programs.ts");
    // programs.ts holds two programs over four streams.
    EXPECT_EQ(probe_.ProgramCount(), 2);
    EXPECT_EQ(probe_.StreamCount(), 4);
    const std::string text = probe_.GetInfoText();
    std::size_t programLines = 0;
    // Counts the program headings. Advancing at by one after each hit moves the search past that
    // match, so no heading is counted twice.
    for (std::size_t at = 0; (at = text.find("\r\nProgram ", at)) != std::string::npos; ++at) {
        ++programLines;
    }
    EXPECT_EQ(programLines, 2U) << text;
    for (int stream = 0; stream < 4; ++stream) {
        // Each stream header carries a hex id after its number. find equal to rfind means the
        // header occurs exactly once in the text.
        const std::string head = "Stream #" + std::to_string(stream) + "[0x";
        EXPECT_TRUE(Contains(text, head)) << text;
        // Listed under its program only, not again at the end.
        EXPECT_EQ(text.find(head), text.rfind(head)) << text;
    }
    // No line may show the unknown marker on both sides of the @ sign.
    EXPECT_FALSE(Contains(text, "N/A@N/A")) << text;
}

TEST_F(MediaProbeTest, StreamKindsAndAudioParameters) {
    Load("two_audio.mp4");
    EXPECT_EQ(probe_.AudioStreamCount(), 2);
    const AudioStreamInfo first = probe_.GetAudioInfo(probe_.FirstAudioStream());
    // The second audio stream is taken to be the one just after the first, and the two streams
    // differ in length.
    const AudioStreamInfo second = probe_.GetAudioInfo(probe_.FirstAudioStream() + 1);
    EXPECT_NEAR(first.DurationUs / 1e6, 2.0, 0.15);
    EXPECT_NEAR(second.DurationUs / 1e6, 4.0, 0.15);

    Load("surround.mka");
    const AudioStreamInfo surround = probe_.GetAudioInfo(-1);
    EXPECT_EQ(surround.Channels, 6);
    EXPECT_EQ(surround.SampleRate, 48000);
    // Only the first three characters are compared, so any codec name that starts with ac3 passes.
    EXPECT_EQ(surround.CodecName.substr(0, 3), "ac3");

    Load("subtitles.mkv");
    EXPECT_EQ(probe_.SubtitleStreamCount(), 1);
    EXPECT_GE(probe_.FirstSubtitleStream(), 0);
    // The subtitle codec name appears in its stream line.
    EXPECT_TRUE(Contains(probe_.GetInfoText(), "Subtitle: dvd_subtitle")) << probe_.GetInfoText();
}

// An attached picture in a song does not count as video, not even as the first video stream.
// CoverArtStream still gives its index, and GetVideoInfo describes it like a picture.
TEST_F(MediaProbeTest, CoverArtIsNoVideo) {
    for (const char* song : {"song.mp3", "song.flac"}) {
        SCOPED_TRACE(song);
        Load(song);
        EXPECT_EQ(probe_.VideoStreamCount(), 0);
        EXPECT_EQ(probe_.FirstVideoStream(), -1);
        EXPECT_EQ(probe_.AudioStreamCount(), 1);
        ASSERT_GE(probe_.CoverArtStream(), 0);
        const VideoStreamInfo cover = probe_.GetVideoInfo(probe_.CoverArtStream());
        EXPECT_EQ(cover.Width, 300);
        EXPECT_EQ(cover.Height, 300);
        EXPECT_TRUE(Contains(probe_.GetInfoText(), "300x300 [SAR 1:1 DAR 1:1] (cover art)"))
            << probe_.GetInfoText();
    }
    // A video is video, and has no cover.
    Load("clip.mp4");
    EXPECT_EQ(probe_.VideoStreamCount(), 1);
    // A real video stream is never reported as cover art, so a clip has none.
    EXPECT_EQ(probe_.CoverArtStream(), -1);
}

TEST_F(MediaProbeTest, UnknownDurationIsMinusOneAndNotAvailable) {
    // A raw elementary stream has no container duration: the structure gives -1 and the text
    // prints N/A.
    Load("raw.h264");
    EXPECT_EQ(probe_.GetFileInfo().Duration, -1);
    EXPECT_TRUE(Contains(probe_.GetInfoText(), "\r\nDuration: N/A\r\n")) << probe_.GetInfoText();
}

// The second argument forces the input format, and the probe keeps that name next to the format it
// reports.
TEST_F(MediaProbeTest, ForcedFormatIsUsedAndRemembered) {
    const std::string path = FixturePath("clip.ts").string();
    ASSERT_TRUE(probe_.LoadFile(path, "mpegts")) << probe_.LastErrorMessage();
    EXPECT_EQ(probe_.ForcedFormatName(), "mpegts");
    EXPECT_EQ(probe_.FormatName(), "mpegts");

    // A load that fails releases the file loaded before and clears the forced name, so the probe
    // ends up as if nothing had been loaded.
    EXPECT_FALSE(probe_.LoadFile(path, "no-such-format"));
    EXPECT_EQ(probe_.LastErrorMessage(), "Unknown input format: no-such-format");
    EXPECT_EQ(probe_.Context(), nullptr);  // the first file was released
    EXPECT_EQ(probe_.ForcedFormatName(), "");
    EXPECT_EQ(probe_.StreamCount(), -1);
}

TEST_F(MediaProbeTest, FilesThatAreNotMediaAreRefusedWithTheirName) {
    // A directory whose name looks like a media file must be refused like any other non-media
    // path.
    fs::create_directory(folder_ / "a directory.mp4");
    // Each case is a path and the required end of the error message. An empty end matches every
    // message, so for those cases only the path prefix is checked.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {FixturePath("truncated.mp4").string(), ""},
        {FixturePath("not_media.txt").string(), ""},
        {FixturePath("empty.bin").string(), ""},
        {(folder_ / "missing.mp4").string(), ": No such file or directory"},
        {(folder_ / "missing:name.mp4").string(), ": No such file or directory"},
        {"relative:missing.mp4", ": No such file or directory"},
        {(folder_ / "a directory.mp4").string(), ""},
    };
    // Each refusal also leaves no open context behind.
    for (const auto& [path, ending] : cases) {
        EXPECT_FALSE(probe_.LoadFile(path)) << path;
        EXPECT_TRUE(probe_.LastErrorMessage().starts_with(path + ": "))
            << probe_.LastErrorMessage();
        EXPECT_TRUE(probe_.LastErrorMessage().ends_with(ending)) << probe_.LastErrorMessage();
        EXPECT_EQ(probe_.Context(), nullptr);
    }
}

TEST_F(MediaProbeTest, UnreadableFileIsRefused) {
    // Only the file's own permissions stand in the way.
    fs::permissions(folder_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const fs::path path = folder_ / "locked.mp4";
    fs::copy_file(FixturePath("clip.mp4"), path);
    // With no permissions at all on the file, only the file's own mode blocks the read.
    fs::permissions(path, fs::perms::none);
    // The three conditions are bundled in one call so that the child process can fold them into
    // one exit code.
    const auto refused = [&] {
        return !probe_.LoadFile(path.string()) &&
               probe_.LastErrorMessage().starts_with(path.string() + ": ") &&
               probe_.Context() == nullptr;
    };
    // A user other than root can test the refusal directly.
    if (geteuid() != 0) {
        EXPECT_TRUE(refused()) << probe_.LastErrorMessage();
        return;
    }
    // Root reads anything: try as an ordinary user, in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped first, because once the user id is no longer root, setgid would be
        // refused.
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        // Exit code 2 means dropping rights failed, 0 means the file was refused, and 1 means it
        // loaded. _exit skips the exit handlers and static destructors, so the parent's fixture
        // alone cleans up the folder.
        _exit(!dropped ? 2 : refused() ? 0 : 1);
    }
    int status = 0;
    // The parent requires a normal exit with code 0; a signal or any other code fails the test.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MediaProbeTest, AnyFileNameOpens) {
    // The names cover colons, accented and symbol characters, and raw bytes. Each is copied from
    // the same clip.
    const std::vector<std::string> names = {"a:b.mp4", "été ü €.mp4", "\xff\xfe name.mp4",
                                            "clip:1.avi", "unicode:x.mp4"};
    for (const std::string& name : names) {
        const fs::path path = folder_ / name;
        fs::copy_file(FixturePath("clip.mp4"), path);
        // Relative names too: the colon then comes first.
        const fs::path previous = fs::current_path();
        fs::current_path(folder_);
        const bool loaded = probe_.LoadFile(name);
        fs::current_path(previous);
        ASSERT_TRUE(loaded) << name << ": " << probe_.LastErrorMessage();
        // FileName returns the name exactly as it was passed in, not the resolved path.
        EXPECT_EQ(probe_.FileName(), name);
        EXPECT_EQ(probe_.FileSize(), static_cast<std::int64_t>(fs::file_size(path)));
        EXPECT_EQ(probe_.StreamCount(), 2);

        // The same file, loaded again by its absolute path, must also open.
        ASSERT_TRUE(probe_.LoadFile(path.string())) << probe_.LastErrorMessage();
        EXPECT_EQ(probe_.FileName(), path.string());
    }
}

TEST_F(MediaProbeTest, ContainerWithoutASizeGetsItFromTheFileSystem) {
    const std::string path = FixturePath("clip.mp4").string();
    // The context is opened by MediaInput, so the probe only borrows it.
    MediaInput input;
    ASSERT_EQ(input.Open(path, nullptr, nullptr), 0);
    AVIOContext* io = input.Context()->pb;
    // With no I/O context, the size cannot come from the container and has to come from the file
    // system.
    input.Context()->pb = nullptr;  // as for formats that do their own I/O

    probe_.AttachContext(input.Context());
    EXPECT_EQ(probe_.FileSize(), static_cast<std::int64_t>(fs::file_size(path)));
    probe_.CloseFile();
    // The I/O context is put back before input goes out of scope, so input finds the context it
    // opened.
    input.Context()->pb = io;
}

TEST_F(MediaProbeTest, AttachedContextIsDescribedButNotClosed) {
    const std::string path = FixturePath("clip.mkv").string();
    MediaInput input;
    ASSERT_EQ(input.Open(path, nullptr, nullptr), 0);
    // Streams are filled in by the caller before the context is attached.
    ASSERT_GE(lib::avformat.avformat_find_stream_info(input.Context(), nullptr), 0);

    // CloseFile on an attached context lets go of it without closing it; the checks below show
    // that it stays open.
    probe_.AttachContext(input.Context());
    EXPECT_EQ(probe_.StreamCount(), 2);
    EXPECT_EQ(probe_.FormatName(), "matroska,webm");
    probe_.CloseFile();
    // Still open and usable by its owner.
    ASSERT_TRUE(input.IsOpen());
    // Its two streams are still there for the owner to use.
    EXPECT_EQ(input.Context()->nb_streams, 2U);
}

TEST_F(MediaProbeTest, ZeroOverZeroTimeBaseIsMendedBeforeRescaling) {
    const std::string path = FixturePath("clip.mp4").string();
    MediaInput input;
    ASSERT_EQ(input.Open(path, nullptr, nullptr), 0);
    ASSERT_GE(lib::avformat.avformat_find_stream_info(input.Context(), nullptr), 0);
    probe_.AttachContext(input.Context());
    AVStream* stream = input.Context()->streams[probe_.FirstVideoStream()];
    // A 0/0 time base would mean dividing by zero when the duration is rescaled.
    stream->time_base = {0, 0};

    const VideoStreamInfo video = probe_.GetVideoInfo(-1);

    // The probe rewrites the stream's time base in place to 0/1, and with a zero numerator the
    // duration rescales to 0 µs.
    EXPECT_EQ(stream->time_base.num, 0);
    EXPECT_EQ(stream->time_base.den, 1);
    EXPECT_EQ(video.DurationUs, 0);
    // The rest of the stream's description is unaffected.
    EXPECT_EQ(video.Width, 320);
}

// A few dozen damaged copies of the fixtures: each is refused or described, never a crash.
TEST_F(MediaProbeTest, DamagedFilesAreRefusedOrDescribed) {
    // The fixed seed makes the damage the same on every run, so a crash can be reproduced.
    std::mt19937 random(20261210);
    const char* sources[] = {"clip.mp4",   "clip.avi",    "clip.mkv",      "clip.ts",
                             "tagged.mp3", "programs.ts", "subtitles.mkv", "surround.mka"};
    int loaded = 0;
    int refused = 0;
    for (const char* source : sources) {
        std::ifstream in(FixturePath(source), std::ios::binary);
        const std::string original{std::istreambuf_iterator<char>(in), {}};
        // Five copies per source: copies 0, 2 and 4 have bytes flipped, and copies 1 and 3 are cut
        // short. Eight sources times five copies gives the 40 checked at the end.
        for (int copy = 0; copy < 5; ++copy) {
            std::string damaged = original;
            if (copy % 2 == 0) {
                // Flip bytes, more of them in the header where the structure is.
                for (int flip = 0; flip < 40; ++flip) {
                    // The first 20 flips land in the first 4096 bytes, or in the whole file if it
                    // is shorter; the last 20 land anywhere.
                    const std::size_t limit =
                        flip < 20 ? std::min<std::size_t>(4096, damaged.size()) : damaged.size();
                    damaged[random() % limit] = static_cast<char>(random());
                }
            } else {
                // The new length is below the original and can be 0.
                damaged.resize(random() % damaged.size());
            }
            // The copy number and the source name keep every damaged file distinct.
            const fs::path path = folder_ / ("damaged_" + std::to_string(copy) + "_" + source);
            // The temporary stream is flushed and closed at the end of this statement, before
            // LoadFile reads the file.
            std::ofstream(path, std::ios::binary) << damaged;
            if (probe_.LoadFile(path.string())) {
                ++loaded;
                // The results are discarded: these calls only need to run on a damaged file
                // without crashing.
                probe_.GetInfoText();
                probe_.GetFileInfo();
                // StreamCount is read again on each pass through the loop.
                for (int stream = 0; stream < probe_.StreamCount(); ++stream) {
                    probe_.GetAudioInfo(stream);
                    probe_.GetVideoInfo(stream);
                }
            } else {
                ++refused;
                // Every refusal must say why.
                EXPECT_FALSE(probe_.LastErrorMessage().empty());
            }
        }
    }
    // Every copy is either loaded or refused.
    EXPECT_EQ(loaded + refused, 40);
}

// The probe sees what an independent reader sees: ffprobe, run on the same files.
std::string RunFfprobe(const std::string& arguments) {
    // Stays empty if the shell cannot be started.
    std::string output;
    // Runs through the shell with stderr merged into stdout, so any ffprobe error text ends up in
    // the result.
    FILE* pipe = popen(("ffprobe -v error " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    // fgets reads at most 511 characters at a time; longer lines arrive in pieces and are joined
    // unchanged.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

TEST_F(MediaProbeTest, AgreesWithFfprobeOnStreamsAndDuration) {
    const char* files[] = {"clip.mp4",      "clip.avi",     "clip.mkv",        "clip.ts",
                           "programs.ts",   "tagged.mp3",   "two_audio.mp4",   "surround.mka",
                           "subtitles.mkv", "odd_size.mp4", "language_only.ts"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = Load(file);
        // Single quotes keep spaces and other shell characters in the path from being interpreted
        // by the shell.
        const std::string quoted = "'" + path + "'";
        std::string types;
        // Flat output has one line per stream of the form key="type". The text after '=' is kept
        // with its quotes, and the probe's list below is built to match it.
        std::istringstream lines(RunFfprobe("-show_entries stream=codec_type -of flat " + quoted));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("streams.")) {
                types += line.substr(line.find('=') + 1) + "\n";
            }
        }
        std::string ours;
        for (int stream = 0; stream < probe_.StreamCount(); ++stream) {
            const AVMediaType type = probe_.Context()->streams[stream]->codecpar->codec_type;
            // Any type other than video, audio or subtitle is written as data.
            ours += std::string(type == AVMEDIA_TYPE_VIDEO      ? "\"video\""
                                : type == AVMEDIA_TYPE_AUDIO    ? "\"audio\""
                                : type == AVMEDIA_TYPE_SUBTITLE ? "\"subtitle\""
                                                                : "\"data\"") +
                    "\n";
        }
        EXPECT_EQ(ours, types);

        const double seconds =
            std::stod(RunFfprobe("-show_entries format=duration -of csv=p=0 " + quoted));
        // Both durations are compared in whole milliseconds. For example, 3.0400 s becomes 3 040
        // 000 µs and then 3040, matching 3 040 000 / 1000 on the probe's side.
        const std::int64_t theirs = std::llround(seconds * 1e6) / 1000;
        EXPECT_EQ(probe_.GetFileInfo().Duration / 1000, theirs);
    }
}

// Files as phones, discs, camcorders and HDR cameras write them: the probe tells how their
// pictures are shown, and says it in words for the file information.
TEST_F(MediaProbeTest, RealWorldPicturesAreDescribedAsTheyAreShown) {
    // Expected rotation, sample aspect, displayed size, scan type, dynamic range, bit depth and
    // range for one file, together with phrases its description must contain.
    struct Case {
        const char* file;
        int rotation;
        AVRational sampleAspect;
        int shownWidth, shownHeight;
        bool interlaced;
        DynamicRange light;
        int bitDepth;
        bool fullRange;
        std::vector<std::string> words;
    };
    // The displayed size swaps width and height for a 90° or 270° rotation, and the sample aspect
    // stretches the width; for example 704 × 10/11 = 640.
    const std::vector<Case> cases = {
        {"phone_90.mp4",
         90,
         {1, 1},
         240,
         432,
         false,
         DynamicRange::drSdr,
         8,
         false,
         {"rotated 90\u00b0", "shown as 240x432", "progressive", "SDR, 8-bit"}},
        {"phone_180.mp4",
         180,
         {1, 1},
         432,
         240,
         false,
         DynamicRange::drSdr,
         8,
         false,
         {"rotated 180\u00b0", "shown as 432x240"}},
        {"phone_270.mp4",
         270,
         {1, 1},
         240,
         432,
         false,
         DynamicRange::drSdr,
         8,
         false,
         {"rotated 270\u00b0"}},
        {"dvd_pal_wide.vob",
         0,
         {64, 45},
         1024,
         576,
         false,
         DynamicRange::drSdr,
         8,
         false,
         {"pixels 64:45", "shown as 1024x576", "progressive"}},
        {"dvd_ntsc_interlaced.vob",
         0,
         {8, 9},
         640,
         480,
         true,
         DynamicRange::drSdr,
         8,
         false,
         {"pixels 8:9", "interlaced, top field first"}},
        {"dv_pal.dv",
         0,
         {16, 15},
         768,
         576,
         true,
         DynamicRange::drSdr,
         8,
         false,
         {"pixels 16:15", "interlaced, bottom field first"}},
        {"dv_ntsc.dv",
         0,
         {8, 9},
         640,
         480,
         true,
         DynamicRange::drSdr,
         8,
         false,
         {"interlaced, bottom field first"}},
        {"broadcast_704.ts",
         0,
         {10, 11},
         640,
         480,
         true,
         DynamicRange::drSdr,
         8,
         false,
         {"pixels 10:11", "shown as 640x480", "interlaced, top field first"}},
        {"hdv_1080i.ts",
         0,
         {4, 3},
         1920,
         1080,
         true,
         DynamicRange::drSdr,
         8,
         false,
         {"pixels 4:3", "shown as 1920x1080"}},
        {"hdr_pq.mkv",
         0,
         {1, 1},
         640,
         360,
         false,
         DynamicRange::drPq,
         10,
         false,
         {"HDR (PQ), 10-bit", "BT.2020 colours"}},
        {"hlg_phone.mov",
         90,
         {1, 1},
         360,
         640,
         false,
         DynamicRange::drHlg,
         10,
         false,
         {"rotated 90\u00b0", "HDR (HLG), 10-bit"}},
        {"sdr_10bit.mkv",
         0,
         {1, 1},
         320,
         240,
         false,
         DynamicRange::drSdr,
         10,
         false,
         {"SDR, 10-bit", "BT.709 colours"}},
        {"full_range.webm",
         0,
         {1, 1},
         320,
         240,
         false,
         DynamicRange::drSdr,
         8,
         true,
         {"full range"}},
        {"full_range_mjpeg.avi",
         0,
         {1, 1},
         320,
         240,
         false,
         DynamicRange::drSdr,
         8,
         true,
         {"full range"}},
        {"clip.mp4", 0, {1, 1}, 320, 240, false, DynamicRange::drSdr, 8, false, {"SDR, 8-bit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Load(c.file);
        // Picture holds the display-related fields of the first video stream.
        const SourcePicture picture = probe_.GetVideoInfo(-1).Picture;
        EXPECT_EQ(picture.Rotation, c.rotation);
        // av_cmp_q compares by value, so 2:2 equals 1:1. On failure the actual ratio is printed.
        EXPECT_EQ(av_cmp_q(picture.SampleAspect, c.sampleAspect), 0)
            << picture.SampleAspect.num << ":" << picture.SampleAspect.den;
        EXPECT_EQ(picture.DisplayWidth(), c.shownWidth);
        EXPECT_EQ(picture.DisplayHeight(), c.shownHeight);
        EXPECT_EQ(picture.Interlaced(), c.interlaced);
        EXPECT_EQ(picture.Light(), c.light);
        EXPECT_EQ(picture.BitDepth, c.bitDepth);
        EXPECT_EQ(picture.FullRange(), c.fullRange);
        const std::string words = DescribeSourcePicture(picture);
        for (const std::string& word : c.words) {
            EXPECT_TRUE(Contains(words, word)) << "\"" << word << "\" not in \"" << words << "\"";
        }
        // An upright, square-pixel picture is not said to be turned or stretched.
        EXPECT_EQ(Contains(words, "rotated"), c.rotation != 0) << words;
        EXPECT_EQ(Contains(words, "pixels"), av_cmp_q(c.sampleAspect, {1, 1}) != 0) << words;
        // Each case is closed before the next one loads.
        probe_.CloseFile();
    }
}

// A player set that fails to load must not take the converter libraries from under a live
// probe: it goes on working and closes its file when it goes.
TEST_F(MediaProbeTest, ALiveProbeSurvivesAFailedPlayerLoad) {
    // The probe holds an open file before the loader is disturbed.
    Load("clip.mp4");
    LibraryLoader& loader = LibraryLoaderInstance();
    // The real avutil under SDL's name: it opens, but lacks every SDL export.
    const fs::path sdlStandIn = folder_ / loader.LibraryFileName(LibraryIndex::sdl2);
    // A real library copied under SDL's file name, so it opens but its functions are missing.
    fs::copy_file(loader.LibraryPath(LibraryIndex::avutil), sdlStandIn);
    const fs::path previousFolder = loader.LibraryFolder();
    // Only the temporary folder is searched while the player set loads. The old folder is restored
    // before any assertion, so a failing check cannot leave the loader pointing at a folder that
    // is about to be removed.
    loader.SetLibraryFolder(folder_);
    const bool loaded = loader.LoadLibraries(PlayerLibrarySet);
    loader.SetLibraryFolder(previousFolder);

    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loader.LastErrorMessage().starts_with("Load function SDL_"))
        << loader.LastErrorMessage();
    // The failed load leaves the converter libraries loaded and does not mark SDL as loaded.
    EXPECT_TRUE(loader.LibrariesLoaded(ConverterLibrarySet));
    EXPECT_FALSE(loader.LibraryLoaded(LibraryIndex::sdl2));
    // The open file still answers queries, and after closing it a new file loads normally.
    EXPECT_EQ(probe_.StreamCount(), 2);
    EXPECT_TRUE(Contains(probe_.GetInfoText(), "Stream #1")) << probe_.GetInfoText();
    probe_.CloseFile();
    Load("clip.mkv");
    EXPECT_EQ(probe_.GetVideoInfo(-1).Width, 320);
}

// A plain TEST without the fixture, so SetUp does not load the libraries first.
TEST(MediaProbeLibrariesTest, RefusesToWorkWithoutTheLibraries) {
    // Skipped when the libraries are already loaded in this process.
    if (LibraryLoaderInstance().LibrariesLoaded(ConverterLibrarySet)) {
        GTEST_SKIP() << "needs a process without the libraries, as ctest runs each test";
    }
    MediaProbe probe;
    // Loading without the libraries throws MediaError; if nothing is thrown, the test fails.
    try {
        probe.LoadFile("clip.mp4");
        ADD_FAILURE() << "loaded a file without libraries";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(), "LibAVCodec not loaded.");
    }
}

}  // namespace
}  // namespace quillo::media
