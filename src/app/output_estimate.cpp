#include "app/output_estimate.h"

#include <algorithm>

namespace quillo::app {

namespace {

constexpr std::int64_t PcmBitsPerSample = 16;

std::int64_t SoundBitsPerSecond(const converter::OutputOptions& output,
                                std::int64_t sourceBitsPerSecond) {
    if (output.DisableAudio) {
        return 0;
    }
    if (output.AudioCodec.starts_with("pcm_")) {
        const std::int64_t rate = output.AudioSampleRate > 0 ? output.AudioSampleRate : 48'000;
        const std::int64_t channels = output.AudioChannels > 0 ? output.AudioChannels : 2;
        return rate * channels * PcmBitsPerSample;
    }
    if (output.AudioBitrate > 0) {
        return output.AudioBitrate;
    }
    // Only a sound-only output takes the source's rate for its sound; beside a picture the
    // source's whole rate is counted once, for the picture.
    return output.DisableVideo ? sourceBitsPerSecond : 0;
}

}  // namespace

std::int64_t NeededOutputBytes(const converter::OutputOptions& output, std::int64_t lengthUs,
                               std::int64_t sourceBitsPerSecond) {
    if (lengthUs <= 0) {
        return 0;
    }
    std::int64_t bitsPerSecond = SoundBitsPerSecond(output, sourceBitsPerSecond);
    if (!output.DisableVideo) {
        bitsPerSecond += output.VideoBitrate > 0 ? output.VideoBitrate : sourceBitsPerSecond;
    }
    // Whole seconds of bytes first, so that hours of a high rate stay far from overflow.
    const std::int64_t bytesPerSecond = std::max<std::int64_t>(bitsPerSecond, 0) / 8;
    const std::int64_t bytes = bytesPerSecond * (lengthUs / 1'000'000) +
                               bytesPerSecond * (lengthUs % 1'000'000) / 1'000'000;
    return bytes + bytes / 10 + OutputSpaceMarginBytes;
}

}  // namespace quillo::app
