/*
 * Chooses which button of a group accepts Tab by switching focus policies, and chooses again
 * whenever a button is toggled.
 */
#include "tarvik/window/RadioGroupFocus.h"

#include <QAbstractButton>
#include <algorithm>

namespace tarvik {

namespace {

void UpdateFocusPolicies(const QList<QAbstractButton*>& buttons) {
    const bool anyChecked = std::any_of(buttons.begin(), buttons.end(),
                                        [](QAbstractButton* button) { return button->isChecked(); });
    for (QAbstractButton* button : buttons) {
        const bool stop = button->isChecked() || (!anyChecked && button == buttons.front());
        button->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

}  // namespace

void TabToCheckedButtonOnly(const QList<QAbstractButton*>& buttons) {
    if (buttons.isEmpty()) {
        return;
    }
    // Sets the initial state; the connections below keep it. Each holds its own copy of the list,
    // whose pointers must stay valid while any button can still toggle.
    UpdateFocusPolicies(buttons);
    for (QAbstractButton* button : buttons) {
        QObject::connect(button, &QAbstractButton::toggled, button,
                         [buttons] { UpdateFocusPolicies(buttons); });
    }
}

}  // namespace tarvik
