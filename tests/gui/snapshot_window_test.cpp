// Snapshots through the windows' buttons: the preview's picture and the progress window's,
// the files the settings ask for with their formats and sizes, the JPEG quality, snapshots
// with nothing on screen, and folders and files that cannot be written.

#include <unistd.h>

#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/batch_controller.h"
#include "fixtures/fixture_path.h"
#include "gui/preview_panel.h"
#include "gui/progress_window.h"
#include "gui/video_widget.h"
#include "window_test_support.h"

namespace quillo::gui::testing {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;
using quillo::testing::ReadFile;
using quillo::testing::WriteFile;

// Each test builds a main window through the WindowTest fixture and drives it only by clicking
// named buttons or emitting its signals. The snapshot choices reach the window through the
// Settings store, and the tests change them between clicks on one window and expect each click to
// follow the new values. Results are judged from outside the window: the file names in the folder,
// the formats and sizes decoded from the files' content, the captured message boxes in messages,
// and the folders recorded in system_.openedFolders. The batch test adds a BatchSteps observer so
// that its checks run at the batch's start or at a job's end, while the progress window is still
// open.
constexpr int kWaitMs = 20'000;  // only reached when something is broken
// Frame size of clip.mp4 as the tests expect it: full pictures must match it exactly, and small
// ones must be strictly smaller.
const QSize kClipSize(320, 240);

// Tests compare whole sets of names, so any extra file, such as a leftover temporary one, fails
// them.
const char* const kFullBmp = "Snapshot_full.bmp";
const char* const kSmallBmp = "Snapshot_small.bmp";
const char* const kFullJpg = "Snapshot_full.jpg";
const char* const kSmallJpg = "Snapshot_small.jpg";

// Records what a saved file decodes as, so a .jpg holding BMP data would read as bmp and fail.
struct Picture {
    QByteArray format;  // as read from the content
    QSize size;
};

Picture ReadPicture(const fs::path& path) {
    // An unreadable or missing file gives an empty format and an invalid size, which then fails
    // the comparison instead of throwing.
    QImageReader reader(QString::fromStdString(path.string()));
    // Without this, the reader would go by the suffix and a misnamed file could pass.
    reader.setDecideFormatFromContent(true);
    return {reader.format(), reader.size()};
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty set instead of an exception,
    // which lets tests check that no folder was made.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void Empty(const fs::path& folder) {
    // Removes every entry, including folders, but keeps the folder itself, so the next round
    // writes into an existing, empty folder.
    for (const std::string& name : Names(folder)) {
        fs::remove_all(folder / name);
    }
}

class SnapshotWindowTest : public WindowTest {
protected:
    // This path does not exist until a snapshot creates it, which the first test checks.
    fs::path SnapshotFolder() const { return *this / "snaps"; }
    static fs::path DefaultFolder() {
        // Built from HOME on each call, so it matches the path that the fallback warning names.
        return fs::path(qEnvironmentVariable("HOME").toStdString()) / "korvana";
    }

    // A window whose snapshots go to SnapshotFolder() (made by the first snapshot). The
    // window's start-up check replaces a folder that does not exist yet, so it is stored after.
    std::unique_ptr<MainWindow> MakeSnapshotWindow() {
        auto window = MakeWindow();
        Settings().WriteString("settings", "SnapOutPutDir", SnapshotFolder().string());
        return window;
    }

    // Each flag is 1 to want that size or format and 0 not to. A file is expected for each size
    // that is on paired with each format that is on, so (1,1,0,1) gives only the two JPEGs.
    void StoreChoices(int full, int small, int bmp, int jpg) const {
        Settings().WriteInteger("settings", "snapFullSize", full);
        Settings().WriteInteger("settings", "snapSmallSize", small);
        Settings().WriteInteger("settings", "snapBmp", bmp);
        Settings().WriteInteger("settings", "snapJpg", jpg);
    }

    // Plays the clip in the preview until a picture is on screen, then holds it there.
    static void ShowPausedPicture(MainWindow& window) {
        window.AddFiles({Q(FixturePath("clip.mp4"))});
        Click(window, "btnPlay");
        ASSERT_TRUE(QTest::qWaitFor(
            [&window] { return !window.Preview().Video().LastFrame().isNull(); }, kWaitMs));
        // Pausing holds one frame for every later snapshot, which the JPEG test needs for its
        // byte-for-byte comparisons.
        Click(window, "btnPause");
        ASSERT_TRUE(window.Preview().IsPaused());
    }

    // The widget's on-screen size, the bound that a small snapshot must fit inside.
    static QSize PreviewSize(MainWindow& window) { return window.Preview().Video().size(); }

    // The small picture has the frame's shape (to a pixel of rounding), fits where the window
    // shows the picture, and is smaller than the frame.
    static void ExpectSmallOf(const QSize& small, const QSize& frame, const QSize& shown) {
        // Strictly less: a small picture as big as the frame fails even if the widget could show
        // it whole.
        EXPECT_LT(small.width(), frame.width()) << small.width() << "x" << small.height();
        EXPECT_LT(small.height(), frame.height()) << small.width() << "x" << small.height();
        EXPECT_LE(small.width(), shown.width());
        EXPECT_LE(small.height(), shown.height());
        // Cross-multiplying compares shapes without division. For 320x240, a small 160x120 gives
        // 160*240-120*320=0. 161x120 gives 240 and 160x121 gives -320, and both are within the
        // tolerance of 320, which allows one pixel of rounding.
        EXPECT_LE(std::abs(small.width() * frame.height() - small.height() * frame.width()),
                  std::max(frame.width(), frame.height()))
            << small.width() << "x" << small.height() << " of " << frame.width() << "x"
            << frame.height();
    }
};

TEST_F(SnapshotWindowTest, DefaultSettingsWriteAllFourPicturesAndShowTheFolder) {
    const auto window = MakeSnapshotWindow();
    window->AddFiles({Q(FixturePath("clip.mp4"))});
    Click(*window, "btnPlay");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->Preview().Video().LastFrame().isNull(); }, kWaitMs));
    // Checks that the folder is absent, so the snapshot itself must create it; the clip is still
    // playing, not paused.
    ASSERT_FALSE(fs::exists(SnapshotFolder()));
    Click(*window, "btnSnapshot");

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Names(SnapshotFolder()),
              (std::set<std::string>{kFullBmp, kSmallBmp, kFullJpg, kSmallJpg}));
    // Formats are as QImageReader names them from content, so JPEG files are expected as jpeg, not
    // jpg.
    const struct {
        const char* name;
        const char* format;
        bool full;
    } expected[] = {{kFullBmp, "bmp", true},
                    {kSmallBmp, "bmp", false},
                    {kFullJpg, "jpeg", true},
                    {kSmallJpg, "jpeg", false}};
    for (const auto& file : expected) {
        SCOPED_TRACE(file.name);
        const Picture picture = ReadPicture(SnapshotFolder() / file.name);
        EXPECT_EQ(picture.format, QByteArray(file.format));
        if (file.full) {
            EXPECT_EQ(picture.size, kClipSize);
        } else {
            ExpectSmallOf(picture.size, kClipSize, PreviewSize(*window));
        }
    }
    // A successful snapshot opens exactly one folder, the snapshot folder.
    EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{SnapshotFolder()});
}

TEST_F(SnapshotWindowTest, OnlyTheChosenSizesAndFormatsAreWritten) {
    const auto window = MakeSnapshotWindow();
    ShowPausedPicture(*window);
    const struct {
        int full, small, bmp, jpg;
        std::set<std::string> files;
    } cases[] = {
        {1, 0, 1, 0, {kFullBmp}},
        {0, 1, 0, 1, {kSmallJpg}},
        {1, 1, 0, 1, {kFullJpg, kSmallJpg}},
        {0, 1, 1, 1, {kSmallBmp, kSmallJpg}},
        {1, 0, 1, 1, {kFullBmp, kFullJpg}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.full << c.small << c.bmp << c.jpg);
        // Creating and then emptying the folder gives every round an existing, empty folder,
        // whether or not an earlier round made it.
        fs::create_directories(SnapshotFolder());
        Empty(SnapshotFolder());
        // Cleared so that each round checks only what its own click opened.
        system_.openedFolders.clear();
        StoreChoices(c.full, c.small, c.bmp, c.jpg);
        Click(*window, "btnSnapshot");
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Names(SnapshotFolder()), c.files);
        for (const std::string& name : c.files) {
            SCOPED_TRACE(name);
            const QSize size = ReadPicture(SnapshotFolder() / name).size;
            // Chooses the check by name: names containing full must match the clip exactly.
            if (name.find("full") != std::string::npos) {
                EXPECT_EQ(size, kClipSize);
            } else {
                ExpectSmallOf(size, kClipSize, PreviewSize(*window));
            }
        }
        EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{SnapshotFolder()});
    }
}

TEST_F(SnapshotWindowTest, TheJpegQualityIsTheStoredOneKeptWithinOneToAHundred) {
    const auto window = MakeSnapshotWindow();
    ShowPausedPicture(*window);
    StoreChoices(1, 0, 0, 1);
    // Each call overwrites the same full JPEG, so the returned bytes come from the click just
    // made.
    const auto bytesAt = [&](int quality) {
        Settings().WriteInteger("settings", "jpgCmp", quality);
        Click(*window, "btnSnapshot");
        return ReadFile(SnapshotFolder() / kFullJpg);
    };
    const std::string lowest = bytesAt(1);
    const std::string highest = bytesAt(100);
    ASSERT_FALSE(lowest.empty());
    EXPECT_LT(lowest.size(), highest.size());
    // A middle quality must also give a smaller file than the top one.
    EXPECT_LT(bytesAt(30).size(), highest.size());
    // The same paused picture gives the same bytes at the same quality.
    EXPECT_EQ(bytesAt(0), lowest);
    // Out-of-range values are clamped rather than rejected: -5, like 0, must match quality 1, and
    // 250 must match 100.
    EXPECT_EQ(bytesAt(-5), lowest);
    EXPECT_EQ(bytesAt(250), highest);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SnapshotWindowTest, NothingOnScreenSavesNothingAndSaysNothing) {
    const auto window = MakeSnapshotWindow();
    // Stopped: the button is disabled, and the request by itself does nothing either.
    ASSERT_TRUE(window->Preview().IsStopped());
    EXPECT_FALSE(Control<QPushButton>(*window, "btnSnapshot")->isEnabled());
    // Emitting the signal directly bypasses the disabled button, so the window itself must ignore
    // a request when nothing is shown.
    emit window->Preview().snapshotRequested();

    // A file without pictures plays with the button enabled.
    window->AddFiles({Q(FixturePath("tagged.mp3"))});
    Click(*window, "btnPlay");
    ASSERT_FALSE(window->Preview().IsStopped());
    // The total time shows that the audio file was opened, so the empty result below does not come
    // from an unloaded file.
    ASSERT_EQ(Control<QLabel>(*window, "lblTotal")->text(), QStringLiteral("0:00:03"));
    Click(*window, "btnSnapshot");

    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(SnapshotFolder()));
    // Neither the stored folder nor the fallback is made, so the snapshot must give up before any
    // folder handling.
    EXPECT_FALSE(fs::exists(DefaultFolder()));
    EXPECT_TRUE(system_.openedFolders.empty());
}

TEST_F(SnapshotWindowTest, AFolderThatCannotBeMadeGivesWayToTheDefaultFolder) {
    const fs::path file = *this / "plain.txt";
    // A regular file makes any path beneath it impossible to create as a folder.
    WriteFile(file, "not a folder");
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {
        {"under a regular file", (file / "snaps").string()},
        {"a relative path", "c:\\korvana"},
    };
    // MakeWindow rather than MakeSnapshotWindow, because each round stores its own folder.
    const auto window = MakeWindow();
    ShowPausedPicture(*window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round, so the fallback must be made again and its contents come only from
        // this click.
        fs::remove_all(DefaultFolder());
        messages.clear();
        system_.openedFolders.clear();
        Settings().WriteString("settings", "SnapOutPutDir", c.folder);
        Click(*window, "btnSnapshot");

        // Exactly one warning per click, and the snapshot still goes ahead afterwards.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Icon, MessageIcon::Warning);
        EXPECT_EQ(messages[0].Caption, QStringLiteral("Warning"));
        EXPECT_EQ(messages[0].Text, QStringLiteral("Cannot create output directory:") +
                                        QString::fromStdString(c.folder) +
                                        QStringLiteral(".It will create default directory ") +
                                        Q(DefaultFolder()) + QStringLiteral("!"));
        // The fallback replaces the stored folder, not just the folder for this one snapshot.
        EXPECT_EQ(Settings().ReadString("settings", "SnapOutPutDir", ""), DefaultFolder().string());
        // This snapshot is saved where the message said.
        EXPECT_EQ(Names(DefaultFolder()),
                  (std::set<std::string>{kFullBmp, kSmallBmp, kFullJpg, kSmallJpg}));
        EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{DefaultFolder()});
    }
}

TEST_F(SnapshotWindowTest, AFileThatCannotBeWrittenEndsTheSnapshotAndKeepsWhatWasThere) {
    const auto window = MakeSnapshotWindow();
    ShowPausedPicture(*window);
    Click(*window, "btnSnapshot");
    ASSERT_EQ(Names(SnapshotFolder()).size(), 4u);
    const std::string fullJpg = ReadFile(SnapshotFolder() / kFullJpg);
    const std::string smallJpg = ReadFile(SnapshotFolder() / kSmallJpg);

    // The small BMP's name is taken by a folder; the full BMP before it is rewritten, and a
    // new quality would change the JPEGs after it, were they written.
    fs::remove(SnapshotFolder() / kSmallBmp);
    // A folder with something inside takes the name, so removing an empty directory cannot free it
    // either.
    fs::create_directories(SnapshotFolder() / kSmallBmp / "inside");
    // Replaced with text, so the size check below shows that this click wrote the full BMP again.
    WriteFile(SnapshotFolder() / kFullBmp, "an older file");
    Settings().WriteInteger("settings", "jpgCmp", 100);
    system_.openedFolders.clear();
    Click(*window, "btnSnapshot");

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Quillo Video Converter"));
    const QString prefix =
        QStringLiteral("Cannot create file \"%1\". ").arg(Q(SnapshotFolder() / kSmallBmp));
    EXPECT_TRUE(messages[0].Text.startsWith(prefix)) << messages[0].Text.toStdString();
    // The text must go on past the prefix, so a reason follows the file name.
    EXPECT_GT(messages[0].Text.size(), prefix.size()) << "no reason given";
    // The full BMP, written before the small BMP fails, is a whole picture again, while the JPEGs
    // after it stay as they were.
    EXPECT_EQ(ReadPicture(SnapshotFolder() / kFullBmp).size, kClipSize);
    EXPECT_EQ(ReadFile(SnapshotFolder() / kFullJpg), fullJpg);
    EXPECT_EQ(ReadFile(SnapshotFolder() / kSmallJpg), smallJpg);
    // No temporary file is left behind, and a failed snapshot opens no folder.
    EXPECT_EQ(Names(SnapshotFolder()),
              (std::set<std::string>{kFullBmp, kSmallBmp, kFullJpg, kSmallJpg}));
    EXPECT_TRUE(system_.openedFolders.empty());
}

TEST_F(SnapshotWindowTest, AReadOnlyFolderKeepsTheEarlierSnapshotWhole) {
    // Root ignores the folder's mode bits, so the write would succeed and the test would prove
    // nothing.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root";
    }
    const auto window = MakeSnapshotWindow();
    ShowPausedPicture(*window);
    Click(*window, "btnSnapshot");
    ASSERT_EQ(Names(SnapshotFolder()).size(), 4u);
    const std::string earlier = ReadFile(SnapshotFolder() / kFullBmp);
    // Read and search only: existing files can be read, but none can be created or replaced.
    fs::permissions(SnapshotFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    Click(*window, "btnSnapshot");
    // Restored before the checks, so a failing ASSERT below still leaves a folder that can be
    // removed.
    fs::permissions(SnapshotFolder(), fs::perms::owner_all);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, MessageIcon::Critical);
    // The very first file, the full BMP, already fails.
    EXPECT_TRUE(messages[0].Text.startsWith(
        QStringLiteral("Cannot create file \"%1\". ").arg(Q(SnapshotFolder() / kFullBmp))))
        << messages[0].Text.toStdString();
    // Unchanged bytes show that the failed write did not truncate or replace the earlier file.
    EXPECT_EQ(ReadFile(SnapshotFolder() / kFullBmp), earlier);
    EXPECT_EQ(Names(SnapshotFolder()).size(), 4u);
}

// Hears the batch after the progress window.
class BatchSteps : public app::BatchObserver {
public:
    // Runs the test's hook, if one is set, when the batch starts; the count is ignored.
    void BatchStarted(int) override {
        if (whenStarted) {
            whenStarted();
        }
    }
    // Passes on only the task index; the other arguments are not checked.
    void JobEnded(int task, int, bool, const std::string&) override {
        if (whenJobEnded) {
            whenJobEnded(task);
        }
    }
    // Records the summary so that a test can tell the batch reached its end; reset it before the
    // next batch.
    void BatchEnded(const app::BatchSummary& result) override { summary = result; }

    // The hooks are empty by default, so an observer with none set only records the summary.
    std::function<void()> whenStarted;
    std::function<void(int task)> whenJobEnded;
    std::optional<app::BatchSummary> summary;
};

TEST_F(SnapshotWindowTest, TheProgressWindowSavesTheBatchPictureAndNothingBeforeOne) {
    const auto window = MakeSnapshotWindow();
    window->AddFiles({Q(FixturePath("clip.mp4"))});
    BatchSteps steps;
    // Registered so the hooks run during the batch; it is unset at the end because steps is a
    // local.
    window->SetBatchListener(&steps);

    // The job's last picture has come by the time it ends, and the window still shows.
    QSize batchPicture;
    QSize shownPicture;
    // Runs at each job's end; the isEmpty guard limits the snapshot to the first time task 0 ends.
    steps.whenJobEnded = [&](int task) {
        ProgressWindow* progress = window->Progress();
        ASSERT_NE(progress, nullptr);
        ASSERT_TRUE(progress->isVisible());
        if (task == 0 && batchPicture.isEmpty()) {
            // The full snapshots are compared with this bitmap's size, not with kClipSize.
            const media::Bitmap& bitmap = window->Batch().PreviewBitmap();
            batchPicture = QSize(bitmap.Width(), bitmap.Height());
            // The progress window's preview size, the bound for the small pictures.
            shownPicture = Control<QWidget>(*progress, "imgPreview")->size();
            Click(*progress, "btnSnapshot");
        }
    };
    Click(*window, "btnStart");
    // The summary is already set when the click returns, so the whole batch runs within the click.
    ASSERT_TRUE(steps.summary.has_value());
    ASSERT_EQ(steps.summary->Finished, 1);
    ASSERT_FALSE(batchPicture.isEmpty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Names(SnapshotFolder()),
              (std::set<std::string>{kFullBmp, kSmallBmp, kFullJpg, kSmallJpg}));
    EXPECT_EQ(ReadPicture(SnapshotFolder() / kFullBmp).size, batchPicture);
    EXPECT_EQ(ReadPicture(SnapshotFolder() / kFullJpg).size, batchPicture);
    ExpectSmallOf(ReadPicture(SnapshotFolder() / kSmallBmp).size, batchPicture, shownPicture);
    ExpectSmallOf(ReadPicture(SnapshotFolder() / kSmallJpg).size, batchPicture, shownPicture);
    // Only the batch's end opens a folder: the output folder.
    EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{OutputFolder()});
    // The window said where the snapshot went, with a link that opens that folder.
    auto* notice = Control<QLabel>(*window->Progress(), "lblSnapshotSaved");
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->toolTip().toStdString(), SnapshotFolder().string());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Snapshot saved in ")))
        << notice->text().toStdString();
    system_.openedFolders.clear();
    // Any link text is sent; the test expects it to open the snapshot folder.
    emit notice->linkActivated(QStringLiteral("open"));
    EXPECT_EQ(system_.openedFolders, std::vector<fs::path>{SnapshotFolder()});
    system_.openedFolders.clear();

    // The next batch has no picture of its own before its first: the last one's is not saved.
    Empty(SnapshotFolder());
    steps.whenJobEnded = nullptr;
    bool clicked = false;
    // Clicks at batch start, before this batch has any picture, so the earlier batch's picture
    // must not be saved.
    steps.whenStarted = [&] {
        ASSERT_NE(window->Progress(), nullptr);
        Control<QPushButton>(*window->Progress(), "btnSnapshot")->click();
        clicked = true;
    };
    // Reset so that the check below sees this batch's summary, not the first batch's.
    steps.summary.reset();
    Click(*window, "btnStart");
    ASSERT_TRUE(steps.summary.has_value());
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Names(SnapshotFolder()).empty());
    // Nor does it speak of the last batch's snapshot.
    EXPECT_TRUE(Control<QLabel>(*window->Progress(), "lblSnapshotSaved")->isHidden());
    // Cleared before steps, a local, goes out of scope.
    window->SetBatchListener(nullptr);
}

}  // namespace
}  // namespace quillo::gui::testing
