// The engine on sound as music libraries, surround discs and Flash video hold it: an encoder
// gets the channels and rate it takes, a song through a video encoder gets a still picture for
// as long as its sound, and the tags and the cover art reach containers that hold them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "fixtures/picture_checks.h"
#include "media/logger.h"
#include "media/system_libraries.h"
#include "support/temp_folder.h"
#include "transcoder_test_support.h"

namespace quillo::converter {
namespace {

namespace fs = std::filesystem;
using quillo::testing::DecodedSpan;
using quillo::testing::FixturePath;
using quillo::testing::RunFfprobe;
using quillo::testing::StreamSpan;
using testing::Apply;

// Each conversion on an engine of its own, as the converter gives every task one; the lines
// the engine logs are kept.
class SourceSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::testing::LoadSystemLibraries();
        media::LoggerInstance().SetTriggerEventInMainThread(false);
        media::LoggerInstance().SetOnLog(
            [this](const media::MediaComponent*, std::uint32_t, media::LogLevel,
                   const std::string& text) { logged_.push_back(text); });
    }

    void TearDown() override {
        engine_.reset();
        media::LoggerInstance().SetOnLog({});
    }

    void Convert(std::initializer_list<std::string> arguments) {
        engine_ = std::make_unique<Transcoder>();
        logged_.clear();
        Apply(*engine_, arguments);
        engine_->StartConvert(false);
        ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    }

    bool Logged(const std::string& text) const {
        for (const std::string& line : logged_) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    std::string AudioField(const fs::path& file, const std::string& entry) const {
        const auto report = RunFfprobe(file, "-select_streams a:0 -show_entries stream=" + entry);
        const auto found = report.fields.find("streams.stream.0." + entry);
        return found == report.fields.end() ? "" : found->second;
    }

    fs::path Out(const std::string& name) const { return temp_.Path() / name; }

    quillo::testing::TempFolder temp_;
    std::unique_ptr<Transcoder> engine_;
    std::vector<std::string> logged_;
};

struct FittingCase {
    const char* source;
    const char* encoder;
    const char* extension;
    const char* askedRate;  // "" for the source's
    int channels;
    int rate;
    const char* logged;  // what the engine says it chose; "" when it keeps the source's
};

TEST_F(SourceSoundTest, EachEncoderGetsTheNearestChannelsAndRateItTakes) {
    const std::string rateNote = "Requested sampling rate unsupported using closest supported";
    const std::vector<FittingCase> cases = {
        // 5.1 and 7.1 down-mixed to stereo for encoders of two channels.
        {"surround.flac", "libmp3lame", "mp3", "", 2, 48000,
         "The libmp3lame encoder takes no 5.1 sound: it gets stereo"},
        {"surround.flac", "wmav2", "wma", "", 2, 48000,
         "The wmav2 encoder takes no 5.1 sound: it gets stereo"},
        {"surround.flac", "mp2", "mp2", "", 2, 48000,
         "The mp2 encoder takes no 5.1 sound: it gets stereo"},
        {"eight_channels.wav", "ac3", "ac3", "", 2, 48000,
         "The ac3 encoder takes no 7.1 sound: it gets stereo"},
        // AAC codes 7.1 as it is.
        {"eight_channels.wav", "aac", "m4a", "", 8, 48000, ""},
        // 96 kHz is above what MP3 and WMA take: the nearest lower rate.
        {"hires.wav", "libmp3lame", "mp3", "", 2, 48000, " (48000)"},
        {"hires.wav", "wmav2", "wma", "", 2, 48000, " (48000)"},
        // 11025 Hz is below MP2's rates: the nearest higher one, not the nearest.
        {"surround.flac", "mp2", "mp2", "11025", 2, 16000, " (16000)"},
    };
    for (const FittingCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.encoder);
        const fs::path out = Out(std::string("fitted_") + c.encoder + "." + c.extension);
        fs::remove(out);
        if (*c.askedRate != 0) {
            Convert({"-i", FixturePath(c.source).string(), "-acodec", c.encoder, "-ar", c.askedRate,
                     out.string()});
        } else {
            Convert({"-i", FixturePath(c.source).string(), "-acodec", c.encoder, out.string()});
        }
        EXPECT_EQ(AudioField(out, "channels"), std::to_string(c.channels));
        EXPECT_EQ(AudioField(out, "sample_rate"), std::to_string(c.rate));
        const std::string note =
            std::string(c.logged).starts_with(" (") ? rateNote + c.logged : std::string(c.logged);
        if (!note.empty()) {
            EXPECT_TRUE(Logged(note)) << note;
        }
        // The whole sound, not a refusal or a stub of it.
        const StreamSpan source = DecodedSpan(FixturePath(c.source), 'a');
        const StreamSpan sound = DecodedSpan(out, 'a');
        EXPECT_NEAR(sound.Length(), source.Length(), 0.06);
        EXPECT_NEAR(quillo::testing::FirstSoundSeconds(out), sound.start, 0.03)
            << "the sound was lost in the mix";
    }
}

TEST_F(SourceSoundTest, ASongThroughAVideoEncoderShowsItsCoverForAsLongAsItsSound) {
    const fs::path out = Out("song.avi");
    Convert({"-stillpicture", "1", "-i", FixturePath("song.flac").string(), "-vcodec", "mpeg4",
             "-r", "5", "-s", "320x240", "-acodec", "libmp3lame", out.string()});
    const StreamSpan picture = DecodedSpan(out, 'v');
    const StreamSpan sound = DecodedSpan(out, 'a');
    ASSERT_FALSE(picture.Empty()) << "no picture";
    EXPECT_NEAR(sound.Length(), 4.0, 0.06);
    // Within one picture (0.2 s at 5 a second) of the sound at both ends.
    EXPECT_NEAR(picture.start, sound.start, 0.2);
    EXPECT_NEAR(picture.end, sound.end, 0.2);
    EXPECT_EQ(RunFfprobe(out, "-show_entries stream=r_frame_rate")
                  .fields.at("streams.stream.0.r_frame_rate"),
              "5/1");
    // The cover's scene, square and where it was, at the end as at the start.
    for (const double seconds : {0.1, 3.8}) {
        const quillo::testing::ShownPicture shown = quillo::testing::ShownPictureAt(out, seconds);
        const quillo::testing::Box square = quillo::testing::RedSquare(shown);
        ASSERT_FALSE(square.Empty()) << "no cover at " << seconds << " s";
        EXPECT_LT(square.CentreX(), shown.width / 2.0);
    }
}

TEST_F(SourceSoundTest, SoundWithoutCoverGetsBlackForItsWholeLength) {
    const fs::path out = Out("surround.mpg");
    Convert({"-stillpicture", "1", "-i", FixturePath("surround.flac").string(), "-vcodec",
             "mpeg2video", "-s", "352x288", "-acodec", "mp2", out.string()});
    const StreamSpan picture = DecodedSpan(out, 'v');
    const StreamSpan sound = DecodedSpan(out, 'a');
    ASSERT_FALSE(picture.Empty()) << "no picture";
    EXPECT_NEAR(picture.end, sound.end, 0.05);
    EXPECT_NEAR(sound.Length(), 2.0, 0.06);
    EXPECT_NEAR(quillo::testing::MeanLuma(out), 16.0, 2.0);
}

TEST_F(SourceSoundTest, TagsAndCoverArtReachAFlacFile) {
    const fs::path out = Out("song.flac");
    Convert({"-vn", "-coverart", "1", "-i", FixturePath("song.mp3").string(), "-map_meta_data",
             "0:0", "-acodec", "flac", out.string()});
    const auto report = RunFfprobe(out, "-show_format -show_streams");
    const auto field = [&report](const std::string& key) {
        const auto found = report.fields.find(key);
        return found == report.fields.end() ? std::string() : found->second;
    };
    const std::vector<std::pair<std::string, std::string>> tags = {{"title", "Quillo Song"},
                                                                   {"artist", "Quillo Band"},
                                                                   {"album", "Quillo Album"},
                                                                   {"track", "3"},
                                                                   {"date", "2021"},
                                                                   {"genre", "Test"},
                                                                   {"comment", "Made for tests"}};
    for (const auto& [key, value] : tags) {
        EXPECT_EQ(field("format.tags." + key), value) << key;
    }
    EXPECT_EQ(field("streams.stream.1.disposition.attached_pic"), "1");
    EXPECT_EQ(field("streams.stream.1.width"), "300");
    EXPECT_EQ(field("streams.stream.1.height"), "300");
}

}  // namespace
}  // namespace quillo::converter
