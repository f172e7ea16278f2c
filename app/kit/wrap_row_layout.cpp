/*
 * Places items from left to right and starts a new row when the next one would pass the right
 * edge. heightForWidth() and setGeometry() share arrange(), which measures in the first case and
 * also moves the items in the second, so both break the rows by the same rule.
 */
#include "kit/wrap_row_layout.h"

#include <QWidget>

#include <algorithm>

WrapRowLayout::WrapRowLayout(int horizontalSpacing, int verticalSpacing, bool centred, QWidget* parent)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing), m_centred(centred) {
    setContentsMargins(0, 0, 0, 0);
}

WrapRowLayout::~WrapRowLayout() {
    // takeAt(0) unlinks the item before it is deleted and returns nullptr once the list is empty,
    // which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* WrapRowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* WrapRowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapRowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapRowLayout::sizeHint() const {
    return minimumSize();
}

// The widest and the tallest minimum among the items, plus the margins: a row can shrink to one
// item, so the items' widths are not added up.
QSize WrapRowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapRowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int lineHeight = 0;
    QList<QLayoutItem*> line;
    int lineWidth = 0;
    const auto flush = [&] {
        if (line.isEmpty())
            return;
        if (apply) {
            // A row 200 wide in an area of 300 starts 50 in; std::max keeps a row wider than the
            // area at the left edge.
            int x = area.x() + (m_centred ? std::max(0, (area.width() - lineWidth) / 2) : 0);
            for (QLayoutItem* item : line) {
                const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
                x += hint.width() + m_hSpacing;
            }
        }
        y += lineHeight + m_vSpacing;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
        const int extra = line.isEmpty() ? hint.width() : m_hSpacing + hint.width();
        if (!line.isEmpty() && lineWidth + extra > area.width())
            flush();
        // The width is worked out again because flush() may have emptied the row, and the first
        // item of a row has no spacing before it.
        lineWidth += line.isEmpty() ? hint.width() : m_hSpacing + hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        line.append(item);
    }
    flush();
    // Each flushed row adds a spacing below itself, so the last one is taken off: two rows of 20
    // with a spacing of 5 move y by 50 and use 45.
    const int used = y - area.y() - (y > area.y() ? m_vSpacing : 0);
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}
