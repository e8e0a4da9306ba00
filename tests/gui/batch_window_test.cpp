// Whole batches from the main window's Start button, converting for real: the progress
// window's counter, the rows' "Progress" cells, the window closing at the end, the actions
// after the last job, the warning without checked rows, and Cancel during the first job.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <optional>
#include <set>

#include "app/batch_controller.h"
#include "fixtures/fixture_path.h"
#include "gui/batch_summary_window.h"
#include "gui/job_list_view.h"
#include "gui/progress_window.h"
#include "window_test_support.h"

namespace quillo::gui::testing {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;

// Hears the batch after the progress window and writes down what that window shows then.
class ProgressLog : public app::BatchObserver {
public:
    // Holds a reference to the window, not a copy, so the window must outlive the log; each test
    // clears the listener with SetBatchListener(nullptr) before the log goes out of scope.
    explicit ProgressLog(MainWindow& window) : window_(window) {}

    // Runs on every progress report. It first checks that the progress window is visible and
    // modal, and that Add and Undo are disabled. It then records the "[n/m]" counter only when it
    // differs from the last entry, so many reports per job collapse to one entry: reports for job
    // 1 and then job 2 give {"[1/2]", "[2/2]"}.
    void ProgressChanged(int task, int, const app::ProgressFields&,
                         std::optional<int> percent) override {
        ProgressWindow* progress = window_.Progress();
        // A failed ASSERT here returns from this callback only; the batch and the test go on.
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        // The job list cannot be reached meanwhile.
        EXPECT_EQ(QApplication::activeModalWidget(), progress);
        EXPECT_FALSE(window_.findChild<QPushButton*>("btnAdd")->isEnabled());
        EXPECT_FALSE(window_.findChild<QAction*>("actUndo")->isEnabled());
        const QString counter = Control<QLabel>(*progress, "lblProgress")->text();
        if (counters.isEmpty() || counters.back() != counter) {
            counters.push_back(counter);
        }
        // The hook is empty unless a test sets it, so plain batches only record counters.
        if (whenProgress) {
            whenProgress(task, percent);
        }
    }
    // Stores the summary; tests use has_value() to prove that the end of the batch was reported.
    void BatchEnded(const app::BatchSummary& result) override { summary = result; }

    QStringList counters;
    std::optional<app::BatchSummary> summary;
    // Gets the zero-based task index and the percent, which is empty when the report carries none.
    std::function<void(int task, std::optional<int> percent)> whenProgress;

private:
    MainWindow& window_;
};

class BatchWindowTest : public WindowTest {
protected:
    // Lists the file names in the output folder. The error_code overload turns a missing or
    // unreadable folder into an empty set instead of an exception.
    std::set<std::string> Outputs() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(OutputFolder(), error)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Column 4 holds the row's "Progress" text; a cell with no data yields an empty QString.
    static QString ProgressCell(QTreeView& list, int row) {
        return list.model()->index(row, 4).data().toString();
    }
};

TEST_F(BatchWindowTest, TwoCheckedRowsConvertWithTheirCounterAndTheWindowClosesAtTheEnd) {
    const auto window = MakeWindow();
    window->AddFiles(
        {Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi")), Q(FixturePath("clip.mkv"))});
    auto* list = Control<QTreeView>(*window, "lvFIles");
    // All three rows start checked; the loop below unchecks each one by clicking its box.
    ASSERT_EQ(list->model()->rowCount(), 3);
    // A removal to take back, which the batch must not allow.
    window->AddFiles({Q(FixturePath("clip.ts"))});
    // Removing the fourth row enables Undo. The batch must disable it (checked in ProgressChanged)
    // and enable it again afterwards (checked near the end).
    window->Jobs().Select(3);
    Click(*window, "btnRemove");
    ASSERT_EQ(list->model()->rowCount(), 3);
    auto* undo = Control<QAction>(*window, "actUndo");
    ASSERT_TRUE(undo->isEnabled());

    // Without a checked row the batch does not start.
    for (int row = 0; row < 3; ++row) {
        // Clicks the centre of the check box drawn in column 0, the same spot a user would click.
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          JobRowDelegate::CheckBoxRect(cell).center());
    }
    ASSERT_EQ(window->Jobs().CheckedCount(), 0);
    Click(*window, "btnStart");
    // Exactly one warning box is shown. No progress window is created and no file is written.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(messages[0].Text, QStringLiteral("Please select a file by clicking the check box!"));
    EXPECT_EQ(window->Progress(), nullptr);
    EXPECT_TRUE(Outputs().empty());

    // Rows 0 and 2 checked again; the middle one stays out.
    for (int row : {0, 2}) {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          JobRowDelegate::CheckBoxRect(cell).center());
    }
    ASSERT_EQ(window->Jobs().CheckedCount(), 2);
    // Row 1 stays unchecked, so it must keep an empty Progress cell and produce no output.
    ASSERT_FALSE(window->Jobs().Row(1).Checked);

    ProgressLog log(*window);
    window->SetBatchListener(&log);
    messages.clear();
    Click(*window, "btnStart");  // returns when the progress window has closed

    ASSERT_TRUE(log.summary.has_value());
    EXPECT_EQ(log.summary->Tasks, 2);
    EXPECT_EQ(log.summary->Finished, 2);
    EXPECT_FALSE(log.summary->Cancelled);
    // One counter entry per checked job, in order.
    EXPECT_EQ(log.counters, (QStringList{"[1/2]", "[2/2]"}));
    EXPECT_EQ(ProgressCell(*list, 0), QStringLiteral("100%"));
    EXPECT_EQ(ProgressCell(*list, 1), QString());
    EXPECT_EQ(ProgressCell(*list, 2), QStringLiteral("100%"));
    // The progress window still exists after the batch but is hidden, and nothing is modal any
    // more.
    ASSERT_NE(window->Progress(), nullptr);
    EXPECT_FALSE(window->Progress()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // clip.mp4 and clip.mkv share a stem. The second output therefore gets the numbered name
    // instead of overwriting the first.
    EXPECT_EQ(Outputs(), (std::set<std::string>{"clip_(new).mp4", "clip_(new_1).mp4"}));
    // The end action opens the output folder exactly once. No power-off is requested.
    EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{OutputFolder()});
    EXPECT_EQ(system_.powerOffs, 0);
    EXPECT_TRUE(messages.empty());
    for (const char* name : {"btnAdd", "btnRemove", "btnClear", "btnStart"}) {
        EXPECT_TRUE(Control<QPushButton>(*window, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(undo->isEnabled());
    window->SetBatchListener(nullptr);
}

TEST_F(BatchWindowTest, TheSummarySaysWhatTheBatchCameToWithEveryFailureAndItsReason) {
    // The file is copied so it can be added while it exists and deleted before the batch; its job
    // then fails when it converts.
    const fs::path gone = *this / "gone.avi";
    fs::copy_file(FixturePath("clip.avi"), gone);
    const auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4")), Q(gone)});
    ASSERT_EQ(window->Jobs().RowCount(), 2);
    fs::remove(gone);
    EXPECT_EQ(window->Summary(), nullptr);
    Click(*window, "btnStart");  // returns when the progress window has closed

    BatchSummaryWindow* summary = window->Summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    const QString headline = Control<QLabel>(*summary, "lblSummary")->text();
    // Only the prefix is checked, because the elapsed time follows it.
    EXPECT_TRUE(headline.startsWith(QStringLiteral("1 converted, 1 failed in 0:0")))
        << headline.toStdString();
    const QString failures = Control<QPlainTextEdit>(*summary, "txtFailures")->toPlainText();
    // Each failure line starts with the source path and carries the reason stored on the row.
    EXPECT_TRUE(failures.startsWith(Q(gone) + QStringLiteral(": "))) << failures.toStdString();
    EXPECT_TRUE(failures.contains(QString::fromStdString(window->Jobs().Row(1).Problem)))
        << failures.toStdString();
    EXPECT_TRUE(Control<QLabel>(*summary, "lblOutputFolder")->text().endsWith(Q(OutputFolder())));
    // The batch end may already have opened the folder, so the list is cleared; afterwards only
    // the button's effect is counted.
    system_.openedFolders.clear();
    Click(*summary, "btnOpenFolder");
    EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{OutputFolder()});

    // The next batch tells its own story.
    QTest::mouseClick(Control<QPushButton>(*summary, "btnClose"), Qt::LeftButton);
    EXPECT_FALSE(summary->isVisible());
    // Unchecking the failing row leaves one job that succeeds. The same summary window is shown
    // again, with no failure list.
    window->Jobs().SetChecked(1, false);
    Click(*window, "btnStart");
    EXPECT_TRUE(summary->isVisible());
    EXPECT_TRUE(Control<QLabel>(*summary, "lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("1 converted in 0:0")));
    EXPECT_FALSE(Control<QPlainTextEdit>(*summary, "txtFailures")->isVisible());
}

TEST_F(BatchWindowTest, CancelDuringTheFirstJobClosesTheWindowWithoutTheEndActions) {
    // Full-size DV pictures take a while: the first job reports while it converts.
    Settings().WriteString("settings", "FormatCode", "409");
    const auto window = MakeWindow();
    window->AddFiles(
        {Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi")), Q(FixturePath("clip.mkv"))});
    auto* list = Control<QTreeView>(*window, "lvFIles");
    ASSERT_EQ(list->model()->rowCount(), 3);
    // The interval is set so that the first job reports while it is still converting, before it
    // can end.
    window->Converter().SetProgressInterval(100);

    ProgressLog log(*window);
    bool paused = false;
    log.whenProgress = [&](int task, std::optional<int> percent) {
        // Fires once, on the first report for task 0 with a known percent below 100. value_or(100)
        // makes a report without a percent count as finished, so such a report never triggers
        // this.
        if (!paused && task == 0 && percent.value_or(100) < 100) {
            paused = true;
            // Held at its next packet, so that it cannot end before the cancel.
            QTest::mouseClick(Control<QPushButton>(*window->Progress(), "btnPause"),
                              Qt::LeftButton);
            // Cancel is clicked from the event loop, as a user would.
            QTimer::singleShot(0, window.get(), [&window] {
                QTest::mouseClick(Control<QPushButton>(*window->Progress(), "btnCancel"),
                                  Qt::LeftButton);
            });
        }
    };
    window->SetBatchListener(&log);
    Click(*window, "btnStart");

    // If the job finished before any partial report arrived, the remaining checks would be
    // meaningless.
    ASSERT_TRUE(paused) << "the first job ended before it could be paused";
    ASSERT_TRUE(log.summary.has_value());
    EXPECT_TRUE(log.summary->Cancelled);
    EXPECT_EQ(log.summary->Finished, 0);
    // Cancelled during job 1, so only its counter appears.
    EXPECT_EQ(log.counters, QStringList{"[1/3]"});
    // The row that was converting says where it stopped; the others that they never began.
    EXPECT_TRUE(ProgressCell(*list, 0).startsWith(QStringLiteral("Stopped at 0:0")))
        << ProgressCell(*list, 0).toStdString();
    // Rows whose jobs never ran say so explicitly instead of staying empty.
    EXPECT_EQ(ProgressCell(*list, 1), QStringLiteral("Not started"));
    EXPECT_EQ(ProgressCell(*list, 2), QStringLiteral("Not started"));
    // Too long for the narrow column: the tooltip holds it whole.
    EXPECT_EQ(list->model()->index(0, 4).data(Qt::ToolTipRole).toString(), ProgressCell(*list, 0));
    EXPECT_FALSE(window->Progress()->isVisible());
    // A cancelled batch runs no end action: no folder opens and no power-off happens. The batch is
    // no longer running, and Start is enabled again.
    EXPECT_TRUE(system_.openedFolders.empty());
    EXPECT_EQ(system_.powerOffs, 0);
    EXPECT_FALSE(window->Batch().Running());
    EXPECT_TRUE(Control<QPushButton>(*window, "btnStart")->isEnabled());
    window->SetBatchListener(nullptr);
}

TEST_F(BatchWindowTest, ClosingTheWindowDuringABatchAsksThenStopsTheBatch) {
    // Same slow output format as the cancel test, so the close request arrives mid-job.
    Settings().WriteString("settings", "FormatCode", "409");
    auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4")), Q(FixturePath("clip.avi"))});
    window->Converter().SetProgressInterval(100);
    ProgressLog log(*window);
    bool closeAsked = false;
    log.whenProgress = [&](int task, std::optional<int> percent) {
        if (!closeAsked && task == 0 && percent.value_or(100) < 100) {
            closeAsked = true;
            QTest::mouseClick(Control<QPushButton>(*window->Progress(), "btnPause"),
                              Qt::LeftButton);
            // As the window system would ask, from the event loop.
            QTimer::singleShot(0, window.get(), [&window] { window->close(); });
        }
    };
    window->SetBatchListener(&log);
    // The question box answers yes, so the close goes ahead and stops the batch.
    answer = true;
    Click(*window, "btnStart");

    ASSERT_TRUE(closeAsked);
    // Only one question is asked, although the window closes after the batch stops.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, MessageIcon::Question);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(messages[0].Text, QStringLiteral("Do you really want to exit?"));
    ASSERT_TRUE(log.summary.has_value());
    EXPECT_TRUE(log.summary->Cancelled);
    // The batch reports itself cancelled and stopped before the window hides.
    EXPECT_FALSE(window->Batch().Running());
    EXPECT_FALSE(window->Progress()->isVisible());
    // Once the batch has stopped the window closes without asking again.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(system_.openedFolders.empty());
    window->SetBatchListener(nullptr);
}

TEST_F(BatchWindowTest, AnsweringNoKeepsTheWindowOpen) {
    // No batch runs here, yet closing still asks first.
    const auto window = MakeWindow();
    answer = false;
    // Answering no makes close() return false and leaves the window shown.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, QStringLiteral("Do you really want to exit?"));
    answer = true;
    // The same question answered yes lets close() succeed.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace quillo::gui::testing
