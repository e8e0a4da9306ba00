// The encoder and container table against the libraries and the shipped catalogue, and what
// the modern profiles make of typical sources: copies where nothing needs re-encoding, a
// constant quality, size caps that never enlarge, and the sound limits of each encoder.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "media/library_bindings.h"
#include "media/media_error.h"
#include "media/system_libraries.h"
#include "profiles/encoder_table.h"
#include "profiles/ini_file.h"
#include "profiles/option_builder.h"
#include "profiles/profile_catalogue.h"
#include "profiles/test_support.h"

namespace quillo::app {
namespace {

using converter::InputOptions;
using converter::OutputOptions;
using profiles::ContainerByExtension;
using profiles::EncoderByStoredName;
using profiles::StreamKind;

// SetUp loads the system libraries before each case, because both the build and the table checks
// call into them. Settings and Catalogue open the INI files held in the fixture's own folder.
class ModernProfiles : public ::testing::Test {
protected:
    void SetUp() override { media::testing::LoadSystemLibraries(); }

    profiles::IniFile Settings() const { return folder_.Settings(); }
    profiles::IniFile Catalogue() const { return profiles::IniFile(folder_.Files().Catalogue); }
    // Writes into the section FormatSection gives for the code, the same section that Build and
    // ProfileRefusal read later.
    void Set(int code, const char* key, const char* value) const {
        Settings().WriteString(profiles::FormatSection(code), key, value);
    }

    struct Built {
        OutputOptions output;
        InputOptions input;
        // Both ExtOptions and the searched line are wrapped in newlines, so only a whole line
        // matches. For example, "b=0\ncrf=23" becomes "\nb=0\ncrf=23\n": "crf=23" is found, while
        // "crf=2" is not, and neither the first nor the last line is missed.
        bool Has(const std::string& line) const {
            return ("\n" + output.ExtOptions + "\n").find("\n" + line + "\n") != std::string::npos;
        }
    };
    // Both option structs are reset to their defaults before the build, and the input start is
    // set; TimeNotSet leaves the start untrimmed. The scripted prompter makes the profile decide
    // without asking anything.
    Built Build(int code, const profiles::SourceFacts& source, profiles::JobFraming job = {},
                std::int64_t startUs = converter::TimeNotSet) const {
        Built built;
        converter::InitOutputOptions(built.output);
        converter::InitInputOptions(built.input);
        built.input.StartTime = startUs;
        quillo::testing::ScriptedPrompter prompter;  // any question fails the test
        profiles::BuildProfileOptions(folder_.Files(), code, job, source, built.output, built.input,
                                      prompter);
        return built;
    }

    // The shipped catalogue and settings in a folder of the test's own.
    testing::SettingsFolder folder_;
};

// A phone's or camera's everyday file: H.264 in 8-bit 4:2:0, AAC stereo.
profiles::SourceFacts EverydayFile(int width = 1920, int height = 1080) {
    // Besides the picture and the AAC track, the stream list holds a second AC-3 sound, subtitles
    // and a data stream, so the copy profile's track mapping has something to keep and something
    // to leave out.
    profiles::SourceFacts facts;
    facts.VideoStreamCount = 1;
    facts.Picture.Width = width;
    facts.Picture.Height = height;
    facts.Picture.PixelFormat = AV_PIX_FMT_YUV420P;
    facts.FrameRate = 30;
    facts.VideoBitRate = 8'000'000;
    facts.VideoCodec = "h264";
    facts.HasSound = true;
    facts.AudioCodec = "aac";
    facts.AudioSampleRate = 48000;
    facts.AudioBitRate = 128'000;
    facts.AudioChannels = 2;
    facts.Streams = {{0, AVMEDIA_TYPE_VIDEO, "h264"},
                     {1, AVMEDIA_TYPE_AUDIO, "aac"},
                     {2, AVMEDIA_TYPE_AUDIO, "ac3"},
                     {3, AVMEDIA_TYPE_SUBTITLE, "subrip"},
                     {4, AVMEDIA_TYPE_DATA, "bin_data"}};
    return facts;
}

// For each container, the muxer is guessed from a file name with its extension. Each encoder that
// the container takes must then exist in the libraries with the right media type, produce the
// codec named in Makes, and be accepted by that muxer. Encoders with no engine are skipped, as are
// the copy encoder, encoders the container does not take, and containers whose video list is "*".
TEST_F(ModernProfiles, EveryContainerTakesWhatTheTableSaysAndTheLibrariesAgree) {
    for (const profiles::ContainerInfo& container : profiles::Containers()) {
        SCOPED_TRACE(std::string(container.Extension));
        const std::string name = "x." + std::string(container.Extension);
        const AVOutputFormat* muxer =
            media::lib::avformat.av_guess_format(nullptr, name.c_str(), nullptr);
        ASSERT_NE(muxer, nullptr);
        for (const profiles::EncoderInfo& encoder : profiles::Encoders()) {
            if (encoder.Engine.empty() || encoder.Stored == profiles::CopyEncoder ||
                !profiles::ContainerTakes(container, encoder) ||
                std::string(container.VideoEncoders) == "*") {
                continue;
            }
            SCOPED_TRACE(std::string(encoder.Stored));
            const AVCodec* codec = media::lib::avcodec.avcodec_find_encoder_by_name(
                std::string(encoder.Engine).c_str());
            // Only an encoder without a quality scale may be missing from the libraries.
            if (codec == nullptr) {
                // Debian's libraries leave out a few old ones (AMR); today's must be there.
                EXPECT_FALSE(encoder.Quality.has_value()) << "the libraries have no such encoder";
                continue;
            }
            EXPECT_EQ(codec->type,
                      encoder.Kind == StreamKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
            if (!encoder.Makes.empty()) {
                EXPECT_EQ(std::string(media::lib::avcodec.avcodec_get_name(codec->id)),
                          encoder.Makes);
            }
            // A zero answer means the muxer cannot store that codec.
            EXPECT_NE(
                media::lib::avformat.avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL),
                0)
                << "the muxer " << muxer->name << " does not take it";
        }
    }
}

// For each catalogue code, its extension (mp4 when none is listed) is read along with each listed
// video and sound encoder. Each display name must map to a table entry that EncoderRefusal accepts
// for that extension. The other kind's encoder is passed as "", so each encoder is judged alone.
TEST_F(ModernProfiles, EveryEncoderOfTheShippedCatalogueIsKnownAndFitsItsContainer) {
    const profiles::IniFile catalogue = Catalogue();
    for (const int code : profiles::CatalogueCodes()) {
        const std::string section = profiles::FormatSection(code);
        const std::string extension = catalogue.ReadString(section, "FileExt", "mp4");
        for (const auto& [key, kind] : {std::pair{"VideoEncoder", StreamKind::Video},
                                        std::pair{"AudioEncoder", StreamKind::Audio}}) {
            for (const std::string& text : profiles::ReadValueList(folder_.Files(), code, key)) {
                SCOPED_TRACE(section + " " + text);
                const profiles::EncoderInfo* encoder = profiles::EncoderByDisplayName(kind, text);
                ASSERT_NE(encoder, nullptr);
                EXPECT_EQ(profiles::EncoderRefusal(
                              extension, kind == StreamKind::Video ? encoder->Stored : "",
                              kind == StreamKind::Audio ? encoder->Stored : ""),
                          std::nullopt);
            }
        }
        // What the shipped settings store is known too.
        for (const auto& [key, kind] : {std::pair{"paraVideoEncoder", StreamKind::Video},
                                        std::pair{"paraAudioEncoder", StreamKind::Audio}}) {
            const std::string stored = Settings().ReadString(section, key, "");
            if (!stored.empty()) {
                EXPECT_NE(EncoderByStoredName(kind, stored), nullptr) << section << " " << stored;
            }
        }
    }
}

// The refusal names an unknown encoder by its stored name. A container mismatch, by contrast,
// names the codec the encoder makes ("h264", "ac-3").
TEST_F(ModernProfiles, AnEncoderTheTableDoesNotKnowOrTheFileCannotHoldIsRefusedByName) {
    const struct {
        const char* video;
        const char* audio;
        int code;
        const char* reason;
    } cases[] = {
        {"libfoo264", "libfaac", 600,
         "the profile names the video encoder \"libfoo264\", which this program does not know"},
        {"libx264", "libbar", 600,
         "the profile names the sound encoder \"libbar\", which this program does not know"},
        {"libx264", "libopus", 603,
         "a WebM file (.webm) cannot hold video from the \"h264\" encoder"},
        {"libvpx-vp9", "ac3", 603,
         "a WebM file (.webm) cannot hold sound from the \"ac-3\" encoder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Set(c.code, "paraVideoEncoder", c.video);
        Set(c.code, "paraAudioEncoder", c.audio);
        EXPECT_EQ(profiles::ProfileRefusal(folder_.Files(), c.code, EverydayFile()), c.reason);
    }
    // A caller that builds without asking first gets no output made without its encoder.
    Set(600, "paraVideoEncoder", "libfoo264");
    // Build throws a MediaError whose text quotes the unknown name. If it returns at all, the case
    // fails.
    try {
        Build(600, EverydayFile());
        ADD_FAILURE() << "no error";
    } catch (const media::MediaError& error) {
        EXPECT_NE(std::string(error.what()).find("\"libfoo264\""), std::string::npos);
    }
}

// Video is copied only when nothing about the pictures must change. A trimmed start, a crop,
// drawing, 10-bit pictures or interlacing each force libx264. A source turned by 90 into MP4 is
// still copied. Sound is re-encoded when its codec differs or when its 320k rate lies above the
// profile's rate. Only profile 601 sets the hvc1 tag.
TEST_F(ModernProfiles, StreamsThatAlreadyFitAreCopiedAndOthersEncodedAtConstantQuality) {
    profiles::SourceFacts tenBit = EverydayFile();
    tenBit.Picture.PixelFormat = AV_PIX_FMT_YUV420P10LE;
    profiles::SourceFacts interlaced = EverydayFile();
    interlaced.Picture.FieldOrder = AV_FIELD_TT;
    profiles::SourceFacts turned = EverydayFile();
    turned.Picture.Rotation = 90;
    profiles::SourceFacts hevc = EverydayFile();
    hevc.VideoCodec = "hevc";
    profiles::SourceFacts mp3 = EverydayFile();
    mp3.AudioCodec = "mp3";
    profiles::SourceFacts loud = EverydayFile();
    loud.AudioBitRate = 320'000;
    const profiles::JobFraming plain{};
    const profiles::JobFraming cropped{.ZoomMode = "lbox", .CropTop = 8};
    const profiles::JobFraming drawn{.ZoomMode = "lbox", .PictureEffects = true};
    const struct {
        const char* name;
        int code;
        profiles::SourceFacts source;
        profiles::JobFraming job;
        std::int64_t startUs;
        const char* video;  // the engine's codec
        const char* audio;
        const char* tag;
    } cases[] = {
        {"fits", 600, EverydayFile(), plain, converter::TimeNotSet, "copy", "copy", ""},
        {"turned, into MP4", 600, turned, plain, converter::TimeNotSet, "copy", "copy", ""},
        {"trimmed start", 600, EverydayFile(), plain, 2'000'000, "libx264", "libfaac", ""},
        {"cropped", 600, EverydayFile(), cropped, converter::TimeNotSet, "libx264", "copy", ""},
        {"drawn on", 600, EverydayFile(), drawn, converter::TimeNotSet, "libx264", "copy", ""},
        {"10-bit", 600, tenBit, plain, converter::TimeNotSet, "libx264", "copy", ""},
        {"interlaced", 600, interlaced, plain, converter::TimeNotSet, "libx264", "copy", ""},
        {"MP3 sound", 600, mp3, plain, converter::TimeNotSet, "copy", "libfaac", ""},
        {"sound above the asked rate", 600, loud, plain, converter::TimeNotSet, "copy", "libfaac",
         ""},
        {"H.265 of H.264", 601, EverydayFile(), plain, converter::TimeNotSet, "libx265", "copy",
         "hvc1"},
        {"H.265 of H.265", 601, hevc, plain, converter::TimeNotSet, "copy", "copy", "hvc1"},
        {"AV1, AAC into Opus", 602, EverydayFile(), plain, converter::TimeNotSet, "libsvtav1",
         "libopus", ""},
        {"VP9", 603, EverydayFile(), plain, converter::TimeNotSet, "libvpx-vp9", "libopus", ""},
        {"a classic profile", 403, EverydayFile(), plain, converter::TimeNotSet, "libx264",
         "libfaac", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = Build(c.code, c.source, c.job, c.startUs);
        EXPECT_EQ(built.output.VideoCodec, c.video);
        EXPECT_EQ(built.output.AudioCodec, c.audio);
        EXPECT_EQ(built.output.VideoTag, c.tag);
        // A copy carries no size, filter, rate or extra options.
        if (built.output.VideoCodec == "copy") {
            // Nothing that would change the pictures goes with a copy.
            EXPECT_EQ(built.output.FrameSize, "");
            EXPECT_EQ(built.output.VideoFilters, "");
            EXPECT_EQ(built.output.FrameRate, "");
            EXPECT_EQ(built.output.ExtOptions, "");
        } else if (c.code / 100 == 6) {
            // Constant quality: the encoder's scale and speed, no bit rate to aim at.
            EXPECT_EQ(built.output.VideoBitrate, -1);
            EXPECT_TRUE(built.Has("b=0")) << built.output.ExtOptions;
            EXPECT_TRUE(built.Has("pix_fmt=yuv420p")) << built.output.ExtOptions;
        }
        if (built.output.AudioCodec == "copy") {
            EXPECT_EQ(built.output.AudioBitrate, -1);
            EXPECT_EQ(built.output.AudioSampleRate, -1);
            EXPECT_EQ(built.output.AudioSync, 0);
        }
    }
    // The 10-bit source makes 600 encode, so its quality options can be seen. Each encoder has its
    // own default quality and speed.
    EXPECT_TRUE(Build(600, tenBit).Has("crf=23"));
    EXPECT_TRUE(Build(600, tenBit).Has("preset=fast"));
    EXPECT_TRUE(Build(601, EverydayFile()).Has("crf=28"));
    EXPECT_TRUE(Build(602, EverydayFile()).Has("crf=35"));
    EXPECT_TRUE(Build(602, EverydayFile()).Has("preset=10"));
    EXPECT_TRUE(Build(603, EverydayFile()).Has("crf=33"));
    EXPECT_TRUE(Build(603, EverydayFile()).Has("row-mt=1"));

    // Off, the same source is encoded; "use bit rate" encodes at the bit rate.
    Set(600, "paraCopyMatching", "0");
    Set(600, "paraQuality", "use bit rate");
    const Built byRate = Build(600, EverydayFile());
    EXPECT_EQ(byRate.output.VideoCodec, "libx264");
    EXPECT_EQ(byRate.output.VideoBitrate, 4'000'000);
    EXPECT_FALSE(byRate.Has("b=0"));
    EXPECT_EQ(byRate.output.ExtOptions.find("crf="), std::string::npos);
    // A quality the encoder's scale does not have is no quality.
    Set(600, "paraQuality", "70");
    EXPECT_EQ(Build(600, EverydayFile()).output.VideoBitrate, 4'000'000);
}

// Copying is off so every case encodes. The source is scaled to fit the cap with its shape kept:
// 1080x1920 under 720p becomes 720x1280, and 1440x1080 under 480p becomes 640x480. Sources already
// inside the cap, such as 640x360 or 1080p under 2160p, keep their size.
TEST_F(ModernProfiles, SizeCapsKeepTheShapeAndNeverEnlarge) {
    const struct {
        const char* cap;
        int width;
        int height;
        const char* size;
    } cases[] = {
        {"720p", 1920, 1080, "1280x720"},   {"720p", 1080, 1920, "720x1280"},
        {"720p", 640, 360, "640x360"},      {"480p", 1440, 1080, "640x480"},
        {"2160p", 1920, 1080, "1920x1080"}, {"as source", 1920, 1080, "1920x1080"},
    };
    Set(600, "paraCopyMatching", "0");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cap) + " of " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        Set(600, "paraVideoSize", c.cap);
        const Built built = Build(600, EverydayFile(c.width, c.height));
        // The size's x is replaced by a colon, so 1280x720 expects "pad=1280:720:0:0".
        EXPECT_EQ(built.output.FrameSize, c.size);
        // The picture fills the frame: no bars.
        EXPECT_EQ(
            built.output.VideoFilters,
            "pad=" + std::string(c.size).replace(std::string(c.size).find('x'), 1, ":") + ":0:0");
    }
}

// pcm_s24le is never copied, so the sound is always encoded and the limits show. Eight channels
// fall to 6 in 600 and 602, while 606 keeps them. 96 kHz becomes 48 kHz in 600, 44.1 kHz becomes
// 48 kHz in 602 and 605, and 606 keeps 96 kHz but leaves 192 kHz at -1.
TEST_F(ModernProfiles, SoundKeepsItsChannelsUpToWhatEachEncoderTakesAndOpusIs48kHz) {
    const struct {
        int code;
        int channels;
        int rate;
        int expectedChannels;  // -1: left as the source has them
        int expectedRate;      // -1: the source's
    } cases[] = {
        {600, 8, 48000, 6, 48000}, {600, 6, 44100, -1, 44100}, {600, 2, 96000, -1, 48000},
        {602, 8, 44100, 6, 48000}, {605, 2, 44100, -1, 48000}, {606, 8, 96000, -1, 96000},
        {606, 2, 192000, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.code) + ", " + std::to_string(c.channels) +
                     " channels at " + std::to_string(c.rate));
        profiles::SourceFacts source = EverydayFile();
        source.AudioCodec = "pcm_s24le";  // never copied
        source.AudioChannels = c.channels;
        source.AudioSampleRate = c.rate;
        const Built built = Build(c.code, source);
        EXPECT_EQ(built.output.AudioChannels, c.expectedChannels);
        EXPECT_EQ(built.output.AudioSampleRate, c.expectedRate);
    }
}

// Profile 604 copies picture, sound and subtitles alike. The maps name streams 0 to 3, and stream
// 4, the data stream, is left out.
TEST_F(ModernProfiles, TheCopyProfileTakesEveryTrackAndRefusesWhatItCannotKeep) {
    const Built built = Build(604, EverydayFile());
    EXPECT_EQ(built.output.VideoCodec, "copy");
    EXPECT_EQ(built.output.AudioCodec, "copy");
    EXPECT_EQ(built.output.SubtitleCodec, "copy");
    // Picture, both sounds and the subtitles; not the data stream, which Matroska cannot hold.
    EXPECT_EQ(built.output.ExtOptions, "map=0:0\nmap=0:1\nmap=0:2\nmap=0:3");
    EXPECT_EQ(built.output.FrameSize, "");

    // The edits arrive as a JobFraming. A single crop margin, or picture effects alone, brings the
    // same refusal, and so does a turn by 90 with no edits at all.
    EXPECT_EQ(profiles::ProfileRefusal(folder_.Files(), 604, EverydayFile()), std::nullopt);
    const std::string edited =
        "has a crop, colour adjustments or watermarks, which a profile that copies the streams "
        "as they are cannot apply: remove them, or pick a profile that converts";
    EXPECT_EQ(profiles::ProfileRefusal(folder_.Files(), 604, EverydayFile(), {.CropLeft = 4}),
              edited);
    EXPECT_EQ(profiles::ProfileRefusal(folder_.Files(), 604, EverydayFile(),
                                       {.ZoomMode = "lbox", .PictureEffects = true}),
              edited);
    profiles::SourceFacts turned = EverydayFile();
    turned.Picture.Rotation = 90;
    EXPECT_EQ(profiles::ProfileRefusal(folder_.Files(), 604, turned),
              "is a video turned by 90\u00b0, which a .mkv file cannot say: a copy would play "
              "sideways. Pick \"H.264 MP4 - plays everywhere (*.mp4)\", which copies it "
              "upright, or a profile that converts");
}

// Surrounding spaces are allowed, and x264 takes 0 to 51 with no speed part. The libsvtav1 scale
// takes a quality with an optional "/speed". It refuses a quality of 0, a speed of 14, and a slash
// with nothing after it.
TEST(QualityScales, TakeOnlyWhatTheEncoderTakes) {
    const profiles::QualityScale& x264 =
        *EncoderByStoredName(StreamKind::Video, "libx264")->Quality;
    const profiles::QualityScale& av1 =
        *EncoderByStoredName(StreamKind::Video, "libsvtav1")->Quality;
    const struct {
        const profiles::QualityScale* scale;
        const char* text;
        std::optional<int> quality;
        std::optional<int> preset;
    } cases[] = {
        {&x264, "23", 23, std::nullopt},
        {&x264, " 0 ", 0, std::nullopt},
        {&x264, "51", 51, std::nullopt},
        {&x264, "52", std::nullopt, std::nullopt},
        {&x264, "-1", std::nullopt, std::nullopt},
        {&x264, "23/4", std::nullopt, std::nullopt},
        {&x264, "use bit rate", std::nullopt, std::nullopt},
        {&av1, "35/10", 35, 10},
        {&av1, "35", 35, std::nullopt},
        {&av1, "0/10", std::nullopt, std::nullopt},
        {&av1, "35/14", std::nullopt, std::nullopt},
        {&av1, "35/", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto choice = profiles::ParseQuality(*c.scale, c.text);
        // The ASSERT stops the case before *c.quality is read when the parse gave the wrong
        // answer.
        ASSERT_EQ(choice.has_value(), c.quality.has_value());
        if (choice) {
            EXPECT_EQ(choice->Quality, *c.quality);
            EXPECT_EQ(choice->Preset, c.preset);
        }
    }
}

}  // namespace
}  // namespace quillo::app
