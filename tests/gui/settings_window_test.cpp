// The profile settings editor through its controls, opened from the main window's Settings
// button: the lists and stored choices it shows, the typing filters and the checks of typed
// values, what "&Ok" stores (and that a refusal or "&Cancel" stores nothing), its own profile
// list, "&Default", and a batch that converts with the stored choices.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <string>

#include "editor_test_support.h"
#include "fixtures/external_commands.h"
#include "fixtures/fixture_path.h"
#include "gui/choice_line_delegate.h"
#include "gui/profile_box.h"
#include "gui/settings_window.h"
#include "gui/skin.h"
#include "media/value_text.h"

namespace quillo::gui::testing {
namespace {

namespace fs = std::filesystem;
using quillo::testing::FixturePath;

constexpr const char* BoxNames[] = {
    "cmbVideoSize",  "cmbVideoEncoder", "cmbVideoBitRate", "cmbFrameRate",    "cmbZoom",
    "cmbSamplerate", "cmbAudioEncoder", "cmbChannel",      "cmbAudioBitRate", "cmbVolume"};

// Collects the item texts in order, for comparison with a catalogue list split at commas.
QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) {
        items.push_back(box.itemText(i));
    }
    return items;
}

// Returns the named combo box's current text, or an empty string when the dialog has no such box,
// which then compares equal to an empty box.
QString Shown(const QDialog& settings, const char* name) {
    const auto* box = Control<QComboBox>(settings, name);
    return box != nullptr ? box->currentText() : QString();
}

// Picks an item from the box's open list with the mouse.
void Choose(QComboBox& box, const QString& text) {
    // The match is exact and case-sensitive, so "Stereo" would not find "stereo". The ASSERTs
    // below end only this helper, not the calling test.
    const int index = box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(index, 0) << "no item " << text.toStdString();
    // Opening the popup and clicking in it goes through the same path as a user's choice, unlike
    // setting the index directly.
    box.showPopup();
    QAbstractItemView* list = box.view();
    // The list's geometry only means something once the popup is shown.
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }));
    const QRect item = list->visualRect(list->model()->index(index, 0));
    ASSERT_TRUE(item.isValid());
    // Scrolling can move the item, so its rectangle is read again for the click instead of reusing
    // the one checked above.
    list->scrollTo(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(index, 0)).center());
    // Waiting for the popup to close keeps the next step from running while the list still holds
    // the mouse and keyboard.
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }));
    EXPECT_EQ(box.currentText(), text);
}

// Does nothing when the box is missing, so a wrong name shows up only as a later expectation
// failing.
void Choose(const QDialog& settings, const char* name, const char* text) {
    if (auto* box = Control<QComboBox>(settings, name)) {
        Choose(*box, QString::fromLatin1(text));
    }
}

// Gives the box the focus with its text selected, so that what is typed replaces it.
void Enter(QComboBox& box) {
    // A list that has just closed may have left its window inactive.
    box.window()->activateWindow();
    // Fails the helper if the window never becomes active within the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box.window()));
    box.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&box] { return box.hasFocus(); }));
    // With all text selected, the first key typed or pasted replaces the old text instead of
    // adding to it.
    box.lineEdit()->selectAll();
}

void Type(QComboBox& box, const QString& keys) {
    Enter(box);
    // keyClicks sends one key event per character, so the box's filter judges each character
    // against the text so far.
    QTest::keyClicks(&box, keys);
}

// Pastes over the box's text, which the typing filter never sees.
void Paste(QComboBox& box, const QString& text) {
    Enter(box);
    // The clipboard is overwritten; Ctrl+V then inserts the whole text as one edit.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // Confirms that the paste went through unfiltered, so any refusal seen later comes from the
    // check on leaving the box.
    ASSERT_EQ(box.currentText(), text);
}

// Tabs out of the box and lets its check run.
void Leave(QComboBox& box) {
    // Tab moves focus to the next control, and losing focus is what starts the box's check.
    QTest::keyClick(&box, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&box] { return !box.hasFocus(); }));
    // Pending events are processed so that whatever the check queues has happened before the
    // caller inspects messages and the box.
    QCoreApplication::processEvents();
}

// Each test starts from the iPod profile, code 1, and works through the fixture. Settings() is the
// settings file, messages holds the message requests made so far, and WhenModalOpens runs code
// inside a modal dialog.
class SettingsWindowGuiTest : public EditorWindowTest {
protected:
    // The editor's cases are written on the iPod profile.
    SettingsWindowGuiTest() { UseIpodProfile(); }

    fs::path SettingsPath() const { return Settings().Path(); }
    profiles::IniFile Catalogue() const {
        // The catalogue is found beside the settings file through the global object. Writes made
        // here change what a window built afterwards offers.
        return profiles::IniFile(app::GlobalObject(SettingsPath().parent_path()).CatalogueFile());
    }
    std::string Stored(int code, const char* key) const {
        return Settings().ReadString("formatInfo" + std::to_string(code), key, "<none>");
    }
    void UseProfile(int code, const char* name) {
        // Makes the code and name the current profile. The tests call this before MakeWindow so
        // that the window opens on that profile.
        Settings().WriteString("settings", "FormatCode", std::to_string(code));
        Settings().WriteString("settings", "FormatName", name);
    }

    // Opens the editor from the Settings button and acts on it while it is open.
    void WithSettings(MainWindow& window, const std::function<void(QDialog&)>& act) {
        // Set only inside the handler, so a click that opens no dialog fails the check below
        // instead of passing silently.
        bool opened = false;
        // The handler is registered before the click that opens the modal dialog. act therefore
        // runs while the dialog is shown, and the click returns once the dialog has closed.
        WhenModalOpens([&](QDialog& settings) {
            opened = true;
            EXPECT_EQ(settings.objectName(), QStringLiteral("SettingsWindow"));
            ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
            act(settings);
        });
        Click(window, "btnSettings");
        EXPECT_TRUE(opened);
    }

    // The settings file as the editor finds it: the main window stores its list's groups
    // before it opens the editor.
    std::string SettingsText(MainWindow& window) const {
        // Saving the list state first writes the groups the window would store anyway, so a later
        // comparison sees only what the editor wrote.
        window.Profiles().SaveState();
        return quillo::testing::ReadFile(SettingsPath());
    }
};

// For the iPod profile, each catalogue list is expected to appear as its box's items, with the
// stored choice current. The video encoder, audio encoder, channel and volume boxes are lists
// only; the rest also take typed values.
TEST_F(SettingsWindowGuiTest, TheBoxesShowTheCataloguesListsAndTheStoredChoices) {
    // A typed bit rate is kept apart from the list's choices.
    Settings().WriteString("formatInfo1", "iVideoBitRate", "-1");
    // An index of -1 next to a stored text makes the box show that text, 999, instead of an item.
    Settings().WriteString("formatInfo1", "paraVideoBitRate", "999");
    const auto window = MakeWindow();
    WithSettings(*window, [this](QDialog& settings) {
        EXPECT_EQ(settings.windowTitle(), QStringLiteral("Settings"));
        EXPECT_TRUE(settings.isModal());
        EXPECT_GE(settings.width(), 475);
        EXPECT_GE(settings.height(), 370);
        EXPECT_EQ(Control<ProfileBox>(settings, "cmbProfile")->Text(),
                  QStringLiteral("Apple iPod Video MPEG-4 Movie (*.mp4)"));
        const struct {
            const char* box;
            const char* list;
            bool editable;
            const char* shown;
        } expected[] = {{"cmbVideoSize", "VideoSize", true, "320x240"},
                        {"cmbVideoEncoder", "VideoEncoder", false, "mpeg-4"},
                        {"cmbVideoBitRate", "VideoBitRate", true, "999"},
                        {"cmbFrameRate", "FrameRate", true, "29.97"},
                        {"cmbSamplerate", "SampleRate", true, "44100"},
                        {"cmbAudioEncoder", "AudioEncoder", false, "aac"},
                        {"cmbChannel", "Channel", false, "stereo 2 channels"},
                        {"cmbAudioBitRate", "AudioBitRate", true, "128"},
                        {"cmbVolume", "Volume", false, "100%"}};
        for (const auto& entry : expected) {
            SCOPED_TRACE(entry.box);
            auto* box = Control<QComboBox>(settings, entry.box);
            ASSERT_NE(box, nullptr);
            // Each catalogue list is one comma-separated line in formatInfo1, under the key named
            // in the table above.
            const QStringList list =
                QString::fromStdString(Catalogue().ReadString("formatInfo1", entry.list, ""))
                    .split(QLatin1Char(','));
            EXPECT_EQ(Items(*box), list);
            EXPECT_TRUE(box->isEnabled());
            EXPECT_EQ(box->isEditable(), entry.editable);
            EXPECT_EQ(box->currentText(), QString::fromLatin1(entry.shown));
            // Every item fits the open list without scrolling.
            EXPECT_GE(box->maxVisibleItems(), box->count());
            // Every box draws its items with ChoiceLineDelegate, whose painting is checked on its
            // own at the end of this file.
            EXPECT_NE(qobject_cast<ChoiceLineDelegate*>(box->itemDelegate()), nullptr);
        }
        // The zoom box is not filled from the catalogue: it holds the three fixed zoom items.
        auto* zoom = Control<QComboBox>(settings, "cmbZoom");
        EXPECT_EQ(Items(*zoom), (QStringList{"Full screen", "Letterbox", "Pan and Scan"}));
        EXPECT_FALSE(zoom->isEditable());
        EXPECT_EQ(zoom->currentText(), QStringLiteral("Letterbox"));
    });
    // Showing the stored choices raises no message.
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsWindowGuiTest, AnAudioProfileLeavesTheVideoBoxesAndItsMissingBitRateAlone) {
    // WAV, code 504, is an audio profile. Its video boxes and its audio bit rate box are disabled,
    // and Ok after choosing a sample rate stores only audio choices.
    UseProfile(504, "WAV - Waveform Audio (*.wav)");
    const auto window = MakeWindow();
    WithSettings(*window, [](QDialog& settings) {
        for (const char* name : {"cmbVideoSize", "cmbVideoEncoder", "cmbVideoBitRate",
                                 "cmbFrameRate", "cmbZoom", "cmbAudioBitRate"}) {
            EXPECT_FALSE(Control<QComboBox>(settings, name)->isEnabled()) << name;
        }
        for (const char* name : {"cmbSamplerate", "cmbAudioEncoder", "cmbChannel", "cmbVolume"}) {
            EXPECT_TRUE(Control<QComboBox>(settings, name)->isEnabled()) << name;
        }
        // They show what is really stored for them, not the defaults of a video profile.
        for (const char* name : {"cmbVideoSize", "cmbVideoBitRate", "cmbFrameRate", "cmbZoom"}) {
            // Disabled video boxes are left empty rather than filled from another profile.
            EXPECT_EQ(Shown(settings, name), QString()) << name;
        }
        // The disabled audio bit rate box still shows the stored "as source".
        EXPECT_EQ(Shown(settings, "cmbAudioBitRate"), QStringLiteral("as source"));
        EXPECT_EQ(Shown(settings, "cmbSamplerate"), QStringLiteral("44100"));
        EXPECT_EQ(Shown(settings, "cmbAudioEncoder"), QStringLiteral("pcm_s16"));
        Choose(settings, "cmbSamplerate", "22050");
        Click(settings, "btnOk");
        EXPECT_FALSE(settings.isVisible());
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Stored(504, "paraSampleRate"), "22050");
    // The sample rate is stored both as text and as the position of 22050 in the WAV list.
    EXPECT_EQ(Stored(504, "iSampleRate"), "3");
    // The box text pcm_s16 is stored as the encoder name pcm_s16le, as in the encoder table.
    EXPECT_EQ(Stored(504, "paraAudioEncoder"), "pcm_s16le");
    // Nothing is stored for boxes that offer no choice.
    EXPECT_EQ(Stored(504, "paraAudioBitRate"), "as source");
    // No video key is written for the audio profile, so each one still reads as absent.
    for (const char* key :
         {"paraVideoSize", "paraVideoEncoder", "paraVideoBitRate", "paraFrameRate", "paraZoom"}) {
        EXPECT_EQ(Stored(504, key), "<none>") << key;
    }
}

// Typed sizes with odd or too small sides are corrected only when the box loses focus, with one
// message naming the correction. Ok then stores the corrected text as a typed value with index -1.
TEST_F(SettingsWindowGuiTest, AnOddFrameSizeIsCorrectedDownToEvenWhenTheBoxIsLeft) {
    const struct {
        const char* typed;
        const char* corrected;
    } cases[] = {{"721x481", "720x480"}, {"0x0", "2x2"}, {"1x479", "2x478"}};
    const auto window = MakeWindow();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.typed);
        // Each case opens the editor afresh on the same window, so messages left by the previous
        // case are cleared first.
        messages.clear();
        WithSettings(*window, [&](QDialog& settings) {
            auto* size = Control<QComboBox>(settings, "cmbVideoSize");
            ASSERT_NE(size, nullptr);
            Type(*size, QString::fromLatin1(entry.typed));
            ASSERT_EQ(size->currentText(), QString::fromLatin1(entry.typed));
            // Odd digits are accepted while typing; nothing is said until the box is left.
            EXPECT_TRUE(messages.empty());
            Leave(*size);
            // The message follows the focus change, so the test waits for it.
            ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }));
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].Caption, QStringLiteral("Input Error!"));
            // The corrected text follows the colon directly, e.g. "...The correct value:720x480".
            EXPECT_EQ(messages[0].Text,
                      QStringLiteral("Frame Size must be a multiple of 2.\nThe correct value:") +
                          QString::fromLatin1(entry.corrected));
            EXPECT_EQ(size->currentText(), QString::fromLatin1(entry.corrected));
            Click(settings, "btnOk");
            EXPECT_FALSE(settings.isVisible());
        });
        // Ok adds no second message.
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(Stored(1, "paraVideoSize"), entry.corrected);
        EXPECT_EQ(Stored(1, "iVideoSize"), "-1");
    }
}

// Pasting skips the typing filter, so only the check on leaving the box can refuse these values. A
// refused value raises one Warning, and the box then shows the text in the last column instead of
// what was pasted. Values that pass stay, with "as source" in lower case. All cases run in order
// in one open dialog.
TEST_F(SettingsWindowGuiTest, PastedValuesThatCannotBeUsedAreRefusedWhenTheBoxIsLeft) {
    const struct {
        const char* box;
        const char* pasted;
        const char* message;  // nullptr: the value passes
        const char* shown;    // the box afterwards
    } cases[] = {
        {"cmbVideoSize", "abc", "Frame Size is not a valid value!", "640x480"},
        {"cmbVideoSize", "720480", "Frame Size is not a valid value!", "640x480"},
        {"cmbVideoSize", "9000x480", "Frame Size is not a valid value!", "640x480"},
        {"cmbVideoSize", "As Source", nullptr, "as source"},
        {"cmbVideoSize", "1280x720", nullptr, "1280x720"},
        {"cmbVideoBitRate", "12k", "Video BitRate is not a valid value!", "256"},
        {"cmbVideoBitRate", "0", "Video BitRate is not a valid value!", "256"},
        {"cmbVideoBitRate", "-300", "Video BitRate is not a valid value!", "256"},
        {"cmbVideoBitRate", "AS SOURCE", nullptr, "as source"},
        {"cmbFrameRate", "fast", "Video FrameRate is not a valid value!", "15"},
        {"cmbFrameRate", "12.5", nullptr, "12.5"},
        {"cmbSamplerate", "44.1", "Audio SampleRate is not a valid value!", "22050"},
        {"cmbSamplerate", "-8000", "Audio SampleRate is not a valid value!", "22050"},
        {"cmbSamplerate", "0", "Audio SampleRate is not a valid value!", "22050"},
        {"cmbAudioBitRate", "1.2.8", "Audio BitRate is not a valid value!", "64"},
        {"cmbAudioBitRate", "0", "Audio BitRate is not a valid value!", "64"},
        {"cmbAudioBitRate", "96.5", nullptr, "96.5"},
    };
    const auto window = MakeWindow();
    WithSettings(*window, [&](QDialog& settings) {
        for (const auto& entry : cases) {
            SCOPED_TRACE(std::string(entry.box) + " " + entry.pasted);
            messages.clear();
            auto* box = Control<QComboBox>(settings, entry.box);
            ASSERT_NE(box, nullptr);
            // The paste itself is asserted unfiltered before the box is left.
            Paste(*box, QString::fromLatin1(entry.pasted));
            Leave(*box);
            if (entry.message != nullptr) {
                ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }));
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].Icon, MessageIcon::Warning);
                EXPECT_EQ(messages[0].Caption, QStringLiteral("Warning"));
                EXPECT_EQ(messages[0].Text, QString::fromLatin1(entry.message));
            } else {
                EXPECT_TRUE(messages.empty());
            }
            // The box afterwards is checked for refused and accepted values alike.
            EXPECT_EQ(box->currentText(), QString::fromLatin1(entry.shown));
        }
    });
}

// Typed keys are judged one by one. In number boxes, each refused key is dropped and raises one
// "Please enter numerical." warning: "8k0#00" gives 8000 with two warnings. In the size box a
// refused key is dropped silently, as with the second x or the o. Letters pass while they spell
// the start of "as source".
TEST_F(SettingsWindowGuiTest, TypingTakesOnlyWhatTheBoxCanUse) {
    const struct {
        const char* box;
        const char* keys;
        const char* shown;
        int numericalMessages;
    } cases[] = {
        {"cmbVideoBitRate", "12a3", "123", 1}, {"cmbVideoBitRate", "as source", "as source", 0},
        {"cmbVideoBitRate", "5-5", "55", 1},   {"cmbSamplerate", "8k0#00", "8000", 2},
        {"cmbAudioBitRate", "9..5", "9.5", 1}, {"cmbVideoSize", "720x4x80", "720x480", 0},
        {"cmbVideoSize", "72o0", "720", 0},
    };
    const auto window = MakeWindow();
    WithSettings(*window, [&](QDialog& settings) {
        for (const auto& entry : cases) {
            SCOPED_TRACE(std::string(entry.box) + " " + entry.keys);
            messages.clear();
            auto* box = Control<QComboBox>(settings, entry.box);
            ASSERT_NE(box, nullptr);
            Type(*box, QString::fromLatin1(entry.keys));
            EXPECT_EQ(box->currentText(), QString::fromLatin1(entry.shown));
            // The count is exact, so each refused key in a number box must raise its own warning.
            ASSERT_EQ(static_cast<int>(messages.size()), entry.numericalMessages);
            for (const MessageRequest& message : messages) {
                EXPECT_EQ(message.Caption, QStringLiteral("Warning"));
                EXPECT_EQ(message.Text, QStringLiteral("Please enter numerical."));
            }
            // Editing keys pass.
            QTest::keyClick(box, Qt::Key_Backspace);
            // Backspace removes exactly one shown character, e.g. "9.5" becomes "9."; the next
            // case's typing replaces what remains.
            EXPECT_EQ(box->currentText(), QString::fromLatin1(entry.shown).chopped(1));
        }
    });
}

TEST_F(SettingsWindowGuiTest, H264StoresLibx264WithTheCataloguesUsableExtras) {
    // Code 402 starts on mpeg-4. Choosing h264 stores libx264 and copies the usable h264 extras of
    // its catalogue group into the profile. The -5 written for paraGop is left out, and the other
    // values are expected as listed.
    UseProfile(402, "MPEG-4 Video (*.mp4)");
    // These writes change the catalogue before the window is made; the other expected extras come
    // from the group as it already stands.
    Catalogue().WriteString("formatInfo402", "paraBitExact", "True");
    Catalogue().WriteString("formatInfo402", "paraGop", "-5");
    Catalogue().WriteString("formatInfo402", "paraCoder", "0");
    const auto window = MakeWindow();
    WithSettings(*window, [](QDialog& settings) {
        EXPECT_EQ(Shown(settings, "cmbVideoEncoder"), QStringLiteral("mpeg-4"));
        Choose(settings, "cmbVideoEncoder", "h264");
        Click(settings, "btnOk");
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Stored(402, "paraVideoEncoder"), "libx264");
    // iVideoEncoder holds the position of the chosen item, 1 for h264.
    EXPECT_EQ(Stored(402, "iVideoEncoder"), "1");
    const struct {
        const char* key;
        const char* value;
    } extras[] = {{"paraBitExact", "True"}, {"paraMaxBitrate", "4000"}, {"paraBufferSize", "8000"},
                  {"paraLevel", "31"},      {"paraQscale", "23"},       {"paraCoder", "0"},
                  {"paraGop", "<none>"}};
    for (const auto& extra : extras) {
        EXPECT_EQ(Stored(402, extra.key), extra.value) << extra.key;
    }

    // Back to MPEG-4: the encoder changes and nothing else is copied.
    Settings().WriteString("formatInfo402", "paraLevel", "13");
    WithSettings(*window, [](QDialog& settings) {
        // The stored libx264 reads back as the h264 item.
        EXPECT_EQ(Shown(settings, "cmbVideoEncoder"), QStringLiteral("h264"));
        Choose(settings, "cmbVideoEncoder", "mpeg-4");
        Click(settings, "btnOk");
    });
    EXPECT_EQ(Stored(402, "paraVideoEncoder"), "mpeg4");
    EXPECT_EQ(Stored(402, "paraLevel"), "13");
}

// Each zoom item stores its keyword, and the next opening selects the item from that keyword.
TEST_F(SettingsWindowGuiTest, EachZoomStoresItsKeyword) {
    const struct {
        const char* item;
        const char* keyword;
    } cases[] = {{"Pan and Scan", "pan"}, {"Full screen", "full"}, {"Letterbox", "lbox"}};
    const auto window = MakeWindow();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.item);
        WithSettings(*window, [&](QDialog& settings) {
            Choose(settings, "cmbZoom", entry.item);
            Click(settings, "btnOk");
        });
        EXPECT_EQ(Stored(1, "paraZoom"), entry.keyword);
        // The next showing starts from what was stored.
        WithSettings(*window, [&](QDialog& settings) {
            EXPECT_EQ(Shown(settings, "cmbZoom"), QString::fromLatin1(entry.item));
        });
    }
    // A keyword the box does not offer shows the first zoom.
    Settings().WriteString("formatInfo1", "paraZoom", "center");
    WithSettings(*window, [](QDialog& settings) {
        EXPECT_EQ(Shown(settings, "cmbZoom"), QStringLiteral("Full screen"));
    });
}

TEST_F(SettingsWindowGuiTest, GsmStoresLibgsmAt8000HzMono) {
    // The catalogue list is cut to aac and gsm, so gsm sits at position 1.
    Catalogue().WriteString("formatInfo1", "AudioEncoder", "aac,gsm");
    const auto window = MakeWindow();
    WithSettings(*window, [](QDialog& settings) {
        Choose(settings, "cmbAudioEncoder", "gsm");
        Choose(settings, "cmbChannel", "stereo 2 channels");
        Click(settings, "btnOk");
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Stored(1, "paraAudioEncoder"), "libgsm");
    EXPECT_EQ(Stored(1, "iAudioEncoder"), "1");
    // Choosing gsm overrides the sample rate and channel count: 8000 Hz and one channel are stored
    // although stereo was chosen. iChannel still holds stereo's position, 2.
    EXPECT_EQ(Stored(1, "paraSampleRate"), "8000");
    EXPECT_EQ(Stored(1, "paraChannel"), "1");
    EXPECT_EQ(Stored(1, "iChannel"), "2");
}

// Volume items store the scaled percentage and channel items their count; "as source" stores
// itself.
TEST_F(SettingsWindowGuiTest, VolumeAndChannelItemsStoreTheirValues) {
    const struct {
        const char* volume;
        const char* volumeValue;
        const char* channel;
        const char* channelValue;
    } cases[] = {{"25%", "64", "mono 1 channel", "1"},
                 {"400%", "1024", "as source", "as source"},
                 {"100%", "256", "stereo 2 channels", "2"}};
    const auto window = MakeWindow();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.volume);
        WithSettings(*window, [&](QDialog& settings) {
            Choose(settings, "cmbVolume", entry.volume);
            Choose(settings, "cmbChannel", entry.channel);
            Click(settings, "btnOk");
        });
        EXPECT_EQ(Stored(1, "paraVolume"), entry.volumeValue);
        EXPECT_EQ(Stored(1, "paraChannel"), entry.channelValue);
    }
    // After the last case, iVolume holds the position of 100% in the catalogue list.
    EXPECT_EQ(Stored(1, "iVolume"), "3");
    EXPECT_TRUE(messages.empty());
}

// A catalogue volume item that is not a percentage is refused only at Ok. One warning names it,
// the dialog stays open, and the video size chosen beside it is not written either.
TEST_F(SettingsWindowGuiTest, AVolumeThatIsNoPercentageIsRefusedAndNothingIsStored) {
    Catalogue().WriteString("formatInfo1", "Volume", "loud,100%");
    const auto window = MakeWindow();
    // Taken before the editor opens; the whole file is compared afterwards.
    const std::string before = SettingsText(*window);
    WithSettings(*window, [this](QDialog& settings) {
        Choose(settings, "cmbVideoSize", "640x480");
        Choose(settings, "cmbVolume", "loud");
        Click(settings, "btnOk");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Caption, QStringLiteral("Warning"));
        EXPECT_EQ(messages[0].Text,
                  QStringLiteral("The volume \"loud\" is not a percentage such as 100%."));
        EXPECT_TRUE(settings.isVisible());
    });
    EXPECT_TRUE(quillo::testing::ReadFile(SettingsPath()) == before) << "the settings file changed";
}

// Ok runs the check of the focused box before it stores anything.
TEST_F(SettingsWindowGuiTest, OkChecksTypedValuesFirstAndStoresNothingWhileOneIsRefused) {
    const auto window = MakeWindow();
    const std::string before = SettingsText(*window);
    WithSettings(*window, [&](QDialog& settings) {
        Choose(settings, "cmbZoom", "Pan and Scan");
        auto* size = Control<QComboBox>(settings, "cmbVideoSize");
        ASSERT_NE(size, nullptr);
        Paste(*size, QStringLiteral("721x481"));
        // Alt+O presses Ok without leaving the box.
        QTest::keyClick(size, Qt::Key_O, Qt::AltModifier);
        // The first Ok corrects the size and warns once. It stores nothing, not even the zoom
        // chosen before it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Caption, QStringLiteral("Input Error!"));
        EXPECT_TRUE(settings.isVisible());
        EXPECT_EQ(size->currentText(), QStringLiteral("720x480"));
        EXPECT_TRUE(quillo::testing::ReadFile(SettingsPath()) == before)
            << "the settings file changed";
        // The corrected value is stored with everything else by the next Ok.
        QTest::keyClick(size, Qt::Key_O, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&settings] { return !settings.isVisible(); }));
    });
    // The second Ok raises no new message.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Stored(1, "paraVideoSize"), "720x480");
    EXPECT_EQ(Stored(1, "paraZoom"), "pan");
}

// Typed texts that are not items are stored with index -1 and shown again as typed. A typed text
// equal to an item is stored with that item's position. Ok also writes the profile's Description.
TEST_F(SettingsWindowGuiTest, ATypedValueOutsideTheListIsKeptAsTypedAndShownAgain) {
    const auto window = MakeWindow();
    WithSettings(*window, [](QDialog& settings) {
        Type(*Control<QComboBox>(settings, "cmbVideoSize"), QStringLiteral("480x360"));
        Type(*Control<QComboBox>(settings, "cmbVideoBitRate"), QStringLiteral("900"));
        Type(*Control<QComboBox>(settings, "cmbFrameRate"), QStringLiteral("12.5"));
        // Typed in full, a value of the list is that item.
        Type(*Control<QComboBox>(settings, "cmbSamplerate"), QStringLiteral("32000"));
        Click(settings, "btnOk");
        EXPECT_FALSE(settings.isVisible());
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Stored(1, "paraVideoSize"), "480x360");
    EXPECT_EQ(Stored(1, "iVideoSize"), "-1");
    EXPECT_EQ(Stored(1, "paraVideoBitRate"), "900");
    EXPECT_EQ(Stored(1, "iVideoBitRate"), "-1");
    EXPECT_EQ(Stored(1, "paraFrameRate"), "12.5");
    EXPECT_EQ(Stored(1, "iFrameRate"), "-1");
    EXPECT_EQ(Stored(1, "paraSampleRate"), "32000");
    // 32000 is stored as the item at position 2 of the iPod sample rate list.
    EXPECT_EQ(Stored(1, "iSampleRate"), "2");
    EXPECT_EQ(Stored(1, "Description"), "Apple iPod Video MPEG-4 Movie (*.mp4)");

    WithSettings(*window, [](QDialog& settings) {
        EXPECT_EQ(Shown(settings, "cmbVideoSize"), QStringLiteral("480x360"));
        EXPECT_EQ(Shown(settings, "cmbVideoBitRate"), QStringLiteral("900"));
        EXPECT_EQ(Shown(settings, "cmbFrameRate"), QStringLiteral("12.5"));
        // A typed value selects no item, so the box has no current index.
        EXPECT_EQ(Control<QComboBox>(settings, "cmbVideoSize")->currentIndex(), -1);
        EXPECT_EQ(Shown(settings, "cmbSamplerate"), QStringLiteral("32000"));
    });
}

// Opens the editor's own profile list and picks the profile with the mouse.
void PickProfile(QDialog& settings, const char* group, const char* profile) {
    // The profile list shows group headers whose profiles may be hidden. When the profile's line
    // is not there, its group header is clicked near its left edge to open the group. Then the
    // profile line is clicked, which closes the list and puts the profile's name in the box.
    auto* box = Control<ProfileBox>(settings, "cmbProfile");
    ASSERT_NE(box, nullptr);
    // The list is opened by its own button, not by clicking the ProfileBox.
    QTest::mouseClick(Control<QWidget>(settings, "btnProfileList"), Qt::LeftButton);
    ASSERT_TRUE(box->ListVisible());
    QListView* lines = box->ListView();
    // Returns the row of the first line whose text equals the given text, or -1.
    const auto rowOf = [lines](const char* text) {
        for (int row = 0; row < lines->model()->rowCount(); ++row) {
            if (lines->model()->index(row, 0).data().toString() == QString::fromLatin1(text)) {
                return row;
            }
        }
        return -1;
    };
    const int header = rowOf(group);
    ASSERT_GE(header, 0);
    if (rowOf(profile) < 0) {
        const QRect line = lines->visualRect(lines->model()->index(header, 0));
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(8, line.center().y()));
    }
    const int row = rowOf(profile);
    ASSERT_GE(row, 0);
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(row, 0)).center());
    EXPECT_FALSE(box->ListVisible());
    EXPECT_EQ(box->Text(), QString::fromLatin1(profile));
}

// The quality box follows the encoder's scale and rules the bit rate; the copy box is stored.
TEST_F(SettingsWindowGuiTest, QualityAndCopyingAreChosenCheckedAndStored) {
    const auto window = MakeWindow();
    WithSettings(*window, [&](QDialog& settings) {
        // The iPod profile's MPEG-4 has no quality scale.
        auto* quality = Control<QComboBox>(settings, "cmbQuality");
        auto* bitRate = Control<QComboBox>(settings, "cmbVideoBitRate");
        auto* copy = Control<QCheckBox>(settings, "chkCopyMatching");
        ASSERT_TRUE(quality != nullptr && bitRate != nullptr && copy != nullptr);
        EXPECT_FALSE(quality->isEnabled());
        EXPECT_TRUE(bitRate->isEnabled());
        EXPECT_FALSE(copy->isChecked());

        // Picking AV1 WebM, code 602, enables the quality box at 35/10 and names the encoder's
        // scale 1-63 in its tool tip. It also disables the bit rate and ticks copying, all before
        // Ok.
        PickProfile(settings, "Modern formats", "AV1 WebM - for the web (*.webm)");
        EXPECT_TRUE(quality->isEnabled());
        EXPECT_EQ(quality->currentText(), QStringLiteral("35/10"));
        EXPECT_NE(quality->toolTip().indexOf(QStringLiteral("1-63")), -1)
            << quality->toolTip().toStdString();
        EXPECT_FALSE(bitRate->isEnabled()) << "a quality rules, not the bit rate";
        EXPECT_TRUE(copy->isChecked());

        // Out of the encoder's scale: named, and back to a choice of the list.
        Type(*quality, QStringLiteral("70/20"));
        Leave(*quality);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }));
        EXPECT_EQ(messages.back().Text, QStringLiteral("Quality is not a valid value!"));
        // The refused quality is replaced by the item 28/8, not by the value shown before typing.
        EXPECT_EQ(quality->currentText(), QStringLiteral("28/8"));

        Type(*quality, QStringLiteral("40/12"));
        Leave(*quality);
        // The "use bit rate" item gives control back to the bit rate box.
        Choose(*quality, QStringLiteral("use bit rate"));
        EXPECT_TRUE(bitRate->isEnabled());
        // This bit rate is chosen only to be ruled out by the typed quality that follows.
        Choose(*bitRate, QStringLiteral("3000"));
        Type(*quality, QStringLiteral("40/12"));
        Leave(*quality);
        EXPECT_FALSE(bitRate->isEnabled());
        // Toggles the check box with a mouse click inside its left part.
        QTest::mouseClick(copy, Qt::LeftButton, {}, QPoint(8, copy->height() / 2));
        EXPECT_FALSE(copy->isChecked());
        Click(settings, "btnOk");
        EXPECT_FALSE(settings.isVisible());
    });
    // Only the 70/20 refusal produced a message.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Stored(602, "paraQuality"), "40/12");
    EXPECT_EQ(Stored(602, "iQuality"), "-1");
    EXPECT_EQ(Stored(602, "paraCopyMatching"), "0");
    // A bit rate chosen and then ruled out by a quality is not stored: the stored one stays.
    EXPECT_EQ(Stored(602, "paraVideoBitRate"), "2000");
    // Ok also made the picked profile current.
    EXPECT_EQ(Settings().ReadString("settings", "FormatCode", ""), "602");
}

// Cancel and the window's close both discard every change made in the editor, including a profile
// picked from its own list, and the main window keeps its profile.
TEST_F(SettingsWindowGuiTest, CancelAndTheCloseButtonStoreNothing) {
    const auto window = MakeWindow();
    const std::string before = SettingsText(*window);
    // The same steps are run once for each way of closing.
    const std::function<void(QDialog&)> closes[] = {
        [](QDialog& settings) { Click(settings, "btnCancel"); },
        [](QDialog& settings) { settings.close(); }};
    for (const auto& close : closes) {
        WithSettings(*window, [&](QDialog& settings) {
            Choose(settings, "cmbZoom", "Pan and Scan");
            Choose(settings, "cmbVolume", "400%");
            Type(*Control<QComboBox>(settings, "cmbVideoBitRate"), QStringLiteral("1234"));
            // Picking MP3 switches the boxes to that profile, so the sample rate below is chosen
            // in the MP3 profile.
            PickProfile(settings, "General Audio formats", "MP3 MPEG Layer-3 Audio (*.mp3)");
            Choose(settings, "cmbSamplerate", "22050");
            close(settings);
            EXPECT_FALSE(settings.isVisible());
        });
        EXPECT_TRUE(quillo::testing::ReadFile(SettingsPath()) == before)
            << "the settings file changed";
        EXPECT_EQ(window->Profiles().Text(),
                  QStringLiteral("Apple iPod Video MPEG-4 Movie (*.mp4)"));
    }
    EXPECT_TRUE(messages.empty());
    // The next showing starts again from the stored profile and choices.
    WithSettings(*window, [](QDialog& settings) {
        EXPECT_EQ(Control<ProfileBox>(settings, "cmbProfile")->Text(),
                  QStringLiteral("Apple iPod Video MPEG-4 Movie (*.mp4)"));
        EXPECT_EQ(Shown(settings, "cmbZoom"), QStringLiteral("Letterbox"));
        // The bit rate reads back as stored for the iPod profile, not the 1234 typed before
        // closing.
        EXPECT_EQ(Shown(settings, "cmbVideoBitRate"), QStringLiteral("768"));
    });
}

// A profile picked in the editor becomes current only with Ok. Before that, the editor reports its
// code, 500 for MP3, while FormatCode stays 1. Ok stores the choices in the picked profile alone,
// and the main window then shows it and names new outputs with it.
TEST_F(SettingsWindowGuiTest, OkAfterPickingAnotherProfileMakesItCurrentInTheMainWindow) {
    const auto window = MakeWindow();
    WithSettings(*window, [this](QDialog& settings) {
        PickProfile(settings, "General Audio formats", "MP3 MPEG Layer-3 Audio (*.mp3)");
        // The boxes now show the MP3 profile, and the stored current profile is unchanged.
        auto* editor = qobject_cast<SettingsWindow*>(&settings);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->ProfileCode(), 500);
        EXPECT_FALSE(Control<QComboBox>(settings, "cmbVideoSize")->isEnabled());
        // The MP3 profile's encoder list holds mp3 only.
        EXPECT_EQ(Items(*Control<QComboBox>(settings, "cmbAudioEncoder")), QStringList{"mp3"});
        EXPECT_EQ(Settings().ReadString("settings", "FormatCode", ""), "1");
        Choose(settings, "cmbAudioBitRate", "192");
        Click(settings, "btnOk");
        EXPECT_FALSE(settings.isVisible());
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Settings().ReadString("settings", "FormatCode", ""), "500");
    EXPECT_EQ(Settings().ReadString("settings", "FormatName", ""),
              "MP3 MPEG Layer-3 Audio (*.mp3)");
    EXPECT_EQ(Stored(500, "Description"), "MP3 MPEG Layer-3 Audio (*.mp3)");
    EXPECT_EQ(Stored(500, "paraAudioBitRate"), "192");
    // The iPod profile keeps its own 128.
    EXPECT_EQ(Stored(1, "paraAudioBitRate"), "128");
    // The group opened in the editor stays open.
    EXPECT_EQ(Settings().ReadString("lstformat", "5", ""), "0");
    EXPECT_EQ(window->Profiles().Text(), QStringLiteral("MP3 MPEG Layer-3 Audio (*.mp3)"));
    EXPECT_EQ(Control<QLineEdit>(*window, "edtProfile")->text(),
              QStringLiteral("MP3 MPEG Layer-3 Audio (*.mp3)"));
    // New rows are named for it.
    window->AddFiles({Q(FixturePath("clip.mp4"))});
    EXPECT_EQ(Control<QTreeView>(*window, "lvFIles")->model()->index(0, 3).data().toString(),
              QStringLiteral("clip_(new).mp3"));
}

TEST_F(SettingsWindowGuiTest, DefaultSelectsTheCataloguesChoicesAndStoresNothingBeforeOk) {
    // XviD, code 0, has every stored index set to 1 and its zoom set to pan, so Default has
    // something to change. Default reselects each box at the catalogue's index and the zoom at
    // Full screen without writing anything, and Ok then stores the result.
    UseProfile(0, "XviD Video Format (*.avi)");
    for (const char* key :
         {"iVideoSize", "iVideoBitRate", "iFrameRate", "iVideoEncoder", "iSampleRate",
          "iAudioBitRate", "iAudioEncoder", "iChannel", "iVolume"}) {
        Settings().WriteString("formatInfo0", key, "1");
    }
    Settings().WriteString("formatInfo0", "paraZoom", "pan");
    const auto window = MakeWindow();
    const std::string before = SettingsText(*window);
    WithSettings(*window, [&](QDialog& settings) {
        EXPECT_EQ(Shown(settings, "cmbVideoEncoder"), QStringLiteral("mpeg-4"));
        EXPECT_EQ(Shown(settings, "cmbZoom"), QStringLiteral("Pan and Scan"));
        Click(settings, "btnDefault");
        const struct {
            const char* box;
            const char* index;
        } lists[] = {{"cmbVideoSize", "iVideoSize"},
                     {"cmbVideoEncoder", "iVideoEncoder"},
                     {"cmbVideoBitRate", "iVideoBitRate"},
                     {"cmbFrameRate", "iFrameRate"},
                     {"cmbSamplerate", "iSampleRate"},
                     {"cmbAudioEncoder", "iAudioEncoder"},
                     {"cmbChannel", "iChannel"},
                     {"cmbAudioBitRate", "iAudioBitRate"},
                     {"cmbVolume", "iVolume"}};
        for (const auto& list : lists) {
            SCOPED_TRACE(list.box);
            // The fallback of -2 makes a missing catalogue index fail the check below.
            const int index = Catalogue().ReadInteger("formatInfo0", list.index, -2);
            ASSERT_GE(index, 0);
            EXPECT_EQ(Control<QComboBox>(settings, list.box)->currentIndex(), index);
        }
        EXPECT_EQ(Shown(settings, "cmbVideoSize"), QStringLiteral("640x480"));
        // The catalogue's default encoder item is xvid, which Ok stores as libxvid.
        EXPECT_EQ(Shown(settings, "cmbVideoEncoder"), QStringLiteral("xvid"));
        EXPECT_EQ(Shown(settings, "cmbZoom"), QStringLiteral("Full screen"));
        EXPECT_TRUE(quillo::testing::ReadFile(SettingsPath()) == before)
            << "the settings file changed";
        Click(settings, "btnOk");
    });
    // 4 is the catalogue's index for the video size, the item 640x480 shown above.
    EXPECT_EQ(Stored(0, "iVideoSize"), "4");
    EXPECT_EQ(Stored(0, "paraVideoEncoder"), "libxvid");
    EXPECT_EQ(Stored(0, "paraZoom"), "full");
}

// Output facts read from ffprobe. videoBitRate stays -1 when the video stream reports no bit rate
// that parses as an integer.
struct Converted {
    std::string width;
    std::string height;
    std::string sampleRate;
    int videoBitRate = -1;
};

// Runs ffprobe with -show_streams and -show_format on the output and reads the video and audio
// streams that StreamOf finds. A missing file, a failed probe or a missing stream is marked by an
// expectation without stopping the test.
Converted Probe(const fs::path& output) {
    EXPECT_TRUE(fs::exists(output)) << output;
    const quillo::testing::ProbeReport report =
        quillo::testing::RunFfprobe(output, "-show_streams -show_format");
    EXPECT_EQ(report.exitStatus, 0);
    const int video = quillo::testing::StreamOf(report, "video");
    const int audio = quillo::testing::StreamOf(report, "audio");
    EXPECT_GE(video, 0);
    EXPECT_GE(audio, 0);
    return {
        quillo::testing::StreamField(report, video, "width"),
        quillo::testing::StreamField(report, video, "height"),
        quillo::testing::StreamField(report, audio, "sample_rate"),
        media::ParseInteger(quillo::testing::StreamField(report, video, "bit_rate")).value_or(-1)};
}

// Converts the fixture clip twice with the choices the editor stored. The first run uses a typed
// size of 480x360 and a chosen 22050 Hz; the second adds a typed video bit rate of 64.
TEST_F(SettingsWindowGuiTest, TheNextBatchConvertsWithTheChosenSizeBitRateAndSampleRate) {
    const auto window = MakeWindow();
    WithSettings(*window, [](QDialog& settings) {
        Type(*Control<QComboBox>(settings, "cmbVideoSize"), QStringLiteral("480x360"));
        Choose(settings, "cmbZoom", "Full screen");
        Choose(settings, "cmbSamplerate", "22050");
        Click(settings, "btnOk");
    });
    ASSERT_TRUE(messages.empty());
    window->AddFiles({Q(FixturePath("clip.mp4"))});
    ASSERT_EQ(window->Jobs().RowCount(), 1);
    ConvertAll(*window);
    const Converted profiles = Probe(OutputFolder() / "clip_(new).mp4");
    EXPECT_EQ(profiles.width, "480");
    EXPECT_EQ(profiles.height, "360");
    EXPECT_EQ(profiles.sampleRate, "22050");
    // A probed bit rate is needed to compare the second run against.
    ASSERT_GT(profiles.videoBitRate, 0);

    // The simple test pictures take far less than the profile's 768 kbit/s, so a low bit rate
    // shows in a smaller output, not in an exact number.
    WithSettings(*window, [](QDialog& settings) {
        EXPECT_EQ(Shown(settings, "cmbVideoSize"), QStringLiteral("480x360"));
        Type(*Control<QComboBox>(settings, "cmbVideoBitRate"), QStringLiteral("64"));
        Click(settings, "btnOk");
    });
    ASSERT_TRUE(messages.empty());
    ConvertAll(*window);
    // The second run writes beside the first output, so its name gains _1.
    const Converted typed = Probe(OutputFolder() / "clip_(new_1).mp4");
    EXPECT_EQ(typed.width, "480");
    EXPECT_EQ(typed.height, "360");
    EXPECT_EQ(typed.sampleRate, "22050");
    EXPECT_GT(typed.videoBitRate, 0);
    // For instance, a first run at 800000 bit/s would require the second to be below 600000.
    EXPECT_LT(typed.videoBitRate, profiles.videoBitRate * 3 / 4)
        << typed.videoBitRate << " against " << profiles.videoBitRate;
}

// Paints the delegate's only item onto a black picture, once plain and once selected. The outer
// two pixels must be white in both cases. The frame two pixels in and the fill inside take the
// skin's focus colours only when selected. The text is found as the pixels matching none of these
// colours.
TEST(ChoiceLineGuiTest, TheItemUnderThePointerIsFilledAndFramedTwoPixelsIn) {
    QComboBox box;
    box.addItem(QStringLiteral("stereo 2 channels"));
    ChoiceLineDelegate delegate;
    // Exactly one line high, so the picture holds the delegate's whole item.
    QImage picture(120, ChoiceLineDelegate::LineHeight, QImage::Format_RGB32);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        // Black shows any pixel the delegate leaves unpainted.
        picture.fill(Qt::black);
        QStyleOptionViewItem option;
        option.initFrom(&box);
        option.rect = picture.rect();
        option.state = QStyle::State_Enabled;
        if (selected) {
            option.state |= QStyle::State_Selected;
        }
        {
            // The painter is scoped so that it ends before the pixels are read.
            QPainter painter(&picture);
            delegate.paint(&painter, option, box.model()->index(0, 0));
        }
        EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::white));
        EXPECT_EQ(picture.pixelColor(1, 10), QColor(Qt::white));
        EXPECT_EQ(picture.pixelColor(119, 19), QColor(Qt::white));
        const QColor frame = selected ? skin::FocusFrame : QColor(Qt::white);
        const QColor fill = selected ? skin::FocusFill : QColor(Qt::white);
        EXPECT_EQ(picture.pixelColor(2, 2), frame);
        EXPECT_EQ(picture.pixelColor(117, 17), frame);
        EXPECT_EQ(picture.pixelColor(100, 10), fill);
        // The text starts 3 pixels in and is centred in height.
        int left = picture.width();
        int top = picture.height();
        int bottom = -1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor colour = picture.pixelColor(x, y);
                if (colour != QColor(Qt::white) && colour != frame && colour != fill) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "no text drawn";
        EXPECT_GE(left, 3);
        EXPECT_LE(left, 5);
        // top + bottom equals height − 1 when the text is exactly centred; the allowance of 6 lets
        // its middle sit up to 3 pixels off.
        EXPECT_LE(std::abs((top + bottom) - (picture.height() - 1)), 6);
    }
    // The delegate asks for exactly LineHeight per item, even with a default option.
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), box.model()->index(0, 0)).height(),
              ChoiceLineDelegate::LineHeight);
}

}  // namespace
}  // namespace quillo::gui::testing
