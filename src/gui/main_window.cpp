/*
 * Builds the converter's main window and wires its parts: the job list (a JobListView over a
 * JobListModel on jobs_), the preview panel, the profile and output-folder controls, the log, and
 * menus opened from header buttons. Commands act on jobs_ and batch_. After list or selection
 * changes, UpdateCommands and UpdateNavigation recompute which buttons, menu entries and preview
 * arrows are enabled, from jobs_.Selected(), jobs_.Empty() and batch_.Running(). Batch events
 * reach BatchRelay after the progress window; the relay logs failures and the batch's end, keeps
 * the summary and passes each event on to batchListener_. Closing cancels a running batch first,
 * and ShutDown runs at most once.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/startup_folders.h"
#include "gui/about_window.h"
#include "gui/batch_summary_window.h"
#include "gui/desktop_services.h"
#include "gui/file_info_window.h"
#include "gui/job_list_model.h"
#include "gui/job_list_view.h"
#include "gui/preference_window.h"
#include "gui/preview_panel.h"
#include "gui/profile_box.h"
#include "gui/progress_window.h"
#include "gui/settings_window.h"
#include "gui/skin.h"
#include "gui/trim_window.h"
#include "media/logger.h"
#include "media/main_thread.h"

namespace quillo::gui {

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The shared toolbar and settings button: command icon at 16 pixels, objectName from name, a
// tooltip, and ownership through parent.
QPushButton* CommandButton(const QString& text, const char* name, CommandIcon icon,
                           const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(MakeCommandIcon(icon), text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setToolTip(tip);
    button->setIconSize(QSize(16, 16));
    return button;
}

}  // namespace

// Qt's file dialogs wrapped as replaceable functions, with the IsReadOnlyStorage check carried
// alongside.
FileDialogs NativeFileDialogs() {
    FileDialogs dialogs;
    dialogs.OpenFiles = [](QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) {
        // The descriptions of the filter carry their patterns already.
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter, nullptr,
                                             QFileDialog::HideNameFilterDetails);
    };
    // Lists folders only; a cancelled dialog returns an empty string.
    dialogs.ChooseFolder = [](QWidget* parent, const QString& caption, const QString& folder) {
        return QFileDialog::getExistingDirectory(parent, caption, folder,
                                                 QFileDialog::ShowDirsOnly);
    };
    dialogs.IsReadOnlyStorage = &IsReadOnlyStorage;
    return dialogs;
}

// Follows every batch after the progress window: the list commands, the errors of failed
// jobs and the end of the batch in the log, and the window's own listener.
class MainWindow::BatchRelay final : public app::BatchObserver {
public:
    explicit BatchRelay(MainWindow& window) : window_(window) {}

    // Each method forwards to batchListener_ only when one is set; the window's own work, where
    // there is any, happens either way.
    void BatchStarted(int tasks) override {
        if (auto* next = window_.batchListener_) {
            next->BatchStarted(tasks);
        }
    }
    void ProgressChanged(int task, int row, const app::ProgressFields& fields,
                         std::optional<int> percent) override {
        if (auto* next = window_.batchListener_) {
            next->ProgressChanged(task, row, fields, percent);
        }
    }
    void ProgressReported(int task, int row, const converter::ProgressInfo& info) override {
        if (auto* next = window_.batchListener_) {
            next->ProgressReported(task, row, info);
        }
    }
    // Command availability depends on batch_.Running(), so it is recomputed on every button change
    // before forwarding.
    void ButtonsChanged(const app::BatchButtons& buttons) override {
        window_.UpdateCommands();
        if (auto* next = window_.batchListener_) {
            next->ButtonsChanged(buttons);
        }
    }
    void JobEnded(int task, int row, bool finished, const std::string& error) override {
        // Logs only jobs that did not finish and carry an error, and only for rows still in the
        // list, since Row(row) needs a valid index. Example: row 3 in a 2-row list is not logged
        // but is still forwarded.
        if (!finished && !error.empty() && row >= 0 && row < window_.jobs_.RowCount()) {
            window_.Log(QStringLiteral("Not converted: %1: %2")
                            .arg(FromStd(window_.jobs_.Row(row).Caption()), FromStd(error)));
        }
        if (auto* next = window_.batchListener_) {
            next->JobEnded(task, row, finished, error);
        }
    }
    void BatchEnded(const app::BatchSummary& summary) override {
        // Kept for ShowBatchSummary, which takes it out and clears it.
        window_.lastSummary_ = summary;
        // Example: 3 of 5 converted with a cancel logs "Batch ended: 3 of 5 converted, cancelled".
        window_.Log(QStringLiteral("Batch ended: %1 of %2 converted%3")
                        .arg(summary.Finished)
                        .arg(summary.Tasks)
                        .arg(summary.Cancelled ? QStringLiteral(", cancelled") : QString()));
        window_.UpdateCommands();
        if (auto* next = window_.batchListener_) {
            next->BatchEnded(summary);
        }
    }

private:
    MainWindow& window_;
};

// Uses the given system services, or owns GuiSystemServices when none are passed. jobs_ and batch_
// are handed the converter, the configuration's files and prompter_, and batch_ also gets system_.
MainWindow::MainWindow(app::SystemServices* system, QWidget* parent)
    : QMainWindow(parent),
      ownSystem_(system == nullptr ? std::make_unique<GuiSystemServices>() : nullptr),
      system_(system == nullptr ? *ownSystem_ : *system),
      messages_(MessageBoxesFor(this)),
      prompter_(messages_),
      dialogs_(NativeFileDialogs()),
      jobs_(converter_, global_.Files(), prompter_),
      batch_(converter_, jobs_, global_.Files(), prompter_, system_),
      relay_(std::make_unique<BatchRelay>(*this)) {
    setObjectName(QStringLiteral("MainWindow"));
    // The log is not open yet: what could not be brought up to date is shown once it is.
    const std::vector<std::string> configWarnings = global_.PrepareConfigFolder();
    global_.SetVersionText(app::GlobalObject::BuildVersionText());
    setWindowTitle(FromStd(global_.Title()));
    setWindowIcon(ApplicationIcon());
    // Pictures of the running conversion come as bitmaps for the progress window.
    converter_.SetPreview(true);
    converter_.SetPreviewBitmap(true);

    // model_ and preview_ must exist before BuildWindow, which places them in the splitter.
    model_ = std::make_unique<JobListModel>(jobs_);
    preview_ = std::make_unique<PreviewPanel>(global_.Files(), this);
    // BuildWindow creates the header's menus and list_, so BuildMenus and ConnectList have to run
    // after it.
    BuildWindow();
    BuildMenus();
    ConnectList();
    ConnectPreview();

    // Lines are queued for the main thread and may arrive after the window has gone: they
    // reach the log only through a guarded pointer.
    auto sink = std::make_shared<QPointer<QPlainTextEdit>>(log_);
    media::LoggerInstance().SetOnLog([sink](const media::MediaComponent*, std::uint32_t,
                                            media::LogLevel, const std::string& text) {
        // The text is trimmed when the logger calls back; the empty check runs once the line
        // reaches the main thread.
        media::PostToMainThread([sink, line = FromStd(text).trimmed()] {
            if (QPlainTextEdit* log = sink->data(); log != nullptr && !line.isEmpty()) {
                log->appendPlainText(line);
            }
        });
    });

    for (const std::string& warning : configWarnings) {
        Log(FromStd(warning));
    }

    // The player's libraries load now; a failure only shows in the log, and the preview
    // stays unusable until they load.
    if (std::string error; !preview_->EnsureLibraries(error)) {
        Log(QStringLiteral("The preview cannot play: ") + FromStd(error));
    }
    // Fills the read-only folder field; RestoreJobs reads the field back to find leftover outputs,
    // so this has to come first.
    outputFolder_->setText(FromStd(app::CheckOutputFolder(global_.Files()).string()));
    app::CheckSnapshotFolder(global_.Files());
    RestoreJobs();
    UpdateCommands();
    UpdateNavigation();
    // Initial size; BuildWindow set the minimum of 780 by 500.
    resize(1110, 660);
}

// Clears the log callback first so no new lines are posted, runs ShutDown (a no-op when closeEvent
// already ran it), and detaches the batch observer.
MainWindow::~MainWindow() {
    media::LoggerInstance().SetOnLog({});
    ShutDown();
    batch_.SetObserver(nullptr);
    // The preview goes first, while everything it might still reach is whole.
    preview_->disconnect(this);
    preview_.reset();
}

void MainWindow::BuildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildHeader());

    auto* body = new QWidget(central);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(12, 10, 12, 12);
    bodyLayout->setSpacing(10);
    bodyLayout->addWidget(BuildToolbar());

    auto* splitter = new QSplitter(Qt::Horizontal, body);
    splitter->setObjectName(QStringLiteral("splList"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(10);
    list_ = new JobListView(splitter);
    // setModel sizes the columns and creates the selection model that ConnectList connects to.
    list_->setModel(model_.get());
    list_->setMinimumWidth(380);
    splitter->addWidget(list_);
    // The panel is parented to the splitter while preview_ still holds it. The destructor's reset
    // deletes it first, which also takes it out of the splitter.
    preview_->setParent(splitter);
    preview_->setMinimumWidth(300);
    splitter->addWidget(preview_.get());
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // The list's columns need the wider part to show names whole.
    splitter->setSizes({730, 360});
    bodyLayout->addWidget(splitter, 1);
    bodyLayout->addWidget(BuildSettingsArea());

    log_ = new QPlainTextEdit(body);
    log_->setObjectName(QStringLiteral("memLog"));
    log_->setReadOnly(true);
    // Blocks beyond 5000 are dropped from the top.
    log_->setMaximumBlockCount(5000);
    // Hidden from the start; Log still appends to it.
    log_->hide();
    bodyLayout->addWidget(log_);
    layout->addWidget(body, 1);
    setCentralWidget(central);
    setMinimumSize(780, 500);
}

// Creates the title, the three menus (filled later by BuildMenus) and the header buttons.
// BuildMenus looks the buttons up by objectName to attach keys and tooltips.
QWidget* MainWindow::BuildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 6, 10, 6);
    layout->setSpacing(4);
    auto* picture = new QLabel(header);
    picture->setPixmap(ApplicationIcon().pixmap(28, 28));
    layout->addWidget(picture);
    title_ = new QLabel(FromStd(global_.Title() + global_.VersionText()).trimmed(), header);
    title_->setObjectName(QStringLiteral("lblTitle"));
    layout->addWidget(title_);
    layout->addStretch(1);

    const auto menuButton = [&](const QString& text, const char* name) {
        auto* button = new QToolButton(header);
        button->setObjectName(QString::fromUtf8(name));
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        return button;
    };
    fileMenu_ = new QMenu(this);
    fileMenu_->setObjectName(QStringLiteral("mnuFile"));
    editMenu_ = new QMenu(this);
    editMenu_->setObjectName(QStringLiteral("mnuEdit"));
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("mnuHelp"));
    // File and Edit open their menus on press; Preference is a plain button, and Help gets its
    // menu below.
    for (auto [button, menu] :
         {std::pair{menuButton(QStringLiteral("File"), "btnFile"), fileMenu_},
          std::pair{menuButton(QStringLiteral("Edit"), "btnEdit"), editMenu_}}) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
    }
    QToolButton* preference = menuButton(QStringLiteral("Preference"), "btnPreference");
    connect(preference, &QToolButton::clicked, this, &MainWindow::ShowPreferences);
    QToolButton* help = menuButton(QStringLiteral("Help"), "btnHelp");
    help->setMenu(helpMenu_);
    help->setPopupMode(QToolButton::InstantPopup);
    return header;
}

QWidget* MainWindow::BuildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnlToolbar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    add_ = CommandButton(QStringLiteral("Add"), "btnAdd", CommandIcon::Add,
                         QStringLiteral("Add video or audio files to the list"), bar);
    remove_ = CommandButton(QStringLiteral("Remove"), "btnRemove", CommandIcon::Remove,
                            QStringLiteral("Remove the selected files from the list"), bar);
    clear_ = CommandButton(QStringLiteral("Clear"), "btnClear", CommandIcon::Clear,
                           QStringLiteral("Remove every file from the list"), bar);
    start_ = CommandButton(QStringLiteral("Start"), "btnStart", CommandIcon::Start,
                           QStringLiteral("Convert the checked files"), bar);
    start_->setMinimumWidth(110);
    layout->addWidget(add_);
    layout->addWidget(remove_);
    layout->addWidget(clear_);
    // The stretch pushes Start to the right end, away from the list commands.
    layout->addStretch(1);
    layout->addWidget(start_);
    connect(add_, &QPushButton::clicked, this, &MainWindow::AddCommand);
    connect(remove_, &QPushButton::clicked, this, &MainWindow::RemoveCommand);
    connect(clear_, &QPushButton::clicked, this, &MainWindow::ClearCommand);
    connect(start_, &QPushButton::clicked, this, &MainWindow::StartCommand);
    return bar;
}

// Column 1 stretches, so the profile box and the folder field take the spare width. Settings spans
// columns 2 and 3 to line up with Browse and Open below it.
QWidget* MainWindow::BuildSettingsArea() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("pnlSettings"));
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    auto* profileLabel = new QLabel(QStringLiteral("Output profile:"), area);
    profileLabel->setObjectName(QStringLiteral("lblCaption"));
    grid->addWidget(profileLabel, 0, 0);
    profileBox_ = new ProfileBox(global_.Files(), area);
    grid->addWidget(profileBox_, 0, 1);
    auto* settings = CommandButton(QStringLiteral("Settings"), "btnSettings", CommandIcon::Settings,
                                   QStringLiteral("Encoder settings of the current profile"), area);
    grid->addWidget(settings, 0, 2, 1, 2);
    connect(settings, &QPushButton::clicked, this, &MainWindow::ProfileSettings);
    connect(profileBox_, &ProfileBox::profileChosen, this, [this](int code, const QString& name) {
        Log(QStringLiteral("Profile %1: %2").arg(code).arg(name));
    });

    auto* folderLabel = new QLabel(QStringLiteral("Output folder:"), area);
    folderLabel->setObjectName(QStringLiteral("lblCaption"));
    grid->addWidget(folderLabel, 1, 0);
    outputFolder_ = new QLineEdit(area);
    outputFolder_->setObjectName(QStringLiteral("edtOutputDir"));
    outputFolder_->setReadOnly(true);
    grid->addWidget(outputFolder_, 1, 1);
    auto* browse =
        CommandButton(QStringLiteral("Browse"), "btnBrowse", CommandIcon::Browse,
                      QStringLiteral("Choose the folder the converted files go to"), area);
    auto* open = CommandButton(QStringLiteral("Open"), "btnOpen", CommandIcon::Open,
                               QStringLiteral("Show the output folder in the file manager"), area);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(open, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(browse, &QPushButton::clicked, this, &MainWindow::BrowseCommand);
    connect(open, &QPushButton::clicked, this, &MainWindow::OpenCommand);
    return area;
}

// entry adds an action to a menu and connects it to a member or lambda. keyed adds the action to
// the window too, so its shortcut works without the menu being open.
void MainWindow::BuildMenus() {
    const auto entry = [this](QMenu* menu, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // The File menu's keys work in the whole window, the menu only shows them.
    const auto keyed = [this](QAction* action, const QKeySequence& key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    };
    // Add, Remove, Clear and Start must stay the File menu's first four entries, in that order,
    // because UpdateCommands enables them by position.
    keyed(entry(fileMenu_, QStringLiteral("&Add"), &MainWindow::AddCommand), QKeySequence::Open);
    keyed(entry(fileMenu_, QStringLiteral("&Remove"), &MainWindow::RemoveCommand),
          QKeySequence::Delete);
    entry(fileMenu_, QStringLiteral("&Clear"), &MainWindow::ClearCommand);
    keyed(entry(fileMenu_, QStringLiteral("&Start"), &MainWindow::StartCommand),
          QKeySequence(Qt::CTRL | Qt::Key_Return));
    fileMenu_->addSeparator();
    keyed(entry(fileMenu_, QStringLiteral("Add a &Folder..."), &MainWindow::AddFolderCommand),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    keyed(entry(fileMenu_, QStringLiteral("Se&ttings"), &MainWindow::ProfileSettings),
          QKeySequence(Qt::CTRL | Qt::Key_P));
    keyed(entry(fileMenu_, QStringLiteral("&Exit"), &MainWindow::close), QKeySequence::Quit);

    // The editors' keys too, for the selected row.
    keyed(entry(editMenu_, QStringLiteral("&Crop"), &MainWindow::CropCommand),
          QKeySequence(Qt::CTRL | Qt::Key_R));
    keyed(entry(editMenu_, QStringLiteral("&Trim"), &MainWindow::TrimCommand),
          QKeySequence(Qt::CTRL | Qt::Key_T));
    keyed(entry(editMenu_, QStringLiteral("&Video Effect && Water Mark"),
                &MainWindow::WatermarkCommand),
          QKeySequence(Qt::CTRL | Qt::Key_E));
    editMenu_->addSeparator();
    // The File menu's commands again, with their keys shown; the keys work through the File
    // menu's entries, these only while the menu is open.
    const auto shown = [](QAction* action, const QKeySequence& key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    };
    shown(entry(editMenu_, QStringLiteral("&Add"), &MainWindow::AddCommand), QKeySequence::Open);
    shown(entry(editMenu_, QStringLiteral("&Remove"), &MainWindow::RemoveCommand),
          QKeySequence::Delete);
    entry(editMenu_, QStringLiteral("&Clear"), &MainWindow::ClearCommand);
    // Undo gets a window-wide key like the editors, but UpdateEditMenu enables it from CanUndo
    // instead of the row rule.
    undo_ = entry(editMenu_, QStringLiteral("&Undo"), &MainWindow::UndoCommand);
    undo_->setObjectName(QStringLiteral("actUndo"));
    keyed(undo_, QKeySequence::Undo);
    shown(entry(editMenu_, QStringLiteral("&Start"), &MainWindow::StartCommand),
          QKeySequence(Qt::CTRL | Qt::Key_Return));
    editMenu_->addSeparator();
    // The list's own keys, for the selected rows.
    shown(entry(editMenu_, QStringLiteral("C&heck or uncheck"),
                [this] { list_->ToggleSelectedChecks(); }),
          QKeySequence(Qt::Key_Space));
    shown(entry(editMenu_, QStringLiteral("Copy the r&eason"), [this] { list_->CopyReasons(); }),
          QKeySequence::Copy);
    editMenu_->addSeparator();
    keyed(entry(editMenu_, QStringLiteral("Video &Information"), &MainWindow::ShowFileInformation),
          QKeySequence(Qt::CTRL | Qt::Key_I));
    // Enabled states are refreshed right before the Edit menu shows.
    connect(editMenu_, &QMenu::aboutToShow, this, &MainWindow::UpdateEditMenu);

    keyed(entry(helpMenu_, QStringLiteral("&Help"), &MainWindow::ShowHelp),
          QKeySequence::HelpContents);
    helpMenu_->addSeparator();
    entry(helpMenu_, QStringLiteral("&About"), &MainWindow::ShowAbout);

    // The header's buttons stand for a menu bar: Alt and their first letter, or F10 for the
    // first, open them from the keyboard.
    const auto opener = [this](const QList<QKeySequence>& keys, const char* button, auto open) {
        auto* action = new QAction(this);
        // button + 3 skips the first three letters of the button's name, so "btnFile" gives
        // "actOpenFile".
        action->setObjectName(QStringLiteral("actOpen") + QString::fromUtf8(button + 3));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, open);
        addAction(action);
        // The tooltip lists the keys in the platform's text, for example "File (Alt+F, F10)".
        if (auto* shown = findChild<QToolButton*>(QString::fromUtf8(button))) {
            QStringList names;
            for (const QKeySequence& key : keys) {
                names.push_back(key.toString(QKeySequence::NativeText));
            }
            shown->setToolTip(shown->text() + QStringLiteral(" (") +
                              names.join(QStringLiteral(", ")) + QStringLiteral(")"));
        }
    };
    // Returns a closure that pops the menu just below its button and highlights the first entry,
    // so arrow keys and Enter work at once.
    const auto popup = [this](const char* button, QMenu* menu) {
        return [this, button, menu] {
            if (auto* shown = findChild<QToolButton*>(QString::fromUtf8(button))) {
                menu->popup(shown->mapToGlobal(shown->rect().bottomLeft()));
                menu->setActiveAction(menu->actions().value(0));
            }
        };
    };
    opener({QKeySequence(Qt::ALT | Qt::Key_F), QKeySequence(Qt::Key_F10)}, "btnFile",
           popup("btnFile", fileMenu_));
    opener({QKeySequence(Qt::ALT | Qt::Key_E)}, "btnEdit",
           [this, open = popup("btnEdit", editMenu_)] {
               UpdateEditMenu();
               open();
           });
    opener({QKeySequence(Qt::ALT | Qt::Key_P)}, "btnPreference", &MainWindow::ShowPreferences);
    opener({QKeySequence(Qt::ALT | Qt::Key_H)}, "btnHelp", popup("btnHelp", helpMenu_));
}

void MainWindow::ConnectList() {
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { editMenu_->popup(list_->viewport()->mapToGlobal(at)); });
    // Dropped paths go through the same AddFiles as the Add command.
    connect(list_, &JobListView::filesDropped, this, &MainWindow::AddFiles);
    // A double click, or Enter, on a row (not on its check box) plays it.
    connect(list_, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { PlayRow(index.row()); });
    // A click can change the row without moving the current index, so the arrows are refreshed
    // here too.
    connect(list_, &QAbstractItemView::clicked, this, [this] { UpdateNavigation(); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    // The view shows the row already, with whatever else is selected.
                    const QSignalBlocker quiet(model_.get());
                    jobs_.Select(current.row());
                }
                UpdateCommands();
                UpdateNavigation();
            });
    connect(model_.get(), &JobListModel::listSelectionChanged, this,
            &MainWindow::ShowListSelection);
    // Inserts and removals change what Remove, Clear, Start and the preview arrows allow.
    for (const auto change :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model_.get(), change, this, [this] {
            UpdateCommands();
            UpdateNavigation();
        });
    }
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] {
        UpdateCommands();
        UpdateNavigation();
    });
}

void MainWindow::ConnectPreview() {
    connect(preview_.get(), &PreviewPanel::playRequested, this, &MainWindow::PlayCommand);
    connect(preview_.get(), &PreviewPanel::previousRequested, this, &MainWindow::PreviousCommand);
    connect(preview_.get(), &PreviewPanel::nextRequested, this, &MainWindow::NextCommand);
    connect(preview_.get(), &PreviewPanel::snapshotRequested, this,
            &MainWindow::SavePreviewSnapshot);
    connect(preview_.get(), &PreviewPanel::logLine, this, &MainWindow::Log);
}

// Mirrors a selection made in jobs_ into the view. A row out of range (for example -1) clears the
// view's selection. Otherwise that row alone becomes current and selected, and it is scrolled into
// view.
void MainWindow::ShowListSelection(int row) {
    QItemSelectionModel* selection = list_->selectionModel();
    if (row < 0 || row >= model_->rowCount()) {
        selection->clear();
    } else {
        const QModelIndex index = model_->index(row, 0);
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list_->scrollTo(index);
    }
    UpdateCommands();
    UpdateNavigation();
}

// While a batch runs every command is off. Otherwise Remove needs a selected row, and Clear and
// Start need a non-empty list.
void MainWindow::UpdateCommands() {
    const bool idle = !batch_.Running();
    add_->setEnabled(idle);
    remove_->setEnabled(idle && jobs_.Selected() >= 0);
    clear_->setEnabled(idle && !jobs_.Empty());
    start_->setEnabled(idle && !jobs_.Empty());
    // The File menu's first four entries are the same commands (and keys).
    const QList<QAction*> file = fileMenu_->actions();
    file[0]->setEnabled(add_->isEnabled());
    file[1]->setEnabled(remove_->isEnabled());
    file[2]->setEnabled(clear_->isEnabled());
    file[3]->setEnabled(start_->isEnabled());
    // The editors' keys follow the rows as well, not only when the Edit menu opens.
    UpdateEditMenu();
}

void MainWindow::UpdateEditMenu() {
    // Everything but Add needs a selected row.
    const bool row = !jobs_.Empty() && jobs_.Selected() >= 0 && !batch_.Running();
    for (QAction* action : editMenu_->actions()) {
        if (!action->isSeparator()) {
            // Only an entry whose text is exactly "&Add" stays enabled without a row, so renaming
            // it changes this rule.
            action->setEnabled(row || action->text() == QStringLiteral("&Add"));
        }
    }
    undo_->setEnabled(!batch_.Running() && jobs_.CanUndo());
}

// No selection counts as row 0, so Previous is off and Next is on once there are two rows.
// Example: selected row 2 of 3 gives Previous on and Next off (2 + 1 < 3 is false).
void MainWindow::UpdateNavigation() {
    const int focused = std::max(jobs_.Selected(), 0);
    preview_->SetNavigation(focused > 0, focused + 1 < jobs_.RowCount());
}

QString MainWindow::TitleText() const {
    return title_->text();
}

QString MainWindow::LogText() const {
    return log_->toPlainText();
}

// Empty lines are skipped.
void MainWindow::Log(const QString& line) {
    if (!line.isEmpty()) {
        log_->appendPlainText(line);
    }
}

// The window and the prompter both get the new function, so its questions and the prompter's come
// from the same place.
void MainWindow::SetMessageFunction(MessageFunction show) {
    messages_ = show;
    prompter_.SetMessageFunction(std::move(show));
}

// With no message function set nothing is asked, and the answer is no.
bool MainWindow::Confirm(const QString& caption, const QString& text) {
    return messages_ && messages_({MessageIcon::Question, caption, text});
}

void MainWindow::Warn(const QString& caption, const QString& text) {
    if (messages_) {
        messages_({MessageIcon::Warning, caption, text});
    }
}

void MainWindow::Inform(const QString& caption, const QString& text) {
    if (messages_) {
        messages_({MessageIcon::Information, caption, text});
    }
}

// Created on first need and kept. relay_ becomes its next observer, so batch events reach
// BatchRelay after the progress window has seen them.
ProgressWindow& MainWindow::EnsureProgressWindow() {
    if (!progressWindow_) {
        progressWindow_ = std::make_unique<ProgressWindow>(batch_, this);
        progressWindow_->SetNextObserver(relay_.get());
        connect(progressWindow_.get(), &ProgressWindow::snapshotRequested, this,
                &MainWindow::SaveBatchSnapshot);
        connect(progressWindow_.get(), &ProgressWindow::openFolderRequested, this,
                [this](const QString& folder) { system_.OpenFolder(folder.toStdString()); });
    }
    return *progressWindow_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A refused confirmation keeps the window open, whatever the batch is doing.
    if (confirmExit_ &&
        !Confirm(QStringLiteral("Warning"), QStringLiteral("Do you really want to exit?"))) {
        event->ignore();
        return;
    }
    if (batch_.Running()) {
        // The batch's window is open further down this call chain: stop the batch, and let
        // the close come again once that window has gone.
        confirmExit_ = false;
        closeAfterBatch_ = true;
        batch_.Cancel();
        event->ignore();
        return;
    }
    // Stops everything before Qt closes the window; ShutDown's flag keeps the destructor's call
    // from repeating this.
    ShutDown();
    event->accept();
}

// Each summary shows once, because it is taken out of lastSummary_. Nothing shows after a close
// request made during a batch, or after shutdown.
void MainWindow::ShowBatchSummary() {
    if (!lastSummary_ || closeAfterBatch_ || shutDown_) {
        return;
    }
    const app::BatchSummary summary = *std::exchange(lastSummary_, std::nullopt);
    // The failures, then the warnings of the files converted with one.
    QStringList failures;
    // Example: a job whose caption is "a.mp4" with the reason "a.mp4: no audio" is kept as it is,
    // while the reason "no audio" becomes "a.mp4: no audio". Warned jobs get their prefix in front
    // of either form.
    const auto list = [&](const std::vector<app::SkippedJob>& jobs, const QString& before) {
        for (const app::SkippedJob& job : jobs) {
            const QString name = job.Row >= 0 && job.Row < jobs_.RowCount()
                                     ? FromStd(jobs_.Row(job.Row).Caption())
                                     : QString();
            const QString reason = FromStd(job.Reason);
            // Some reasons name the file themselves.
            failures.push_back(before + (name.isEmpty() || reason.startsWith(name)
                                             ? reason
                                             : name + QStringLiteral(": ") + reason));
        }
    };
    list(summary.Failed, QString());
    list(summary.Warned, QStringLiteral("Converted, with a warning: "));
    // Created on first need and reused for later batches.
    if (!summaryWindow_) {
        summaryWindow_ = std::make_unique<BatchSummaryWindow>(
            [this](const QString& folder) { system_.OpenFolder(folder.toStdString()); }, this);
    }
    summaryWindow_->Show(summary, failures);
}

void MainWindow::RestoreJobs() {
    // The save file is set before restoring, so the restore reads from it.
    jobs_.SetSaveFile(global_.JobListFile());
    const app::RestoreResult restored = jobs_.RestoreSaved();
    // Outputs a crash left half written: in the output folder and where the restored jobs
    // were writing.
    std::set<std::filesystem::path> folders{outputFolder_->text().toStdString()};
    // A set, so a folder shared by many jobs is cleaned once.
    for (int row = 0; row < jobs_.RowCount(); ++row) {
        folders.insert(jobs_.Record(row).OutputFile.parent_path());
    }
    app::RemoveLeftoverOutputs(folders);
    if (restored.Restored > 0) {
        // Example: 1 gives "1 job", 3 gives "3 jobs".
        const auto jobs = [](int count) {
            return count == 1 ? QStringLiteral("1 job") : QStringLiteral("%1 jobs").arg(count);
        };
        QString line = QStringLiteral("The job list of the last session is back: %1")
                           .arg(jobs(restored.Restored));
        if (restored.Interrupted > 0) {
            line += QStringLiteral(", %1 interrupted while converting (unchecked)")
                        .arg(jobs(restored.Interrupted));
        }
        Log(line);
    }
    if (!restored.Problem.empty()) {
        Log(FromStd(restored.Problem));
        // After the window shows, so that the message has a window to stand on.
        QTimer::singleShot(0, this, [this, text = FromStd(restored.Problem)] {
            Warn(QStringLiteral("Job list"), text);
        });
    }
}

// Runs once, whichever caller comes first (closeEvent or the destructor): saves the profile box's
// state, cancels the batch, and stops the converter and the preview.
void MainWindow::ShutDown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    profileBox_->SaveState();
    batch_.Cancel();
    converter_.Stop(true);
    preview_->Stop();
}

}  // namespace quillo::gui
