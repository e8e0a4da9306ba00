#pragma once

#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <vector>

namespace quillo::gui {

// Draws the job list's rows: white and light blue-grey stripes, the selected rows filled and
// framed (in brighter tones while the list has the focus), a check box of its own and the
// marks of the row's edits in the first column, a mark beside the state word in "Progress",
// and single-line texts cut with an ellipsis: paths and file names in their middle, so that
// a file's name and extension stay in view.
class JobRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the check box of a first-column cell is drawn.
    static QRect CheckBoxRect(const QRect& cell);
    // Where the mark at place (0: the leftmost) of count edit marks is drawn in a first-column
    // cell: at its right end.
    static QRect EditMarkRect(const QRect& cell, int count, int place);
};

// The job list (objectName "lvFIles"): whole rows, several selected at once (Shift, Ctrl,
// Ctrl+A), read-only, the column captions and widths of the list, the empty-list picture
// ("skin/lvBack.bmp"), and files dropped on it handed on as paths. Space checks or unchecks
// the selected rows, Ctrl+C copies their reasons. Its model is a JobListModel.
class JobListView : public QTreeView {
    Q_OBJECT
public:
    explicit JobListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    const QPixmap& EmptyPicture() const { return emptyPicture_; }

    // The selected rows in ascending order; the current row when none is selected.
    std::vector<int> SelectedRows() const;
    // Selects exactly these rows and makes the first current; none clears the selection.
    void SelectRows(const std::vector<int>& rows);
    // Checks every selected row, or unchecks them all when all are checked already.
    void ToggleSelectedChecks();
    // Puts each selected row's reason (ReasonRole) on the clipboard, one a line.
    void CopyReasons() const;

signals:
    void filesDropped(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ColumnsChanged();

    QPixmap emptyPicture_;
};

}  // namespace quillo::gui
