/*
 * Presents the job list as a Qt table and keeps attached views in step with it. For its whole
 * lifetime the model is the list's observer, and it turns each report (row added, removed or
 * changed, list cleared, selection changed) into Qt's model signals. shownRows_ holds the row
 * count the views last learned of, because the list has already changed when it reports. The
 * column count is zero whenever shownRows_ is, so the first added row and the last removed row
 * reset the whole model instead of inserting or removing one row.
 */
#include "gui/job_list_model.h"

#include "app/progress_text.h"
#include "gui/job_row_marks.h"

namespace quillo::gui {

JobListModel::JobListModel(app::JobList& jobs, QObject* parent)
    : QAbstractTableModel(parent), jobs_(jobs), shownRows_(jobs.RowCount()) {
    jobs_.SetObserver(this);
}

JobListModel::~JobListModel() {
    // Detaching keeps the list from calling into a destroyed model.
    jobs_.SetObserver(nullptr);
}

int JobListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int JobListModel::columnCount(const QModelIndex& parent) const {
    // The columns exist only while there are rows.
    return parent.isValid() || shownRows_ == 0 ? 0 : static_cast<int>(app::JobColumnCount);
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
    // Rows are checked against the list itself, so an index past its current size gets an empty
    // value instead of a read beyond the rows.
    if (!index.isValid() || index.row() >= jobs_.RowCount() ||
        index.column() >= static_cast<int>(app::JobColumnCount)) {
        return {};
    }
    const app::JobRow& row = jobs_.Row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(row.Texts[static_cast<std::size_t>(index.column())]);
        case Qt::ToolTipRole:
            if (index.column() == 0) {
                return QString::fromStdString(row.Caption());
            }
            if (index.column() == static_cast<int>(app::JobColumn::Progress)) {
                // A failed job's reason, which the cell's one word cannot hold; a state too
                // long for the narrow column ("Stopped at 0:12").
                const std::string& state = row.Text(app::JobColumn::Progress);
                if (!row.Problem.empty()) {
                    return QString::fromStdString(row.Problem);
                }
                // Example: "45%" ends with '%' and falls through to the output path, while
                // "Stopped at 0:12" is shown; columns other than 0 and Progress also show the
                // output path.
                if (!state.empty() && !state.ends_with('%')) {
                    return QString::fromStdString(state);
                }
            }
            return QString::fromStdString(row.Record.OutputFile.string());
        case Qt::CheckStateRole:
            if (index.column() == 0) {
                return row.Checked ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case EditMarksRole: {
            if (index.column() != 0) {
                return {};
            }
            QVariantList marks;
            for (const EditMark mark : MarksOf(row.Record)) {
                marks.push_back(static_cast<int>(mark));
            }
            return marks;
        }
        case StateRole:
            if (index.column() == static_cast<int>(app::JobColumn::Progress)) {
                return static_cast<int>(app::RowStateOf(row.Text(app::JobColumn::Progress)));
            }
            return {};
        case ReasonRole:
            // Unlike the tooltip, this role always gives text: the problem when there is one, else
            // the row's caption.
            return QString::fromStdString(row.Problem.empty() ? row.Caption() : row.Problem);
        case Qt::TextAlignmentRole: {
            const auto column = static_cast<app::JobColumn>(index.column());
            // The two length columns are right-aligned so their digits line up; all other columns
            // align left.
            const bool number =
                column == app::JobColumn::Length || column == app::JobColumn::TrimmedLength;
            return QVariant::fromValue(Qt::AlignVCenter |
                                       (number ? Qt::AlignRight : Qt::AlignLeft));
        }
        default:
            return {};
    }
}

bool JobListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole ||
        index.row() >= jobs_.RowCount()) {
        return false;
    }
    // Any check state other than Checked, partial included, unchecks the row.
    jobs_.SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

void JobListModel::SetChecked(const std::vector<int>& rows, bool checked) {
    // The guard lives through the whole loop; rows outside the list are skipped without a word.
    const app::JobList::SaveGroup once(jobs_);
    for (const int row : rows) {
        if (row >= 0 && row < jobs_.RowCount()) {
            jobs_.SetChecked(row, checked);
        }
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(app::JobColumnCount)) {
        return {};
    }
    const app::JobColumnInfo& column = app::JobColumns()[static_cast<std::size_t>(section)];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromUtf8(column.Caption);
        case Qt::SizeHintRole:
            // The width comes from the column table; 24 is a fixed header height.
            return QSize(column.Width, 24);
        default:
            return {};
    }
}

Qt::ItemFlags JobListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        // An invalid index stands for the area outside the rows; making it drop-enabled lets drops
        // land on the view even while the list is empty.
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

void JobListModel::RowAdded(int row) {
    // With no rows, columnCount is 0, so this first row also brings every column; a reset
    // announces both at once and takes its count from the list.
    if (shownRows_ == 0) {
        // The first row brings the columns.
        beginResetModel();
        shownRows_ = jobs_.RowCount();
        endResetModel();
        return;
    }
    beginInsertRows({}, row, row);
    ++shownRows_;
    endInsertRows();
}

void JobListModel::RowRemoved(int row) {
    // Removing the last row also removes all columns, which a single-row removal cannot announce.
    if (jobs_.Empty()) {
        beginResetModel();
        shownRows_ = 0;
        endResetModel();
        return;
    }
    beginRemoveRows({}, row, row);
    --shownRows_;
    endRemoveRows();
}

void JobListModel::RowChanged(int row) {
    // A row the views do not know yet is not announced; the change spans every column of the row.
    if (row < shownRows_) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

void JobListModel::Cleared() {
    beginResetModel();
    shownRows_ = 0;
    endResetModel();
    // A cleared list has no selection, so the view is told so with -1.
    emit listSelectionChanged(-1);
}

void JobListModel::SelectionChanged(int row) {
    emit listSelectionChanged(row);
}

}  // namespace quillo::gui
