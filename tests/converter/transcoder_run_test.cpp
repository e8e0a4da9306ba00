// Running tasks end to end: which input streams feed the outputs, how pictures and sound are
// kept in step, what the progress reports say, and how stop, pause and failures end a task.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "converter/partial_output.h"
#include "converter/transcoder.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "media/library_loader.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "media/media_probe.h"
#include "media/system_libraries.h"
#include "support/temp_folder.h"
#include "transcoder_test_support.h"

namespace quillo::converter {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;
using quillo::testing::RunCommand;
using quillo::testing::RunFfprobe;
using quillo::testing::ShellQuoted;
using testing::Apply;

// Returns the fixture's path as a string, so it can sit in the option lists given to Apply next to
// plain option texts.
std::string Fixture(const char* name) {
    return FixturePath(name).string();
}

// Looks the key up among the flattened ffprobe fields and parses it with atof. A missing key gives
// -1.0, so a comparison against a real size or time fails instead of throwing. Text that does not
// parse as a number gives 0.
double Number(const quillo::testing::ProbeReport& report, const std::string& key) {
    const auto found = report.fields.find(key);
    return found == report.fields.end() ? -1.0 : std::atof(found->second.c_str());
}

// Same lookup as Number but keeps the raw text. A missing key gives an empty string, which never
// equals a codec name.
std::string Text(const quillo::testing::ProbeReport& report, const std::string& key) {
    const auto found = report.fields.find(key);
    return found == report.fields.end() ? "" : found->second;
}

// The presentation times of the video packets of a file, in seconds.
std::vector<double> VideoPacketTimes(const fs::path& file) {
    // Only the video streams' packets are listed, and each packet's pts_time arrives as a field
    // keyed by its index.
    const auto report = RunFfprobe(file, "-select_streams v -show_entries packet=pts_time");
    std::vector<double> times;
    // Indexes are read from 0 upward and the loop stops at the first index with no field. Eight
    // packets, keyed 0 to 7, give eight times, and a file with no video packets gives an empty
    // vector.
    for (int index = 0;; ++index) {
        const std::string key = "packets.packet." + std::to_string(index) + ".pts_time";
        if (report.fields.count(key) == 0) {
            return times;
        }
        times.push_back(std::atof(report.fields.at(key).c_str()));
    }
}

// The container-level duration in seconds, or -1.0 when ffprobe reports none.
double Duration(const fs::path& file) {
    return Number(RunFfprobe(file, "-show_format"), "format.duration");
}

// Records log lines and progress reports from any thread, and lets the test wait for them.
class RunTest : public ::testing::Test {
protected:
    // The libraries are loaded before the engine is made. The log and progress hooks may be called
    // from the worker thread of a background run, so each hook takes mutex_ before touching the
    // recorded lists.
    void SetUp() override {
        media::testing::LoadSystemLibraries();
        engine_ = std::make_unique<Transcoder>();
        media::LoggerInstance().SetTriggerEventInMainThread(false);
        media::LoggerInstance().SetOnLog([this](const media::MediaComponent*, std::uint32_t,
                                                media::LogLevel, const std::string& text) {
            std::scoped_lock lock(mutex_);
            logged_.push_back(text);
        });
        // The report is stored under the lock and the lock is released before notify_all, so a
        // woken waiter does not block on the mutex. NotifyMainThread also wakes anything waiting
        // in the main loop.
        engine_->SetProgressCallback([this](Transcoder&, const ProgressReport& report) {
            {
                std::scoped_lock lock(mutex_);
                reports_.push_back(report);
            }
            changed_.notify_all();
            media::NotifyMainThread();
        });
        // Setting ended_ also releases WaitForReports, so a task that ends early never leaves a
        // test waiting for reports that will not come.
        engine_->SetTerminateCallback([this](Transcoder&) {
            {
                std::scoped_lock lock(mutex_);
                ended_ = true;
            }
            changed_.notify_all();
            media::NotifyMainThread();
        });
    }

    // The engine is destroyed first, while the log hook, which captures this, is still installed
    // and logged_ still exists. Only then is the hook cleared.
    void TearDown() override {
        engine_.reset();
        media::LoggerInstance().SetOnLog({});
    }

    // Compares whole lines, so the expected text must match exactly, including the leading spaces
    // of the stream mapping lines.
    bool Logged(const std::string& text) {
        std::scoped_lock lock(mutex_);
        return std::find(logged_.begin(), logged_.end(), text) != logged_.end();
    }

    // Returns a copy taken under the lock, so the caller can look through it while a worker keeps
    // appending.
    std::vector<ProgressReport> Reports() {
        std::scoped_lock lock(mutex_);
        return reports_;
    }

    // Blocks until at least count reports have arrived or the task has ended, whichever comes
    // first.
    void WaitForReports(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reports_.size() >= count || ended_; });
    }

    // Blocks until the terminate callback has run.
    void WaitForEnd() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_; });
    }

    // Every output goes into the test's own temporary folder, so runs never share files.
    fs::path Out(const std::string& name) const { return temp_.Path() / name; }

    // Owns the folder that Out builds paths in.
    quillo::testing::TempFolder temp_;
    // The task most tests configure and run. It is reset in TearDown before the log hook is
    // removed.
    std::unique_ptr<Transcoder> engine_;
    // Guards logged_, reports_ and ended_, which callbacks on other threads write.
    std::mutex mutex_;
    // Signalled after each progress report and when the task ends.
    std::condition_variable changed_;
    std::vector<std::string> logged_;
    std::vector<ProgressReport> reports_;
    // Becomes true once the terminate callback has run, and stays true.
    bool ended_ = false;
};

// No -map is given, so the engine picks the streams itself. The mapping lines it logs show input
// stream 0 going to output 0 as video and 1 to 1 as audio.
TEST_F(RunTest, VideoAndAudioOfAnMp4MapToTheirKindsWithoutMaps) {
    const fs::path out = Out("mapped.mkv");
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-vcodec", "mpeg4", "-acodec", "mp2", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    EXPECT_TRUE(Logged("  Stream #0.0 -> #0.0 (Video)"));
    EXPECT_TRUE(Logged("  Stream #0.1 -> #0.1 (Audio)"));
    const auto report = RunFfprobe(out, "-show_streams");
    EXPECT_EQ(Text(report, "streams.stream.0.codec_name"), "mpeg4");
    EXPECT_EQ(Text(report, "streams.stream.1.codec_name"), "mp2");
    // The final report tells the finished file's size, and the summary follows it.
    ASSERT_FALSE(Reports().empty());
    // The totalSize of the last report is compared with the finished file's size on disk.
    EXPECT_EQ(Reports().back().totalSize, static_cast<std::int64_t>(fs::file_size(out)));
    // The lock is held until the end of the test body while logged_ is scanned directly.
    std::scoped_lock lock(mutex_);
    EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(), [](const std::string& line) {
        // The summary line starts with the video size, names the audio size in kB, and ends with a
        // percentage followed by a carriage return and newline.
        return line.starts_with("video:") && line.find("kB audio:") != std::string::npos &&
               line.ends_with("%\r\n");
    }));
}

// One parameter set: a fixture with several audio streams, the mapping line expected for it, and
// the length of the stream that should be picked.
struct AudioChoice {
    const char* fixture;
    const char* mapping;  // the log line naming the chosen stream
    double duration;      // seconds of the chosen stream
};

// Lets gtest print a parameter by its fixture name instead of as raw bytes.
void PrintTo(const AudioChoice& choice, std::ostream* out) {
    *out << choice.fixture;
}

class AudioChoiceTest : public RunTest, public ::testing::WithParamInterface<AudioChoice> {};

// With -vn and a WAV output, the output has exactly one audio slot, and which input stream fills
// it is read from the mapping log line.
TEST_P(AudioChoiceTest, TheStreamWithTheMostProbedFramesFeedsTheOnlyAudioOutput) {
    const AudioChoice& choice = GetParam();
    const fs::path out = Out("chosen.wav");
    Apply(*engine_, {"-i", Fixture(choice.fixture), "-vn", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    EXPECT_TRUE(Logged(choice.mapping)) << choice.fixture;
    // The output's length identifies the chosen stream: it must come within 0.1 s of that stream's
    // length.
    EXPECT_NEAR(Duration(out), choice.duration, 0.1) << choice.fixture;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AudioChoiceTest,
                         ::testing::Values(
                             // A half-second mono track before a four-second stereo one.
                             AudioChoice{"uneven_audio.mp4", "  Stream #0.1 -> #0.0 (Audio)", 4.0},
                             // Two seconds and four seconds, both within the probing window.
                             AudioChoice{"two_audio.mp4", "  Stream #0.2 -> #0.0 (Audio)", 4.0}),
                         [](const auto& info) {
                             // Builds the test name from the fixture name up to its first dot, so
                             // "uneven_audio.mp4" becomes "uneven_audio".
                             std::string name = info.param.fixture;
                             return name.substr(0, name.find('.'));
                         });

// The picture options are flat name and value pairs. Width and height are the expected encoded
// size, and scalers is the expected value of ScalersMade after the run.
struct PicturePath {
    const char* name;
    std::vector<std::string> options;
    int width;
    int height;
    int scalers;
};

void PrintTo(const PicturePath& path, std::ostream* out) {
    *out << path.name;
}

class PicturePathTest : public RunTest, public ::testing::WithParamInterface<PicturePath> {};

TEST_P(PicturePathTest, ScalesOnlyWhenThePictureMustChange) {
    const PicturePath& path = GetParam();
    const fs::path out = Out("picture.avi");
    // The input is opened and the options are set one by one before OpenOutput, rather than
    // through Apply, so each case adds its own pairs.
    ASSERT_TRUE(engine_->OpenInput(Fixture("clip.mp4"))) << engine_->LastErrorMessage();
    engine_->SetOption("vcodec", "mpeg4");
    // Pairs are read two at a time, and i + 1 < size stops before a trailing name with no value.
    // An empty list sets nothing.
    for (std::size_t i = 0; i + 1 < path.options.size(); i += 2) {
        engine_->SetOption(path.options[i], path.options[i + 1]);
    }
    ASSERT_GE(engine_->OpenOutput(out, false), 0) << engine_->LastErrorMessage();
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    // The number of scalers made shows whether the pictures went through scaling at all.
    EXPECT_EQ(engine_->ScalersMade(), path.scalers);
    const auto report = RunFfprobe(out, "-show_streams -select_streams v");
    EXPECT_EQ(Number(report, "streams.stream.0.width"), path.width);
    EXPECT_EQ(Number(report, "streams.stream.0.height"), path.height);
    // Empty ffmpeg output means decoding the result printed no messages.
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out).output, "");
}

// Cropping alone needs no scaler: 240 − 16 − 16 = 208 rows. Cropping 40 columns leaves 280 × 240,
// which differs from 176 × 144, so one scaler is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, PicturePathTest,
    ::testing::Values(
        PicturePath{"SameSize", {}, 320, 240, 0},
        PicturePath{"Scaled", {"s", "160x120"}, 160, 120, 1},
        PicturePath{"CroppedOnly", {"croptop", "16", "cropbottom", "16"}, 320, 208, 0},
        PicturePath{"CroppedAndScaled", {"cropleft", "40", "s", "176x144"}, 176, 144, 1},
        // The filter chain's padding decides the encoded size.
        PicturePath{"PaddedByFilters", {"vf", "pad=400:300:40:30"}, 400, 300, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy setup that must be refused: the preview flags to set, whether to install a custom hook,
// the options, and the exact error text expected.
struct CopyRefusal {
    const char* name;
    int previewFlags;
    bool customHook;
    std::vector<std::string> options;
    const char* message;
};

void PrintTo(const CopyRefusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class CopyRefusalTest : public RunTest, public ::testing::WithParamInterface<CopyRefusal> {};

TEST_P(CopyRefusalTest, ACopiedStreamThatWouldNeedDecodingIsRefused) {
    const CopyRefusal& refusal = GetParam();
    const fs::path out = Out("copy.mkv");
    ASSERT_TRUE(engine_->OpenInput(Fixture("clip.mp4")));
    for (std::size_t i = 0; i + 1 < refusal.options.size(); i += 2) {
        engine_->SetOption(refusal.options[i], refusal.options[i + 1]);
    }
    ASSERT_GE(engine_->OpenOutput(out, false), 0) << engine_->LastErrorMessage();
    engine_->SetPreviewFlags(refusal.previewFlags);
    if (refusal.customHook) {
        // The hook body is empty. Only the fact that a hook is installed matters for the refusal.
        engine_->SetCustomHook([](Transcoder&, media::Bitmap&, int, std::int64_t, bool&, bool&) {});
    }
    engine_->StartConvert(false);
    // The refusal happens at start: the task fails, does not finish, and never creates the output
    // file.
    EXPECT_TRUE(engine_->Failed());
    EXPECT_FALSE(engine_->Finished());
    EXPECT_EQ(engine_->ErrorText(), refusal.message);
    EXPECT_FALSE(fs::exists(out));
}

// Each case copies a single stream (-an or -vn removes the other) and pairs the copy with
// something that needs decoded frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRefusalTest,
    ::testing::Values(
        CopyRefusal{"CustomHook",
                    0,
                    true,
                    {"vcodec", "copy", "an", "1"},
                    "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
        CopyRefusal{"Volume",
                    0,
                    false,
                    {"vn", "1", "acodec", "copy", "vol", "512"},
                    "-acodec copy and -vol are incompatible (frames are not decoded)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Progress pictures come from decoded frames: a copy shows none and still finishes.
TEST_F(RunTest, ACopyWithProgressPicturesAskedForFinishesWithoutPictures) {
    // Both streams are copied while preview pictures are still asked for through the flags and the
    // callback.
    const fs::path out = Out("copy.mkv");
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-vcodec", "copy", "-acodec", "copy", out});
    engine_->SetPreviewFlags(PreviewWindowFlag | PreviewBitmapFlag);
    int pictures = 0;
    engine_->SetPreviewCallback(
        [&pictures](Transcoder&, const media::Bitmap&, int, std::int64_t) { ++pictures; });
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    EXPECT_EQ(pictures, 0);
    EXPECT_GT(fs::file_size(out), 0U);
}

TEST_F(RunTest, PassOneWritesItsStatisticsBesideTheProgramAndPassTwoReadsThem) {
    // The pass log is written by its bare name into the working directory, so the working
    // directory is moved into the temporary folder and restored at the end.
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.Path());
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-an", "-vcodec", "mpeg4", "-b", "200000", "-pass",
                     "1", Out("pass1.avi")});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    // The default pass log name is checked to exist in the temporary folder, which is now the
    // working directory.
    const fs::path log = temp_.Path() / "ffmpeg2pass-0.log";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_GT(fs::file_size(log), 0U);

    // The second pass uses a new Transcoder because a task that has ended cannot be started again.
    // It reads the log that the first pass left in the working directory.
    Transcoder second;
    Apply(second, {"-i", Fixture("clip.mp4"), "-an", "-vcodec", "mpeg4", "-b", "200000", "-pass",
                   "2", Out("pass2.avi")});
    second.StartConvert(false);
    EXPECT_TRUE(second.Finished()) << second.ErrorText();
    fs::current_path(previous);
}

// -passlogfile sets the prefix, so pass 2 looks for "missing-0.log", which does not exist in the
// empty temporary folder.
TEST_F(RunTest, PassTwoWithoutStatisticsFailsNamingTheFile) {
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.Path());
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-an", "-vcodec", "mpeg4", "-passlogfile",
                     "missing", "-pass", "2", Out("pass2.avi")});
    engine_->StartConvert(false);
    // The working directory is restored right after the run and before the checks, so a failing
    // check cannot leave it changed.
    fs::current_path(previous);
    EXPECT_EQ(engine_->ErrorText(),
              "Cannot read file: Error reading log file \"missing-0.log\" for pass-2 encoding");
    EXPECT_FALSE(fs::exists(Out("pass2.avi")));
}

// At -r 25 one tick is 40 ms. The picture at 100 ms is 20 ms, half a tick, before 120 ms and is
// kept there. The one at 132 ms is 28 ms before 160 ms, and 160 ms has its own picture, so 132 is
// dropped. 416 ms and 442 ms land at 400 ms and 440 ms.
TEST_F(RunTest, AVariableRateOutputKeepsPicturesHalfATickEarlyAndDropsThoseFurtherOff) {
    // Pictures at 0, 40, 80, 100 (half a tick early), 132 (0.7 early), 160, 200, then after a
    // gap 416 and 442 ms; Matroska takes any frame timing.
    const fs::path out = Out("variable.mkv");
    Apply(*engine_, {"-i", Fixture("irregular.mkv"), "-r", "25", "-vcodec", "mpeg4", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const std::vector<double> times = VideoPacketTimes(out);
    // Eight pictures are expected: nine inputs minus the one dropped, which the drop=1 in the last
    // report line confirms.
    const std::vector<double> expected = {0.0, 0.04, 0.08, 0.12, 0.16, 0.20, 0.40, 0.44};
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expected[i], 0.001) << "picture " << i;
    }
    ASSERT_FALSE(Reports().empty());
    EXPECT_NE(Reports().back().line.find("dup=0 drop=1"), std::string::npos)
        << Reports().back().line;
}

// The AVI output forces a constant rate. The nine input pictures plus two duplicates give eleven
// packets, which matches dup=2 and a final frame number of 11.
TEST_F(RunTest, AConstantRateOutputRepeatsAPictureForAGapOfSeveralTicks) {
    // The gap after 200 ms ends 3.4 ticks past the frame clock: that picture is written three
    // times; the next, 1.05 ticks on, once. Nothing is dropped at a constant rate.
    const fs::path out = Out("constant.avi");
    Apply(*engine_, {"-i", Fixture("irregular.mkv"), "-r", "25", "-vcodec", "mpeg4", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    EXPECT_EQ(VideoPacketTimes(out).size(), 11U);
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back().frameNumber, 11);
    EXPECT_NE(Reports().back().line.find("dup=2 drop=0"), std::string::npos)
        << Reports().back().line;
}

// A time shift for the input, given as option text, and how much longer (positive) or shorter
// (negative) than the unshifted output the result should be.
struct AudioShift {
    const char* name;
    const char* offset;  // of the input, seconds
    double change;       // of the output's duration against the unshifted conversion
};

void PrintTo(const AudioShift& shift, std::ostream* out) {
    *out << shift.name;
}

class AudioShiftTest : public RunTest, public ::testing::WithParamInterface<AudioShift> {};

// The reference conversion uses the same -async 1 without a shift. Its Transcoder lives in an
// inner scope, so it is destroyed before the shifted run starts.
TEST_P(AudioShiftTest, SoundOffItsPlaceAtTheStartIsPaddedOrTrimmed) {
    const AudioShift& shift = GetParam();
    const fs::path plain = Out("plain.wav");
    {
        Transcoder reference;
        Apply(reference, {"-i", Fixture("tagged.mp3"), "-async", "1", plain});
        reference.StartConvert(false);
        ASSERT_TRUE(reference.Finished()) << reference.ErrorText();
    }
    const fs::path out = Out("shifted.wav");
    Apply(*engine_, {"-itsoffset", shift.offset, "-i", Fixture("tagged.mp3"), "-async", "1", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    // Comparing against the reference cancels out any padding or length both conversions share,
    // and leaves only the effect of the shift.
    EXPECT_NEAR(Duration(out) - Duration(plain), shift.change, 0.1);
    // Only a late start is padded, so only then is there silence to look for. An early start is
    // trimmed.
    if (shift.change > 0) {
        // The added part is silence, and the sound follows it.
        const auto detected =
            RunCommand(std::string(QUILLO_FFMPEG) + " -nostdin -i " + ShellQuoted(out) +
                           " -af silencedetect=n=-50dB:d=0.5 -f null -",
                       true);
        // The silence must begin at time 0 and end at 1.5 s, where the shifted sound begins.
        EXPECT_NE(detected.output.find("silence_start: 0"), std::string::npos) << detected.output;
        EXPECT_NE(detected.output.find("silence_end: 1.5"), std::string::npos) << detected.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioShiftTest,
                         ::testing::Values(AudioShift{"Late", "1.5", 1.5},
                                           AudioShift{"Early", "-1.5", -1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The -async value to test, the seconds the output should gain over three seconds of samples, and
// the tolerance for that gain.
struct DriftCase {
    const char* sync;
    double lengthening;  // seconds the output gains over the source's samples
    double tolerance;
};

void PrintTo(const DriftCase& drift, std::ostream* out) {
    *out << "async " << drift.sync;
}

class DriftTest : public RunTest, public ::testing::WithParamInterface<DriftCase> {};

// Scaling stream 0's timestamps by 1.0167 makes 3 s of samples span about 3.05 s. With -async 1
// the output stays within 0.01 s of 3.0. With 1000 it grows by about 0.035 s, within 0.02 s.
TEST_P(DriftTest, DriftAfterTheStartIsCompensatedOnlyAboveSyncOne) {
    // Stretched timestamps: three seconds of samples claim about 3.05 seconds.
    const DriftCase& drift = GetParam();
    const fs::path out = Out("drift.wav");
    Apply(*engine_,
          {"-itsscale", "0:1.0167", "-i", Fixture("tagged.mp3"), "-async", drift.sync, out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    EXPECT_NEAR(Duration(out) - 3.0, drift.lengthening, drift.tolerance) << "async " << drift.sync;
}

INSTANTIATE_TEST_SUITE_P(Cases, DriftTest,
                         ::testing::Values(DriftCase{"1", 0.0, 0.01},
                                           DriftCase{"1000", 0.035, 0.02}),
                         [](const auto& info) { return "Async" + std::string(info.param.sync); });

// The interval is set to zero, and the test needs at least two reports. The first one is sent
// while -ss 1 is still skipping input and nothing has been encoded.
TEST_F(RunTest, TheFirstReportBeforeAnyOutputTimeTellsTenBillionSeconds) {
    // Output starts one second in, so the first reports come before anything is encoded.
    engine_->SetProgressInterval(0);
    Apply(*engine_,
          {"-i", Fixture("clip.mp4"), "-vn", "-ss", "1", "-acodec", "libmp3lame", Out("late.mp3")});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const auto reports = Reports();
    ASSERT_GE(reports.size(), 2U);
    // Report times are in microseconds: ten billion seconds times one million.
    EXPECT_EQ(reports.front().time, 10'000'000'000LL * 1'000'000);
    EXPECT_NE(reports.front().line.find("time=10000000000.00"), std::string::npos)
        << reports.front().line;
    // With -vn there is no video output, and frameNumber is -1.
    EXPECT_EQ(reports.front().frameNumber, -1);  // no video output
    // The last report has an inputIndex of -1, as the final report does in the stop test too.
    EXPECT_EQ(reports.back().inputIndex, -1);
    // Skipping one second of the three-second clip leaves about two seconds of output time.
    EXPECT_NEAR(static_cast<double>(reports.back().time) / 1e6, 2.0, 0.1);
}

// With a video output, every report has a frame number of at least 1, so none is sent while -ss 1
// is still discarding input.
TEST_F(RunTest, NoReportComesBeforeTheFirstVideoFrame) {
    engine_->SetProgressInterval(0);
    Apply(*engine_,
          {"-i", Fixture("clip.mp4"), "-ss", "1", "-vcodec", "mpeg4", "-an", Out("late.avi")});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const auto reports = Reports();
    ASSERT_GE(reports.size(), 2U);
    for (const ProgressReport& report : reports) {
        EXPECT_GE(report.frameNumber, 1);
        EXPECT_GE(report.quality, 0.0F);
        // The totalDuration in each report is the three-second source length in microseconds, not
        // the shorter output.
        EXPECT_EQ(report.totalDuration, 3'000'000);
    }
    // Two seconds left after -ss 1, at the clip's 25 pictures per second (75 in three seconds),
    // give 50 frames.
    EXPECT_EQ(reports.back().frameNumber, 50);
    // The final report's line contains " L".
    EXPECT_NE(reports.back().line.find(" L"), std::string::npos) << reports.back().line;
}

// When video is copied no encoder sets a quality, and every report carries −1.
TEST_F(RunTest, ACopiedVideoStreamReportsNoQuality) {
    engine_->SetProgressInterval(0);
    Apply(*engine_,
          {"-i", Fixture("clip.mp4"), "-vcodec", "copy", "-acodec", "copy", Out("copied.mkv")});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const auto reports = Reports();
    ASSERT_FALSE(reports.empty());
    for (const ProgressReport& report : reports) {
        EXPECT_EQ(report.quality, -1.0F);
    }
    // All 75 pictures of the three-second clip are counted even though none were encoded.
    EXPECT_EQ(reports.back().frameNumber, 75);
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(Out("copied.mkv")).output, "");
}

// -re reads the input at its own pace, and StartConvert(true) runs the task in the background and
// returns at once. This leaves time to stop the task before it reaches the end.
TEST_F(RunTest, AStoppedTaskFinishesItsFileUpToTheStop) {
    // At the source's own pace the clip takes three seconds; it is stopped at the first report.
    engine_->SetProgressInterval(100'000);
    const fs::path out = Out("stopped.mp4");
    Apply(*engine_,
          {"-re", "-i", Fixture("clip.mp4"), "-vcodec", "libx264", "-acodec", "aac", out});
    ASSERT_TRUE(engine_->StartConvert(true));
    WaitForReports(1);
    // When StopConvert(true) returns, the task is already ended and no longer running. It counts
    // as neither finished nor failed.
    engine_->StopConvert(true);
    EXPECT_TRUE(engine_->Ended());
    EXPECT_FALSE(engine_->Running());
    EXPECT_FALSE(engine_->Finished());
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorText();
    // The stopped file must still decode without messages, and its length must fall short of the
    // clip's three seconds.
    const auto decoded = quillo::testing::DecodeWithFfmpeg(out);
    EXPECT_EQ(decoded.exitStatus, 0);
    EXPECT_EQ(decoded.output, "");
    const double duration = Duration(out);
    EXPECT_GT(duration, 0.0);
    EXPECT_LT(duration, 2.9);
    // The final report still came, with the stop point's figures.
    EXPECT_EQ(Reports().back().inputIndex, -1);
}

TEST_F(RunTest, APausedTaskHoldsStillAndGoesOnWhenResumed) {
    engine_->SetProgressInterval(100'000);
    const fs::path out = Out("paused.avi");
    Apply(*engine_,
          {"-re", "-i", Fixture("clip.mp4"), "-vcodec", "mpeg4", "-acodec", "libmp3lame", out});
    ASSERT_TRUE(engine_->StartConvert(true));
    WaitForReports(1);
    engine_->Pause();
    // The loop also exits if the task ends, so a task that ends before it can be held does not
    // spin forever. The next assertion tells the two cases apart.
    while (!engine_->HeldAtPause() && !engine_->Ended()) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(engine_->HeldAtPause());
    const std::size_t reportsWhenHeld = Reports().size();
    // Written under its temporary name until the task ends.
    const fs::path written = PartialName(out);
    const auto sizeWhenHeld = fs::file_size(written);
    // Yielding repeatedly gives the worker the chance to run. While the task is held, no report
    // may arrive and the partial file may not grow.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(engine_->HeldAtPause());
    EXPECT_EQ(Reports().size(), reportsWhenHeld);
    EXPECT_EQ(fs::file_size(written), sizeWhenHeld);
    // A paused task still counts as running.
    EXPECT_TRUE(engine_->Running());

    engine_->Resume();
    WaitForEnd();
    // After the end has been signalled, StopConvert(true) returns once the worker thread has been
    // joined.
    engine_->StopConvert(true);  // joins the finished worker
    EXPECT_TRUE(engine_->Finished()) << engine_->ErrorText();
    // The pause loses nothing: the output still spans the whole three-second clip.
    EXPECT_NEAR(Duration(out), 3.0, 0.1);
    EXPECT_GT(Reports().size(), reportsWhenHeld);
}

// With no options at all, starting fails at once. The reason is both returned by ErrorText and
// logged, and the terminate callback still runs.
TEST_F(RunTest, ATaskWithoutInputOrOutputEndsAtOnceWithItsReason) {
    engine_->StartConvert(false);
    EXPECT_TRUE(engine_->Ended());
    EXPECT_TRUE(engine_->Failed());
    EXPECT_EQ(engine_->ErrorText(), "At least one output file must be specified");
    EXPECT_TRUE(Logged("At least one output file must be specified"));
    {
        std::scoped_lock lock(mutex_);
        EXPECT_TRUE(ended_);
    }
    // An ended task never runs again.
    EXPECT_FALSE(engine_->StartConvert(false));

    // A separate task has an output but no input. It fails with the input message, and its output
    // file is never created.
    Transcoder withoutInput;
    ASSERT_GE(withoutInput.OpenOutput(Out("nothing.wav"), false), 0)
        << withoutInput.LastErrorMessage();
    withoutInput.StartConvert(false);
    EXPECT_EQ(withoutInput.ErrorText(), "At least one input file must be specified");
    EXPECT_FALSE(fs::exists(Out("nothing.wav")));
}

// Setting a task up and destroying it without running it leaves neither the output nor its partial
// name on disk.
TEST_F(RunTest, OutputsOfTasksThatNeverRanOrFailedAtSetupAreNotLeftBehind) {
    const fs::path abandoned = Out("abandoned.avi");
    {
        Transcoder task;
        Apply(task, {"-i", Fixture("clip.mp4"), abandoned});
        // Nothing is made before the task runs.
        EXPECT_FALSE(fs::exists(abandoned));
        EXPECT_FALSE(fs::exists(PartialName(abandoned)));
    }
    EXPECT_FALSE(fs::exists(abandoned));

    const fs::path failed = Out("failed.avi");
    // The clip has no stream with index 7, so setup fails on the second -map before any output
    // file is created.
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-map", "0:0", "-map", "0:7", failed});
    engine_->StartConvert(false);
    EXPECT_EQ(engine_->ErrorText(), "Could not find input stream #0.7");
    EXPECT_FALSE(fs::exists(failed));
}

TEST_F(RunTest, TooLittleRoomInTheOutputFolderFailsTheTaskUnlessTheCallbackSaysGoOn) {
    // More than any disk has: the check always finds too little.
    const std::string needed = std::to_string(std::int64_t{1} << 60);
    const fs::path refused = Out("refused.avi");
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-needbytes", needed, refused});
    engine_->StartConvert(false);
    const std::string error = engine_->ErrorText();
    // Only the start of the byte count is matched, along with the folder and the file name in the
    // message.
    EXPECT_TRUE(error.starts_with("not enough free space in " + refused.parent_path().string() +
                                  ": refused.avi needs about 1"))
        << error;
    EXPECT_NE(error.find(" are free"), std::string::npos) << error;
    // A refused task creates neither the output nor its partial file.
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_FALSE(fs::exists(PartialName(refused)));

    // A second task with the same demand installs a low-space callback. Its true answer lets the
    // run go on to a finished file.
    Transcoder task;
    const fs::path written = Out("written.avi");
    Apply(task, {"-i", Fixture("clip.mp4"), "-needbytes", needed, written});
    std::vector<LowSpace> asked;
    task.SetLowSpaceCallback([&](Transcoder&, const LowSpace& space) {
        asked.push_back(space);
        return true;
    });
    ASSERT_TRUE(task.StartConvert(false)) << task.ErrorText();
    EXPECT_TRUE(task.Finished()) << task.ErrorText();
    EXPECT_TRUE(fs::exists(written));
    // The callback is called once, with the folder as given, the file's absolute path, the bytes
    // asked for, and a non-zero free figure below that amount.
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].folder, written.parent_path().string());
    EXPECT_EQ(asked[0].fileName, fs::absolute(written).string());
    EXPECT_EQ(asked[0].neededBytes, std::int64_t{1} << 60);
    EXPECT_GT(asked[0].freeBytes, 0);
    EXPECT_LT(asked[0].freeBytes, asked[0].neededBytes);
}

// Stopping a task that was never started ends it as neither finished nor failed, still runs the
// terminate callback, and keeps it from being started later.
TEST_F(RunTest, AStopBeforeTheStartEndsTheTaskUnfinished) {
    Apply(*engine_, {"-i", Fixture("clip.mp4"), Out("never.avi")});
    engine_->StopConvert(true);
    EXPECT_TRUE(engine_->Ended());
    EXPECT_FALSE(engine_->Finished());
    EXPECT_FALSE(engine_->Failed());
    {
        std::scoped_lock lock(mutex_);
        EXPECT_TRUE(ended_);
    }
    EXPECT_FALSE(engine_->StartConvert(false));
}

// A plain TEST without the RunTest fixture, so the log hook, the loading of libraries and the
// folder are handled here. Events are set to be raised in the main thread, the opposite of the
// fixture's setting.
TEST(RunLocks, TheMainThreadCanProbeWhileWorkersOpenCodecsAndLog) {
    // Worker threads log while they hold the codec lock (the encoders talk as they open); a
    // main thread probing at the same time waits for that lock. Log delivery must not wait for
    // the main thread, or both would wait forever.
    media::testing::LoadSystemLibraries();
    quillo::testing::TempFolder folder;
    media::Logger& logger = media::LoggerInstance();
    logger.SetTriggerEventInMainThread(true);
    // Atomic because the hook may be called from the worker threads as well as the main thread.
    std::atomic<int> lines{0};
    logger.SetOnLog([&](const media::MediaComponent*, std::uint32_t, media::LogLevel,
                        const std::string&) { ++lines; });
    std::atomic<int> ended{0};
    std::vector<std::unique_ptr<Transcoder>> tasks;
    for (int i = 0; i < 3; ++i) {
        auto task = std::make_unique<Transcoder>();
        Apply(*task, {"-i", Fixture("clip.mp4"), "-vcodec", "libx264", "-acodec", "aac",
                      (folder.Path() / ("task" + std::to_string(i) + ".mp4")).string()});
        // Each of the three tasks counts its own end and wakes the main loop.
        task->SetTerminateCallback([&](Transcoder&) {
            ++ended;
            media::NotifyMainThread();
        });
        tasks.push_back(std::move(task));
    }
    for (auto& task : tasks) {
        ASSERT_TRUE(task->StartConvert(true));
    }
    media::MediaProbe probe;
    int probes = 0;
    // Until all three tasks have ended, the main thread loads and closes a file with the probe
    // over and over, and pumps messages between rounds so main-thread work can run.
    while (ended.load() < 3) {
        ASSERT_TRUE(probe.LoadFile(Fixture("clip.mkv"))) << probe.LastErrorMessage();
        probe.CloseFile();
        ++probes;
        media::PumpMessages();
    }
    for (auto& task : tasks) {
        // StopConvert joins each worker, which has already ended, before its result is checked.
        task->StopConvert(true);
        EXPECT_TRUE(task->Finished()) << task->ErrorText();
    }
    // A last pump handles anything queued after the loop left.
    media::PumpMessages();
    EXPECT_GT(probes, 0);
    EXPECT_GT(lines.load(), 0);
    // The hook captures the local counter by reference, so it is cleared before the counter goes
    // out of scope.
    logger.SetOnLog({});
}

}  // namespace
}  // namespace quillo::converter

namespace quillo::converter {
namespace {

// The second argument of OpenOutput turns on join mode, and JoinMode confirms it. The inputs then
// play one after the other into a single output.
TEST_F(RunTest, JoinedInputsFollowEachOtherInOneOutput) {
    // The second clip has another picture size; it is scaled to the output's.
    ASSERT_TRUE(engine_->OpenInput(Fixture("clip.mp4")));
    ASSERT_TRUE(engine_->OpenInput(Fixture("odd_size.mp4")));
    engine_->SetOption("s", "320x240");
    engine_->SetOption("vcodec", "mpeg4");
    engine_->SetOption("acodec", "libmp3lame");
    const fs::path out = Out("joined.avi");
    ASSERT_GE(engine_->OpenOutput(out.string(), true), 0) << engine_->LastErrorMessage();
    ASSERT_TRUE(engine_->JoinMode());
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    // The 3 s clip plus the 2 s clip give a total duration of five seconds, in microseconds.
    EXPECT_EQ(engine_->TotalDuration(), 5'000'000);
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out).output, "");
    const auto report = RunFfprobe(out, "-show_streams -count_frames");
    // Five seconds at 25 pictures per second gives 125 frames, all at the width set with -s.
    EXPECT_EQ(Number(report, "streams.stream.0.nb_read_frames"), 125);
    EXPECT_EQ(Number(report, "streams.stream.0.width"), 320);
    EXPECT_NEAR(Duration(out), 5.0, 0.1);
    EXPECT_EQ(Reports().back().frameNumber, 125);
    EXPECT_NEAR(static_cast<double>(Reports().back().time) / 1e6, 5.0, 0.1);
}

TEST_F(RunTest, TimestampsThatJumpInATransportStreamAreMadeContinuous) {
    // Two streams written one after the other: the second restarts its clock.
    const fs::path joined = Out("two.ts");
    // The raw bytes of two transport streams are joined into one file, so the timestamps jump back
    // where the second stream begins.
    quillo::testing::WriteFile(joined, quillo::testing::ReadFile(FixturePath("clip.ts")) +
                                           quillo::testing::ReadFile(FixturePath("programs.ts")));
    const fs::path out = Out("continuous.avi");
    Apply(*engine_, {"-i", joined.string(), "-vcodec", "mpeg4", "-acodec", "mp2", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    // A length of about five seconds shows that the two parts were placed back to back. Neither
    // was dropped, and they were not laid over each other.
    EXPECT_NEAR(Duration(out), 5.0, 0.1);
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out).output, "");
}

TEST_F(RunTest, SubtitlesAreReencodedAtTheirTimes) {
    const fs::path out = Out("subtitled.mkv");
    Apply(*engine_, {"-i", Fixture("subtitles.mkv"), "-vcodec", "mpeg4", "-scodec", "dvdsub", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const auto report = RunFfprobe(out, "-select_streams s -show_entries packet=pts_time");
    // Exact equality works because Number parses the same decimal text that ffprobe printed.
    EXPECT_EQ(Number(report, "packets.packet.0.pts_time"), 0.2);
    EXPECT_EQ(Number(report, "packets.packet.1.pts_time"), 1.2);
    EXPECT_EQ(Number(report, "packets.packet.2.pts_time"), 2.2);
    // There are exactly three subtitle packets, because no fourth index exists.
    EXPECT_EQ(report.fields.count("packets.packet.3.pts_time"), 0U);
}

TEST_F(RunTest, TheVideoStatisticsFileHasALinePerEncodedFrame) {
    const fs::path statistics = Out("vstats.log");
    // -an leaves only video, so every line of the statistics file comes from an encoded video
    // frame.
    Apply(*engine_, {"-i", Fixture("clip.mp4"), "-an", "-vcodec", "mpeg4", "-vstats_file",
                     statistics.string(), Out("counted.avi")});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const std::string text = quillo::testing::ReadFile(statistics);
    // 75 newlines, one for each of the clip's 75 pictures. The first line is for frame 1 and
    // includes a "type= I" entry.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 75);
    EXPECT_TRUE(text.starts_with("frame=     1 q= ")) << text.substr(0, 80);
    EXPECT_NE(text.find("type= I\n"), std::string::npos);
    EXPECT_NE(text.find("frame=    75 "), std::string::npos);
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> WaveSamples(const fs::path& file) {
    // The first occurrence of "data" is taken as the chunk tag. If there is none, the result is
    // empty.
    const std::string bytes = quillo::testing::ReadFile(file);
    const std::size_t data = bytes.find("data");
    std::vector<std::int16_t> samples;
    if (data == std::string::npos) {
        return samples;
    }
    // Reading starts 8 bytes after the tag: the four tag letters plus a four-byte size. Each pair
    // of bytes is a little-endian signed sample, and a single trailing byte is ignored.
    for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
        samples.push_back(
            static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8)));
    }
    return samples;
}

TEST_F(RunTest, VolumeFiveHundredTwelveDoublesEachSampleAndClamps) {
    const fs::path source = Out("source.wav");
    {
        Transcoder first;
        // Four times as loud as the clip, so that doubling it again passes the limits.
        Apply(first, {"-i", Fixture("tagged.mp3"), "-vol", "1024", source});
        first.StartConvert(false);
        ASSERT_TRUE(first.Finished()) << first.ErrorText();
    }
    const fs::path out = Out("louder.wav");
    Apply(*engine_, {"-i", source, "-vol", "512", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    const auto before = WaveSamples(source);
    const auto after = WaveSamples(out);
    ASSERT_EQ(after.size(), before.size());
    int clamped = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The int16_t operands are promoted to int, so the doubling cannot overflow before the
        // clamp. For example, 20000 becomes 40000 and is clamped to 32767.
        const int doubled = std::clamp(before[i] * 2, -32768, 32767);
        ASSERT_EQ(after[i], doubled) << "sample " << i;
        // Counts the samples where clamping changed the doubled value, so the test proves the
        // limits were actually hit.
        clamped += doubled != before[i] * 2 ? 1 : 0;
    }
    EXPECT_GT(clamped, 0);
}

TEST_F(RunTest, ACopiedStreamGoesThroughItsBitstreamFilters) {
    // H.264 from Matroska carries its headers apart; a transport stream needs them in band.
    const fs::path out = Out("annexb.ts");
    Apply(*engine_, {"-i", Fixture("clip.mkv"), "-vcodec", "copy", "-vbsf", "h264_mp4toannexb",
                     "-acodec", "mp2", out});
    engine_->StartConvert(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    EXPECT_EQ(quillo::testing::DecodeWithFfmpeg(out).output, "");
    const std::string bytes = quillo::testing::ReadFile(out);
    // The literal contains zero bytes, so the string is built with an explicit length of 4.
    // Otherwise it would stop at the first zero.
    EXPECT_NE(bytes.find(std::string("\0\0\0\1", 4)), std::string::npos);
}

}  // namespace
}  // namespace quillo::converter
