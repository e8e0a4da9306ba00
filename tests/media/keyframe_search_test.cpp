// Finding the key picture a stream copy can start with, checked against what ffprobe reads
// from files the ffmpeg tool makes with a key picture every two seconds.

#include "media/keyframe_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "media/logger.h"
#include "media/system_libraries.h"
#include "support/temp_folder.h"

namespace quillo::media {
namespace {

namespace fs = std::filesystem;
using quillo::testing::Field;
using quillo::testing::FixturePath;
using quillo::testing::RunCommand;
using quillo::testing::RunFfprobe;
using quillo::testing::ShellQuoted;

// Ten seconds at 30 pictures a second, a key picture every 60 (2 s) and none between.
constexpr const char* Pictures = "-f lavfi -i testsrc2=s=160x120:r=30:d=10 ";
constexpr const char* Sound = "-f lavfi -i sine=f=440:sample_rate=48000:d=10 -c:a aac ";
constexpr const char* EveryTwoSeconds = "-g 60 -keyint_min 60 -sc_threshold 0 ";

std::int64_t Microseconds(const std::string& seconds) {
    return std::llround(std::atof(seconds.c_str()) * 1e6);
}

// The packets of the first video stream, as ffprobe reads them: presentation times in
// microseconds from the file's start, in decoding order, and which are key pictures.
struct Packet {
    std::int64_t shown;
    bool key;
};

std::vector<Packet> VideoPackets(const fs::path& file) {
    const auto report = RunFfprobe(
        file, "-select_streams v:0 -show_entries packet=pts_time,flags:format=start_time");
    const std::int64_t start = Microseconds(Field(report, "format.start_time"));
    std::vector<Packet> packets;
    for (int index = 0;; ++index) {
        const std::string key = "packets.packet." + std::to_string(index) + ".";
        const std::string shown = Field(report, key + "pts_time");
        if (shown.empty()) {
            return packets;
        }
        packets.push_back({Microseconds(shown) - start, Field(report, key + "flags")[0] == 'K'});
    }
}

// The latest key picture shown at or before time, by ffprobe's reading.
std::optional<std::int64_t> Expected(const std::vector<Packet>& packets, std::int64_t time) {
    std::optional<std::int64_t> latest;
    for (const Packet& packet : packets) {
        if (packet.key && packet.shown <= time && (!latest || packet.shown > *latest)) {
            latest = packet.shown;
        }
    }
    return latest;
}

class KeyframeSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::LoadSystemLibraries();
        LoggerInstance().SetTriggerEventInMainThread(false);
    }

    fs::path Make(const std::string& name, const std::string& arguments) {
        const fs::path file = temp_ / name;
        const auto made = RunCommand(std::string(QUILLO_FFMPEG) + " -nostdin -v error -y " +
                                         arguments + " " + ShellQuoted(file),
                                     true);
        EXPECT_EQ(made.exitStatus, 0) << made.output;
        return file;
    }

    // Every target of the table against ffprobe's key pictures; a time found is itself a
    // start that finds the same picture.
    void CheckTargets(const fs::path& file) {
        const std::vector<Packet> packets = VideoPackets(file);
        int keys = 0;
        for (const Packet& packet : packets) {
            keys += packet.key ? 1 : 0;
        }
        ASSERT_EQ(keys, 5) << "the file should have a key picture every two seconds";
        const std::vector<double> targets = {-1.0, 0.0, 0.5,  1.999, 2.0,  2.001,
                                             3.0,  5.5, 7.99, 8.0,   9.99, 100.0};
        for (const double seconds : targets) {
            const std::int64_t target = std::llround(seconds * 1e6);
            SCOPED_TRACE("target " + std::to_string(seconds) + " s");
            const std::optional<std::int64_t> expected = Expected(packets, target);
            const std::optional<std::int64_t> found = KeyframeAtOrBefore(file.string(), target);
            ASSERT_EQ(found.has_value(), expected.has_value());
            if (!found) {
                continue;
            }
            // ffprobe prints times to the microsecond, rounded twice.
            EXPECT_NEAR(static_cast<double>(*found), static_cast<double>(*expected), 2.0);
            EXPECT_EQ(KeyframeAtOrBefore(file.string(), *found), found);
        }
    }

    quillo::testing::TempFolder temp_;
};

TEST_F(KeyframeSearchTest, H264WithBFramesFindsTheKeyPictureAtOrBefore) {
    const fs::path file =
        Make("b_frames.mp4", std::string(Pictures) + Sound +
                                 "-c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p " +
                                 EveryTwoSeconds);
    // B-frames: pictures are stored out of their showing order.
    const std::vector<Packet> packets = VideoPackets(file);
    ASSERT_GT(packets.size(), 2U);
    EXPECT_GT(packets[1].shown, packets[2].shown);
    CheckTargets(file);
}

TEST_F(KeyframeSearchTest, TransportStreamTimesCountFromTheFilesStart) {
    const fs::path file =
        Make("broadcast.ts", std::string(Pictures) + Sound +
                                 "-c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p " +
                                 EveryTwoSeconds + "-f mpegts");
    // The muxer starts its clock well after 0.
    EXPECT_GT(std::atof(Field(RunFfprobe(file, "-show_format"), "format.start_time").c_str()), 1.0);
    CheckTargets(file);
}

TEST_F(KeyframeSearchTest, OpenGopPicturesShownBeforeTheKeyPictureDoNotCount) {
    const fs::path file =
        Make("open_gop.mkv", std::string(Pictures) +
                                 "-c:v libx265 -preset ultrafast -x265-params "
                                 "log-level=error:keyint=60:min-keyint=60:scenecut=0:open-gop=1:"
                                 "bframes=3 -pix_fmt yuv420p");
    // Open GOPs: a later key picture is followed by pictures shown before it.
    const std::vector<Packet> packets = VideoPackets(file);
    bool leading = false;
    for (std::size_t index = 1; index + 1 < packets.size(); ++index) {
        leading = leading || (packets[index].key && packets[index].shown > 0 &&
                              packets[index + 1].shown < packets[index].shown);
    }
    EXPECT_TRUE(leading) << "the file should have open GOPs";
    CheckTargets(file);
}

TEST_F(KeyframeSearchTest, FilesWithoutPicturesOrUnreadableFindNothing) {
    for (const fs::path& file : {FixturePath("surround.mka"), FixturePath("song.flac"),
                                 FixturePath("not_media.txt"), temp_ / "missing.mp4"}) {
        EXPECT_EQ(KeyframeAtOrBefore(file.string(), 1'000'000), std::nullopt) << file;
    }
}

}  // namespace
}  // namespace quillo::media
