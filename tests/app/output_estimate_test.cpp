// How much room a job's output is expected to need, from its rates and length.

#include "app/output_estimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::app {
namespace {

// One minute in microseconds, the unit NeededOutputBytes takes lengths in.
constexpr std::int64_t Minute = 60'000'000;  // microseconds

// Sets only the two bit rates; every other option keeps its default.
converter::OutputOptions Rates(std::int32_t video, std::int32_t audio) {
    converter::OutputOptions options;
    options.VideoBitrate = video;
    options.AudioBitrate = audio;
    return options;
}

// The expected bytes are the stream bytes plus a tenth plus OutputSpaceMarginBytes. The stream
// bytes are bits per second over 8 times seconds: 1,200,000 + 128,000 = 1,328,000 bit/s gives
// 166,000 bytes a second, times 600 seconds. A video rate of -1 uses the source rate. PCM counts 2
// bytes per sample per channel. The day of 100 Mbit/s, 12,500,000 × 86,400, needs 64-bit
// arithmetic.
TEST(OutputEstimateTest, RatesTimesLengthWithATenthMoreAndTheMargin) {
    converter::OutputOptions wav;
    wav.DisableVideo = true;
    wav.AudioCodec = "pcm_s16le";
    wav.AudioSampleRate = 44'100;
    wav.AudioChannels = 2;
    converter::OutputOptions soundAsSource;
    soundAsSource.DisableVideo = true;
    converter::OutputOptions silentVideo = Rates(2'000'000, 128'000);
    silentVideo.DisableAudio = true;

    struct Case {
        const char* name;
        converter::OutputOptions options;
        std::int64_t lengthUs;
        std::int64_t sourceRate;
        std::int64_t streamBytes;  // before the tenth and the margin
    };
    const std::vector<Case> cases = {
        {"XviD at 1200k with 128k MP3, 10 min", Rates(1'200'000, 128'000), 10 * Minute, 0,
         (1'328'000 / 8) * 600},
        {"video without sound", silentVideo, Minute, 0, 2'000'000 / 8 * 60},
        {"16-bit stereo WAV, 1 min", wav, Minute, 0, 44'100 * 2 * 2 * 60},
        {"picture rate from the source", Rates(-1, 128'000), Minute, 8'000'000,
         (8'128'000 / 8) * 60},
        {"sound only at the source's rate", soundAsSource, Minute, 320'000, 320'000 / 8 * 60},
        {"half a second", Rates(800'000, 0), 500'000, 0, 100'000 / 2},
        {"a day of 100 Mbit/s does not overflow", Rates(100'000'000, 0), 1440 * Minute, 0,
         12'500'000LL * 86'400},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(NeededOutputBytes(test.options, test.lengthUs, test.sourceRate),
                  test.streamBytes + test.streamBytes / 10 + OutputSpaceMarginBytes);
    }
}

// A length of zero or below returns 0, with no margin added.
TEST(OutputEstimateTest, AnUnknownLengthNeedsNoCheck) {
    EXPECT_EQ(NeededOutputBytes(Rates(1'200'000, 128'000), -1, 0), 0);
    EXPECT_EQ(NeededOutputBytes(Rates(1'200'000, 128'000), 0, 0), 0);
}

}  // namespace
}  // namespace quillo::app
