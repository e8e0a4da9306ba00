// The engine on files as phones, camcorders, discs and HDR cameras write them: pictures come out
// upright, in their shown shape, as whole pictures and in SDR when the output needs it, while
// pictures that need none of that go through untouched.

#include <gtest/gtest.h>

#include <cmath>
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
using quillo::testing::Box;
using quillo::testing::FixturePath;
using quillo::testing::RunCommand;
using quillo::testing::RunFfprobe;
using quillo::testing::ShellQuoted;
using quillo::testing::ShownPicture;
using quillo::testing::ShownPictureAt;
using testing::Apply;

// Each conversion on an engine of its own, as the converter gives every task one.
class SourcePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::testing::LoadSystemLibraries();
        media::LoggerInstance().SetTriggerEventInMainThread(false);
    }

    // A fresh engine for the next task; a hook, when given, is set on it.
    Transcoder& NewEngine(CustomHookCallback hook = {}) {
        engine_ = std::make_unique<Transcoder>();
        if (hook) {
            engine_->SetCustomHook(std::move(hook));
        }
        return *engine_;
    }

    // Runs the task the arguments describe on a fresh engine unless one was made for it.
    void Convert(std::initializer_list<std::string> arguments, bool freshEngine = true) {
        if (freshEngine || !engine_) {
            NewEngine();
        }
        Apply(*engine_, arguments);
        engine_->StartConvert(false);
        ASSERT_TRUE(engine_->Finished()) << engine_->ErrorText();
    }

    int PreparationsMade() const { return engine_->PreparationsMade(); }

    std::string Field(const fs::path& file, const std::string& entry) {
        const auto report = RunFfprobe(file, "-select_streams v:0 -show_entries stream=" + entry);
        const auto found = report.fields.find("streams.stream.0." + entry);
        return found == report.fields.end() ? "" : found->second;
    }

    fs::path Out(const std::string& name) const { return temp_.Path() / name; }

    quillo::testing::TempFolder temp_;
    std::unique_ptr<Transcoder> engine_;
};

void ExpectSameSquare(const Box& ours, const Box& theirs, int tolerance) {
    ASSERT_FALSE(ours.Empty()) << "no red square";
    EXPECT_NEAR(ours.left, theirs.left, tolerance);
    EXPECT_NEAR(ours.top, theirs.top, tolerance);
    EXPECT_NEAR(ours.width, theirs.width, tolerance);
    EXPECT_NEAR(ours.height, theirs.height, tolerance);
}

TEST_F(SourcePictureTest, TurnedPhoneVideosComeOutUprightWithoutATurnToMake) {
    for (const char* phone : {"phone_90.mp4", "phone_180.mp4", "phone_270.mp4"}) {
        SCOPED_TRACE(phone);
        const fs::path out = Out(std::string("upright_") + phone);
        Convert({"-i", FixturePath(phone).string(), "-vcodec", "mpeg4", "-qscale", "2", "-an",
                 out.string()});
        // Players turn the source; the output must need no turn and look the same.
        EXPECT_EQ(quillo::testing::DisplayRotation(out), 0);
        const ShownPicture ours = ShownPictureAt(out, 0.5);
        const ShownPicture theirs = ShownPictureAt(FixturePath(phone), 0.5);
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        ExpectSameSquare(RedSquare(ours), RedSquare(theirs), 3);
        // The square sits in the top left, as the scene was filmed.
        EXPECT_LT(RedSquare(ours).CentreX(), ours.width / 2.0);
        EXPECT_LT(RedSquare(ours).CentreY(), ours.height / 2.0);
    }
}

TEST_F(SourcePictureTest, CopiedPicturesKeepTheTurnForPlayersAndTheOptionCanKeepThemStored) {
    const fs::path copied = Out("copied.mp4");
    Convert(
        {"-i", FixturePath("phone_90.mp4").string(), "-vcodec", "copy", "-an", copied.string()});
    EXPECT_EQ(quillo::testing::DisplayRotation(copied),
              quillo::testing::DisplayRotation(FixturePath("phone_90.mp4")));
    EXPECT_NE(quillo::testing::DisplayRotation(copied), 0);

    const fs::path stored = Out("stored.avi");
    Convert({"-autorotate", "0", "-i", FixturePath("phone_90.mp4").string(), "-vcodec", "mpeg4",
             "-an", stored.string()});
    EXPECT_EQ(Field(stored, "width"), "432");
    EXPECT_EQ(PreparationsMade(), 0);
}

TEST_F(SourcePictureTest, InterlacedSourcesBecomeOneWholePictureForEachPicture) {
    for (const char* source :
         {"dvd_ntsc_interlaced.vob", "dv_pal.dv", "broadcast_704.ts", "hdv_1080i.ts"}) {
        SCOPED_TRACE(source);
        const fs::path out = Out(std::string("woven_") + source + ".mkv");
        Convert({"-i", FixturePath(source).string(), "-vcodec", "mpeg4", "-qscale", "2", "-an",
                 out.string()});
        // The ffmpeg tool's bwdif on the same source: at the first and last pictures of a clip
        // a deinterlacer has no neighbour to look at, and some combing stays there.
        const fs::path reference = Out(std::string("reference_") + source + ".mkv");
        ASSERT_EQ(
            RunCommand(std::string(QUILLO_FFMPEG) + " -nostdin -v error -i " +
                           ShellQuoted(FixturePath(source)) +
                           " -vf bwdif=mode=send_frame -c:v ffv1 -an " + ShellQuoted(reference),
                       true)
                .exitStatus,
            0);
        const auto before = quillo::testing::DetectFields(FixturePath(source));
        const auto after = quillo::testing::DetectFields(out);
        const auto theirs = quillo::testing::DetectFields(reference);
        ASSERT_GT(before.Total(), 0);
        // The source combs in every picture; the output in hardly any, no more than the tool's.
        EXPECT_EQ(before.Interlaced(), before.Total());
        EXPECT_LE(after.Interlaced(), theirs.Interlaced() + 1)
            << after.topFirst << " tff, " << after.bottomFirst << " bff of " << after.Total();
        EXPECT_LE(after.Interlaced(), after.Total() * 4 / 10);
        // One picture out for each picture in: the same count, not one per field.
        EXPECT_NEAR(after.Total(), before.Total(), 1);
    }
}

TEST_F(SourcePictureTest, AnEncoderToldToCodeFieldsKeepsThemAndNothingIsFiltered) {
    const fs::path out = Out("fields.mpg");
    Convert({"-i", FixturePath("dvd_ntsc_interlaced.vob").string(), "-vcodec", "mpeg2video",
             "-flags", "+ildct+ilme", "-b", "6000k", "-an", out.string()});
    const auto fields = quillo::testing::DetectFields(out);
    EXPECT_GT(fields.topFirst, fields.Total() * 8 / 10) << fields.progressive << " progressive";
    EXPECT_EQ(PreparationsMade(), 0);
}

TEST_F(SourcePictureTest, AnUprightProgressiveSdrSourceGoesThroughUntouched) {
    // Same size and format, nothing to scale: the pictures written are the pictures decoded.
    const fs::path out = Out("untouched.nut");
    Convert({"-i", FixturePath("clip.mp4").string(), "-vcodec", "rawvideo", "-an", out.string()});
    EXPECT_EQ(PreparationsMade(), 0);
    const auto hashes = [](const fs::path& file) {
        return RunCommand(std::string(QUILLO_FFMPEG) + " -nostdin -v error -i " +
                              ShellQuoted(file) + " -map 0:v -f framemd5 -",
                          false)
            .output;
    };
    const std::string ours = hashes(out);
    std::string theirs = hashes(FixturePath("clip.mp4"));
    // Only the picture hashes count: the time stamps and headers differ between containers.
    const auto pictureHashes = [](const std::string& text) {
        std::string hashes;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line[0] != '#') {
                hashes += line.substr(line.rfind(',') + 1) + "\n";
            }
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return hashes;
    };
    EXPECT_FALSE(pictureHashes(ours).empty());
    EXPECT_EQ(pictureHashes(ours), pictureHashes(theirs));
}

TEST_F(SourcePictureTest, HdrBecomesSdrForEightBitOutputsAndSaysSo) {
    struct Case {
        const char* source;
        const char* reference;
    };
    for (const Case& c : {Case{"hdr_pq.mkv", "hdr_reference.mkv"},
                          Case{"hlg_phone.mov", "hdr_portrait_reference.mkv"}}) {
        SCOPED_TRACE(c.source);
        const fs::path out = Out(std::string("sdr_") + c.source + ".mkv");
        Convert({"-i", FixturePath(c.source).string(), "-vcodec", "mpeg4", "-qscale", "2", "-an",
                 out.string()});
        const double ours = quillo::testing::Psnr(out, FixturePath(c.reference));
        // What cutting the bits without converting the light gives: grey and washed out (the
        // tool turns the phone's picture upright by itself).
        const double untreated =
            quillo::testing::Psnr(FixturePath(c.source), FixturePath(c.reference));
        EXPECT_GT(ours, 25.0);
        EXPECT_GT(ours, untreated + 6.0) << untreated;
        EXPECT_EQ(Field(out, "color_transfer"), "bt709");
        EXPECT_EQ(Field(out, "color_primaries"), "bt709");
        EXPECT_EQ(Field(out, "color_space"), "bt709");
        EXPECT_EQ(Field(out, "pix_fmt"), "yuv420p");
    }
}

TEST_F(SourcePictureTest, HdrStaysHdrForAnOutputThatHoldsTenBits) {
    const fs::path out = Out("still_hdr.mkv");
    Convert({"-i", FixturePath("hdr_pq.mkv").string(), "-vcodec", "ffv1", "-an", out.string()});
    EXPECT_EQ(Field(out, "pix_fmt"), "yuv420p10le");
    EXPECT_EQ(Field(out, "color_transfer"), "smpte2084");
    EXPECT_EQ(Field(out, "color_primaries"), "bt2020");
    EXPECT_EQ(PreparationsMade(), 0);
}

TEST_F(SourcePictureTest, TenBitPicturesAreDitheredToEightNotCut) {
    // A flat grey of 100.5 in 8-bit terms: cutting the low bits gives 100 everywhere.
    const fs::path out = Out("eight_bit.mkv");
    Convert({"-i", FixturePath("sdr_10bit.mkv").string(), "-vcodec", "ffv1", "-pix_fmt", "yuv420p",
             out.string()});
    EXPECT_EQ(Field(out, "pix_fmt"), "yuv420p");
    EXPECT_NEAR(quillo::testing::MeanLuma(out), 100.5, 0.15);
}

TEST_F(SourcePictureTest, FullRangeSourcesKeepTheirBlacksWhitesAndGreys) {
    struct Case {
        const char* source;
        const char* size;  // "" keeps the source's
        const char* filters;
        const char* range;  // what the output says of its levels
    };
    for (const Case& c :
         {Case{"full_range.webm", "", "", "pc"}, Case{"full_range.webm", "640x480", "", "tv"},
          Case{"full_range.webm", "", "pad=336:256:8:8", "tv"},
          Case{"full_range_mjpeg.avi", "", "", "tv"},
          Case{"full_range_mjpeg.avi", "640x480", "", "tv"}}) {
        SCOPED_TRACE(std::string(c.source) + " " + c.size + " " + c.filters);
        const fs::path out = Out("levels.mkv");
        fs::remove(out);
        Transcoder& engine = NewEngine();
        Apply(engine,
              {"-i", FixturePath(c.source).string(), "-vcodec", "ffv1", "-pix_fmt", "yuv420p"});
        if (*c.size != '\0') {
            engine.SetOption("s", c.size);
        }
        if (*c.filters != '\0') {
            engine.SetOption("vf", c.filters);
        }
        Convert({out.string()}, false);
        EXPECT_EQ(Field(out, "color_range"), c.range);
        // Shown as RGB by a player that honours the tags, the black, white and ramp columns
        // are the source's.
        const ShownPicture ours = ShownPictureAt(out, 0.2);
        const ShownPicture theirs = ShownPictureAt(FixturePath(c.source), 0.2);
        ASSERT_GT(ours.width, 0);
        const double scale = static_cast<double>(ours.width) / (*c.filters != '\0' ? 336 : 320);
        const int offset = *c.filters != '\0' ? 8 : 0;
        for (const int column : {40, 120, 200, 300}) {
            const Box ourColumn{static_cast<int>((column + offset) * scale), ours.height / 2, 2, 2};
            const Box theirColumn{column, theirs.height / 2, 2, 2};
            EXPECT_NEAR(MeanColour(ours, ourColumn)[1], MeanColour(theirs, theirColumn)[1], 6)
                << "column " << column;
        }
    }
}

// Crop margins are in the pixels a viewer sees: on a 16:9 DVD (1024 shown, 720 stored) a left
// margin of 200 takes 200 of the 1024, with and without something drawing on the pictures.
TEST_F(SourcePictureTest, CropMarginsOfAnAnamorphicSourceAreInShownPixels) {
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "hooked" : "plain");
        NewEngine(hooked ? CustomHookCallback(
                               [](Transcoder&, media::Bitmap&, int, std::int64_t, bool&, bool&) {})
                         : CustomHookCallback());
        const fs::path out = Out(hooked ? "cropped_hooked.mkv" : "cropped.mkv");
        Convert(
            {"-i", FixturePath("dvd_pal_wide.vob").string(), "-cropleft", "200", "-s", "824x576",
             "-aspect", "824:576", "-vcodec", "mpeg4", "-qscale", "2", "-an", out.string()},
            false);
        const ShownPicture picture = ShownPictureAt(out, 0.5);
        EXPECT_EQ(picture.width, 824);
        // The square spans 102 to 294 of the shown picture: 94 of it stay after the crop.
        const Box square = RedSquare(picture);
        ASSERT_FALSE(square.Empty());
        EXPECT_NEAR(square.left, 0, 2);
        EXPECT_NEAR(square.width, 94, 4);
        EXPECT_NEAR(square.height, 192, 4);
        EXPECT_EQ(PreparationsMade(), hooked ? 1 : 0);
    }
}

// The preview of a 16:9 DVD output, stored 720 wide, shows it as wide as it is shown.
TEST_F(SourcePictureTest, ThePreviewShowsTheEncodedPictureInItsShownShape) {
    Transcoder& engine = NewEngine();
    std::vector<std::pair<int, int>> sizes;
    engine.SetPreviewCallback(
        [&sizes](Transcoder&, const media::Bitmap& bitmap, int, std::int64_t) {
            sizes.emplace_back(bitmap.Width(), bitmap.Height());
        });
    engine.SetPreviewFlags(PreviewBitmapFlag);
    Convert({"-i", FixturePath("dvd_pal_wide.vob").string(), "-vcodec", "mpeg2video", "-s",
             "720x576", "-aspect", "16:9", "-an", Out("preview.mpg").string()},
            false);
    ASSERT_FALSE(sizes.empty());
    for (const auto& [width, height] : sizes) {
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 576);
    }
}

}  // namespace
}  // namespace quillo::converter
