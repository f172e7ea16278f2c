/*
 * Draws the order icons from the toolkit's icon set. One mapping turns an OrderIcon into a toolkit
 * glyph; the painter call and the QIcon builder both go through it, and the widget at the end
 * draws with the painter call.
 */
#include "orders/order_card_icons.h"

#include "toolkit/glyph.h"

#include <cmath>

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(OrderIcon icon) {
    using M = toolkit::MaterialIcon;
    // There is no default case, so a compiler with switch warnings on can point at an enumerator
    // added without a glyph.
    switch (icon) {
    case OrderIcon::Document: return M::Description;
    case OrderIcon::DocumentOutline: return M::ReceiptLong;
    case OrderIcon::ErrorCircle: return M::ErrorOutline;
    case OrderIcon::CheckCircle: return M::CheckCircleOutline;
    case OrderIcon::CheckCircleFilled: return M::CheckCircle;
    case OrderIcon::CreditCard: return M::CreditCard;
    case OrderIcon::Seal: return M::Verified;
    case OrderIcon::Clock: return M::Schedule;
    case OrderIcon::ThumbUp: return M::ThumbUp;
    case OrderIcon::Box: return M::Inventory2;
    case OrderIcon::CancelCircle: return M::HighlightOff;
    case OrderIcon::CancelCircleFilled: return M::Cancel;
    case OrderIcon::Refund: return M::CurrencyExchange;
    case OrderIcon::QuestionCircle: return M::HelpOutline;
    case OrderIcon::Calendar: return M::CalendarToday;
    case OrderIcon::SortArrows: return M::SwapVert;
    case OrderIcon::ChartSquare: return M::InsertChartOutlined;
    case OrderIcon::Flag: return M::Flag;
    case OrderIcon::Hourglass: return M::HourglassEmpty;
    case OrderIcon::BarChart: return M::BarChart;
    case OrderIcon::MoreVertical: return M::MoreVert;
    case OrderIcon::Info: return M::InfoOutline;
    }
    // Reached by a value outside the enumerators, such as one cast from an integer.
    return M::InfoOutline;
}
} // namespace

void paintOrderIcon(QPainter& p, const QRectF& r, qreal size, OrderIcon icon, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, r, size, color);
}

QIcon orderIconAsQIcon(OrderIcon icon) { return toolkit::Glyph(materialFor(icon)).toIcon(); }

OrderIconView::OrderIconView(OrderIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
    setFixedSize(sizeHint());
    // Presses pass through to the widget underneath, so an icon laid on a row does not swallow its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounded up so that a fractional size is not cut off: 20.5 gives a 21 px square.
QSize OrderIconView::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void OrderIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintOrderIcon(p, QRectF(rect()), m_size, m_icon, m_color);
}
