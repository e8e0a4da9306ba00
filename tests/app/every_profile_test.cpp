// Every profile code of the shipped catalogue through the batch core on the real converter, as
// the program runs it: the code made current, the file added, the batch started and waited for.
// ffprobe then checks each output against the profile's defaults in docs/profiles.md.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batch_controller.h"
#include "app/job_list.h"
#include "app_test_support.h"
#include "converter/converter.h"
#include "converter/converter_test_support.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "fixtures/picture_checks.h"
#include "media/logger.h"
#include "profiles/ini_file.h"
#include "profiles/profile_catalogue.h"
#include "profiles/test_support.h"

namespace quillo::app {
namespace {

namespace fs = std::filesystem;
using converter::testing::PumpUntil;
using quillo::testing::Field;
using quillo::testing::FixturePath;
using quillo::testing::ProbeReport;
using quillo::testing::RunFfprobe;
using quillo::testing::StreamField;
using quillo::testing::StreamOf;

// What a profile's defaults must give, in ffprobe's names.
struct ProfileCase {
    int code;
    const char* name;        // for the test name
    const char* formatName;  // ffprobe's format_name
    const char* brand;       // ISO family major brand (mp4, mov, 3gp); nullptr: not checked
    const char* extension;
    const char* videoCodec;  // nullptr: an audio profile, no video stream may be there
    // The codec tag tells libxvid, mpeg4 and MS MPEG-4 apart in AVI; nullptr: not checked.
    const char* videoTag;
    const char* pixelFormat;  // nullptr: not checked
    int width;
    int height;
    const char* audioCodec;
    int sampleRate;
    int channels;
};

// GoogleTest prints the case with a failure.
void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << "profile " << c.code;
}

constexpr const char* Iso = "mov,mp4,m4a,3gp,3g2,mj2";  // the ISO family demuxer
constexpr const char* Matroska = "matroska,webm";
constexpr const char* None = nullptr;

// docs/profiles.md, one line per code, in the catalogue's order. Columns: code, name,
// format_name, brand, extension, video codec, tag, pixel format, width, height, audio codec,
// sample rate, channels.
const std::vector<ProfileCase>& ProfileCases() {
    static const std::vector<ProfileCase> cases = {
        {1, "IpodFirstRun", Iso, "M4V", "mp4", "mpeg4", None, None, 320, 240, "aac", 44100, 2},
        {0, "XvidVideo", "avi", None, "avi", "mpeg4", "xvid", None, 640, 480, "mp3", 44100, 2},
        {100, "ThreeGpp", Iso, "3gp4", "3gp", "h263", None, None, 176, 144, "aac", 22050, 1},
        {101, "ThreeGpp2", Iso, "3g2a", "3g2", "mpeg4", None, None, 176, 144, "aac", 22050, 1},
        {102, "MobileMpeg4", Iso, "isom", "mp4", "mpeg4", None, None, 320, 240, "aac", 44100, 2},
        {200, "FlashVideo", "flv", None, "flv", "flv1", None, None, 320, 240, "mp3", 44100, 2},
        {300, "QuickTime", Iso, "qt", "mov", "mpeg4", None, None, 640, 480, "aac", 44100, 2},
        {400, "Mpeg1", "mpeg", None, "mpg", "mpeg1video", None, None, 352, 240, "mp2", 44100, 2},
        {401, "Mpeg2Dvd", "mpeg", None, "mpg", "mpeg2video", None, None, 720, 480, "ac3", 48000, 2},
        {402, "Mpeg4", Iso, "isom", "mp4", "mpeg4", None, None, 640, 480, "aac", 44100, 2},
        {403, "H264", Iso, "isom", "mp4", "h264", None, None, 1280, 720, "aac", 44100, 2},
        {404, "Avi", "avi", None, "avi", "mpeg4", "FMP4", None, 640, 480, "mp3", 44100, 2},
        {405, "Wmv", "asf", None, "wmv", "wmv2", None, None, 640, 480, "wmav2", 44100, 2},
        {406, "Divx", "avi", None, "avi", "msmpeg4v3", "MP43", None, 640, 480, "mp3", 44100, 2},
        {407, "Xvid", "avi", None, "avi", "mpeg4", "xvid", None, 640, 480, "mp3", 44100, 2},
        {408, "DvNtsc", "dv", None, "dv", "dvvideo", None, "yuv411p", 720, 480, "pcm_s16le", 48000,
         2},
        {409, "DvPal", "dv", None, "dv", "dvvideo", None, None, 720, 576, "pcm_s16le", 48000, 2},
        {500, "Mp3", "mp3", None, "mp3", None, None, None, 0, 0, "mp3", 44100, 2},
        {501, "Aac", "aac", None, "aac", None, None, None, 0, 0, "aac", 44100, 2},
        {502, "M4a", Iso, "M4A", "m4a", None, None, None, 0, 0, "aac", 44100, 2},
        {503, "Wma", "asf", None, "wma", None, None, None, 0, 0, "wmav2", 44100, 2},
        {504, "Wav", "wav", None, "wav", None, None, None, 0, 0, "pcm_s16le", 44100, 2},
        {505, "OggVorbis", "ogg", None, "ogg", None, None, None, 0, 0, "vorbis", 44100, 2},
        {506, "Ac3", "ac3", None, "ac3", None, None, None, 0, 0, "ac3", 48000, 2},
        // The modern group keeps the source's size and rates; sound the encoder takes as it is
        // (the clip's AAC at 96 kbit/s) is copied.
        {600, "H264Mp4", Iso, "isom", "mp4", "h264", "avc1", "yuv420p", 320, 240, "aac", 44100, 2},
        {601, "HevcMp4", Iso, "isom", "mp4", "hevc", "hvc1", "yuv420p", 320, 240, "aac", 44100, 2},
        {602, "Av1WebM", Matroska, None, "webm", "av1", None, "yuv420p", 320, 240, "opus", 48000,
         2},
        {603, "Vp9WebM", Matroska, None, "webm", "vp9", None, "yuv420p", 320, 240, "opus", 48000,
         2},
        {604, "MkvCopy", Matroska, None, "mkv", "mpeg4", None, "yuv420p", 320, 240, "aac", 44100,
         2},
        {605, "Opus", "ogg", None, "opus", None, None, None, 0, 0, "opus", 48000, 2},
        {606, "Flac", "flac", None, "flac", None, None, None, 0, 0, "flac", 44100, 2},
    };
    return cases;
}

const ProfileCase& CaseOf(int code) {
    const auto& cases = ProfileCases();
    const auto found = std::find_if(cases.begin(), cases.end(),
                                    [code](const ProfileCase& c) { return c.code == code; });
    if (found == cases.end()) {
        throw std::out_of_range("no expectations for profile " + std::to_string(code));
    }
    return *found;
}

// The container's duration in seconds; -1 when ffprobe gives none.
double Seconds(const ProbeReport& report) {
    const std::string text = Field(report, "format.duration");
    return text.empty() || text == "N/A" ? -1.0 : std::stod(text);
}

std::string WithoutTrailingSpaces(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

struct Trim {
    std::int64_t startUs;
    std::int64_t lengthUs;
};

class ProfileBatch {
public:
    ProfileBatch() {
        media::LoggerInstance().SetTriggerEventInMainThread(false);
        batch_.SetObserver(&log_);
    }

    const profiles::ProfileFiles Files() const { return settings_.Files(); }

    // As a click on the profile's line stores it.
    void MakeCurrent(int code) {
        const std::string name = code == profiles::DefaultFormatCode
                                     ? profiles::DefaultFormatName
                                     : profiles::ProfileText(code / 100, code % 100);
        profiles::StoreCurrentProfile(Files(), code, name);
    }

    // As the settings editor's "&Ok" stores a choice of the profile.
    void SetParameter(int code, const char* key, const std::string& value) {
        settings_.Settings().WriteString(profiles::FormatSection(code), key, value);
    }

    // What became of one source: the file its task wrote, or why it was left out or failed.
    struct Outcome {
        fs::path output;
        std::string refusal;  // why the batch left it out
        std::string error;    // why its task failed
        std::string warning;  // what the row says of a finished job beside "Done, warning"
    };

    // Adds the sources, trims every row when asked, runs the batch to its end and tells what
    // became of each source, in their order.
    std::vector<Outcome> Run(const std::vector<fs::path>& sources,
                             std::optional<Trim> trim = std::nullopt) {
        const AddFilesResult added = jobs_.AddFiles(sources);
        EXPECT_EQ(added.Added, static_cast<int>(sources.size())) << added.LibraryError;
        if (added.Added != static_cast<int>(sources.size())) {
            return {};
        }
        for (int row = 0; trim && row < jobs_.RowCount(); ++row) {
            JobRecord record = jobs_.Record(row);
            record.StartTime = trim->startUs;
            record.TrimDuration = trim->lengthUs;
            jobs_.SetRecord(row, std::move(record));
        }
        std::vector<Outcome> outcomes(sources.size());
        const BatchStartResult started = batch_.Start({.OpenOutputFolder = false});
        for (const SkippedJob& skipped : started.Skipped) {
            outcomes[skipped.Row].refusal = skipped.Reason;
        }
        if (!started.Started) {
            return outcomes;
        }
        EXPECT_TRUE(PumpUntil([this] { return !batch_.Running(); })) << "the batch did not end";
        for (const testing::JobEndRecord& ended : log_.ended) {
            Outcome& outcome = outcomes[ended.row];
            outcome.output = batch_.TaskRecord(ended.task)->OutputFile;
            outcome.error = ended.finished ? "" : "not finished: " + ended.error;
            outcome.warning = ended.finished ? jobs_.Row(ended.row).Problem : "";
        }
        return outcomes;
    }

    // Runs the sources as Run does, each of which must convert: gives the files written, in
    // the order of the sources; empty after a failure.
    std::vector<fs::path> Convert(const std::vector<fs::path>& sources,
                                  std::optional<Trim> trim = std::nullopt) {
        const std::vector<Outcome> outcomes = Run(sources, trim);
        std::vector<fs::path> outputs;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const Outcome& outcome = outcomes[i];
            EXPECT_EQ(outcome.refusal, "") << sources[i];
            EXPECT_EQ(outcome.error, "") << sources[i];
            if (outcome.refusal.empty() && outcome.error.empty() && !outcome.output.empty()) {
                outputs.push_back(outcome.output);
            }
        }
        if (outputs.size() != sources.size()) {
            return {};
        }
        return outputs;
    }

private:
    testing::SettingsFolder settings_;
    quillo::testing::ScriptedPrompter prompter_;  // any question fails the test
    testing::RecordingSystemServices system_;
    converter::Converter converter_;
    JobList jobs_{converter_, settings_.Files(), prompter_};
    BatchController batch_{converter_, jobs_, settings_.Files(), prompter_, system_};
    testing::BatchLog log_;
};

// The output of a source against the profile's expectations; seconds is the length it must
// have within half a second.
void CheckOutput(const ProfileCase& c, const fs::path& output, double seconds) {
    SCOPED_TRACE(output.string());
    EXPECT_EQ(output.extension().string(), std::string(".") + c.extension);
    const ProbeReport probe = RunFfprobe(output, "-show_streams -show_format");
    ASSERT_EQ(probe.exitStatus, 0) << "ffprobe cannot read the output";
    EXPECT_EQ(Field(probe, "format.format_name"), c.formatName);
    if (c.brand != nullptr) {
        EXPECT_EQ(WithoutTrailingSpaces(Field(probe, "format.tags.major_brand")), c.brand);
    }

    // A song's cover is no video: an attached picture is left out.
    int video = -1;
    for (int s = 0; video < 0 && !StreamField(probe, s, "codec_type").empty(); ++s) {
        if (StreamField(probe, s, "codec_type") == "video" &&
            StreamField(probe, s, "disposition.attached_pic") != "1") {
            video = s;
        }
    }
    if (c.videoCodec == nullptr) {
        EXPECT_EQ(video, -1) << "a video stream in the output of an audio profile";
    } else if (video < 0) {
        ADD_FAILURE() << "no video stream";
    } else {
        EXPECT_EQ(StreamField(probe, video, "codec_name"), c.videoCodec);
        if (c.videoTag != nullptr) {
            EXPECT_EQ(StreamField(probe, video, "codec_tag_string"), c.videoTag);
        }
        if (c.pixelFormat != nullptr) {
            EXPECT_EQ(StreamField(probe, video, "pix_fmt"), c.pixelFormat);
        }
        if (c.width > 0) {
            EXPECT_EQ(StreamField(probe, video, "width"), std::to_string(c.width));
            EXPECT_EQ(StreamField(probe, video, "height"), std::to_string(c.height));
        }
    }

    const int audio = StreamOf(probe, "audio");
    if (audio < 0) {
        ADD_FAILURE() << "no audio stream";
    } else {
        EXPECT_EQ(StreamField(probe, audio, "codec_name"), c.audioCodec);
        if (c.sampleRate > 0) {
            EXPECT_EQ(StreamField(probe, audio, "sample_rate"), std::to_string(c.sampleRate));
        }
        if (c.channels > 0) {
            EXPECT_EQ(StreamField(probe, audio, "channels"), std::to_string(c.channels));
        }
    }
    // ADTS states no length: ffprobe guesses one from the first frames' bit rate, which for a
    // quiet start is far off. The decoded sound says how long it lasts.
    const bool stated = Field(probe, "format.format_name") != "aac";
    EXPECT_NEAR(stated ? Seconds(probe) : quillo::testing::DecodedSpan(output, 'a').Length(),
                seconds, 0.5);
}

double SourceSeconds(const fs::path& source) {
    const double seconds = Seconds(RunFfprobe(source, "-show_format"));
    EXPECT_GT(seconds, 0) << source;
    return seconds;
}

// The video clip with sound for every profile, and the audio-only file too for the audio ones.
std::vector<fs::path> SourcesFor(const ProfileCase& c) {
    std::vector<fs::path> sources{FixturePath("clip.mp4")};
    if (c.videoCodec == nullptr) {
        sources.push_back(FixturePath("tagged.mp3"));
    }
    return sources;
}

std::string CaseName(const ::testing::TestParamInfo<ProfileCase>& info) {
    return "Code" + std::to_string(info.param.code) + "_" + info.param.name;
}

TEST(EveryProfileTable, HasALineForEveryCodeOfTheCatalogue) {
    const testing::SettingsFolder settings;
    const profiles::IniFile catalogue(settings.Files().Catalogue);
    std::vector<int> shipped;
    for (const int code : profiles::CatalogueCodes()) {
        if (catalogue.SectionExists(profiles::FormatSection(code))) {
            shipped.push_back(code);
        }
    }
    std::vector<int> table;
    for (const ProfileCase& c : ProfileCases()) {
        table.push_back(c.code);
    }
    EXPECT_EQ(table, shipped);
}

class EveryProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(EveryProfile, ConvertsTheFixturesToItsDefaults) {
    const ProfileCase& c = GetParam();
    ProfileBatch batch;
    batch.MakeCurrent(c.code);
    EXPECT_EQ(profiles::CurrentExtension(batch.Files()), c.extension);

    const std::vector<fs::path> sources = SourcesFor(c);
    const std::vector<fs::path> outputs = batch.Convert(sources);
    ASSERT_EQ(outputs.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].filename().string());
        CheckOutput(c, outputs[i], SourceSeconds(sources[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryProfile, ::testing::ValuesIn(ProfileCases()), CaseName);

// A job trimmed to the second second of its source: the output lasts one second.
class TrimmedProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(TrimmedProfile, ConvertsOnlyTheTrimmedSecond) {
    const ProfileCase& c = GetParam();
    ProfileBatch batch;
    batch.MakeCurrent(c.code);
    const std::vector<fs::path> sources = SourcesFor(c);
    const std::vector<fs::path> outputs =
        batch.Convert(sources, Trim{.startUs = 1'000'000, .lengthUs = 1'000'000});
    ASSERT_EQ(outputs.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].filename().string());
        CheckOutput(c, outputs[i], 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, TrimmedProfile, ::testing::Values(CaseOf(402), CaseOf(500)),
                         CaseName);

// Files as phones, discs, camcorders and HDR cameras write them, through every video profile
// in one batch each. Each shows a grey scene with a red square a third of the scene's height,
// a tenth of the way in from the top left: a viewer of the output must see just that, upright,
// square, without comb teeth, in its true grey.
struct RealWorldSource {
    const char* file;
    double seconds;   // its length
    bool interlaced;  // its pictures are fields
    bool hdr;
};

const std::vector<RealWorldSource>& RealWorldSources() {
    static const std::vector<RealWorldSource> sources = {
        {"phone_90.mp4", 1.0, false, false},
        {"phone_180.mp4", 1.0, false, false},
        {"phone_270.mp4", 1.0, false, false},
        {"dvd_pal_wide.vob", 1.0, false, false},
        {"dvd_ntsc_interlaced.vob", 1.0, true, false},
        {"dv_pal.dv", 0.32, true, false},
        {"dv_ntsc.dv", 0.334, true, false},
        {"broadcast_704.ts", 1.0, true, false},
        {"hdv_1080i.ts", 0.5, true, false},
        {"hdr_pq.mkv", 1.0, false, true},
        {"hlg_phone.mov", 1.0, false, true},
    };
    return sources;
}

// DV profiles code fields: a source with fields at their size, pixel shape and rate keeps them.
bool KeepsFields(int code, const std::string& file) {
    return (code == 408 && (file == "dv_ntsc.dv" || file == "dvd_ntsc_interlaced.vob")) ||
           (code == 409 && file == "dv_pal.dv");
}

void CheckShownScene(const ProfileCase& c, const RealWorldSource& source, const fs::path& output) {
    using quillo::testing::Box;
    SCOPED_TRACE(std::string(source.file) + " -> " + output.filename().string());
    const quillo::testing::ShownPicture picture =
        quillo::testing::ShownPictureAt(output, source.seconds / 2);
    ASSERT_GT(picture.width, 0) << "no picture to look at";
    const Box scene = quillo::testing::PictureArea(picture);
    const Box square = quillo::testing::RedSquare(picture);
    ASSERT_FALSE(square.Empty()) << "no red square in the " << picture.width << "x"
                                 << picture.height << " picture";
    const double side = scene.height / 3.0;
    // Small outputs blur an edge by a pixel or two: a 2 % tolerance from 125 pixels up.
    const double shapeTolerance = std::max(0.02, 2.5 / side);
    const double placeTolerance = 3.0 + 0.03 * side;
    EXPECT_NEAR(square.Shape(), 1.0, shapeTolerance)
        << square.width << "x" << square.height << " in a scene of " << scene.width << "x"
        << scene.height;
    EXPECT_NEAR(square.height, side, placeTolerance);
    EXPECT_NEAR(square.left, scene.left + scene.width / 10.0, placeTolerance);
    EXPECT_NEAR(square.top, scene.top + scene.height / 10.0, placeTolerance);
    if (source.hdr) {
        // The scene's grey, not the lighter, flatter grey of HDR levels taken as SDR ones.
        const Box grey{scene.left + scene.width / 20, scene.top + scene.height * 3 / 4, 4, 4};
        EXPECT_NEAR(quillo::testing::MeanColour(picture, grey)[1], 128.0, 12.0);
    }
    if (source.interlaced) {
        const quillo::testing::FieldCount fields = quillo::testing::DetectFields(output);
        if (KeepsFields(c.code, source.file)) {
            EXPECT_GT(fields.bottomFirst, fields.Total() * 8 / 10)
                << "the DV output lost the fields it codes";
        } else {
            EXPECT_LE(fields.Interlaced(), fields.Total() * 4 / 10)
                << fields.Interlaced() << " of " << fields.Total() << " pictures comb";
        }
    }
}

class RealWorldProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(RealWorldProfile, ShowsEachRealWorldSourceUprightInItsShapeWithoutCombingInTrueColour) {
    const ProfileCase& c = GetParam();
    ProfileBatch batch;
    batch.MakeCurrent(c.code);
    std::vector<fs::path> sources;
    for (const RealWorldSource& source : RealWorldSources()) {
        sources.push_back(FixturePath(source.file));
    }
    const std::vector<fs::path> outputs = batch.Convert(sources);
    ASSERT_EQ(outputs.size(), sources.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        CheckShownScene(c, RealWorldSources()[i], outputs[i]);
    }
}

// The profile that copies every stream as it is shows the source as it is; its own tests
// compare the streams.
constexpr int CopyProfile = 604;
constexpr int ModernGroup = 6;

std::vector<ProfileCase> VideoProfileCases() {
    std::vector<ProfileCase> cases;
    std::copy_if(
        ProfileCases().begin(), ProfileCases().end(), std::back_inserter(cases),
        [](const ProfileCase& c) { return c.videoCodec != nullptr && c.code != CopyProfile; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RealWorldProfile, ::testing::ValuesIn(VideoProfileCases()),
                         CaseName);

// Sound as music libraries, surround discs and Flash video hold it, and files with nothing a
// profile can use, through every profile in one batch each: every file converts, or is left
// out with the reason in words.
struct SoundSource {
    const char* file;
    bool picture;  // a video stream (cover art is none)
    bool sound;
    bool cover;
};

const std::vector<SoundSource>& SoundSources() {
    static const std::vector<SoundSource> sources = {
        {"song.mp3", false, true, true},
        {"song.flac", false, true, true},
        {"surround.flac", false, true, false},
        {"hires.wav", false, true, false},
        {"eight_channels.wav", false, true, false},
        {"late_sound.flv", true, true, false},
        {"video_only.mp4", true, false, false},
        {"subtitles_only.mkv", false, false, false},
    };
    return sources;
}

// A sound-only source through a video profile: the whole sound, and its cover (or black) for
// as long as the sound lasts.
void CheckStillPicture(const SoundSource& source, const fs::path& output) {
    using quillo::testing::DecodedSpan;
    const quillo::testing::StreamSpan picture = DecodedSpan(output, 'v');
    const quillo::testing::StreamSpan sound = DecodedSpan(output, 'a');
    const double rate = quillo::testing::PictureRate(output);
    ASSERT_GT(rate, 0);
    ASSERT_FALSE(picture.Empty()) << "no picture";
    // An encoder delays or trims its sound by a frame (WMA's loses about 40 ms).
    EXPECT_NEAR(sound.Length(), DecodedSpan(FixturePath(source.file), 'a').Length(), 0.1);
    const double frame = 1.0 / rate;
    if (picture.frames > 1) {
        EXPECT_NEAR(picture.start, sound.start, frame + 0.01);
        EXPECT_NEAR(picture.end, sound.end, frame + 0.05);
    }  // else one picture, whose length FLV and ASF do not store
    if (source.cover) {
        const quillo::testing::ShownPicture shown =
            quillo::testing::ShownPictureAt(output, sound.start + 2.0);
        const quillo::testing::Box square = quillo::testing::RedSquare(shown);
        ASSERT_FALSE(square.Empty()) << "no cover";
        EXPECT_NEAR(square.Shape(), 1.0, 0.1) << "the cover is not in its shape";
    } else {
        EXPECT_LT(quillo::testing::MeanLuma(output), 20) << "not black";
    }
}

class SoundProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(SoundProfile, ConvertsEverySoundOrSaysWhyNot) {
    const ProfileCase& c = GetParam();
    ProfileBatch batch;
    batch.MakeCurrent(c.code);
    std::vector<fs::path> files;
    for (const SoundSource& source : SoundSources()) {
        files.push_back(FixturePath(source.file));
    }
    const std::vector<ProfileBatch::Outcome> outcomes = batch.Run(files);
    ASSERT_EQ(outcomes.size(), files.size());
    const bool soundOnly = c.videoCodec == nullptr;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SoundSource& source = SoundSources()[i];
        const ProfileBatch::Outcome& outcome = outcomes[i];
        SCOPED_TRACE(source.file);
        if (!source.picture && !source.sound) {
            EXPECT_EQ(outcome.refusal, "has neither picture nor sound");
            continue;
        }
        if (soundOnly && !source.sound) {
            EXPECT_EQ(outcome.refusal, "has no sound to convert");
            continue;
        }
        ASSERT_EQ(outcome.refusal, "");
        ASSERT_EQ(outcome.error, "");
        if (!source.sound) {
            const ProbeReport probe = RunFfprobe(outcome.output, "-show_streams");
            EXPECT_GE(StreamOf(probe, "video"), 0);
            EXPECT_EQ(StreamOf(probe, "audio"), -1);
            continue;
        }
        // Channels and rate as the profile sets them, whatever the source had; the modern
        // profiles keep the source's own (their rules have a test of their own). Without the
        // picture the sound is all there is: a late one starts the output.
        ProfileCase expected = c;
        if (c.code / 100 == ModernGroup) {
            expected.width = expected.height = expected.sampleRate = expected.channels = 0;
        }
        CheckOutput(expected, outcome.output,
                    soundOnly ? quillo::testing::DecodedSpan(files[i], 'a').Length()
                              : SourceSeconds(files[i]));
        if (!soundOnly && !source.picture) {
            CheckStillPicture(source, outcome.output);
        }
    }
}

std::vector<ProfileCase> ConvertingProfileCases() {
    std::vector<ProfileCase> cases;
    std::copy_if(ProfileCases().begin(), ProfileCases().end(), std::back_inserter(cases),
                 [](const ProfileCase& c) { return c.code != CopyProfile; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SoundProfile, ::testing::ValuesIn(ConvertingProfileCases()),
                         CaseName);

// The tags of a song, and its cover in containers that hold one.
struct TagCase {
    int code;
    bool cover;
};

// A tag's value wherever the container keeps it: in the file's tags, or (Ogg) the stream's.
std::string TagOf(const ProbeReport& probe, const std::string& key) {
    for (const auto& [name, value] : probe.fields) {
        if (name == "format.tags." + key ||
            (name.starts_with("streams.stream.") && name.ends_with(".tags." + key))) {
            return value;
        }
    }
    return "";
}

TEST(SongTags, TravelToEveryContainerThatHoldsThem) {
    for (const TagCase& c : {TagCase{500, true}, TagCase{502, true}, TagCase{503, false},
                             TagCase{505, false}, TagCase{605, false}, TagCase{606, true}}) {
        SCOPED_TRACE("profile " + std::to_string(c.code));
        ProfileBatch batch;
        batch.MakeCurrent(c.code);
        const std::vector<fs::path> outputs =
            batch.Convert({FixturePath("song.flac"), FixturePath("song.mp3")});
        ASSERT_EQ(outputs.size(), 2u);
        for (const fs::path& output : outputs) {
            SCOPED_TRACE(output.filename().string());
            const ProbeReport probe = RunFfprobe(output, "-show_format -show_streams");
            EXPECT_EQ(TagOf(probe, "title"), "Quillo Song");
            EXPECT_EQ(TagOf(probe, "artist"), "Quillo Band");
            EXPECT_EQ(TagOf(probe, "album"), "Quillo Album");
            EXPECT_EQ(TagOf(probe, "track"), "3");
            EXPECT_EQ(TagOf(probe, "date"), "2021");
            const int cover = StreamOf(probe, "video");
            if (!c.cover) {
                EXPECT_EQ(cover, -1);
                continue;
            }
            ASSERT_GE(cover, 0) << "no cover";
            EXPECT_EQ(StreamField(probe, cover, "disposition.attached_pic"), "1");
            EXPECT_EQ(StreamField(probe, cover, "width"), "300");
        }
    }
}

// Sound that starts 2 s after the picture keeps its place in containers with and without
// start offsets: the click is heard with the flash seen at 3 s.
class LateSoundProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(LateSoundProfile, HearsTheClickWithTheFlash) {
    const ProfileCase& c = GetParam();
    ProfileBatch batch;
    batch.MakeCurrent(c.code);
    const std::vector<fs::path> outputs =
        batch.Convert({FixturePath("late_sound.mkv"), FixturePath("late_sound.flv")});
    ASSERT_EQ(outputs.size(), 2u);
    for (const fs::path& output : outputs) {
        SCOPED_TRACE(output.filename().string());
        const double flash = quillo::testing::FirstPictureBrighterThan(output, 180);
        const double click = quillo::testing::FirstSoundSeconds(output);
        ASSERT_GE(flash, 0) << "no flash";
        EXPECT_NEAR(flash, 3.0, 0.05);
        EXPECT_NEAR(click, flash, 0.04);
    }
}

// Every packet of a file's stream ("v:0", "a:1") as ffprobe hashes it, in file order.
std::vector<std::string> PacketHashes(const fs::path& file, const std::string& stream) {
    const quillo::testing::CommandResult listed = quillo::testing::RunCommand(
        std::string(QUILLO_FFPROBE) + " -v error -select_streams " + stream +
            " -show_entries packet=data_hash -show_data_hash MD5 -of csv=p=0 " +
            quillo::testing::ShellQuoted(file),
        false);
    EXPECT_EQ(listed.exitStatus, 0) << file;
    std::vector<std::string> hashes;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        // A packet with side data has more fields before its hash.
        if (const std::size_t hash = line.find("MD5:"); hash != std::string::npos) {
            hashes.push_back(line.substr(hash));
        }
    }
    return hashes;
}

// The picture stream's bit rate from its packets, in bit/s.
double VideoBitRate(const fs::path& file) {
    const quillo::testing::CommandResult sizes = quillo::testing::RunCommand(
        std::string(QUILLO_FFPROBE) +
            " -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
            quillo::testing::ShellQuoted(file),
        false);
    double bytes = 0;
    std::istringstream lines(sizes.output);
    for (std::string line; std::getline(lines, line);) {
        bytes += line.empty() ? 0.0 : std::stod(line);
    }
    return bytes * 8 / SourceSeconds(file);
}

// A constant quality decides the bit rate: the better of two qualities of the profile's list
// takes clearly more bits.
struct QualityCase {
    int code;
    const char* better;
    const char* worse;
};

void PrintTo(const QualityCase& c, std::ostream* out) {
    *out << "profile " << c.code << ", quality " << c.better << " against " << c.worse;
}

class QualityProfile : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityProfile, TheBetterQualityTakesMoreBits) {
    const QualityCase& c = GetParam();
    std::vector<double> rates;
    for (const char* quality : {c.better, c.worse}) {
        SCOPED_TRACE(quality);
        ProfileBatch batch;
        batch.MakeCurrent(c.code);
        batch.SetParameter(c.code, "paraQuality", quality);
        const std::vector<fs::path> outputs = batch.Convert({FixturePath("clip.mp4")});
        ASSERT_EQ(outputs.size(), 1u);
        rates.push_back(VideoBitRate(outputs[0]));
    }
    EXPECT_GT(rates[0], 1.5 * rates[1]) << rates[0] << " against " << rates[1] << " bit/s";
}

INSTANTIATE_TEST_SUITE_P(Modern, QualityProfile,
                         ::testing::Values(QualityCase{600, "16", "30"},
                                           QualityCase{601, "18", "32"},
                                           QualityCase{602, "28/8", "45/12"},
                                           QualityCase{603, "24", "40"}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// The copying profile: every track of the source, each packet as it was.
TEST(CopyProfile, CopiesEveryTrackPacketForPacket) {
    ProfileBatch batch;
    batch.MakeCurrent(CopyProfile);
    const std::vector<fs::path> sources = {FixturePath("clip.mp4"), FixturePath("two_audio.mp4"),
                                           FixturePath("subtitles.mkv"),
                                           FixturePath("hlg_phone.mov")};
    const std::vector<ProfileBatch::Outcome> outcomes = batch.Run(sources);
    ASSERT_EQ(outcomes.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].filename().string());
        const fs::path& source = sources[i];
        const ProfileBatch::Outcome& outcome = outcomes[i];
        if (source.filename() == "hlg_phone.mov") {
            // A turned picture that Matroska cannot say is refused, with the way out.
            EXPECT_NE(outcome.refusal.find("is a video turned by 90"), std::string::npos)
                << outcome.refusal;
            continue;
        }
        ASSERT_EQ(outcome.refusal, "");
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.warning, "");
        const ProbeReport in = RunFfprobe(source, "-show_streams");
        const ProbeReport out = RunFfprobe(outcome.output, "-show_streams");
        for (const char* kind : {"video", "audio", "subtitle"}) {
            EXPECT_EQ(CountOf(out, kind), CountOf(in, kind)) << kind;
        }
        EXPECT_EQ(PacketHashes(outcome.output, "v:0"), PacketHashes(source, "v:0"));
        for (int a = 0; a < CountOf(in, "audio"); ++a) {
            EXPECT_EQ(PacketHashes(outcome.output, "a:" + std::to_string(a)),
                      PacketHashes(source, "a:" + std::to_string(a)))
                << "sound " << a;
        }
    }
}

// A trim of a copy starts at the key picture at or before its start, keeps its end, and the
// row says where it was cut.
TEST(CopyProfile, ATrimStartsAtTheKeyPictureBeforeAndSaysSo) {
    ProfileBatch batch;
    batch.MakeCurrent(CopyProfile);
    const fs::path source = FixturePath("keyframes_5s.mp4");  // key pictures at 0, 5, 10, 15 s
    const std::vector<ProfileBatch::Outcome> outcomes =
        batch.Run({source}, Trim{.startUs = 6'520'000, .lengthUs = 5'000'000});
    ASSERT_EQ(outcomes.size(), 1u);
    const ProfileBatch::Outcome& outcome = outcomes[0];
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.warning, "cut at 0:05, the keyframe before 0:06.5");
    const quillo::testing::StreamSpan picture = quillo::testing::DecodedSpan(outcome.output, 'v');
    const double frame = 1.0 / quillo::testing::PictureRate(outcome.output);
    EXPECT_NEAR(picture.start, 0.0, 0.001);
    // From the key picture at 5 s to the chosen end at 11.52 s.
    EXPECT_NEAR(picture.Length(), 11.52 - 5.0, frame + 0.01);
    // The source's pictures from the key picture at 5 s on, as they were.
    const std::vector<std::string> all = PacketHashes(source, "v:0");
    const std::vector<std::string> copied = PacketHashes(outcome.output, "v:0");
    ASSERT_FALSE(copied.empty());
    const auto first = std::find(all.begin(), all.end(), copied.front());
    ASSERT_NE(first, all.end());
    EXPECT_EQ(std::distance(all.begin(), first),
              static_cast<std::ptrdiff_t>(std::lround(5.0 * quillo::testing::PictureRate(source))));
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), first));
}

// Sound alone has no key pictures to wait for: a trimmed copy of a song starts where it was
// cut, and nothing is said.
TEST(CopyProfile, ATrimOfSoundAloneStartsWhereItWasCut) {
    ProfileBatch batch;
    batch.MakeCurrent(CopyProfile);
    const fs::path source = FixturePath("song.flac");
    const std::vector<ProfileBatch::Outcome> outcomes =
        batch.Run({source}, Trim{.startUs = 1'000'000, .lengthUs = 2'000'000});
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].error, "");
    EXPECT_EQ(outcomes[0].warning, "");
    // Copied FLAC is cut at its frames, a tenth of a second apart.
    EXPECT_NEAR(quillo::testing::DecodedSpan(outcomes[0].output, 'a').Length(), 2.0, 0.15);
}

// A modern profile copies a picture stream it would only re-encode the same: the phone's H.264
// into MP4 keeps its packets and its turn, and the sound is copied too.
TEST(ModernProfile, CopiesAPictureStreamThatAlreadyFits) {
    ProfileBatch batch;
    batch.MakeCurrent(profiles::EverydayFormatCode);
    const fs::path source = FixturePath("phone_90.mp4");
    const std::vector<fs::path> outputs = batch.Convert({source});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(PacketHashes(outputs[0], "v:0"), PacketHashes(source, "v:0"));
    EXPECT_EQ(PacketHashes(outputs[0], "a:0"), PacketHashes(source, "a:0"));
    const ProbeReport probe = RunFfprobe(outputs[0], "-show_streams");
    EXPECT_EQ(StreamField(probe, 0, "side_data_list.side_data.0.rotation"), "-90");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LateSoundProfile,
                         ::testing::Values(CaseOf(0), CaseOf(402), CaseOf(200)), CaseName);

// A 10 s trim from 6.52 s of a camcorder file whose key pictures are 5 s apart: 10 s whose
// first picture and first sound are those at 6.52 s, not at the key picture before.
class ExactTrimProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ExactTrimProfile, HoldsExactlyTheChosenRange) {
    const ProfileCase& c = GetParam();
    ProfileBatch batch;
    batch.MakeCurrent(c.code);
    const std::vector<fs::path> outputs = batch.Convert(
        {FixturePath("keyframes_5s.mp4")}, Trim{.startUs = 6'520'000, .lengthUs = 10'000'000});
    ASSERT_EQ(outputs.size(), 1u);
    const fs::path& output = outputs[0];
    const quillo::testing::StreamSpan picture = quillo::testing::DecodedSpan(output, 'v');
    const quillo::testing::StreamSpan sound = quillo::testing::DecodedSpan(output, 'a');
    const double frame = 1.0 / quillo::testing::PictureRate(output);
    EXPECT_NEAR(picture.Length(), 10.0, frame + 0.01);
    // MP3 in AVI keeps the encoder's delay and last frame's padding, which AVI players play.
    EXPECT_NEAR(sound.Length(), 10.0, 0.07);
    EXPECT_NEAR(picture.start, sound.start, frame);
    // The picture at 6.52 s: second 6 on the left (16 + 60), its 14th picture on the right
    // (16 + 8 * 13); RGB levels of those lumas. A picture off by one is 9 levels off.
    const quillo::testing::ShownPicture first = quillo::testing::ShownPictureAt(output, 0.0);
    ASSERT_GT(first.width, 0);
    const int w = first.width;
    const int h = first.height;
    const quillo::testing::Box left{w / 8, h / 4, w / 4, h / 2};
    const quillo::testing::Box right{w * 5 / 8, h / 4, w / 4, h / 2};
    EXPECT_NEAR(quillo::testing::MeanColour(first, left)[1], (76 - 16) * 255.0 / 219, 4);
    EXPECT_NEAR(quillo::testing::MeanColour(first, right)[1], (120 - 16) * 255.0 / 219, 4);
    // The source clicks at each whole second: the first click 0.48 s in.
    EXPECT_NEAR(quillo::testing::FirstSoundSeconds(output) - sound.start, 0.48, 0.04);
}

// The H.264 profile would copy this H.264 source, but not from a chosen start: a trim is exact.
INSTANTIATE_TEST_SUITE_P(Catalogue, ExactTrimProfile,
                         ::testing::Values(CaseOf(0), CaseOf(402),
                                           CaseOf(profiles::EverydayFormatCode)),
                         CaseName);

}  // namespace
}  // namespace quillo::app
