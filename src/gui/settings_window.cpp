/*
 * Shows a modal dialog that edits the conversion settings of one profile, reading its item lists
 * from the catalogue and its choices from the settings file. Each time the dialog is shown by the
 * program, it rebuilds the profile box and loads the current profile; picking another profile
 * reloads every box through FillControls. The six typing boxes in fields_ are watched by
 * eventFilter: keystrokes go through RefuseKey and JudgeTypedCharacter, and leaving a box runs
 * CheckField. UpdateRateBoxes keeps the quality, bit-rate and copy controls enabled to match the
 * chosen encoder. Store checks every field first, gathers all writes, and applies them in one
 * IniTransaction together with the profile box state and the current profile, accepting the dialog
 * only after a commit.
 */
#include "gui/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "gui/choice_line_delegate.h"
#include "gui/field_keys.h"
#include "gui/profile_box.h"
#include "media/media_error.h"
#include "profiles/encoder_table.h"
#include "profiles/ini_file.h"
#include "profiles/ini_transaction.h"
#include "profiles/profile_catalogue.h"

namespace quillo::gui {

namespace {

namespace values = settings_values;
using values::Checked;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Every box gets a ChoiceLineDelegate and keeps typed text out of its list, so its items stay
// exactly the catalogue's list that FillControls loads.
QComboBox* MakeBox(const char* name, bool editable, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    // A typed value is a value of its own, never a new item of the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setItemDelegate(new ChoiceLineDelegate(box));
    // Room for the longest item of the catalogue ("stereo 2 channels") whatever the profile.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
    return box;
}

// With autoDefault off, Enter does not go to whichever button has focus; the Ok button, made
// default in BuildWindow, takes it.
QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// Every caption, and the hint label too, shares the object name "lblCaption".
QLabel* MakeCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("lblCaption"));
    return label;
}

// One of the catalogue's nine lists of a profile and where its choice is stored.
struct ListKeys {
    QComboBox* box;
    const char* list;   // the catalogue's key
    const char* index;  // the selection index in the settings file
    // Editable boxes: the stored text shown for a typed value, and its default.
    const char* parameter;
    const char* defaultText;
};

// The item, or -1 when the text was typed and matches none.
int IndexOfText(const QComboBox& box) {
    // Exact, case-sensitive match. Store writes the -1 for a typed text as the box's index, and
    // FillControls reads that back as out of range and shows the stored parameter text instead.
    return box.findText(box.currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

// Selects the item, or the first one when there is no such item; a typed text goes too.
void SelectItem(QComboBox& box, int index) {
    // An index out of range falls back to 0, or to -1 for an empty box. Setting the edit text as
    // well replaces whatever was typed into an editable box.
    const int chosen = index >= 0 && index < box.count() ? index : (box.count() > 0 ? 0 : -1);
    box.setCurrentIndex(chosen);
    if (box.isEditable()) {
        box.setEditText(box.itemText(chosen));
    }
}

}  // namespace

// Only the widgets are built here; the boxes are filled in showEvent, once the current profile is
// known.
SettingsWindow::SettingsWindow(profiles::ProfileFiles files, MessageFunction show, QWidget* parent)
    : QDialog(parent), files_(std::move(files)), show_(std::move(show)) {
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    // A box without choices looks as disabled as the skin's disabled buttons: the typing boxes
    // are white otherwise, whatever their state.
    QPalette shaded = palette();
    // Only the disabled base colour changes, so a disabled typing box is shaded instead of staying
    // white.
    shaded.setColor(QPalette::Disabled, QPalette::Base, QColor(0xee, 0xf1, 0xf7));
    setPalette(shaded);
    setStyleSheet(QStringLiteral("QComboBox:disabled, QLineEdit:disabled { color: #9aa3b5; }"));
    BuildWindow();
}

// Builds all widgets and layouts and registers the typed fields. It also connects the signals that
// drive loading, enabling and storing.
void SettingsWindow::BuildWindow() {
    profileBox_ = new ProfileBox(files_, this);
    // Store saves the chosen profile itself through StoreCurrentProfile, inside its transaction.
    profileBox_->SetStoresChoice(false);
    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(8);
    profileRow->addWidget(MakeCaption(QStringLiteral("Profile:"), this));
    profileRow->addWidget(profileBox_, 1);

    auto* video = new QGroupBox(QStringLiteral("Video Options"), this);
    videoSize_ = MakeBox("cmbVideoSize", true, video);
    videoEncoder_ = MakeBox("cmbVideoEncoder", false, video);
    quality_ = MakeBox("cmbQuality", true, video);
    videoBitRate_ = MakeBox("cmbVideoBitRate", true, video);
    frameRate_ = MakeBox("cmbFrameRate", true, video);
    zoom_ = MakeBox("cmbZoom", false, video);
    // The zoom items are fixed here, not read from the catalogue; their indexes are the ones
    // ZoomKeyword and ZoomIndex use.
    zoom_->addItems(values::ZoomItems());
    auto* videoGrid = new QGridLayout(video);
    videoGrid->setHorizontalSpacing(8);
    videoGrid->setVerticalSpacing(8);
    const std::pair<const char*, QComboBox*> videoRows[] = {
        {"Frame Size:", videoSize_},      {"Encoder:", videoEncoder_},
        {"Quality:", quality_},           {"BitRate (Kbps):", videoBitRate_},
        {"FrameRate (Fps):", frameRate_}, {"Zoom:", zoom_}};
    int row = 0;
    for (const auto& [caption, box] : videoRows) {
        videoGrid->addWidget(MakeCaption(QString::fromLatin1(caption), video), row, 0);
        videoGrid->addWidget(box, row++, 1);
    }
    videoGrid->setColumnStretch(1, 1);

    auto* audio = new QGroupBox(QStringLiteral("Audio Options"), this);
    sampleRate_ = MakeBox("cmbSamplerate", true, audio);
    audioEncoder_ = MakeBox("cmbAudioEncoder", false, audio);
    channel_ = MakeBox("cmbChannel", false, audio);
    audioBitRate_ = MakeBox("cmbAudioBitRate", true, audio);
    volume_ = MakeBox("cmbVolume", false, audio);
    auto* audioGrid = new QGridLayout(audio);
    audioGrid->setHorizontalSpacing(8);
    audioGrid->setVerticalSpacing(8);
    const std::pair<const char*, QComboBox*> audioRows[] = {{"SampleRate (Hz):", sampleRate_},
                                                            {"Encoder:", audioEncoder_},
                                                            {"Channel:", channel_},
                                                            {"BitRate (Kbps):", audioBitRate_},
                                                            {"Volume:", volume_}};
    row = 0;
    for (const auto& [caption, box] : audioRows) {
        audioGrid->addWidget(MakeCaption(QString::fromLatin1(caption), audio), row, 0);
        audioGrid->addWidget(box, row++, 1);
    }
    audioGrid->setColumnStretch(1, 1);

    auto* groups = new QHBoxLayout;
    groups->setSpacing(10);
    groups->addWidget(video, 1);
    groups->addWidget(audio, 1);

    copyMatching_ = new QCheckBox(QStringLiteral("Copy streams that need no re-encoding"), this);
    copyMatching_->setObjectName(QStringLiteral("chkCopyMatching"));
    copyMatching_->setToolTip(
        QStringLiteral("A source whose pictures or sound already have this profile's codec, size, "
                       "rates and channels is copied as it is: much faster, and nothing is lost. "
                       "Jobs with a crop, adjustments or watermarks are always converted."));

    auto* hint = new QLabel(QStringLiteral("Choose from a list or type a value: the frame size as "
                                           "width x height (or a limit such as 1080p), bit rates "
                                           "in kbit/s, the sample rate in Hz. \"as source\" "
                                           "keeps the source's own."),
                            this);
    hint->setObjectName(QStringLiteral("lblCaption"));
    hint->setWordWrap(true);

    auto* defaults = MakeButton(QStringLiteral("&Default"), "btnDefault", this);
    defaults->setToolTip(QStringLiteral("Select the profile's own choices"));
    auto* ok = MakeButton(QStringLiteral("&Ok"), "btnOk", this);
    ok->setDefault(true);
    auto* cancel = MakeButton(QStringLiteral("&Cancel"), "btnCancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addLayout(profileRow);
    layout->addLayout(groups);
    layout->addWidget(copyMatching_);
    layout->addWidget(hint);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Wider than 475 x 370 when the captions and the items need it.
    const QSize needed = layout->sizeHint();
    // Sized after the layout is complete, so the size hint covers every caption and item; the
    // dialog cannot be resized.
    setFixedSize(std::max(475, needed.width()), std::max(370, needed.height()));

    using values::TypedBox;
    // The six boxes that are checked on leaving and in Store, in the order Store checks them. The
    // frame rate has no key filter, so any character can be typed there. The quality check reads
    // the video encoder at check time, not when fields_ is built.
    fields_ = {
        {videoSize_, &values::CheckFrameSize, QStringLiteral("Frame Size is not a valid value!"),
         TypedBox::FrameSize},
        {quality_,
         [this](const QString& text) {
             return values::CheckQuality(videoEncoder_->currentText(), text);
         },
         QStringLiteral("Quality is not a valid value!"), TypedBox::Quality},
        {videoBitRate_, &values::CheckVideoBitRate,
         QStringLiteral("Video BitRate is not a valid value!"), TypedBox::VideoBitRate},
        {frameRate_, &values::CheckFrameRate,
         QStringLiteral("Video FrameRate is not a valid value!"), std::nullopt},
        {sampleRate_, &values::CheckSampleRate,
         QStringLiteral("Audio SampleRate is not a valid value!"), TypedBox::SampleRate},
        {audioBitRate_, &values::CheckAudioBitRate,
         QStringLiteral("Audio BitRate is not a valid value!"), TypedBox::AudioBitRate},
    };
    // eventFilter uses FieldOf to tell these boxes apart from every other watched object.
    for (const TypedField& field : fields_) {
        field.Box->installEventFilter(this);
    }

    // Picking a profile reloads all boxes. A change of encoder or quality text re-evaluates which
    // rate boxes are open. Ok runs Store, which closes the dialog only after a successful write.
    connect(profileBox_, &ProfileBox::profileChosen, this,
            [this](int code, const QString& name) { LoadProfile(code, name); });
    connect(videoEncoder_, &QComboBox::currentTextChanged, this, &SettingsWindow::UpdateRateBoxes);
    connect(quality_, &QComboBox::currentTextChanged, this, &SettingsWindow::UpdateRateBoxes);
    connect(defaults, &QPushButton::clicked, this, &SettingsWindow::Defaults);
    connect(ok, &QPushButton::clicked, this, &SettingsWindow::Store);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keys that MoveOnFromField does not handle get the dialog's usual handling, such as Enter for Ok
// and Escape for Cancel.
void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (!MoveOnFromField(*this, *event)) {
        QDialog::keyPressEvent(event);
    }
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // A show caused by the program, not by the window system (such as restoring a minimized
    // window), reloads the profile list and the current profile. Each opening therefore starts
    // from what is stored.
    if (!event->spontaneous()) {
        profileBox_->Build();
        LoadProfile(profiles::CurrentFormatCode(files_),
                    FromStd(profiles::CurrentFormatName(files_)));
    }
    QDialog::showEvent(event);
}

// code_ and name_ are what FillControls, Defaults and Store work on.
void SettingsWindow::LoadProfile(int code, const QString& name) {
    code_ = code;
    name_ = name;
    FillControls();
}

// For each of the ten boxes, the items come from the catalogue's list for the profile, and the
// selection comes from the settings file's section for that profile.
void SettingsWindow::FillControls() {
    const std::string section = profiles::FormatSection(code_);
    const profiles::IniFile settings(files_.Settings);
    const ListKeys lists[] = {
        {videoSize_, "VideoSize", "iVideoSize", "paraVideoSize", "320x240"},
        {videoEncoder_, "VideoEncoder", "iVideoEncoder", nullptr, nullptr},
        {quality_, "Quality", "iQuality", "paraQuality", values::UseBitRate},
        {videoBitRate_, "VideoBitRate", "iVideoBitRate", "paraVideoBitRate", "800"},
        {frameRate_, "FrameRate", "iFrameRate", "paraFrameRate", "25"},
        {sampleRate_, "SampleRate", "iSampleRate", "paraSampleRate", "44100"},
        {audioEncoder_, "AudioEncoder", "iAudioEncoder", nullptr, nullptr},
        {channel_, "Channel", "iChannel", nullptr, nullptr},
        {audioBitRate_, "AudioBitRate", "iAudioBitRate", "paraAudioBitRate", "96"},
        {volume_, "Volume", "iVolume", nullptr, nullptr},
    };
    for (const ListKeys& keys : lists) {
        QComboBox& box = *keys.box;
        box.clear();
        const std::vector<std::string> items = profiles::ReadValueList(files_, code_, keys.list);
        for (const std::string& item : items) {
            box.addItem(FromStd(item));
        }
        // An empty list disables its box; at least one visible row is kept for the popup.
        box.setEnabled(!items.empty());
        box.setMaxVisibleItems(std::max(1, box.count()));
        const int index = settings.ReadInteger(section, keys.index, 0);
        // Only editable boxes keep a typed value. Example: iVideoSize=-1 shows paraVideoSize, or
        // "320x240" when that key is missing. An empty, disabled box falls back to an empty text
        // instead.
        if (keys.parameter != nullptr && (index < 0 || index >= box.count())) {
            // A typed value: shown as it was stored. A box without choices shows only what is
            // really stored (such as a fixed "as source"), never a default that is not used.
            box.setCurrentIndex(-1);
            box.setEditText(FromStd(settings.ReadString(section, keys.parameter,
                                                        box.isEnabled() ? keys.defaultText : "")));
        } else {
            SelectItem(box, index);
        }
    }
    // A missing or unknown paraZoom shows "Full screen".
    zoom_->setCurrentIndex(
        values::ZoomIndex(FromStd(settings.ReadString(section, "paraZoom", "full"))));
    zoom_->setEnabled(true);
    // A profile without video encoders (or audio encoders) converts no pictures (or sound).
    if (videoEncoder_->count() == 0) {
        for (QComboBox* box : {videoSize_, videoEncoder_, videoBitRate_, frameRate_, zoom_}) {
            box->setEnabled(false);
        }
        zoom_->setCurrentIndex(-1);
    }
    if (audioEncoder_->count() == 0) {
        for (QComboBox* box : {sampleRate_, audioEncoder_, channel_, audioBitRate_, volume_}) {
            box->setEnabled(false);
        }
    }
    // Only the exact text "1" checks the box.
    copyMatching_->setChecked(settings.ReadString(section, "paraCopyMatching", "0") == "1");
    // Last, because it depends on the encoder and quality boxes just filled.
    UpdateRateBoxes();
}

void SettingsWindow::UpdateRateBoxes() {
    // The encoder copies when its stored value is the catalogue's copy encoder; an unknown encoder
    // text gives no value and does not count as copying.
    const bool copies = values::VideoEncoderValue(videoEncoder_->currentText()) ==
                        QString::fromLatin1(profiles::CopyEncoder.data(),
                                            static_cast<qsizetype>(profiles::CopyEncoder.size()));
    // The copying profile copies everything anyway.
    copyMatching_->setEnabled(!copies &&
                              (videoEncoder_->count() > 0 || audioEncoder_->count() > 0));
    const bool videoOpen = videoEncoder_->count() > 0;
    // The quality box opens only with video encoders, quality items, and an encoder whose table
    // entry has a quality scale.
    const bool graded = videoOpen && quality_->count() > 0 &&
                        values::EncoderTakesQuality(videoEncoder_->currentText());
    quality_->setEnabled(graded);
    quality_->setToolTip(values::QualityHint(videoEncoder_->currentText()));
    // Only a quality that checks to exactly "use bit rate" leaves the bit rate in use.
    const bool byQuality =
        graded &&
        values::CheckQuality(videoEncoder_->currentText(), quality_->currentText()).Text !=
            QLatin1String(values::UseBitRate);
    // The bit-rate box closes for copying, for an empty list, and when a constant quality rules.
    videoBitRate_->setEnabled(videoOpen && !copies && videoBitRate_->count() > 0 && !byQuality);
}

// Selects the catalogue's own default indexes for the profile, replacing typed texts, and resets
// zoom to "Full screen". Nothing is written until Store.
void SettingsWindow::Defaults() {
    const profiles::IniFile catalogue(files_.Catalogue);
    const std::string section = profiles::FormatSection(code_);
    const std::pair<QComboBox*, const char*> indexes[] = {
        {videoSize_, "iVideoSize"},       {videoEncoder_, "iVideoEncoder"},
        {quality_, "iQuality"},           {videoBitRate_, "iVideoBitRate"},
        {frameRate_, "iFrameRate"},       {sampleRate_, "iSampleRate"},
        {audioEncoder_, "iAudioEncoder"}, {channel_, "iChannel"},
        {audioBitRate_, "iAudioBitRate"}, {volume_, "iVolume"}};
    for (const auto& [box, key] : indexes) {
        SelectItem(*box, catalogue.ReadInteger(section, key, 0));
    }
    zoom_->setCurrentIndex(0);
    copyMatching_->setChecked(catalogue.ReadInteger(section, "iCopyMatching", 0) == 1);
    UpdateRateBoxes();
}

// Linear search of fields_; null for any other object.
const SettingsWindow::TypedField* SettingsWindow::FieldOf(const QObject* box) const {
    for (const TypedField& field : fields_) {
        if (field.Box == box) {
            return &field;
        }
    }
    return nullptr;
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    const TypedField* field = FieldOf(watched);
    if (field == nullptr) {
        return QDialog::eventFilter(watched, event);
    }
    // Only boxes with a filter judge keys. Returning true from RefuseKey swallows the key.
    if (event->type() == QEvent::KeyPress && field->Filter) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys without a character (moving, deleting, shortcuts) pass; pasted text is checked
        // when the box is left.
        if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0 &&
            key->text().size() == 1 && key->text().front().isPrint()) {
            return RefuseKey(*field, key->text());
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Any other focus loss queues a check of the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The box's own list opening, or another window coming up, is no leaving of the box.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            // After the focus has moved, so that no message box opens inside the focus change.
            QComboBox* box = field->Box;
            // The check runs on the next event-loop pass. By then the dialog may be hidden or the
            // box disabled, so both are tested again before checking.
            QTimer::singleShot(0, this, [this, box] {
                if (const TypedField* left = FieldOf(box);
                    left && isVisible() && box->isEnabled()) {
                    CheckField(*left);
                }
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rebuilds the text the key would produce, replacing a selection or inserting at the cursor, and
// lets JudgeTypedCharacter decide. It returns true when the key is refused.
bool SettingsWindow::RefuseKey(const TypedField& field, const QString& typed) {
    const QLineEdit* edit = field.Box->lineEdit();
    QString result = edit->text();
    if (edit->hasSelectedText()) {
        result.replace(edit->selectionStart(), edit->selectedText().size(), typed);
    } else {
        result.insert(edit->cursorPosition(), typed);
    }
    QStringList items;
    for (int i = 0; i < field.Box->count(); ++i) {
        items.push_back(field.Box->itemText(i));
    }
    if (values::JudgeTypedCharacter(*field.Filter, typed.front(), result, items) ==
        values::KeyVerdict::Take) {
        return false;
    }
    QApplication::beep();
    // Frame-size refusals only beep, because that box also takes "x" and "p".
    if (field.Filter != values::TypedBox::FrameSize) {
        Warn(QStringLiteral("Warning"), QStringLiteral("Please enter numerical."));
    }
    return true;
}

// Returns true only for Fine, which may also rewrite the text (such as "AS SOURCE" to "as
// source"). Among the checks used here, only CheckFrameSize returns Corrected, hence the
// frame-size message. A corrected text is shown but returns false, so Store stops and the user
// sees it first.
bool SettingsWindow::CheckField(const TypedField& field) {
    QComboBox& box = *field.Box;
    const QString text = box.currentText();
    const Checked checked = field.Check(text);
    switch (checked.Result) {
        case Checked::Verdict::Fine:
            if (checked.Text != text) {
                box.setEditText(checked.Text);
            }
            return true;
        case Checked::Verdict::Corrected:
            box.setEditText(checked.Text);
            Warn(QStringLiteral("Input Error!"),
                 QStringLiteral("Frame Size must be a multiple of 2.\nThe correct value:") +
                     checked.Text);
            return false;
        case Checked::Verdict::Invalid:
            // Back to a choice of the list (the second, past "as source" where there is one).
            SelectItem(box, box.count() > 1 ? 1 : 0);
            Warn(QStringLiteral("Warning"), field.InvalidMessage);
            return false;
    }
    return false;
}

// A disabled volume box passes. Otherwise an item must be selected, and its text less its last
// character must parse as an integer.
bool SettingsWindow::CheckVolume() {
    if (!volume_->isEnabled()) {
        return true;
    }
    if (volume_->currentIndex() < 0) {
        Warn(QStringLiteral("Warning"), QStringLiteral("Please choose a volume."));
        return false;
    }
    if (!values::VolumeValue(volume_->currentText()).Number) {
        Warn(QStringLiteral("Warning"),
             QStringLiteral("The volume \"%1\" is not a percentage such as 100%.")
                 .arg(volume_->currentText()));
        return false;
    }
    return true;
}

// The first field that fails its check gets the focus, and nothing is written.
void SettingsWindow::Store() {
    for (const TypedField& field : fields_) {
        if (field.Box->isEnabled() && !CheckField(field)) {
            field.Box->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!CheckVolume()) {
        return;
    }

    // Everything is known to be storable: gather it, then write it in one go.
    std::vector<std::pair<std::string, std::string>> writes;
    const auto put = [&writes](const char* key, const QString& value) {
        writes.emplace_back(key, value.toStdString());
    };
    const auto putIndex = [&put](const char* key, int index) { put(key, QString::number(index)); };
    put("Description", name_);
    const std::pair<QComboBox*, const char*> typed[] = {
        {videoSize_, "VideoSize"}, {quality_, "Quality"},       {videoBitRate_, "VideoBitRate"},
        {frameRate_, "FrameRate"}, {sampleRate_, "SampleRate"}, {audioBitRate_, "AudioBitRate"}};
    // A disabled box offers no choice, and what is stored for it stays.
    for (const auto& [box, key] : typed) {
        if (box->isEnabled()) {
            const std::string name(key);
            // Example: a typed "1000x700" matching no item stores iVideoSize=-1 and
            // paraVideoSize=1000x700.
            writes.emplace_back("i" + name, std::to_string(IndexOfText(*box)));
            writes.emplace_back("para" + name, box->currentText().toStdString());
        }
    }
    if (videoEncoder_->isEnabled()) {
        putIndex("iVideoEncoder", videoEncoder_->currentIndex());
        // A display text the encoder table does not know leaves paraVideoEncoder as stored.
        if (const auto encoder = values::VideoEncoderValue(videoEncoder_->currentText())) {
            put("paraVideoEncoder", *encoder);
        }
        if (values::IsH264(videoEncoder_->currentText())) {
            for (auto& extra : values::H264Extras(files_, code_)) {
                writes.push_back(std::move(extra));
            }
        }
    }
    if (copyMatching_->isEnabled()) {
        put("paraCopyMatching",
            copyMatching_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (zoom_->isEnabled()) {
        put("paraZoom", values::ZoomKeyword(zoom_->currentIndex()));
    }
    if (channel_->isEnabled()) {
        putIndex("iChannel", channel_->currentIndex());
        if (const auto channels = values::ChannelValue(channel_->currentText())) {
            put("paraChannel", *channels);
        }
    }
    if (volume_->isEnabled()) {
        putIndex("iVolume", volume_->currentIndex());
        // Only the listed percentages store a value: "150%" stores 384, while another percentage
        // leaves paraVideoume unchanged.
        if (const auto volume = values::VolumeValue(volume_->currentText()).Value) {
            put("paraVolume", *volume);
        }
    }
    if (audioEncoder_->isEnabled()) {
        putIndex("iAudioEncoder", audioEncoder_->currentIndex());
        if (const auto encoder = values::AudioEncoderValue(audioEncoder_->currentText())) {
            put("paraAudioEncoder", *encoder);
        }
        // These come after the typed sample rate and the channel in writes, so they are the last
        // written for those keys.
        if (values::IsGsm(audioEncoder_->currentText())) {
            put("paraSampleRate", QString::fromLatin1(values::GsmSampleRate));
            put("paraChannel", QString::fromLatin1(values::GsmChannels));
        }
    }

    // The profile box state and the current profile are saved against the staged file with the
    // same catalogue. Commit is reached only when every step succeeded. A MediaError shows a
    // warning and keeps the dialog open.
    try {
        profiles::IniTransaction transaction(files_.Settings);
        const std::string section = profiles::FormatSection(code_);
        for (const auto& [key, value] : writes) {
            transaction.File().WriteString(section, key, value);
        }
        const profiles::ProfileFiles staged{transaction.File().Path(), files_.Catalogue};
        profileBox_->Lines().SaveState(staged);
        profiles::StoreCurrentProfile(staged, code_, name_.toStdString());
        transaction.Commit();
    } catch (const media::MediaError& error) {
        Warn(QStringLiteral("Warning"),
             QStringLiteral("The settings were not stored.\n") + FromStd(error.what()));
        return;
    }
    accept();
}

// Does nothing when no message function was given.
void SettingsWindow::Warn(const QString& caption, const QString& text) const {
    if (show_) {
        show_({MessageIcon::Warning, caption, text});
    }
}

}  // namespace quillo::gui
