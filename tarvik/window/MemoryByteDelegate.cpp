/*
 * Paints byte cells from a table of prepared two-digit texts indexed by the byte's value. The
 * constructor lays the texts out in m_font, and paint() sets that same font, since a different one
 * would force a new layout. paint() asks the model for the number itself through kByteRole and
 * passes each cell that yields none to the base class.
 */
#include "tarvik/window/MemoryByteDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "tarvik/window/MemoryModel.h"

namespace tarvik {

CMemoryByteDelegate::CMemoryByteDelegate(const QFont& font, QObject* parent)
    : QStyledItemDelegate(parent), m_font(font) {
    for (int value = 0; value < 256; ++value) {
        QStaticText& text = m_texts[static_cast<size_t>(value)];
        text.setText(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.prepare(QTransform(), m_font);
    }
}

void CMemoryByteDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    bool isByte = false;
    // The characters and labels columns are not asked for a byte. A cell past the end of a short
    // row returns an invalid variant, which leaves isByte false, so it too goes to the base class.
    const int value =
        index.column() < CMemoryModel::kBytesPerRow ? index.data(CMemoryModel::kByteRole).toInt(&isByte) : -1;
    if (!isByte || value < 0 || value > 255) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QVariant background = index.data(Qt::BackgroundRole);
    // Selection wins over the model's background, so a selected cell does not show its colour
    // mark.
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    } else if (background.canConvert<QBrush>()) {
        painter->fillRect(option.rect, background.value<QBrush>());
    }
    const QStaticText& text = m_texts[static_cast<size_t>(value)];
    const QSizeF size = text.size();
    const QPointF at(option.rect.x() + (option.rect.width() - size.width()) / 2,
                     option.rect.y() + (option.rect.height() - size.height()) / 2);
    // The painter is shared with the cells drawn after this one, so font and pen must be put back.
    painter->save();
    painter->setFont(m_font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawStaticText(at, text);
    painter->restore();
    if ((option.state & QStyle::State_HasFocus) != 0) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = option.rect;
        // Some styles draw the focus frame only when this flag is set.
        focus.state |= QStyle::State_KeyboardFocusChange;
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

}  // namespace tarvik
