// quillo-convert: the batch converter without windows, on the same job list, batch core and
// settings files as the desktop program.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/batch_controller.h"
#include "app/global_object.h"
#include "app/job_list.h"
#include "app/progress_text.h"
#include "app/startup_folders.h"
#include "app/system_services.h"
#include "cli/batch_progress_printer.h"
#include "cli/convert_arguments.h"
#include "cli/terminal_prompter.h"
#include "converter/converter.h"
#include "effects/bmp_file.h"
#include "effects/gui_application.h"
#include "effects/text_watermark.h"
#include "effects/watermark_picture.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "media/media_error.h"
#include "media/media_text.h"
#include "profiles/ini_file.h"
#include "profiles/output_naming.h"
#include "profiles/profile_catalogue.h"
#include "profiles/settings_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace quillo;

// Exit statuses: 0 when every file converted and the batch was not stopped, 1 for any failure or a
// stop, and 2 for a command line or setting that could not be applied before conversion began.
constexpr int ExitConverted = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Prints the message and a pointer to --help on standard error, then yields ExitUsage so callers
// can return it directly.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "quillo-convert: %s\nTry quillo-convert --help.\n", message.c_str());
    return ExitUsage;
}

// Prints one line for each catalogue code whose format section exists in the catalogue file; codes
// without a section are skipped silently. The stored current profile is marked with '*'. Group and
// item are taken from the code: 305 gives group 305 / 100 = 3 and item 305 % 100 = 5.
void ListProfiles(const profiles::ProfileFiles& files) {
    const int current = profiles::CurrentFormatCode(files);
    const profiles::IniFile catalogue(files.Catalogue);
    for (const int code : profiles::CatalogueCodes()) {
        if (!catalogue.SectionExists(profiles::FormatSection(code))) {
            continue;
        }
        // Code 1 is the profile a first run starts with; it stands in no group.
        const bool firstRun = code == profiles::DefaultFormatCode;
        const int group = code / 100;
        std::printf("%c %5d  %-26s %s\n", code == current ? '*' : ' ', code,
                    firstRun ? "-" : profiles::GroupText(group).c_str(),
                    firstRun ? profiles::DefaultFormatName
                             : profiles::ProfileText(group, code % 100).c_str());
    }
}

// As a click on the profile's line would store it.
bool StoreProfile(const profiles::ProfileFiles& files, int code) {
    // A code must be among the catalogue codes and also have a section in the catalogue file. If
    // either check fails, the code is reported and the stored profile is left unchanged.
    const auto codes = profiles::CatalogueCodes();
    if (std::find(codes.begin(), codes.end(), code) == codes.end() ||
        !profiles::IniFile(files.Catalogue).SectionExists(profiles::FormatSection(code))) {
        std::fprintf(stderr,
                     "quillo-convert: the profile catalogue %s has no profile with code %d "
                     "(see --list-profiles)\n",
                     files.Catalogue.c_str(), code);
        return false;
    }
    // The stored name is built from the code as in the listing: group code / 100, item code % 100.
    profiles::StoreCurrentProfile(files, code, profiles::ProfileText(code / 100, code % 100));
    return true;
}

// As choosing the folder with Browse would store it; false for a name that is no folder.
bool StoreOutputFolder(const profiles::ProfileFiles& files, const fs::path& given,
                       profiles::Prompter& prompter) {
    // With an error_code, fs::absolute reports failure instead of throwing. lexically_normal
    // removes "." and ".." parts, so the checks and the stored text use one form.
    std::error_code error;
    const fs::path folder = fs::absolute(given, error).lexically_normal();
    // Normalised paths shorter than four characters, such as "/" or "/ab", are refused along with
    // paths that could not be made absolute.
    if (error || folder.string().size() < 4) {
        prompter.Warn("Warning", "The path " + given.string() + " is not a valid directory.");
        return false;
    }
    // A name that exists but is not a directory is refused; a name that does not exist yet goes on
    // to be created.
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
        prompter.Warn("Warning", "The path " + folder.string() + " is not a valid directory.");
        return false;
    }
    fs::create_directories(folder, error);  // a folder that cannot be made fails the test below
    fs::path stored = folder;
    // An unwritable folder still gives true: the user is warned, and the default output folder is
    // stored in place of the given one.
    if (!app::GlobalObject::IsFolderWritable(folder)) {
        prompter.Warn("Warning",
                      "You login as " + app::GlobalObject::UserName() +
                          " .You don't have permission to write to directory:" + folder.string());
        stored = profiles::DefaultOutputFolder();
    }
    // Written to the settings file at once, so the choice lasts beyond this run and is what
    // OutputFolderOf reads back.
    profiles::IniFile(files.Settings)
        .WriteString(profiles::settings::Section, profiles::settings::OutputFolder,
                     stored.string());
    return true;
}

// The edits the command line asks for, as the editing windows would write them.
struct JobEdits {
    const cli::ConvertArguments& arguments;
    std::optional<app::WmRec> text;
    std::optional<app::WmRec> image;
};

// False (after saying why) when the edits cannot apply to this job.
bool ApplyEdits(app::JobList& jobs, int row, const JobEdits& edits) {
    const cli::ConvertArguments& a = edits.arguments;
    app::JobRecord record = jobs.Record(row);
    if (a.trim) {
        const auto [start, length] = *a.trim;
        // Duration is whole seconds, and 0 or less means it is unknown, in which case any start is
        // accepted. With Duration 10, a start of 10.5 passes and a start of 11 is refused.
        if (record.Duration > 0 && start >= record.Duration + 1) {
            std::fprintf(stderr,
                         "quillo-convert: %s: --trim starts at %g s, after its end (%d s)\n",
                         record.SourceFile.c_str(), start, record.Duration);
            return false;
        }
        // Seconds become microseconds, truncated toward zero: 1.5 s gives 1500000.
        record.StartTime = static_cast<std::int64_t>(start * 1e6);
        record.TrimDuration = static_cast<std::int64_t>(length * 1e6);
        // The trimmed-length column text is set from the new length together with the record.
        jobs.SetText(row, app::JobColumn::TrimmedLength, app::LengthText(record.TrimDuration));
    }
    if (a.crop) {
        // The editor stores even source pixels: 4:2:0 pictures cannot be cut at odd lines.
        const auto& [top, bottom, left, right] = *a.crop;
        // Clearing bit 0 rounds down to an even value: 7 becomes 6 and 8 stays 8. The crop and its
        // editor copy get the same value.
        record.CropTop = record.CropEditTop = top & ~1;
        record.CropBottom = record.CropEditBottom = bottom & ~1;
        record.CropLeft = record.CropEditLeft = left & ~1;
        record.CropRight = record.CropEditRight = right & ~1;
    }
    // An option that was not given keeps the record's own value.
    record.Brightness = a.brightness.value_or(record.Brightness);
    record.Contrast = a.contrast.value_or(record.Contrast);
    record.Saturation = a.saturation.value_or(record.Saturation);
    record.Exposure = a.exposure.value_or(record.Exposure);
    std::vector<app::WmRec> items;
    // The image item, when present, goes into the list before the text item.
    for (const auto* item : {&edits.image, &edits.text}) {
        if (*item) {
            app::WmRec placed = **item;
            // Each item lasts to the job's end; an unknown (negative) duration gives 0.
            placed.EndSec = std::max(record.Duration, 0);
            items.push_back(std::move(placed));
        }
    }
    // A job's existing watermarks are replaced only when the command line gave at least one item;
    // otherwise it keeps its own.
    if (!items.empty()) {
        record.ReplaceWatermarks(std::move(items));
    }
    jobs.SetRecord(row, std::move(record));
    return true;
}

// The watermark items of the command line; false (after saying why) when one cannot be made.
bool MakeWatermarks(JobEdits& edits) {
    const cli::ConvertArguments& a = edits.arguments;
    int textTop = 16;
    if (a.watermarkImage) {
        try {
            const media::Bitmap picture =
                effects::DecodeWatermarkPicture(effects::ReadPictureFile(*a.watermarkImage),
                                                *a.watermarkImage)
                    .Pixels;
            app::WmRec image;
            image.Kind = app::WmRec::ImageKind;
            // Made absolute against the current folder, so the item names the same file whatever
            // folder is current later.
            image.ImageFile = fs::absolute(*a.watermarkImage);
            image.ImageLeft = 16;
            image.ImageTop = 16;
            image.ImageWidth = picture.Width();
            image.ImageHeight = picture.Height();
            edits.image = image;
            textTop += picture.Height() + 8;
        } catch (const media::MediaError& error) {
            std::fprintf(stderr, "quillo-convert: --watermark-image: %s\n", error.what());
            return false;
        }
    }
    if (a.watermarkText) {
        try {
            effects::EnsureGuiApplication();
            app::WmRec text;
            text.Kind = app::WmRec::TextKind;
            text.Text = *a.watermarkText;
            text.Font.Size = 26;
            text.Font.Color = 0xFFFFFF;
            const effects::TextSize size = effects::MeasureText(text.Text, text.Font);
            text.TextLeft = 16;
            text.TextTop = textTop;
            text.TextWidth = size.Width;
            text.TextHeight = size.Height;
            edits.text = text;
        } catch (const media::MediaError& error) {
            std::fprintf(stderr, "quillo-convert: --watermark-text: %s\n", error.what());
            return false;
        }
    }
    return true;
}

// Reads the stored output folder, falling back to the default when the settings file has none.
std::string OutputFolderOf(const profiles::ProfileFiles& files) {
    return profiles::IniFile(files.Settings)
        .ReadString(profiles::settings::Section, profiles::settings::OutputFolder,
                    profiles::DefaultOutputFolder().string());
}

// Run counts every reason as a failure except Duplicate, since that file is still converted once.
const char* SkipText(app::SkipReason reason) {
    switch (reason) {
        case app::SkipReason::Folder:
            return "is a folder";
        case app::SkipReason::Duplicate:
            return "is given more than once; converted once";
        case app::SkipReason::Unreadable:
            break;
    }
    // Unreadable, and any other value, ends here.
    return "cannot be read as a media file";
}

// Ctrl-C (or a termination request) asks the batch to stop, on the main thread; a second one
// ends the process at once. Signals are taken by a thread of their own, as a handler could
// not safely reach the main thread.
class InterruptWatcher {
public:
    // Blocks the two signals on the constructing thread before starting the watcher, so the new
    // thread inherits the mask and only sigwait in Watch takes them.
    explicit InterruptWatcher(app::BatchController& batch) : batch_(batch) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this] { Watch(); });
    }
    // Wakes the watcher's sigwait with SIGTERM. Stopping must be called first, or the wake-up
    // would be taken as a user interrupt and post a cancel; Run calls it before this destructor
    // runs at the end of its scope.
    ~InterruptWatcher() {
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    void Stopping() { stopping_ = true; }

private:
    void Watch() {
        // count is the number of signals already taken: the first one posts a cancel, and any
        // later one ends the process.
        for (int count = 0;; ++count) {
            int signal = 0;
            // A failed sigwait or a set stopping flag ends the thread, which is how the
            // destructor's own SIGTERM stops it.
            if (sigwait(&signals_, &signal) != 0 || stopping_) {
                return;
            }
            if (count > 0) {
                // Uses only write and _exit, so stdio buffers and atexit handlers are skipped; 130
                // is the shell convention for an end by SIGINT (128 + 2).
                static const char text[] = "\nquillo-convert: ended at once\n";
                (void)!write(STDERR_FILENO, text, sizeof text - 1);
                _exit(130);
            }
            // The task runs on the main thread, where the batch is used. Cancel is called only
            // while the batch is still running, so a signal after the end does nothing but print.
            media::PostToMainThread([this] {
                std::fputs(
                    "\nquillo-convert: stopping; the outputs being written are finished "
                    "up to here (Ctrl-C again ends at once)\n",
                    stderr);
                if (batch_.Running()) {
                    batch_.Cancel();
                }
            });
            media::NotifyMainThread();
        }
    }

    app::BatchController& batch_;
    sigset_t signals_{};
    // Atomic because the main thread sets it while the watcher thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The order matters. The profile and output folder are written to the settings files before the
// job list and batch are made from them. The watermarks are built before any file is loaded, so a
// bad picture ends the run early. Failures are summed from missing files, skipped inputs, jobs
// whose edits were refused, jobs the batch skipped at start, and the printer's failed count.
int Run(const cli::ConvertArguments& a) {
    cli::TerminalPrompter prompter;
    app::GlobalObject global;
    for (const std::string& warning : global.PrepareConfigFolder()) {
        std::fprintf(stderr, "quillo-convert: %s\n", warning.c_str());
    }
    const profiles::ProfileFiles files = global.Files();
    // Listing ignores every other option and file and always exits 0.
    if (a.listProfiles) {
        ListProfiles(files);
        return ExitConverted;
    }
    if (a.profile && !StoreProfile(files, *a.profile)) {
        return ExitUsage;
    }
    // Runs before any --output-folder is stored, so the given folder is checked separately in
    // StoreOutputFolder.
    app::CheckOutputFolder(files);
    if (a.outputFolder && !StoreOutputFolder(files, *a.outputFolder, prompter)) {
        return ExitUsage;
    }
    JobEdits edits{a, std::nullopt, std::nullopt};
    if (!MakeWatermarks(edits)) {
        return ExitUsage;
    }

    // Library log lines are shown only with --verbose; a newline is added when the text lacks one,
    // so "abc" prints as "abc\n" and "abc\n" prints unchanged.
    media::LoggerInstance().SetOnLog([verbose = a.verbose](const media::MediaComponent*,
                                                           std::uint32_t, media::LogLevel,
                                                           const std::string& text) {
        if (verbose) {
            std::fprintf(stderr, "%s%s", text.c_str(),
                         !text.empty() && text.back() == '\n' ? "" : "\n");
        }
    });

    converter::Converter converter;
    app::JobList jobs(converter, files, prompter);
    int failed = 0;
    std::vector<fs::path> existing;
    // A missing file counts as a failure and is left out. The others are passed as absolute,
    // normalised paths, so "a.mp4" and "./a.mp4" become the same path.
    for (const fs::path& file : a.files) {
        std::error_code error;
        if (!fs::exists(file, error)) {
            std::fprintf(stderr, "quillo-convert: %s: No such file\n", file.c_str());
            ++failed;
        } else {
            existing.push_back(fs::absolute(file, error).lexically_normal());
        }
    }
    const app::AddFilesResult added = jobs.AddFiles(existing);
    // Without the media libraries nothing can run, so the run ends with 1 before any summary is
    // printed.
    if (!added.LibrariesLoaded) {
        std::fprintf(stderr, "quillo-convert: the media libraries could not be loaded: %s\n",
                     added.LibraryError.c_str());
        return ExitFailed;
    }
    for (const app::SkippedFile& skipped : added.Skipped) {
        std::fprintf(stderr, "quillo-convert: %s %s\n", skipped.Path.c_str(),
                     SkipText(skipped.Reason));
        failed += skipped.Reason == app::SkipReason::Duplicate ? 0 : 1;
    }
    // A job whose edits are refused is unchecked, so the batch leaves it out, and it counts as
    // failed.
    for (int row = 0; row < jobs.RowCount(); ++row) {
        if (!ApplyEdits(jobs, row, edits)) {
            jobs.SetChecked(row, false);
            ++failed;
        }
    }
    // When no checked job remains, the run ends with 1 without making a batch.
    if (jobs.CheckedCount() == 0) {
        std::fprintf(stderr, "quillo-convert: nothing to convert\n");
        return ExitFailed;
    }

    app::DesktopSystemServices system;
    app::BatchController batch(converter, jobs, files, prompter, system);
    batch.SetOpenOutputFolder(false);
    // The last argument tells the printer whether standard output is a terminal.
    cli::BatchProgressPrinter printer(jobs, batch, stdout, isatty(STDOUT_FILENO) != 0);
    batch.SetObserver(&printer);
    // Declared after the batch, so it is destroyed first, and its thread stops while the batch
    // still exists.
    InterruptWatcher interrupts(batch);
    const app::BatchStartResult start =
        batch.Start({.TasksAtOnce = a.jobs, .OpenOutputFolder = false, .Pictures = false});
    for (const app::SkippedJob& skipped : start.Skipped) {
        std::fprintf(stderr, "quillo-convert: %s: %s\n", jobs.Row(skipped.Row).Caption().c_str(),
                     skipped.Reason.c_str());
        ++failed;
    }
    // Waits only when the batch started with at least one task; otherwise it goes straight to the
    // summary.
    if (start.Started && start.Tasks > 0) {
        std::printf("converting %d file%s into %s\n", start.Tasks, start.Tasks == 1 ? "" : "s",
                    OutputFolderOf(files).c_str());
        std::fflush(stdout);
        batch.WaitUntilEnded();
    }
    // Must come before the watcher's destructor at the end of Run; see that destructor.
    interrupts.Stopping();
    batch.SetObserver(nullptr);
    failed += printer.Failed();

    const std::string folder = OutputFolderOf(files);
    std::printf("%d converted, %d failed%s in %s; output folder: %s\n", printer.Converted(), failed,
                printer.Cancelled() ? " (stopped)" : "",
                media::FormatClockTime(printer.ElapsedMs() * 1000).c_str(), folder.c_str());
    // A stop by Ctrl-C gives 1 even when no job failed.
    return failed == 0 && !printer.Cancelled() ? ExitConverted : ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread has them blocked and only the watcher
    // takes them; a shell that starts us in the background (or a script) may have set them
    // to be ignored, which would lose the user's Ctrl-C.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    // Parses every argument after the program name.
    const cli::ParsedArguments parsed =
        cli::ParseConvertArguments(std::vector<std::string>(argv + 1, argv + argc));
    // --help wins over a parse error: it prints the usage and exits 0 even when other arguments
    // are wrong.
    if (parsed.arguments.help) {
        std::fputs(cli::ConvertUsage, stdout);
        return ExitConverted;
    }
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    // A full file-size limit gives a write error, not a killed process.
    signal(SIGXFSZ, SIG_IGN);
    // An exception escaping Run is reported with status 1; Run's locals, the watcher among them,
    // have already been destroyed.
    try {
        return Run(parsed.arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillo-convert: %s\n", error.what());
        return ExitFailed;
    }
}
