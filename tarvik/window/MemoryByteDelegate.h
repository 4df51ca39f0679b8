#pragma once
#include <QStaticText>
#include <QStyledItemDelegate>
#include <array>

namespace tarvik {

// Draws the byte cells of the memory view from 256 texts laid out once ("00" to "FF"): a view that
// follows a busy tool draws dozens of bytes ten times a second, and laying each text out anew would
// cost the window far more than reading the memory. Editing and the other columns are the styled
// delegate's own.
class CMemoryByteDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CMemoryByteDelegate(const QFont& font, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    QFont m_font;
    std::array<QStaticText, 256> m_texts;
};

}  // namespace tarvik
