#include "profile/profile_edit_icons.h"

#include <QHash>
#include <QPainterPath>
#include <QPixmap>

namespace {

void paintGrid(QPainter& p, ProfileIcon icon, const QColor& c) {
    QPen pen(c, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ProfileIcon::Camera:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 13.5), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(8, 6.5), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(16, 6.5)}));
        p.drawEllipse(QPointF(12, 13), 3.6, 3.6);
        break;
    case ProfileIcon::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        break;
    case ProfileIcon::Pencil:
        p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5), QPointF(19, 8.5),
                                 QPointF(8.5, 19)}));
        p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
        break;
    case ProfileIcon::Home:
        p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(12, 3.5), QPointF(21, 11)}));
        p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 20.5), QPointF(18.5, 20.5), QPointF(18.5, 9.5)}));
        p.drawRect(QRectF(10, 14, 4, 6.5));
        break;
    case ProfileIcon::Building:
        p.drawRect(QRectF(5, 3.5, 10, 17));
        p.drawPolyline(QPolygonF({QPointF(15, 9), QPointF(19.5, 9), QPointF(19.5, 20.5), QPointF(3, 20.5)}));
        for (qreal y : {7.5, 11.5, 15.5}) {
            p.drawLine(QPointF(8, y), QPointF(8.5, y));
            p.drawLine(QPointF(11.5, y), QPointF(12, y));
        }
        break;
    case ProfileIcon::Flag:
        p.drawLine(QPointF(5, 21), QPointF(5, 3.5));
        p.drawPolygon(QPolygonF({QPointF(5, 4), QPointF(19, 4), QPointF(16, 8.5), QPointF(19, 13), QPointF(5, 13)}));
        break;
    case ProfileIcon::Briefcase:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(9, 4.5), QPointF(15, 4.5), QPointF(15, 7)}));
        p.drawLine(QPointF(3, 12.5), QPointF(21, 12.5));
        break;
    case ProfileIcon::Document:
        p.drawPolygon(QPolygonF({QPointF(5.5, 3), QPointF(14, 3), QPointF(18.5, 7.5), QPointF(18.5, 21),
                                 QPointF(5.5, 21)}));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(15.5, 16));
        break;
    case ProfileIcon::People:
        p.drawEllipse(QPointF(9, 8), 3.3, 3.3);
        p.drawArc(QRectF(2.5, 14, 13, 12), 0 * 16, 180 * 16);
        p.drawEllipse(QPointF(16.5, 8.5), 2.6, 2.6);
        p.drawArc(QRectF(13, 14.5, 9, 9), 0 * 16, 160 * 16);
        break;
    case ProfileIcon::MapPin:
    case ProfileIcon::LocationOff: {
        QPainterPath pin;
        pin.moveTo(12, 21);
        pin.cubicTo(7, 15.5, 5, 12.5, 5, 9.5);
        pin.cubicTo(5, 5.5, 8.2, 3, 12, 3);
        pin.cubicTo(15.8, 3, 19, 5.5, 19, 9.5);
        pin.cubicTo(19, 12.5, 17, 15.5, 12, 21);
        p.drawPath(pin);
        p.drawEllipse(QPointF(12, 9.5), 2.5, 2.5);
        if (icon == ProfileIcon::LocationOff)
            p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    }
    case ProfileIcon::Ellipsis:
        p.setBrush(c);
        for (qreal x : {6.0, 12.0, 18.0})
            p.drawEllipse(QPointF(x, 12), 1.2, 1.2);
        break;
    case ProfileIcon::ChevronDown:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case ProfileIcon::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(15.5, 8.5), QPointF(15.5, 3.5), QPointF(3.5, 3.5), QPointF(3.5, 15.5),
                                  QPointF(8.5, 15.5)}));
        break;
    case ProfileIcon::Link:
        p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
        break;
    case ProfileIcon::Clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case ProfileIcon::Ticket: {
        QPainterPath t;
        t.moveTo(3, 6);
        t.lineTo(21, 6);
        t.lineTo(21, 10);
        t.arcTo(QRectF(19, 10, 4, 4), 90, 180);
        t.lineTo(21, 18);
        t.lineTo(3, 18);
        t.lineTo(3, 14);
        t.arcTo(QRectF(1, 10, 4, 4), 270, 180);
        t.closeSubpath();
        p.drawPath(t);
        p.drawLine(QPointF(14, 7.5), QPointF(14, 16.5));
        break;
    }
    case ProfileIcon::Sparkles: {
        const auto star = [&p](QPointF c0, qreal r) {
            QPainterPath s;
            s.moveTo(c0.x(), c0.y() - r);
            s.quadTo(c0, QPointF(c0.x() + r, c0.y()));
            s.quadTo(c0, QPointF(c0.x(), c0.y() + r));
            s.quadTo(c0, QPointF(c0.x() - r, c0.y()));
            s.quadTo(c0, QPointF(c0.x(), c0.y() - r));
            p.drawPath(s);
        };
        star(QPointF(10, 13), 7);
        star(QPointF(18, 6), 3);
        break;
    }
    case ProfileIcon::Chat:
        p.drawRoundedRect(QRectF(2.5, 3.5, 13, 10), 3, 3);
        p.drawPolyline(QPolygonF({QPointF(5.5, 13.5), QPointF(5, 17), QPointF(9, 13.5)}));
        p.drawPolyline(QPolygonF({QPointF(17.5, 8), QPointF(21.5, 8), QPointF(21.5, 17.5), QPointF(19, 17.5),
                                  QPointF(19.5, 20.5), QPointF(15.5, 17.5), QPointF(9.5, 17.5), QPointF(9.5, 15.5)}));
        break;
    case ProfileIcon::Warning:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 16.3), 0.6, 0.6);
        break;
    case ProfileIcon::AtSign:
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        p.drawArc(QRectF(3, 3, 18, 18), -60 * 16, -290 * 16);
        p.drawLine(QPointF(15.5, 9), QPointF(15.5, 13.5));
        p.drawArc(QRectF(15.5, 9.5, 5.5, 7), 180 * 16, 150 * 16);
        break;
    case ProfileIcon::Exit:
        p.drawPolyline(QPolygonF({QPointF(10, 3.5), QPointF(4, 3.5), QPointF(4, 20.5), QPointF(10, 20.5)}));
        p.drawLine(QPointF(9, 12), QPointF(20.5, 12));
        p.drawPolyline(QPolygonF({QPointF(16.5, 8), QPointF(20.5, 12), QPointF(16.5, 16)}));
        break;
    case ProfileIcon::NumberSign:
        p.drawLine(QPointF(9.5, 4), QPointF(7.5, 20));
        p.drawLine(QPointF(16.5, 4), QPointF(14.5, 20));
        p.drawLine(QPointF(4.5, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(19.5, 15));
        break;
    case ProfileIcon::PersonSquare:
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
        p.drawEllipse(QPointF(12, 10), 3, 3);
        p.drawArc(QRectF(6.5, 15, 11, 9), 20 * 16, 140 * 16);
        break;
    case ProfileIcon::JoinArrow:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(7, 12), QPointF(16.5, 12));
        p.drawPolyline(QPolygonF({QPointF(13, 8.5), QPointF(16.5, 12), QPointF(13, 15.5)}));
        break;
    case ProfileIcon::ArrowRight:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(14, 6), QPointF(20, 12), QPointF(14, 18)}));
        break;
    case ProfileIcon::MailFilled:
        p.setBrush(c);
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.setPen(QPen(QColor(Qt::transparent), 1.9));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawPolyline(QPolygonF({QPointF(4, 7), QPointF(12, 13), QPointF(20, 7)}));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

} // namespace

void paintProfileIcon(QPainter& p, ProfileIcon icon, const QRectF& box, qreal size, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin(box.center().x() - size / 2, box.center().y() - size / 2);
    p.translate(origin);
    p.scale(size / 24.0, size / 24.0);
    paintGrid(p, icon, color);
    p.restore();
}

toolkit::Glyph profileGlyph(ProfileIcon icon) {
    static QHash<int, QIcon> cache;
    auto it = cache.find(int(icon));
    if (it == cache.end()) {
        QPixmap pixmap(96, 96);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintProfileIcon(p, icon, QRectF(0, 0, 96, 96), 96, Qt::black);
        p.end();
        it = cache.insert(int(icon), QIcon(pixmap));
    }
    return toolkit::Glyph(*it, true);
}

ProfileIconWidget::ProfileIconWidget(ProfileIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProfileIconWidget::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ProfileIconWidget::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ProfileIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintProfileIcon(p, m_icon, QRectF(rect()), m_size, m_color);
}
