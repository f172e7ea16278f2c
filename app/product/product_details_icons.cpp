/*
 * Turns the product sheet's icon names into glyphs of the toolkit's icon set and draws them. A
 * single lookup picks the glyph, and the free paint function hands it a box, a size and a colour.
 * The widget keeps those values itself and paints through the same function, so an icon drawn by
 * hand and one placed as a widget look alike.
 */
#include "product/product_details_icons.h"

#include "toolkit/glyph.h"

#include <cmath>

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(ProductIcon icon) {
    using M = toolkit::MaterialIcon;
    // With no default label, a compiler that has switch warnings on can name an icon that was
    // added to the enum but not here.
    switch (icon) {
    case ProductIcon::Photo: return M::Image;
    case ProductIcon::Warning: return M::WarningAmber;
    case ProductIcon::Copy: return M::ContentCopy;
    case ProductIcon::Info: return M::InfoOutline;
    case ProductIcon::Heart: return M::FavoriteBorder;
    case ProductIcon::HeartFilled: return M::Favorite;
    case ProductIcon::Leaf: return M::Eco;
    case ProductIcon::Shield: return M::VerifiedUser;
    case ProductIcon::BarChart: return M::BarChart;
    case ProductIcon::Flask: return M::Science;
    case ProductIcon::List: return M::List;
    case ProductIcon::Clock: return M::Schedule;
    case ProductIcon::Globe: return M::Public;
    case ProductIcon::Location: return M::Place;
    case ProductIcon::Flag: return M::Flag;
    case ProductIcon::Briefcase: return M::Work;
    case ProductIcon::RailCar: return M::Train;
    case ProductIcon::Seal: return M::Verified;
    case ProductIcon::Thermometer: return M::Thermostat;
    case ProductIcon::CheckCircle: return M::CheckCircleOutline;
    case ProductIcon::CheckCircleFilled: return M::CheckCircle;
    case ProductIcon::CrossCircle: return M::HighlightOff;
    case ProductIcon::Close: return M::Close;
    case ProductIcon::DeleteLeft: return M::Backspace;
    case ProductIcon::NumberSign: return M::Tag;
    // Shares its glyph with Close, so the two cannot be told apart on screen.
    case ProductIcon::Multiply: return M::Close;
    case ProductIcon::SwapHoriz: return M::SwapHoriz;
    case ProductIcon::ChevronDown: return M::ExpandMore;
    case ProductIcon::ChevronRight: return M::ChevronRight;
    case ProductIcon::Person: return M::PersonOutline;
    }
    // Reached only by a value that matches no case; the function still needs a result there.
    return M::InfoOutline;
}
} // namespace

void paintProductIcon(QPainter& p, ProductIcon icon, const QRectF& box, qreal size, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, box, size, color);
}

ProductIconWidget::ProductIconWidget(ProductIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color) {
    // Clicks pass through to the widget underneath, so an icon laid on a tappable row does not
    // swallow the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rounded up so that a fractional size is not cut off: 13.5 gives a side of 14, while the
    // glyph is still painted at 13.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void ProductIconWidget::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ProductIconWidget::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void ProductIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintProductIcon(p, m_icon, rect(), m_size, m_color);
}
