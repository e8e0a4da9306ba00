/*
 * Draws and drives the job list. JobRowDelegate paints every cell itself: the stripe, the
 * selection band, a hand-drawn check box, edit and state marks, and text cut to fit. It also turns
 * left clicks on the check box into CheckStateRole writes. JobListView sets the tree up for
 * read-only, whole-row, multi-row use and sizes its columns from app::JobColumns each time the
 * model resets. Space, Ctrl+C, double clicks and drops are handled by the view, and an empty model
 * shows a picture loaded once at construction.
 */
#include "gui/job_list_view.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "app/job_list.h"
#include "app/progress_text.h"
#include "gui/data_files.h"
#include "gui/elided_path.h"
#include "gui/job_list_model.h"
#include "gui/job_row_marks.h"
#include "gui/skin.h"

namespace quillo::gui {

namespace {

// Minimum row height in pixels: sizeHint raises any shorter hint to it.
constexpr int RowHeight = 24;
// Side of the square check box; CheckBoxRect centres it vertically, so in a 24-pixel cell it
// starts (24 - 12) / 2 = 6 pixels below the top.
constexpr int CheckBoxSize = 12;

// Keeps only the local-file paths among the drag's URLs. Null data, data without URLs, or only
// remote URLs all give an empty list, which the drag handlers treat as a refusal.
QStringList LocalFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(url.toLocalFile());
        }
    }
    return paths;
}

// Prefers the picture found among the data files and falls back to the built-in one when the file
// is missing or fails to load.
QPixmap LoadEmptyPicture() {
    if (const auto file = FindDataFile("skin/lvBack.bmp"); !file.empty()) {
        QPixmap picture;
        if (picture.load(QString::fromStdString(file.string())) && !picture.isNull()) {
            return picture;
        }
    }
    return BuiltInEmptyListPicture();
}

// Paints a white square with a 2-pixel black frame inset by one pixel, so the pen stays inside
// box. When checked, it adds a two-stroke tick at fixed offsets sized for a CheckBoxSize square.
// save and restore keep the caller's pen, brush and hints.
void DrawCheckBox(QPainter& painter, const QRect& box, bool checked) {
    painter.save();
    // Without antialiasing the square and its frame fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    QPen frame(Qt::black, 2);
    frame.setJoinStyle(Qt::MiterJoin);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(1, 1, -1, -1));
    if (checked) {
        // Only the slanted tick strokes are antialiased.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF a(box.left() + 2.5, box.top() + 6.0);
        const QPointF b(box.left() + 5.0, box.top() + 9.0);
        const QPointF c(box.left() + 9.5, box.top() + 3.0);
        painter.drawLine(a, b);
        painter.drawLine(b, c);
    }
    painter.restore();
}

}  // namespace

// The box sits 6 pixels in from the cell's left and is centred vertically. editorEvent and
// JobListView::mouseDoubleClickEvent test clicks against this same rectangle, widened by 3 pixels,
// so hits match what is drawn.
QRect JobRowDelegate::CheckBoxRect(const QRect& cell) {
    return {cell.left() + 6, cell.top() + (cell.height() - CheckBoxSize) / 2, CheckBoxSize,
            CheckBoxSize};
}

// Draws the whole cell without the base style's painting: the stripe by row parity, then the
// selection band, then the column's decorations. Each decoration narrows textRect before the text
// is shortened to fit it.
void JobRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    painter->save();
    const QRect cell = option.rect;
    // Needed to close the selection frame on the row's right end.
    const int lastColumn = index.model()->columnCount(index.parent()) - 1;
    // Row 0 is even, so the first row takes EvenRow and the second OddRow.
    painter->fillRect(cell, index.row() % 2 == 1 ? skin::OddRow : skin::EvenRow);

    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // True for every selected row, not only the current one.
    const bool focused = (option.state & QStyle::State_Selected) != 0;
    if (focused) {
        // The row's rectangle narrowed by a pixel at each side, drawn cell by cell.
        const bool active = view != nullptr && view->hasFocus();
        // Top and bottom lose a pixel in every cell, the sides only in the first and last column,
        // so the frames of a row's cells join into one rectangle.
        QRect inner = cell.adjusted(0, 1, 0, -1);
        if (index.column() == 0) {
            inner.setLeft(cell.left() + 1);
        }
        if (index.column() == lastColumn) {
            inner.setRight(cell.right() - 1);
        }
        // The brighter pair is used only while the view itself has keyboard focus.
        painter->fillRect(inner, active ? skin::FocusFill : skin::FocusFillInactive);
        painter->setPen(active ? skin::FocusFrame : skin::FocusFrameInactive);
        painter->drawLine(inner.topLeft(), inner.topRight());
        painter->drawLine(inner.bottomLeft(), inner.bottomRight());
        if (index.column() == 0) {
            painter->drawLine(inner.topLeft(), inner.bottomLeft());
        }
        if (index.column() == lastColumn) {
            painter->drawLine(inner.topRight(), inner.bottomRight());
        }
    }

    // 6 pixels of padding on each side of the text.
    QRect textRect = cell.adjusted(6, 0, -6, 0);
    QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics& metrics = option.fontMetrics;
    switch (static_cast<app::JobColumn>(index.column())) {
        case app::JobColumn::Source: {
            DrawCheckBox(*painter, CheckBoxRect(cell),
                         index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked);
            // The text starts 7 pixels past the check box's right edge.
            textRect.setLeft(CheckBoxRect(cell).right() + 7);
            const QVariantList marks = index.data(JobListModel::EditMarksRole).toList();
            // Marks are laid out left to right at the cell's right end. The leftmost one (place 0)
            // pulls the text's right edge to 6 pixels before it, so the path never runs under a
            // mark.
            for (int place = 0; place < marks.size(); ++place) {
                const QRect box = EditMarkRect(cell, static_cast<int>(marks.size()), place);
                DrawEditMark(*painter, static_cast<EditMark>(marks[place].toInt()), box,
                             skin::Accent);
                if (place == 0) {
                    textRect.setRight(box.left() - 6);
                }
            }
            // ElidedPath cuts the path to the width left between the check box and the marks.
            text = ElidedPath(text, metrics, textRect.width());
            break;
        }
        case app::JobColumn::Destination:
            text = ElidedPath(text, metrics, textRect.width());
            break;
        case app::JobColumn::Progress: {
            const auto state =
                static_cast<app::RowState>(index.data(JobListModel::StateRole).toInt());
            // RowState::None draws no mark and leaves the text where it was.
            if (state != app::RowState::None) {
                // The state mark takes the text's old left edge and is centred vertically like the
                // check box.
                const QRect box(textRect.left(), cell.top() + (cell.height() - MarkSize) / 2,
                                MarkSize, MarkSize);
                DrawStateMark(*painter, state, box);
                textRect.setLeft(box.right() + 6);
            }
            // State words and other plain texts lose their end, not their middle.
            text = metrics.elidedText(text, Qt::ElideRight, textRect.width());
            break;
        }
        default:
            text = metrics.elidedText(text, Qt::ElideRight, textRect.width());
            break;
    }
    // Vertical centring is added to whatever alignment the model gives; a missing alignment reads
    // as 0, leaving only AlignVCenter.
    const auto alignment = static_cast<Qt::Alignment>(
        index.data(Qt::TextAlignmentRole).value<int>() | Qt::AlignVCenter);
    painter->setFont(option.font);
    painter->setPen(skin::Text);
    painter->drawText(textRect, static_cast<int>(alignment | Qt::TextSingleLine), text);
    painter->restore();
}

// Packs count marks of MarkSize with 3-pixel gaps so the row of marks ends just before
// cell.right() - 5. Example with MarkSize 14, cell.right() 300 and count 2: left = 300 - 5 - 34 +
// 3 = 264, so place 0 spans 264 to 277 and place 1 spans 281 to 294.
QRect JobRowDelegate::EditMarkRect(const QRect& cell, int count, int place) {
    constexpr int Gap = 3;
    const int left = cell.right() - 5 - count * (MarkSize + Gap) + Gap;
    return {left + place * (MarkSize + Gap), cell.top() + (cell.height() - MarkSize) / 2, MarkSize,
            MarkSize};
}

// Gives tooltips only for the edit marks of the first column. The hit area is the mark grown by 1
// pixel sideways and 4 vertically, so the small icon is easier to hover. Passing the mark's
// rectangle lets Qt hide the tip once the pointer leaves it. Anything else falls to the base
// delegate.
bool JobRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event != nullptr && view != nullptr && event->type() == QEvent::ToolTip &&
        index.column() == 0) {
        const QVariantList marks = index.data(JobListModel::EditMarksRole).toList();
        for (int place = 0; place < marks.size(); ++place) {
            const QRect box = EditMarkRect(option.rect, static_cast<int>(marks.size()), place);
            // Recomputes the same rectangles paint used, from the same mark count, so hover and
            // drawing agree.
            if (box.adjusted(-1, -4, 1, 4).contains(event->pos())) {
                QToolTip::showText(event->globalPos(),
                                   EditMarkMeaning(static_cast<EditMark>(marks[place].toInt())),
                                   view->viewport(), box);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Keeps the base width and height but never goes below RowHeight.
QSize JobRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), RowHeight));
    return size;
}

// Handles only left-button events on the first column's check box, inside the box widened by 3
// pixels; everything else returns false for the view's usual handling. Only the release toggles,
// so a click toggles once, and a double click (press, release, double click, release) toggles
// twice.
bool JobRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The check state lives on column 0; setData's result is not used.
    const QModelIndex first = index.siblingAtColumn(0);
    const auto toggle = [&] {
        const bool checked = first.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        return model->setData(first, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (index.column() != 0 || mouse->button() != Qt::LeftButton ||
                !CheckBoxRect(option.rect)
                     .adjusted(-3, -3, 3, 3)
                     .contains(mouse->position().toPoint())) {
                return false;
            }
            if (event->type() == QEvent::MouseButtonRelease) {
                toggle();
            }
            // A press still selects the row; a double click on the box is no preview request.
            return event->type() != QEvent::MouseButtonPress;
        }
        default:  // Space is the view's: it checks every selected row
            return false;
            return false;
    }
}

// Sets up whole-row extended selection with no editing, a context-menu signal for the owner to
// handle, and drops only: the view never starts drags and shows no drop indicator. The delegate is
// parented to the view.
JobListView::JobListView(QWidget* parent) : QTreeView(parent), emptyPicture_(LoadEmptyPicture()) {
    setObjectName(QStringLiteral("lvFIles"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTextElideMode(Qt::ElideRight);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setItemDelegate(new JobRowDelegate(this));
    // Sections cannot be moved, so the positions ColumnsChanged sizes stay the model's column
    // numbers.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setHighlightSections(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Connects the new model's modelReset so the columns are re-sized whenever it resets, and sizes
// them once right away.
void JobListView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    if (model != nullptr) {
        connect(model, &QAbstractItemModel::modelReset, this, &JobListView::ColumnsChanged);
    }
    ColumnsChanged();
}

// Hides the header while there is no model or no column. Otherwise each column listed by
// app::JobColumns gets an interactive width of at least its listed width and at least its bold
// caption's width plus 20. For example, a caption 60 pixels wide with a listed width of 70 gets
// 80.
void JobListView::ColumnsChanged() {
    const bool hasColumns = model() != nullptr && model()->columnCount() > 0;
    // Plain style while empty: no header, only the picture.
    header()->setVisible(hasColumns);
    if (!hasColumns) {
        return;
    }
    const auto& columns = app::JobColumns();
    QFont captionFont = header()->font();
    captionFont.setBold(true);  // as the skin draws the captions
    const QFontMetrics metrics(captionFont);
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        header()->setSectionResizeMode(column, QHeaderView::Interactive);
        // The list's widths, widened where the caption would be cut in this font.
        const auto& info = columns[static_cast<std::size_t>(column)];
        const int caption = metrics.horizontalAdvance(QString::fromUtf8(info.Caption)) + 20;
        setColumnWidth(column, std::max(info.Width, caption));
    }
    // The source path takes the room the other columns leave.
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

// With no model or no rows, fills the viewport white, draws the empty picture 4 pixels in from the
// top-left, and skips the tree's own painting.
void JobListView::paintEvent(QPaintEvent* event) {
    if (model() == nullptr || model()->rowCount() == 0) {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Qt::white);
        painter.drawPixmap(QPoint(4, 4), emptyPicture_);
        return;
    }
    QTreeView::paintEvent(event);
}

void JobListView::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Space is left to the selection.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Space and Select with no modifier other than the keypad flag toggle the checks; the key is
    // accepted so the base view does not act on it too.
    if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select)) {
        ToggleSelectedChecks();
        event->accept();
        return;
    }
    // The platform's copy key copies reasons instead of the base view's copy.
    if (event->matches(QKeySequence::Copy)) {
        CopyReasons();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Returns rows rather than cells, one per selected row. With no selection model the list is empty.
std::vector<int> JobListView::SelectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // Sorted because the selection model reports rows in the order they were selected, not by
    // position.
    std::ranges::sort(rows);
    // The current row stands in for an empty selection, so keyboard actions still reach a focused
    // but unselected row.
    if (rows.empty() && currentIndex().isValid()) {
        rows.push_back(currentIndex().row());
    }
    return rows;
}

// Rows that give no valid index are skipped; when none remain, only the selection is cleared and
// the current index stays. Otherwise the first valid row listed becomes current without touching
// the selection (NoUpdate), then the whole set replaces the old selection row-wide, and the view
// scrolls to the first row.
void JobListView::SelectRows(const std::vector<int>& rows) {
    if (model() == nullptr || selectionModel() == nullptr) {
        return;
    }
    QItemSelection chosen;
    for (const int row : rows) {
        const QModelIndex index = model()->index(row, 0);
        if (index.isValid()) {
            chosen.select(index, index);
        }
    }
    if (chosen.isEmpty()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex first = chosen.indexes().front();
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selectionModel()->select(chosen,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
}

// Does nothing unless the model is a JobListModel and some row is selected or current. Example:
// rows 2 and 5 with only row 2 checked are not all checked, so both become checked; pressing again
// unchecks both.
void JobListView::ToggleSelectedChecks() {
    auto* jobs = qobject_cast<JobListModel*>(model());
    const std::vector<int> rows = SelectedRows();
    if (jobs == nullptr || rows.empty()) {
        return;
    }
    const bool allChecked = std::ranges::all_of(rows, [jobs](int row) {
        return jobs->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    });
    jobs->SetChecked(rows, !allChecked);
}

// Reads ReasonRole from each row's first cell in ascending order and joins them with newlines, so
// a row with an empty reason still adds an empty line. With no rows the clipboard is left alone.
void JobListView::CopyReasons() const {
    QStringList reasons;
    for (const int row : SelectedRows()) {
        reasons.push_back(model()->index(row, 0).data(JobListModel::ReasonRole).toString());
    }
    if (!reasons.isEmpty()) {
        QGuiApplication::clipboard()->setText(reasons.join(QLatin1Char('\n')));
    }
}

void JobListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Two quick clicks on a check box are two clicks on it (each release toggles it), not a
    // request to play the row.
    const QPoint at = event->position().toPoint();
    // Uses the same widened box as editorEvent, so the two agree on what counts as a hit.
    const QModelIndex index = indexAt(at);
    if (index.isValid() && index.column() == 0 &&
        JobRowDelegate::CheckBoxRect(visualRect(index)).adjusted(-3, -3, 3, 3).contains(at)) {
        // Skipping the base handler keeps the view from emitting doubleClicked or activated for
        // this row.
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

// Accepts the drag only when it carries at least one local file.
void JobListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// Runs the same test on every move, so the drag stays accepted anywhere over the list.
void JobListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// Only local paths are passed on; remote URLs in a mixed drop are left out. The view adds nothing
// itself: the receiver of filesDropped does.
void JobListView::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

}  // namespace quillo::gui
