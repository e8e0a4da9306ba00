/*
 * Tests how a profile code's catalogue and settings sections become encoder options. BuilderTest
 * writes both INI files for code 402, then calls BuildProfileOptions with the job's zoom and crop,
 * facts about the source and a ScriptedPrompter. The prompter's answers are given in advance and
 * its questions are recorded. ApplyZoom's geometry is tested on its own first. The later tests
 * cover codec, target, size, rate and filter choices, range tests against catalogue lists, error
 * texts, and anamorphic, turned, interlaced and HDR-depth sources.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "media/media_error.h"
#include "profiles/option_builder.h"
#include "profiles/test_support.h"

namespace quillo::profiles {
namespace {

using converter::InputOptions;
using converter::OutputOptions;
using testing::ScriptedPrompter;
using testing::TempFolder;
using testing::WriteFile;

// Profile writes its sections as [formatInfo402], so this code must match that header.
constexpr int Code = 402;

// The default source: one 640x360 stream with square pixels, 1 Mbit/s video, 48 kHz 128 kbit/s
// sound, no cover art. Tests copy it and change single fields.
const SourceFacts Video640x360{.VideoStreamCount = 1,
                               .Picture = {.Width = 640, .Height = 360},
                               .VideoBitRate = 1000000,
                               .AudioSampleRate = 48000,
                               .AudioBitRate = 128000,
                               .HasSound = true,
                               .CoverArt = {}};

// One profile (code 402) written as a catalogue section and a settings section.
class BuilderTest : public ::testing::Test {
protected:
    // Both files are overwritten on each call, so a loop can set up a fresh profile for every
    // case.
    void Profile(const std::string& catalogue, const std::string& settings) {
        WriteFile(files_.Catalogue, "[formatInfo402]\n" + catalogue);
        WriteFile(files_.Settings, "[formatInfo402]\n" + settings);
    }

    // The prompter and input options are reset on each call, so questions and input extras from an
    // earlier build in the same test never reach the checks. The output record starts
    // default-constructed.
    OutputOptions Build(const JobFraming& job = {}, const SourceFacts& source = Video640x360,
                        std::vector<bool> answers = {}) {
        prompter_ = ScriptedPrompter(std::move(answers));
        OutputOptions output;
        input_ = InputOptions{};
        BuildProfileOptions(files_, Code, job, source, output, input_, prompter_);
        return output;
    }

    TempFolder folder_;
    // Both files live in the fixture's temporary folder, so each test starts with no profile at
    // all.
    ProfileFiles files_{folder_ / "settings.ini", folder_ / "catalogue.ini"};
    ScriptedPrompter prompter_;
    InputOptions input_;
};

// Zoom arithmetic, straight on ApplyZoom.
struct ZoomCase {
    const char* name;
    JobFraming job;
    // The profile's frame size comes first, then the source's; -1 marks a source size that is not
    // known.
    int width, height, sourceWidth, sourceHeight;
    const char* frameSize;
    const char* aspect;
    const char* filters;
    int cropTop, cropBottom, cropLeft, cropRight;  // output fields afterwards (start at 0)
};

// lbox scales the part of the source left after cropping to fit the frame, then pads the rest.
// 640x360 into 320x240 scales by 0.5 to 320x180 with 30 rows on top. Cropping 8+8 from 1280x720
// leaves 1280x704, scaled to 640x352 with a pad of 64. 640x720 into 320x240 is bound by height:
// 213.3 columns become the even 212, with a pad of 54. 640x360 into 352x240 would give 198 rows
// and an odd pad of 21, so the frame becomes 200 rows with a pad of 20.
TEST(Zoom, ModesGiveTheirExactGeometry) {
    const std::vector<ZoomCase> cases = {
        {"lbox 640x360 into 320x240",
         {"lbox"},
         320,
         240,
         640,
         360,
         "320x180",
         "320:180",
         "pad=320:240:0:30",
         0,
         0,
         0,
         0},
        // The letterbox fits what the crop leaves: 1280x704 is wider than 16:9.
        {"lbox with crop 8/8/0/0",
         {"lbox", 8, 8, 0, 0},
         640,
         480,
         1280,
         720,
         "640x352",
         "640:352",
         "pad=640:480:0:64",
         8,
         8,
         0,
         0},
        {"lbox with left and right crop",
         {"lbox", 0, 0, 16, 16},
         640,
         480,
         1280,
         720,
         "640x368",
         "640:368",
         "pad=640:480:0:56",
         0,
         0,
         16,
         16},
        {"lbox pillarbox 640x480 into 1280x720",
         {"lbox"},
         1280,
         720,
         640,
         480,
         "960x720",
         "960:720",
         "pad=1280:720:160:0",
         0,
         0,
         0,
         0},
        {"lbox narrower source",
         {"lbox"},
         320,
         240,
         640,
         720,
         "212x240",
         "212:240",
         "pad=320:240:54:0",
         0,
         0,
         0,
         0},
        {"lbox keeps pads even",
         {"lbox"},
         352,
         240,
         640,
         360,
         "352x200",
         "352:200",
         "pad=352:240:0:20",
         0,
         0,
         0,
         0},
        {"lbox same size",
         {"lbox"},
         640,
         480,
         640,
         480,
         "640x480",
         "640:480",
         "pad=640:480:0:0",
         0,
         0,
         0,
         0},
        {"full with crop",
         {"full", 2, 4, 6, 8},
         320,
         240,
         640,
         360,
         "320x240",
         "320:240",
         "",
         2,
         4,
         6,
         8},
        {"pan 720x576 to 4:3", {"pan"}, 640, 480, 720, 576, "640x480", "640:480", "", 18, 18, 0, 0},
        {"pan 1920x1080 to 4:3",
         {"pan"},
         640,
         480,
         1920,
         1080,
         "640x480",
         "640:480",
         "",
         0,
         0,
         240,
         240},
        {"pan of a 4:3 source", {"pan"}, 640, 480, 640, 480, "640x480", "640:480", "", 0, 0, 0, 0},
        {"pan keeps each side's own margin",
         {"pan", 0, 0, 10, 30},
         640,
         480,
         1920,
         1080,
         "640x480",
         "640:480",
         "",
         0,
         0,
         230,
         250},
        {"center 640x360 into 320x240",
         {"center"},
         320,
         240,
         640,
         360,
         "320x180",
         "320:180",
         "pad=320:240:0:30:black",
         0,
         0,
         0,
         0},
        {"center 1280x720 into 640x480",
         {"center"},
         640,
         480,
         1280,
         720,
         "640x360",
         "640:360",
         "pad=640:480:0:60:black",
         0,
         0,
         0,
         0},
        {"center 640x480 into 1280x720",
         {"center"},
         1280,
         720,
         640,
         480,
         "640x480",
         "640:480",
         "pad=960:480:160:0:black",
         0,
         0,
         0,
         0},
        {"center same size",
         {"center"},
         640,
         480,
         640,
         480,
         "640x480",
         "640:480",
         "pad=640:480:0:0:black",
         0,
         0,
         0,
         0},
        {"unknown mode does nothing", {"zoom"}, 640, 480, 640, 360, "", "", "", 0, 0, 0, 0},
        {"unknown source size falls back to full",
         {"lbox"},
         320,
         240,
         -1,
         -1,
         "320x240",
         "320:240",
         "",
         0,
         0,
         0,
         0},
    };
    // pan crops to the frame's 4:3 shape instead of padding. 720x576 keeps 540 rows, 18 off the
    // top and 18 off the bottom. 1920x1080 keeps 1440 columns, 240 off each side. With margins of
    // 10 and 30, the 440 extra columns are split evenly on top of the margins, giving 230 and 250.
    // center adds ":black" to the pad and does not enlarge: 1280x720 into 640x480 becomes 640x360
    // at y 60, while 640x480 into 1280x720 stays 640x480.
    for (const ZoomCase& c : cases) {
        OutputOptions output;
        // Crop fields need not start at 0 (the audio-only build leaves CropTop at -1), and the
        // expected values assume a start of 0.
        output.CropTop = output.CropBottom = output.CropLeft = output.CropRight = 0;
        // Letterbox sizes what is left after the crop already in the record. full and pan write
        // the job's margins themselves, so only these cases need them preset.
        if (std::string(c.name).starts_with("lbox with")) {
            // Batch start has copied the job's margins into the record already.
            output.CropTop = c.job.CropTop;
            output.CropBottom = c.job.CropBottom;
            output.CropLeft = c.job.CropLeft;
            output.CropRight = c.job.CropRight;
        }
        // The filter chain comes back as text; frame size, aspect and crop go into the record.
        const std::string filters =
            ApplyZoom(c.job, c.width, c.height, c.sourceWidth, c.sourceHeight, output);
        EXPECT_EQ(output.FrameSize, c.frameSize) << c.name;
        EXPECT_EQ(output.AspectRatio, c.aspect) << c.name;
        EXPECT_EQ(filters, c.filters) << c.name;
        EXPECT_EQ(output.CropTop, c.cropTop) << c.name;
        EXPECT_EQ(output.CropBottom, c.cropBottom) << c.name;
        EXPECT_EQ(output.CropLeft, c.cropLeft) << c.name;
        EXPECT_EQ(output.CropRight, c.cropRight) << c.name;
    }
}

// For each source, the part left after the pan crop must be 4:3 within 0.02. This includes
// portrait 480x640, where rows rather than columns are cut.
TEST(Zoom, PanAndScanLeavesAFourByThreePicture) {
    for (const auto& [width, height] : std::initializer_list<std::pair<int, int>>{
             {720, 576}, {1920, 1080}, {1280, 720}, {640, 360}, {720, 480}, {480, 640}}) {
        OutputOptions output;
        output.CropTop = output.CropBottom = output.CropLeft = output.CropRight = 0;
        ApplyZoom({"pan"}, 640, 480, width, height, output);
        const double left = width - output.CropLeft - output.CropRight;
        const double top = height - output.CropTop - output.CropBottom;
        EXPECT_NEAR(left / top, 4.0 / 3.0, 0.02) << width << "x" << height;
    }
}

// The pad's canvas and offset and the frame size are parsed back out of their texts. The placed
// frame must be non-empty and end inside the canvas, for sources both larger and smaller than the
// frame.
TEST(Zoom, CentreFramesAlwaysFitTheirCanvas) {
    for (const auto& [w, h, sw, sh] :
         std::initializer_list<std::array<int, 4>>{{320, 240, 640, 360},
                                                   {640, 400, 640, 360},
                                                   {1280, 720, 640, 480},
                                                   {352, 288, 176, 144},
                                                   {320, 480, 640, 360},
                                                   {704, 576, 640, 480}}) {
        OutputOptions output;
        const std::string filters = ApplyZoom({"center"}, w, h, sw, sh, output);
        int canvasW = 0, canvasH = 0, x = 0, y = 0, frameW = 0, frameH = 0;
        // sscanf returns how many fields it filled, so 4 means the filter has exactly the
        // "pad=W:H:X:Y:black" form.
        ASSERT_EQ(sscanf(filters.c_str(), "pad=%d:%d:%d:%d:black", &canvasW, &canvasH, &x, &y), 4)
            << filters;
        ASSERT_EQ(sscanf(output.FrameSize.c_str(), "%dx%d", &frameW, &frameH), 2);
        EXPECT_LE(frameW + x, canvasW) << filters << " " << output.FrameSize;
        EXPECT_LE(frameH + y, canvasH) << filters << " " << output.FrameSize;
        EXPECT_GT(frameW, 0);
        EXPECT_GT(frameH, 0);
    }
}

// Cropping 320 from each side of a 640-wide source leaves no columns. ApplyZoom throws MediaError
// instead of building a frame.
TEST(Zoom, CropThatLeavesNoPictureIsRefused) {
    OutputOptions output;
    EXPECT_THROW(ApplyZoom({"lbox", 0, 0, 320, 320}, 320, 240, 640, 360, output),
                 media::MediaError);
}

// Bit rates in the settings are kbit/s and come out times 1000 (1200 becomes 1,200,000). The lbox
// job gives the same size, aspect and pad as ApplyZoom's 640x360-into-320x240 case. A volume of
// 256 leaves AudioVolume unset (-1), while 512 further down is kept. A valid size asks nothing.
TEST_F(BuilderTest, VideoProfileFillsCodecsRatesSizeAndFilters) {
    Profile("Format=avi\nFileExt=avi\n",
            "paraVideoEncoder=libxvid\nparaVideoSize=320x240\nparaVideoBitRate=1200\n"
            "paraFrameRate=25\nparaAudioEncoder=libmp3lame\nparaSampleRate=44100\n"
            "paraAudioBitRate=128\nparaChannel=2\nparaVolume=256\n");
    const OutputOptions output = Build({"lbox"});
    EXPECT_EQ(output.FileFormat, "avi");
    EXPECT_EQ(output.VideoCodec, "libxvid");
    EXPECT_EQ(output.VideoBitrate, 1200000);
    EXPECT_EQ(output.FrameRate, "25");
    EXPECT_EQ(output.FrameSize, "320x180");
    EXPECT_EQ(output.AspectRatio, "320:180");
    EXPECT_EQ(output.VideoFilters, "pad=320:240:0:30");
    EXPECT_EQ(output.CropTop, 0);
    EXPECT_EQ(output.CropRight, 0);
    EXPECT_EQ(output.AudioCodec, "libmp3lame");
    EXPECT_EQ(output.AudioSampleRate, 44100);
    EXPECT_EQ(output.AudioBitrate, 128000);
    EXPECT_EQ(output.AudioChannels, 2);
    EXPECT_EQ(output.AudioVolume, -1);
    EXPECT_FALSE(output.DisableAudio || output.DisableVideo || output.DisableSubtitle);
    EXPECT_EQ(output.Target, 0);
    EXPECT_TRUE(input_.ExtOptions.empty());
    EXPECT_TRUE(prompter_.questions.empty());
}

// Each encoder name maps to a codec; flv and wmv3 leave VideoCodec empty. libx264 gets a preset
// named after the format in lower case (PSP gives libx264-psp). mpeg2video in vob sets Target 3,
// and the other formats leave it 0.
TEST_F(BuilderTest, EncoderNamesChooseCodecPresetAndTarget) {
    struct Case {
        const char* format;
        const char* encoder;
        const char* codec;
        const char* preset;
        int target;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"avi", "mpeg4", "mpeg4", "", 0},
             {"vob", "mpeg2video", "mpeg2video", "", 3},
             {"PSP", "libx264", "libx264", "libx264-psp", 0},
             {"ipod", "libx264", "libx264", "libx264-ipod", 0},
             {"ps3", "libx264", "libx264", "libx264-ps3", 0},
             {"mp4", "libx264", "libx264", "libx264-mp4", 0},
             {"flv", "flv", "", "", 0},
             {"asf", "wmv3", "", "", 0},
         }) {
        Profile(std::string("Format=") + c.format + "\n",
                std::string("paraVideoEncoder=") + c.encoder + "\nparaVideoSize=320x240\n");
        const OutputOptions output = Build({"full"});
        EXPECT_EQ(output.VideoCodec, c.codec) << c.encoder;
        EXPECT_EQ(output.VideoPreset, c.preset) << c.encoder << " " << c.format;
        EXPECT_EQ(output.Target, c.target) << c.encoder;
    }
}

// Stored names compare exactly: one the encoder table does not know makes no output at all,
// rather than one with whatever encoder the container would pick.
TEST_F(BuilderTest, AnEncoderNameNotInTheTableIsRefusedByName) {
    // "MPEG4" differs from the table's "mpeg4" only in case, and that is enough to be refused.
    Profile("Format=avi\n", "paraVideoEncoder=MPEG4\nparaVideoSize=320x240\n");
    try {
        Build({"full"});
        // This is reached only if Build returned instead of throwing.
        ADD_FAILURE() << "built";
    } catch (const media::MediaError& error) {
        EXPECT_STREQ(error.what(),
                     "The profile names the video encoder \"MPEG4\", which this program does "
                     "not know");
    }
}

// Format names match without case (PAL-DVD). Targets: vcd 1, svcd 2, dvd 3. Norms: PAL 1, NTSC 2.
// The DVD aspect follows the frame size: 720x480 under ntsc-dvd and 720x576 under PAL-DVD give
// 16:9, while 720x576 under ntsc-dvd gives 4:3. A bare "vcd" sets no target or norm, only the file
// format.
TEST_F(BuilderTest, StandardTargetsSetTargetNormAndAspect) {
    struct Case {
        const char* format;
        const char* size;
        int target, norm;
        const char* aspect;
        const char* fileFormat;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ntsc-dvd", "720x480", 3, 2, "16:9", ""},
             {"ntsc-dvd", "720x576", 3, 2, "4:3", ""},
             {"PAL-DVD", "720x576", 3, 1, "16:9", ""},
             {"ntsc-vcd", "352x240", 1, 2, "4:3", ""},
             {"pal-vcd", "352x288", 1, 1, "4:3", ""},
             {"ntsc-svcd", "480x480", 2, 2, "4:3", ""},
             {"pal-svcd", "480x576", 2, 1, "4:3", ""},
             {"vcd", "352x240", 0, 0, "", "vcd"},
         }) {
        Profile(std::string("Format=") + c.format + "\n",
                std::string("paraVideoEncoder=mpeg1video\nparaVideoSize=") + c.size + "\n");
        // A zoom keyword of no mode leaves the target's aspect in place.
        const OutputOptions output = Build({"none"});
        EXPECT_EQ(output.Target, c.target) << c.format;
        EXPECT_EQ(output.TargetNorm, c.norm) << c.format;
        EXPECT_EQ(output.AspectRatio, c.aspect) << c.format << " " << c.size;
        EXPECT_EQ(output.FileFormat, c.fileFormat) << c.format;
    }
    // The disc is shown at its standard shape whatever the zoom.
    Profile("Format=ntsc-dvd\n", "paraVideoEncoder=mpeg2video\nparaVideoSize=720x480\n");
    EXPECT_EQ(Build({"full"}).AspectRatio, "16:9");
    Profile("Format=ntsc-dvd\n", "paraVideoEncoder=mpeg2video\nparaVideoSize=704x480\n");
    EXPECT_EQ(Build({"full"}).AspectRatio, "4:3");
}

// "as source" takes the source's 640x360 without asking. A missing or half-given size asks the
// fixed question and takes 320x240 on yes, or the source size on no. "400xabc" quietly takes the
// source's 360 rows, and 0x0 falls back to the source size.
TEST_F(BuilderTest, FrameSizeFromTheProfileTheSourceOrTheQuestion) {
    struct Case {
        const char* setting;  // nullptr: key missing
        std::vector<bool> answers;
        const char* frameSize;
        bool asked;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"as source", {}, "640x360", false},
             {"320x", {true}, "320x240", true},
             {"320x", {false}, "640x360", true},
             {nullptr, {true}, "320x240", true},
             {nullptr, {false}, "640x360", true},
             {"x240", {true}, "320x240", true},
             {"400xabc", {}, "400x360", false},
             {"0x0", {}, "640x360", false},
         }) {
        Profile("Format=avi\n",
                std::string("paraVideoEncoder=mpeg4\n") +
                    (c.setting ? std::string("paraVideoSize=") + c.setting + "\n" : std::string()));
        // Each case's answers are queued in a fresh prompter, so a case that asks with no answer
        // left would be a different path from the one tested.
        const OutputOptions output = Build({"full"}, Video640x360, c.answers);
        const std::string name = c.setting ? c.setting : "(missing)";
        EXPECT_EQ(output.FrameSize, c.frameSize) << name;
        // ASSERT stops the case before questions[0] is read when nothing was asked.
        ASSERT_EQ(prompter_.questions.size(), c.asked ? 1u : 0u) << name;
        if (c.asked) {
            EXPECT_EQ(prompter_.questions[0],
                      "Warning|Error output Video Size.Use the default size 320x240?");
        }
    }
}

// H.263 ends up only at sizes from its fixed set. Per the cases: 400x300 becomes 704x576, 300x200
// becomes 352x288, 160x120 and 52x288 become 176x144, and the source's 640x360 becomes 704x576.
// 176x144 and 128x96 are kept as they are.
TEST_F(BuilderTest, H263GetsOnlySizesItsEncoderTakes) {
    struct Case {
        const char* size;
        std::vector<bool> answers;
        const char* frameSize;
    };
    for (const Case& c : std::initializer_list<Case>{{"400x300", {}, "704x576"},
                                                     {"176x144", {}, "176x144"},
                                                     {"128x96", {}, "128x96"},
                                                     {"300x200", {}, "352x288"},
                                                     {"52x288", {}, "176x144"},
                                                     {"160x120", {}, "176x144"},
                                                     {"as source", {}, "704x576"},
                                                     {"320", {true}, "352x288"}}) {
        Profile("Format=3gp\n",
                std::string("paraVideoEncoder=h263\nparaVideoSize=") + c.size + "\n");
        // "320" has no height, so the size question is asked; yes gives 320x240, which then moves
        // to 352x288 like any other size.
        EXPECT_EQ(Build({"full"}, Video640x360, c.answers).FrameSize, c.frameSize) << c.size;
    }
}

// A profile with no video encoder disables video and subtitles and takes the audio defaults:
// libfaac, 2 channels, 44100 Hz, 128 kbit/s. Format mp3 leaves FileFormat empty. CropTop stays -1
// because no zoom ran.
TEST_F(BuilderTest, AudioOnlyProfileUsesItsDefaults) {
    Profile("Format=mp3\n", "");
    const OutputOptions output = Build();
    EXPECT_EQ(output.AudioCodec, "libfaac");
    EXPECT_EQ(output.FileFormat, "");
    EXPECT_EQ(output.AudioChannels, 2);
    EXPECT_EQ(output.AudioSampleRate, 44100);
    EXPECT_EQ(output.AudioBitrate, 128000);
    EXPECT_EQ(output.AudioVolume, -1);
    EXPECT_TRUE(output.DisableVideo);
    EXPECT_TRUE(output.DisableSubtitle);
    EXPECT_FALSE(output.DisableAudio);
    // The input side gets its own extras; the output record's ExtOptions are not used for this.
    EXPECT_EQ(input_.ExtOptions, "vn=1\ncoverart=1");
    EXPECT_TRUE(output.VideoCodec.empty());
    EXPECT_TRUE(output.FrameSize.empty());
    EXPECT_EQ(output.CropTop, -1);

    // An encoder of only spaces counts as none. "as source" channels give -1. 192.5 kbit/s becomes
    // 192500, and volume 512 is passed through unchanged.
    Profile("Format=AC3\n",
            "paraVideoEncoder=  \nparaAudioEncoder=ac3\nparaChannel=as source\n"
            "paraSampleRate=48000\nparaAudioBitRate=192.5\nparaVolume=512\n");
    const OutputOptions ac3 = Build();
    EXPECT_EQ(ac3.FileFormat, "ac3");
    EXPECT_EQ(ac3.AudioCodec, "ac3");
    EXPECT_EQ(ac3.AudioChannels, -1);
    EXPECT_EQ(ac3.AudioSampleRate, 48000);
    EXPECT_EQ(ac3.AudioBitrate, 192500);
    EXPECT_EQ(ac3.AudioVolume, 512);
}

// "as source" keeps the source's value only within the list's bounds, 22050–44100 Hz and 64–128
// kbit/s, both edges included. Outside them the catalogue's own fallbacks apply: 48000 or 8000 Hz
// give 22050, and 320 or 32 kbit/s give 96 kbit/s.
TEST_F(BuilderTest, AsSourceRatesKeepTheSourceOnlyInsideTheCatalogueRange) {
    struct Case {
        int sourceRate;
        int sourceBitRate;
        int sampleRate;
        int bitrate;
    };
    for (const Case& c : std::initializer_list<Case>{{48000, 320000, 22050, 96000},
                                                     {44100, 128000, 44100, 128000},
                                                     {22050, 64000, 22050, 64000},
                                                     {8000, 32000, 22050, 96000}}) {
        Profile(
            "SampleRate=as source,22050,44100\nAudioBitRate=as source,64,128\n"
            "paraSampleRate=22050\nparaAudioBitRate=96\n",
            "paraAudioEncoder=libmp3lame\nparaSampleRate=as source\n"
            "paraAudioBitRate=as source\n");
        SourceFacts source = Video640x360;
        source.AudioSampleRate = c.sourceRate;
        source.AudioBitRate = c.sourceBitRate;
        // The job is left at its default zoom; this test only looks at the audio fields.
        const OutputOptions output = Build({}, source);
        EXPECT_EQ(output.AudioSampleRate, c.sampleRate) << c.sourceRate;
        EXPECT_EQ(output.AudioBitrate, c.bitrate) << c.sourceBitRate;
    }
}

// A source at 1 Mbit/s lies inside 500–2000 kbit/s and is kept. 9 Mbit/s falls outside, so the
// fallback of 700 gives 700000. A fallback of "as source", in any case, leaves the rate unset
// (-1).
TEST_F(BuilderTest, VideoBitRateAsSourceAndItsFallbacks) {
    struct Case {
        const char* fallback;
        int sourceBitRate;
        int expected;
    };
    for (const Case& c : std::initializer_list<Case>{{"700", 1000000, 1000000},
                                                     {"700", 9000000, 700000},
                                                     {"as source", 9000000, -1},
                                                     {"AS SOURCE", 9000000, -1}}) {
        Profile(
            std::string("VideoBitRate=as source,500,2000\nparaVideoBitRate=") + c.fallback + "\n",
            "paraVideoEncoder=mpeg4\nparaVideoSize=320x240\nparaVideoBitRate=as source\n");
        SourceFacts source = Video640x360;
        source.VideoBitRate = c.sourceBitRate;
        EXPECT_EQ(Build({"full"}, source).VideoBitrate, c.expected) << c.fallback;
    }
}

// Non-numeric list bounds or setting values throw MediaError with the conversion's own text. An
// empty bound after the last comma counts as malformed too.
TEST_F(BuilderTest, MalformedCatalogueNumbersRaiseTheConversionError) {
    struct Case {
        const char* catalogue;
        const char* settings;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"SampleRate=as source,abc,44100\n", "paraSampleRate=as source\n",
              "'abc' is not a valid floating point value"},
             {"SampleRate=as source,22050,\n", "paraSampleRate=as source\n",
              "'' is not a valid floating point value"},
             {"", "paraVolume=loud\n", "'loud' is not a valid integer value"},
         }) {
        Profile(c.catalogue, c.settings);
        try {
            Build();
            ADD_FAILURE() << "no error for " << c.catalogue << c.settings;
        } catch (const media::MediaError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// A fallback stands in for a source value outside the catalogue's range; one that is not a
// positive number leaves its option unset instead of stopping the batch.
TEST_F(BuilderTest, CatalogueFallbacksAreUsedOnlyWhenPositiveNumbers) {
    struct Case {
        const char* key;
        const char* fallback;
        // Pointer to the OutputOptions member that this case checks, read with .* after the build.
        std::int32_t OutputOptions::*field;
        std::int32_t expected;
    };
    // The value the builder leaves in an option it does not set.
    const std::int32_t Unset = -1;
    // Sample-rate fallbacks must be whole numbers, so 22050.5 is unset. Bit rates may have a
    // fraction in kbit/s: 96.5 gives 96500. Empty values, words, zero, negatives and "as source"
    // all leave -1 without throwing.
    for (const Case& c : std::initializer_list<Case>{
             {"paraSampleRate", "22050", &OutputOptions::AudioSampleRate, 22050},
             {"paraSampleRate", "", &OutputOptions::AudioSampleRate, Unset},
             {"paraSampleRate", "fast", &OutputOptions::AudioSampleRate, Unset},
             {"paraSampleRate", "0", &OutputOptions::AudioSampleRate, Unset},
             {"paraSampleRate", "-8000", &OutputOptions::AudioSampleRate, Unset},
             {"paraSampleRate", "22050.5", &OutputOptions::AudioSampleRate, Unset},
             {"paraSampleRate", "as source", &OutputOptions::AudioSampleRate, Unset},
             {"paraAudioBitRate", "96", &OutputOptions::AudioBitrate, 96000},
             {"paraAudioBitRate", "96.5", &OutputOptions::AudioBitrate, 96500},
             {"paraAudioBitRate", "", &OutputOptions::AudioBitrate, Unset},
             {"paraAudioBitRate", "none", &OutputOptions::AudioBitrate, Unset},
             {"paraAudioBitRate", "0", &OutputOptions::AudioBitrate, Unset},
             {"paraAudioBitRate", "-96", &OutputOptions::AudioBitrate, Unset},
             {"paraVideoBitRate", "700", &OutputOptions::VideoBitrate, 700000},
             {"paraVideoBitRate", "none", &OutputOptions::VideoBitrate, Unset},
             {"paraVideoBitRate", "", &OutputOptions::VideoBitrate, Unset},
             {"paraVideoBitRate", "0", &OutputOptions::VideoBitrate, Unset},
             {"paraVideoBitRate", "-700", &OutputOptions::VideoBitrate, Unset},
         }) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.fallback);
        Profile(
            "SampleRate=as source,22050,44100\nAudioBitRate=as source,64,128\n"
            "VideoBitRate=as source,500,2000\n" +
                std::string(c.key) + "=" + c.fallback + "\n",
            "paraVideoEncoder=mpeg4\nparaVideoSize=320x240\nparaVideoBitRate=as source\n"
            "paraAudioEncoder=libmp3lame\nparaSampleRate=as source\n"
            "paraAudioBitRate=as source\n");
        SourceFacts source = Video640x360;  // every value outside its range
        source.AudioSampleRate = 8000;
        source.AudioBitRate = 32000;
        source.VideoBitRate = 9000000;
        // Any throw counts as a failure here, because a bad fallback must not stop the batch.
        try {
            EXPECT_EQ(Build({"full"}, source).*c.field, c.expected);
        } catch (const media::MediaError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Per the cases: "as source" is skipped without regard to case, and bounds are inclusive (22050
// and 44100 are both inside). A two-entry list accepts only the value named in the comment below.
// A lone entry, a leading empty entry or an unreadable list accept nothing, and a parameter name
// the test does not list, such as framerate, gives false.
TEST_F(BuilderTest, RangeTestReadsBoundsFromTheCatalogueList) {
    struct Case {
        const char* list;
        double value;
        bool inside;
    };
    for (const Case& c : std::initializer_list<Case>{{"as source,22050,44100", 48000, false},
                                                     {"as source,22050,44100", 44100, true},
                                                     {"as source,22050,44100", 22050, true},
                                                     {"as source,22050,44100", 22049, false},
                                                     {"8000,16000,32000", 16000, true},
                                                     {"8000,16000,32000", 32001, false},
                                                     // Two entries: the maximum is the minimum.
                                                     {"8000,16000", 8000, true},
                                                     {"8000,16000", 12000, false},
                                                     {"As Source,64", 64, true},
                                                     {"as source,64", 65, false},
                                                     {"44100", 44100, false},
                                                     {",22050,44100", 30000, false},
                                                     {"null", 44100, false}}) {
        Profile(std::string("SampleRate=") + c.list + "\n", "");
        // The parameter names are lower case and separate from the catalogue keys:
        // "audiosamplerate" is checked against SampleRate.
        EXPECT_EQ(SourceValueInRange(files_, "audiosamplerate", c.value, Code), c.inside)
            << c.list << " " << c.value;
    }
    EXPECT_FALSE(SourceValueInRange(files_, "framerate", 25, Code));
}

// Bit rates come in bit/s, as the probe gives them; the catalogue lists them in kbit/s.
TEST_F(BuilderTest, RangeTestTakesBitRatesInBitsPerSecond) {
    struct Case {
        const char* parameter;
        double bitsPerSecond;
        bool inside;
    };
    // The value is compared in kbit/s after dividing by 1000. 63999 falls just below 64, both
    // edges are included, and 128 bit/s is far below the audio minimum.
    Profile("AudioBitRate=as source,64,320\nVideoBitRate=500,700,900\n", "");
    for (const Case& c : std::initializer_list<Case>{{"audiobitrate", 128000, true},
                                                     {"audiobitrate", 64000, true},
                                                     {"audiobitrate", 63999, false},
                                                     {"audiobitrate", 320000, true},
                                                     {"audiobitrate", 320001, false},
                                                     {"audiobitrate", 128, false},
                                                     {"videobitrate", 500000, true},
                                                     {"videobitrate", 499999, false},
                                                     {"videobitrate", 900000, true},
                                                     {"videobitrate", 900001, false},
                                                     {"videobitrate", 700, false}}) {
        EXPECT_EQ(SourceValueInRange(files_, c.parameter, c.bitsPerSecond, Code), c.inside)
            << c.parameter << " " << c.bitsPerSecond;
    }
}

// A song through a video profile: the sound, and a still picture for as long as it lasts, its
// cover art when it has one, else black at the profile's size; few pictures a second where the
// encoder takes any rate. Without sound there is nothing to show for how long.
TEST_F(BuilderTest, SoundWithoutVideoGetsAStillPicture) {
    Profile("Format=avi\n",
            "paraVideoEncoder=mpeg4\nparaVideoSize=320x240\nparaAudioEncoder=libamr_nb\n");
    // A default SourceFacts has no video stream, so with sound the builder asks for a still
    // picture. That means 5 pictures a second, the profile's whole 320x240 with no pad, and
    // libamr_nb mapped to libopencore_amrnb. The input options stay empty.
    SourceFacts song;
    song.AudioSampleRate = 44100;
    song.AudioBitRate = 128000;
    song.HasSound = true;
    OutputOptions output = Build({"lbox"}, song);
    EXPECT_FALSE(output.DisableVideo);
    EXPECT_EQ(output.ExtOptions, "stillpicture=1");
    EXPECT_EQ(output.FrameRate, "5");
    EXPECT_EQ(output.FrameSize, "320x240");
    EXPECT_TRUE(output.VideoFilters.empty());
    EXPECT_EQ(output.FileFormat, "avi");
    EXPECT_EQ(output.AudioCodec, "libopencore_amrnb");
    EXPECT_EQ(output.AudioSampleRate, 44100);
    EXPECT_TRUE(input_.ExtOptions.empty());

    // A square cover is letterboxed like any picture.
    song.CoverArt = {.Width = 300, .Height = 300};
    // The 300x300 cover scales to 240x240, leaving (320 − 240) / 2 = 40 columns on the left.
    output = Build({"lbox"}, song);
    EXPECT_EQ(output.FrameSize, "240x240");
    EXPECT_EQ(output.VideoFilters, "pad=320:240:40:0");

    // MPEG-2 and DV keep their standard rates.
    Profile("Format=ntsc-dvd\n", "paraVideoEncoder=mpeg2video\nparaVideoSize=720x480\n");
    // The mpeg2video profile keeps 29.97 instead of the still picture's 5.
    EXPECT_EQ(Build({"lbox"}, song).FrameRate, "29.97");

    SourceFacts nothing;
    Profile("Format=avi\n", "paraVideoEncoder=mpeg4\nparaVideoSize=320x240\n");
    // No picture and no sound: video is disabled, there is no size and the bit rate stays unset.
    output = Build({"lbox"}, nothing);
    EXPECT_TRUE(output.DisableVideo);
    EXPECT_TRUE(output.FrameSize.empty());
    EXPECT_EQ(output.VideoBitrate, -1);
}

// DV with an "as source" rate leaves FrameRate empty, and a 720x480 frame gets pix_fmt=yuv411p. An
// empty audio encoder with 0 channels disables sound and leaves AudioSync 0. With no
// paraVideoBitRate setting the video rate is 512000.
TEST_F(BuilderTest, VideoProfileDetails) {
    Profile("Format=dv\n",
            "paraVideoEncoder=dvvideo\nparaVideoSize=720x480\nparaFrameRate=as source\n"
            "paraAudioEncoder=\nparaChannel=0\n");
    OutputOptions output = Build({"full"});
    EXPECT_EQ(output.FileFormat, "dv");
    EXPECT_TRUE(output.FrameRate.empty());
    EXPECT_EQ(output.ExtOptions, "pix_fmt=yuv411p");
    EXPECT_TRUE(output.DisableAudio);
    EXPECT_EQ(output.AudioSync, 0);
    EXPECT_EQ(output.AudioChannels, 0);
    EXPECT_EQ(output.VideoBitrate, 512000);

    Profile("Format=dv\n",
            "paraVideoEncoder=dvvideo\nparaVideoSize=720x576\nparaAudioEncoder=pcm_s16le\n");
    // The 720x576 DV profile with no rate setting gets 29.97 and no pixel-format option.
    output = Build({"full"});
    EXPECT_EQ(output.FrameRate, "29.97");
    EXPECT_TRUE(output.ExtOptions.empty());
    // A video profile with sound pads a late start of the sound to the picture's.
    EXPECT_EQ(output.AudioSync, 1);

    // Filters already in the record are kept in front of the zoom's.
    Profile("Format=avi\n", "paraVideoEncoder=mpeg4\nparaVideoSize=320x240\n");
    // BuildProfileOptions is called directly here rather than through Build, so the prompter must
    // be reset by hand.
    prompter_ = ScriptedPrompter();
    OutputOptions withFilter;
    withFilter.VideoFilters = "hflip";
    withFilter.CropLeft = 4;
    InputOptions input;
    // The record starts with hflip and CropLeft 4. The lbox pad is appended after a comma,
    // CropLeft stays 4, and the unset CropTop becomes 0.
    BuildProfileOptions(files_, Code, {"lbox"}, Video640x360, withFilter, input, prompter_);
    EXPECT_EQ(withFilter.VideoFilters, "hflip,pad=320:240:0:30");
    EXPECT_EQ(withFilter.CropLeft, 4);
    EXPECT_EQ(withFilter.CropTop, 0);
}

// Pictures as cameras, discs and phones store them. The zoom works on the picture as it is
// shown (turned upright, square pixels), so the letterboxed picture has the shown shape of the
// source on every profile, the disc and DV targets included, whose pixels are not square.
struct StoredPicture {
    const char* name;
    media::SourcePicture picture;
};

// Stored size, sample aspect and rotation. DisplayWidth and DisplayHeight give the shown shape the
// tests expect: 720x576 at 64:45 is shown 1024x576, 1440x1080 at 4:3 is shown 1920x1080, and a 90
// or 270 turn swaps the sides.
const std::vector<StoredPicture>& RealWorldPictures() {
    static const std::vector<StoredPicture> pictures = {
        {"square 1280x720", {.Width = 1280, .Height = 720}},
        {"PAL 16:9 DVD", {.Width = 720, .Height = 576, .SampleAspect = {64, 45}}},
        {"PAL 4:3 DV", {.Width = 720, .Height = 576, .SampleAspect = {16, 15}}},
        {"NTSC 4:3 DVD", {.Width = 720, .Height = 480, .SampleAspect = {8, 9}}},
        {"NTSC DV", {.Width = 720, .Height = 480, .SampleAspect = {10, 11}}},
        {"broadcast 704x480", {.Width = 704, .Height = 480, .SampleAspect = {10, 11}}},
        {"HDV 1440x1080", {.Width = 1440, .Height = 1080, .SampleAspect = {4, 3}}},
        {"phone turned 90", {.Width = 1920, .Height = 1080, .Rotation = 90}},
        {"phone turned 270", {.Width = 1280, .Height = 720, .Rotation = 270}},
        {"phone upside down", {.Width = 1280, .Height = 720, .Rotation = 180}},
        {"turned anamorphic",
         {.Width = 720, .Height = 576, .SampleAspect = {64, 45}, .Rotation = 90}},
    };
    return pictures;
}

// Anything other than "num:den", or a zero denominator, gives 0, which then fails the closeness
// check.
double RatioValue(const std::string& text) {
    int num = 0;
    int den = 0;
    if (std::sscanf(text.c_str(), "%d:%d", &num, &den) != 2 || den == 0) {
        return 0;
    }
    return static_cast<double>(num) / den;
}

// Every target meets every stored picture. The output aspect must be within 2% of the source's
// shown ratio, and the pad must fill the profile's whole frame.
TEST_F(BuilderTest, LetterboxKeepsTheShownShapeOfEverySource) {
    struct Target {
        const char* format;
        const char* encoder;
        const char* size;
    };
    for (const Target& target : std::initializer_list<Target>{{"avi", "mpeg4", "640x480"},
                                                              {"mp4", "libx264", "1280x720"},
                                                              {"3gp", "h263", "176x144"},
                                                              {"ntsc-dvd", "mpeg2video", "720x480"},
                                                              {"pal-dvd", "mpeg2video", "704x576"},
                                                              {"dv", "dvvideo", "720x480"},
                                                              {"dv", "dvvideo", "720x576"}}) {
        for (const StoredPicture& stored : RealWorldPictures()) {
            SCOPED_TRACE(std::string(stored.name) + " into " + target.format + " " + target.size);
            Profile(std::string("Format=") + target.format + "\n",
                    std::string("paraVideoEncoder=") + target.encoder +
                        "\nparaVideoSize=" + target.size + "\n");
            SourceFacts source = Video640x360;
            source.Picture = stored.picture;
            const OutputOptions output = Build({"lbox"}, source);
            // Both ratios are shown shapes, so a 16:9 source must give an aspect near 1.778
            // whatever pixels the target uses.
            const double shown =
                static_cast<double>(stored.picture.DisplayWidth()) / stored.picture.DisplayHeight();
            EXPECT_NEAR(RatioValue(output.AspectRatio) / shown, 1.0, 0.02)
                << output.AspectRatio << " " << output.FrameSize;
            // The pad makes up the profile's whole frame.
            std::string frame = target.size;
            // Turns "640x480" into "640:480" to match the pad's W:H.
            frame[frame.find('x')] = ':';
            EXPECT_TRUE(output.VideoFilters.starts_with("pad=" + frame + ":"))
                << output.VideoFilters;
        }
    }
}

// The worked numbers: 720x576 at 64:45 is shown 1024x576, so 640 columns give 360 rows and a pad
// of 60. The phone turned 90 is upright 1080x1920 and gives 272x480 with a pad of 184. On the DVD
// frame the aspect is the text 16:9 or 4:3, and a 4:3 source fills 540 of its 720 columns with 90
// of pad on each side. Pan of the phone turned 270 crops 554 rows from the top.
TEST_F(BuilderTest, ZoomOfAnamorphicAndTurnedSourcesInNumbers) {
    struct Case {
        const char* name;
        const char* format;
        const char* encoder;
        const char* size;
        media::SourcePicture picture;
        const char* zoom;
        const char* frameSize;
        const char* aspect;
        const char* filters;
        int cropLeft, cropTop;
    };
    for (const Case& c : std::initializer_list<Case>{
             // Shown at 1024x576: wider than 4:3, so bars above and below.
             {"16:9 DVD letterboxed",
              "avi",
              "mpeg4",
              "640x480",
              {.Width = 720, .Height = 576, .SampleAspect = {64, 45}},
              "lbox",
              "640x360",
              "640:360",
              "pad=640:480:0:60",
              0,
              0},
             // Upright 1080x1920: bars at the sides.
             {"portrait phone letterboxed",
              "avi",
              "mpeg4",
              "640x480",
              {.Width = 1920, .Height = 1080, .Rotation = 90},
              "lbox",
              "272x480",
              "272:480",
              "pad=640:480:184:0",
              0,
              0},
             // A 16:9 DVD frame holds a 16:9 picture whole; a 4:3 one gets bars at the sides.
             {"HD into a 16:9 DVD",
              "ntsc-dvd",
              "mpeg2video",
              "720x480",
              {.Width = 1280, .Height = 720},
              "lbox",
              "720x480",
              "16:9",
              "pad=720:480:0:0",
              0,
              0},
             {"4:3 into a 16:9 DVD",
              "ntsc-dvd",
              "mpeg2video",
              "720x480",
              {.Width = 640, .Height = 480},
              "lbox",
              "540x480",
              "4:3",
              "pad=720:480:90:0",
              0,
              0},
             // Pan and scan keeps the frame's own shape: nothing to cut from 16:9 for 16:9.
             {"pan into a 16:9 frame",
              "mp4",
              "libx264",
              "1280x720",
              {.Width = 1920, .Height = 1080},
              "pan",
              "1280x720",
              "1280:720",
              "",
              0,
              0},
             {"pan of a portrait phone",
              "avi",
              "mpeg4",
              "640x480",
              {.Width = 1920, .Height = 1080, .Rotation = 270},
              "pan",
              "640x480",
              "640:480",
              "",
              0,
              554},
         }) {
        SCOPED_TRACE(c.name);
        Profile(std::string("Format=") + c.format + "\n",
                std::string("paraVideoEncoder=") + c.encoder + "\nparaVideoSize=" + c.size + "\n");
        SourceFacts source = Video640x360;
        source.Picture = c.picture;
        OutputOptions output;
        output.CropTop = output.CropBottom = output.CropLeft = output.CropRight = 0;
        InputOptions input;
        prompter_ = ScriptedPrompter();
        // Called directly so the record's crop starts at 0, like the ApplyZoom table, instead of
        // the default.
        BuildProfileOptions(files_, Code, {c.zoom}, source, output, input, prompter_);
        EXPECT_EQ(output.FrameSize, c.frameSize);
        EXPECT_EQ(output.AspectRatio, c.aspect);
        EXPECT_EQ(output.VideoFilters, c.filters);
        EXPECT_EQ(output.CropLeft, c.cropLeft);
        EXPECT_EQ(output.CropTop, c.cropTop);
    }
}

// Fields are kept only when the target codes them at the source's own size and rate. DV is bottom
// field first, so top-first 576i gets fieldorder=bff after the pad and +ildct. The 16:9 DVD gets
// +ildct+ilme. Scaled sources (1080i, or 576i into 480 rows), a changed rate and a progressive
// profile get neither flag. The avi case pads 18 because 720x576 at 16:15 is shown 768x576.
TEST_F(BuilderTest, InterlacedSourcesKeepTheirFieldsOnlyInTargetsThatCodeThemAtTheirOwnSize) {
    const media::SourcePicture pal{
        .Width = 720, .Height = 576, .SampleAspect = {16, 15}, .FieldOrder = AV_FIELD_TT};
    const media::SourcePicture ntscWide{
        .Width = 720, .Height = 480, .SampleAspect = {32, 27}, .FieldOrder = AV_FIELD_TT};
    media::SourcePicture progressive = pal;
    progressive.FieldOrder = AV_FIELD_PROGRESSIVE;
    const media::SourcePicture hd{.Width = 1920, .Height = 1080, .FieldOrder = AV_FIELD_TT};
    struct Case {
        const char* name;
        const char* format;
        const char* encoder;
        const char* size;
        const char* rate;
        media::SourcePicture picture;
        double sourceRate;
        const char* extra;    // the output's extra options
        const char* filters;  // the output's filters
    };
    for (const Case& c : std::initializer_list<Case>{
             {"576i into PAL DV, fields moved to bottom first", "dv", "dvvideo", "720x576", "25",
              pal, 25.0, "flags=+ildct", "pad=720:576:0:0,fieldorder=bff"},
             {"480i into a 16:9 DVD", "ntsc-dvd", "mpeg2video", "720x480", "29.97", ntscWide,
              30000.0 / 1001, "flags=+ildct+ilme", "pad=720:480:0:0"},
             {"576p into PAL DV", "dv", "dvvideo", "720x576", "25", progressive, 25.0, "",
              "pad=720:576:0:0"},
             // Shown at 16:9 like its source, but scaled.
             {"1080i into PAL DV is scaled, so deinterlaced", "dv", "dvvideo", "720x576", "25", hd,
              25.0, "", "pad=720:576:0:0"},
             {"576i into NTSC DV is scaled, so deinterlaced", "dv", "dvvideo", "720x480", "29.97",
              pal, 25.0, "pix_fmt=yuv411p", "pad=720:480:0:0"},
             {"576i at another rate", "dv", "dvvideo", "720x576", "29.97", pal, 25.0, "",
              "pad=720:576:0:0"},
             {"576i into a progressive profile", "avi", "mpeg4", "720x576", "25", pal, 25.0, "",
              "pad=720:576:0:18"},
         }) {
        SCOPED_TRACE(c.name);
        Profile(std::string("Format=") + c.format + "\n",
                std::string("paraVideoEncoder=") + c.encoder + "\nparaVideoSize=" + c.size +
                    "\nparaFrameRate=" + c.rate + "\n");
        SourceFacts source = Video640x360;
        source.Picture = c.picture;
        source.FrameRate = c.sourceRate;
        // These checks cover only ExtOptions and VideoFilters, so the zoom is lbox throughout and
        // the pad is always present.
        const OutputOptions output = Build({"lbox"}, source);
        EXPECT_EQ(output.ExtOptions, c.extra);
        EXPECT_EQ(output.VideoFilters, c.filters);
    }
}

TEST_F(BuilderTest, H264ProfilesAreEightBitWhateverTheSource) {
    Profile("Format=mp4\n", "paraVideoEncoder=libx264\nparaVideoSize=1280x720\n");
    SourceFacts source = Video640x360;
    // A 10-bit source still gets pix_fmt=yuv420p, the 8-bit form the libx264 profiles are held to.
    source.Picture.BitDepth = 10;
    source.Picture.PixelFormat = AV_PIX_FMT_YUV420P10LE;
    EXPECT_EQ(Build({"lbox"}, source).ExtOptions, "pix_fmt=yuv420p");
}

}  // namespace
}  // namespace quillo::profiles
