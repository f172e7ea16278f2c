#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "order_details/values/order_details_icon_kind.h"

// The icons of the order details sheet and its sub-sheets, drawn from the program's icon set.
void paintOrderDetailsIcon(QPainter& p, const QRectF& r, qreal size, OrderDetailsIcon icon, const QColor& color);
// The icon drawn in white, for the kit's tinted glyphs.
QIcon orderDetailsQIcon(OrderDetailsIcon icon);

// A fixed-size widget showing one icon in one colour.
class OrderDetailsIconView : public QWidget {
    Q_OBJECT
public:
    OrderDetailsIconView(OrderDetailsIcon icon, qreal size, QColor color, QWidget* parent = nullptr);
    OrderDetailsIcon icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    OrderDetailsIcon m_icon;
    qreal m_size;
    QColor m_color;
};

// The QR code of a payload (automatic version, level L): black modules on white, or a null image
// when the payload cannot be encoded.
QImage renderQrCode(const QString& payload, int moduleSize = 6, int quietModules = 2);

// Shows a QR image centred on a white rounded square.
class OrderQrView : public QWidget {
    Q_OBJECT
public:
    OrderQrView(const QString& payload, QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }
    QString payload() const { return m_payload; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_payload;
    QImage m_image;
};
