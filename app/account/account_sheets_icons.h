#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

#include "toolkit/glyph.h"

// The icons of the account page, its security sheets and the settings sheet, by what they stand
// for; each is drawn from the program's icon set (toolkit/material_icons.h).
enum class AccountIcon {
    At,
    Calendar,
    CalendarPlus,
    Clock,
    Home,
    Group,
    Card,
    Document,
    Bag,
    Shield,
    ShieldCheck,
    LockShield,
    Link,
    Camera,
    Warning,
    Sun,
    TextSize,
    Numbers,
    Coins,
    Ruler,
    Weight,
    Question,
    Sparkles,
};

// Draws the icon to fill a square of `size` centred in r.
void paintAccountIcon(QPainter& p, const QRectF& r, qreal size, AccountIcon icon, const QColor& color);
// The icon as a tinted glyph of the kit (drawn in the ink the kit asks for).
toolkit::Glyph accountGlyph(AccountIcon icon);
