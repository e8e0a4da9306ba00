// Copying streams without re-encoding them, through the converter's option records as a
// profile fills them: every stream mapped and copied, into Matroska, MP4 and WebM, trimmed at a
// key picture, and mixed with re-encoding. The results are read back with ffprobe and with
// ffmpeg's packet hashes, as a viewer's tools see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "converter_test_support.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "media/keyframe_search.h"
#include "support/temp_folder.h"

namespace quillo::converter {
namespace {

namespace fs = std::filesystem;
using quillo::testing::Field;
using quillo::testing::FixturePath;
using quillo::testing::RunCommand;
using quillo::testing::RunFfprobe;
using quillo::testing::ShellQuoted;
using quillo::testing::StreamField;
using testing::ConverterTest;

constexpr const char* Subtitles =
    "1\n00:00:00,500 --> 00:00:01,500\nFirst line\n\n"
    "2\n00:00:02,000 --> 00:00:03,200\nSecond line\n\n";

std::string Ffmpeg() {
    return std::string(QUILLO_FFMPEG) + " -nostdin ";
}

// One packet of a stream as stored: its presentation time and its bytes' size and MD5 (the
// hash ffmpeg's framemd5 gives a packet copied as it is).
struct PacketLine {
    std::int64_t shown = 0;  // microseconds from the file's start, as stored
    std::string sizeAndHash;

    bool operator==(const PacketLine&) const = default;
};

// The packets of the file's stream of that index, in decoding order. ffprobe shifts no time.
std::vector<PacketLine> Packets(const fs::path& file, int stream) {
    const auto report = RunFfprobe(
        file, "-show_data_hash MD5 -select_streams " + std::to_string(stream) +
                  " -show_entries packet=pts_time,dts_time,size,data_hash:format=start_time");
    const double start = std::atof(Field(report, "format.start_time").c_str());
    std::vector<PacketLine> packets;
    for (int index = 0;; ++index) {
        const std::string key = "packets.packet." + std::to_string(index) + ".";
        const std::string size = Field(report, key + "size");
        if (size.empty()) {
            return packets;
        }
        std::string time = Field(report, key + "pts_time");
        if (time == "N/A") {
            time = Field(report, key + "dts_time");
        }
        packets.push_back({std::llround((std::atof(time.c_str()) - start) * 1e6),
                           size + " " + Field(report, key + "data_hash")});
    }
}

// The pictures as a player shows them: presentation time (microseconds from the file's start)
// and the MD5 of the decoded picture, in showing order.
std::vector<PacketLine> Pictures(const fs::path& file) {
    const double start =
        std::atof(Field(RunFfprobe(file, "-show_format"), "format.start_time").c_str());
    const auto listed = RunCommand(Ffmpeg() + "-v error -copyts -i " + ShellQuoted(file) +
                                       " -map 0:v:0 -vsync passthrough -f framemd5 -",
                                   false);
    std::vector<PacketLine> pictures;
    std::istringstream lines(listed.output);
    double timeBase = 0.0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#tb 0: ")) {
            const std::string fraction = line.substr(7);
            timeBase = std::atof(fraction.c_str()) /
                       std::atof(fraction.substr(fraction.find('/') + 1).c_str());
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, ',');) {
            fields.push_back(field.substr(field.find_first_not_of(' ')));
        }
        if (line.empty() || line[0] == '#' || fields.size() < 6) {
            continue;
        }
        pictures.push_back(
            {std::llround((std::atof(fields[2].c_str()) * timeBase - start) * 1e6), fields[5]});
    }
    return pictures;
}

std::vector<std::string> SizesAndHashes(const std::vector<PacketLine>& packets) {
    std::vector<std::string> list;
    for (const PacketLine& packet : packets) {
        list.push_back(packet.sizeAndHash);
    }
    return list;
}

std::int64_t FirstShown(const std::vector<PacketLine>& packets) {
    std::int64_t first = INT64_MAX;
    for (const PacketLine& packet : packets) {
        first = std::min(first, packet.shown);
    }
    return first;
}

struct StreamList {
    std::vector<std::string> kinds;
    std::vector<std::string> codecs;
};

StreamList Streams(const fs::path& file) {
    const auto report = RunFfprobe(file, "-show_streams");
    StreamList list;
    for (int index = 0;; ++index) {
        const std::string kind = StreamField(report, index, "codec_type");
        if (kind.empty()) {
            return list;
        }
        list.kinds.push_back(kind);
        list.codecs.push_back(StreamField(report, index, "codec_name"));
    }
}

// What the first video stream says besides its pictures: side data types, and the turn.
std::vector<std::string> VideoSideData(const fs::path& file) {
    const auto report = RunFfprobe(file, "-select_streams v:0 -show_streams");
    std::vector<std::string> found;
    for (int index = 0; index < 8; ++index) {
        const std::string key =
            "streams.stream.0.side_data_list.side_data." + std::to_string(index) + ".";
        const std::string type = Field(report, key + "side_data_type");
        if (!type.empty()) {
            found.push_back(type + " " + Field(report, key + "rotation"));
        }
    }
    return found;
}

double FormatNumber(const fs::path& file, const std::string& name) {
    return std::atof(Field(RunFfprobe(file, "-show_format"), "format." + name).c_str());
}

double FrameDuration(const fs::path& file) {
    const std::string rate = Field(RunFfprobe(file, "-select_streams v:0 -show_streams"),
                                   "streams.stream.0.avg_frame_rate");
    const double numerator = std::atof(rate.c_str());
    const double denominator = std::atof(rate.substr(rate.find('/') + 1).c_str());
    return numerator > 0 ? denominator / numerator : 0.0;
}

// Every packet's presentation time as stored, in seconds (ffprobe shifts nothing).
std::vector<double> StoredTimes(const fs::path& file, const std::string& streams) {
    const auto report =
        RunFfprobe(file, "-select_streams " + streams + " -show_entries packet=pts_time");
    std::vector<double> times;
    for (int index = 0;; ++index) {
        const std::string time =
            Field(report, "packets.packet." + std::to_string(index) + ".pts_time");
        if (time.empty()) {
            return times;
        }
        times.push_back(std::atof(time.c_str()));
    }
}

// When a viewer sees the first bright picture, and hears the first sound after silence, in
// seconds of the file as ffmpeg plays it.
std::optional<double> FlashTime(const fs::path& file) {
    const auto shown = RunCommand(
        Ffmpeg() + "-v info -i " + ShellQuoted(file) + " -map 0:v:0 -vf showinfo -f null -", true);
    std::istringstream lines(shown.output);
    for (std::string line; std::getline(lines, line);) {
        const auto time = line.find("pts_time:");
        const auto mean = line.find("mean:[");
        if (time != std::string::npos && mean != std::string::npos &&
            std::atoi(line.c_str() + mean + 6) > 200) {
            return std::atof(line.c_str() + time + 9);
        }
    }
    return std::nullopt;
}

std::optional<double> ClickTime(const fs::path& file) {
    const auto heard = RunCommand(Ffmpeg() + "-v info -i " + ShellQuoted(file) +
                                      " -map 0:a:0 -af silencedetect=noise=0.05:d=0.2 -f null -",
                                  true);
    const auto end = heard.output.find("silence_end: ");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return std::atof(heard.output.c_str() + end + 13);
}

// A source: a fixture, or made by the ffmpeg tool from the arguments.
struct Source {
    const char* name;
    std::string arguments;  // empty: the fixture of that name
};

void PrintTo(const Source& source, std::ostream* out) {
    *out << source.name;
}

std::string TestName(const std::string& name) {
    std::string text = name;
    std::replace_if(
        text.begin(), text.end(), [](char c) { return !std::isalnum(c); }, '_');
    return text;
}

const std::string TenSecondPictures = "-f lavfi -i testsrc2=s=160x120:r=30:d=10 ";
const std::string TenSecondSound = "-f lavfi -i sine=f=440:sample_rate=48000:d=10 ";
const std::string FourSeconds =
    "-f lavfi -i testsrc2=s=160x120:r=25:d=4 "
    "-f lavfi -i sine=f=440:sample_rate=48000:d=4 ";
const std::string H264EveryTwoSeconds =
    "-c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0 ";

class StreamCopyTest : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        quillo::testing::WriteFile(temp_ / "subtitles.srt", Subtitles);
        // Any bytes do for a font the player never opens.
        quillo::testing::WriteFile(temp_ / "font.ttf", "not really a font");
    }

    fs::path Make(const Source& source) {
        if (source.arguments.empty()) {
            return FixturePath(source.name);
        }
        const fs::path file = temp_ / source.name;
        const auto made =
            RunCommand("cd " + ShellQuoted(temp_.Path()) + " && " + Ffmpeg() + "-v error -y " +
                           source.arguments + " " + ShellQuoted(file),
                       true);
        EXPECT_EQ(made.exitStatus, 0) << made.output;
        return file;
    }

    // The record a "copy streams" profile gives: every stream mapped and copied.
    static OutputOptions CopyEverything(const fs::path& source, const std::string& format) {
        OutputOptions options;
        options.FileFormat = format;
        options.VideoCodec = options.AudioCodec = options.SubtitleCodec = "copy";
        const int count = static_cast<int>(Streams(source).kinds.size());
        for (int index = 0; index < count; ++index) {
            options.ExtOptions += "map=0:" + std::to_string(index) + "\r\n";
        }
        return options;
    }

    // Runs one task to its end; the test fails when it did not finish.
    void Convert(const fs::path& source, const fs::path& output, const OutputOptions& options,
                 const InputOptions* input = nullptr) {
        const int index = converter_->AddTask(source, input);
        ASSERT_GE(index, 0) << converter_->LastErrMsg();
        ASSERT_TRUE(converter_->SetOutputFile(index, output, &options)) << converter_->LastErrMsg();
        converter_->StartTask(0);
        for (const auto& ended : events_.Terminated()) {
            if (ended.info.TaskIndex == index) {
                ended_ = ended.info;
                ASSERT_TRUE(ended.info.Finished) << ended.info.ExceptionMsg;
                ASSERT_TRUE(fs::exists(output));
                return;
            }
        }
        FAIL() << "the task did not end";
    }

    TerminateInfo ended_;  // of the last task Convert ran
};

// Copied into Matroska: the same streams, packet for packet, at the same times.
class CopyEverythingTest : public StreamCopyTest, public ::testing::WithParamInterface<Source> {};

TEST_P(CopyEverythingTest, MatroskaGetsEveryStreamPacketForPacketInStep) {
    const fs::path source = Make(GetParam());
    const fs::path output = Out("copy.mkv");
    Convert(source, output, CopyEverything(source, "matroska"));

    const StreamList before = Streams(source);
    const StreamList after = Streams(output);
    ASSERT_FALSE(before.kinds.empty());
    EXPECT_EQ(after.kinds, before.kinds);
    EXPECT_EQ(after.codecs, before.codecs);
    ASSERT_EQ(after.kinds.size(), before.kinds.size());

    int video = -1;
    std::vector<std::int64_t> startsBefore(before.kinds.size(), 0);
    std::vector<std::int64_t> startsAfter(before.kinds.size(), 0);
    for (int index = 0; index < static_cast<int>(before.kinds.size()); ++index) {
        if (before.kinds[index] != "video" && before.kinds[index] != "audio") {
            continue;
        }
        SCOPED_TRACE("stream " + std::to_string(index));
        const auto sourcePackets = Packets(source, index);
        const auto copiedPackets = Packets(output, index);
        ASSERT_FALSE(sourcePackets.empty());
        EXPECT_EQ(SizesAndHashes(copiedPackets), SizesAndHashes(sourcePackets));
        startsBefore[index] = FirstShown(sourcePackets);
        startsAfter[index] = FirstShown(copiedPackets);
        if (video < 0 && before.kinds[index] == "video") {
            video = index;
        }
    }
    // Every stream starts where it started against the picture (Matroska counts milliseconds).
    if (video >= 0) {
        for (std::size_t index = 0; index < before.kinds.size(); ++index) {
            if (before.kinds[index] == "audio") {
                // This Matroska muxer moves the other streams by Opus's decoder delay (6.5 ms)
                // when it makes Opus's first packet non-negative; the ffmpeg tool's copies do
                // the same.
                const double slack = before.codecs[index] == "opus" ? 7000.0 : 0.0;
                EXPECT_NEAR(static_cast<double>(startsAfter[index] - startsAfter[video]),
                            static_cast<double>(startsBefore[index] - startsBefore[video]),
                            2000.0 + slack)
                    << "stream " << index;
            }
        }
        // Matroska keeps no turn (see PhoneTurn); everything else the stream says is kept.
        std::vector<std::string> kept = VideoSideData(source);
        std::erase_if(kept, [](const std::string& entry) { return entry.starts_with("Display"); });
        EXPECT_EQ(VideoSideData(output), kept);
    }
    const double frame = video >= 0 ? FrameDuration(source) : 0.0;
    EXPECT_NEAR(FormatNumber(output, "duration"), FormatNumber(source, "duration"), frame + 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CopyEverythingTest,
    ::testing::Values(
        Source{"h264_aac.mp4",
               TenSecondPictures + TenSecondSound + H264EveryTwoSeconds + "-c:a aac -t 4"},
        // HEVC with two sounds, subtitles and an attached font.
        Source{
            "hevc_two_sounds.mkv",
            "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=f=440:sample_rate=48000:d=4 "
            "-f lavfi -i sine=f=660:sample_rate=48000:d=4 -i subtitles.srt -attach font.ttf "
            "-map 0:v -map 1:a -map 2:a -map 3:s -c:v libx265 -preset ultrafast -x265-params "
            "log-level=error -c:a:0 ac3 -c:a:1 libopus -c:s srt "
            "-metadata:s:t:0 mimetype=application/x-truetype-font"},
        Source{"phone_90.mp4", ""},    // turned by a display matrix
        Source{"late_sound.mkv", ""},  // sound from 2 s on
        Source{"clip.ts", ""},         // time stamps from 1.4 s on
        Source{"hdr_pq.mkv", ""}),     // HDR mastering and light levels
    [](const auto& info) { return TestName(info.param.name); });

TEST_F(StreamCopyTest, SubtitlesMatroskaCannotHoldBecomeTextItHoldsAndDataIsLeftOut) {
    const fs::path source =
        Make({"timed_text.mp4",
              TenSecondPictures + TenSecondSound + "-i subtitles.srt -map 0 -map 1 -map 2 -t 4 " +
                  H264EveryTwoSeconds + "-c:a aac -c:s mov_text -timecode 01:00:00:00"});
    const StreamList before = Streams(source);
    ASSERT_EQ(before.kinds, (std::vector<std::string>{"video", "audio", "subtitle", "data"}));
    ASSERT_EQ(before.codecs[2], "mov_text");

    const fs::path output = Out("timed_text.mkv");
    Convert(source, output, CopyEverything(source, "matroska"));
    const StreamList after = Streams(output);
    EXPECT_EQ(after.kinds, (std::vector<std::string>{"video", "audio", "subtitle"}));
    EXPECT_EQ(after.codecs, (std::vector<std::string>{"h264", "aac", "subrip"}));
    const auto text = [](const fs::path& file) {
        return RunCommand(Ffmpeg() + "-v error -i " + ShellQuoted(file) + " -map 0:s -f srt -",
                          false)
            .output;
    };
    // The same lines, at the same times against the picture (the copy may move both alike).
    const std::string converted = text(output);
    EXPECT_NE(converted.find("First line"), std::string::npos) << converted;
    EXPECT_NE(converted.find("Second line"), std::string::npos) << converted;
    const auto subtitleTimes = [](const fs::path& file) {
        std::vector<std::int64_t> times;
        const std::int64_t picture = FirstShown(Packets(file, 0));
        for (const PacketLine& packet : Packets(file, 2)) {
            // Timed text fills the gaps between lines with empty samples (two bytes).
            if (std::atoi(packet.sizeAndHash.c_str()) > 2) {
                times.push_back((packet.shown - picture) / 1000);  // milliseconds, as Matroska
            }
        }
        return times;
    };
    EXPECT_EQ(subtitleTimes(output), subtitleTimes(source));
    EXPECT_EQ(SizesAndHashes(Packets(output, 0)), SizesAndHashes(Packets(source, 0)));
}

TEST_F(StreamCopyTest, WithoutMapsCopiedTimedTextBecomesSubRipInMatroskaToo) {
    const fs::path source =
        Make({"timed_text.mp4", FourSeconds + "-i subtitles.srt -map 0 -map 1 -map 2 " +
                                    H264EveryTwoSeconds + "-c:a aac -c:s mov_text"});
    OutputOptions options;
    options.FileFormat = "matroska";
    options.VideoCodec = options.AudioCodec = options.SubtitleCodec = "copy";
    const fs::path output = Out("automatic.mkv");
    Convert(source, output, options);
    EXPECT_EQ(Streams(output).codecs, (std::vector<std::string>{"h264", "aac", "subrip"}));
    EXPECT_EQ(SizesAndHashes(Packets(output, 0)), SizesAndHashes(Packets(source, 0)));
    EXPECT_EQ(SizesAndHashes(Packets(output, 1)), SizesAndHashes(Packets(source, 1)));
}

// A phone's turn: kept where the container has a place for it, else the task says it is lost.
struct TurnCase {
    const char* format;
    const char* name;
    std::vector<std::string> sideData;  // of the output's picture
    bool warned;
};

void PrintTo(const TurnCase& entry, std::ostream* out) {
    *out << entry.format;
}

class CopyTurnTest : public StreamCopyTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(CopyTurnTest, PhoneTurnIsKeptOrTheTaskSaysItIsLost) {
    const TurnCase& entry = GetParam();
    const fs::path source = FixturePath("phone_90.mp4");
    ASSERT_EQ(VideoSideData(source), (std::vector<std::string>{"Display Matrix -90"}));
    Convert(source, Out(entry.name), CopyEverything(source, entry.format));
    EXPECT_EQ(VideoSideData(Out(entry.name)), entry.sideData);
    EXPECT_EQ(SizesAndHashes(Packets(Out(entry.name), 0)), SizesAndHashes(Packets(source, 0)));
    EXPECT_EQ(ended_.Warning.find("cannot store that the copied picture is to be turned by 90 "
                                  "degrees") != std::string::npos,
              entry.warned)
        << ended_.Warning;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, CopyTurnTest,
    ::testing::Values(TurnCase{"mp4", "turned.mp4", {"Display Matrix -90"}, false},
                      TurnCase{"mov", "turned.mov", {"Display Matrix -90"}, false},
                      TurnCase{"matroska", "turned.mkv", {}, true}),
    [](const auto& info) { return std::string(info.param.format); });

// Copied into MP4 and WebM where the codecs fit.
struct ContainerCase {
    Source source;
    const char* format;
    const char* extension;
    const char* videoTag;             // OutputOptions.VideoTag
    const char* expectedTag;          // the video stream's tag in the output
    std::vector<std::string> codecs;  // of the output's streams
};

void PrintTo(const ContainerCase& entry, std::ostream* out) {
    *out << entry.source.name << " to " << entry.format;
}

class CopyContainerTest : public StreamCopyTest,
                          public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(CopyContainerTest, PlaysWithEveryPictureAndTheRightTag) {
    const ContainerCase& entry = GetParam();
    const fs::path source = Make(entry.source);
    const fs::path output = Out(std::string("copy.") + entry.extension);
    OutputOptions options = CopyEverything(source, entry.format);
    options.VideoTag = entry.videoTag;
    Convert(source, output, options);

    const auto report = RunFfprobe(output, "-show_streams -count_packets");
    EXPECT_EQ(report.exitStatus, 0);
    EXPECT_EQ(Streams(output).codecs, entry.codecs);
    EXPECT_EQ(StreamField(report, 0, "codec_tag_string"), entry.expectedTag);
    EXPECT_EQ(SizesAndHashes(Packets(output, 0)), SizesAndHashes(Packets(source, 0)));
    // Every picture decodes.
    const auto decoded =
        RunCommand(Ffmpeg() + "-v error -i " + ShellQuoted(output) + " -map 0:v -f null -", true);
    EXPECT_EQ(decoded.exitStatus, 0);
    EXPECT_EQ(decoded.output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Containers, CopyContainerTest,
    ::testing::Values(
        ContainerCase{{"h264_aac.mkv", FourSeconds + H264EveryTwoSeconds + "-c:a aac"},
                      "mp4",
                      "mp4",
                      "",
                      "avc1",
                      {"h264", "aac"}},
        // MP4 holds SubRip as timed text, and no attached files: the font is left out.
        ContainerCase{
            {"h264_subtitles_font.mkv",
             FourSeconds + "-i subtitles.srt -attach font.ttf -map 0 -map 1 -map 2 " +
                 H264EveryTwoSeconds +
                 "-c:a aac -c:s srt -metadata:s:t:0 mimetype=application/x-truetype-font"},
            "mp4",
            "mp4",
            "",
            "avc1",
            {"h264", "aac", "mov_text"}},
        ContainerCase{{"hevc_aac.mkv", FourSeconds + "-c:v libx265 -preset ultrafast "
                                                     "-x265-params log-level=error -c:a aac"},
                      "mp4",
                      "mp4",
                      "hvc1",
                      "hvc1",
                      {"hevc", "aac"}},
        ContainerCase{{"hevc_aac.mkv", FourSeconds + "-c:v libx265 -preset ultrafast "
                                                     "-x265-params log-level=error -c:a aac"},
                      "mp4",
                      "mp4",
                      "",
                      "hev1",
                      {"hevc", "aac"}},
        // The SubRip subtitles become WebVTT, the only text WebM holds.
        ContainerCase{
            {"vp9_opus.mkv", FourSeconds + "-i subtitles.srt -map 0 -map 1 -map 2 -c:v libvpx-vp9 "
                                           "-deadline realtime -cpu-used 8 -b:v 200k "
                                           "-c:a libopus -c:s srt"},
            "webm",
            "webm",
            "",
            "[0][0][0][0]",
            {"vp9", "opus", "webvtt"}},
        ContainerCase{{"av1_opus.mkv", FourSeconds + "-c:v libsvtav1 -preset 12 -c:a libopus"},
                      "webm",
                      "webm",
                      "",
                      "[0][0][0][0]",
                      {"av1", "opus"}}),
    [](const auto& info) {
        return TestName(std::string(info.param.source.name) + "_to_" + info.param.format +
                        (*info.param.videoTag != 0 ? std::string("_") + info.param.videoTag : ""));
    });

// Trimmed: from the key picture before 3 s, four seconds long.
struct TrimCase {
    Source source;
    const char* format;
    const char* extension;
    // The container stores the packets as the output does: they can be compared byte for byte.
    // (H.264 in MPEG-TS has start codes where Matroska has lengths.)
    bool sameFraming = true;
};

void PrintTo(const TrimCase& entry, std::ostream* out) {
    *out << entry.source.name << " to " << entry.format;
}

class CopyTrimTest : public StreamCopyTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(CopyTrimTest, StartsOnTheKeyPictureWithItsSoundAndEndsOnTime) {
    const TrimCase& entry = GetParam();
    const fs::path source = Make(entry.source);
    const std::optional<std::int64_t> key = media::KeyframeAtOrBefore(source.string(), 3'000'000);
    ASSERT_TRUE(key.has_value());
    // Where the picture starts a little after the sound, its key pictures do too.
    EXPECT_NEAR(static_cast<double>(*key), 2e6, 34'000.0);
    constexpr std::int64_t Length = 4'000'000;

    InputOptions input;
    input.StartTime = *key;
    OutputOptions options = CopyEverything(source, entry.format);
    options.Duration = Length;
    const fs::path output = Out(std::string("trimmed.") + entry.extension);
    Convert(source, output, options, &input);

    // The pictures written: from the key picture on, every one shown before the end, and
    // those they are decoded from; none shown before the key picture.
    const auto sourcePackets = Packets(source, 0);
    const auto first =
        std::find_if(sourcePackets.begin(), sourcePackets.end(),
                     [&](const PacketLine& p) { return std::llabs(p.shown - *key) <= 2; });
    ASSERT_NE(first, sourcePackets.end());
    auto last = first;
    for (auto packet = first; packet != sourcePackets.end(); ++packet) {
        if (packet->shown < *key + Length) {
            last = packet;
        }
    }
    std::vector<PacketLine> expected;
    for (auto packet = first; packet <= last; ++packet) {
        if (packet->shown >= *key) {
            expected.push_back(*packet);
        }
    }
    const auto written = Packets(output, 0);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.size(), expected.size());
    if (entry.sameFraming) {
        EXPECT_EQ(written.front().sizeAndHash, first->sizeAndHash);
        EXPECT_EQ(SizesAndHashes(written), SizesAndHashes(expected));
    }
    // What a viewer sees until the end: the source's pictures from the key picture on, each
    // at its time less the start.
    std::vector<std::string> wanted;
    for (const PacketLine& picture : Pictures(source)) {
        if (picture.shown >= *key - 2 && picture.shown < *key + Length) {
            wanted.push_back(picture.sizeAndHash);
        }
    }
    std::vector<std::string> seen;
    for (const PacketLine& picture : Pictures(output)) {
        if (picture.shown < Length - 1000) {
            seen.push_back(picture.sizeAndHash);
        }
    }
    EXPECT_EQ(wanted.size(), static_cast<std::size_t>(Length / 1e6 * 30));
    EXPECT_EQ(seen, wanted);

    // Stored from 0 on: nothing before it, the picture at it, the sound within a frame of it.
    EXPECT_NEAR(FormatNumber(output, "start_time"), 0.0, 0.001);
    for (const double time : StoredTimes(output, "")) {
        EXPECT_GE(time, -0.0005);
    }
    const std::vector<double> pictures = StoredTimes(output, "v");
    ASSERT_FALSE(pictures.empty());
    EXPECT_NEAR(*std::min_element(pictures.begin(), pictures.end()), 0.0, 0.001);
    const std::vector<double> sound = StoredTimes(output, "a");
    ASSERT_FALSE(sound.empty());
    EXPECT_GE(sound.front(), -0.0005);
    EXPECT_LE(sound.front(), 1024.0 / 48000 + 0.001);
    EXPECT_NEAR(FormatNumber(output, "duration"), Length / 1e6, FrameDuration(source) + 0.002);
}

const std::string TenSecondsEveryTwo =
    TenSecondPictures + TenSecondSound + H264EveryTwoSeconds + "-c:a aac ";

INSTANTIATE_TEST_SUITE_P(
    Sources, CopyTrimTest,
    ::testing::Values(
        TrimCase{{"b_frames.mp4", TenSecondsEveryTwo}, "matroska", "mkv"},
        TrimCase{{"b_frames.mp4", TenSecondsEveryTwo}, "mp4", "mp4"},
        TrimCase{{"broadcast.ts", TenSecondsEveryTwo + "-f mpegts"}, "matroska", "mkv", false},
        // Open GOPs: pictures after a key picture that are shown before it are left out.
        TrimCase{{"open_gop.mkv", TenSecondPictures + TenSecondSound +
                                      "-c:v libx265 -preset ultrafast -x265-params "
                                      "log-level=error:keyint=60:min-keyint=60:scenecut=0:"
                                      "open-gop=1:bframes=3 -pix_fmt yuv420p -c:a aac"},
                 "matroska",
                 "mkv"}),
    [](const auto& info) {
        return TestName(std::string(info.param.source.name) + "_to_" + info.param.format);
    });

// Copied and re-encoded streams together stay in step: the flash a viewer sees and the click
// they hear (both at 3 s of the source) come together.
struct MixedCase {
    const char* name;
    const char* videoCodec;
    const char* audioCodec;
    bool videoCopied;
    bool soundCopied;
};

void PrintTo(const MixedCase& entry, std::ostream* out) {
    *out << entry.name;
}

class CopyMixedTest : public StreamCopyTest, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(CopyMixedTest, PictureAndSoundStayInStep) {
    const MixedCase& entry = GetParam();
    const fs::path source = FixturePath("late_sound.mkv");
    OutputOptions options = CopyEverything(source, "matroska");
    options.VideoCodec = entry.videoCodec;
    options.AudioCodec = entry.audioCodec;
    const fs::path output = Out("mixed.mkv");
    Convert(source, output, options);

    const std::optional<double> flash = FlashTime(output);
    const std::optional<double> click = ClickTime(output);
    ASSERT_TRUE(flash.has_value());
    ASSERT_TRUE(click.has_value());
    EXPECT_NEAR(*flash, 3.0, 0.045);
    // Within a picture (40 ms) and the coded sound's smear around the click.
    EXPECT_NEAR(*click, *flash, 0.045);
    if (entry.videoCopied) {
        EXPECT_EQ(SizesAndHashes(Packets(output, 0)), SizesAndHashes(Packets(source, 0)));
    }
    if (entry.soundCopied) {
        EXPECT_EQ(SizesAndHashes(Packets(output, 1)), SizesAndHashes(Packets(source, 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, CopyMixedTest,
    ::testing::Values(MixedCase{"picture_copied_sound_encoded", "copy", "aac", true, false},
                      MixedCase{"picture_encoded_sound_copied", "mpeg4", "copy", false, true},
                      MixedCase{"both_copied", "copy", "copy", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::converter
