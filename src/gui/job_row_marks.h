#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <array>
#include <vector>

#include "app/job_record.h"
#include "app/progress_text.h"

class QPainter;

namespace quillo::gui {

// The small pictures on a job list row: one per edit the row carries, and one beside the
// state word of its "Progress" cell. Drawn, so that they need no files.
inline constexpr int MarkSize = 14;

enum class EditMark { Trim, Crop, Adjustments, Watermarks };

struct EditMarkInfo {
    EditMark Mark;
    bool (app::JobRecord::*Carried)() const;
    const char* Meaning;  // the mark's tooltip
};

// Every edit mark, in the order they stand on a row.
const std::array<EditMarkInfo, 4>& EditMarks();
// The marks of the edits record carries, in that order.
std::vector<EditMark> MarksOf(const app::JobRecord& record);
QString EditMarkMeaning(EditMark mark);

// The mark in colour, filling box (MarkSize square).
void DrawEditMark(QPainter& painter, EditMark mark, const QRectF& box, const QColor& colour);
// The state's own colours; nothing for RowState::None.
void DrawStateMark(QPainter& painter, app::RowState state, const QRectF& box);

}  // namespace quillo::gui
