/*
 * Builds and runs the modal dialog that follows a BatchController while it converts, with a
 * preview picture, seven value labels, a percent bar, buttons and two check boxes. The constructor
 * lays these out and wires them to the controller and to the dialog's signals. Observer calls
 * update the window only for the controller's shown task, then go on to the optional next
 * observer. While a batch runs, a timer pulls the fields and the preview bitmap from the
 * controller. done is the one way out: it stops the timer and cancels a running batch, waiting for
 * it to end before the dialog closes.
 */
#include "gui/progress_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/preview_placement.h"
#include "gui/bitmap_image.h"
#include "gui/elided_path.h"
#include "gui/main_thread_pump.h"

namespace quillo::gui {

namespace {

// Timer period for pulling the fields and preview, so the window redraws at most ten times a
// second.
constexpr int kPreviewIntervalMs = 100;

QString ToQString(const std::string& text) {
    // The explicit length decodes the whole string, embedded null bytes included, instead of
    // stopping at the first.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The live picture: light blue, with the converter's latest picture stretched into it with
// its aspect ratio kept. What it shows is kept in a canvas of its own size, so the
// converter's bitmap is only read while it is drawn in.
class PreviewPicture : public QWidget {
public:
    explicit PreviewPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("imgPreview"));
        // Qt then skips erasing the background, so paintEvent must cover every pixel itself, which
        // it does with the canvas plus a fallback fill.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Resets the canvas to the background at the widget's current size and schedules a repaint.
    void Fill() {
        Prepare();
        canvas_.fill(ProgressWindow::PictureBackground());
        update();
    }

    // An empty bitmap leaves the light blue alone: no other job's picture stays behind.
    void Draw(const media::Bitmap& bitmap) {
        if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
            Fill();
            return;
        }
        // The background fill first covers whatever the placed rectangle leaves uncovered, along
        // with any earlier picture.
        Prepare();
        canvas_.fill(ProgressWindow::PictureBackground());
        const app::PictureRect place = app::PreviewPlacement(bitmap.Width(), bitmap.Height(),
                                                             canvas_.width(), canvas_.height());
        QPainter painter(&canvas_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(place.Left, place.Top, place.Width, place.Height),
                          BitmapImage(bitmap));
        update();
    }

    // What paintEvent puts on the screen, at the widget's size.
    QImage Shown() const {
        // Background first, then the canvas at the origin, matching paintEvent's fallback. A
        // 300x200 canvas in a 320x200 widget leaves a 20-pixel background strip on the right.
        QImage shown(size(), QImage::Format_RGB32);
        shown.fill(ProgressWindow::PictureBackground());
        QPainter painter(&shown);
        painter.drawImage(0, 0, canvas_);
        return shown;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // The canvas is a null image until the first Fill or Draw, so an early paint fills the
        // exposed area instead of leaving it undrawn.
        if (canvas_.size() != size()) {
            painter.fillRect(event->rect(), ProgressWindow::PictureBackground());
        }
        painter.drawImage(0, 0, canvas_);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A resize throws away the old picture; the canvas stays plain background until the next
        // Draw.
        Fill();
    }

private:
    // Reallocates only on a size change, so draws at a steady size reuse one buffer. A new image's
    // pixels are undefined, and every caller fills right after.
    void Prepare() {
        if (canvas_.size() != size()) {
            canvas_ = QImage(size(), QImage::Format_RGB32);
        }
    }

    QImage canvas_;
};

// Selectable so the user can copy a value such as the file path.
QLabel* MakeValue(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* MakeButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Keeps Enter from pressing whichever of these buttons has focus.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Raw pointers to children owned by the dialog through Qt parenting; the struct owns none of them.
struct ProgressWindow::Controls {
    PreviewPicture* picture = nullptr;
    QLabel* currentTime = nullptr;
    QLabel* length = nullptr;
    QLabel* fileSize = nullptr;
    QLabel* counter = nullptr;
    QLabel* file = nullptr;
    QLabel* speed = nullptr;
    QLabel* timeLeft = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* snapshotSaved = nullptr;
    QString snapshotFolder;  // where the notice's link leads
    QPushButton* pause = nullptr;
    QPushButton* resume = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* snapshot = nullptr;
    QCheckBox* openFolder = nullptr;
    QCheckBox* shutdown = nullptr;
    QTimer* timer = nullptr;

    // Needs every label set by the constructor, since each is dereferenced.
    void ClearFields() const {
        for (QLabel* value : {currentTime, length, fileSize, counter, file, speed, timeLeft}) {
            value->clear();
        }
    }
};

QColor ProgressWindow::PictureBackground() {
    return {166, 202, 240};
}

// batch_ is a reference, so the controller must outlive this window.
ProgressWindow::ProgressWindow(app::BatchController& batch, QWidget* parent)
    : QDialog(parent), controls_(std::make_unique<Controls>()), batch_(batch) {
    InstallMainThreadPump();
    Controls& c = *controls_;
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(tr("Converting"));
    // The fixed width is what ShowSnapshotSaved measures the notice's room against.
    setFixedSize(420, 500);
    setModal(true);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    c.picture = new PreviewPicture(frame);
    frameLayout->addWidget(c.picture);

    c.currentTime = MakeValue("lblCurrentTime", this);
    c.length = MakeValue("lblLength", this);
    c.fileSize = MakeValue("lblFileSize", this);
    c.counter = MakeValue("lblProgress", this);
    c.file = MakeValue("lblFile", this);
    c.speed = MakeValue("lblSpeed", this);
    c.timeLeft = MakeValue("lblTimeLeft", this);
    auto* fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignRight);
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(3);
    fields->addRow(tr("Current Time:"), c.currentTime);
    fields->addRow(tr("Length:"), c.length);
    fields->addRow(tr("File Size:"), c.fileSize);
    fields->addRow(tr("Progress:"), c.counter);
    fields->addRow(tr("File:"), c.file);
    fields->addRow(tr("Speed:"), c.speed);
    fields->addRow(tr("Time left:"), c.timeLeft);

    c.bar = new QProgressBar(this);
    c.bar->setObjectName(QStringLiteral("barProgress"));
    c.bar->setRange(0, 100);
    c.bar->setValue(0);
    c.bar->setTextVisible(true);

    c.pause = MakeButton("btnPause", tr("Pause"), this);
    c.resume = MakeButton("btnResume", tr("Resume"), this);
    c.cancel = MakeButton("btnCancel", tr("Cancel"), this);
    c.snapshot = MakeButton("btnSnapshot", tr("Save snapshot picture"), this);
    // Two rows: the snapshot, pause and resume buttons do not fit beside Cancel in the width.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(c.snapshot);
    buttons->addStretch(1);
    buttons->addWidget(c.pause);
    buttons->addWidget(c.resume);

    c.snapshotSaved = new QLabel(this);
    c.snapshotSaved->setObjectName(QStringLiteral("lblSnapshotSaved"));
    c.snapshotSaved->setTextFormat(Qt::RichText);
    c.snapshotSaved->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                             Qt::LinksAccessibleByKeyboard);
    c.snapshotSaved->hide();

    c.openFolder = new QCheckBox(tr("Open the output folder after conversion"), this);
    c.openFolder->setObjectName(QStringLiteral("chkOpenFolder"));
    c.openFolder->setChecked(true);
    c.shutdown = new QCheckBox(tr("Shut down computer after conversion"), this);
    c.shutdown->setObjectName(QStringLiteral("chkShutdown"));
    // The initial state comes from the controller, which keeps it from batch to batch.
    c.shutdown->setChecked(batch_.PowerOffWhenDone());

    auto* choices = new QVBoxLayout;
    choices->setSpacing(4);
    choices->addWidget(c.openFolder);
    choices->addWidget(c.shutdown);
    auto* closing = new QHBoxLayout;
    closing->addLayout(choices, 1);
    closing->addWidget(c.cancel, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(8);
    // Stretch 1 gives the preview all the height left over by the other rows.
    layout->addWidget(frame, 1);
    layout->addLayout(fields);
    layout->addWidget(c.bar);
    layout->addLayout(buttons);
    layout->addWidget(c.snapshotSaved);
    layout->addLayout(closing);

    c.timer = new QTimer(this);
    c.timer->setInterval(kPreviewIntervalMs);
    // Only BatchStarted starts the timer, and BatchEnded and done stop it.
    connect(c.timer, &QTimer::timeout, this, &ProgressWindow::ShowShownTask);

    connect(c.pause, &QPushButton::clicked, this, [this] { batch_.Pause(); });
    connect(c.resume, &QPushButton::clicked, this, [this] { batch_.Resume(); });
    // reject leads to done, so Cancel takes the same cancel-and-wait path as Escape and the
    // frame's close button.
    connect(c.cancel, &QPushButton::clicked, this, &ProgressWindow::reject);
    connect(c.snapshot, &QPushButton::clicked, this, &ProgressWindow::snapshotRequested);
    connect(c.snapshotSaved, &QLabel::linkActivated, this,
            [this](const QString&) { emit openFolderRequested(controls_->snapshotFolder); });
    connect(c.openFolder, &QCheckBox::toggled, this,
            [this](bool checked) { batch_.SetOpenOutputFolder(checked); });
    // toggled fires only on a real change, so BatchStarted's setChecked feeds back here only when
    // the controller's value differs, and then passes that same value back.
    connect(c.shutdown, &QCheckBox::toggled, this,
            [this](bool checked) { batch_.SetPowerOffWhenDone(checked); });

    // next_ is still null here, so this call only sets the buttons.
    ButtonsChanged(batch_.Buttons());
}

// Defined here, where Controls is complete, so the unique_ptr can delete it.
ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::RunModal() {
    // BatchEnded closes the window only while it is visible. A batch that already ended would
    // leave an exec'd dialog with nothing to close it.
    if (!batch_.Running()) {
        return;
    }
    exec();
}

bool ProgressWindow::OpenFolderChecked() const {
    return controls_->openFolder->isChecked();
}

bool ProgressWindow::ShutdownChecked() const {
    return controls_->shutdown->isChecked();
}

QImage ProgressWindow::ShownPicture() const {
    return controls_->picture->Shown();
}

void ProgressWindow::BatchStarted(int tasks) {
    Controls& c = *controls_;
    c.ClearFields();
    // As the user left it the last time.
    batch_.SetOpenOutputFolder(c.openFolder->isChecked());
    // Kept from batch to batch by the controller, whoever chose it last.
    c.shutdown->setChecked(batch_.PowerOffWhenDone());
    // These defaults hold until the controller sends ButtonsChanged.
    c.pause->setEnabled(true);
    c.resume->setEnabled(false);
    c.picture->Fill();
    c.snapshotSaved->hide();
    c.bar->setValue(0);
    // start also restarts a timer that is still running.
    c.timer->start();
    if (next_ != nullptr) {
        next_->BatchStarted(tasks);
    }
}

void ProgressWindow::ProgressChanged(int task, int row, const app::ProgressFields& fields,
                                     std::optional<int> percent) {
    // The fields argument goes unused; ShowShownTask reads the controller's own fields and
    // percent. Other tasks' progress is only passed on.
    if (task == batch_.ShownTask()) {
        // The picture too: the task shown may have just changed.
        ShowShownTask();
    }
    if (next_ != nullptr) {
        next_->ProgressChanged(task, row, fields, percent);
    }
}

void ProgressWindow::ProgressReported(int task, int row, const converter::ProgressInfo& info) {
    if (next_ != nullptr) {
        next_->ProgressReported(task, row, info);
    }
}

void ProgressWindow::ButtonsChanged(const app::BatchButtons& buttons) {
    controls_->pause->setEnabled(buttons.Pause);
    controls_->resume->setEnabled(buttons.Resume);
    if (next_ != nullptr) {
        next_->ButtonsChanged(buttons);
    }
}

void ProgressWindow::JobEnded(int task, int row, bool finished, const std::string& error) {
    // Only the fields are refreshed, so the last drawn picture stays up after the job ends.
    if (task == batch_.ShownTask()) {
        ShowFields();
    }
    if (next_ != nullptr) {
        next_->JobEnded(task, row, finished, error);
    }
}

void ProgressWindow::BatchEnded(const app::BatchSummary& summary) {
    // Stopped before closing, so no tick reads the controller after the batch.
    controls_->timer->stop();
    // Inside done the batch ends during the cancel's wait; done closes the window itself.
    if (!closing_ && isVisible()) {
        done(QDialog::Accepted);
    }
    if (next_ != nullptr) {
        next_->BatchEnded(summary);
    }
}

void ProgressWindow::done(int result) {
    // WaitUntilEnded can deliver BatchEnded or another close while we wait; this guard makes those
    // nested calls return at once.
    if (closing_) {
        return;
    }
    closing_ = true;
    controls_->timer->stop();
    // Waits for the converter, then for the batch's end, which the stop brings on: once
    // closed, the window leaves no batch behind. Nothing to do when it has already ended.
    if (batch_.Running()) {
        batch_.Cancel();
        batch_.WaitUntilEnded();
    }
    QDialog::done(result);
    // Cleared so the window, kept across batches, can close again next time.
    closing_ = false;
}

void ProgressWindow::ShowSnapshotSaved(const std::filesystem::path& folder) {
    QLabel& notice = *controls_->snapshotSaved;
    const QString path = QString::fromStdString(folder.string());
    // The link takes the width the folder leaves; a long folder loses its middle.
    const QString open = tr("Open the folder");
    const QString saved = tr("Snapshot saved in %1.");
    // The notice's text minus the folder, plus a 40-pixel margin, is taken from the width. If only
    // 30 pixels remain, the 60-pixel floor still leaves a short elided path.
    const int room =
        width() - 40 -
        notice.fontMetrics().horizontalAdvance(saved.arg(QString()) + QStringLiteral(" ") + open);
    const QString shown = ElidedPath(path, notice.fontMetrics(), std::max(room, 60));
    // The folder itself stays out of the link, where a "%" or "#" in it could be taken for
    // part of an address.
    controls_->snapshotFolder = path;
    // Escaped because the label is rich text, so a "<" or "&" in a folder name shows literally.
    notice.setText(saved.arg(shown.toHtmlEscaped()) + QStringLiteral(" <a href=\"open\">") + open +
                   QStringLiteral("</a>"));
    notice.setToolTip(path);
    notice.show();
}

void ProgressWindow::ShowFields() {
    Controls& c = *controls_;
    const app::ProgressFields& fields = batch_.Fields();
    c.currentTime->setText(ToQString(fields.CurrentTime));
    c.length->setText(ToQString(fields.Length));
    c.fileSize->setText(ToQString(fields.FileSize));
    c.counter->setText(ToQString(fields.Counter));
    c.file->setText(ToQString(fields.File));
    c.speed->setText(ToQString(fields.Speed));
    c.timeLeft->setText(ToQString(fields.TimeLeft));
    c.bar->setValue(batch_.Percent());
}

void ProgressWindow::ShowShownTask() {
    // The fields and the picture are read together, so both are of the task the window
    // follows.
    ShowFields();
    // An empty bitmap makes Draw fall back to Fill, leaving the plain background.
    controls_->picture->Draw(batch_.PreviewBitmap());
}

}  // namespace quillo::gui
