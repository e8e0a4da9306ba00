/*
 * Controls the lifetime of one playing file across threads. Open starts the read thread and blocks
 * until openState_ leaves 0, pumping main-thread calls when it runs on the main thread, and starts
 * the refresh thread on success. Close raises abortRequest_, aborts the packet queues and wakes
 * picture waiters. It then joins the threads before emptying the picture slots. Pause and seek
 * requests are recorded under locks for the read and display threads to act on. The clocks read
 * atomics that those threads keep.
 */
#include "player/playback_context.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "media/codec_lock.h"
#include "media/library_bindings.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "player/clock_time.h"
#include "player/player.h"

namespace quillo::player {

namespace lib = media::lib;
using media::LogLevel;

PlaybackContext::PlaybackContext(PlayerBase& player, std::string fileName)
    : player_(player), fileName_(std::move(fileName)), audio_(&player) {}

PlaybackContext::~PlaybackContext() {
    Close();
}

bool PlaybackContext::Open() {
    try {
        // std::thread reports a failed start with system_error. closed_ is set so that the
        // destructor's Close does nothing.
        readThread_ = std::thread([this] { ReadThread(); });
    } catch (const std::system_error&) {
        player_.SetLastError("SDL_CreateThread() failed.");
        closed_.store(true);
        return false;
    }
    // The read thread stores 1 on success, and -1 then -2 on failure. Any non-zero value ends the
    // wait.
    const auto opened = [this] { return openState_.load() != 0; };
    if (media::IsMainThread()) {
        media::PumpMessagesUntil(opened);
    } else {
        while (!opened()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Without video, the waveform is shown instead, unless the display is disabled.
    if (openState_.load() == 1) {
        if (videoStream_ == nullptr && !player_.DisableDisplay()) {
            audioDisplay_ = true;
        }
        refreshThread_ = std::thread([this] { RefreshThread(); });
        return true;
    }
    // Failure: the read thread has ended or is about to, so it is joined here.
    readThread_.join();
    closed_.store(true);
    return false;
}

void PlaybackContext::Close() {
    // exchange lets only the first call do the work, including when a failed Open already set
    // closed_.
    if (closed_.exchange(true)) {
        return;
    }
    abortRequest_.store(true);
    // Wake every queue's consumer; the read thread closes the streams.
    audioQueue_.Abort();
    videoQueue_.Abort();
    subtitleQueue_.Abort();
    {
        // Notifying under the picture mutex means a thread about to wait on pictures_.changed
        // cannot miss the wakeup.
        std::lock_guard lock(pictures_.mutex);
        pictures_.changed.notify_all();
    }
    // The read thread goes first. It runs CloseStreams, which joins the video and subtitle
    // threads.
    if (readThread_.joinable()) {
        readThread_.join();
    }
    if (refreshThread_.joinable()) {
        refreshThread_.join();
    }
    // The slots are emptied only after every thread has ended. shown -1 means no picture is on
    // screen, as WithShownPicture reads it.
    std::lock_guard lock(pictures_.mutex);
    for (PictureSlot& slot : pictures_.slots) {
        slot.frame.reset();
    }
    pictures_.count = 0;
    pictures_.shown = -1;
}

// Records when the hold began and raises awaitingPicture_, so audioHeld_ stays set until
// awaitingPicture_ is cleared and the pause is off.
void PlaybackContext::HoldAudioForPicture() {
    heldSince_.store(NowSeconds());
    awaitingPicture_.store(true);
    UpdateAudioHold();
}

int PlaybackContext::InterruptCallback(void* opaque) {
    // Lets a blocking read give up as soon as the playback is stopped.
    return static_cast<const PlaybackContext*>(opaque)->abortRequest_.load() ? 1 : 0;
}

// The context is used only when the codec and context both exist and the parameters copy over. It
// is opened under the shared codec lock. On success, discard is lowered so the demuxer delivers
// this stream's packets, and the context moves into target.
bool PlaybackContext::OpenDecoder(AVStream* stream, DecoderStream& target) {
    const AVCodec* codec = lib::avcodec.avcodec_find_decoder(stream->codecpar->codec_id);
    media::CodecContextPtr decoder(lib::avcodec.avcodec_alloc_context3(codec));
    bool opened = false;
    if (codec != nullptr && decoder != nullptr &&
        lib::avcodec.avcodec_parameters_to_context(decoder.get(), stream->codecpar) >= 0) {
        // pkt_timebase tells the decoder the time base of its packets' times.
        decoder->pkt_timebase = stream->time_base;
        decoder->workaround_bugs = 1;
        decoder->err_recognition = AV_EF_CAREFUL;
        decoder->error_concealment = 3;
        decoder->thread_count = 0;  // the libraries choose: 1080p needs both cores
        std::lock_guard lock(media::CodecLock());
        opened = lib::avcodec.avcodec_open2(decoder.get(), codec, nullptr) >= 0;
    }
    if (!opened) {
        media::LoggerInstance().Log(&player_, LogLevel::llError, "avcodec_open() failed.");
        return false;
    }
    stream->discard = AVDISCARD_DEFAULT;
    target.stream = stream;
    target.decoder = std::move(decoder);
    return true;
}

void PlaybackContext::CloseStreams() {
    // Each queue is aborted before its consumer is closed or joined, so a thread blocked on the
    // queue wakes. The queue is flushed only once its consumer has stopped.
    if (audio_.IsOpen() || audioDecoder_.stream != nullptr) {
        audioQueue_.Abort();
        audio_.Close();
        audioQueue_.Flush();
    }
    if (video_.stream != nullptr) {
        videoQueue_.Abort();
        {
            std::lock_guard lock(pictures_.mutex);
            pictures_.changed.notify_all();
        }
        if (videoThread_.joinable()) {
            videoThread_.join();
        }
        videoQueue_.Flush();
    }
    if (subtitle_.stream != nullptr) {
        subtitleQueue_.Abort();
        {
            std::lock_guard lock(subtitles_.mutex);
            // streamClosed and the notification release a thread waiting on the subtitle queue.
            subtitles_.streamClosed = true;
            subtitles_.changed.notify_all();
        }
        if (subtitleThread_.joinable()) {
            subtitleThread_.join();
        }
        subtitleQueue_.Flush();
        std::lock_guard lock(subtitles_.mutex);
        // Each call advances readIndex and lowers count, so this frees every queued subtitle in
        // order.
        while (subtitles_.count > 0) {
            FreeSubtitleLocked(subtitles_.readIndex);
        }
    }
    // Under the codec lock, every stream is discarded again and its decoder freed, whether or not
    // it was open.
    std::lock_guard lock(media::CodecLock());
    for (DecoderStream* stream : {&audioDecoder_, &video_, &subtitle_}) {
        if (stream->stream != nullptr) {
            stream->stream->discard = AVDISCARD_ALL;
        }
        stream->decoder.reset();
        stream->stream = nullptr;
    }
}

// The caller holds subtitles_.mutex. The read index wraps, so index kSlots-1 is followed by 0.
void PlaybackContext::FreeSubtitleLocked(int index) {
    lib::avcodec.avsubtitle_free(&subtitles_.slots[index].subtitle);
    subtitles_.readIndex = (index + 1) % SubtitleQueue::kSlots;
    --subtitles_.count;
    subtitles_.changed.notify_all();
}

int PlaybackContext::VideoWidth() const {
    return video_.stream != nullptr ? picture_.DisplayWidth() : 0;
}

int PlaybackContext::VideoHeight() const {
    return video_.stream != nullptr ? picture_.DisplayHeight() : 0;
}

// With video, reaching the end is not enough. The decoder must also have given its last picture
// and the picture queue must be empty.
bool PlaybackContext::DrainedAtEnd() const {
    if (!drainedAtEnd_.load()) {
        return false;
    }
    if (video_.stream == nullptr) {
        return true;
    }
    std::lock_guard lock(pictures_.mutex);
    return videoDrained_.load() && pictures_.count == 0;
}

// While paused, the clock is frozen at its pause value. Otherwise the drift is kept so that drift
// plus now gives the picture time. A zero drift means no picture has set it yet, so the file's
// start time is used; for example, startTime_ 2500000 gives 2.5.
double PlaybackContext::VideoClock() const {
    if (paused_.load()) {
        return pausedClock_.load();
    }
    const double drift = currentPtsDrift_.load();
    if (drift != 0.0) {
        return drift + NowSeconds();
    }
    return static_cast<double>(startTime_) / 1'000'000.0;
}

double PlaybackContext::AudioClock() const {
    return audio_.Clock();
}

// The audio clock leads whenever audio output is open. The video clock is used only without it.
double PlaybackContext::MasterClock() const {
    return audio_.IsOpen() ? AudioClock() : VideoClock();
}

void PlaybackContext::TogglePause(bool insideDisplayLoop) {
    // Waits up to 250 ms each for a pending seek and for the next shown picture. It then sets both
    // events so no waiter stays blocked across the pause.
    WaitPumping(player_.seekDone_, std::chrono::milliseconds(250));
    player_.seekDone_.Set();
    if (!paused_.load() && video_.stream != nullptr) {
        WaitPumping(player_.frameShown_, std::chrono::milliseconds(250));
        player_.frameShown_.Set();
    }
    // Flipping between display events means no picture is half-way to the screen when the
    // pause starts: once paused, what is shown stays.
    std::unique_lock displayLock(player_.playerLock_, std::defer_lock);
    if (!insideDisplayLoop) {
        displayLock.lock();
    }
    // This mutex guards frameTimer_ and pausedAt_ against the display side.
    std::lock_guard lock(pictures_.mutex);
    const double now = NowSeconds();
    if (paused_.load()) {
        // The picture clock goes on from where it stood, and pictures become due later by
        // the time spent paused.
        frameTimer_ += now - pausedAt_;
        // A zero drift still reads the start time and is left at zero.
        if (currentPtsDrift_.load() != 0.0) {
            currentPtsDrift_.store(pausedClock_.load() - now);
        }
        paused_.store(false);
        UpdateAudioHold();
    } else {
        // VideoClock is read before paused_ is set, so it still computes the running value.
        pausedClock_.store(VideoClock());
        pausedAt_ = now;
        paused_.store(true);
        UpdateAudioHold();
    }
}

// While a request is pending, new requests return at once without waiting. seekDone_ is reset
// inside the lock, so a waiter cannot see the event from an earlier seek.
void PlaybackContext::RequestSeek(int flags, bool wait, std::int64_t relative,
                                  std::int64_t target) {
    {
        std::lock_guard lock(seekMutex_);
        if (seekPending_) {
            return;
        }
        pausedAtSeek_.store(paused_.load());
        seekTarget_ = target;
        seekRelative_ = relative;
        seekFlags_ = flags & 0xF;
        player_.seekDone_.Reset();
        seekPending_ = true;
    }
    if (!wait) {
        return;
    }
    // Polls every 100 ms while pumping main-thread calls, and gives up on abort. With video, it
    // then also waits for the first picture after the seek.
    while (!WaitPumping(player_.seekDone_, std::chrono::milliseconds(100))) {
        if (abortRequest_.load()) {
            return;
        }
    }
    if (video_.stream != nullptr) {
        while (!WaitPumping(player_.frameShown_, std::chrono::milliseconds(100))) {
            if (abortRequest_.load()) {
                return;
            }
        }
    }
}

}  // namespace quillo::player

namespace quillo::player {

// The target is written even when no request is pending, so the result must be checked.
bool PlaybackContext::PendingSeek(std::int64_t& target) {
    std::lock_guard lock(seekMutex_);
    target = seekTarget_;
    return seekPending_;
}

}  // namespace quillo::player
