#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "toolkit/glyph.h"

// The icons of the payment sheets and the order history, drawn from the program's icon set
// (toolkit/material_icons.h). The card brands are artwork of their own (payment_methods_artwork).
enum class PaymentIcon {
    CreditCard,
    DollarCircle,
    Bank,
    Building,
    Bag,
    Car,
    PaperPlane,
    DocumentDownload,
    Document,
    ArrowDownLeft,
    ArrowUpRight,
    ArrowUpRightCircle,
    Calendar,
    Hash,
    CheckCircle,
    EmptyCircle,
    ShieldLock,
    Photo,
    Delete,
};

void paintPaymentIcon(QPainter& p, const QRectF& r, qreal size, PaymentIcon icon, const QColor& color);
// The icon as a tinted glyph of the kit.
toolkit::Glyph paymentGlyph(PaymentIcon icon);
