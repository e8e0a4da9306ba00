// The main window's commands: adding, removing and clearing files, the batch, the output
// folder, the preview's row choice and the small windows.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QWindow>
#include <filesystem>
#include <optional>
#include <vector>

#include "gui/about_window.h"
#include "gui/data_files.h"
#include "gui/file_info_window.h"
#include "gui/folder_checks.h"
#include "gui/job_list_view.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QWindow>
#include "gui/preview_panel.h"
#include "gui/profile_box.h"
#include "gui/progress_window.h"
#include "gui/quillo_application.h"
#include "gui/settings_window.h"
#include "profiles/ini_file.h"
#include "profiles/output_naming.h"
#include "profiles/settings_keys.h"

namespace quillo::gui {

namespace {

namespace fs = std::filesystem;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

fs::path ToPath(const QString& text) {
    return fs::path(text.toStdString());
}

}  // namespace

// The media libraries are loaded before the dialog opens, so no files are picked when adding them
// could never succeed; the Add dialog then starts in the last add folder, or the home folder
// before any add.
void MainWindow::AddCommand() {
    Guarded([this] {
        if (batch_.Running()) {
            return;
        }
        std::string error;
        if (!jobs_.LoadMediaLibraries(&error)) {
            Log(QStringLiteral("The media libraries could not be loaded: ") + FromStd(error));
            Warn(QStringLiteral("Warning"),
                 QStringLiteral("Files cannot be added: the media libraries could not be "
                                "loaded.\n") +
                     FromStd(error));
            return;
        }
        const QString folder = lastAddFolder_.isEmpty() ? QDir::homePath() : lastAddFolder_;
        // Without an OpenFiles function the list is empty, and that is handled exactly like a
        // cancelled dialog.
        const QStringList paths = dialogs_.OpenFiles
                                      ? dialogs_.OpenFiles(this, QStringLiteral("Add files"),
                                                           folder, QtFileFilter(AddDialogFilter()))
                                      : QStringList();
        if (paths.isEmpty()) {
            return;
        }
        // Only the first chosen file sets the next start folder: picking "/home/u/v/a.mp4" and
        // others makes the next dialog open in "/home/u/v".
        lastAddFolder_ = QFileInfo(paths.front()).absolutePath();
        AddFiles(paths);
    });
}

// The chosen folder goes to AddFiles as one path; finding its media files is left to the job list,
// which reports a folder without any as skipped.
void MainWindow::AddFolderCommand() {
    Guarded([this] {
        if (batch_.Running()) {
            return;
        }
        const QString start = lastAddFolder_.isEmpty() ? QDir::homePath() : lastAddFolder_;
        const QString folder =
            dialogs_.ChooseFolder
                ? dialogs_.ChooseFolder(this, QStringLiteral("Add the video and sound files of"),
                                        start)
                : QString();
        if (folder.isEmpty()) {
            return;
        }
        // Unlike AddCommand, the folder itself is remembered, not its parent.
        lastAddFolder_ = folder;
        AddFiles({folder});
    });
}

void MainWindow::AddFiles(const QStringList& paths) {
    Guarded([&] {
        if (batch_.Running() || paths.isEmpty()) {
            return;
        }
        std::vector<fs::path> files;
        files.reserve(static_cast<std::size_t>(paths.size()));
        for (const QString& path : paths) {
            // Rows show absolute paths, so one file is one row however it was named.
            files.push_back(ToPath(QFileInfo(path).absoluteFilePath()));
        }
        // The result says whether the libraries loaded and lists every path that was not added,
        // each with its reason.
        const app::AddFilesResult result = jobs_.AddFiles(files);
        if (!result.LibrariesLoaded) {
            Log(QStringLiteral("The media libraries could not be loaded: ") +
                FromStd(result.LibraryError));
            Warn(QStringLiteral("Warning"),
                 QStringLiteral("Files cannot be added: the media libraries could not be "
                                "loaded.\n") +
                     FromStd(result.LibraryError));
            return;
        }
        // Skipped paths are gathered by reason so that each reason gives at most one warning,
        // however many files it covers.
        QStringList unreadable;
        QStringList emptyFolders;
        for (const app::SkippedFile& skipped : result.Skipped) {
            const QString path = FromStd(skipped.Path.string());
            switch (skipped.Reason) {
                case app::SkipReason::Folder:
                    Log(QStringLiteral("Not added, a folder without video or sound files: ") +
                        path);
                    emptyFolders.push_back(path);
                    break;
                // A duplicate is only logged and never warned about.
                case app::SkipReason::Duplicate:
                    Log(QStringLiteral("Not added, already in the list: ") + path);
                    break;
                case app::SkipReason::Unreadable:
                    Log(QStringLiteral("Not added, not readable as a media file: ") + path);
                    unreadable.push_back(path);
                    break;
            }
        }
        if (!emptyFolders.isEmpty()) {
            Warn(QStringLiteral("Warning"),
                 QStringLiteral("No video or sound files were found in:\n") +
                     emptyFolders.join(QLatin1Char('\n')));
        }
        if (!unreadable.isEmpty()) {
            Warn(QStringLiteral("Warning"),
                 (unreadable.size() == 1
                      ? QStringLiteral("This file cannot be read as a video or audio file and "
                                       "was not added:\n")
                      : QStringLiteral("These files cannot be read as video or audio files and "
                                       "were not added:\n")) +
                     unreadable.join(QLatin1Char('\n')));
        }
        list_->setFocus();
        // playAfterAdd_ is set by PlayCommand on an empty list and is cleared only here, once the
        // list holds rows.
        if (playAfterAdd_ && !jobs_.Empty()) {
            playAfterAdd_ = false;
            // With no selection Selected() is -1, which becomes row 0.
            PlayRow(std::max(jobs_.Selected(), 0));
        }
    });
}

void MainWindow::RemoveCommand() {
    Guarded([this] {
        // RemoveRows returning false ends the command; the preview is stopped only when the
        // removal left the list empty.
        if (batch_.Running() || !jobs_.RemoveRows(list_->SelectedRows())) {
            return;
        }
        if (jobs_.Empty()) {
            StopPreview();
        }
    });
}

void MainWindow::ClearCommand() {
    Guarded([this] {
        if (batch_.Running() || jobs_.Empty()) {
            return;
        }
        jobs_.Clear();
        StopPreview();
    });
}

void MainWindow::UndoCommand() {
    Guarded([this] {
        if (!batch_.Running()) {
            // The rows UndoRemove brings back become the selection.
            list_->SelectRows(jobs_.UndoRemove());
        }
    });
}

void MainWindow::StartCommand() {
    Guarded([this] {
        if (batch_.Running() || jobs_.Empty()) {
            return;
        }
        if (jobs_.CheckedCount() == 0) {
            batch_.Start();  // it only says that no row is checked
            return;
        }
        // The preview is stopped before any conversion starts.
        StopPreview();
        ProgressWindow& progress = EnsureProgressWindow();
        // The progress window is made on first use and kept, and observes every batch started from
        // here.
        batch_.SetObserver(&progress);
        const app::BatchStartResult result =
            batch_.Start({.TasksAtOnce = 1, .AskWhenLowOnSpace = true});
        // A batch that did not start shows no progress window and logs nothing.
        if (!result.Started) {
            return;
        }
        // Each job left out of the batch is logged with its row's caption and the reason given.
        for (const app::SkippedJob& skipped : result.Skipped) {
            Log(QStringLiteral("Not converted: %1: %2")
                    .arg(FromStd(jobs_.Row(skipped.Row).Caption()), FromStd(skipped.Reason)));
        }
        // Commands are updated both before and after the modal run, so the buttons follow the
        // batch running and then ending.
        UpdateCommands();
        progress.RunModal();
        UpdateCommands();
        // The summary and any close asked for wait until RunModal returns.
        ShowBatchSummary();
        if (closeAfterBatch_) {
            // The flag is cleared before close(), so the close it asked for is carried out once.
            closeAfterBatch_ = false;
            close();
        }
    });
}

void MainWindow::BrowseCommand() {
    Guarded([this] {
        const QString title = FromStd(global_.Title());
        QString start = outputFolder_->text();
        QString folder;
        // The picker is shown again while the choice is read-only storage, starting in the refused
        // folder; a cancel ends the command at any round.
        for (;;) {
            folder =
                dialogs_.ChooseFolder
                    ? dialogs_.ChooseFolder(this, QStringLiteral("Select the output folder"), start)
                    : QString();
            if (folder.isEmpty()) {
                return;
            }
            // cleanPath lets "/out/" and "/out" compare equal below, and drops "." parts.
            folder = QDir::cleanPath(folder);
            // Without an IsReadOnlyStorage function every folder is accepted.
            if (!dialogs_.IsReadOnlyStorage || !dialogs_.IsReadOnlyStorage(folder)) {
                break;
            }
            // As the picker would stay open: choose again, or cancel.
            Inform(title, QStringLiteral("Output folder cannot be located in CD-ROM.Please "
                                         "select another folder."));
            start = folder;
        }
        // Choosing the folder already shown stores and logs nothing.
        if (folder == outputFolder_->text()) {
            return;
        }
        // AcceptChosenFolder may refuse the folder (no value) and otherwise gives the path to
        // store; it gets the message function for anything it shows.
        const std::optional<fs::path> stored = AcceptChosenFolder(folder, messages_);
        if (!stored) {
            return;
        }
        // The setting is written before the field changes, so the field shows only stored folders.
        profiles::IniFile(global_.SettingsFile())
            .WriteString(profiles::settings::Section, profiles::settings::OutputFolder,
                         stored->string());
        outputFolder_->setText(FromStd(stored->string()));
        Log(QStringLiteral("Output folder: ") + outputFolder_->text());
    });
}

void MainWindow::OpenCommand() {
    Guarded([this] {
        // The folder opened is the stored setting (its default when unset), not the field's text.
        const std::string folder =
            profiles::IniFile(global_.SettingsFile())
                .ReadString(profiles::settings::Section, profiles::settings::OutputFolder,
                            profiles::DefaultOutputFolder().string());
        // A field of two characters or fewer opens nothing.
        if (outputFolder_->text().size() <= 2) {
            return;
        }
        // The error_code overload keeps a failing check from throwing; any failure counts as no
        // folder.
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            Inform(FromStd(global_.Title()),
                   QStringLiteral("The output folder %1 does not exist yet. It is made when the "
                                  "first file is converted.")
                       .arg(FromStd(folder)));
            return;
        }
        // A false OpenFolder only warns; the command has no other effect.
        if (!system_.OpenFolder(folder)) {
            Warn(QStringLiteral("Warning"),
                 QStringLiteral("The folder %1 could not be shown: no file manager answered.")
                     .arg(FromStd(folder)));
        }
    });
}

void MainWindow::StopPreview() {
    preview_->Stop();
}

void MainWindow::PlayCommand() {
    Guarded([this] {
        // Navigation is updated even when the preview then cannot play.
        UpdateNavigation();
        std::string error;
        if (!preview_->EnsureLibraries(error)) {
            Log(QStringLiteral("The preview cannot play: ") + FromStd(error));
            return;
        }
        // On an empty list the Add dialog opens instead, and the flag makes AddFiles play the
        // first file once something is added.
        if (jobs_.Empty()) {
            playAfterAdd_ = true;
            AddCommand();
            return;
        }
        // No selection (-1) plays row 0.
        PlayRow(jobs_.Selected() >= 0 ? jobs_.Selected() : 0);
    });
}

void MainWindow::PlayRow(int row) {
    Guarded([this, row] {
        // A row outside 0..RowCount()-1 is ignored, so Previous and Next need no bounds of their
        // own past their own checks.
        if (row < 0 || row >= jobs_.RowCount()) {
            return;
        }
        // The row is selected before the library check, so the selection moves even when nothing
        // plays.
        jobs_.Select(row);
        UpdateNavigation();
        std::string error;
        if (!preview_->EnsureLibraries(error)) {
            Log(QStringLiteral("The preview cannot play: ") + FromStd(error));
            return;
        }
        // The caption is used as the file's path; AddFiles stores absolute paths, which rows show.
        preview_->PlayFile(ToPath(FromStd(jobs_.Row(row).Caption())));
    });
}

void MainWindow::PreviousCommand() {
    // No selection counts as row 0, which has no previous row; with row 3 selected, row 2 plays.
    const int focused = std::max(jobs_.Selected(), 0);
    if (focused > 0) {
        PlayRow(focused - 1);
    }
}

void MainWindow::NextCommand() {
    // No selection counts as row 0, so with three rows row 1 plays; with row 2 of three selected
    // nothing plays.
    const int focused = std::max(jobs_.Selected(), 0);
    if (focused + 1 < jobs_.RowCount()) {
        PlayRow(focused + 1);
    }
}

void MainWindow::ProfileSettings() {
    Guarded([this] {
        // The editor's list opens with the groups as this one shows them.
        profileBox_->SaveState();
        if (!settingsWindow_) {
            // Made once and kept; its message callback answers false when no message function is
            // set.
            settingsWindow_ = std::make_unique<SettingsWindow>(
                global_.Files(),
                [this](const MessageRequest& request) { return messages_ && messages_(request); },
                this);
        }
        // The profile box is rebuilt only when the editor was accepted.
        if (settingsWindow_->exec() == QDialog::Accepted) {
            profileBox_->Build();
        }
    });
}

void MainWindow::ShowFileInformation() {
    Guarded([this] {
        // The preview stops even when no row is selected and nothing is shown.
        StopPreview();
        const int row = jobs_.Selected();
        if (row < 0) {
            return;
        }
        if (!fileInfoWindow_) {
            fileInfoWindow_ = std::make_unique<FileInfoWindow>(this);
        }
        const std::string source = jobs_.Row(row).Caption();
        // When the file gives no information a warning is shown instead of the window, which is
        // still kept for the next call.
        if (!fileInfoWindow_->ShowFile(source)) {
            Warn(QStringLiteral("Warning"),
                 QStringLiteral("No information can be read from %1.").arg(FromStd(source)));
            return;
        }
        fileInfoWindow_->exec();
    });
}

void MainWindow::ShowAbout() {
    // Made once; the version text is trimmed and given one leading space.
    if (!aboutWindow_) {
        aboutWindow_ = std::make_unique<AboutWindow>(
            FromStd(global_.Title()), FromStd(global_.VersionText()).trimmed().prepend(' '), this);
    }
    aboutWindow_->exec();
}

void MainWindow::ShowHelp() {
    // The guide is loaded only when the window is first made; after a failed load no window is
    // kept, so the next call tries again.
    if (!helpWindow_) {
        QString guide;
        if (!HelpWindow::LoadGuide(guide)) {
            Warn(QStringLiteral("Warning"),
                 QStringLiteral("The user guide (user-guide.md) is missing from the program's "
                                "data folder."));
            return;
        }
        helpWindow_ = std::make_unique<HelpWindow>(guide, this);
    }
    // Asked from a modal editor, the guide must come in front of it and take clicks, which a
    // window of the blocked main window never would: it is modal itself until closed, and
    // kept above the editor. Asked from the main window, it stays beside it.
    QWidget* modal = QApplication::activeModalWidget();
    // When the help window is itself the active modal widget it is treated as asked from the main
    // window, so it becomes non-modal again.
    if (modal == helpWindow_.get()) {
        modal = nullptr;
    }
    const Qt::WindowModality modality = modal != nullptr ? Qt::ApplicationModal : Qt::NonModal;
    QWidget* above = modal != nullptr ? modal : this;
    // winId() makes the native window exist, so windowHandle() is not null below.
    helpWindow_->winId();  // the native window the stacking is set on
    // Modality and stacking parent change only when they differ from what is asked, since a change
    // needs the window hidden.
    if (helpWindow_->windowModality() != modality ||
        helpWindow_->windowHandle()->transientParent() != above->windowHandle()) {
        helpWindow_->hide();  // modality changes only while hidden
        helpWindow_->setWindowModality(modality);
        // The parent needs a native window too before its handle can be set as transient parent.
        above->winId();
        helpWindow_->windowHandle()->setTransientParent(above->windowHandle());
    }
    // Showing, raising and activating together bring the guide in front each time it is asked for,
    // even when it was already open.
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

}  // namespace quillo::gui
