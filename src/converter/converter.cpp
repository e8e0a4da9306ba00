// The converter's queue: adding tasks and their outputs, removing them, and its properties.

#include "converter/converter.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "converter/task_options.h"
#include "media/library_loader.h"
#include "media/library_set.h"

namespace quillo::converter {

namespace {

// The converters whose dispatch (or run inside StartTask) the calling thread is in.
thread_local std::vector<const ConverterBase*> dispatching;

}  // namespace

// Scopes nest, including scopes of different converters, and each destructor pops the last entry,
// so they must end in the reverse order of their creation.
ConverterBase::DispatchScope::DispatchScope(const ConverterBase& converter) {
    dispatching.push_back(&converter);
}

ConverterBase::DispatchScope::~DispatchScope() {
    dispatching.pop_back();
}

// Searches the whole stack, so a thread inside another converter's dispatch that calls into this
// one still counts as inside it.
bool ConverterBase::InsideDispatch() const {
    return std::find(dispatching.begin(), dispatching.end(), this) != dispatching.end();
}

ConverterBase::ConverterBase() = default;

void ConverterBase::SetLastErrMsg(std::string text) {
    std::scoped_lock lock(lastErrorMutex_);
    lastErrMsg_ = std::move(text);
}

std::string ConverterBase::LastErrMsg() const {
    std::scoped_lock lock(lastErrorMutex_);
    return lastErrMsg_;
}

// Only working_ is checked; a finished run that has not been cleared still refuses, since
// ClearTasks is what resets working_.
void ConverterBase::RefuseWhileWorking(const char* operation) const {
    if (working_.load()) {
        throw ConverterBusyError(std::string("Cannot ") + operation + " while working.");
    }
}

void ConverterBase::SetProgressInterval(int milliseconds) {
    // Values at or below 100 become 100: 50 gives 100, while 250 stays 250.
    progressInterval_.store(milliseconds <= 100 ? 100 : milliseconds);
}

void ConverterBase::UpdatePreviewFlag(int flag, bool on) {
    // The snapshot is taken under the list lock, so ChangePreviewFlag runs on each task without
    // holding that lock.
    for (const TaskPointer& task : Snapshot()) {
        // Only this bit: the engine clears the other itself when its preview fails.
        task->ChangePreviewFlag(flag, on);
    }
}

void ConverterBase::SetPreview(bool value) {
    preview_.store(value);
    UpdatePreviewFlag(PreviewWindowFlag, value);
}

void ConverterBase::SetPreviewBitmap(bool value) {
    previewBitmap_.store(value);
    UpdatePreviewFlag(PreviewBitmapFlag, value);
}

bool ConverterBase::LoadMediaLibraries(const std::filesystem::path& folder) {
    media::LibraryLoader& loader = media::LibraryLoaderInstance();
    // The loader is shared, so the folder must be set before LoadLibraries looks for the files.
    loader.SetLibraryFolder(folder);
    const bool loaded = loader.LoadLibraries(media::ConverterLibrarySet);
    if (!loaded) {
        SetLastErrMsg(loader.LastErrorMessage());
    }
    return loaded;
}

std::vector<ConverterBase::TaskPointer> ConverterBase::Snapshot() const {
    std::scoped_lock lock(listMutex_);
    // A copy of the shared pointers, which keeps every task alive for the caller even if it is
    // removed from the list meanwhile.
    return tasks_;
}

int ConverterBase::TasksCount() const {
    std::scoped_lock lock(listMutex_);
    return static_cast<int>(tasks_.size());
}

std::shared_ptr<TranscodeTask> ConverterBase::Task(int index) const {
    std::scoped_lock lock(listMutex_);
    if (index < 0 || index >= static_cast<int>(tasks_.size())) {
        return nullptr;
    }
    return tasks_[index];
}

int ConverterBase::IndexOf(const Transcoder& engine) const {
    std::scoped_lock lock(listMutex_);
    for (std::size_t index = 0; index < tasks_.size(); ++index) {
        // Matches by address, so an engine already taken off the list gives -1.
        if (tasks_[index].get() == &engine) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

media::MediaProbe* ConverterBase::Probes(int task, int input) const {
    const TaskPointer found = Task(task);
    // Task releases the list lock before Probe is called on the task it returned.
    return found ? found->Probe(input) : nullptr;
}

void ConverterBase::ConnectEvents(TranscodeTask& task) {
    // Each callback captures this, so every event of the task is routed to this converter's Do
    // methods.
    task.SetProgressCallback(
        [this](Transcoder& engine, const ProgressReport& report) { DoProgress(engine, report); });
    task.SetTerminateCallback([this](Transcoder& engine) { DoTerminate(engine); });
    task.SetLowSpaceCallback(
        [this](Transcoder& engine, const LowSpace& space) { return DoLowSpace(engine, space); });
    task.SetPreviewCallback(
        [this](Transcoder& engine, const media::Bitmap& bitmap, int frameNumber,
               std::int64_t time) { DoPreviewBitmap(engine, bitmap, frameNumber, time); });
}

int ConverterBase::AddTask(const std::filesystem::path& file, const InputOptions* options) {
    RefuseWhileWorking("AddTask");
    // Frees tasks retired by earlier calls made from inside a dispatch.
    ReleaseRetiredTasks();
    try {
        // A new engine starts reset, with every option at its default.
        auto task = std::make_shared<TranscodeTask>();
        task->SetOption("v", "1");
        // Copies the current preview properties, so the new task starts in line with them.
        task->SetPreviewFlags((preview_.load() ? PreviewWindowFlag : 0) |
                              (previewBitmap_.load() ? PreviewBitmapFlag : 0));
        if (options != nullptr) {
            // A copy, so the caller's record is never changed; an empty file name is filled in
            // with the file being opened.
            InputOptions stored = *options;
            if (stored.FileName.empty()) {
                stored.FileName = file;
            }
            // InputCount() before OpenInput is the index the new input will take.
            task->StoreInputOptions(task->InputCount(), stored);
            ApplyInputOptions(*task, stored);
        }
        // On failure the task is dropped with its last reference, so it never reaches the list.
        if (!task->OpenInput(file.string())) {
            SetLastErrMsg(task->LastErrorMessage());
            return -1;
        }
        // After a successful open, the new input is the last one.
        task->AttachProbe(task->InputCount() - 1);
        ConnectEvents(*task);
        std::scoped_lock lock(listMutex_);
        // The index is taken under the same lock as the push, so it is the position this task was
        // given.
        tasks_.push_back(std::move(task));
        return static_cast<int>(tasks_.size()) - 1;
    } catch (const std::exception& error) {
        SetLastErrMsg(error.what());
        return -1;
    }
}

bool ConverterBase::SetOutputFile(int index, const std::filesystem::path& file,
                                  const OutputOptions* options) {
    RefuseWhileWorking("SetOutputFile");
    ReleaseRetiredTasks();
    const TaskPointer task = Task(index);
    if (!task) {
        SetLastErrMsg("Task index " + std::to_string(index) + " is out of range (" +
                      std::to_string(TasksCount()) + " tasks)");
        return false;
    }
    if (task->OutputCount() >= MaxFiles) {
        SetLastErrMsg("max output files " + std::to_string(MaxFiles) + " reached");
        return false;
    }
    // OutputCount() before OpenOutput is the index the new output will take; options are stored
    // under it ahead of the open.
    const int slot = task->OutputCount();
    try {
        std::optional<OutputOptions> stored;
        std::optional<OutputSetup> setup;
        if (options != nullptr) {
            stored = *options;
            if (stored->FileName.empty()) {
                stored->FileName = file;
            }
            task->StoreOutputOptions(slot, stored);
            setup.emplace(*stored);
            // Prepare runs before the output is opened, and AddStreams only after OpenOutput
            // succeeds.
            setup->Prepare(*task);
            if (stored->CustomHook) {
                task->SetCustomHook([this](Transcoder& engine, media::Bitmap& bitmap,
                                           int frameNumber, std::int64_t pts, bool& update,
                                           bool& stopHook) {
                    DoCustomHook(engine, bitmap, frameNumber, pts, update, stopHook);
                });
            }
        } else {
            // Clears any options left at this slot, so an output with no options never inherits
            // earlier ones.
            task->StoreOutputOptions(slot, std::nullopt);
        }
        if (task->OpenOutput(file.string(), stored && stored->Join) < 0) {
            SetLastErrMsg(task->LastErrorMessage());
            // The output was not added, so the options stored for its slot are dropped again.
            task->StoreOutputOptions(slot, std::nullopt);
            return false;
        }
        if (setup) {
            setup->AddStreams(*task);
        }
        return true;
    } catch (const std::exception& error) {
        SetLastErrMsg(error.what());
        // If the output was already opened before the exception, it keeps its stored options;
        // otherwise the slot is cleared.
        if (task->OutputCount() <= slot) {
            task->StoreOutputOptions(slot, std::nullopt);
        }
        return false;
    }
}

void ConverterBase::Release(std::vector<TaskPointer> tasks) {
    // Freeing a task waits for its threads, which could deadlock if this thread is one of them, so
    // the tasks are parked in retired_ instead.
    if (InsideDispatch()) {
        // This thread may be running one of these tasks' bodies, or ending one of them.
        std::scoped_lock lock(listMutex_);
        for (TaskPointer& task : tasks) {
            retired_.push_back(std::move(task));
        }
        return;
    }
    tasks.clear();  // each engine waits for its threads
}

void ConverterBase::ReleaseRetiredTasks() {
    if (InsideDispatch()) {
        return;
    }
    std::vector<TaskPointer> retired;
    {
        std::scoped_lock lock(listMutex_);
        // The swap happens under the lock, but the engines are destroyed when retired goes out of
        // scope, after the lock is released.
        retired.swap(retired_);
    }
}

void ConverterBase::RemoveTask(int index) {
    RefuseWhileWorking("RemoveTask");
    ReleaseRetiredTasks();
    std::vector<TaskPointer> removed;
    {
        std::scoped_lock lock(listMutex_);
        if (index < 0 || index >= static_cast<int>(tasks_.size())) {
            throw std::out_of_range("RemoveTask: task index " + std::to_string(index) +
                                    " is out of range (" + std::to_string(tasks_.size()) +
                                    " tasks)");
        }
        // The task is moved out under the lock; later tasks shift down by one index.
        removed.push_back(std::move(tasks_[index]));
        tasks_.erase(tasks_.begin() + index);
    }
    Release(std::move(removed));
}

void ConverterBase::ClearTasks() {
    // A run whose tasks have all ended may be cleared even while working_ is still set.
    if (working_.load() && !allDone_.load()) {
        throw ConverterBusyError("Cannot ClearTasks while working.");
    }
    std::vector<TaskPointer> removed;
    {
        std::scoped_lock lock(listMutex_);
        removed.swap(tasks_);
    }
    SetLastErrMsg({});
    {
        // Reset under the terminate lock, so a terminate dispatch never sees the counters half
        // reset.
        std::scoped_lock lock(terminateLock_);
        finishedCount_.store(0);
        nextTask_.store(-1);
        remaining_.store(0);
        allDone_.store(false);
        threaded_.store(false);
        working_.store(false);
    }
    Release(std::move(removed));
    ReleaseRetiredTasks();
}

}  // namespace quillo::converter
