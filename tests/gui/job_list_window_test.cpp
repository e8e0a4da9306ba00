// The job list in the main window, driven through its keys, clicks and menu entries: clock
// lengths, the marks of each row's edits and state with their tooltips, several rows selected,
// checked, removed and brought back with Ctrl+Z, and the reasons copied.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>
#include <filesystem>
#include <vector>

#include "app/job_list_file.h"
#include "fixtures/fixture_path.h"
#include "gui/job_list_model.h"
#include "gui/job_list_view.h"
#include "gui/job_row_marks.h"
#include "gui/skin.h"
#include "window_test_support.h"

namespace quillo::gui::testing {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;

// True when some pixel of image has colour.
bool Has(const QImage& image, const QColor& colour) {
    // Compares only the RGB part of each pixel, so alpha is ignored, and stops at the first match;
    // an empty image gives false.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

// True when every pixel of image is background.
bool Plain(const QImage& image, const QColor& background) {
    // Stops at the first pixel that differs; an empty image counts as plain because the loops
    // never run.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != background.rgb()) {
                return false;
            }
        }
    }
    return true;
}

// Static helpers on top of WindowTest that read the list's cells and check marks, find Edit menu
// entries, ask for tooltips and click rows.
class JobListWindowTest : public WindowTest {
protected:
    // Goes through the view's model, so any role can be read as text, tooltips included; a role
    // the model does not answer gives an empty string.
    static QString Cell(const QTreeView& list, int row, app::JobColumn column, int role) {
        return list.model()->index(row, static_cast<int>(column)).data(role).toString();
    }

    // One entry per row, true only when column 0's check state is Qt::Checked; a partially checked
    // row counts as false.
    static std::vector<bool> CheckMarks(const QTreeView& list) {
        std::vector<bool> checked;
        for (int row = 0; row < list.model()->rowCount(); ++row) {
            checked.push_back(list.model()->index(row, 0).data(Qt::CheckStateRole).toInt() ==
                              Qt::Checked);
        }
        return checked;
    }

    // Matches the entry's exact text, ampersand included; with no match it records a non-fatal
    // failure and returns null, so callers must ASSERT_NE before using the result.
    static QAction* EditEntry(MainWindow& window, const QString& text) {
        for (QAction* action : window.EditMenu().actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        ADD_FAILURE() << "no Edit menu entry " << text.toStdString();
        return nullptr;
    }

    // What a tooltip request at the point of the list's rows shows.
    static QString ToolTipAt(QTreeView& list, QPoint at) {
        // Hiding any earlier tip first makes isVisible afterwards answer for this request alone;
        // otherwise a tip left from a previous call would be returned for a point that shows none.
        QToolTip::hideText();
        // The event carries both the viewport-local point and its global position, so the view can
        // pick the item under the point and place the tip on screen.
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // Clicks the centre of column 3, away from the check box and edit marks drawn inside column 0,
    // so the click only selects.
    static void ClickRow(QTreeView& list, int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect cell = list.visualRect(list.model()->index(row, 3));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    // Reads the job list file back from the config folder under the test's folder and turns its
    // rows into text, so two calls can be compared to show that the saved list is the same.
    std::string SavedList() const {
        return app::JobListText(
            app::ReadJobListFile(app::GlobalObject(*this / "config").JobListFile()).Rows);
    }
};

TEST_F(JobListWindowTest, RowsShowClockLengthsAndTheMarksOfTheirEditsAndStates) {
    const auto window = MakeWindow();
    // The two files differ in length, so the Length column can be checked both under and over a
    // minute.
    window->AddFiles({Q(FixturePath("seven_seconds.mp4")), Q(FixturePath("two_minutes.mkv"))});
    auto* list = Control<QTreeView>(*window, "lvFIles");
    ASSERT_EQ(list->model()->rowCount(), 2);
    using app::JobColumn;
    const struct {
        int row;
        JobColumn column;
        QString text;
    } texts[] = {
        {0, JobColumn::Length, QStringLiteral("0:07.0")},
        {0, JobColumn::TrimmedLength, QStringLiteral("0:07.0")},
        {1, JobColumn::Length, QStringLiteral("2:05")},
        // The output's whole name, its extension too.
        {1, JobColumn::Destination, QStringLiteral("two_minutes_(new).mp4")},
    };
    for (const auto& t : texts) {
        // The row number is streamed with a failure so it shows which entry of the table failed.
        EXPECT_EQ(Cell(*list, t.row, t.column, Qt::DisplayRole), t.text) << t.row;
    }
    EXPECT_EQ(Cell(*list, 1, JobColumn::Source, Qt::ToolTipRole),
              Q(FixturePath("two_minutes.mkv")));
    EXPECT_EQ(Cell(*list, 1, JobColumn::Destination, Qt::ToolTipRole),
              Q(OutputFolder() / "two_minutes_(new).mp4"));

    // The second row (not selected, striped) gets a trim and a watermark: two marks at the
    // right end of its first cell, each telling what it means.
    const QRect cell = list->visualRect(list->model()->index(1, 0));
    // EditMarkRect(cell, 2, 0) is the place of the first of two marks in the cell; grabbing only
    // that rectangle keeps the rest of the row's drawing out of the colour checks.
    const QRect firstMark = JobRowDelegate::EditMarkRect(cell, 2, 0);
    const auto markArea = [&] { return list->viewport()->grab(firstMark).toImage(); };
    // Before any edit the row has no marks, so no accent pixel may show in that area.
    EXPECT_FALSE(Has(markArea(), skin::Accent));
    // edited is a local copy of the record; the trim and watermark reach the list only when
    // SetRecord stores it back.
    app::JobRecord edited = window->Jobs().Record(1);
    edited.TrimDuration = 30'000'000;
    app::WmRec item;
    item.Text = "(c) us";
    edited.ReplaceWatermarks({item});
    window->Jobs().SetRecord(1, edited);
    // One trim and one text watermark give exactly two marks, listed as Trim then Watermarks,
    // which is also the order the two mark places are checked in below.
    EXPECT_EQ(
        list->model()->index(1, 0).data(JobListModel::EditMarksRole).toList(),
        (QVariantList{static_cast<int>(EditMark::Trim), static_cast<int>(EditMark::Watermarks)}));
    EXPECT_TRUE(Has(markArea(), skin::Accent));
    EXPECT_EQ(ToolTipAt(*list, firstMark.center()), EditMarkMeaning(EditMark::Trim));
    EXPECT_EQ(ToolTipAt(*list, JobRowDelegate::EditMarkRect(cell, 2, 1).center()),
              EditMarkMeaning(EditMark::Watermarks));
    // A point a quarter of the cell's width left of its centre lies away from the marks, so the
    // tooltip there is the source path, not a mark's meaning.
    EXPECT_EQ(ToolTipAt(*list, cell.center() - QPoint(cell.width() / 4, 0)),
              Q(FixturePath("two_minutes.mkv")));
    // Row 0 was not edited, so its list of marks is empty.
    EXPECT_TRUE(list->model()->index(0, 0).data(JobListModel::EditMarksRole).toList().isEmpty());

    // Each state word has its mark; a failure's reason is its tooltip.
    const int progress = static_cast<int>(JobColumn::Progress);
    const QRect state = list->visualRect(list->model()->index(1, progress));
    // The state mark is a MarkSize square, 6 pixels in from the cell's left edge and centred in
    // its height; with a 20-pixel cell and a MarkSize of 12, its top is state.top() + 4.
    const QRect stateMark(state.left() + 6, state.top() + (state.height() - MarkSize) / 2, MarkSize,
                          MarkSize);
    const auto stateArea = [&] { return list->viewport()->grab(stateMark).toImage(); };
    // Row 1 is a striped odd row, so before it has a state its mark area holds only the OddRow
    // colour.
    EXPECT_TRUE(Plain(stateArea(), skin::OddRow));
    // A problem turns the row's state into Failed and puts the reason in the Progress cell's
    // tooltip, and the mark then draws in colours other than the row's.
    window->Jobs().SetProblem(1, "has no sound to convert");
    EXPECT_EQ(list->model()->index(1, progress).data(JobListModel::StateRole).toInt(),
              static_cast<int>(app::RowState::Failed));
    EXPECT_EQ(Cell(*list, 1, JobColumn::Progress, Qt::ToolTipRole),
              QStringLiteral("has no sound to convert"));
    EXPECT_FALSE(Plain(stateArea(), skin::OddRow));
    // A progress text of 100% is read as the Done state.
    window->Jobs().SetText(0, JobColumn::Progress, "100%");
    EXPECT_EQ(list->model()->index(0, progress).data(JobListModel::StateRole).toInt(),
              static_cast<int>(app::RowState::Done));
}

TEST_F(JobListWindowTest, SelectedRowsAreCheckedRemovedAndBroughtBackTogether) {
    const auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi")),
                      Q(FixturePath("clip.mkv")), Q(FixturePath("seven_seconds.mp4"))});
    auto* list = Control<JobListView>(*window, "lvFIles");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 4);
    // The entry's text is matched with its ampersand, and its shortcut must be the platform's
    // standard Undo key.
    QAction* undo = EditEntry(*window, QStringLiteral("&Undo"));
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    // Nothing has been removed yet, so there is nothing to undo.
    EXPECT_FALSE(undo->isEnabled());

    list->setFocus();
    ClickRow(*list, 1);
    // The Control modifier adds row 3 to row 1's selection instead of replacing it.
    ClickRow(*list, 3, Qt::ControlModifier);
    ASSERT_EQ(list->SelectedRows(), (std::vector<int>{1, 3}));
    // Space unchecks both when both are checked, and checks both when one is not.
    QTest::keyClick(list, Qt::Key_Space);
    // Added rows start checked, so with both selected and checked, Space unchecks rows 1 and 3
    // together.
    EXPECT_EQ(CheckMarks(*list), (std::vector<bool>{true, false, true, false}));
    const QRect box = JobRowDelegate::CheckBoxRect(list->visualRect(list->model()->index(1, 0)));
    // A click on row 1's check box checks that row alone; the two clicks that follow select rows 1
    // and 3 again before Space.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    ClickRow(*list, 1);
    ClickRow(*list, 3, Qt::ControlModifier);
    // Now row 1 is checked and row 3 is not, so the next Space checks both.
    EXPECT_EQ(CheckMarks(*list), (std::vector<bool>{true, true, true, false}));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(CheckMarks(*list), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1, 3}));
    // The context menu's entry does the same.
    QAction* check = EditEntry(*window, QStringLiteral("C&heck or uncheck"));
    ASSERT_NE(check, nullptr);
    window->EditMenu().popup(QPoint(0, 0));  // its opening sets the entries' states
    window->EditMenu().hide();
    ASSERT_TRUE(check->isEnabled());
    // Both selected rows are checked, so the entry unchecks both, as Space would.
    check->trigger();
    EXPECT_EQ(CheckMarks(*list), (std::vector<bool>{true, false, true, false}));

    // The problem on row 3 has to survive removal and undo, which the Failed text and its tooltip
    // below confirm.
    window->Jobs().SetProblem(3, "has no sound to convert");
    // Taken before the removal so the saved list after Ctrl+Z can be compared with it text for
    // text.
    const std::string before = SavedList();
    // Delete removes both, and Ctrl+Z brings them back at their places as they were.
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->model()->rowCount(), 2);
    // With rows 1 and 3 gone, clip.mkv moves up from row 2 to row 1.
    EXPECT_EQ(window->Jobs().Row(1).Caption(), FixturePath("clip.mkv").string());
    EXPECT_TRUE(undo->isEnabled());
    // Ctrl+Z is sent to the window itself, so the undo key works from the window and not only from
    // the list.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(window->Jobs().Row(3).Caption(), FixturePath("seven_seconds.mp4").string());
    EXPECT_EQ(CheckMarks(*list), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(Cell(*list, 3, app::JobColumn::Progress, Qt::DisplayRole), QStringLiteral("Failed"));
    EXPECT_EQ(Cell(*list, 3, app::JobColumn::Progress, Qt::ToolTipRole),
              QStringLiteral("has no sound to convert"));
    // The undo also brings back the selection of the restored rows.
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(SavedList(), before);
    // A single step was undone and none is left to take back.
    EXPECT_FALSE(undo->isEnabled());

    // Ctrl+A and Clear, undone by the menu entry.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
    Click(*window, "btnClear");
    ASSERT_EQ(list->model()->rowCount(), 0);
    // The emptied list has no columns; undoing the clear brings back all five.
    EXPECT_EQ(list->model()->columnCount(), 0);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->model()->columnCount(), 5);
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(SavedList(), before);
    // With rows back in the list, Start is usable again.
    EXPECT_TRUE(Control<QPushButton>(*window, "btnStart")->isEnabled());
}

TEST_F(JobListWindowTest, CtrlCCopiesTheSelectedRowsReasonsOrElseTheirPaths) {
    const auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi"))});
    auto* list = Control<JobListView>(*window, "lvFIles");
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Row 1 has a reason and row 0 has none, so the two copy cases below differ.
    window->Jobs().SetProblem(1, "has no sound to convert");
    QClipboard& clipboard = *QApplication::clipboard();
    list->setFocus();

    ClickRow(*list, 1);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // Only row 1 is selected and it has a reason, so the reason alone is copied.
    EXPECT_EQ(clipboard.text(), QStringLiteral("has no sound to convert"));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // With both rows selected each gives one line, in row order: row 0's path because it has no
    // reason, then row 1's reason.
    EXPECT_EQ(clipboard.text(),
              Q(FixturePath("clip.mp4")) + QStringLiteral("\nhas no sound to convert"));

    ClickRow(*list, 0);
    // Emptied first, so the check below shows that the menu entry itself wrote the clipboard.
    clipboard.clear();
    QAction* copy = EditEntry(*window, QStringLiteral("Copy the r&eason"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    copy->trigger();
    // Row 0 has no reason, so the entry copies its path instead.
    EXPECT_EQ(clipboard.text(), Q(FixturePath("clip.mp4")));
}

}  // namespace
}  // namespace quillo::gui::testing
