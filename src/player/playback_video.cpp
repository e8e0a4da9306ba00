/*
 * Decodes the video stream on its own thread and hands each picture to a ring of display slots
 * that the display loop shows. VideoThread repeats a cycle: it waits while paused, takes a picture
 * from the decoder through DecodeVideoFrame, passes it through the optional preparation stage, and
 * then QueuePicture and OutputPicture stamp it with a time, copy it into the slot at the write
 * index and give it a due time on the frame timer. A flush marker in the packet queue resets the
 * decoder and the timing, and marks the pictures that are waiting as stale. pictures_.mutex guards
 * the ring's indices, count and timing fields, and pictures_.changed makes the decoder wait while
 * kWaiting pictures are queued.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/library_bindings.h"
#include "media/logger.h"
#include "media/media_error.h"
#include "player/clock_time.h"
#include "player/playback_context.h"
#include "player/player.h"

namespace quillo::player {

namespace lib = media::lib;

namespace {

// Sound and pictures further apart than this are taken for a jump in the timestamps, not
// for a drift worth correcting.
constexpr double kNoSyncThreshold = 10.0;

}  // namespace

// Polls every 10 ms instead of waiting for a signal. A pause made by a seek (pausedAtSeek_) lets
// decoding go on so that the seek's picture can be made. Returns false only when the queue was
// aborted, which ends the video thread.
bool PlaybackContext::WaitWhilePaused(const PacketQueue& queue) const {
    while (paused_.load() && !pausedAtSeek_.load() && !queue.Aborted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !queue.Aborted();
}

// Runs on the decoder thread when the packet queue gives out a flush marker. Pictures already in
// the ring stay counted and are only flagged stale, so the indices stay valid. Clearing
// lastFramePtsKnown_ makes TargetTimeLocked schedule the next picture from now, and
// firstAfterSeek_ lets it be flagged as the first picture after the seek.
void PlaybackContext::OnVideoFlush() {
    lib::avcodec.avcodec_flush_buffers(video_.decoder.get());
    std::lock_guard lock(pictures_.mutex);
    for (int i = 0; i < pictures_.count; ++i) {
        pictures_.slots[(pictures_.readIndex + i) % PictureQueue::kSlots].stale = true;
    }
    lastFramePtsKnown_ = false;
    lastFrameDelay_ = 0.0;
    frameTimer_ = NowSeconds();
    if (preparation_) {
        preparation_->Reset();  // pictures from before the seek
    }
    skipFactor_.store(1.0F);
    skipIndex_ = 0.0F;
    videoDrained_.store(false);
    staleUntilFlush_ = false;
    firstAfterSeek_ = true;
}

// Returns dePicture with the picture in frame, deEnd once a drain has given out everything, or
// deAbort when the packet queue is aborted. Each turn first retries a packet the decoder refused,
// then tries to take a picture, and reads a new packet only when neither of these moved.
PlaybackContext::Decoded PlaybackContext::DecodeVideoFrame(AVFrame* frame) {
    AVCodecContext* decoder = video_.decoder.get();
    AVPacket* packet = videoPacket_.get();
    for (;;) {
        // A packet refused with EAGAIN stays in packet until the decoder accepts it; any other
        // result, an error included, releases it.
        if (pendingPacket_ &&
            lib::avcodec.avcodec_send_packet(decoder, packet) != AVERROR(EAGAIN)) {
            lib::avcodec.av_packet_unref(packet);
            pendingPacket_ = false;
        }
        const int received = lib::avcodec.avcodec_receive_frame(decoder, frame);
        if (received >= 0) {
            // Under load only every skipFactor-th picture goes on.
            skipIndex_ += 1.0F;
            const float factor = skipFactor_.load();
            // With factor 2, skipIndex_ goes from 0 to 1 (dropped), then from 1 to 2 (kept, back
            // to 0), so every second picture is kept; with a factor of 1 or less it reaches 1 and
            // falls back to 0 each time, so nothing is dropped.
            if (skipIndex_ >= factor) {
                skipIndex_ -= std::max(1.0F, factor);
                return Decoded::dePicture;
            }
            lib::avutil.av_frame_unref(frame);
            ++droppedPictures_;
            continue;
        }
        if (received == AVERROR_EOF) {
            // Everything given out: ready for what comes after a seek.
            lib::avcodec.avcodec_flush_buffers(decoder);
            // videoDrained_ keeps a further empty packet from starting another drain until real
            // data arrives again.
            videoDrained_.store(true);
            decoderDraining_ = false;
            return Decoded::deEnd;
        }
        if (pendingPacket_) {
            continue;
        }
        const PacketQueue::Result got = videoQueue_.Get(packet, true);
        if (got == PacketQueue::Result::Aborted) {
            return Decoded::deAbort;
        }
        // A flush from a seek resets the decoder and the timing and abandons any drain in
        // progress.
        if (got == PacketQueue::Result::Flush) {
            OnVideoFlush();
            decoderDraining_ = false;
            continue;
        }
        if (packet->data == nullptr) {
            lib::avcodec.av_packet_unref(packet);
            // Only one drain is started: while it runs, or after it has ended in EOF, further
            // empty packets are just released.
            if (!decoderDraining_ && !videoDrained_.load()) {
                // The end of the file: the decoder gives out the pictures it holds back.
                decoderDraining_ = true;
                lib::avcodec.avcodec_send_packet(decoder, nullptr);
            }
            continue;
        }
        videoDrained_.store(false);
        if (lib::avcodec.avcodec_send_packet(decoder, packet) == AVERROR(EAGAIN)) {
            pendingPacket_ = true;  // sent again once a picture has been taken out
        } else {
            lib::avcodec.av_packet_unref(packet);
        }
    }
}

// Seconds per picture, lengthened by half a frame for each repeat_pict: at frameRate_ 25,
// repeat_pict 1 gives 1.5 / 25 = 0.06 s.
double PlaybackContext::FrameDuration(const AVFrame* frame) const {
    return (1.0 + 0.5 * frame->repeat_pict) / frameRate_;
}

// Needs pictures_.mutex held. Advances frameTimer_ by the gap between this pts and the previous
// one and returns the result as the picture's due time. A gap that is unknown, not positive, or at
// least kNoSyncThreshold is replaced by the last good gap. With audio open, video that lags the
// master clock is due at once, and video that runs ahead waits twice the gap.
double PlaybackContext::TargetTimeLocked(double pts) {
    if (!lastFramePtsKnown_) {
        // The first picture after the start or a seek is due when it is ready, however
        // long the decoder took to get going.
        frameTimer_ = NowSeconds();
    }
    double delay = lastFramePtsKnown_ ? pts - lastFramePts_ : 0.0;
    if (!lastFramePtsKnown_ || delay <= 0.0 || delay >= kNoSyncThreshold) {
        delay = lastFrameDelay_;
    } else {
        lastFrameDelay_ = delay;
    }
    lastFramePts_ = pts;
    lastFramePtsKnown_ = true;
    if (audio_.IsOpen()) {
        const double difference = VideoClock() - MasterClock();
        // Example: with a gap of 0.04 s, video 0.05 s behind gives delay 0, and video 0.06 s ahead
        // gives 0.08 s. A gap under 0.01 s still needs a difference of 0.01 s before it is
        // corrected.
        const double threshold = std::max(0.01, delay);
        if (std::fabs(difference) < kNoSyncThreshold) {
            if (difference <= -threshold) {
                delay = 0.0;
            } else if (difference >= threshold) {
                delay = 2.0 * delay;
            }
        }
    }
    frameTimer_ += delay;
    return frameTimer_;
}

// Without a frame hook or subtitles, the slot only references the decoder's buffers. Otherwise it
// keeps a writable YUV420P buffer of its own, reused while size and format match, so that the hook
// can draw on it. Returns false when no buffer or converter could be made.
bool PlaybackContext::FillSlot(PictureSlot& slot, AVFrame* frame, double pts) {
    const bool drawOn = player_.Hook() || subtitle_.stream != nullptr;
    // Rounded down to even numbers because 4:2:0 chroma halves them: 1921×1081 becomes 1920×1080.
    const int width = frame->width & ~1;
    const int height = frame->height & ~1;
    if (!drawOn) {
        slot.ownBuffer = false;
        lib::avutil.av_frame_unref(slot.frame.get());
        return lib::avutil.av_frame_ref(slot.frame.get(), frame) >= 0;
    }
    AVFrame* own = slot.frame.get();
    if (!slot.ownBuffer || own->width != width || own->height != height ||
        own->format != AV_PIX_FMT_YUV420P || lib::avutil.av_frame_is_writable(own) == 0) {
        lib::avutil.av_frame_unref(own);
        own->width = width;
        own->height = height;
        own->format = AV_PIX_FMT_YUV420P;
        if (lib::avutil.av_frame_get_buffer(own, 0) < 0) {
            slot.ownBuffer = false;
            return false;
        }
        slot.ownBuffer = true;
    }
    if (frame->format == AV_PIX_FMT_YUV420P) {
        lib::avutil.av_image_copy(own->data, own->linesize,
                                  const_cast<const std::uint8_t**>(frame->data), frame->linesize,
                                  AV_PIX_FMT_YUV420P, width, height);
    } else {
        // release() passes the old scaler to sws_getCachedContext, which reuses or replaces it;
        // whatever comes back is stored again in copyScaler_.
        SwsContext* scaler = lib::swscale.sws_getCachedContext(
            copyScaler_.release(), frame->width, frame->height,
            static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_YUV420P,
            SWS_BICUBIC, nullptr, nullptr, nullptr);
        copyScaler_.reset(scaler);
        if (scaler == nullptr) {
            return false;
        }
        lib::swscale.sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, own->data,
                               own->linesize);
    }
    own->sample_aspect_ratio = frame->sample_aspect_ratio;
    slot.blendedSubtitle = nullptr;
    // The hook gets microseconds from the start time: pts 1.5 s with startTime_ 0 gives 1500000.
    player_.RunFrameHook(*own, std::llround(pts * 1'000'000.0) - startTime_);
    return true;
}

// Returns false only on abort. A picture that could not be filled returns true with stale set, so
// the caller does not count it as shown.
bool PlaybackContext::OutputPicture(AVFrame* frame, double pts, bool& stale, bool& first) {
    // A pts of exactly 0, which is also what QueuePicture makes of a missing one, is replaced by
    // the prediction from the previous picture. The clock then moves on by this picture's
    // duration: 2.00 s plus 0.04 s gives 2.04 s.
    if (pts != 0.0) {
        videoDecodeClock_.store(pts);
    } else {
        pts = videoDecodeClock_.load();
    }
    videoDecodeClock_.store(pts + FrameDuration(frame));

    int index = 0;
    {
        std::unique_lock lock(pictures_.mutex);
        // A full ring while no refresh is pending lowers the skip factor by 5 percent, but never
        // below 0.95.
        if (pictures_.count >= PictureQueue::kWaiting && !refreshPending_.load()) {
            skipFactor_.store(std::max(0.95F, skipFactor_.load() * 0.95F));
        }
        // Blocks until fewer than kWaiting pictures are waiting or playback is aborted.
        pictures_.changed.wait(lock, [this] {
            return pictures_.count < PictureQueue::kWaiting || videoQueue_.Aborted() ||
                   abortRequest_.load();
        });
        if (videoQueue_.Aborted() || abortRequest_.load()) {
            return false;
        }
        index = pictures_.writeIndex;
    }
    // The slot at the write index is neither waiting nor on screen: no lock needed to fill it.
    PictureSlot& slot = pictures_.slots[index];
    if (!FillSlot(slot, frame, pts)) {
        stale = true;  // nothing queued
        first = false;
        return true;
    }
    std::lock_guard lock(pictures_.mutex);
    slot.pts = pts;
    // While staleUntilFlush_ is set, pictures go in marked stale.
    slot.stale = staleUntilFlush_;
    stale = slot.stale;
    // Only a picture from after the flush can be the first one after it.
    slot.firstAfterSeek = firstAfterSeek_ && !stale;
    first = slot.firstAfterSeek;
    if (!stale) {
        firstAfterSeek_ = false;
    }
    // The due time is taken under the lock, as TargetTimeLocked needs, and only once the slot has
    // been filled.
    slot.targetTime = TargetTimeLocked(pts);
    pictures_.writeIndex = (index + 1) % PictureQueue::kSlots;
    ++pictures_.count;
    pictures_.changed.notify_all();
    return true;
}

bool PlaybackContext::QueuePicture(AVFrame* frame) {
    // Stream time_base units become seconds: 90000 with a time_base of 1/90000 gives 1.0 s.
    const std::int64_t timestamp = frame->pts != AV_NOPTS_VALUE ? frame->pts : 0;
    const double pts = static_cast<double>(timestamp) * av_q2d(video_.stream->time_base);
    bool stale = false;
    bool first = false;
    if (!OutputPicture(frame, pts, stale, first)) {
        return false;
    }
    if (first && !SeekRequested()) {
        // A seek made while paused decodes this one picture and no more. While a request
        // still waits, this picture is the start's or an earlier seek's: decoding goes on
        // until the waiting seek's own first picture.
        pausedAtSeek_.store(false);
    }
    // Only a picture that will be shown sets frameShown_ and clears the end report.
    if (!stale) {
        player_.frameShown_.Set();
        player_.ClearEndReported();
    }
    return true;
}

// Each picture is released after queuing. Returns false as soon as queuing fails on abort.
bool PlaybackContext::QueuePrepared() {
    AVFrame* picture = prepared_.get();
    while (preparation_->Pull(picture)) {
        const bool queued = QueuePicture(picture);
        lib::avutil.av_frame_unref(picture);
        if (!queued) {
            return false;
        }
    }
    return true;
}

// preparation_ may keep the picture (taken) and give out filtered pictures later. If it does not
// take the picture, the picture is queued as decoded. After a MediaError the stage is bypassed
// while preparationFailed_ stays set.
bool PlaybackContext::PrepareAndQueue(AVFrame* frame) {
    bool taken = false;
    if (!preparationFailed_) {
        try {
            taken = preparation_->Push(*frame);
        } catch (const media::MediaError& error) {
            // The picture is still worth seeing as it is stored.
            media::LoggerInstance().Log(&player_, media::LogLevel::llError, error.what());
            preparationFailed_ = true;
        }
    }
    // Filtered pictures that are ready now go first, so they stay ahead of this one.
    if (!QueuePrepared()) {
        return false;
    }
    return taken || QueuePicture(frame);
}

// Allocates the decoder frame, the prepared frame, the packet and one frame for each ring slot
// before decoding, then runs until the pause wait, the decode or the queuing reports an abort.
void PlaybackContext::VideoThread() {
    media::FramePtr frame(lib::avutil.av_frame_alloc());
    prepared_.reset(lib::avutil.av_frame_alloc());
    videoPacket_.reset(lib::avcodec.av_packet_alloc());
    for (PictureSlot& slot : pictures_.slots) {
        slot.frame.reset(lib::avutil.av_frame_alloc());
    }
    for (;;) {
        if (!WaitWhilePaused(videoQueue_)) {
            break;
        }
        const Decoded got = DecodeVideoFrame(frame.get());
        if (got == Decoded::deAbort) {
            break;
        }
        if (got == Decoded::deEnd) {
            // The last pictures the filters hold back.
            preparation_->Finish();
            if (!QueuePrepared()) {
                break;
            }
            // The end of the stream does not end the thread, so decoding can start again after a
            // seek.
            continue;
        }
        // The decoder's best-effort timestamp replaces pts, which QueuePicture reads.
        frame->pts = frame->best_effort_timestamp;
        const bool queued = PrepareAndQueue(frame.get());
        lib::avutil.av_frame_unref(frame.get());
        if (!queued) {
            break;
        }
    }
}

}  // namespace quillo::player
