#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quillo::app {

// How fast one task converts, from its latest progress reports: media time per wall time and
// pictures per second over the last few seconds, so that a slow start or a pause fades out of
// the figures instead of weighing on them until the end.
class ProgressPace {
public:
    using Clock = std::chrono::steady_clock;

    // A report made at at, with mediaUs of output reached and frames pictures encoded (-1:
    // no picture output). Reports older than the last one are ignored.
    void Add(Clock::time_point at, std::int64_t mediaUs, int frames);
    // Media seconds per wall second; nullopt until two reports span enough time to tell.
    std::optional<double> Speed() const;
    // Nullopt as Speed, and for a task without pictures.
    std::optional<double> FramesPerSecond() const;
    // Wall microseconds until the output reaches totalUs at the present speed; nullopt
    // without a speed or a length.
    std::optional<std::int64_t> TimeLeftUs(std::int64_t totalUs) const;
    // The media time of the last report; 0 before any.
    std::int64_t ReachedUs() const;

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t mediaUs = 0;
        int frames = -1;
    };
    // Reports come every half second: the window spans about four seconds.
    static constexpr int kSamples = 8;

    const Sample& Oldest() const;
    const Sample& Newest() const;
    // Seconds between the oldest and the newest sample, when long enough to divide by.
    std::optional<double> Span() const;

    std::array<Sample, kSamples> samples_{};
    int count_ = 0;
    int next_ = 0;
};

}  // namespace quillo::app
