/*
 * Translates the sheets' own icon names into the toolkit's icon set and draws them. materialFor()
 * is the one lookup behind the painter function, the QIcon maker and the SheetIconView widget, so
 * a change to the mapping shows in all three.
 */
#include "kit/sheet_icons.h"

#include "toolkit/glyph.h"

#include <cmath>

#include <QtMath>

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(SheetIcon icon) {
    using M = toolkit::MaterialIcon;
    // There is no default case, so a compiler that checks enum switches can point out a new icon
    // without a mapping.
    switch (icon) {
    case SheetIcon::Hourglass: return M::HourglassEmpty;
    case SheetIcon::Card: return M::CreditCard;
    case SheetIcon::Box: return M::Inventory2;
    case SheetIcon::CheckCircle: return M::CheckCircle;
    case SheetIcon::Check: return M::Check;
    case SheetIcon::Pin: return M::Place;
    case SheetIcon::House: return M::Home;
    case SheetIcon::Seal: return M::Verified;
    case SheetIcon::Bank: return M::AccountBalance;
    case SheetIcon::Dollar: return M::AttachMoney;
    case SheetIcon::Arrows: return M::SwapHoriz;
    case SheetIcon::Clock: return M::Schedule;
    case SheetIcon::Timer: return M::Timer;
    case SheetIcon::Calendar: return M::CalendarToday;
    case SheetIcon::Document: return M::Description;
    case SheetIcon::Warning: return M::WarningAmber;
    case SheetIcon::ErrorCircle: return M::ErrorOutline;
    case SheetIcon::Cross: return M::Close;
    case SheetIcon::NoEntry: return M::DoNotDisturbOn;
    case SheetIcon::Shield: return M::VerifiedUser;
    case SheetIcon::Building: return M::Business;
    case SheetIcon::Hash: return M::Tag;
    case SheetIcon::Mail: return M::MailOutline;
    case SheetIcon::Phone: return M::Phone;
    case SheetIcon::Person: return M::PersonOutline;
    case SheetIcon::Car: return M::DirectionsCar;
    case SheetIcon::Chat: return M::ChatBubbleOutline;
    case SheetIcon::Send: return M::Send;
    case SheetIcon::Bag: return M::ShoppingBag;
    case SheetIcon::Branch: return M::CallSplit;
    case SheetIcon::Copy: return M::ContentCopy;
    case SheetIcon::Download: return M::Download;
    case SheetIcon::Info: return M::InfoOutline;
    case SheetIcon::QrCode: return M::QrCode2;
    case SheetIcon::ArrowRight: return M::ArrowForward;
    case SheetIcon::ChevronRight: return M::ChevronRight;
    }
    // Reached for a value with no case above; it draws the info icon instead of nothing.
    return M::InfoOutline;
}
} // namespace

void paintSheetIcon(QPainter& p, const QRectF& r, qreal size, SheetIcon icon, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, r, size, color);
}

QIcon sheetQIcon(SheetIcon icon) { return toolkit::Glyph(materialFor(icon)).toIcon(48); }

SheetIconView::SheetIconView(SheetIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color) {
    // Safe to call here because m_size is already initialised. A fractional size is rounded up, so
    // 12.5 gives a 13 px widget and the icon is not cut off.
    setFixedSize(sizeHint());
    // Lets clicks pass to the widget below, so pressing the icon of a tappable InfoRow still
    // reaches the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize SheetIconView::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void SheetIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The glyph is drawn at the exact size, not the rounded one; the rectangle is the whole
    // widget.
    paintSheetIcon(p, rect(), m_size, m_icon, m_color);
}
