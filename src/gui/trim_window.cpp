/*
 * Lets the user pick, with two markers on a bar under the video, the whole seconds of a job's
 * source file to keep, and stores them in the job's record. TrimMarkerBar only paints and reports
 * left-button pixels. TrimWindow holds the state: startSecond_, endSecond_, totalSeconds_ and the
 * markers' left edges startX_ and endX_. It maps pixels to seconds and back, and pushes the edges
 * to the bar. ShowJob opens the file and reads the record's StartTime and TrimDuration; marker
 * moves update the time boxes and the seek bar. Accept writes the range back in millionths of a
 * second, along with the row's trimmed-length text.
 */
#include "gui/trim_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <string>

#include "app/job_list.h"
#include "app/progress_text.h"
#include "gui/editor_playback.h"
#include "gui/skin.h"
#include "gui/time_text.h"
#include "gui/video_widget.h"
#include "gui/widgets/track_bar2.h"

namespace quillo::gui {

namespace {

// Half of a marker picture's width, rounded: where in the picture the pointer holds it.
constexpr int kHalfMarker = (TrimWindow::kMarkerWidth + 1) / 2;

}  // namespace

// The bar under the video with the start and end markers. It paints the chosen range and the
// two markers at the left edges the window gives it, and passes the left button's press, moves
// and release on in its own pixels.
class TrimMarkerBar : public QWidget {
public:
    // Fixed at 22 pixels high and stretched across the window; the marker shapes fill that height
    // less one pixel at the top and bottom.
    explicit TrimMarkerBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("trcPosition"));
        setFixedHeight(22);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Takes the markers' left edges in bar pixels, from 0 to the window's MarkerSpan(), and
    // repaints.
    void SetMarkers(int startX, int endX) {
        startX_ = startX;
        endX_ = endX;
        update();
    }

    // Set by the window; each gets the pointer's x in bar pixels, rounded. A null callback is
    // skipped.
    std::function<void(int x)> pressed;
    std::function<void(int x)> dragged;
    std::function<void(int x)> released;
    std::function<void()> resized;

protected:
    // holding_ is set only when a press reaches a callback, so moves and the release count only
    // after such a press.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && pressed) {
            holding_ = true;
            pressed(qRound(event->position().x()));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (holding_ && (event->buttons() & Qt::LeftButton) != 0 && dragged) {
            dragged(qRound(event->position().x()));
        }
    }
    // holding_ is cleared before calling back, so a second release without a new press is ignored.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && holding_) {
            holding_ = false;
            if (released) {
                released(qRound(event->position().x()));
            }
        }
    }
    // Lets the window work out the marker pixels again for the new width.
    void resizeEvent(QResizeEvent*) override {
        if (resized) {
            resized();
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The track is inset by half a marker at each side, so a marker's middle lies over the
        // track's end when its left edge is 0 or at the far end of its travel.
        const double half = TrimWindow::kMarkerWidth / 2.0;
        const QRectF track(half, height() / 2.0 - 3.0, width() - 2 * half, 6.0);
        painter.setPen(QColor(170, 180, 200));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(track, 3, 3);
        const bool enabled = isEnabled();
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? skin::Accent : QColor(180, 186, 200));
        // The chosen range is filled from the start marker's middle to the end marker's middle:
        // with startX_ 40 and endX_ 200 it covers 160 pixels.
        painter.drawRect(QRectF(startX_ + half, track.top(), endX_ - startX_, track.height()));

        // The start marker points right into the range, the end marker left.
        const auto marker = [&](int left, bool start) {
            const double l = left;
            const double r = left + TrimWindow::kMarkerWidth;
            const double top = 1.0;
            const double bottom = height() - 1.0;
            QPolygonF shape;
            if (start) {
                shape << QPointF(l, top) << QPointF(r, top) << QPointF(r, bottom - 5)
                      << QPointF(l + 1, bottom) << QPointF(l, bottom);
            } else {
                shape << QPointF(l, top) << QPointF(r, top) << QPointF(r, bottom)
                      << QPointF(r - 1, bottom) << QPointF(l, bottom - 5);
            }
            painter.setPen(QPen(skin::AccentDark, 1.0));
            painter.setBrush(enabled ? QColor(250, 251, 255) : QColor(228, 230, 236));
            painter.drawPolygon(shape);
        };
        // A marker is drawn only while it lies wholly inside the bar's width.
        if (startX_ >= 0) {
            marker(startX_, true);
        }
        if (endX_ <= width() - TrimWindow::kMarkerWidth) {
            marker(endX_, false);
        }
    }

private:
    int startX_ = 0;
    int endX_ = 0;
    bool holding_ = false;
};

// The marker bar's callbacks go to the window, and a resize places the markers again from the
// stored seconds.
TrimWindow::TrimWindow(profiles::ProfileFiles files, QWidget* parent)
    : JobEditorWindow(parent), files_(std::move(files)) {
    setObjectName(QStringLiteral("TrimWindow"));
    setWindowTitle(QStringLiteral("Trim"));
    video_ = new VideoWidget(this);
    video_->setObjectName(QStringLiteral("imgPreview"));
    video_->setMinimumSize(640, 360);
    playback_ = new EditorPlayback(files_, EditorPlayback::SeekScale::Seconds, this);
    GetPlayer().SetHook(true);
    playback_->ButtonRow().addStretch(1);

    markers_ = new TrimMarkerBar(this);
    markers_->pressed = [this](int x) { MarkerPressed(x); };
    markers_->dragged = [this](int x) { MarkerDragged(x); };
    markers_->released = [this](int x) { MarkerReleased(x); };
    markers_->resized = [this] { PlaceMarkers(); };

    start_ = new QLineEdit(this);
    start_->setObjectName(QStringLiteral("edtStart"));
    end_ = new QLineEdit(this);
    end_->setObjectName(QStringLiteral("edtTrimLength"));
    // Both boxes only display times; the range is changed by the markers or by Default.
    for (QLineEdit* box : {start_, end_}) {
        box->setReadOnly(true);
        box->setFixedWidth(110);
        box->setAlignment(Qt::AlignCenter);
    }
    auto* defaults = new QPushButton(QStringLiteral("&Default"), this);
    defaults->setObjectName(QStringLiteral("btnDefault"));
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    auto* trimRow = new QHBoxLayout;
    trimRow->setSpacing(8);
    trimRow->addWidget(new QLabel(QStringLiteral("Start Time: "), this));
    trimRow->addWidget(start_);
    trimRow->addSpacing(12);
    trimRow->addWidget(new QLabel(QStringLiteral("Trim End: "), this));
    trimRow->addWidget(end_);
    trimRow->addStretch(1);
    trimRow->addWidget(defaults);
    trimRow->addSpacing(12);
    trimRow->addWidget(ok);
    trimRow->addWidget(cancel);

    auto* hint = new QLabel(
        QStringLiteral("Drag the two markers to the first and the last second to keep."), this);
    hint->setObjectName(QStringLiteral("lblHint"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(video_, 1);
    layout->addWidget(playback_);
    layout->addSpacing(6);
    layout->addWidget(hint);
    layout->addWidget(markers_);
    layout->addLayout(trimRow);

    // The player's display follows the video widget's size.
    connect(video_, &VideoWidget::sizeChanged, this,
            [this](int width, int height) { GetPlayer().ResizeDisplay(width, height); });
    // Only the duration is used from fileOpened; the frame size arguments are ignored.
    connect(playback_, &EditorPlayback::fileOpened, this,
            [this](std::int64_t duration, int, int) { FileOpened(duration); });
    connect(defaults, &QPushButton::clicked, this, &TrimWindow::Defaults);
    connect(ok, &QPushButton::clicked, this, &TrimWindow::Accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TrimWindow::~TrimWindow() = default;

player::Player& TrimWindow::GetPlayer() {
    return playback_->GetPlayer();
}

// Clears the previous job's boxes and picture before opening this row's source file.
void TrimWindow::ShowJob() {
    start_->clear();
    end_->clear();
    video_->Clear();
    const app::JobRecord& job = Jobs()->Record(Row());
    if (!playback_->Open(job.SourceFile, video_)) {
        // Nothing to pick a range from: Ok leaves the job as it is.
        duration_ = 0;
        totalSeconds_ = 0;
        startSecond_ = 0;
        endSecond_ = 0;
        PlaceMarkers();
        markers_->setEnabled(false);
        return;
    }
    markers_->setEnabled(true);
    // Record times are in millionths of a second and are cut down to whole seconds: a StartTime of
    // 5,500,000 with a TrimDuration of 10,000,000 gives seconds 5 and 15. A negative StartTime
    // counts as 0, and a TrimDuration of zero or less keeps everything up to the file's end.
    startSecond_ = job.StartTime >= 0 ? job.StartTime / 1'000'000 : 0;
    endSecond_ =
        job.TrimDuration <= 0 ? totalSeconds_ : (job.StartTime + job.TrimDuration) / 1'000'000;
    PlaceMarkers();
    ShowSeconds();
}

// Resets the range to the whole file. duration_ keeps the same units as the record's times, while
// totalSeconds_ is the playback's count of seconds.
void TrimWindow::FileOpened(std::int64_t duration) {
    duration_ = duration;
    totalSeconds_ = playback_->TotalSeconds();
    startSecond_ = 0;
    endSecond_ = totalSeconds_;
    PlaceMarkers();
}

// The pixels a marker's left edge can travel. It is at least 1, so dividing by it in MoveMarkerTo
// never divides by zero, even before the bar is laid out.
int TrimWindow::MarkerSpan() const {
    return std::max(markers_->width() - kMarkerWidth, 1);
}

// Maps seconds to left edges in proportion, rounded to the nearest pixel: with 100 seconds and a
// span of 400, second 25 sits at pixel 100. Without a known length the start marker sits at 0 and
// the end marker at the span's end.
void TrimWindow::PlaceMarkers() {
    const auto place = [this](std::int64_t second) {
        if (totalSeconds_ <= 0) {
            return 0;
        }
        return static_cast<int>(std::nearbyint(static_cast<double>(second) /
                                               static_cast<double>(totalSeconds_) * MarkerSpan()));
    };
    startX_ = place(startSecond_);
    endX_ = totalSeconds_ > 0 ? place(endSecond_) : MarkerSpan();
    markers_->SetMarkers(startX_, endX_);
}

// Moves whichever marker is nearer: a point at or left of the midpoint between the two markers
// moves the start, one to its right moves the end. The point is the pointer, so the marker's left
// edge goes half a marker to its left, keeping the pointer on the marker's middle. A point past
// the given limit, or a point at 0 or less on the start side, moves nothing.
void TrimWindow::MoveMarkerTo(int x, int startLimit, int endLimit) {
    if (totalSeconds_ <= 0) {
        return;
    }
    const double middle = startX_ + (endX_ - startX_) / 2.0;
    // In integers, so that a marker placed for a second gives that second back exactly.
    const auto secondAt = [this](int left) { return left * totalSeconds_ / MarkerSpan(); };
    // With 100 seconds and a span of 400, a left edge of 100 gives back 100*100/400 = 25, the
    // second PlaceMarkers put at that pixel; edges between seconds round down.
    std::int64_t second = 0;
    if (x <= middle && x > 0 && x <= startLimit) {
        // The start edge is 0 when the pointer is within half a marker of the left side; otherwise
        // it is the pointer less half a marker, no further than the span's end.
        startX_ = x < kHalfMarker ? 0 : std::min(x - kHalfMarker, MarkerSpan());
        startSecond_ = secondAt(startX_);
        second = startSecond_;
    } else if (x > middle && x <= endLimit) {
        // The end edge is clamped to the span, and its second to the file's length.
        endX_ = std::clamp(x - kHalfMarker, 0, MarkerSpan());
        endSecond_ = std::min(secondAt(endX_), totalSeconds_);
        second = endSecond_;
    } else {
        return;
    }
    markers_->SetMarkers(startX_, endX_);
    ShowSeconds();
    // The picture of the marker's second is shown when the button comes up.
    playback_->HoldSeekBar();
    // The seek bar is set in whole seconds, the same value the moved marker now holds.
    playback_->SeekBar().SetPositionL(static_cast<int>(second));
}

void TrimWindow::MarkerPressed(int x) {
    // A press may land as far as the span's end, so the end marker's edge stops half a marker
    // short of it: with a span of 400 and a half marker of 5, a press at 400 gives an edge at 395.
    MoveMarkerTo(x, MarkerSpan(), MarkerSpan());
}

void TrimWindow::MarkerDragged(int x) {
    // Markers a second apart or less stay where they are until the next press.
    if (endSecond_ - startSecond_ > 1) {
        // Dragging allows half a marker more, so the end marker can reach the span's end: a drag
        // to 405 gives an edge at 400.
        MoveMarkerTo(x, MarkerSpan() + kHalfMarker, MarkerSpan() + kHalfMarker);
    }
}

void TrimWindow::MarkerReleased(int x) {
    MoveMarkerTo(x, MarkerSpan(), MarkerSpan());
    // After the last move, the player seeks to the seek bar's position, showing the marker's
    // picture.
    playback_->SeekToBar();
}

void TrimWindow::ShowSeconds() {
    start_->setText(QString::fromStdString(FormatSeconds(startSecond_)));
    end_->setText(QString::fromStdString(FormatSeconds(endSecond_)));
}

// Resets to the whole file. The end box is formatted by FormatDuration from duration_, not from
// totalSeconds_.
void TrimWindow::Defaults() {
    startSecond_ = 0;
    endSecond_ = totalSeconds_;
    start_->setText(QStringLiteral("00:00:00"));
    end_->setText(QString::fromStdString(FormatDuration(duration_)));
    PlaceMarkers();
}

void TrimWindow::Accept() {
    if (Jobs() == nullptr || duration_ <= 0) {
        // The file did not open: there is no range to store.
        reject();
        return;
    }
    // A range is kept only when it is not empty and lies within the file; otherwise the length
    // falls back to the whole file.
    const bool valid = startSecond_ >= 0 && endSecond_ > 0 && startSecond_ < endSecond_ &&
                       endSecond_ <= totalSeconds_;
    const std::int64_t length = valid ? endSecond_ - startSecond_ : totalSeconds_;
    app::JobRecord record = Jobs()->Record(Row());
    if (length <= 0) {
        record.StartTime = 0;
        record.TrimDuration = 0;
    } else {
        // Seconds go back to millionths of a second, and a range as long as the file stores a
        // TrimDuration of 0. With 120 seconds, a range from 10 to 70 gives StartTime 10,000,000
        // and TrimDuration 60,000,000, while 0 to 120 gives 0 and 0.
        record.StartTime = startSecond_ > 0 ? startSecond_ * 1'000'000 : 0;
        record.TrimDuration = length >= totalSeconds_ ? 0 : length * 1'000'000;
    }
    // Untrimmed, the row shows its whole length as precisely as the "Length" column does.
    const bool whole = !record.HasTrim();
    Jobs()->SetRecord(Row(), std::move(record));
    Jobs()->SetText(Row(), app::JobColumn::TrimmedLength,
                    whole ? Jobs()->Row(Row()).Text(app::JobColumn::Length)
                          : app::LengthText(length * 1'000'000));
    accept();
}

// Stops playback whichever way the dialog closes, whether through accept or reject, before the
// dialog's own done runs.
void TrimWindow::done(int result) {
    GetPlayer().Stop(false);
    QDialog::done(result);
}

}  // namespace quillo::gui
