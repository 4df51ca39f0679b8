/*
 * Turns clicks, keys and wheel turns into Stepped signals of -1 or +1, and keeps no value of its
 * own. The two arrow buttons are children that refuse the focus, so the key handler and the focus
 * mark belong to the surrounding widget. A change of focus shows only through its paint handler.
 */
#include "tarvik/window/SpinButtons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QWheelEvent>

namespace tarvik {

namespace {

QToolButton* ArrowButton(Qt::ArrowType arrow, const char* name, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);  // the pair takes the focus as one control
    return button;
}

}  // namespace

CSpinButtons::CSpinButtons(QWidget* parent)
    : QWidget(parent),
      m_down(ArrowButton(Qt::LeftArrow, "stepDown", tr("One second less"), this)),
      m_up(ArrowButton(Qt::RightArrow, "stepUp", tr("One second more"), this)) {
    auto* layout = new QHBoxLayout(this);
    // Room around the arrows for the focus mark.
    const int mark = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Child widgets paint over their parent, so without these margins the arrows would cover the
    // focus frame.
    layout->setContentsMargins(mark, mark, mark, mark);
    layout->setSpacing(0);
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_down, &QToolButton::clicked, this, [this] { emit Stepped(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { emit Stepped(+1); });
}

void CSpinButtons::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            emit Stepped(-1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Up:
            emit Stepped(+1);
            return;
        default:
            // The base class ignores the key, which lets it travel on to the parent, such as
            // Escape to a dialog.
            QWidget::keyPressEvent(event);
    }
}

void CSpinButtons::paintEvent(QPaintEvent*) {
    if (!hasFocus()) {
        return;
    }
    // The arrows never take the focus themselves: the pair shows it as one control.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void CSpinButtons::wheelEvent(QWheelEvent* event) {
    // Integer division drops partial turns: 60 gives 0 and no step, while -240 gives -2 and still
    // emits a single -1.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) {
        emit Stepped(steps > 0 ? +1 : -1);
    }
    // Accepted even without a step, so the turn does not also scroll a parent.
    event->accept();
}

}  // namespace tarvik
