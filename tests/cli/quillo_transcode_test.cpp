// quillo-transcode run in a child process the way a user runs it: its exit status, what it
// says on standard error and the files it leaves, checked with ffprobe and ffmpeg.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_program.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quillo::testing::DecodeWithFfmpeg;
using quillo::testing::FixturePath;
using quillo::testing::ProbeReport;
using quillo::testing::RunCommand;
using quillo::testing::RunFfprobe;
using quillo::testing::ShellQuoted;
using quillo::testing::TempFolder;

using quillo::testing::kNobody;
using quillo::testing::Outcome;

// quillo-transcode as a child process.
class Program : public quillo::testing::Program {
public:
    // The program path defaults to QUILLO_TRANSCODE, so most tests pass only arguments. A user is
    // given only by the unwritable-folder test, and only when it runs as root; std::nullopt leaves
    // the child as the current user.
    explicit Program(const std::vector<std::string>& arguments,
                     const fs::path& program = QUILLO_TRANSCODE,
                     std::optional<uid_t> user = std::nullopt)
        : quillo::testing::Program(arguments, program, user) {}
};

// The lines of a program's text; the report line ends in a carriage return instead.
std::vector<std::string> Lines(const std::string& text) {
    // Both '\n' and '\r' end a line, so a "\r\n" pair also yields an empty line between them.
    // HasLine only looks for an exact match, so the extra empty entries do no harm.
    std::vector<std::string> lines;
    std::string line;
    for (const char character : text) {
        if (character == '\n' || character == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += character;
        }
    }
    // Text after the last line break is kept as a final line. Empty text gives no lines at all.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// The match must cover a whole line, so a message that only appears inside a longer line does not
// count. For example, "usage: x" does not match "usage: x y".
bool HasLine(const std::string& text, const std::string& wanted) {
    for (const std::string& line : Lines(text)) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

// Replaces every "{key}" in the text by its value.
std::string Filled(std::string text, const std::map<std::string, std::string>& values) {
    // Keys are replaced one after another in the map's sorted order. A value that contains another
    // key's placeholder may therefore be filled again by a later key.
    for (const auto& [key, value] : values) {
        const std::string placeholder = "{" + key + "}";
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

// Each word is filled on its own, so an argument list keeps its length and word boundaries
// whatever the paths contain.
std::vector<std::string> Filled(const std::vector<std::string>& words,
                                const std::map<std::string, std::string>& values) {
    std::vector<std::string> filled;
    for (const std::string& word : words) {
        filled.push_back(Filled(word, values));
    }
    return filled;
}

// The ffprobe fields of the first stream of the type, without their "streams.stream.N." part.
std::map<std::string, std::string> StreamOfType(const ProbeReport& report,
                                                const std::string& type) {
    // Streams are walked from index 0 until one has no codec_type, so the numbering must have no
    // gaps. If no stream has the type, the result is an empty map, and every later lookup then
    // reads as absent.
    for (int index = 0;; ++index) {
        // The trailing dot keeps stream 1's prefix from matching stream 10's keys. For example,
        // "streams.stream.1." is not a prefix of "streams.stream.10.codec_name".
        const std::string prefix = "streams.stream." + std::to_string(index) + ".";
        const auto kind = report.fields.find(prefix + "codec_type");
        if (kind == report.fields.end()) {
            return {};
        }
        if (kind->second != type) {
            continue;
        }
        std::map<std::string, std::string> fields;
        for (const auto& [key, value] : report.fields) {
            // Every field of the matched stream is copied with its prefix cut off. For example,
            // "streams.stream.1.sample_rate" becomes "sample_rate".
            if (key.starts_with(prefix)) {
                fields[key.substr(prefix.size())] = value;
            }
        }
        return fields;
    }
}

// Folders are listed too, not just files, so an output folder that a refused run created would
// still fail the emptiness checks. The order is not defined, which only matters if a comparison is
// made against a list that is not empty.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

// Each word is preceded by a space, giving something like " -i a.mp4 out.avi". It is used only to
// show the command line in failure messages.
std::string Joined(const std::vector<std::string>& words) {
    std::ostringstream text;
    for (const std::string& word : words) {
        text << ' ' << word;
    }
    return text.str();
}

// The help text must reach standard output with status 0. The grammar line is matched whole, while
// the option names below only need to appear somewhere in it.
TEST(QuilloTranscodeTest, HelpNamesTheGrammar) {
    Program help({"--help"});
    const Outcome shown = help.Wait();
    EXPECT_TRUE(shown.exited);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_TRUE(
        HasLine(shown.output, "usage: quillo-transcode [OPTIONS] -i INPUT [OPTIONS] OUTPUT"))
        << shown.output;
    // Each literal is copied into a std::string, so find matches the whole fragment rather than a
    // single character.
    for (const std::string part : {"-NAME VALUE", "-i FILE", "--help", "-an", "-newaudio"}) {
        EXPECT_NE(shown.output.find(part), std::string::npos) << part;
    }

    // Without arguments the same text goes to standard error, and the run fails.
    Program bare({});
    const Outcome refused = bare.Wait();
    EXPECT_TRUE(refused.exited);
    EXPECT_NE(refused.exitStatus, 0);
    EXPECT_TRUE(
        HasLine(refused.errors, "usage: quillo-transcode [OPTIONS] -i INPUT [OPTIONS] OUTPUT"))
        << refused.errors;
}

// One successful run. The output is a file name that is placed inside a fresh temporary folder,
// and the video and audio maps hold the ffprobe stream fields the result must have.
struct Conversion {
    std::string name;
    std::string input;                   // a fixture
    std::vector<std::string> arguments;  // "{in}" and "{out}" stand for the files
    std::string output;
    std::map<std::string, std::string> video;  // ffprobe fields the streams must have
    std::map<std::string, std::string> audio;
};

TEST(QuilloTranscodeTest, ConversionGivesTheAskedStreams) {
    const std::vector<Conversion> conversions = {
        // The bit rates stand before the input and still reach the output's encoders; FLV's
        // header records the bit rates the encoders were given.
        {"flv",
         "clip.mp4",
         {"-b", "300k", "-ab", "64k", "-i", "{in}", "-vcodec", "flv", "-s", "160x120", "-acodec",
          "libmp3lame", "-ar", "22050", "{out}"},
         "out.flv",
         {{"codec_name", "flv1"}, {"width", "160"}, {"height", "120"}, {"bit_rate", "300000"}},
         {{"codec_name", "mp3"}, {"sample_rate", "22050"}, {"bit_rate", "64000"}}},
        // Constant-rate MP3 frames carry their bit rate.
        {"xvid avi",
         "clip.avi",
         {"-i", "{in}", "-vcodec", "mpeg4", "-vtag", "XVID", "-b", "1500k", "-s", "176x144",
          "-acodec", "libmp3lame", "-ab", "128k", "-ac", "1", "{out}"},
         "out.avi",
         {{"codec_name", "mpeg4"},
          {"codec_tag_string", "XVID"},
          {"width", "176"},
          {"height", "144"}},
         {{"codec_name", "mp3"}, {"channels", "1"}, {"bit_rate", "128000"}}},
        {"h264 mp4",
         "clip.mkv",
         {"-i", "{in}", "-vcodec", "libx264", "-s", "240x180", "-r", "15", "-acodec", "aac", "-ar",
          "32000", "{out}"},
         "out.mp4",
         {{"codec_name", "h264"}, {"width", "240"}, {"height", "180"}, {"r_frame_rate", "15/1"}},
         {{"codec_name", "aac"}, {"sample_rate", "32000"}, {"channels", "2"}}},
    };
    // Each conversion runs in its own temporary folder, so an output left over from one case
    // cannot satisfy the next.
    for (const Conversion& conversion : conversions) {
        SCOPED_TRACE(conversion.name);
        TempFolder folder;
        const fs::path output = folder / conversion.output;
        const std::vector<std::string> arguments =
            Filled(conversion.arguments,
                   {{"in", FixturePath(conversion.input).string()}, {"out", output.string()}});
        Program program(arguments);
        const Outcome outcome = program.Wait();
        ASSERT_TRUE(outcome.exited);
        // An ASSERT inside the loop ends the whole test, so later conversions are skipped after a
        // failed run. The message shows the filled command line and what the program wrote to
        // standard error.
        ASSERT_EQ(outcome.exitStatus, 0) << Joined(arguments) << "\n" << outcome.errors;

        const ProbeReport report = RunFfprobe(output, "-show_streams");
        ASSERT_EQ(report.exitStatus, 0);
        const auto video = StreamOfType(report, "video");
        for (const auto& [key, value] : conversion.video) {
            // A missing field is shown as "(none)" instead of calling at(), which would throw.
            // This way an absent field fails like a wrong value and names its key.
            EXPECT_EQ(video.contains(key) ? video.at(key) : "(none)", value) << "video " << key;
        }
        const auto audio = StreamOfType(report, "audio");
        for (const auto& [key, value] : conversion.audio) {
            EXPECT_EQ(audio.contains(key) ? audio.at(key) : "(none)", value) << "audio " << key;
        }
        // Besides probing, the whole file is decoded. The run must succeed and print nothing, so a
        // file that only has readable headers would not pass.
        const auto decoded = DecodeWithFfmpeg(output);
        EXPECT_EQ(decoded.exitStatus, 0);
        EXPECT_EQ(decoded.output, "");
    }
}

// One run that must fail. The message is filled with the same values as the arguments, so the
// paths in the expected line match the paths that were passed.
struct Refusal {
    std::string name;
    // "{clip}", "{not_media}", "{empty}" stand for fixtures, "{folder}" for a fresh folder.
    std::vector<std::string> arguments;
    std::string message;  // a whole line of standard error
};

TEST(QuilloTranscodeTest, RefusalsExitWithTheMessageAndLeaveNoOutput) {
    // The size is odd in both dimensions, and the expected message echoes it back.
    const std::string encoderRefused =
        "The libx264 encoder refused output stream #0.0: width not divisible by 2 (321x241)";
    const std::vector<Refusal> refusals = {
        // An output named before the refusal must not be left behind either.
        {"value missing",
         {"-i", "{clip}", "{folder}/out.avi", "-vcodec"},
         "Missing argument for option 'vcodec'"},
        {"file name missing", {"-vcodec", "mpeg4", "-i"}, "Missing file name after -i"},
        {"no output", {"-i", "{clip}"}, "At least one output file must be specified"},
        {"input missing",
         {"-i", "{folder}/absent.mp4", "{folder}/out.avi"},
         "{folder}/absent.mp4: No such file or directory"},
        {"input not media",
         {"-i", "{not_media}", "{folder}/out.avi"},
         "{not_media}: Invalid data found when processing input"},
        {"input empty",
         {"-i", "{empty}", "{folder}/out.avi"},
         "{empty}: Invalid data found when processing input"},
        {"output folder missing",
         {"-i", "{clip}", "{folder}/missing/out.avi"},
         "{folder}/missing/out.avi: No such file or directory"},
        {"output folder a file",
         {"-i", "{clip}", "{not_media}/out.avi"},
         "{not_media}/out.avi: Not a directory"},
        {"second output folder missing",
         {"-i", "{clip}", "{folder}/first.avi", "{folder}/missing/out.avi"},
         "{folder}/missing/out.avi: No such file or directory"},
        {"video encoder unknown",
         {"-i", "{clip}", "-vcodec", "nosuchcodec", "{folder}/out.avi"},
         "new_video_stream fail: Unknown encoder 'nosuchcodec'"},
        {"audio encoder unknown",
         {"-i", "{clip}", "-acodec", "nosuchcodec", "{folder}/out.avi"},
         "new_audio_stream fail: Unknown encoder 'nosuchcodec'"},
        // x264 takes only even sizes for 4:2:0 pictures: the encoder refuses to open.
        {"encoder refuses its settings",
         {"-i", "{clip}", "-vcodec", "libx264", "-s", "321x241", "{folder}/out.mp4"},
         encoderRefused},
        // The MP4 muxer has no tag for PCM: its own words, not a guess at the parameters.
        {"container refuses a codec",
         {"-i", "{clip}", "-vcodec", "mpeg4", "-acodec", "pcm_s16le", "{folder}/out.mp4"},
         "Could not write header for output file #0: Could not find tag for codec pcm_s16le in "
         "stream #1, codec not currently supported in container"},
        {"option value refused",
         {"-i", "{clip}", "-pix_fmt", "yuv999", "{folder}/out.avi"},
         "Unknown pixel format requested: yuv999"},
        {"number refused",
         {"-i", "{clip}", "-vframes", "ten", "{folder}/out.avi"},
         "'ten' is not a valid integer value for option \"vframes\""},
        {"option refused",
         {"-i", "{clip}", "-threads", "2", "{folder}/out.avi"},
         "TODO: option - threads"},
    };
    // Each refusal gets a fresh folder, which is both the "{folder}" placeholder and the place
    // checked for leftovers afterwards.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        TempFolder folder;
        // A single map fills both the arguments and the expected message, so a fixture path in an
        // error line is compared exactly as it was passed.
        const std::map<std::string, std::string> values = {
            {"clip", FixturePath("clip.mp4").string()},
            {"not_media", FixturePath("not_media.txt").string()},
            {"empty", FixturePath("empty.bin").string()},
            {"folder", folder.Path().string()}};
        const std::vector<std::string> arguments = Filled(refusal.arguments, values);
        Program program(arguments);
        const Outcome outcome = program.Wait();
        EXPECT_TRUE(outcome.exited);
        // Any non-zero status is accepted; only the message line is checked exactly.
        EXPECT_NE(outcome.exitStatus, 0) << Joined(arguments);
        EXPECT_TRUE(HasLine(outcome.errors, Filled(refusal.message, values)))
            << Joined(arguments) << "\n"
            << outcome.errors;
        // The folder must stay empty even when an earlier output such as first.avi was named
        // before the failing one, and even when the failure comes after outputs were opened, as
        // with the encoder or header refusals.
        EXPECT_EQ(FilesIn(folder.Path()), std::vector<fs::path>{});
    }
}

// One case is an option the program does not know; the other is a known option given a value that
// is not a bit rate. Both are checked only for naming the option, because the exact wording is not
// fixed.
TEST(QuilloTranscodeTest, UnknownOptionsAndRefusedValuesAreRefused) {
    // The names are given without their dash; it is added when the argument list is built.
    const std::vector<std::pair<std::string, std::string>> options = {{"frobnicate", "3"},
                                                                      {"b", "fast"}};
    for (const auto& [name, value] : options) {
        SCOPED_TRACE(name);
        TempFolder folder;
        Program program({"-i", FixturePath("clip.mp4").string(), "-" + name, value,
                         (folder / "out.avi").string()});
        const Outcome outcome = program.Wait();
        EXPECT_TRUE(outcome.exited);
        EXPECT_NE(outcome.exitStatus, 0);
        // The message names the option, in either kind of quotes.
        EXPECT_TRUE(outcome.errors.find("'" + name + "'") != std::string::npos ||
                    outcome.errors.find('"' + name + '"') != std::string::npos)
            << outcome.errors;
        EXPECT_EQ(FilesIn(folder.Path()), std::vector<fs::path>{});
    }
}

TEST(QuilloTranscodeTest, UnwritableOutputFolderIsRefused) {
    // Root writes anywhere, so root runs the program as nobody; the program and its input are
    // copied where nobody may read them, since the build folder may be closed to others.
    TempFolder folder;
    // Execute rights let others pass through the temporary folder to reach the copies inside it.
    // Read rights are not needed for that.
    fs::permissions(folder.Path(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    const fs::path program = folder / "quillo-transcode";
    fs::copy_file(QUILLO_TRANSCODE, program);
    // The copy gets mode 755, so nobody may read and run it.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const fs::path input = folder / "clip.mp4";
    fs::copy_file(FixturePath("clip.mp4"), input);
    // The input gets mode 644, so nobody may read it but not change it.
    fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    // No one has write access to the locked folder. Since root would bypass that, the run switches
    // to nobody when root.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const fs::path output = locked / "out.avi";

    // Without root the current user is used, and the locked folder already refuses the write.
    std::optional<uid_t> user;
    if (geteuid() == 0) {
        user = kNobody;
    }
    Program run({"-i", input.string(), "-vcodec", "mpeg4", output.string()}, program, user);
    const Outcome outcome = run.Wait();
    // Owner write access is restored before any ASSERT can return early, so the folder can be
    // emptied and removed afterwards whatever the outcome.
    fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(outcome.exited);
    // Per their messages, statuses 126 and 127 mean the child could not be started as nobody or at
    // all. They stop the test instead of passing as a refusal.
    ASSERT_NE(outcome.exitStatus, 126) << "cannot run as nobody";
    ASSERT_NE(outcome.exitStatus, 127) << "cannot start " << program;
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_TRUE(HasLine(outcome.errors, output.string() + ": Permission denied")) << outcome.errors;
    // Nothing may appear in the locked folder, which also shows the run did not get round the
    // permissions.
    EXPECT_EQ(FilesIn(locked), std::vector<fs::path>{});
}

// Each case gives the input fixture, the output name, the option and the codec that must be
// checked. The same limit of 10 is used for every encoder, including one that delays output.
TEST(QuilloTranscodeTest, VideoFrameLimitWritesExactlyThatMany) {
    // x264 holds pictures back for its look-ahead: the limit must count encoded pictures.
    const std::vector<std::vector<std::string>> cases = {
        {"clip.mp4", "out.avi", "-vcodec", "mpeg4"},
        {"clip.mkv", "out.mp4", "-vcodec", "libx264"},
        {"clip.ts", "out.mpg", "-vcodec", "mpeg2video"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        TempFolder folder;
        const fs::path output = folder / words[1];
        Program program({"-i", FixturePath(words[0]).string(), "-vframes", "10", words[2], words[3],
                         output.string()});
        const Outcome outcome = program.Wait();
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
        // -count_frames decodes the stream and counts its pictures, instead of trusting a count
        // stored in the container.
        const ProbeReport report = RunFfprobe(
            output, "-count_frames -select_streams v -show_entries stream=nb_read_frames");
        ASSERT_EQ(report.exitStatus, 0);
        // The libx264 encoder writes a stream that ffprobe names h264. The other encoders keep
        // their own names.
        EXPECT_EQ(StreamOfType(RunFfprobe(output, "-show_streams"), "video")["codec_name"],
                  words[3] == "libx264" ? "h264" : words[3]);
        // The key assumes the selected video stream is the first one listed in the report.
        EXPECT_EQ(report.fields.at("streams.stream.0.nb_read_frames"), "10");
    }
}

// The program must fail with a non-zero status rather than die from the limit's signal. It must
// also remove its partial output.
TEST(QuilloTranscodeTest, FileSizeLimitFailsCleanly) {
    TempFolder folder;
    const fs::path output = folder / "out.avi";
    // 40 blocks of the shell's limit hold a small part of the 3 s conversion; the program
    // ignores the limit's signal, so its writes fail instead.
    const std::string command = "ulimit -f 40 && exec " + ShellQuoted(QUILLO_TRANSCODE) + " -i " +
                                ShellQuoted(FixturePath("clip.mp4")) +
                                " -vcodec mpeg4 -b 1500k -acodec libmp3lame " + ShellQuoted(output);
    // The command runs through a shell so that ulimit applies to the exec'd program, and it is
    // checked through RunCommand's status and output.
    const auto run = RunCommand(command, true);
    // -1 would mean the signal killed it.
    EXPECT_GT(run.exitStatus, 0) << run.output;
    // "File too large" is the system's wording for the failing write, which the program must pass
    // on.
    EXPECT_NE(run.output.find("File too large"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(output));
    // Not even a differently named partial file may remain in the folder.
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<fs::path>{});
}

TEST(QuilloTranscodeTest, InterruptStopsAndLeavesAReadableFile) {
    TempFolder folder;
    const fs::path output = folder / "stopped.avi";
    // Endless pictures and sound read at their own pace: unless the interrupt stops it, the
    // run goes on to its frame limit, a minute of video, and then exits 0.
    Program program({"-re",     "-f",         "rawvideo",     "-s",    "320x240",   "-pix_fmt",
                     "yuv420p", "-r",         "25",           "-i",    "/dev/zero", "-re",
                     "-f",      "s16le",      "-ar",          "44100", "-ac",       "2",
                     "-i",      "/dev/zero",  "-vframes",     "1500",  "-vcodec",   "mpeg4",
                     "-acodec", "libmp3lame", output.string()});
    // The interrupt is sent only after a progress line shows that encoding has begun, so the
    // output exists and holds frames. If it stops early, the test reports the errors read so far.
    ASSERT_TRUE(program.ReadErrorsUntil("frame=")) << program.Errors();
    // SIGINT stands in for pressing Ctrl-C in a terminal.
    program.Signal(SIGINT);
    const Outcome outcome = program.Wait();
    ASSERT_TRUE(outcome.exited) << outcome.errors;
    // A stopped task has not finished.
    EXPECT_NE(outcome.exitStatus, 0) << outcome.errors;

    // -count_frames makes nb_read_frames available for both streams.
    const ProbeReport report = RunFfprobe(output, "-count_frames -show_streams");
    ASSERT_EQ(report.exitStatus, 0);
    // operator[] is used, so a missing field becomes an empty string. std::stoi throws on that,
    // which fails the test.
    auto video = StreamOfType(report, "video");
    auto audio = StreamOfType(report, "audio");
    EXPECT_EQ(video["codec_name"], "mpeg4");
    EXPECT_EQ(audio["codec_name"], "mp3");
    // At least one frame but fewer than the 1500 limit shows the run was cut short by the signal
    // rather than by its frame limit.
    EXPECT_GT(std::stoi(video["nb_read_frames"]), 0);
    EXPECT_LT(std::stoi(video["nb_read_frames"]), 1500);
    // The sound stream must also hold frames, which shows both streams were written up to the
    // stop.
    EXPECT_GT(std::stoi(audio["nb_read_frames"]), 0);
    // A full decode that succeeds and prints nothing shows the stopped file was closed properly,
    // not just given readable headers.
    const auto decoded = DecodeWithFfmpeg(output);
    EXPECT_EQ(decoded.exitStatus, 0);
    EXPECT_EQ(decoded.output, "");
}

}  // namespace
