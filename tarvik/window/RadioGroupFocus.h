#pragma once
#include <QList>

class QAbstractButton;

namespace tarvik {

// Makes a group of exclusive radio buttons one stop of the tab order, as a dialog's radio group is:
// Tab stops at the checked button only (at the first button while none is checked), and the arrow
// keys move the check within the group. A mouse click still focuses any button.
void TabToCheckedButtonOnly(const QList<QAbstractButton*>& buttons);

}  // namespace tarvik
