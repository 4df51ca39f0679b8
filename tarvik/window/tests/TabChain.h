#pragma once
// The controls that Tab visits in a window, from the one that has the focus now, by object name:
// Tab is pressed until the focus comes back round to where it started (or stops moving).
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace window_test {

inline QStringList TabChain(QWidget& window, QWidget* first) {
    QApplication::setActiveWindow(&window);
    first->setFocus(Qt::TabFocusReason);
    QStringList names{first->objectName()};
    for (int step = 0; step < 100; ++step) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now == first || now == before) {
            break;
        }
        names << now->objectName();
    }
    return names;
}

}  // namespace window_test
