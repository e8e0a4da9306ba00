/*
 * Draws the job rows' small icons with QPainter primitives, and keeps the table that ties each
 * edit mark to the JobRecord member saying whether a record carries that edit, plus its tooltip
 * text. EditShape and StateShape draw in a MarkSize-square coordinate space. InBox translates and
 * scales that space onto the target box, so one drawing serves any box size. MarksOf and
 * EditMarkMeaning both read the EditMarks table, so its order is the order the marks stand on a
 * row.
 */
#include "gui/job_row_marks.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace quillo::gui {

namespace {

// Fixed colours for the state marks; edit marks take the colour the caller passes.
const QColor DoneColour{46, 150, 70};
const QColor FailedColour{200, 48, 48};
const QColor StoppedColour{214, 128, 24};
const QColor WarningColour{222, 170, 20};
const QColor IdleColour{120, 128, 144};
const QColor BusyColour{58, 104, 176};

// Draws in a MarkSize square at the origin; the caller translates and scales.
void EditShape(QPainter& painter, EditMark mark, const QColor& colour) {
    // Every edit mark uses a 1.5-wide round-capped line in the given colour; the filled shapes
    // switch to a brush of that colour and drop the pen.
    const QPen line(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);
    switch (mark) {
        case EditMark::Trim:  // scissors
            painter.drawEllipse(QPointF(4.0, 10.5), 2.2, 2.2);
            painter.drawEllipse(QPointF(10.0, 10.5), 2.2, 2.2);
            painter.drawLine(QPointF(5.4, 8.7), QPointF(10.5, 1.5));
            painter.drawLine(QPointF(8.6, 8.7), QPointF(3.5, 1.5));
            break;
        case EditMark::Crop:  // two corner marks
            painter.drawPolyline(
                QPolygonF({QPointF(3.5, 1.0), QPointF(3.5, 10.5), QPointF(13.0, 10.5)}));
            painter.drawPolyline(
                QPolygonF({QPointF(1.0, 3.5), QPointF(10.5, 3.5), QPointF(10.5, 13.0)}));
            break;
        // An outline circle plus a filled left half: drawPie takes 1/16-degree units
        // counter-clockwise from three o'clock, so it starts at the top (90) and sweeps 180
        // through the left.
        case EditMark::Adjustments:  // a circle half dark, half light
            painter.drawEllipse(QPointF(7.0, 7.0), 5.5, 5.5);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPie(QRectF(1.5, 1.5, 11.0, 11.0), 90 * 16, 180 * 16);
            break;
        case EditMark::Watermarks: {  // a drop
            QPainterPath drop;
            drop.moveTo(7.0, 1.0);
            drop.cubicTo(9.0, 4.5, 11.5, 6.5, 11.5, 9.0);
            // From the right side at 0 degrees, a -180 sweep runs clockwise through the bottom to
            // the left, giving the drop its round base.
            drop.arcTo(QRectF(2.5, 4.5, 9.0, 9.0), 0.0, -180.0);
            drop.cubicTo(2.5, 6.5, 5.0, 4.5, 7.0, 1.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPath(drop);
            break;
        }
    }
}

// Done, DoneWithWarning, Failed and Converting draw a white symbol on a filled disc. Stopped and
// Interrupted draw a filled square or triangle in StoppedColour, Waiting and NotStarted draw only
// outlines in IdleColour, and None draws nothing.
void StateShape(QPainter& painter, app::RowState state) {
    const QPen white(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Fills a circle of radius 6.5 centred in the 14-unit square, then leaves a white 1.8 pen and
    // no brush for the symbol drawn over it.
    const auto disc = [&](const QColor& colour) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(7.0, 7.0), 6.5, 6.5);
        painter.setPen(white);
        painter.setBrush(Qt::NoBrush);
    };
    switch (state) {
        case app::RowState::None:
            break;
        case app::RowState::Done:
        case app::RowState::DoneWithWarning:  // the same check mark, on amber
            disc(state == app::RowState::Done ? DoneColour : WarningColour);
            painter.drawPolyline(
                QPolygonF({QPointF(4.0, 7.2), QPointF(6.2, 9.5), QPointF(10.2, 4.8)}));
            break;
        case app::RowState::Failed:
            disc(FailedColour);
            painter.drawLine(QPointF(4.6, 4.6), QPointF(9.4, 9.4));
            painter.drawLine(QPointF(9.4, 4.6), QPointF(4.6, 9.4));
            break;
        case app::RowState::Converting:
            disc(BusyColour);
            // The play triangle is filled, so the white pen is swapped for a white brush.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawPolygon(
                QPolygonF({QPointF(5.3, 4.0), QPointF(10.3, 7.0), QPointF(5.3, 10.0)}));
            break;
        case app::RowState::Stopped:
            painter.setPen(Qt::NoPen);
            painter.setBrush(StoppedColour);
            painter.drawRoundedRect(QRectF(1.5, 1.5, 11.0, 11.0), 2.0, 2.0);
            break;
        case app::RowState::Interrupted: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(StoppedColour);
            painter.drawPolygon(
                QPolygonF({QPointF(7.0, 0.8), QPointF(13.5, 12.8), QPointF(0.5, 12.8)}));
            painter.setPen(white);
            painter.drawLine(QPointF(7.0, 5.0), QPointF(7.0, 8.2));
            // With the pen's round cap the point shows as a dot below the stroke.
            painter.drawPoint(QPointF(7.0, 10.8));
            break;
        }
        case app::RowState::Waiting:  // a clock
            painter.setPen(QPen(IdleColour, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(7.0, 7.0), 5.6, 5.6);
            painter.setPen(QPen(IdleColour, 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawPolyline(
                QPolygonF({QPointF(7.0, 3.6), QPointF(7.0, 7.0), QPointF(9.6, 8.4)}));
            break;
        case app::RowState::NotStarted:
            painter.setPen(QPen(IdleColour, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(7.0, 7.0), 5.6, 5.6);
            break;
    }
}

// Runs draw in box's coordinates, scaled from the MarkSize square.
template <typename Draw>
void InBox(QPainter& painter, const QRectF& box, Draw draw) {
    // save and restore keep the translation, scale and antialiasing from reaching the delegate's
    // later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // A 14-pixel box scales by 1 and a 28-pixel box by 2, and pen widths scale with it.
    painter.scale(box.width() / MarkSize, box.height() / MarkSize);
    draw();
    painter.restore();
}

}  // namespace

// Built once, on first call, as a function-local static. Each entry pairs a mark with the
// JobRecord member function that tells whether a record carries that edit, and with its tooltip
// text.
const std::array<EditMarkInfo, 4>& EditMarks() {
    static const std::array<EditMarkInfo, 4> marks{{
        {EditMark::Trim, &app::JobRecord::HasTrim, "Trimmed: only a part of it is converted"},
        {EditMark::Crop, &app::JobRecord::HasCrop, "Cropped: edges of the picture are cut off"},
        {EditMark::Adjustments, &app::JobRecord::HasAdjustments,
         "Picture adjusted: brightness, contrast, saturation or exposure"},
        {EditMark::Watermarks, &app::JobRecord::HasWatermarks,
         "Watermarked: a text or picture is drawn on it"},
    }};
    return marks;
}

// Calls each entry's member-function pointer on record, in table order. A record with no edits
// yields an empty vector, and the delegate then draws no marks.
std::vector<EditMark> MarksOf(const app::JobRecord& record) {
    std::vector<EditMark> marks;
    for (const EditMarkInfo& info : EditMarks()) {
        if ((record.*info.Carried)()) {
            marks.push_back(info.Mark);
        }
    }
    return marks;
}

// Looks the mark up by its Mark field; a mark missing from the table gives an empty string.
QString EditMarkMeaning(EditMark mark) {
    const auto& marks = EditMarks();
    const auto* found = std::ranges::find(marks, mark, &EditMarkInfo::Mark);
    return found == marks.end() ? QString() : QString::fromUtf8(found->Meaning);
}

// The shape is drawn in MarkSize units and scaled to box.
void DrawEditMark(QPainter& painter, EditMark mark, const QRectF& box, const QColor& colour) {
    InBox(painter, box, [&] { EditShape(painter, mark, colour); });
}

// Same scaling as DrawEditMark, with the state's fixed colours.
void DrawStateMark(QPainter& painter, app::RowState state, const QRectF& box) {
    InBox(painter, box, [&] { StateShape(painter, state); });
}

}  // namespace quillo::gui
