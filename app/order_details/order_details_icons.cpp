#include "order_details/order_details_icons.h"

#include <cmath>

#include <QPainterPath>
#include <QtMath>
#include <QPixmap>

#include <qrencode.h>

namespace {
// Every icon is drawn on a 24 x 24 grid.
void stroke(QPainter& p, const QColor& c, qreal width = 2.0) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

void fill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

void polyline(QPainter& p, std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    p.drawPath(path);
}

void paintOnGrid(QPainter& p, OrderDetailsIcon icon, const QColor& c) {
    using I = OrderDetailsIcon;
    switch (icon) {
    case I::Hourglass:
        stroke(p, c);
        polyline(p, {{6, 3}, {18, 3}});
        polyline(p, {{6, 21}, {18, 21}});
        polyline(p, {{7, 3}, {7, 7}, {12, 12}, {17, 7}, {17, 3}});
        polyline(p, {{7, 21}, {7, 17}, {12, 12}, {17, 17}, {17, 21}});
        break;
    case I::Card:
        stroke(p, c);
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2.5, 2.5);
        p.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
        p.drawLine(QPointF(6, 15), QPointF(10, 15));
        break;
    case I::Box:
        stroke(p, c);
        polyline(p, {{3, 7.5}, {12, 3}, {21, 7.5}, {21, 16.5}, {12, 21}, {3, 16.5}, {3, 7.5}});
        polyline(p, {{3, 7.5}, {12, 12}, {21, 7.5}});
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
        break;
    case I::CheckCircle:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        polyline(p, {{8, 12.5}, {11, 15.5}, {16.5, 9}});
        break;
    case I::Check:
        stroke(p, c, 2.4);
        polyline(p, {{5, 12.5}, {10, 17.5}, {19, 7}});
        break;
    case I::Pin: {
        stroke(p, c);
        QPainterPath path;
        path.moveTo(12, 21.5);
        path.cubicTo(6, 15, 5, 12, 5, 9.5);
        path.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
        path.cubicTo(19, 12, 18, 15, 12, 21.5);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 9.5), 2.5, 2.5);
        break;
    }
    case I::House:
        stroke(p, c);
        polyline(p, {{3, 11}, {12, 3.5}, {21, 11}});
        polyline(p, {{5.5, 9}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 9}});
        polyline(p, {{10, 20.5}, {10, 14.5}, {14, 14.5}, {14, 20.5}});
        break;
    case I::Seal: {
        fill(p, c);
        QPainterPath star;
        for (int i = 0; i < 16; ++i) {
            const qreal angle = i * M_PI / 8;
            const qreal radius = (i % 2) ? 8.2 : 10;
            const QPointF pt(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        stroke(p, Qt::black, 2.2);
        polyline(p, {{8, 12.5}, {11, 15.5}, {16.5, 9}});
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case I::Bank:
        stroke(p, c);
        polyline(p, {{3, 9}, {12, 3.5}, {21, 9}, {3, 9}});
        for (qreal x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 11), QPointF(x, 17.5));
        p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        break;
    case I::Dollar:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 5.5), QPointF(12, 18.5));
        polyline(p, {{15, 8.5}, {10.5, 8.5}, {9, 10}, {10.5, 12}, {13.5, 12}, {15, 14}, {13.5, 15.5}, {9, 15.5}});
        break;
    case I::Arrows:
        stroke(p, c);
        polyline(p, {{4, 8}, {19, 8}});
        polyline(p, {{15.5, 4.5}, {19, 8}, {15.5, 11.5}});
        polyline(p, {{20, 16}, {5, 16}});
        polyline(p, {{8.5, 12.5}, {5, 16}, {8.5, 19.5}});
        break;
    case I::Clock:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        polyline(p, {{12, 7}, {12, 12}, {15.5, 14}});
        break;
    case I::Timer:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 13.5), 8, 8);
        p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        polyline(p, {{12, 9}, {12, 13.5}});
        break;
    case I::Calendar:
        stroke(p, c);
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        break;
    case I::Document:
        stroke(p, c);
        polyline(p, {{6, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {6, 21.5}, {6, 2.5}});
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 16), QPointF(16, 16));
        break;
    case I::Warning:
        stroke(p, c);
        polyline(p, {{12, 3}, {22, 20.5}, {2, 20.5}, {12, 3}});
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case I::ErrorCircle:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case I::Cross:
        stroke(p, c, 2.4);
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case I::NoEntry:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case I::Shield:
        stroke(p, c);
        polyline(p, {{12, 2.5}, {20, 5.5}, {20, 11}, {12, 21.5}, {4, 11}, {4, 5.5}, {12, 2.5}});
        break;
    case I::Building:
        stroke(p, c);
        p.drawRect(QRectF(5, 3, 14, 18));
        for (qreal y : {7.0, 11.0, 15.0}) {
            p.drawLine(QPointF(9, y), QPointF(10, y));
            p.drawLine(QPointF(14, y), QPointF(15, y));
        }
        break;
    case I::Hash:
        stroke(p, c);
        p.drawLine(QPointF(10, 4), QPointF(8, 20));
        p.drawLine(QPointF(16, 4), QPointF(14, 20));
        p.drawLine(QPointF(4.5, 9), QPointF(19.5, 9));
        p.drawLine(QPointF(4, 15), QPointF(19, 15));
        break;
    case I::Mail:
        stroke(p, c);
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        polyline(p, {{3.5, 6.5}, {12, 13}, {20.5, 6.5}});
        break;
    case I::Phone: {
        stroke(p, c);
        QPainterPath path;
        path.moveTo(6, 3.5);
        path.lineTo(9.5, 3.5);
        path.lineTo(11, 8);
        path.lineTo(8.5, 10);
        path.cubicTo(10, 13, 11, 14, 14, 15.5);
        path.lineTo(16, 13);
        path.lineTo(20.5, 14.5);
        path.lineTo(20.5, 18);
        path.cubicTo(20.5, 19.5, 19, 20.5, 17.5, 20.5);
        path.cubicTo(10, 20, 4, 14, 3.5, 6.5);
        path.cubicTo(3.5, 5, 4.5, 3.5, 6, 3.5);
        p.drawPath(path);
        break;
    }
    case I::Person:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4.5, 14, 15, 14), 0, 180 * 16);
        break;
    case I::Car:
        stroke(p, c);
        polyline(p, {{3, 16}, {3, 11.5}, {6, 6.5}, {18, 6.5}, {21, 11.5}, {21, 16}, {3, 16}});
        p.drawLine(QPointF(3, 11.5), QPointF(21, 11.5));
        p.drawEllipse(QPointF(7.5, 17.5), 1.8, 1.8);
        p.drawEllipse(QPointF(16.5, 17.5), 1.8, 1.8);
        break;
    case I::Chat:
        stroke(p, c);
        polyline(p, {{4, 5}, {20, 5}, {20, 16}, {10, 16}, {5.5, 20}, {5.5, 16}, {4, 16}, {4, 5}});
        break;
    case I::Send:
        stroke(p, c);
        polyline(p, {{3, 11}, {21, 3}, {14, 21}, {11, 13}, {3, 11}});
        p.drawLine(QPointF(11, 13), QPointF(21, 3));
        break;
    case I::Bag:
        stroke(p, c);
        polyline(p, {{4.5, 7.5}, {19.5, 7.5}, {18.5, 21}, {5.5, 21}, {4.5, 7.5}});
        p.drawArc(QRectF(8.5, 2.5, 7, 8), 0, 180 * 16);
        break;
    case I::Branch:
        stroke(p, c);
        p.drawEllipse(QPointF(7, 5), 2.2, 2.2);
        p.drawEllipse(QPointF(7, 19), 2.2, 2.2);
        p.drawEllipse(QPointF(17, 7), 2.2, 2.2);
        p.drawLine(QPointF(7, 7.2), QPointF(7, 16.8));
        polyline(p, {{17, 9.2}, {17, 11}, {7, 15}});
        break;
    case I::Copy:
        stroke(p, c);
        p.drawRoundedRect(QRectF(8, 8, 12.5, 12.5), 2, 2);
        polyline(p, {{16, 5}, {16, 3.5}, {3.5, 3.5}, {3.5, 16}, {5, 16}});
        break;
    case I::Download:
        stroke(p, c);
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        polyline(p, {{7.5, 10.5}, {12, 15}, {16.5, 10.5}});
        polyline(p, {{4, 16}, {4, 20.5}, {20, 20.5}, {20, 16}});
        break;
    case I::Info:
        stroke(p, c);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case I::QrCode:
        stroke(p, c);
        p.drawRect(QRectF(3.5, 3.5, 6.5, 6.5));
        p.drawRect(QRectF(14, 3.5, 6.5, 6.5));
        p.drawRect(QRectF(3.5, 14, 6.5, 6.5));
        fill(p, c);
        p.drawRect(QRectF(14, 14, 3, 3));
        p.drawRect(QRectF(17.5, 17.5, 3, 3));
        break;
    case I::ArrowRight:
        stroke(p, c);
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        polyline(p, {{14, 6}, {20, 12}, {14, 18}});
        break;
    case I::ChevronRight:
        stroke(p, c, 2.2);
        polyline(p, {{9, 5}, {16, 12}, {9, 19}});
        break;
    }
}
}  // namespace

void paintOrderDetailsIcon(QPainter& p, const QRectF& r, qreal size, OrderDetailsIcon icon, const QColor& color) {
    // Drawn on an image of its own so that the knock-outs clear pixels of the icon only.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int px = qMax(1, qRound(size * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(px / 24.0, px / 24.0);
        paintOnGrid(ip, icon, color);
    }
    image.setDevicePixelRatio(dpr);
    const QRectF target(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
    p.drawImage(target, image);
}

QIcon orderDetailsQIcon(OrderDetailsIcon icon) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintOrderDetailsIcon(p, QRectF(0, 0, 48, 48), 48, icon, Qt::white);
    p.end();
    return QIcon(pm);
}

OrderDetailsIconView::OrderDetailsIconView(OrderDetailsIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize OrderDetailsIconView::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void OrderDetailsIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintOrderDetailsIcon(p, rect(), m_size, m_icon, m_color);
}

QImage renderQrCode(const QString& payload, int moduleSize, int quietModules) {
    const QByteArray utf8 = payload.toUtf8();
    if (utf8.isEmpty())
        return {};
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return {};
    const int modules = code->width;
    const int side = (modules + 2 * quietModules) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.drawRect((x + quietModules) * moduleSize, (y + quietModules) * moduleSize, moduleSize, moduleSize);
    p.end();
    QRcode_free(code);
    return image;
}

OrderQrView::OrderQrView(const QString& payload, QWidget* parent)
    : QWidget(parent), m_payload(payload), m_image(renderQrCode(payload, 5, 0)) {
    setObjectName(QStringLiteral("orderQrCode"));
    setFixedSize(sizeHint());
}

QSize OrderQrView::sizeHint() const {
    const int side = m_image.isNull() ? 0 : m_image.width();
    return QSize(side + 32, side + 32);
}

void OrderQrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    if (!m_image.isNull())
        p.drawImage(QPoint(16, 16), m_image);
}
