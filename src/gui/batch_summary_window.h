#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/batch_controller.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quillo::gui {

// "Batch finished": what a batch came to, shown when it ends. A headline with the counts and
// the time taken ("3 converted, 1 failed in 0:42"), the failed files with their reasons (the
// text can be selected and copied), and the output folder with "Open". Controls
// (objectName): "lblSummary", "txtFailures", "lblOutputFolder", "btnOpenFolder", "btnClose".
class BatchSummaryWindow : public QDialog {
    Q_OBJECT
public:
    // open shows a folder (the desktop's file manager).
    explicit BatchSummaryWindow(std::function<void(const QString& folder)> open,
                                QWidget* parent = nullptr);

    // failures: one line per failed file, "FILE: reason".
    void Show(const app::BatchSummary& summary, const QStringList& failures);

    // "3 converted, 1 failed, 1 stopped, 2 not started in 1:02:03", without the parts that are
    // 0 (but the converted count).
    static QString Headline(const app::BatchSummary& summary);

private:
    std::function<void(const QString&)> open_;
    QString folder_;
    QLabel* headline_ = nullptr;
    QPlainTextEdit* failures_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QPushButton* openButton_ = nullptr;
};

}  // namespace quillo::gui
