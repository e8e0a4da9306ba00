/*
 * Lets Enter in a dialog's text field move the focus to the next control instead of reaching the
 * dialog's default button.
 */
#include "gui/field_keys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace quillo::gui {

namespace {

// Line edits and number boxes always take typed text; a combo box counts only when editable, since
// a plain choice has nothing typed to commit.
bool IsTextField(const QWidget* widget) {
    if (widget == nullptr) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
        return true;
    }
    const auto* choice = qobject_cast<const QComboBox*>(widget);
    return choice != nullptr && choice->isEditable();
}

}  // namespace

bool MoveOnFromField(QWidget& dialog, QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // The keypad flag is masked out so the keypad's Enter qualifies, while Shift+Enter or
    // Ctrl+Enter go on to the dialog.
    if (!enter || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    QWidget* focused = dialog.focusWidget();
    // The line of a typed choice has the focus; the choice is the field.
    if (focused != nullptr && !IsTextField(focused) && IsTextField(focused->parentWidget())) {
        focused = focused->parentWidget();
    }
    if (!IsTextField(focused)) {
        return false;
    }
    // Accepted even when no next control is found, so the default button is still not pressed.
    event.accept();
    // The next control Tab would reach, past the field's own parts.
    for (QWidget* next = focused->nextInFocusChain(); next != focused;
         next = next->nextInFocusChain()) {
        // Skips the field's own children, widgets outside the dialog, and disabled, hidden or
        // non-Tab controls; the walk ends when it comes back round to the field.
        if (!focused->isAncestorOf(next) && dialog.isAncestorOf(next) &&
            (next->focusPolicy() & Qt::TabFocus) != 0 && next->isEnabled() &&
            next->isVisibleTo(&dialog)) {
            next->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    return true;
}

}  // namespace quillo::gui
