#pragma once

#include <cstdint>

#include "converter/conversion_options.h"

namespace quillo::app {

// Free space kept on top of every estimate, for a disk that is never filled to the last byte.
inline constexpr std::int64_t OutputSpaceMarginBytes = 1LL << 20;

// About how many bytes an output of the options will take for lengthUs of source: the
// options' video and sound rates (uncompressed PCM by its sample rate and channels), and for
// a picture or sound whose rate the options leave to the source, the source's own rate
// (bits per second, 0 unknown). A tenth more (containers, encoders that overshoot their rate)
// and the margin are added. 0 for an unknown length.
std::int64_t NeededOutputBytes(const converter::OutputOptions& output, std::int64_t lengthUs,
                               std::int64_t sourceBitsPerSecond);

}  // namespace quillo::app
