/*
 * Keeps the last eight progress reports of one task in a ring and measures pace between only the
 * oldest and the newest of them. Add writes at next_ and wraps. Until the ring fills, the oldest
 * sits at index 0; after that it sits at next_, the slot the next report overwrites. Every figure
 * divides by that span, so each stays unknown until the span is long enough.
 */
#include "app/progress_pace.h"

#include <algorithm>

namespace quillo::app {

namespace {

// Below this the figures jump with every report.
constexpr double kShortestSpanSeconds = 0.4;

}  // namespace

void ProgressPace::Add(Clock::time_point at, std::int64_t mediaUs, int frames) {
    // A report at the newest time or earlier is dropped, so times rise strictly along the ring.
    if (count_ > 0 && at <= Newest().at) {
        return;
    }
    samples_[static_cast<std::size_t>(next_)] = {at, mediaUs, frames};
    next_ = (next_ + 1) % kSamples;
    count_ = std::min(count_ + 1, kSamples);
}

const ProgressPace::Sample& ProgressPace::Oldest() const {
    return samples_[static_cast<std::size_t>(count_ < kSamples ? 0 : next_)];
}

const ProgressPace::Sample& ProgressPace::Newest() const {
    return samples_[static_cast<std::size_t>((next_ + kSamples - 1) % kSamples)];
}

std::optional<double> ProgressPace::Span() const {
    if (count_ < 2) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(Newest().at - Oldest().at).count();
    if (seconds < kShortestSpanSeconds) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<double> ProgressPace::Speed() const {
    const std::optional<double> span = Span();
    if (!span) {
        return std::nullopt;
    }
    // Media time that went backwards counts as none. Example: 2 s of media over a 1 s span is
    // speed 2.0.
    const double media = static_cast<double>(Newest().mediaUs - Oldest().mediaUs) / 1e6;
    return std::max(media, 0.0) / *span;
}

std::optional<double> ProgressPace::FramesPerSecond() const {
    const std::optional<double> span = Span();
    if (!span || Oldest().frames < 0 || Newest().frames < 0) {
        return std::nullopt;
    }
    return std::max(Newest().frames - Oldest().frames, 0) / *span;
}

std::optional<std::int64_t> ProgressPace::TimeLeftUs(std::int64_t totalUs) const {
    const std::optional<double> speed = Speed();
    if (!speed || *speed <= 0 || totalUs <= 0) {
        return std::nullopt;
    }
    // Example: a total of 60 s, 20 s reached and speed 2.0 give 20,000,000 µs.
    const auto left = static_cast<double>(std::max<std::int64_t>(totalUs - ReachedUs(), 0));
    return static_cast<std::int64_t>(left / *speed);
}

std::int64_t ProgressPace::ReachedUs() const {
    return count_ > 0 ? Newest().mediaUs : 0;
}

}  // namespace quillo::app
