/*
 * Shows the end-of-batch report: a headline that counts outcomes, a read-only box of failure
 * lines, and the output folder with an Open button. The constructor builds the widgets once. Show
 * fills them from a BatchSummary and the failure lines, sizes the box to its wrapped line count
 * and brings the window forward, so the same window can be reused for each batch. Open passes the
 * folder stored by the latest Show to the callback given at construction.
 */
#include "gui/batch_summary_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "media/media_text.h"

namespace quillo::gui {

BatchSummaryWindow::BatchSummaryWindow(std::function<void(const QString&)> open, QWidget* parent)
    : QDialog(parent), open_(std::move(open)) {
    setObjectName(QStringLiteral("BatchSummaryWindow"));
    setWindowTitle(QStringLiteral("Batch finished"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(10);

    headline_ = new QLabel(this);
    headline_->setObjectName(QStringLiteral("lblSummary"));
    QFont bold = headline_->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    bold.setBold(true);
    headline_->setFont(bold);
    layout->addWidget(headline_);

    failures_ = new QPlainTextEdit(this);
    failures_->setObjectName(QStringLiteral("txtFailures"));
    failures_->setReadOnly(true);
    failures_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(failures_);

    auto* folderRow = new QHBoxLayout;
    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName(QStringLiteral("lblOutputFolder"));
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderLabel_->setWordWrap(true);
    folderRow->addWidget(folderLabel_, 1);
    openButton_ = new QPushButton(QStringLiteral("&Open"), this);
    openButton_->setObjectName(QStringLiteral("btnOpenFolder"));
    connect(openButton_, &QPushButton::clicked, this, [this] {
        // Nothing happens when no callback was given or the last summary had no output folder.
        if (open_ && !folder_.isEmpty()) {
            open_(folder_);
        }
    });
    folderRow->addWidget(openButton_);
    layout->addLayout(folderRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Show also uses this minimum width to stand in for the failure box's width before the first
    // showing.
    setMinimumWidth(560);
}

// Zero counts other than the finished one are left out: 5 finished, 1 warned and 2 failed give "5
// converted, 1 with a warning, 2 failed in " followed by the elapsed time.
QString BatchSummaryWindow::Headline(const app::BatchSummary& summary) {
    QString text = QStringLiteral("%1 converted").arg(summary.Finished);
    const auto add = [&text](int count, const char* what) {
        if (count > 0) {
            text += QStringLiteral(", %1 %2").arg(count).arg(QLatin1String(what));
        }
    };
    add(static_cast<int>(summary.Warned.size()), "with a warning");
    add(static_cast<int>(summary.Failed.size()), "failed");
    add(summary.Stopped, "stopped");
    add(summary.NotStarted, "not started");
    // ElapsedMs is multiplied by 1000, turning milliseconds into microseconds before formatting.
    text += QStringLiteral(" in ") +
            QString::fromStdString(media::FormatClockTime(summary.ElapsedMs * 1000));
    return text;
}

void BatchSummaryWindow::Show(const app::BatchSummary& summary, const QStringList& failures) {
    headline_->setText(Headline(summary));
    failures_->setPlainText(failures.join(QLatin1Char('\n')));
    // With no failures the box is hidden; its height then comes to the margins alone.
    failures_->setVisible(!failures.isEmpty());
    // As high as its lines as they wrap in the box's width, up to eight; it scrolls beyond.
    // Before the first showing the box has no width yet: the window's least width stands in.
    const int room = std::max(failures_->viewport()->width(), minimumWidth() - 60) - 8;
    int lines = 0;
    for (const QString& line : failures) {
        const int advance = failures_->fontMetrics().horizontalAdvance(line);
        // A tenth to spare: lines break between words, not at the last pixel.
        const int perLine = room * 9 / 10;
        // Ceiling division with at least one line each: with room 492, perLine is 442, so a
        // 1000-pixel line counts (1000 + 441) / 442 = 3 lines, and an empty line counts 1.
        lines += std::max(1, (advance + perLine - 1) / perLine);
    }
    const int margins = 2 * failures_->frameWidth() +
                        2 * static_cast<int>(failures_->document()->documentMargin()) + 6;
    // For example, 3 lines at a line spacing of 17 give 51 plus the margins; beyond eight lines
    // the height stops growing and the box scrolls.
    failures_->setFixedHeight(failures_->fontMetrics().lineSpacing() * std::min(lines, 8) +
                              margins);
    folder_ = QString::fromStdString(summary.OutputFolder.string());
    folderLabel_->setText(QStringLiteral("Output folder: ") + folder_);
    // Open is disabled when the summary names no output folder.
    openButton_->setEnabled(!folder_.isEmpty());
    // adjustSize refits the window to the new box height and texts; raising and activating brings
    // the window to the front even when it is already open.
    adjustSize();
    show();
    raise();
    activateWindow();
}

}  // namespace quillo::gui
