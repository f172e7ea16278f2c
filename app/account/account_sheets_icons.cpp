/*
 * Maps the account screens' icon names to glyphs of the program's icon set. A single switch holds
 * the whole mapping, and both the painting function and the glyph function go through it, so an
 * icon has the same shape whether it is painted directly or handed on as a glyph.
 */
#include "account/account_sheets_icons.h"

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(AccountIcon icon) {
    using M = toolkit::MaterialIcon;
    // There is no default case, so a compiler that warns about unhandled enum values can point at
    // an icon added without one. The return below the switch covers a value outside the enum.
    switch (icon) {
    case AccountIcon::At: return M::AlternateEmail;
    case AccountIcon::Calendar: return M::CalendarToday;
    case AccountIcon::CalendarPlus: return M::EditCalendar;
    case AccountIcon::Clock: return M::Schedule;
    case AccountIcon::Home: return M::Home;
    case AccountIcon::Group: return M::Group;
    case AccountIcon::Card: return M::CreditCard;
    case AccountIcon::Document: return M::Description;
    case AccountIcon::Bag: return M::ShoppingBag;
    case AccountIcon::Shield: return M::Shield;
    case AccountIcon::ShieldCheck: return M::VerifiedUser;
    case AccountIcon::LockShield: return M::Security;
    case AccountIcon::Link: return M::Link;
    case AccountIcon::Camera: return M::PhotoCamera;
    case AccountIcon::Warning: return M::WarningAmber;
    case AccountIcon::Sun: return M::LightMode;
    case AccountIcon::TextSize: return M::FormatSize;
    case AccountIcon::Numbers: return M::Numbers;
    case AccountIcon::Coins: return M::Payments;
    case AccountIcon::Ruler: return M::Straighten;
    case AccountIcon::Weight: return M::Scale;
    case AccountIcon::Question: return M::HelpOutline;
    case AccountIcon::Sparkles: return M::AutoAwesome;
    }
    return M::InfoOutline;
}
} // namespace

void paintAccountIcon(QPainter& p, const QRectF& r, qreal size, AccountIcon icon, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, r, size, color);
}

toolkit::Glyph accountGlyph(AccountIcon icon) { return toolkit::Glyph(materialFor(icon)); }
