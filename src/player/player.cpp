/*
 * Drives one playback session at a time for a form: it loads the media libraries, opens and stops
 * files, pauses, steps, seeks and takes snapshots of the picture on screen. Open starts SDL audio,
 * builds a PlaybackContext and runs its display loop on playThread_. Most controls reach that loop
 * by posting display events or by calling into the context. Event handlers live in one Handlers
 * object that is swapped atomically as a whole. Each playback that ends is counted in
 * stopsPosted_, and Stop on the main thread pumps messages until as many stops have been
 * delivered, unless it runs inside a handler.
 */
#include "player/player.h"

#include <cstdlib>

#include "media/library_bindings.h"
#include "media/library_loader.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "player/playback_context.h"

namespace quillo::player {

namespace lib = media::lib;
using media::LogLevel;

namespace {

// adDefault yields an empty string, and Open never passes it to SDL_AUDIODRIVER.
const char* AudioDriverName(AudioDriver driver) {
    switch (driver) {
        case AudioDriver::adDirectSound:
            return "dsound";
        case AudioDriver::adWaveOut:
            return "waveout";
        case AudioDriver::adDefault:
            break;
    }
    return "";
}

}  // namespace

// Starts with an empty Handlers set, so readers of handlers_ need not check for null.
PlayerBase::PlayerBase() : handlers_(std::make_shared<const Handlers>()) {}

PlayerBase::~PlayerBase() {
    // No event reaches a form that is going away.
    handlers_.store(std::make_shared<const Handlers>());
    Stop(true);
    // EndOfDelivery tells the event thread to finish. On the main thread, messages are pumped
    // until it has finished, since it may be waiting for work done there, and only then is it
    // joined.
    if (eventThread_.joinable()) {
        events_.Post({.kind = PlayerNotification::Kind::EndOfDelivery});
        if (media::IsMainThread()) {
            media::PumpMessagesUntil([this] { return eventThreadFinished_.load(); });
        }
        eventThread_.join();
    }
}

// On failure the loader's message becomes the last error.
bool PlayerBase::LoadMediaLibraries(const std::filesystem::path& folder) {
    media::LibraryLoader& loader = media::LibraryLoaderInstance();
    loader.SetLibraryFolder(folder);
    const bool loaded = loader.LoadLibraries(media::PlayerLibrarySet);
    if (!loaded) {
        lastError_ = loader.LastErrorMessage();
    }
    return loaded;
}

bool PlayerBase::MediaLibrariesLoaded() const {
    return media::LibraryLoaderInstance().LibrariesLoaded(media::PlayerLibrarySet);
}

void PlayerBase::SetLastError(std::string message) {
    media::LoggerInstance().Log(this, LogLevel::llError, message);
    lastError_ = std::move(message);
}

// Copy-on-write: the current set is copied, changed and stored as a whole, so a thread that
// already loaded the old set keeps using it unchanged.
void PlayerBase::ChangeHandlers(const std::function<void(Handlers&)>& change) {
    auto handlers = std::make_shared<Handlers>(*handlers_.load());
    change(*handlers);
    handlers_.store(std::move(handlers));
}

void PlayerBase::SetOnFileOpen(FileOpenEvent handler) {
    ChangeHandlers([&](Handlers& handlers) { handlers.onFileOpen = std::move(handler); });
}

void PlayerBase::SetOnHook(HookEvent handler) {
    ChangeHandlers([&](Handlers& handlers) { handlers.onHook = std::move(handler); });
}

void PlayerBase::SetOnPosition(PositionEvent handler) {
    ChangeHandlers([&](Handlers& handlers) { handlers.onPosition = std::move(handler); });
}

void PlayerBase::SetOnState(PlayStateEvent handler) {
    ChangeHandlers([&](Handlers& handlers) { handlers.onState = std::move(handler); });
}

void PlayerBase::SetAudioVolume(int volume) {
    // Kept within 0..kFullVolume: -5 becomes 0.
    audioControls_.volume.store(std::clamp(volume, 0, AudioControls::kFullVolume));
}

void PlayerBase::StoreAspectRatio(float ratio) {
    // exchange returns the old ratio, so the display is reopened only when the ratio really
    // changes and a context exists.
    if (aspectRatio_.exchange(ratio) != ratio && context_ != nullptr) {
        context_->PostDisplayEvent({DisplayEvent::Kind::ReopenDisplay});
    }
}

// With a context, the display loop applies the new size; without one, the size is stored for the
// next open.
void PlayerBase::ResizeDisplay(int width, int height) {
    if (context_ != nullptr) {
        context_->PostDisplayEvent({DisplayEvent::Kind::Resize, width, height});
    } else {
        screenWidth_.store(width);
        screenHeight_.store(height);
    }
}

void PlayerBase::Redraw() {
    if (context_ != nullptr) {
        context_->PostDisplayEvent({DisplayEvent::Kind::Expose});
    }
}

// Returns false with lastError_ set when the libraries are missing, SDL audio cannot start or the
// file cannot be opened. Any earlier playback is stopped and waited for first. On success the play
// thread is running.
bool PlayerBase::Open(const std::string& fileName, VideoSurface* surface) {
    if (!MediaLibrariesLoaded()) {
        SetLastError("libav or libsdl not loaded.");
        return false;
    }
    Stop(true);
    lastError_.clear();
    if (audioDriver_ != AudioDriver::adDefault) {
        // The default leaves the choice to SDL and to whatever the environment says.
        setenv("SDL_AUDIODRIVER", AudioDriverName(audioDriver_), 1);
    }
    // SDL would take SIGINT and SIGTERM for a quit event nobody reads: the program could then
    // no longer be ended by them.
    lib::sdl2.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (lib::sdl2.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // The message is cut to fit in 512 bytes.
        char text[512];
        snprintf(text, sizeof text, "Could not initialize SDL with ScreenHandle(%u): %s",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(surface)),
                 lib::sdl2.SDL_GetError());
        SetLastError(text);
        return false;
    }
    sdlStarted_ = true;
    const char* driver = lib::sdl2.SDL_GetCurrentAudioDriver();
    media::LoggerInstance().LogFmt(this, LogLevel::llDebug, "using audio driver: %s\n",
                                   driver != nullptr ? driver : "");

    surface_ = surface;
    // Before any media thread starts: the video thread uses the hook's converter at once.
    snapshotConverter_.ResetConverter();
    hookConverter_.ResetConverter();
    seekDone_.Set();
    frameShown_.Set();
    context_ = std::make_unique<PlaybackContext>(*this, fileName);
    // On failure SDL audio is shut down again and the file fields are cleared.
    if (!context_->Open()) {
        context_.reset();
        ResetFileFields();
        lib::sdl2.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
        return false;
    }
    fileName_ = fileName;
    probe_.AttachContext(context_->FormatContext());
    playThreadDone_.Reset();  // the file counts as open from here, also in OnFileOpen
    DeliverFileOpen();
    // Started before the play thread, whose first step is to report psPlay.
    EnsureEventThread();
    // The thread gets the context itself, not context_; Stop joins the thread before it resets
    // context_.
    PlaybackContext& context = *context_;
    playThread_ = std::thread([this, &context] { PlayThread(context); });
    return true;
}

// Gives onFileOpen the duration (0 for an image sequence), the frame size (-1 each when there is
// no video or no width) and the screen size. The screen size is stored back after the call. A
// screen size still zero is then taken from the surface's client area.
void PlayerBase::DeliverFileOpen() {
    const std::shared_ptr<const Handlers> handlers = CurrentHandlers();
    if (context_ != nullptr && handlers->onFileOpen) {
        const std::int64_t duration = context_->IsImageSequence() ? 0 : context_->Duration();
        const int frameWidth =
            context_->HasVideo() && context_->VideoWidth() > 0 ? context_->VideoWidth() : -1;
        const int frameHeight = frameWidth > 0 ? context_->VideoHeight() : -1;
        int screenWidth = screenWidth_.load();
        int screenHeight = screenHeight_.load();
        const auto call = [&] {
            handlers->onFileOpen(*this, duration, frameWidth, frameHeight, screenWidth,
                                 screenHeight);
        };
        if (triggerEventInMainThread_.load()) {
            media::CallInMainThread(call);
        } else {
            call();
        }
        screenWidth_.store(screenWidth);
        screenHeight_.store(screenHeight);
    }
    if (surface_ != nullptr && (screenWidth_.load() == 0 || screenHeight_.load() == 0)) {
        int width = 0;
        int height = 0;
        surface_->ClientSize(width, height);
        screenWidth_.store(width);
        screenHeight_.store(height);
    }
}

// Runs from Open until the display loop ends. An exception is logged as fatal and the context is
// closed, so the stop is still counted and psStop is still reported.
void PlayerBase::PlayThread(PlaybackContext& context) {
    ReportState(PlayState::psPlay);
    try {
        context.RunDisplayLoop();
    } catch (const std::exception& error) {
        media::LoggerInstance().Log(this, LogLevel::llFatal,
                                    std::string("PlayThread Exception: ") + error.what());
        context.Close();
    }
    // Nothing is open from here on, also for a form that sees psStop; Stop waits for this
    // thread to end, so it still finds the stop counted.
    ++stopsPosted_;
    playThreadDone_.Set();
    ReportState(PlayState::psStop);
}

void PlayerBase::JoinPlayThread() {
    if (playThread_.joinable()) {
        playThread_.join();
    }
}

// Resumes a paused playback and posts Quit. With wait, it waits in 100 ms steps for the play
// thread while pumping messages, posting Quit again at each retry. Then it joins the thread, drops
// the context and shuts down SDL audio.
void PlayerBase::Stop(bool wait) {
    if (context_ != nullptr) {
        if (context_->IsPaused()) {
            context_->TogglePause();
            ClearStep();
        }
        context_->PostDisplayEvent({DisplayEvent::Kind::Quit});
    }
    if (!wait) {
        return;
    }
    if (context_ != nullptr) {
        int retries = 0;
        while (!WaitPumping(playThreadDone_, std::chrono::milliseconds(100))) {
            // A step that cannot get playerLock_ within 100 ms does not count as a retry, so the
            // limits below count only steps that hold the lock.
            std::unique_lock lock(playerLock_, std::chrono::milliseconds(100));
            if (!lock.owns_lock()) {
                continue;
            }
            ++retries;
            // At the 11th retry the context is closed here if reading is blocked; otherwise it is
            // closed at the 21st.
            if (retries <= 10 || (retries <= 20 && !context_->ReadingBlocked())) {
                context_->PostDisplayEvent({DisplayEvent::Kind::Quit});
                continue;
            }
            // The display loop does not answer: close the playback here; the loop ends at
            // its next event.
            context_->Close();
            context_->PostDisplayEvent({DisplayEvent::Kind::Quit});
            break;
        }
        JoinPlayThread();
        context_.reset();
        ResetFileFields();
    }
    // Also reached without a context, so SDL audio is shut down whenever it was started.
    JoinPlayThread();
    if (sdlStarted_) {
        lib::sdl2.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
    }
    // psStop reaches the form before Stop returns, unless Stop runs inside a handler, which
    // would then wait for itself.
    if (media::IsMainThread() && deliveringDepth_.load() == 0) {
        media::PumpMessagesUntil([this] {
            return stopsDelivered_.load() >= stopsPosted_.load() || !eventThread_.joinable();
        });
    }
}

void PlayerBase::ResetFileFields() {
    fileName_.clear();
    surface_ = nullptr;
    stepFlag_.store(false);
    lastReportedPosition_ = INT64_MIN;
    endReported_.store(false);
}

// A file counts as open from the reset of playThreadDone_ in Open until the play thread sets it,
// even while context_ still exists.
bool PlayerBase::FileOpen() const {
    return context_ != nullptr && !playThreadDone_.IsSet();
}

void PlayerBase::Pause() {
    if (FileOpen() && !context_->IsPaused()) {
        context_->TogglePause();
        ClearStep();
        ReportState(PlayState::psPause);
    }
}

void PlayerBase::Resume() {
    if (FileOpen() && context_->IsPaused()) {
        context_->TogglePause();
        ClearStep();
        ReportState(PlayState::psResume);
    }
}

// psStep is reported only when the flag was not already set, so several steps before the picture
// shows are reported once.
void PlayerBase::Step() {
    if (!FileOpen()) {
        return;
    }
    // The flag is set first, so that the picture after the resume is the one the step shows.
    const bool stepping = stepFlag_.exchange(true);
    if (context_->IsPaused()) {
        context_->TogglePause();
    }
    if (!stepping) {
        ReportState(PlayState::psStep);
    }
}

int PlayerBase::PicturesShown() const {
    return context_ != nullptr ? context_->ShownPictures() : 0;
}

int PlayerBase::PicturesDropped() const {
    return context_ != nullptr ? context_->DroppedPictures() : 0;
}

// Without an open file the player counts as paused.
bool PlayerBase::Paused() const {
    return !FileOpen() || context_->IsPaused();
}

// For time seeks the position is capped at a known duration and shifted by the start time:
// position 70 with duration 60 and start 5 gives 65. Byte seeks pass through as given.
void PlayerBase::Seek(int flags, bool wait, std::int64_t position) {
    if (!FileOpen()) {
        return;
    }
    std::int64_t target = position;
    if ((flags & AVSEEK_FLAG_BYTE) == 0) {
        const std::int64_t duration = context_->Duration();
        if (duration >= 0 && target > duration) {
            target = duration;
        }
        target += context_->StartTime();
    }
    // Targets at the start cannot have a window below them: the plain frame seek serves them.
    const std::int64_t relative = position <= 0 ? 1 : 0;
    context_->RequestSeek(flags, wait, relative, target);
}

const media::Bitmap& PlayerBase::CurrentFrame() {
    std::int64_t pts = 0;
    return CurrentFrame(pts);
}

const media::Bitmap& PlayerBase::CurrentFrame(std::int64_t& pts) {
    pts = -1;
    if (!FileOpen() || !context_->HasVideo()) {
        snapshot_.SetSize(0, 0);
        return snapshot_;
    }
    snapshot_.SetSize(context_->VideoWidth(), context_->VideoHeight());
    const std::int64_t start = context_->StartTime();
    context_->WithShownPicture([&](const PictureSlot* slot) {
        if (slot == nullptr) {
            return;
        }
        pts = std::llround(slot->pts * 1'000'000.0) - start;
        if (snapshotConverter_.PictureToShownBitmap(*slot->frame)) {
            snapshot_ = *snapshotConverter_.GetBitmap();
        } else {
            snapshot_.SetSize(0, 0);
        }
    });
    return snapshot_;
}

}  // namespace quillo::player
