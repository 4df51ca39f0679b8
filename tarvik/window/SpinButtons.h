#pragma once
#include <QWidget>

class QToolButton;

namespace tarvik {

// A horizontal pair of arrow buttons that only reports steps: the keep-alive label beside it holds
// the value and decides whether a step applies. The left arrow lowers (-1), the right arrow raises
// (+1); the arrow keys, Up/Down and the mouse wheel step too. Held down, a button repeats. It takes
// the focus by Tab as one control and draws the focus mark around both arrows.
class CSpinButtons : public QWidget {
    Q_OBJECT

public:
    explicit CSpinButtons(QWidget* parent = nullptr);

    QToolButton* DownButton() const { return m_down; }
    QToolButton* UpButton() const { return m_up; }

signals:
    void Stepped(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QToolButton* m_down;
    QToolButton* m_up;
};

}  // namespace tarvik
