// The pieces around the main window: the exception handler's texts and icons, the Add
// dialog's filter (both cases of an extension shown), the file information window, the
// splash and empty-list pictures, the focus frame the keyboard's place shows with, and the
// guide's pictures fitted to the help window.

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "fixtures/fixture_path.h"
#include "gui/data_files.h"
#include "gui/file_info_window.h"
#include "gui/job_list_view.h"
#include "gui/quillo_application.h"
#include "gui/splash_window.h"
#include "media/media_error.h"
#include "window_test_support.h"

namespace quillo::gui::testing {
namespace {

using quillo::testing::FixturePath;

// Each case pairs a raw message with the text shown. A full stop is added only when the message
// ends in a letter or a digit, including text given as UTF-8 bytes. Nothing is added after "!",
// "?", an existing full stop or a closing bracket, and an empty message stays empty.
TEST(GuiExceptionHandler, AddsAFullStopOnlyAfterALetterOrADigit) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Cannot open file", "Cannot open file."},
        {"Version 5", "Version 5."},
        {"Caf\xc3\xa9", "Caf\xc3\xa9."},
        {"Done!", "Done!"},
        {"Why?", "Why?"},
        {"Already ended.", "Already ended."},
        {"Out of range (3)", "Out of range (3)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Streaming the raw message names the failing case in the test output.
        EXPECT_EQ(ExceptionText(c.message), QString::fromUtf8(c.shown)) << c.message;
    }
}

// MediaError and ConversionError get the warning icon, and anything else gets the critical one.
// Every request carries the same caption. The ConversionError text ends in "!", so it is left as
// it is, and a thrown int has no message, so a fixed fallback sentence is shown instead.
TEST(GuiExceptionHandler, MediaErrorsAreWarningsAndOthersErrorsWithTheTitleAsCaption) {
    const struct {
        const char* name;
        std::exception_ptr exception;
        MessageIcon icon;
        const char* text;
    } cases[] = {
        {"media error", std::make_exception_ptr(media::MediaError("Cannot open the output file")),
         MessageIcon::Warning, "Cannot open the output file."},
        {"its subclass", std::make_exception_ptr(media::ConversionError("'x' is no number!")),
         MessageIcon::Warning, "'x' is no number!"},
        {"other", std::make_exception_ptr(std::runtime_error("Out of memory")),
         MessageIcon::Critical, "Out of memory."},
        {"no text", std::make_exception_ptr(42), MessageIcon::Critical,
         "An unexpected error without a description occurred."},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels every failure inside this iteration with the case's name.
        SCOPED_TRACE(c.name);
        const MessageRequest request = ExceptionMessage(c.exception);
        EXPECT_EQ(request.Icon, c.icon);
        EXPECT_EQ(request.Caption, QStringLiteral("Quillo Video Converter"));
        EXPECT_EQ(request.Text, QString::fromUtf8(c.text));
    }
}

// Throws from its event handler, as a window's handler might.
class ThrowingObject : public QObject {
public:
    // Only QEvent::User throws; every other event goes to the base class, so the object still
    // handles Qt's ordinary events.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw media::MediaError("Cannot open file");
        }
        return QObject::event(event);
    }
};

TEST(GuiExceptionHandler, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
    QuilloApplication* application = QuilloApplication::Instance();
    ASSERT_NE(application, nullptr);
    std::vector<MessageRequest> shown;
    // The replacement records each request instead of opening a box and returns true; the lambda
    // holds a reference to the local vector, which is why it is swapped out again at the end.
    application->SetMessageFunction([&shown](const MessageRequest& request) {
        shown.push_back(request);
        return true;
    });
    ThrowingObject object;
    QEvent event(QEvent::User);
    // Direct delivery: the test expects sendEvent to return false rather than let the exception
    // reach the test body.
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
    // And again from the event loop.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    // The posted event is only delivered while qWaitFor spins the event loop, so this waits until
    // both the direct and the posted throw have each produced one request.
    EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown.size() == 2; }));
    for (const MessageRequest& request : shown) {
        EXPECT_EQ(request.Icon, MessageIcon::Warning);
        EXPECT_EQ(request.Caption, QStringLiteral("Quillo Video Converter"));
        EXPECT_EQ(request.Text, QStringLiteral("Cannot open file."));
    }
    // Restores message boxes so that no later test calls a lambda that refers to this test's
    // vector after it is gone.
    application->SetMessageFunction(MessageBoxesFor(nullptr));
}

// Filters are "description|patterns" pairs, with patterns split on ';'. Each pattern is listed in
// lower and upper case, so "*.Mp4" becomes "*.mp4 *.MP4". A repeat such as the second "*.OGG" and
// empty patterns are dropped. "*.*" appears once because both of its cases match, and a
// description whose patterns are all empty leaves no filter at all.
TEST(GuiFileFilter, EachDescriptionGetsItsPatternsInBothCases) {
    const struct {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"Video|*.AVI;*.Mp4;|All files (*.*)|*.*",
         "Video (*.avi *.AVI *.mp4 *.MP4);;All files (*.*) (*.*)"},
        {"AVI files (*.avi)|*.avi", "AVI files (*.avi) (*.avi *.AVI)"},
        {"Audio|*.OGG;*.MP3;*.OGG;", "Audio (*.ogg *.OGG *.mp3 *.MP3)"},
        {"Nothing|;;", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtFileFilter(c.filter), QString::fromUtf8(c.qt)) << c.filter;
    }
    // Qt separates filters with ";;", so splitting gives one entry per description of the Add
    // dialog's filter.
    const QStringList filters = QtFileFilter(AddFilesFilter).split(QStringLiteral(";;"));
    ASSERT_EQ(filters.size(), 36);
    EXPECT_TRUE(
        filters.front().startsWith(QStringLiteral("All Supported Video Formats (*.avi *.AVI")));
    EXPECT_TRUE(filters.front().endsWith(QStringLiteral("*.swf *.SWF)")));
    // Index 2 is the AVI entry; the dialog test below selects the same index.
    EXPECT_EQ(filters[2], QStringLiteral("AVI files (*.avi) (*.avi *.AVI)"));
    EXPECT_EQ(filters.back(), QStringLiteral("All files (*.*) (*.*)"));
}

// Five files, three of them AVI in different cases; with the AVI filter selected, exactly those
// three must be listed.
TEST(GuiFileFilter, TheDialogShowsUpperAndLowerCaseNamesAlike) {
    quillo::testing::TempFolder folder;
    for (const char* name : {"a.avi", "B.AVI", "c.Avi", "d.txt", "e.mp3"}) {
        quillo::testing::WriteFile(folder / name, "x");
    }
    QFileDialog dialog(nullptr, QStringLiteral("Add files"),
                       QString::fromStdString(folder.Path().string()),
                       QtFileFilter(AddFilesFilter));
    // The non-native dialog is needed to find its list view and type combo by object name;
    // HideNameFilterDetails makes the combo drop the trailing pattern group that QtFileFilter
    // appended.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.selectNameFilter(QtFileFilter(AddFilesFilter).split(QStringLiteral(";;"))[2]);
    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // Reads the names under the view's root index and sorts them, so the comparison does not
    // depend on listing order.
    const auto shown = [view] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names.push_back(view->model()->index(row, 0, root).data().toString());
        }
        names.sort();
        return names;
    };
    // The folder's listing fills in from the event loop, so the test waits until three names are
    // present before comparing them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().size() == 3; }));
    EXPECT_EQ(shown(), (QStringList{"B.AVI", "a.avi", "c.Avi"}));
    // The description is shown without the patterns added for the dialog.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    // Only the last parenthesised group is hidden, so the description's own "(*.avi)" stays
    // visible.
    EXPECT_EQ(types->currentText(), QStringLiteral("AVI files (*.avi)"));
}

// A 45-character path is kept whole. At 46 characters it becomes its first 40 characters plus
// "...avi" and two spaces.
TEST(FileInfoWindowTexts, NamesDurationsAndTheAudioFormat) {
    const QString path45 = QStringLiteral("/0123456789/0123456789/0123456789/0123456.avi");
    ASSERT_EQ(path45.size(), 45);
    EXPECT_EQ(ShortSourceName(path45), path45);
    const QString path46 = QStringLiteral("/0123456789/0123456789/0123456789/01234567.avi");
    EXPECT_EQ(ShortSourceName(path46), path46.left(40) + QStringLiteral("...avi  "));

    const struct {
        std::int64_t duration;
        const char* shown;
    } durations[] = {{65'250'000, "65.250 Second"},
                     {3'000'000, "3.000 Second"},
                     {999, "0.000 Second"},
                     {-1, "0.000 Second"}};
    for (const auto& d : durations) {
        EXPECT_EQ(DurationText(d.duration), QString::fromUtf8(d.shown)) << d.duration;
    }
    // The audio format is the text after "Audio: " up to the next comma or the end of the line.
    EXPECT_EQ(AudioFormatOfInfoText("  Stream #0:0: Video: mpeg4, yuv420p, 320x240\r\n"
                                    "  Stream #0:1: Audio: mp3, 44100 Hz, stereo, fltp\r\n"),
              QStringLiteral("mp3"));
    EXPECT_EQ(AudioFormatOfInfoText("Stream #0:1: Audio: pcm_s16le\r\nnext line"),
              QStringLiteral("pcm_s16le"));
    // A group such as "(LC)" is kept, but a group holding a " / " tag, as in the next case, is
    // dropped. A text with no audio stream gives an empty string.
    EXPECT_EQ(AudioFormatOfInfoText("Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), "
                                    "44100 Hz, stereo"),
              QStringLiteral("aac (LC)"));
    EXPECT_EQ(AudioFormatOfInfoText("Stream #0:1: Audio: mp3 (U[0][0][0] / 0x0055), 44100 Hz"),
              QStringLiteral("mp3"));
    EXPECT_EQ(AudioFormatOfInfoText("Stream #0:0: Video: h264, yuv420p"), QString());
    // A ratio of 30000/1001 is shown to two decimals; a zero denominator gives an empty string
    // rather than a division.
    EXPECT_EQ(FrameRateText(25, 1), QStringLiteral("25"));
    EXPECT_EQ(FrameRateText(30000, 1001), QStringLiteral("29.97"));
    EXPECT_EQ(FrameRateText(0, 0), QString());
}

// Uses the WindowTest fixture so MakeWindow is available to these tests.
class FileInfoWindowTest : public WindowTest {};

TEST_F(FileInfoWindowTest, VideoInformationShowsWhatTheProbeFinds) {
    const auto window = MakeWindow();
    window->AddFiles({QString::fromStdString(FixturePath("clip.avi").string()),
                      QString::fromStdString(FixturePath("tagged.mp3").string()),
                      QString::fromStdString(FixturePath("hlg_phone.mov").string()),
                      QString::fromStdString(FixturePath("dvd_ntsc_interlaced.vob").string()),
                      QString::fromStdString(FixturePath("song.flac").string())});
    // Rows follow the order of AddFiles: 0 clip.avi, 1 tagged.mp3, 2 hlg_phone.mov, 3 the DVD
    // file, 4 song.flac.
    ASSERT_EQ(window->Jobs().RowCount(), 5);

    struct Shown {
        std::map<QString, QString> fields;
        QString title;
    };
    // Selects the row, then opens the information window for it and returns the fields it showed.
    const auto open = [&window](int row) {
        window->Jobs().Select(row);
        Shown shown;
        // The window is modal: read it from the event loop, then close it with its button.
        QTimer::singleShot(0, window.get(), [&shown] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            shown.title = dialog->windowTitle();
            for (const char* name : {"lblSourceName", "lblFileLength", "lblPicture"}) {
                shown.fields[name] = Control<QLabel>(*dialog, name)->text();
            }
            for (const char* name :
                 {"edtFormat", "edtResloution", "edtBitRate", "edtFrameRate", "edtTotalFrame",
                  "edtAudioForamt", "edtAudioBitRate", "edtSampleRate", "edtChannel"}) {
                shown.fields[name] = Control<QLineEdit>(*dialog, name)->text();
            }
            // Clicking OK ends the modal loop, so ShowFileInformation returns and `shown` is
            // complete by the time it is returned.
            QTest::mouseClick(Control<QPushButton>(*dialog, "btnOk"), Qt::LeftButton);
        });
        window->ShowFileInformation();
        return shown;
    };

    const Shown video = open(0);
    EXPECT_EQ(video.title, QStringLiteral("File information"));
    EXPECT_EQ(video.fields.at("lblSourceName"),
              ShortSourceName(QString::fromStdString(FixturePath("clip.avi").string())));
    EXPECT_TRUE(video.fields.at("lblFileLength").startsWith(QStringLiteral("3.")));
    EXPECT_TRUE(video.fields.at("lblFileLength").endsWith(QStringLiteral(" Second")));
    EXPECT_EQ(video.fields.at("edtFormat"), QStringLiteral("avi"));
    EXPECT_EQ(video.fields.at("edtResloution"), QStringLiteral("320x240"));
    EXPECT_EQ(video.fields.at("edtFrameRate"), QStringLiteral("25"));
    // The length times the 25 frames a second.
    const double seconds = video.fields.at("lblFileLength").section(' ', 0, 0).toDouble();
    EXPECT_EQ(video.fields.at("edtTotalFrame"), QString::number(std::llround(seconds * 25)));
    // The codec's name, without the container's tag.
    EXPECT_EQ(video.fields.at("edtAudioForamt"), QStringLiteral("mp3"));
    EXPECT_EQ(video.fields.at("edtSampleRate"), QStringLiteral("44100"));
    EXPECT_EQ(video.fields.at("lblPicture"), QStringLiteral("SDR, 8-bit"));

    // A phone's HDR video and a camcorder's DVD: how their pictures are shown, in words.
    const Shown phone = open(2);
    EXPECT_EQ(phone.fields.at("edtResloution"), QStringLiteral("640x360"));
    EXPECT_EQ(phone.fields.at("lblPicture"),
              QString::fromUtf8("rotated 90\u00b0, shown as 360x640, progressive, HDR (HLG), "
                                "10-bit, BT.2020 colours"));
    const Shown dvd = open(3);
    EXPECT_EQ(dvd.fields.at("lblPicture"),
              QStringLiteral("pixels 8:9, shown as 640x480, interlaced, top field first, SDR, "
                             "8-bit"));

    // Audio only: the video boxes are emptied, the audio ones filled.
    const Shown audio = open(1);
    EXPECT_EQ(audio.fields.at("edtFormat"), QStringLiteral("mp3"));
    for (const char* name :
         {"edtResloution", "edtBitRate", "edtFrameRate", "edtTotalFrame", "lblPicture"}) {
        EXPECT_EQ(audio.fields.at(name), QString()) << name;
    }
    EXPECT_FALSE(audio.fields.at("edtAudioForamt").isEmpty());
    EXPECT_FALSE(audio.fields.at("edtSampleRate").isEmpty());
    EXPECT_FALSE(audio.fields.at("edtChannel").isEmpty());

    // A song with its cover: the cover's size, called what it is, and no video figures.
    const Shown song = open(4);
    EXPECT_EQ(song.fields.at("edtResloution"), QStringLiteral("300x300"));
    EXPECT_EQ(song.fields.at("lblPicture"), QStringLiteral("cover art, no video"));
    for (const char* name : {"edtBitRate", "edtFrameRate", "edtTotalFrame"}) {
        EXPECT_EQ(song.fields.at(name), QString()) << name;
    }
    EXPECT_EQ(song.fields.at("edtChannel"), QStringLiteral("2"));
}

TEST_F(FileInfoWindowTest, AFailedJobShowsItsReasonOverItsProgress) {
    const auto window = MakeWindow();
    window->AddFiles({QString::fromStdString(FixturePath("clip.avi").string())});
    ASSERT_EQ(window->Jobs().RowCount(), 1);
    // The first item view in the window is taken as the job list; its Progress column shows a
    // job's state.
    auto* view = window->findChild<QAbstractItemView*>();
    ASSERT_NE(view, nullptr);
    // The index is taken once and reused, which holds because no rows are added or removed
    // afterwards.
    const QModelIndex progress =
        view->model()->index(0, static_cast<int>(app::JobColumn::Progress));
    // A problem replaces the progress text with "Failed" and moves the reason into the tooltip.
    window->Jobs().SetProblem(0, "has no sound to convert");
    EXPECT_EQ(progress.data(Qt::DisplayRole).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(progress.data(Qt::ToolTipRole).toString(), QStringLiteral("has no sound to convert"));
    // A new state of the row clears the reason.
    window->Jobs().SetText(0, app::JobColumn::Progress, "50%");
    EXPECT_NE(progress.data(Qt::ToolTipRole).toString(), QStringLiteral("has no sound to convert"));
}

// The splash is sized to its picture's device-independent size, so a high-DPI picture does not
// make the window larger.
TEST(SplashWindowTest, ShowsCentredAndClosesOnceTheMainWindowShows) {
    QWidget main;
    SplashWindow splash(&main);
    ASSERT_FALSE(splash.Picture().isNull());
    EXPECT_EQ(splash.size(), splash.Picture().deviceIndependentSize().toSize());
    EXPECT_TRUE((splash.windowFlags() & Qt::FramelessWindowHint) != 0);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    const QRect screen = splash.screen()->availableGeometry();
    // A tolerance of one pixel allows for rounding when the leftover space on each side is odd.
    EXPECT_LE(std::abs(splash.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(splash.geometry().center().y() - screen.center().y()), 1);
    main.show();
    // The splash closes itself once the main window shows; the test allows up to 10000 ms for
    // that.
    EXPECT_TRUE(QTest::qWaitFor([&splash] { return !splash.isVisible(); }, 10000));
    // The empty list's picture is there too, from the skin folder or built in.
    JobListView view;
    EXPECT_FALSE(view.EmptyPicture().isNull());
}

// How many pixels of the outer band (width pixels deep) differ between two pictures of a
// widget, as a share of the band.
double BandChange(const QImage& before, const QImage& after, int width) {
    // Counts pixels within `width` of any edge and how many of those differ. For a 10x10 picture
    // and a width of 2, the band is 100 - 36 = 64 pixels. Both pictures must have the same size,
    // which the caller asserts.
    int changed = 0;
    int band = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const bool inBand = x < width || y < width || x >= before.width() - width ||
                                y >= before.height() - width;
            if (inBand) {
                ++band;
                changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
            }
        }
    }
    // An empty picture has no band, and returns 0 instead of dividing by zero.
    return band > 0 ? static_cast<double>(changed) / band : 0.0;
}

using FocusFrameTest = WindowTest;

// Tabbing through the main window, the control with the keyboard shows it around its edge:
// buttons, the menu buttons, the list, the text box, the profile's arrow and the volume bar
// (which paints itself).
TEST_F(FocusFrameTest, EveryKindOfControlShowsWhereTheKeyboardIs) {
    // Each control is compared in two states, just without and just with keyboard focus, using
    // pictures grabbed before and after.
    const auto window = MakeWindow();
    window->AddFiles({Q(FixturePath("clip.mp4"))});  // Start needs a job
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const char* name : {"btnAdd", "btnStart", "btnFile", "lvFIles", "edtOutputDir",
                             "btnProfileList", "btnMute", "trcVolume"}) {
        SCOPED_TRACE(name);
        auto* control = Control<QWidget>(*window, name);
        ASSERT_NE(control, nullptr);
        // Moving focus to btnBrowse first ensures the control starts unfocused; TabFocusReason
        // makes the change count as keyboard focus, which is what the frame is drawn for.
        Control<QWidget>(*window, "btnBrowse")->setFocus(Qt::TabFocusReason);
        // Processing events lets the focus change and its repaint happen before the widget is
        // grabbed.
        QApplication::processEvents();
        ASSERT_FALSE(control->hasFocus());
        const QImage before = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        const QImage after = control->grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        // Most of the edge: a frame, not a changed pixel or two.
        EXPECT_GT(BandChange(before, after, 2), 0.5);
    }
}

// The widths of the guide's pictures as laid out.
std::vector<double> PictureWidths(const QTextDocument& document) {
    std::vector<double> widths;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto part = block.begin(); !part.atEnd(); ++part) {
            if (part.fragment().charFormat().isImageFormat()) {
                widths.push_back(part.fragment().charFormat().toImageFormat().width());
            }
        }
    }
    return widths;
}

using HelpWindowTest = WindowTest;

// A picture of the main window is wider than the help window: it is shrunk to the text's
// width (nothing to scroll sideways) and grows back when the window does.
TEST_F(HelpWindowTest, PicturesFitTheWindowAndGrowWithIt) {
    // The help window is found by object name among the main window's children after ShowHelp.
    const auto window = MakeWindow();
    window->ShowHelp();
    auto* help = window->findChild<QDialog*>(QStringLiteral("HelpWindow"));
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    auto* text = Control<QTextBrowser>(*help, "txtGuide");
    ASSERT_NE(text, nullptr);
    // Returns the widest picture, or 0 when there is none.
    const auto widest = [&] {
        const std::vector<double> widths = PictureWidths(*text->document());
        return widths.empty() ? 0.0 : *std::max_element(widths.begin(), widths.end());
    };
    ASSERT_FALSE(PictureWidths(*text->document()).empty()) << "the guide has no pictures";
    // The first width must exceed 100 so that a picture shrunk to nothing would still fail.
    const double small = widest();
    EXPECT_GT(small, 100);
    EXPECT_LE(small, text->viewport()->width());
    // A scroll bar maximum of 0 means there is nothing to scroll sideways.
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);

    // Processing events after the resize lets the document lay out again, so the second reading
    // reflects the wider viewport.
    help->resize(1400, 700);
    QApplication::processEvents();
    EXPECT_GT(widest(), small);
    EXPECT_LE(widest(), text->viewport()->width());
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    // The help window is closed so it does not stay open after the test.
    help->close();
}

}  // namespace
}  // namespace quillo::gui::testing
