#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "utils/sheet_icon.h"

// The icons of the sheets and their rows, drawn from the program's icon set.
void paintSheetIcon(QPainter& p, const QRectF& r, qreal size, SheetIcon icon, const QColor& color);
// The icon drawn in white, for the kit's tinted glyphs.
QIcon sheetQIcon(SheetIcon icon);

// A fixed-size widget showing one icon in one colour.
class SheetIconView : public QWidget {
    Q_OBJECT
public:
    SheetIconView(SheetIcon icon, qreal size, QColor color, QWidget* parent = nullptr);
    SheetIcon icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SheetIcon m_icon;
    qreal m_size;
    QColor m_color;
};
