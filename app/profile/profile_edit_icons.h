#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

#include "toolkit/glyph.h"

// The icons of the profile, address and group sheets, by what they stand for; each is drawn from
// the program's icon set (toolkit/material_icons.h).
enum class ProfileIcon {
    Camera, Calendar, Pencil, Home, Building, Flag, Briefcase, Document, People, MapPin, LocationOff,
    Ellipsis, ChevronDown, Copy, Link, Clock, Ticket, Sparkles, Chat, Warning, AtSign, Exit, NumberSign,
    PersonSquare, JoinArrow, ArrowRight, MailFilled
};

// Paints the icon to fill a square of `size` centred in `box`.
void paintProfileIcon(QPainter& p, ProfileIcon icon, const QRectF& box, qreal size, const QColor& color);
// The icon as a glyph the kit tints with its ink (buttons, list rows, text fields).
toolkit::Glyph profileGlyph(ProfileIcon icon);

class ProfileIconWidget : public QWidget {
    Q_OBJECT
public:
    ProfileIconWidget(ProfileIcon icon, qreal size, QColor color, QWidget* parent = nullptr);
    ProfileIcon icon() const { return m_icon; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProfileIcon m_icon;
    qreal m_size;
    QColor m_color;
};
