// Running the converter's queue: starting tasks, pause, resume and stop, and the events the
// engines report through it.

#include <exception>
#include <thread>

#include "converter/converter.h"
#include "media/logger.h"
#include "media/main_thread.h"

namespace quillo::converter {

// Stops the queue before freeing it. With remaining_ at 0 under terminateLock_, no task end can
// start another task. Running tasks are told to stop. The tasks from both lists are moved out
// under listMutex_ and freed only after it is released. The terminate threads are waited for last,
// since freeing a task can still raise its end.
ConverterBase::~ConverterBase() {
    // Stopping first: a worker inside a dispatch may be waiting for the main thread, and
    // would never give its lock back if this thread took the locks first and waited.
    {
        std::scoped_lock lock(terminateLock_);
        remaining_.store(0);
    }
    // Inside a dispatch, this thread may be the one a task is reporting through, so waiting for
    // that task could mean waiting on itself; tasks are then only told to stop.
    const bool wait = !InsideDispatch();
    for (const TaskPointer& task : Snapshot()) {
        if (task->Running()) {
            task->StopConvert(wait);
        }
    }
    { std::scoped_lock lock(hookLock_); }
    { std::scoped_lock lock(previewLock_); }
    { std::scoped_lock lock(progressLock_); }
    { std::scoped_lock lock(terminateLock_); }
    // Freeing a task waits for its threads, which may still report its end.
    std::vector<TaskPointer> tasks;
    {
        // Each empty lock scope above returns only when no handler holds that lock, so no
        // progress, preview, hook or terminate dispatch is still running here.
        std::scoped_lock lock(listMutex_);
        tasks.swap(tasks_);
        for (TaskPointer& task : retired_) {
            tasks.push_back(std::move(task));
        }
        retired_.clear();
    }
    tasks.clear();
    WaitForTerminateThreads();
}

// Resets the run's counters under terminateLock_, then starts work. With threadCount above 0, at
// most that many tasks start here and each task's end starts the next. For example, 5 tasks with
// threadCount 2 start tasks 0 and 1, and the ends keep two running. With 0 or less, this thread
// claims tasks one after another inside a DispatchScope until none remain.
void ConverterBase::StartTask(int threadCount) {
    RefuseWhileWorking("StartTask");
    ReleaseRetiredTasks();
    const bool threaded = threadCount > 0;
    {
        std::scoped_lock lock(terminateLock_);
        finishedCount_.store(0);
        nextTask_.store(0);
        remaining_.store(TasksCount());
        allDone_.store(false);
        threaded_.store(threaded);
        working_.store(true);
        // An empty queue raises the run's final event at once, under the lock that task ends take.
        if (remaining_.load() == 0) {
            // Nothing to run: the run ends as any run does, so ClearTasks is allowed again.
            FinishRun();
            return;
        }
    }
    if (threaded) {
        for (int started = 0; started < threadCount && StartNextTask(); ++started) {
        }
        return;
    }
    {
        const DispatchScope scope(*this);
        while (StartNextTask()) {
        }
    }
    ReleaseRetiredTasks();
}

// Decrementing remaining_ and advancing nextTask_ under one lock gives each index to exactly one
// caller, even when several workers' ends call here at once. False once nothing remains, which
// ends StartTask's loop.
bool ConverterBase::StartNextTask() {
    std::unique_lock lock(terminateLock_);
    if (remaining_.load() <= 0) {
        return false;
    }
    remaining_.fetch_sub(1);
    const TaskPointer task = Task(nextTask_.fetch_add(1));
    // A missing task uses up its turn without starting.
    if (!task) {
        return true;
    }
    // Multiplied in 64 bits, so 500 becomes 500000.
    task->SetProgressInterval(static_cast<std::int64_t>(progressInterval_.load()) * 1000);
    task->DetachProbes();
    if (threaded_.load()) {
        // Under the lock, so that Stop finds the task either started or not claimed.
        task->StartConvert(true, threadPriority_.load());
        return true;
    }
    // The lock is released so that the task's own end reports, which take terminateLock_, cannot
    // block on it. syncStarting_ tells Stop which task is claimed but may not be running yet.
    syncStarting_ = task.get();
    lock.unlock();
    task->StartConvert(false);
    lock.lock();
    syncStarting_ = nullptr;
    return true;
}

void ConverterBase::Pause() {
    for (const TaskPointer& task : Snapshot()) {
        task->Pause();
    }
}

void ConverterBase::Resume() {
    for (const TaskPointer& task : Snapshot()) {
        task->Resume();
    }
}

// remaining_ at 0 keeps both StartNextTask and DoTerminate from starting more tasks. Waiting
// happens only when asked, and never inside a dispatch.
void ConverterBase::Stop(bool waitForStop) {
    const bool wait = waitForStop && !InsideDispatch();
    const TranscodeTask* starting = nullptr;
    {
        std::scoped_lock lock(terminateLock_);
        remaining_.store(0);
        starting = syncStarting_;
    }
    for (const TaskPointer& task : Snapshot()) {
        if (task.get() == starting) {
            // Claimed by a run on another thread and about to start: ending it meanwhile
            // would race with its start.
            while (!task->Running() && !task->Ended()) {
                std::this_thread::yield();
            }
        }
        task->StopConvert(wait);
    }
}

// With triggerEventInMainThread_ off, the handler runs on the reporting thread. Otherwise it is
// handed to the main thread, inside a DispatchScope of its own there.
void ConverterBase::RunEvent(const std::function<void()>& call) {
    if (!triggerEventInMainThread_.load()) {
        call();
        return;
    }
    media::CallInMainThread([this, &call] {
        const DispatchScope scope(*this);
        call();
    });
}

// progressInfo_ is shared by every task. The lock keeps another task's report from overwriting it
// until the handler, which gets a pointer to it, returns.
void ConverterBase::DoProgress(Transcoder& engine, const ProgressReport& report) {
    std::scoped_lock lock(progressLock_);
    const DispatchScope scope(*this);
    progressInfo_ = ProgressInfo{.TaskIndex = IndexOf(engine),
                                 .FileIndex = report.inputIndex,
                                 .FrameNumber = report.frameNumber,
                                 .FPS = report.fps,
                                 .Quality = report.quality,
                                 .BitRate = report.bitRate,
                                 .TotalSize = report.totalSize,
                                 .CurrentDuration = report.time,
                                 .TotalDuration = report.totalDuration};
    if (const auto handler = OnProgress.Get()) {
        RunEvent([&] { handler(*this, &progressInfo_); });
    }
}

// The details live in a local, so no lock is needed. The result is whatever the handler left in
// WriteAnyway, or its initial value when there is no handler.
bool ConverterBase::DoLowSpace(Transcoder& engine, const LowSpace& space) {
    const DispatchScope scope(*this);
    LowSpaceInfo info{.TaskIndex = IndexOf(engine),
                      .Folder = space.folder,
                      .FileName = space.fileName,
                      .NeededBytes = space.neededBytes,
                      .FreeBytes = space.freeBytes};
    if (const auto handler = OnLowSpace.Get()) {
        // On the main thread, like a progress report: the answer may come from a question.
        RunEvent([&] { handler(*this, &info); });
    }
    return info.WriteAnyway;
}

// The bitmap belongs to the caller, so the pointer kept in previewInfo_ is meaningful only while
// this call lasts.
void ConverterBase::DoPreviewBitmap(Transcoder& engine, const media::Bitmap& bitmap,
                                    int frameNumber, std::int64_t pts) {
    std::scoped_lock lock(previewLock_);
    const DispatchScope scope(*this);
    previewInfo_ = PreviewInfo{
        .TaskIndex = IndexOf(engine), .Bitmap = &bitmap, .FrameNumber = frameNumber, .PTS = pts};
    if (const auto handler = OnPreviewBitmap.Get()) {
        RunEvent([&] { handler(*this, previewInfo_); });
    }
}

void ConverterBase::DoCustomHook(Transcoder& engine, media::Bitmap& bitmap, int frameNumber,
                                 std::int64_t pts, bool& update, bool& stopHook) {
    std::scoped_lock lock(hookLock_);
    const DispatchScope scope(*this);
    hookInfo_ = HookInfo{.TaskIndex = IndexOf(engine),
                         .Bitmap = &bitmap,
                         .FrameNumber = frameNumber,
                         .PTS = pts,
                         .Update = update,
                         .StopHook = stopHook};
    // Always on the worker: the handler edits the picture the worker is about to encode.
    if (const auto handler = OnCustomHook.Get()) {
        handler(*this, &hookInfo_);
    }
    update = hookInfo_.Update;
    stopHook = hookInfo_.StopHook;
}

// Counting an end, starting the next task and Stop's check all run under terminateLock_ and never
// interleave. While tasks remain, a threaded run starts the next one here; a synchronous run
// leaves that to StartTask's loop. Once none remain, only the end that brings finishedCount_ to
// TasksCount() finishes the run, so with 3 tasks the third end does.
void ConverterBase::DoTerminate(Transcoder& engine) {
    std::scoped_lock lock(terminateLock_);
    const DispatchScope scope(*this);
    if (OnTerminate) {
        terminateInfo_ = TerminateInfo{.TaskIndex = IndexOf(engine),
                                       .Finished = engine.Finished(),
                                       .Exception = engine.Failed(),
                                       .ExceptionMsg = engine.ErrorText(),
                                       .Ran = engine.Ran(),
                                       .Warning = engine.WarningText()};
        RaiseTerminate(terminateInfo_);
    }
    finishedCount_.fetch_add(1);
    if (remaining_.load() > 0) {
        if (threaded_.load()) {
            StartNextTask();  // from the thread of the task that just ended
        }
    } else if (finishedCount_.load() >= TasksCount()) {
        FinishRun();
    }
}

// TaskIndex -1 marks the whole run's end. allDone_ is set whether or not a handler exists.
void ConverterBase::FinishRun() {
    allDone_.store(true);
    if (OnTerminate) {
        terminateInfo_ = TerminateInfo{.TaskIndex = -1,
                                       .Finished = true,
                                       .Exception = false,
                                       .ExceptionMsg = {},
                                       .Ran = false,
                                       .Warning = {}};
        RaiseTerminate(terminateInfo_);
    }
}

// In a threaded run the handler gets a thread of its own, so the reporting worker does not wait on
// it.
void ConverterBase::RaiseTerminate(const TerminateInfo& info) {
    if (threaded_.load()) {
        StartTerminateThread(info);
    } else {
        CallTerminateHandler(info);
    }
}

// Only std::exception is caught; anything else thrown leaves this function.
void ConverterBase::CallTerminateHandler(const TerminateInfo& info) {
    const auto handler = OnTerminate.Get();
    if (!handler) {
        return;
    }
    // The queue must go on whatever the handler does.
    try {
        handler(*this, info);
    } catch (const std::exception& error) {
        media::LoggerInstance().Log(this, media::LogLevel::llError,
                                    std::string("Error occurs OnTerminate: ") + error.what());
    }
}

// Turns are numbered in call order, so handlers run in the order the ends were raised. Each thread
// keeps a reference to its entry, so terminateThreads_ must not move its elements. Finished
// entries are reaped first.
void ConverterBase::StartTerminateThread(const TerminateInfo& info) {
    std::scoped_lock lock(terminateThreadsMutex_);
    JoinEndedTerminateThreads();
    const std::uint64_t turn = turnsIssued_++;
    DoTerminateThread& entry = terminateThreads_.emplace_back();
    entry.thread =
        std::thread([this, info, turn, &entry] { RunTerminateThread(info, turn, entry); });
}

// Turn 2, for example, runs only once turnsDone_ reaches 2. The handler runs outside the mutex.
// Advancing turnsDone_ and notifying wakes the next turn and any waiter in
// WaitForTerminateThreads.
void ConverterBase::RunTerminateThread(const TerminateInfo& info, std::uint64_t turn,
                                       DoTerminateThread& entry) {
    {
        std::unique_lock lock(terminateThreadsMutex_);
        terminateThreadsChanged_.wait(lock, [&] { return turnsDone_ == turn; });
    }
    CallTerminateHandler(info);
    {
        std::scoped_lock lock(terminateThreadsMutex_);
        ++turnsDone_;
        entry.done = true;
    }
    terminateThreadsChanged_.notify_all();
    media::NotifyMainThread();
}

// done is set just before the thread returns, so the join waits only for its last steps.
void ConverterBase::JoinEndedTerminateThreads() {
    for (auto entry = terminateThreads_.begin(); entry != terminateThreads_.end();) {
        if (entry->done) {
            entry->thread.join();
            entry = terminateThreads_.erase(entry);
        } else {
            ++entry;
        }
    }
}

// The calling thread's own entry is skipped and later detached, since a terminate handler may
// reach here on its own thread. The main thread pumps messages while it waits.
void ConverterBase::WaitForTerminateThreads() {
    const auto allDone = [this] {
        for (const DoTerminateThread& entry : terminateThreads_) {
            if (!entry.done && entry.thread.get_id() != std::this_thread::get_id()) {
                return false;
            }
        }
        return true;
    };
    if (media::IsMainThread()) {
        // Their handlers may pass work to the main thread and wait for it.
        media::PumpMessagesUntil([&] {
            std::scoped_lock lock(terminateThreadsMutex_);
            return allDone();
        });
    } else {
        std::unique_lock lock(terminateThreadsMutex_);
        terminateThreadsChanged_.wait(lock, allDone);
    }
    std::scoped_lock lock(terminateThreadsMutex_);
    for (DoTerminateThread& entry : terminateThreads_) {
        if (entry.thread.get_id() == std::this_thread::get_id()) {
            entry.thread.detach();
        } else if (entry.thread.joinable()) {
            entry.thread.join();
        }
    }
    terminateThreads_.clear();
}

}  // namespace quillo::converter
