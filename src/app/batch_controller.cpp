// Batch start: the checked rows of the job list become converter tasks.

#include "app/batch_controller.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "app/conversion_hook.h"
#include "app/job_list.h"
#include "app/output_estimate.h"
#include "converter/converter.h"
#include "converter/partial_output.h"
#include "media/keyframe_search.h"
#include "media/library_bindings.h"
#include "media/logger.h"
#include "profiles/encoder_table.h"
#include "profiles/ini_file.h"
#include "profiles/option_builder.h"
#include "profiles/profile_catalogue.h"
#include "profiles/settings_keys.h"

namespace quillo::app {

namespace {

// Every queued task holds its source open until its turn: a batch of a thousand files would
// run out of descriptors at the usual soft limit of 1024, so the soft limit goes up to the
// hard one.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

profiles::SourceFacts FactsOf(media::MediaProbe& probe) {
    profiles::SourceFacts facts;
    facts.VideoStreamCount = std::max(probe.VideoStreamCount(), 0);
    if (facts.VideoStreamCount > 0) {
        const media::VideoStreamInfo video = probe.GetVideoInfo(probe.FirstVideoStream());
        facts.Picture = video.Picture;
        facts.VideoBitRate = video.BitRate;
        // The average rate: an interlaced stream's base rate may count fields.
        const AVRational rate = probe.Context()->streams[probe.FirstVideoStream()]->avg_frame_rate;
        facts.FrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    }
    if (probe.CoverArtStream() >= 0) {
        facts.CoverArt = probe.GetVideoInfo(probe.CoverArtStream()).Picture;
    }
    facts.HasSound = probe.AudioStreamCount() > 0;
    if (facts.HasSound) {
        const media::AudioStreamInfo audio = probe.GetAudioInfo(probe.FirstAudioStream());
        facts.AudioSampleRate = audio.SampleRate;
        facts.AudioBitRate = audio.BitRate;
        facts.AudioChannels = audio.Channels;
    }
    const AVFormatContext& context = *probe.Context();
    const auto codecName = [&](int index) -> std::string {
        const char* name =
            media::lib::avcodec.avcodec_get_name(context.streams[index]->codecpar->codec_id);
        return name != nullptr ? name : "";
    };
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        facts.Streams.push_back({static_cast<int>(index),
                                 context.streams[index]->codecpar->codec_type,
                                 codecName(static_cast<int>(index))});
    }
    if (facts.VideoStreamCount > 0) {
        facts.VideoCodec = codecName(probe.FirstVideoStream());
    }
    if (facts.HasSound) {
        facts.AudioCodec = codecName(probe.FirstAudioStream());
    }
    return facts;
}

}  // namespace

std::optional<converter::ThreadPriority> ConversionPriority(int setting) {
    switch (setting) {
        case 0:
            return converter::ThreadPriority::tpIdle;
        case 1:
            return converter::ThreadPriority::tpNormal;
        case 2:
            return converter::ThreadPriority::tpLower;
        case 3:
            return converter::ThreadPriority::tpLowest;
        default:
            return std::nullopt;
    }
}

BatchController::BatchController(converter::Converter& converter, JobList& jobs,
                                 profiles::ProfileFiles files, profiles::Prompter& prompter,
                                 SystemServices& system)
    : converter_(converter),
      jobs_(jobs),
      files_(std::move(files)),
      prompter_(prompter),
      system_(system) {
    AttachEvents();
}

BatchController::~BatchController() {
    *alive_ = false;
    DetachEvents();
    converter_.Stop(true);
}

// What a task should convert, by the length the row was added with, and whether its source
// has shrunk since: it is smaller now, or the probe now finds it over a second shorter.
BatchController::TaskLength BatchController::ExpectedLength(const JobRow& row, const JobRecord& job,
                                                            const AVFormatContext& source) {
    TaskLength length;
    const std::int64_t addedUs = std::int64_t{job.Duration} * 1'000'000;
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(job.SourceFile, unknown);
    const bool measured =
        source.duration > 0 && source.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    length.AddedBytes = row.SourceBytes;
    length.Shrank = (!unknown && row.SourceBytes > 0 && bytes < row.SourceBytes) ||
                    (measured && source.duration < addedUs - 1'000'000);
    std::int64_t expected = addedUs - job.StartTime;
    if (job.TrimDuration > 0) {
        expected = std::min(expected, job.TrimDuration);
    }
    length.ExpectedUs = expected > 0 ? expected : -1;
    return length;
}

std::vector<std::filesystem::path> RemoveLeftoverOutputs(
    const std::set<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> removed;
    for (const std::filesystem::path& folder : folders) {
        for (std::filesystem::path& left : converter::RemoveLeftoverParts(folder)) {
            media::LoggerInstance().Log(
                nullptr, media::LogLevel::llWarning,
                "Removed " + left.string() + ", an output an earlier run left unfinished");
            removed.push_back(std::move(left));
        }
    }
    return removed;
}

int BatchController::RowOfTask(int task) const {
    return task >= 0 && task < static_cast<int>(batchIndex_.size()) ? batchIndex_[task] : -1;
}

const JobRecord* BatchController::TaskRecord(int task) const {
    return task >= 0 && task < static_cast<int>(records_.size()) ? &records_[task] : nullptr;
}

BatchStartResult BatchController::Start(const BatchStartOptions& options) {
    if (running_) {
        throw converter::ConverterBusyError("Cannot start a batch while converting.");
    }
    const profiles::IniFile settings(files_.Settings);
    if (const auto priority = ConversionPriority(
            settings.ReadInteger(profiles::settings::Section, profiles::settings::Priority,
                                 profiles::settings::PriorityDefault))) {
        converter_.SetThreadPriority(*priority);
    }
    BatchStartResult result;
    const int checked = jobs_.CheckedCount();
    if (checked == 0) {
        prompter_.Warn("Warning", "Please select a file by clicking the check box!");
        return result;
    }

    bool hooked = false;
    for (int row = 0; row < jobs_.RowCount(); ++row) {
        hooked = hooked || (jobs_.Row(row).Checked && jobs_.Record(row).NeedsFrameHook());
    }
    if (hooked && !hook_) {
        // Made here, on the main thread and before anything is queued, since text watermarks
        // need the GUI application, which may fail to come up.
        hook_ = std::make_unique<ConversionFrameHook>([this](int task) -> const JobRecord* {
            return task >= 0 && task < static_cast<int>(records_.size()) ? &records_[task]
                                                                         : nullptr;
        });
    }
    if (hook_) {
        hook_->Reset();
    }

    RaiseOpenFileLimit();
    batchIndex_.clear();
    batchIndex_.reserve(static_cast<std::size_t>(checked));
    records_.clear();
    records_.reserve(static_cast<std::size_t>(checked));
    lengths_.clear();
    cutNotes_.clear();
    converter_.ClearTasks();
    converter_.SetPreview(options.Pictures);
    converter_.SetPreviewBitmap(options.Pictures);
    const int code = profiles::CurrentFormatCode(files_);
    const std::string extension = "." + profiles::CurrentExtension(files_);
    const std::string zoom = profiles::CurrentZoom(files_);
    // No output exists before its task runs: the book keeps two jobs of one batch from
    // being given the same name.
    profiles::OutputNameBook names;
    const JobList::SaveGroup oneSave(jobs_);
    try {
        for (int row = 0; row < jobs_.RowCount(); ++row) {
            if (!jobs_.Row(row).Checked) {
                continue;
            }
            if (auto reason = QueueJob(row, code, extension, zoom, names)) {
                jobs_.SetProblem(row, *reason);
                result.Skipped.push_back({row, std::move(*reason)});
            }
        }
        // The rows this batch converts forget what an earlier batch left in them.
        for (const int row : batchIndex_) {
            jobs_.SetText(row, JobColumn::Progress, WaitingText);
        }
    } catch (...) {
        converter_.Probe().CloseFile();
        converter_.ClearTasks();
        batchIndex_.clear();
        records_.clear();
        lengths_.clear();
        cutNotes_.clear();
        throw;
    }

    // What a crashed run left half written in these folders is no one's work any more.
    std::set<std::filesystem::path> folders;
    for (const JobRecord& record : records_) {
        folders.insert(record.OutputFile.parent_path());
    }
    result.LeftoversRemoved = RemoveLeftoverOutputs(folders);

    result.Started = true;
    result.Tasks = static_cast<int>(batchIndex_.size());
    running_ = true;
    cancelled_ = false;
    lastJobFinished_ = false;
    finished_ = 0;
    failed_ = result.Skipped;
    warned_.clear();
    stopped_ = 0;
    notStarted_ = 0;
    startedAt_ = std::chrono::steady_clock::now();
    openOutputFolder_ = options.OpenOutputFolder;
    askWhenLowOnSpace_ = options.AskWhenLowOnSpace;
    pausedFor_ = {};
    pausedAt_.reset();
    board_.Reset(result.Tasks);
    shownTask_ = -1;
    fields_ = {};
    percent_ = 0;
    // The last batch's picture is no snapshot of this one.
    previewBitmap_.SetSize(0, 0);
    previewVersion_ = 0;
    if (observer_ != nullptr) {
        observer_->BatchStarted(result.Tasks);
    }
    ChangeButtons({.ListCommands = false, .Pause = true, .Resume = false});
    converter_.StartTask(std::max(options.TasksAtOnce, 1));
    return result;
}

std::optional<std::string> BatchController::QueueJob(int row, int code,
                                                     const std::string& extension,
                                                     const std::string& zoom,
                                                     profiles::OutputNameBook& names) {
    const std::string source = jobs_.Row(row).Caption();
    converter::InputOptions input;
    converter::InitInputOptions(input);
    input.FileName = source;

    media::MediaProbe& probe = converter_.Probe();
    if (!probe.LoadFile(source)) {
        // Nothing to read the source with: the converter would refuse it as well.
        return probe.LastErrorMessage();
    }
    input.FileFormat = probe.FormatName();
    const profiles::SourceFacts facts = FactsOf(probe);
    JobRecord job = jobs_.Record(row);
    if (auto refusal = profiles::ProfileRefusal(files_, code, facts, job.Framing())) {
        probe.CloseFile();
        return refusal;
    }

    input.StartTime = job.StartTime;
    const std::filesystem::path output =
        profiles::MakeOutputFileName(files_, probe.FileName(), extension, prompter_, &names);
    job.ZoomMode = zoom;
    jobs_.SetRecord(row, job);
    // The task's own copy names the file it writes; the row keeps the name it has shown.
    job.OutputFile = output;

    converter::OutputOptions outputOptions;
    converter::InitOutputOptions(outputOptions);
    outputOptions.FileName = output;
    if (job.HasCrop()) {
        outputOptions.CropTop = job.CropTop;
        outputOptions.CropBottom = job.CropBottom;
        outputOptions.CropLeft = job.CropLeft;
        outputOptions.CropRight = job.CropRight;
    }
    if (job.TrimDuration > 0) {
        outputOptions.Duration = job.TrimDuration;
    }
    profiles::BuildProfileOptions(files_, code, job.Framing(), facts, outputOptions, input,
                                  prompter_);
    // A copied picture stream can only start at a key picture: the one at or before the
    // chosen start, with the end where it was. Sound alone starts where it was cut.
    std::string cutNote;
    if (outputOptions.VideoCodec == profiles::CopyEncoder && facts.VideoStreamCount > 0 &&
        job.StartTime > 0) {
        const std::optional<std::int64_t> key = media::KeyframeAtOrBefore(source, job.StartTime);
        const std::int64_t cut = key.value_or(0);
        input.StartTime = key ? *key : converter::TimeNotSet;
        if (outputOptions.Duration != converter::TimeNotSet) {
            outputOptions.Duration += job.StartTime - cut;
        }
        if (cut < job.StartTime) {
            cutNote = KeyframeCutText(cut, job.StartTime);
        }
    }
    // Tags and the creation time go with the sound and picture, into every container that
    // holds them.
    outputOptions.ExtOptions += outputOptions.ExtOptions.empty() ? "" : "\n";
    outputOptions.ExtOptions += "map_meta_data=0:0";

    // How much room the output needs is checked when its turn comes.
    TaskLength length = ExpectedLength(jobs_.Row(row), job, *probe.Context());
    outputOptions.NeededBytes =
        NeededOutputBytes(outputOptions, length.ExpectedUs, probe.Context()->bit_rate);

    const int task = converter_.AddTask(source, &input);
    if (task < 0) {
        probe.CloseFile();
        return converter_.LastErrMsg();
    }
    outputOptions.CustomHook = job.NeedsFrameHook();
    if (!converter_.SetOutputFile(task, output, &outputOptions)) {
        // A task without its output would only fail when it runs.
        std::string reason = converter_.LastErrMsg();
        converter_.RemoveTask(task);
        probe.CloseFile();
        return reason;
    }
    lengths_.push_back(length);
    cutNotes_.push_back(std::move(cutNote));
    probe.CloseFile();
    batchIndex_.push_back(row);
    records_.push_back(std::move(job));
    return std::nullopt;
}

}  // namespace quillo::app
