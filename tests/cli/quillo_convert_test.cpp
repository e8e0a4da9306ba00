// quillo-convert run in a child process the way a user runs it, on settings of its own
// (QUILLO_CONFIG_DIR and HOME in a scratch folder): its exit status, what it says and the
// files it writes, checked with ffprobe.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_program.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;
using quillo::testing::Outcome;
using quillo::testing::RunFfprobe;
using quillo::testing::TempFolder;

// Each test gets its own scratch folder holding separate config, home and output folders.
class QuilloConvertTest : public ::testing::Test {
protected:
    // The variables are set in the test process so that every child started by Run or Program
    // inherits them. The offscreen Qt platform lets the program start without a display.
    void SetUp() override {
        fs::create_directories(config_);
        fs::create_directories(home_);
        // Each test is a process of its own: the child inherits these.
        setenv("QUILLO_CONFIG_DIR", config_.c_str(), 1);
        setenv("HOME", home_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // Runs the program to the end with no standard input and collects both streams and the exit
    // status.
    static Outcome Run(const std::vector<std::string>& arguments) {
        quillo::testing::Program program(arguments, QUILLO_CONVERT);
        return program.Wait();
    }

    // Sorted names, so comparisons do not depend on directory order. A folder that does not exist
    // gives an empty list, the same as no output.
    static std::vector<std::string> Files(const fs::path& folder) {
        std::vector<std::string> names;
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The container duration in seconds from ffprobe, or -1 when the field is absent, which fails
    // any EXPECT_NEAR against a real length.
    static double Duration(const fs::path& file) {
        const auto report = RunFfprobe(file, "-show_format");
        const auto found = report.fields.find("format.duration");
        return found == report.fields.end() ? -1.0 : std::atof(found->second.c_str());
    }

    // One ffprobe field by key, or empty when ffprobe does not report it.
    static std::string Field(const fs::path& file, const std::string& options,
                             const std::string& key) {
        const auto report = RunFfprobe(file, options);
        const auto found = report.fields.find(key);
        return found == report.fields.end() ? "" : found->second;
    }

    // The whole file as bytes, used to compare settings files exactly.
    static std::string ReadText(const fs::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    // Declared first because members are initialised in declaration order, and the paths below are
    // built from it.
    TempFolder temp_;
    const fs::path config_ = temp_.Path() / "config";
    const fs::path home_ = temp_.Path() / "home";
    const fs::path out_ = temp_.Path() / "out";
};

// --help must exit with 0 and mention each option as well as the exit status section.
TEST_F(QuilloConvertTest, HelpNamesEveryOption) {
    const Outcome outcome = Run({"--help"});
    EXPECT_EQ(outcome.exitStatus, 0);
    for (const char* option : {"--list-profiles", "--profile", "--output-dir", "--jobs", "--trim",
                               "--crop", "--brightness", "--contrast", "--saturation", "--exposure",
                               "--watermark-text", "--watermark-image", "Exit status"}) {
        EXPECT_NE(outcome.output.find(option), std::string::npos) << option;
    }
}

// Each bad command line must end with status 2 and name the offending option or value on standard
// error. Refused inputs include brightness 600, contrast -101, a word for exposure, zero jobs, a
// trim of one value or of 1,0, a three-value crop, and --profile with no value.
TEST_F(QuilloConvertTest, WrongCommandLinesAreRefusedNamingTheOption) {
    const std::string clip = FixturePath("clip.mp4").string();
    const struct {
        std::vector<std::string> arguments;
        const char* named;
    } cases[] = {
        {{"--brightness", "600", clip}, "--brightness"},
        {{"--contrast", "-101", clip}, "--contrast"},
        {{"--exposure", "bright", clip}, "--exposure"},
        {{"--jobs", "0", clip}, "--jobs"},
        {{"--trim", "5", clip}, "--trim"},
        {{"--trim", "1,0", clip}, "--trim"},
        {{"--crop", "1,2,3", clip}, "--crop"},
        {{"--frobnicate", clip}, "--frobnicate"},
        {{"--profile"}, "--profile"},
        {{}, "No file to convert"},
        {{"--profile", "9999", clip}, "9999"},
        {{"--watermark-image", FixturePath("not_media.txt").string(), clip}, "not_media.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.named), std::string::npos) << outcome.errors;
    }
    // A refused command line must leave the korvana folder under HOME empty; that folder is where
    // outputs go when the asked-for folder cannot be used.
    EXPECT_EQ(Files(home_ / "korvana"), std::vector<std::string>{});
}

// The profile list marks the current profile with an asterisk. A first run marks 600, and a
// conversion with --profile 200 both writes an flv file and makes 200 the marked profile.
TEST_F(QuilloConvertTest, ProfileChoiceIsStoredAndListed) {
    Outcome listed = Run({"--list-profiles"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.errors;
    // A first run starts on the everyday H.264 profile.
    EXPECT_NE(listed.output.find("*   600  Modern formats"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("    200  Flash Video"), std::string::npos) << listed.output;

    // A conversion with --profile stores it, as choosing it in the program would.
    const Outcome converted =
        Run({"--profile", "200", "--output-dir", out_.string(), FixturePath("clip.mp4").string()});
    ASSERT_EQ(converted.exitStatus, 0) << converted.errors;
    EXPECT_EQ(Files(out_), std::vector<std::string>{"clip_(new).flv"});
    EXPECT_EQ(Field(out_ / "clip_(new).flv", "-show_format", "format.format_name"), "flv");
    listed = Run({"--list-profiles"});
    EXPECT_NE(listed.output.find("*   200  Flash Video"), std::string::npos) << listed.output;
    // Codes are right-aligned in seven columns, the asterisk in the first, so code 1 follows six
    // spaces.
    EXPECT_NE(listed.output.find("      1  "), std::string::npos) << listed.output;
}

// Two of four sources fail: a missing file and a text file. Each failure is named on standard
// error, the others convert, and the status is 1. Outputs are named _(new), then _(new_1), and so
// on, so a second run adds _2 and _3 and leaves the first files' size and time untouched.
TEST_F(QuilloConvertTest, EachFailureIsNamedAndTheOthersConvertWithoutOverwriting) {
    const std::vector<std::string> arguments = {"--profile",
                                                "402",
                                                "--output-dir",
                                                out_.string(),
                                                FixturePath("clip.mp4").string(),
                                                (temp_.Path() / "missing.mp4").string(),
                                                FixturePath("not_media.txt").string(),
                                                FixturePath("clip.avi").string()};
    const Outcome first = Run(arguments);
    EXPECT_EQ(first.exitStatus, 1);
    EXPECT_NE(first.errors.find("missing.mp4: No such file"), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find("not_media.txt cannot be read as a media file"), std::string::npos)
        << first.errors;
    // With the time the batch took, such as "in 0:01".
    EXPECT_NE(first.output.find("2 converted, 2 failed in 0:0"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("; output folder: " + out_.string()), std::string::npos)
        << first.output;
    const std::vector<std::string> firstNames = {"clip_(new).mp4", "clip_(new_1).mp4"};
    ASSERT_EQ(Files(out_), firstNames);
    const auto firstSize = fs::file_size(out_ / "clip_(new).mp4");
    const auto firstTime = fs::last_write_time(out_ / "clip_(new).mp4");

    // The same list again writes new names and leaves the first outputs alone.
    const Outcome second = Run(arguments);
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(Files(out_), (std::vector<std::string>{"clip_(new).mp4", "clip_(new_1).mp4",
                                                     "clip_(new_2).mp4", "clip_(new_3).mp4"}));
    EXPECT_EQ(fs::file_size(out_ / "clip_(new).mp4"), firstSize);
    EXPECT_EQ(fs::last_write_time(out_ / "clip_(new).mp4"), firstTime);
    for (const auto& name : Files(out_)) {
        // Every output from either run must last about three seconds, within half a second.
        EXPECT_NEAR(Duration(out_ / name), 3.0, 0.5) << name;
    }
}

// A source without sound under profile 500, a subtitles-only source, and a source cut short must
// each be refused with the reason in words and counted as one failure. Only the cut source leaves
// an output.
TEST_F(QuilloConvertTest, SourcesAProfileCannotUseAreRefusedWithTheReasonInWords) {
    // A copy whose index comes first, cut at a third: it opens, but its stream ends early.
    const fs::path whole = temp_.Path() / "whole.mp4";
    ASSERT_EQ(
        quillo::testing::CopyWithIndexFirst(FixturePath("seven_seconds.mp4"), whole).exitStatus, 0);
    const fs::path cut = temp_.Path() / "cut.mp4";
    {
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // 35 percent of the bytes, with integer division. This reaches about 0:02 of the 0:07
        // source, which the expected message and the 2.4 s check below rely on.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 35 / 100);
    }
    struct Case {
        const char* profile;
        fs::path source;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"500", FixturePath("video_only.mp4"),
         "quillo-convert: " + FixturePath("video_only.mp4").string() + ": has no sound to convert"},
        {"0", FixturePath("subtitles_only.mkv"),
         "quillo-convert: " + FixturePath("subtitles_only.mkv").string() +
             ": has neither picture nor sound"},
        {"0", cut,
         "failed " + cut.string() +
             ": The source ends at 0:02 of its 0:07: it is broken or cut short; the part "
             "converted is kept as " +
             (out_ / "cut_(new).avi").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        const Outcome outcome =
            Run({"--profile", c.profile, "--output-dir", out_.string(), c.source.string()});
        EXPECT_EQ(outcome.exitStatus, 1);
        // The two streams are searched together, so the test holds whichever one the reason is
        // printed on.
        EXPECT_NE((outcome.errors + outcome.output).find(c.said), std::string::npos)
            << outcome.errors << outcome.output;
        EXPECT_NE(outcome.output.find("0 converted, 1 failed"), std::string::npos)
            << outcome.output;
    }
    // Only the part of the cut source was written, and it plays.
    ASSERT_EQ(Files(out_), std::vector<std::string>{"cut_(new).avi"});
    // About 2.4 s within 0.6 s, and ffmpeg must decode it with exit status 0.
    EXPECT_NEAR(Duration(out_ / "cut_(new).avi"), 2.4, 0.6);
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out_ / "cut_(new).avi").exitStatus, 0);
}

// Two jobs run in parallel with trim 1,1.5, a crop, raised brightness and a text watermark. Both
// outputs must last about 1.5 s, so the second trim value acts as a length, and both must decode.
TEST_F(QuilloConvertTest, TrimCropAndEffectsReachTheOutputs) {
    const Outcome outcome =
        Run({"--profile", "402", "--output-dir", out_.string(), "--jobs", "2", "--trim", "1,1.5",
             "--crop", "20,20,0,0", "--brightness", "400", "--watermark-text", "Quillo",
             FixturePath("clip.mp4").string(), FixturePath("clip.mkv").string()});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    ASSERT_EQ(Files(out_), (std::vector<std::string>{"clip_(new).mp4", "clip_(new_1).mp4"}));
    for (const auto& name : Files(out_)) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(Duration(out_ / name), 1.5, 0.3);
        EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out_ / name).exitStatus, 0);
    }

    // The same job without effects: the picture differs.
    const fs::path plain = temp_.Path() / "plain";
    ASSERT_EQ(Run({"--output-dir", plain.string(), "--trim", "1,1.5", "--crop", "20,20,0,0",
                   FixturePath("clip.mp4").string()})
                  .exitStatus,
              0);
    // Mean luma of the first frame, read from the YAVG line that the signalstats and metadata
    // filters print to standard output; -1 when the line is missing. The brightened output must be
    // more than 10 levels above the plain one.
    const auto mean = [](const fs::path& file) {
        const auto report = quillo::testing::RunCommand(
            std::string(QUILLO_FFMPEG) + " -v error -i " + quillo::testing::ShellQuoted(file) +
                " -frames:v 1 -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- "
                "-f null -",
            false);
        const auto at = report.output.find("YAVG=");
        return at == std::string::npos ? -1.0 : std::atof(report.output.c_str() + at + 5);
    };
    EXPECT_GT(mean(out_ / "clip_(new).mp4"), mean(plain / "clip_(new).mp4") + 10);
}

// Interrupted as soon as it has started: two minutes of pictures take far longer to convert
// than the stop takes to arrive. A program started from a script in the background inherits
// interrupts ignored, and must still stop when asked.
TEST_F(QuilloConvertTest, InterruptStopsWithFinishedOutputs) {
    struct Case {
        const char* name;
        int signal;
        std::vector<int> ignored;
    };
    const std::vector<Case> cases = {
        {"Ctrl-C", SIGINT, {}},
        {"Ctrl-C, started with interrupts ignored", SIGINT, {SIGINT, SIGTERM}},
        {"kill, started with interrupts ignored", SIGTERM, {SIGINT, SIGTERM}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case writes into its own folder, named by the case's position in the vector.
        const fs::path folder = out_ / std::to_string(&test - cases.data());
        quillo::testing::Program program(
            {"--profile", "402", "--output-dir", folder.string(),
             FixturePath("two_minutes.mkv").string(), FixturePath("clip.mp4").string()},
            QUILLO_CONVERT, std::nullopt, test.ignored);
        // The signal is sent only once the start line has been printed, so the batch has begun
        // when it is stopped.
        ASSERT_TRUE(program.ReadOutputUntil("converting 2 files into " + folder.string()))
            << program.Errors();
        program.Signal(test.signal);
        const Outcome outcome = program.Wait();
        EXPECT_EQ(outcome.exitStatus, 1) << outcome.errors;
        EXPECT_NE(outcome.errors.find("stopping"), std::string::npos) << outcome.errors;
        EXPECT_NE(outcome.output.find("0 converted, 2 failed (stopped)"), std::string::npos)
            << outcome.output;
        // The job that never had its turn says so, and left nothing.
        EXPECT_NE(outcome.output.find("[2/2] not started " + FixturePath("clip.mp4").string()),
                  std::string::npos)
            << outcome.output;
        EXPECT_FALSE(fs::exists(folder / "clip_(new).mp4"));
        // Stopped this early, the output is either finished up to where it got, or, when it
        // got no picture at all, not kept.
        const fs::path output = folder / "two_minutes_(new).mp4";
        if (fs::exists(output)) {
            EXPECT_NE(outcome.output.find("the output is finished up to where it got"),
                      std::string::npos)
                << outcome.output;
            const auto decoded = quillo::testing::DecodeWithFfmpeg(output);
            EXPECT_EQ(decoded.exitStatus, 0) << decoded.output;
            EXPECT_LT(Duration(output), 125.0) << outcome.output;
        } else {
            EXPECT_NE(outcome.output.find("no output was kept"), std::string::npos)
                << outcome.output;
            EXPECT_EQ(Files(folder), std::vector<std::string>{});
        }
    }
}

// Killed (a crash, a power cut) at different moments of a batch of four: every file with a
// final name is whole, jobs that had not started left nothing, and the next run cleans up what
// the killed one was writing and overwrites nothing.
TEST_F(QuilloConvertTest, AKilledBatchLeavesNoBrokenFileUnderAFinalName) {
    // Four copies of a seven-second source under distinct names, so that each job has an output of
    // its own.
    std::vector<std::string> arguments = {"--profile", "0", "--output-dir", out_.string()};
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
        fs::copy_file(FixturePath("seven_seconds.mp4"), temp_.Path() / name);
        arguments.push_back((temp_.Path() / name).string());
    }
    // File names that do not start with a dot. The last check requires that no dotted name remains
    // after a complete run.
    const auto finalNames = [this] {
        std::vector<std::string> names;
        for (const std::string& name : Files(out_)) {
            if (name.front() != '.') {
                names.push_back(name);
            }
        }
        return names;
    };
    // Killed right after the Nth converted line, for N from 1 to 3. The next job may also have
    // finished by then, which is why N or N+1 final files are accepted.
    for (int converted = 1; converted <= 3; ++converted) {
        SCOPED_TRACE("killed after " + std::to_string(converted) + " converted");
        fs::remove_all(out_);
        {
            quillo::testing::Program program(arguments, QUILLO_CONVERT);
            ASSERT_TRUE(program.ReadOutputUntil("[" + std::to_string(converted) + "/4] converted"))
                << program.Errors();
            // SIGKILL cannot be caught, so the program gets no chance to tidy up. Wait reaps it,
            // so the destructor sends nothing more.
            program.Signal(SIGKILL);
            EXPECT_FALSE(program.Wait().exited);
        }
        // Whole files only, one for each job that ended, none for the rest.
        const std::vector<std::string> whole = finalNames();
        EXPECT_GE(whole.size(), static_cast<std::size_t>(converted));
        EXPECT_LE(whole.size(), static_cast<std::size_t>(converted + 1));
        for (const std::string& name : whole) {
            EXPECT_GT(fs::file_size(out_ / name), 0u) << name;
            // Each final file must be the full seven seconds and must decode, so no partly written
            // file carries a final name.
            EXPECT_NEAR(Duration(out_ / name), 7.0, 0.5) << name;
            EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out_ / name).exitStatus, 0) << name;
        }
        // The next run: four new files, the earlier ones untouched, no leftover.
        std::vector<std::pair<std::string, std::uintmax_t>> before;
        for (const std::string& name : whole) {
            before.emplace_back(name, fs::file_size(out_ / name));
        }
        // A full run afterwards must add four final names, keep each earlier file's size, and
        // remove any dotted file the killed run left behind.
        const Outcome again = Run(arguments);
        EXPECT_EQ(again.exitStatus, 0) << again.errors;
        EXPECT_EQ(finalNames().size(), whole.size() + 4);
        for (const auto& [name, size] : before) {
            EXPECT_EQ(fs::file_size(out_ / name), size) << name;
        }
        EXPECT_EQ(finalNames(), Files(out_)) << "a leftover stayed";
    }
}

// The output folder is deleted once the first job has converted. The two later jobs must fail with
// the system's No such file or directory text, and the folder must not come back.
TEST_F(QuilloConvertTest, AnOutputFolderThatVanishesFailsTheJobsThatFollow) {
    const fs::path gone = temp_.Path() / "gone";
    quillo::testing::Program program(
        // The second job runs for seconds (40 s of pictures), long after the folder went.
        {"--profile", "0", "--output-dir", gone.string(), "--trim", "0,40",
         FixturePath("clip.mp4").string(), FixturePath("two_minutes.mkv").string(),
         FixturePath("seven_seconds.mp4").string()},
        QUILLO_CONVERT);
    ASSERT_TRUE(program.ReadOutputUntil("[1/3] converted")) << program.Errors();
    fs::remove_all(gone);
    const Outcome outcome = program.Wait();
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.output.find("1 converted, 2 failed"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("No such file or directory"), std::string::npos)
        << outcome.output;
    EXPECT_FALSE(fs::exists(gone));
}

// Every queued job holds its source open until its turn: a batch larger than the usual
// soft limit of open files still converts whole.
TEST_F(QuilloConvertTest, ABatchOfMoreFilesThanTheSoftOpenFileLimitConvertsEveryOne) {
    // This constant hides the member function Files, hence this->Files further down.
    constexpr int Files = 80;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Skipped when the hard limit is below 4 * 80 = 320 descriptors.
    if (limit.rlim_max < 4 * Files) {
        GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;
    }
    std::vector<std::string> arguments = {"--profile", "504", "--output-dir", out_.string()};
    for (int index = 0; index < Files; ++index) {
        const fs::path link = temp_.Path() / ("clip" + std::to_string(index) + ".mp4");
        // Symlinks give 80 distinct source names without copying the clip.
        fs::create_symlink(FixturePath("clip.mp4"), link);
        arguments.push_back(link.string());
    }
    // The child starts with a soft limit below the batch's size, as a desktop session sets
    // 1024 against batches of thousands.
    const rlimit saved = limit;
    // The soft limit drops to 40 only around the fork, since the child inherits the limits in
    // force at that moment. It is restored straight after for the test process.
    limit.rlim_cur = Files / 2;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    quillo::testing::Program program(arguments, QUILLO_CONVERT);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    const Outcome outcome = program.Wait();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_NE(outcome.output.find(std::to_string(Files) + " converted, 0 failed"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(this->Files(out_).size(), static_cast<std::size_t>(Files));
}

// Run from the scratch folder, the argument -clip.mp4 names an existing file and is converted. -x
// names none and is refused as an unknown option with status 2. The working directory is restored
// right after the two runs.
TEST_F(QuilloConvertTest, AFileNamedLikeAnOptionIsConvertedAndAnUnknownOptionRefused) {
    fs::copy_file(FixturePath("clip.mp4"), temp_.Path() / "-clip.mp4");
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.Path());
    const Outcome dashed = Run({"--output-dir", out_.string(), "-clip.mp4"});
    const Outcome unknown = Run({"--output-dir", out_.string(), "-x", "clip.mp4"});
    fs::current_path(previous);
    EXPECT_EQ(dashed.exitStatus, 0) << dashed.errors;
    EXPECT_EQ(Files(out_), std::vector<std::string>{"-clip_(new).mp4"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_NE(unknown.errors.find("Unknown option -x"), std::string::npos) << unknown.errors;
}

// A path below a regular file cannot be created. The program must warn on standard error, still
// succeed, and write into korvana under HOME.
TEST_F(QuilloConvertTest, UnwritableOutputFolderFallsBackToTheHomeFolderWithAWarning) {
    const fs::path blocker = temp_.Path() / "a-file";
    std::ofstream(blocker) << "not a folder";
    const fs::path wanted = blocker / "outputs";
    const Outcome outcome =
        Run({"--output-dir", wanted.string(), FixturePath("clip.mp4").string()});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_NE(
        outcome.errors.find("You don't have permission to write to directory:" + wanted.string()),
        std::string::npos)
        << outcome.errors;
    EXPECT_EQ(Files(home_ / "korvana"), std::vector<std::string>{"clip_(new).mp4"});
}

// With the previous release's settings in a folder it cannot write to, the program must list
// profiles from them unchanged and warn once per file. Once the folder is writable, the next start
// must update both files and the start after must leave them alone.
TEST_F(QuilloConvertTest, OlderSettingsAreUsedAsTheyAreInAReadOnlyFolderAndUpdatedLater) {
    // The previous release's files in a settings folder closed to writing. Root writes anywhere,
    // so root runs the program as nobody, from a copy where nobody may run it.
    const fs::path releaseOne = QUILLO_RELEASE_1_DIR;
    const std::vector<std::string> names = {"quilloxvidformat.ini", "quilloxvidconverter.ini"};
    // rwx for the owner and r-x for everyone else: other users may enter the folders and run the
    // copied program, but not write there.
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(temp_.Path(), readable);
    fs::permissions(home_, readable);
    const fs::path program = temp_.Path() / "quillo-convert";
    fs::copy_file(QUILLO_CONVERT, program);
    fs::permissions(program, readable);
    for (const std::string& name : names) {
        fs::copy_file(releaseOne / name, config_ / name);
        fs::permissions(config_ / name, fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    }
    // Without owner write, the folder takes no new files. Write permission is given back right
    // after the run, whatever its outcome.
    fs::permissions(config_, readable & ~fs::perms::owner_write);

    std::optional<uid_t> user;
    if (geteuid() == 0) {
        user = quillo::testing::kNobody;
    }
    quillo::testing::Program locked({"--list-profiles"}, program, user);
    const Outcome outcome = locked.Wait();
    fs::permissions(config_, fs::perms::owner_write, fs::perm_options::add);
    // 126 is the status Program's child exits with when it cannot switch to nobody, so that case
    // stops the test as a setup failure.
    ASSERT_NE(outcome.exitStatus, 126) << "cannot run as nobody";
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_NE(outcome.output.find("    200  Flash Video"), std::string::npos) << outcome.output;
    for (const std::string& name : names) {
        EXPECT_NE(outcome.errors.find("quillo-convert: Cannot add this version's new entries to " +
                                      (config_ / name).string() +
                                      ": Permission denied. The file is used as it is.\n"),
                  std::string::npos)
            << outcome.errors;
        // Each file must stay byte for byte as the release shipped it.
        EXPECT_EQ(ReadText(config_ / name), ReadText(releaseOne / name)) << name;
    }

    // Writable again: the next start brings both up to date, and the one after changes nothing.
    const Outcome updated = Run({"--list-profiles"});
    EXPECT_EQ(updated.exitStatus, 0) << updated.errors;
    // Once the folder is writable, no warning at all.
    EXPECT_EQ(updated.errors, "");
    std::vector<std::string> texts;
    for (const std::string& name : names) {
        texts.push_back(ReadText(config_ / name));
        EXPECT_NE(texts.back(), ReadText(releaseOne / name)) << name;
        // An updated file gains a [quillo] section.
        EXPECT_NE(texts.back().find("[quillo]"), std::string::npos) << name;
    }
    // A further start must change neither file.
    EXPECT_EQ(Run({"--list-profiles"}).errors, "");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadText(config_ / names[i]), texts[i]) << names[i];
    }
}

}  // namespace
