/*
 * Sets the program's look and paints every built-in picture in code rather than loading image
 * files. ApplySkin installs the Fusion style, a palette and the style sheet from SkinStyleSheet on
 * the whole application, then sets the multi-size ApplicationIcon as the window icon. The command
 * icons, group tiles, splash and empty-list pictures share three private helpers. BlankPixmap
 * gives transparent pixmaps with a device pixel ratio, DrawPlayTriangle draws the play mark, and
 * DrawApplicationPicture draws the program's tile. All colours come from the skin namespace, so
 * the sheet, palette and pictures stay in step when one changes.
 */
#include "gui/skin.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>

#include <array>
#include <cmath>

namespace quillo::gui {

namespace {

// Colours enter the sheet as #rrggbb; HexRgb drops any alpha, so a translucent colour reaches the
// sheet opaque.
QString Css(const QColor& color) {
    return color.name(QColor::HexRgb);
}

// Pictures are drawn at twice their size and marked so, for sharp pictures on dense screens.
QPixmap BlankPixmap(int width, int height, qreal ratio = 2.0) {
    // The pixel size is the logical size times ratio, truncated: 16 by 16 at ratio 4.0 gives a 64
    // by 64 pixmap that Qt lays out as 16 by 16 because of the ratio set next.
    QPixmap pixmap(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap's contents are undefined, so it is filled transparent; otherwise the corners
    // left around rounded shapes would show stray pixels.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void DrawPlayTriangle(QPainter& painter, const QRectF& box, const QColor& color) {
    // Points are fractions of box, so the mark scales with it: a 16 by 16 box gives corners (4,
    // 2.88), (13.12, 8) and (4, 13.12), pointing right. fillPath ignores the pen, so whatever pen
    // is set adds no outline.
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.18);
    path.lineTo(box.left() + box.width() * 0.82, box.center().y());
    path.lineTo(box.left() + box.width() * 0.25, box.bottom() - box.height() * 0.18);
    path.closeSubpath();
    painter.fillPath(path, color);
}

// The program's picture: a rounded blue tile with a film frame, a play mark and an arrow
// that turns it into something else.
void DrawApplicationPicture(QPainter& painter, const QRectF& box) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Every measure is in a 64-unit grid scaled to the box's width: unit 0.25 for a 16-pixel icon,
    // 1.5 for the 96-pixel splash tile. A box that is not square is still scaled by its width
    // alone.
    const qreal unit = box.width() / 64.0;
    QLinearGradient tile(box.topLeft(), box.bottomLeft());
    tile.setColorAt(0, QColor(86, 140, 222));
    tile.setColorAt(1, skin::AccentDark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    // The tile is inset 2 units on each side with 12-unit corners, so at 64 pixels it is 60 by 60.
    painter.drawRoundedRect(box.adjusted(2 * unit, 2 * unit, -2 * unit, -2 * unit), 12 * unit,
                            12 * unit);
    // Film frame with sprocket holes.
    const QRectF film(box.left() + 12 * unit, box.top() + 14 * unit, 40 * unit, 30 * unit);
    // The frame spans units 12 to 52 across and 14 to 44 down; alpha 235 lets a trace of the tile
    // show through.
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRoundedRect(film, 4 * unit, 4 * unit);
    painter.setBrush(skin::AccentDark);
    // Five holes 7.5 units apart start 4 units in, so the last one runs from 34 to 37.5 and stays
    // inside the 40-unit frame. Each row sits 2 units from the frame's top or bottom edge.
    for (int hole = 0; hole < 5; ++hole) {
        const qreal x = film.left() + (4 + hole * 7.5) * unit;
        painter.drawRect(QRectF(x, film.top() + 2 * unit, 3.5 * unit, 3 * unit));
        painter.drawRect(QRectF(x, film.bottom() - 5 * unit, 3.5 * unit, 3 * unit));
    }
    // The play mark's 16-unit square spans 7 to 23 units down the frame, which places it between
    // the hole rows (2 to 5 and 25 to 28).
    DrawPlayTriangle(painter,
                     QRectF(film.left() + 12 * unit, film.top() + 7 * unit, 16 * unit, 16 * unit),
                     skin::Accent);
    // The conversion arrow under the frame.
    QPen arrow(QColor(255, 255, 255), 3.5 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The arrow's shaft runs from unit 16 to 46 at height 52, and two barbs 6 units long meet at
    // its tip. The round caps and joins close the point where the three strokes meet.
    painter.setPen(arrow);
    painter.setBrush(Qt::NoBrush);
    const qreal y = box.top() + 52 * unit;
    painter.drawLine(QPointF(box.left() + 16 * unit, y), QPointF(box.left() + 46 * unit, y));
    painter.drawLine(QPointF(box.left() + 40 * unit, y - 5 * unit),
                     QPointF(box.left() + 46 * unit, y));
    painter.drawLine(QPointF(box.left() + 40 * unit, y + 5 * unit),
                     QPointF(box.left() + 46 * unit, y));
}

}  // namespace

// The seven placeholders are filled by one arg call, %1 to %7 in argument order: Window, Accent,
// AccentDark, FocusFrameInactive, FocusFill, ProfileListBackground, Text. Reordering the arguments
// recolours every rule that uses those numbers. The focus rules come after the normal ones. Where
// a border grows from 1 px to 2 px, the padding shrinks by 1 px (5px 14px becomes 4px 13px, 4px
// 6px becomes 3px 5px), so the control keeps its size when it takes focus.
QString SkinStyleSheet() {
    // Kept as one sheet so that every window, dialogs included, has the same look.
    return QStringLiteral(R"(
QMainWindow, QDialog { background: %1; }
QWidget { color: %7; }
QWidget#pnlHeader {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f86d6, stop:1 %3);
    border-bottom: 1px solid %3;
}
QLabel#lblTitle { color: white; font-size: 15pt; font-weight: 600; padding: 0 6px; }
QWidget#pnlHeader QToolButton {
    color: white; background: transparent; border: 1px solid transparent;
    border-radius: 4px; padding: 4px 12px; font-weight: 600;
}
QWidget#pnlHeader QToolButton:hover { background: rgba(255,255,255,40);
    border-color: rgba(255,255,255,90); }
QWidget#pnlHeader QToolButton:pressed, QWidget#pnlHeader QToolButton:open {
    background: rgba(0,0,0,45); }
QWidget#pnlHeader QToolButton::menu-indicator { image: none; width: 0; }
QWidget#pnlToolbar { background: transparent; }
QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e4eaf6);
    border: 1px solid %4; border-radius: 4px; padding: 5px 14px; min-height: 18px;
}
QPushButton:hover { border-color: %2; background: #f4f8ff; }
QPushButton:pressed { background: %5; }
QPushButton:disabled { color: #9aa3b5; border-color: #c9d2e3; background: #eef1f7; }
QPushButton#btnStart {
    color: white; font-weight: 600; border-color: %3;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f86d6, stop:1 %2);
}
QPushButton#btnStart:hover { background: %2; }
QPushButton#btnStart:pressed { background: %3; }
QPushButton#btnStart:disabled { color: #e8edf6; background: #a9bbd9; border-color: #a9bbd9; }
QLineEdit {
    background: white; border: 1px solid %4; border-radius: 3px; padding: 4px 6px;
    selection-background-color: %5; selection-color: %7;
}
QLineEdit[readOnly="true"] { background: #fbfcfe; }
QTreeView#lvFIles, QListView#lstProfile {
    background: white; border: 1px solid %4; border-radius: 3px;
}
QHeaderView::section {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f7f9fd, stop:1 #e3e9f5);
    border: none; border-right: 1px solid #ccd6ea; border-bottom: 1px solid %4;
    padding: 4px 6px; font-weight: 600;
}
QFrame#frmProfileList { background: %6; border: 1px solid %2; }
QListView#lstProfile { background: %6; border: none; }
QGroupBox {
    border: 1px solid %4; border-radius: 4px; margin-top: 10px; padding-top: 6px;
    font-weight: 600;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
QMenu { background: white; border: 1px solid %4; padding: 4px 0; }
QMenu::item { padding: 5px 24px 5px 20px; }
QMenu::item:selected { background: %5; color: %7; }
QMenu::item:disabled { color: #a3abbc; }
QMenu::separator { height: 1px; background: #d5dced; margin: 4px 8px; }
QLabel#lblCaption { color: #4a5468; }
QPushButton:focus { border: 2px solid %3; padding: 4px 13px; }
QPushButton#btnStart:focus { border: 2px solid #1d3c73; }
QLineEdit:focus, QTreeView#lvFIles:focus, QListView#lstProfile:focus, QTextBrowser:focus,
QAbstractSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border: 2px solid %2;
}
QLineEdit:focus { padding: 3px 5px; }
QCheckBox:focus, QRadioButton:focus { background: %5; border-radius: 3px; }
QToolButton:focus { border: 2px solid %2; border-radius: 3px; }
QWidget#pnlHeader QToolButton:focus { border-color: white; }
QTextBrowser { background: white; border: 1px solid %4; }
QSplitter::handle { background: transparent; }
)")
        .arg(Css(skin::Window), Css(skin::Accent), Css(skin::AccentDark),
             Css(skin::FocusFrameInactive), Css(skin::FocusFill), Css(skin::ProfileListBackground),
             Css(skin::Text));
}

// The order matters. Switching the application style resets the palette to the style's own
// colours, so the style is set before the palette. The sheet comes last, and its rules override
// the palette wherever they name a colour. Palette roles not set here keep the values read from
// application.palette().
void ApplySkin(QApplication& application) {
    // Fusion draws the same on every desktop, so the sheet's colours meet a known base.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        application.setStyle(fusion);
    }
    QPalette palette = application.palette();
    palette.setColor(QPalette::Window, skin::Window);
    palette.setColor(QPalette::WindowText, skin::Text);
    // A white Base matches the white backgrounds the sheet gives to line edits and lists.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, skin::OddRow);
    palette.setColor(QPalette::Highlight, skin::FocusFill);
    palette.setColor(QPalette::HighlightedText, skin::Text);
    palette.setColor(QPalette::Text, skin::Text);
    palette.setColor(QPalette::ButtonText, skin::Text);
    application.setPalette(palette);
    application.setStyleSheet(SkinStyleSheet());
    // The icon carries several sizes, so each window can use the one closest to where it is shown.
    application.setWindowIcon(ApplicationIcon());
}

// Each icon is drawn on a 16-unit grid into a 64 by 64 pixmap (ratio 4.0), so the coordinates
// below are logical and stay sharp on dense screens. The Accent pen built here is used only by the
// Open arrow. An icon value the switch does not handle returns a blank, transparent picture.
QIcon MakeCommandIcon(CommandIcon icon) {
    QPixmap pixmap = BlankPixmap(16, 16, 4.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 16, 16);
    const QColor blue = skin::Accent;
    QPen pen(blue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
        // A green disc inset by 1 unit, with a white plus whose arms are each 7 units long and
        // cross at the centre (8, 8).
        case CommandIcon::Add:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(52, 150, 84));
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
            painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
            painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
            break;
        // The same disc in red, with only the horizontal bar.
        case CommandIcon::Remove:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(204, 82, 64));
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
            painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
            break;
        case CommandIcon::Clear: {
            // A waste basket.
            painter.setPen(
                QPen(QColor(110, 118, 134), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(QColor(226, 230, 238));
            QPainterPath basket;
            // The basket narrows from 9 units wide at the rim to 7 at the base. The rim line
            // overhangs it by 1.5 units on each side, the short line above forms the handle, and
            // the two slanted lines inside are its ribs.
            basket.moveTo(3.5, 4.5);
            basket.lineTo(12.5, 4.5);
            basket.lineTo(11.5, 14.5);
            basket.lineTo(4.5, 14.5);
            basket.closeSubpath();
            painter.drawPath(basket);
            painter.drawLine(QPointF(2, 4.5), QPointF(14, 4.5));
            painter.drawLine(QPointF(6, 2), QPointF(10, 2));
            painter.drawLine(QPointF(6.5, 7), QPointF(6.8, 12));
            painter.drawLine(QPointF(9.5, 7), QPointF(9.2, 12));
            break;
        }
        case CommandIcon::Start:
            // Drawn white over the whole box, so it shows only against a coloured background.
            DrawPlayTriangle(painter, box, Qt::white);
            break;
        case CommandIcon::Browse:
        case CommandIcon::Open: {
            // A folder; Open adds an arrow out of it.
            painter.setPen(QPen(QColor(176, 128, 32), 1.2));
            painter.setBrush(QColor(244, 196, 84));
            QPainterPath folder;
            // The outline has a tab on the upper left, at height 4 from 1.5 to 6, sloping down to
            // 5.5 at x 7.5. Below it the body fills heights 5.5 to 13.5.
            folder.moveTo(1.5, 4);
            folder.lineTo(6, 4);
            folder.lineTo(7.5, 5.5);
            folder.lineTo(14.5, 5.5);
            folder.lineTo(14.5, 13.5);
            folder.lineTo(1.5, 13.5);
            folder.closeSubpath();
            painter.drawPath(folder);
            if (icon == CommandIcon::Open) {
                // The arrow is a diagonal shaft ending at (11, 7.5) and two 3-unit strokes meeting
                // there as its head, all in the round-capped Accent pen.
                painter.setPen(pen);
                painter.drawLine(QPointF(6, 11), QPointF(11, 7.5));
                painter.drawLine(QPointF(8, 7.5), QPointF(11, 7.5));
                painter.drawLine(QPointF(11, 7.5), QPointF(11, 10.5));
            }
            break;
        }
        case CommandIcon::Settings: {
            painter.setPen(QPen(QColor(96, 104, 122), 2.4, Qt::SolidLine, Qt::RoundCap));
            // There are eight teeth, one every 45 degrees (tooth times pi/4 radians), each a
            // stroke from radius 4.5 to 6.5 around (8, 8). The disc drawn next, of radius 4.5,
            // covers their inner ends.
            for (int tooth = 0; tooth < 8; ++tooth) {
                const double angle = tooth * M_PI / 4;
                painter.drawLine(QPointF(8 + 4.5 * std::cos(angle), 8 + 4.5 * std::sin(angle)),
                                 QPointF(8 + 6.5 * std::cos(angle), 8 + 6.5 * std::sin(angle)));
            }
            painter.setBrush(QColor(150, 158, 176));
            painter.setPen(QPen(QColor(96, 104, 122), 1.2));
            // The white hub of radius 1.8 is drawn last so that it sits on top of the disc.
            painter.drawEllipse(QPointF(8, 8), 4.5, 4.5);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(8, 8), 1.8, 1.8);
            break;
        }
    }
    // Ending the painter first finishes all drawing on the pixmap before it is copied into the
    // icon.
    painter.end();
    return QIcon(pixmap);
}

// Each size is painted at its own pixel size with no device pixel ratio, so the icon can offer the
// nearest picture instead of scaling one. The 64-unit grid scales the drawing, with unit 0.25 at
// 16 pixels and 4 at 256.
QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        DrawApplicationPicture(painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// group picks the tile colour. Values below 0 or above 6 take the first or last of the seven
// colours, so any integer is accepted. Only group 5 draws a note; every other group, including
// clamped ones such as 7, draws the play mark.
QPixmap GroupPicture(int group) {
    static const std::array<QColor, 7> colours{
        QColor(58, 104, 176), QColor(46, 150, 120), QColor(214, 92, 52), QColor(120, 96, 182),
        QColor(64, 128, 196), QColor(198, 140, 30), QColor(28, 150, 170)};
    QPixmap pixmap = BlankPixmap(16, 16, 4.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[static_cast<std::size_t>(
        std::clamp(group, 0, static_cast<int>(colours.size()) - 1))]);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
    if (group == 5) {
        // A note for the audio formats.
        painter.setBrush(Qt::white);
        // The note head is an ellipse 5.2 by 4 units centred at (6, 11.2), drawn without a pen.
        // The stem rises at x 8.4 up to 3.5, and the flag slopes down to the right from there.
        painter.drawEllipse(QPointF(6, 11.2), 2.6, 2.0);
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8.4, 11), QPointF(8.4, 3.5));
        painter.drawLine(QPointF(8.4, 3.5), QPointF(11.8, 5.2));
    } else {
        // The 12-unit box spans 2.5 to 14.5 across, which puts the triangle's corners at x 5.5 and
        // 12.34.
        DrawPlayTriangle(painter, QRectF(2.5, 2, 12, 12), Qt::white);
    }
    painter.end();
    return pixmap;
}

// A fixed 480 by 300 picture. It needs no fill first because the opaque gradient covers every
// pixel.
QPixmap BuiltInSplashPicture() {
    constexpr int width = 480;
    constexpr int height = 300;
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, QColor(30, 56, 104));
    background.setColorAt(1, QColor(70, 120, 200));
    painter.fillRect(pixmap.rect(), background);
    // A film strip running across the lower part.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 28));
    painter.drawRect(QRectF(0, 190, width, 58));
    painter.setBrush(QColor(255, 255, 255, 60));
    // Holes repeat every 24 pixels from x 8, above and below the frames. The last hole starts at
    // 464 and ends at 476, inside the width.
    for (int x = 8; x < width; x += 24) {
        painter.drawRoundedRect(QRectF(x, 195, 12, 8), 2, 2);
        painter.drawRoundedRect(QRectF(x, 235, 12, 8), 2, 2);
    }
    // Six frames sit 78 pixels apart, each 12 alpha steps brighter than the one before, from 40 up
    // to 100. The last frame ends at 14 + 5 × 78 + 66 = 470.
    for (int frame = 0; frame < 6; ++frame) {
        painter.setBrush(QColor(255, 255, 255, 40 + frame * 12));
        painter.drawRoundedRect(QRectF(14 + frame * 78, 207, 66, 24), 3, 3);
    }
    DrawApplicationPicture(painter, QRectF(36, 44, 96, 96));
    painter.setPen(Qt::white);
    // Starting from the painter's font keeps the application's font family; only the size and
    // weight change.
    QFont title = painter.font();
    title.setPixelSize(30);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.drawText(QRectF(150, 52, 320, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quillo"));
    painter.drawText(QRectF(150, 88, 320, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Video Converter"));
    // small is copied from the title font, so its weight must be set back from DemiBold to Normal.
    QFont small = painter.font();
    small.setPixelSize(13);
    small.setWeight(QFont::Normal);
    painter.setFont(small);
    painter.setPen(QColor(220, 232, 250));
    painter.drawText(QRectF(150, 126, 320, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("XviD AVI, MP4, 3GP, FLV, MOV and audio"));
    // Right-aligned 16 pixels from the right edge, below the film strip.
    painter.drawText(QRectF(0, 262, width - 16, 26), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Loading\u2026"));
    painter.end();
    return pixmap;
}

// The pixmap is filled white first because the dashed panel, inset 10 pixels, leaves its rounded
// corners unpainted.
QPixmap BuiltInEmptyListPicture() {
    constexpr int width = 320;
    constexpr int height = 120;
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(skin::FocusFrameInactive, 1.5, Qt::DashLine));
    painter.setBrush(QColor(246, 249, 255));
    painter.drawRoundedRect(QRectF(10, 10, width - 20, height - 20), 8, 8);
    DrawApplicationPicture(painter, QRectF(26, 32, 56, 56));
    painter.setPen(skin::Text);
    QFont heading = painter.font();
    heading.setPixelSize(15);
    heading.setWeight(QFont::DemiBold);
    painter.setFont(heading);
    painter.drawText(QRectF(96, 32, 210, 26), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("No files to convert yet"));
    QFont body = painter.font();
    body.setPixelSize(12);
    body.setWeight(QFont::Normal);
    painter.setFont(body);
    painter.setPen(QColor(84, 94, 116));
    // The text wraps within 210 pixels and is top-aligned, so a second line follows the first
    // inside the 34-pixel box instead of being centred.
    painter.drawText(QRectF(96, 58, 210, 34), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Click Add, or drop video and audio files here."));
    painter.end();
    return pixmap;
}

}  // namespace quillo::gui
