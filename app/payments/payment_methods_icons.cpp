/*
 * Maps each payment icon value to an icon of the toolkit's material set and wraps the result in a
 * glyph. One entry point paints that glyph at once, with the caller's rectangle, size and colour,
 * while the other returns it for a control to hold. Both go through the same mapping, so a new
 * icon needs one new case here.
 */
#include "payments/payment_methods_icons.h"

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(PaymentIcon icon) {
    using M = toolkit::MaterialIcon;
    switch (icon) {
    case PaymentIcon::CreditCard: return M::CreditCard;
    case PaymentIcon::DollarCircle: return M::MonetizationOn;
    case PaymentIcon::Bank: return M::AccountBalance;
    case PaymentIcon::Building: return M::Business;
    case PaymentIcon::Bag: return M::ShoppingBag;
    case PaymentIcon::Car: return M::DirectionsCar;
    case PaymentIcon::PaperPlane: return M::Send;
    case PaymentIcon::DocumentDownload: return M::Download;
    case PaymentIcon::Document: return M::Description;
    case PaymentIcon::ArrowDownLeft: return M::SouthWest;
    case PaymentIcon::ArrowUpRight: return M::NorthEast;
    case PaymentIcon::ArrowUpRightCircle: return M::ArrowCircleUp;
    case PaymentIcon::Calendar: return M::CalendarToday;
    case PaymentIcon::Hash: return M::Tag;
    case PaymentIcon::CheckCircle: return M::CheckCircle;
    case PaymentIcon::EmptyCircle: return M::RadioButtonUnchecked;
    case PaymentIcon::ShieldLock: return M::Security;
    case PaymentIcon::Photo: return M::Image;
    case PaymentIcon::Delete: return M::DeleteOutline;
    }
    // Reached just for a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new enumerator lacks a case.
    return M::InfoOutline;
}
} // namespace

void paintPaymentIcon(QPainter& p, const QRectF& r, qreal size, PaymentIcon icon, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, r, size, color);
}

toolkit::Glyph paymentGlyph(PaymentIcon icon) { return toolkit::Glyph(materialFor(icon)); }
