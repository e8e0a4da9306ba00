// The main window driven through its controls: adding files (rows, columns, texts, files left
// out), removing and clearing, the Edit menu's enabling, the profile box across a restart, the
// output folder's refusals, files named on the command line, and an older catalogue that cannot
// be brought up to date.

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "fixtures/fixture_path.h"
#include "gui/command_line.h"
#include "gui/job_list_view.h"
#include "gui/preview_panel.h"
#include "gui/profile_box.h"
#include "media/readable_extensions.h"
#include "profiles/ini_upgrade.h"
#include "support/file_size_limit.h"
#include "window_test_support.h"

namespace quillo::gui::testing {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;

// Display text of a cell, since data() with no role reads Qt::DisplayRole.
QString Cell(const QTreeView& list, int row, int column) {
    return list.model()->index(row, column).data().toString();
}

// True only when the row's column 0 check state is Qt::Checked.
bool Checked(const QTreeView& list, int row) {
    return list.model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
           Qt::Checked;
}

// Adds nothing to WindowTest; the tests fill its chosenFiles and chosenFolders and read back
// openRequests, folderRequests and messages.
class MainWindowGuiTest : public WindowTest {};

TEST_F(MainWindowGuiTest, AddingFilesFillsRowsAndColumnsAndLeavesRepeatsAndNonMediaOut) {
    const auto window = MakeWindow();
    auto* list = Control<QTreeView>(*window, "lvFIles");
    ASSERT_NE(list, nullptr);
    // Before any file is added the model has no columns and the header is hidden.
    EXPECT_EQ(list->model()->columnCount(), 0);
    EXPECT_TRUE(list->header()->isHidden());

    // Each inner list is what one opening of the file dialog returns, used in order: two new
    // files, then a repeat and a new one, then a text file; the fourth opening finds nothing left
    // and counts as cancelled.
    chosenFiles = {{Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi"))},
                   {Q(FixturePath("clip.mp4")), Q(FixturePath("two_minutes.mkv"))},
                   {Q(FixturePath("not_media.txt"))}};
    Click(*window, "btnAdd");
    ASSERT_EQ(openRequests.size(), 1u);
    // The first, chosen filter takes every video and sound file, the classic ones follow.
    const QStringList filters = openRequests[0].filter.split(QStringLiteral(";;"));
    ASSERT_GT(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("All media files (")))
        << filters[0].toStdString();
    for (const char* extension : {"mp4", "mkv", "avi", "webm", "mxf", "ogv", "mts", "dv", "vob",
                                  "mp3", "flac", "wav", "m4a", "opus", "ogg", "wma", "ac3"}) {
        // Each extension is looked for with its "*." prefix and a trailing space, so a short
        // extension cannot match inside a longer pattern.
        EXPECT_TRUE(
            filters[0].contains(QStringLiteral("*.") + QLatin1String(extension) + QLatin1Char(' ')))
            << extension;
    }
    // Whatever else the libraries read as video or sound passes too; their subtitles and
    // text do not.
    const std::vector<std::string> readable = media::ReadableExtensions();
    // Only a lower bound is checked, as the exact count is not fixed by this test.
    EXPECT_GT(readable.size(), 100U);
    for (const std::string& extension : readable) {
        EXPECT_TRUE(filters[0].contains(QStringLiteral("*.") + QString::fromStdString(extension) +
                                        QLatin1Char(' ')))
            << extension;
    }
    // Subtitle, index and text extensions must not be in the first filter.
    for (const char* extension : {"txt", "srt", "vtt", "ass", "sub", "idx", "nfo"}) {
        EXPECT_FALSE(
            filters[0].contains(QStringLiteral("*.") + QLatin1String(extension) + QLatin1Char(' ')))
            << extension;
    }
    // The second filter is the classic video list, which names avi in lower and upper case.
    EXPECT_TRUE(filters[1].startsWith(QStringLiteral("All Supported Video Formats (*.avi *.AVI")))
        << filters[1].toStdString();
    ASSERT_EQ(list->model()->rowCount(), 2);
    ASSERT_EQ(list->model()->columnCount(), 5);
    EXPECT_FALSE(list->header()->isHidden());
    // Column index mapped to its caption and its minimum width in pixels.
    const std::map<int, std::pair<const char*, int>> columns{{0, {"Source", 140}},
                                                             {1, {"Length", 65}},
                                                             {2, {"Trimmed Length", 90}},
                                                             {3, {"Destination File", 150}},
                                                             {4, {"Progress", 135}}};
    for (const auto& [column, expected] : columns) {
        SCOPED_TRACE(column);
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(),
                  QString::fromLatin1(expected.first));
        // At least the list's width, and never so narrow that the caption is cut.
        QFont bold = list->header()->font();
        bold.setBold(true);
        // The caption is measured in bold, the same font the check builds from the header's font.
        const int caption = QFontMetrics(bold).horizontalAdvance(expected.first);
        EXPECT_GE(list->columnWidth(column), std::max(expected.second, caption));
        // Column 0 has no upper bound and may take any spare width; for the others, a 110-pixel
        // caption over a 90-pixel minimum allows widths from 110 to 134.
        if (column > 0) {
            EXPECT_LE(list->columnWidth(column), std::max(expected.second, caption + 24));
        }
    }
    EXPECT_EQ(Cell(*list, 0, 0), Q(FixturePath("clip.mp4")));
    EXPECT_EQ(Cell(*list, 1, 0), Q(FixturePath("clip.avi")));
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Both clips last three seconds, shown with tenths under a minute as 0:03.0, while the
        // two-minute file below shows 2:05; with no trim the trimmed length equals the length.
        EXPECT_EQ(Cell(*list, row, 1), QStringLiteral("0:03.0"));
        EXPECT_EQ(Cell(*list, row, 2), QStringLiteral("0:03.0"));
        // The default profile writes MP4; no output exists yet, so both get the first name.
        EXPECT_EQ(Cell(*list, row, 3), QStringLiteral("clip_(new).mp4"));
        // No conversion has run, so Progress is empty and every new row starts checked.
        EXPECT_EQ(Cell(*list, row, 4), QString());
        EXPECT_TRUE(Checked(*list, row));
    }
    // The first added row becomes the current one.
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(messages.empty());

    // The repeated file is left out without a word; the new one comes last.
    Click(*window, "btnAdd");
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(Cell(*list, 2, 0), Q(FixturePath("two_minutes.mkv")));
    EXPECT_EQ(Cell(*list, 2, 1), QStringLiteral("2:05"));
    EXPECT_EQ(Cell(*list, 2, 2), QStringLiteral("2:05"));
    EXPECT_TRUE(messages.empty());
    // The repeat is named only in the log, after "already in the list: ".
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("already in the list: ") +
                                           Q(FixturePath("clip.mp4"))));

    // A file no library can read is named in a warning.
    Click(*window, "btnAdd");
    // The text file adds no row and gives exactly one warning.
    EXPECT_EQ(list->model()->rowCount(), 3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Warning"));
    // The warning text ends with a colon, a line break and the refused file's path.
    EXPECT_TRUE(messages[0].Text.endsWith(QStringLiteral(":\n") + Q(FixturePath("not_media.txt"))))
        << messages[0].Text.toStdString();

    // Cancelling the dialog adds nothing.
    Click(*window, "btnAdd");
    // Three earlier openings plus this one make four.
    EXPECT_EQ(openRequests.size(), 4u);
    EXPECT_EQ(list->model()->rowCount(), 3);
}

// Names typed into the dialog's name box come back whatever the filter shows: a sound file
// and a video whose name has no known extension are added once the probe reads them.
TEST_F(MainWindowGuiTest, TypedNamesAreAddedWhenTheyAreMediaWhateverTheirExtension) {
    const auto window = MakeWindow();
    // A copy of an MP4 under an extension no filter lists, placed in the test's own folder.
    const std::filesystem::path renamed = *this / "holiday.video";
    std::filesystem::copy_file(FixturePath("clip.mp4"), renamed);
    // One opening of the dialog returns both names.
    chosenFiles = {{Q(FixturePath("song.mp3")), Q(renamed)}};
    Click(*window, "btnAdd");
    auto* list = Control<QTreeView>(*window, "lvFIles");
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(window->Jobs().Row(0).Caption(), FixturePath("song.mp3").string());
    EXPECT_EQ(window->Jobs().Row(1).Caption(), renamed.string());
    // Neither file is refused, so no message is shown.
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowGuiTest, RemovingTheLastRowSelectsTheNewLastAndClearingEmptiesTheList) {
    const auto window = MakeWindow();
    auto* list = Control<QTreeView>(*window, "lvFIles");
    ASSERT_NE(list, nullptr);
    // With an empty list, Remove, Clear and Start start disabled.
    for (const char* name : {"btnRemove", "btnClear", "btnStart"}) {
        EXPECT_FALSE(Control<QPushButton>(*window, name)->isEnabled()) << name;
    }
    window->AddFiles(
        {Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi")), Q(FixturePath("clip.mkv"))});
    ASSERT_EQ(list->model()->rowCount(), 3);

    // A click on the last row's text selects it.
    const QRect last = list->visualRect(list->model()->index(2, 3));
    // Column 3 is clicked so the press lands on text and not on the check box in column 0.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, last.center());
    ASSERT_EQ(window->Jobs().Selected(), 2);
    Click(*window, "btnRemove");
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Removing the last of three rows selects row 1, the new last one, and makes it current.
    EXPECT_EQ(window->Jobs().Selected(), 1);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(Cell(*list, 1, 0), Q(FixturePath("clip.avi")));
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, {}));

    Click(*window, "btnClear");
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(list->model()->columnCount(), 0);
    EXPECT_TRUE(list->header()->isHidden());
    // Selected() gives -1 once the list is empty, and only Add stays enabled.
    EXPECT_EQ(window->Jobs().Selected(), -1);
    for (const char* name : {"btnRemove", "btnClear", "btnStart"}) {
        EXPECT_FALSE(Control<QPushButton>(*window, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(Control<QPushButton>(*window, "btnAdd")->isEnabled());
}

TEST_F(MainWindowGuiTest, ADoubleClickOnARowPlaysItButNotOneOnItsCheckBox) {
    const auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi"))});
    auto* list = Control<QTreeView>(*window, "lvFIles");
    ASSERT_EQ(list->model()->rowCount(), 2);
    PreviewPanel& preview = window->Preview();
    ASSERT_TRUE(preview.IsStopped());

    // A double click as the window system delivers it: press, release, press, double click,
    // release.
    const auto doubleClick = [list](QPoint at) {
        const QPointF global = list->viewport()->mapToGlobal(QPointF(at));
        // Each event names LeftButton as the button that changed, while buttons is the set still
        // held, so it is NoButton after each release.
        for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                            std::pair{QEvent::MouseButtonRelease, Qt::NoButton},
                                            std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                            std::pair{QEvent::MouseButtonDblClick, Qt::LeftButton},
                                            std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
            // Both the local point and its global position are given, so the viewport gets the
            // event where a real mouse would put it.
            QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &event);
        }
    };
    const QRect first = list->visualRect(list->model()->index(1, 0));
    // The check box's place comes from JobRowDelegate::CheckBoxRect applied to row 1's first cell.
    const QPoint box = JobRowDelegate::CheckBoxRect(first).center();
    doubleClick(box);
    EXPECT_TRUE(Checked(*list, 1));
    // A double click on the box does not start the preview.
    EXPECT_TRUE(preview.IsStopped());

    const QPoint text = list->visualRect(list->model()->index(1, 3)).center();
    doubleClick(text);
    // A double click on the row's text selects it, starts its preview and enables Stop.
    EXPECT_EQ(window->Jobs().Selected(), 1);
    EXPECT_FALSE(preview.IsStopped());
    EXPECT_TRUE(Control<QPushButton>(*window, "btnStop")->isEnabled());
    // Enter on a row plays it too.
    window->Preview().Stop();
    ASSERT_TRUE(preview.IsStopped());
    // Row 0 becomes current and the list takes focus, so Return reaches the list and plays that
    // row.
    list->setCurrentIndex(list->model()->index(0, 0));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(window->Jobs().Selected(), 0);
    EXPECT_FALSE(preview.IsStopped());
    // Clearing the list stops the preview.
    Click(*window, "btnClear");
    // The preview was playing row 0 until the clear.
    EXPECT_TRUE(preview.IsStopped());
}

TEST_F(MainWindowGuiTest, AddingAFolderAddsItsMediaFilesAndAFolderWithoutAnySaysSo) {
    const auto window = MakeWindow();
    // A folder with a media file at its top, a sound file one level down and a text file, plus an
    // empty folder; the text file must be left out and the nested file found.
    const fs::path folder = *this / "camera";
    fs::create_directories(folder / "day 2");
    fs::copy_file(FixturePath("clip.mp4"), folder / "a.mp4");
    fs::copy_file(FixturePath("song.mp3"), folder / "day 2" / "b.mp3");
    fs::copy_file(FixturePath("not_media.txt"), folder / "notes.txt");
    fs::create_directories(*this / "nothing here");
    QAction* addFolder = nullptr;
    // The entry is found by its exact text in the File menu.
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("mnuFile"))->actions()) {
        if (action->text() == QStringLiteral("Add a &Folder...")) {
            addFolder = action;
        }
    }
    ASSERT_NE(addFolder, nullptr);
    EXPECT_EQ(addFolder->shortcut().toString(QKeySequence::PortableText),
              QStringLiteral("Ctrl+Shift+O"));

    // The folder dialog returns these two folders in turn, one per trigger.
    chosenFolders = {Q(folder), Q(*this / "nothing here")};
    addFolder->trigger();
    // Only the two media files are added, the top one first and then the one in day 2.
    ASSERT_EQ(window->Jobs().RowCount(), 2);
    EXPECT_EQ(window->Jobs().Row(0).Caption(), (folder / "a.mp4").string());
    EXPECT_EQ(window->Jobs().Row(1).Caption(), (folder / "day 2" / "b.mp3").string());
    EXPECT_TRUE(messages.empty());

    // The second trigger takes the empty folder: no row is added and one message names that
    // folder.
    addFolder->trigger();
    EXPECT_EQ(window->Jobs().RowCount(), 2);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_TRUE(messages[0].Text.contains(QStringLiteral("No video or sound files")));
    EXPECT_TRUE(messages[0].Text.contains(Q(*this / "nothing here")));
}

TEST_F(MainWindowGuiTest, TheMenuButtonsOpenFromTheKeyboardAndTheMenusShowEveryCommandsKey) {
    const auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4"))});
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* menu;
    };
    // Alt with a menu's letter opens that menu, and F10 opens the File menu.
    for (const Case& test : {Case{"Alt+F", Qt::Key_F, Qt::AltModifier, "mnuFile"},
                             Case{"F10", Qt::Key_F10, Qt::NoModifier, "mnuFile"},
                             Case{"Alt+E", Qt::Key_E, Qt::AltModifier, "mnuEdit"},
                             Case{"Alt+H", Qt::Key_H, Qt::AltModifier, "mnuHelp"}}) {
        SCOPED_TRACE(test.name);
        auto* menu = window->findChild<QMenu*>(QString::fromUtf8(test.menu));
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(window.get(), static_cast<Qt::Key>(test.key), test.modifiers);
        // qWaitFor keeps the event loop running until the menu shows or its timeout passes.
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        // Its first entry is ready for the arrow keys and Enter.
        EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
        // Each menu is closed before the next key is sent.
        menu->close();
    }

    // Every command with a key shows it in its menu.
    const auto keyOf = [&window](const char* menu, const QString& text) {
        for (QAction* action : window->findChild<QMenu*>(QString::fromUtf8(menu))->actions()) {
            if (action->text() == text) {
                return action->shortcut().toString(QKeySequence::PortableText);
            }
        }
        return QStringLiteral("(no entry)");
    };
    // Add and Start carry the same keys in both the File and Edit menus.
    EXPECT_EQ(keyOf("mnuFile", QStringLiteral("&Add")), QStringLiteral("Ctrl+O"));
    EXPECT_EQ(keyOf("mnuFile", QStringLiteral("&Remove")), QStringLiteral("Del"));
    EXPECT_EQ(keyOf("mnuFile", QStringLiteral("&Start")), QStringLiteral("Ctrl+Return"));
    EXPECT_EQ(keyOf("mnuFile", QStringLiteral("Se&ttings")), QStringLiteral("Ctrl+P"));
    EXPECT_EQ(keyOf("mnuEdit", QStringLiteral("&Add")), QStringLiteral("Ctrl+O"));
    EXPECT_EQ(keyOf("mnuEdit", QStringLiteral("&Start")), QStringLiteral("Ctrl+Return"));
    EXPECT_EQ(keyOf("mnuEdit", QStringLiteral("&Trim")), QStringLiteral("Ctrl+T"));
    EXPECT_EQ(keyOf("mnuEdit", QStringLiteral("&Crop")), QStringLiteral("Ctrl+R"));
    // The double ampersand stands for one literal & in the entry's text.
    EXPECT_EQ(keyOf("mnuEdit", QStringLiteral("&Video Effect && Water Mark")),
              QStringLiteral("Ctrl+E"));
    EXPECT_EQ(keyOf("mnuEdit", QStringLiteral("Video &Information")), QStringLiteral("Ctrl+I"));
    EXPECT_EQ(keyOf("mnuHelp", QStringLiteral("&Help")), QStringLiteral("F1"));
}

TEST_F(MainWindowGuiTest, PlayOnAnEmptyListAddsFilesThenPlaysAndNextFollowsTheRows) {
    const auto window = MakeWindow();
    PreviewPanel& preview = window->Preview();
    auto* next = Control<QPushButton>(*window, "btnNext");
    auto* previous = Control<QPushButton>(*window, "btnPrevious");
    // One opening of the dialog, returning three files.
    chosenFiles = {
        {Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi")), Q(FixturePath("clip.mkv"))}};
    // Play on an empty list opens the file dialog, adds what was chosen, selects the first row and
    // plays it.
    Click(*window, "btnPlay");
    ASSERT_EQ(openRequests.size(), 1u);
    ASSERT_EQ(window->Jobs().RowCount(), 3);
    EXPECT_EQ(window->Jobs().Selected(), 0);
    EXPECT_FALSE(preview.IsStopped());
    // On the first row Previous is disabled; on the last row Next is.
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    Click(*window, "btnNext");
    Click(*window, "btnNext");
    EXPECT_EQ(window->Jobs().Selected(), 2);
    EXPECT_FALSE(preview.IsStopped());
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    Click(*window, "btnPrevious");
    EXPECT_EQ(window->Jobs().Selected(), 1);
    EXPECT_TRUE(next->isEnabled());
    // A second Add plays nothing by itself.
    Click(*window, "btnStop");
    chosenFiles = {{Q(FixturePath("two_minutes.mkv"))}};
    Click(*window, "btnAdd");
    EXPECT_EQ(window->Jobs().RowCount(), 4);
    EXPECT_TRUE(preview.IsStopped());
}

TEST_F(MainWindowGuiTest, TheEditMenuEnablesOnlyAddOnAnEmptyList) {
    const auto window = MakeWindow();
    QMenu& menu = window->EditMenu();
    // Opening the menu with popup updates the entries' enabled states, which are read before it is
    // hidden; separators are left out of the map, which is keyed by entry text.
    const auto enabled = [&menu] {
        std::map<QString, bool> states;
        menu.popup(QPoint(0, 0));  // its opening sets the states
        for (const QAction* action : menu.actions()) {
            if (!action->isSeparator()) {
                states[action->text()] = action->isEnabled();
            }
        }
        menu.hide();
        return states;
    };
    const QStringList entries{"&Crop",
                              "&Trim",
                              "&Video Effect && Water Mark",
                              "&Add",
                              "&Remove",
                              "&Clear",
                              "&Undo",
                              "&Start",
                              "C&heck or uncheck",
                              "Copy the r&eason",
                              "Video &Information"};
    std::map<QString, bool> states = enabled();
    // The map holds one key per distinct entry text, so its size counts the menu's entries other
    // than separators.
    ASSERT_EQ(states.size(), static_cast<std::size_t>(entries.size()));
    for (const QString& entry : entries) {
        // On an empty list only Add is enabled.
        EXPECT_EQ(states[entry], entry == QStringLiteral("&Add")) << entry.toStdString();
    }

    window->AddFiles({Q(FixturePath("clip.mp4"))});
    states = enabled();
    for (const QString& entry : entries) {
        // Nothing was removed yet to take back.
        EXPECT_EQ(states[entry], entry != QStringLiteral("&Undo")) << entry.toStdString();
    }
    Click(*window, "btnRemove");
    // Removing the only row gives Undo something to take back.
    EXPECT_TRUE(enabled()[QStringLiteral("&Undo")]);
    // The Edit button drops the same menu.
    EXPECT_EQ(Control<QToolButton>(*window, "btnEdit")->menu(), &menu);
}

TEST_F(MainWindowGuiTest, TheChosenProfileAndTheOpenGroupsOutlastARestart) {
    auto window = MakeWindow();
    auto* box = Control<QLineEdit>(*window, "edtProfile");
    ASSERT_NE(box, nullptr);
    // A first run shows the everyday H.264 profile, and seven groups of which only the
    // modern one is open.
    EXPECT_EQ(box->text(), QStringLiteral("H.264 MP4 - plays everywhere (*.mp4)"));

    // A click on the box opens the profile list.
    QTest::mouseClick(box, Qt::LeftButton);
    QListView* lines = window->Profiles().ListView();
    ASSERT_TRUE(window->Profiles().ListVisible());
    // Fourteen lines: seven group headers and the seven profiles of the one open group.
    ASSERT_EQ(lines->model()->rowCount(), 14);
    EXPECT_EQ(lines->currentIndex().data().toString(),
              QStringLiteral("H.264 MP4 - plays everywhere (*.mp4)"));
    const auto rowOf = [lines](const QString& text) {
        for (int row = 0; row < lines->model()->rowCount(); ++row) {
            if (lines->model()->index(row, 0).data().toString() == text) {
                return row;
            }
        }
        return -1;
    };
    const int group = rowOf(QStringLiteral("General Video formats"));
    ASSERT_EQ(group, 4);
    // A press beyond the 20-pixel zone of a header does nothing; one inside it opens the group.
    const QRect header = lines->visualRect(lines->model()->index(group, 0));
    // x=60 lies past the header's 20-pixel zone; x=8 lies inside it and opens the group, whose ten
    // profiles make 14 + 10 = 24 lines.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(60, header.center().y()));
    EXPECT_EQ(lines->model()->rowCount(), 14);
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(8, header.center().y()));
    ASSERT_EQ(lines->model()->rowCount(), 24);
    // The group's profiles follow its header directly, the first at group + 1 and the tenth at
    // group + 10.
    EXPECT_EQ(lines->model()->index(group + 1, 0).data().toString(),
              QStringLiteral("MPEG-1 Video (*.mpg)"));
    EXPECT_EQ(lines->model()->index(group + 10, 0).data().toString(),
              QStringLiteral("DV - PAL -Digital Video Format (*.dv)"));

    const int avi = rowOf(QStringLiteral("AVI Video (*.avi)"));
    // AVI is the fifth profile under the header.
    ASSERT_EQ(avi, group + 5);
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(avi, 0)).center());
    // Choosing a profile closes the list, shows its name in the box and writes its code and name
    // to the settings.
    EXPECT_FALSE(window->Profiles().ListVisible());
    EXPECT_EQ(box->text(), QStringLiteral("AVI Video (*.avi)"));
    EXPECT_EQ(Settings().ReadString("settings", "FormatCode", ""), "404");
    EXPECT_EQ(Settings().ReadString("settings", "FormatName", ""), "AVI Video (*.avi)");

    window.reset();  // exit stores the groups' states
    window = MakeWindow();
    box = Control<QLineEdit>(*window, "edtProfile");
    EXPECT_EQ(box->text(), QStringLiteral("AVI Video (*.avi)"));
    // The group opened before the restart is still open, so the list still has 24 lines.
    EXPECT_EQ(window->Profiles().ListView()->model()->rowCount(), 24);
    // New rows are named for the chosen profile.
    window->AddFiles({Q(FixturePath("clip.mp4"))});
    EXPECT_EQ(Cell(*Control<QTreeView>(*window, "lvFIles"), 0, 3),
              QStringLiteral("clip_(new).avi"));
}

TEST_F(MainWindowGuiTest, BrowseRefusesFoldersThatCannotTakeTheOutputs) {
    const auto window = MakeWindow();
    auto* box = Control<QLineEdit>(*window, "edtOutputDir");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), Q(OutputFolder()));
    const fs::path writable = *this / "chosen";
    fs::create_directories(writable);
    const fs::path missing = *this / "missing";
    const fs::path disc = *this / "disc";
    fs::create_directories(disc);
    // The user name is trimmed because the expected warning joins it with no surrounding
    // whitespace.
    const QString user = QString::fromStdString(app::GlobalObject::UserName()).trimmed();
    // Where the stored folder goes after a refusal for want of write permission: korvana under
    // HOME.
    const QString home = Q(fs::path(qEnvironmentVariable("HOME").toStdString()) / "korvana");

    // Each case gives the folders the picker returns in turn (an empty list means it is
    // cancelled), the messages expected in order, the folder stored afterwards and how often the
    // picker opens; for example, the missing folder gives one warning, one opening and korvana
    // under HOME.
    const struct {
        const char* name;
        QStringList choices;
        std::vector<MessageRequest> expected;
        QString stored;        // the stored folder and the box's text afterwards
        std::size_t openings;  // of the picker
    } cases[] = {
        {"cancelled", {}, {}, Q(OutputFolder()), 1},
        {"the same folder", {Q(OutputFolder())}, {}, Q(OutputFolder()), 1},
        {"a root",
         {QStringLiteral("/")},
         {{MessageIcon::Warning, "Warning", "The path / is not a valid directory."}},
         Q(OutputFolder()),
         1},
        {"an optical disc, then cancelled",
         {Q(disc)},
         {{MessageIcon::Information, "Quillo Video Converter",
           "Output folder cannot be located in CD-ROM.Please select another folder."}},
         Q(OutputFolder()),
         2},
        {"a folder without write permission",
         {Q(missing)},
         {{MessageIcon::Warning, "Warning",
           "You login as " + user +
               " .You don't have permission to write to directory:" + Q(missing)}},
         home,
         1},
        {"an optical disc, then a writable folder",
         {Q(disc), Q(writable)},
         {{MessageIcon::Information, "Quillo Video Converter",
           "Output folder cannot be located in CD-ROM.Please select another folder."}},
         Q(writable),
         2},
    };
    // The disc folder is reported as read-only, which draws the optical-disc message and opens the
    // picker a second time.
    readOnlyFolders = {Q(disc)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        folderRequests.clear();
        chosenFolders = c.choices;
        // Every case starts from the same stored folder and box text, so no case depends on the
        // one before.
        Settings().WriteString("settings", "OutPutDir", OutputFolder().string());
        box->setText(Q(OutputFolder()));
        Click(*window, "btnBrowse");
        // The message count is asserted first, so the indexed comparisons below stay within both
        // lists.
        ASSERT_EQ(messages.size(), c.expected.size());
        for (std::size_t index = 0; index < messages.size(); ++index) {
            EXPECT_EQ(messages[index].Icon, c.expected[index].Icon);
            EXPECT_EQ(messages[index].Caption, c.expected[index].Caption);
            EXPECT_EQ(messages[index].Text, c.expected[index].Text);
        }
        EXPECT_EQ(QString::fromStdString(Settings().ReadString("settings", "OutPutDir", "")),
                  c.stored);
        EXPECT_EQ(box->text(), c.stored);
        // The picker opens where the box points, and again at a refused disc.
        ASSERT_EQ(folderRequests.size(), c.openings);
        EXPECT_EQ(folderRequests[0].folder, Q(OutputFolder()));
        if (c.openings > 1) {
            EXPECT_EQ(folderRequests[1].folder, Q(disc));
        }
    }
}

TEST_F(MainWindowGuiTest, FilesNamedOnTheCommandLineOrDroppedAreAddedAsIfChosen) {
    // The value after --screenshot is taken as the screenshot name; every other argument after the
    // program name is a file, repeats and non-media included, kept in order.
    const CommandLine commandLine =
        ParseCommandLine({"quillo-video-converter", "clip.mp4", "--screenshot", "window.png",
                          "two_minutes.mkv", "not_media.txt", "clip.mp4"});
    EXPECT_EQ(commandLine.Screenshot, QStringLiteral("window.png"));
    ASSERT_EQ(commandLine.Files,
              (QStringList{"clip.mp4", "two_minutes.mkv", "not_media.txt", "clip.mp4"}));

    // Relative names are taken from the working folder and shown whole.
    const QString previous = QDir::currentPath();
    // Relative names are resolved while the fixture folder is the working folder, and the previous
    // working folder is restored right after the files are added.
    ASSERT_TRUE(QDir::setCurrent(Q(FixturePath("."))));
    const auto window = MakeWindow();
    window->AddFiles(commandLine.Files);
    QDir::setCurrent(previous);
    auto* list = Control<QTreeView>(*window, "lvFIles");
    // Of the four names, the repeated clip.mp4 and the text file are left out, which leaves two
    // rows.
    ASSERT_EQ(list->model()->rowCount(), 2);
    // cleanPath drops the trailing "." so the expected names join folder and file with a single
    // slash.
    const QString folder = QDir::cleanPath(Q(FixturePath(".")));
    EXPECT_EQ(Cell(*list, 0, 0), folder + QStringLiteral("/clip.mp4"));
    EXPECT_EQ(Cell(*list, 1, 0), folder + QStringLiteral("/two_minutes.mkv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.endsWith(folder + QStringLiteral("/not_media.txt")));

    // Files dropped on the list come the same way.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(Q(FixturePath("clip.avi"))),
                     QUrl::fromLocalFile(Q(FixturePath("clip.mp4")))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    // The list accepts the drag's entry because the drag carries local file URLs.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // clip.mp4 is already in the list, so of the two dropped files only clip.avi is added, as row
    // 2.
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(Cell(*list, 2, 0), Q(FixturePath("clip.avi")));
}

TEST_F(MainWindowGuiTest, AnOlderCatalogueThatCannotBeRewrittenIsUsedAndNamedInTheLog) {
    const app::GlobalObject global;
    std::string older = quillo::testing::ReadFile(global.CatalogueFile());
    // The catalogue's DataVersion line is found and set to 1, so the catalogue reads as older than
    // this version and the window tries to add its new entries when it starts.
    const std::string version = "DataVersion=" + std::to_string(profiles::DataVersion(older));
    ASSERT_NE(older.find(version), std::string::npos);
    older.replace(older.find(version), version.size(), "DataVersion=1");
    // The window writes the settings as it starts; a file-size limit above them but below the
    // catalogue, which the user's long notes make larger, fails only the catalogue's new copy.
    const std::uintmax_t limit = fs::file_size(global.SettingsFile()) + 2048;
    // Whole note lines are added until the text is at least 4,096 bytes over the limit.
    while (older.size() < limit + 4096) {
        older += "; a note of my own about the profiles I use, kept at the end of the file\n";
    }
    quillo::testing::WriteFile(global.CatalogueFile(), older);

    std::unique_ptr<MainWindow> window;
    {
        // The limit holds only inside this block, so the window starts under it and the checks
        // that follow do not.
        const quillo::testing::FileSizeLimit full(limit);
        ASSERT_TRUE(full.Active());
        window = MakeWindow();
    }
    // The catalogue on disk is left unchanged, the log names the file and the reason, and no
    // message box is shown.
    EXPECT_EQ(quillo::testing::ReadFile(global.CatalogueFile()), older);
    EXPECT_TRUE(window->LogText().contains(
        QStringLiteral("Cannot add this version's new entries to ") + Q(global.CatalogueFile()) +
        QStringLiteral(": File too large. The file is used as it is.")))
        << window->LogText().toStdString();
    EXPECT_TRUE(messages.empty());
}
}  // namespace
}  // namespace quillo::gui::testing
