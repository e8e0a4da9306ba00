#pragma once

class QKeyEvent;
class QWidget;

namespace quillo::gui {

// Enter in a text field of a dialog (a line, a number box, a typed choice) takes the value and
// moves on to the next control, instead of pressing the dialog's default button, which closed
// the window with the rest of the edits. True when the key was used so; dialogs call it first
// in their keyPressEvent.
bool MoveOnFromField(QWidget& dialog, QKeyEvent& event);

}  // namespace quillo::gui
