/*
 * Turns the icon values used by the sheets into glyphs and paints them, either with a caller's
 * painter or through a small fixed-size widget. A single switch holds the whole mapping; the
 * painting function, the glyph factory and the widget's paint event all go through it, so a value
 * looks the same wherever it is drawn.
 */
#include "profile/profile_edit_icons.h"

#include <cmath>

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(ProfileIcon icon) {
    using M = toolkit::MaterialIcon;
    switch (icon) {
    case ProfileIcon::Camera: return M::PhotoCamera;
    case ProfileIcon::Calendar: return M::CalendarToday;
    case ProfileIcon::Pencil: return M::Edit;
    case ProfileIcon::Home: return M::Home;
    case ProfileIcon::Building: return M::Business;
    case ProfileIcon::Flag: return M::Flag;
    case ProfileIcon::Briefcase: return M::Work;
    case ProfileIcon::Document: return M::Description;
    case ProfileIcon::People: return M::Group;
    case ProfileIcon::MapPin: return M::Place;
    case ProfileIcon::LocationOff: return M::LocationOff;
    case ProfileIcon::Ellipsis: return M::MoreHoriz;
    case ProfileIcon::ChevronDown: return M::ExpandMore;
    case ProfileIcon::Copy: return M::ContentCopy;
    case ProfileIcon::Link: return M::Link;
    case ProfileIcon::Clock: return M::Schedule;
    case ProfileIcon::Ticket: return M::ConfirmationNumber;
    case ProfileIcon::Sparkles: return M::AutoAwesome;
    case ProfileIcon::Chat: return M::ChatBubbleOutline;
    case ProfileIcon::Warning: return M::WarningAmber;
    case ProfileIcon::AtSign: return M::AlternateEmail;
    case ProfileIcon::Exit: return M::Logout;
    case ProfileIcon::NumberSign: return M::Tag;
    case ProfileIcon::PersonSquare: return M::AccountBox;
    case ProfileIcon::JoinArrow: return M::Login;
    case ProfileIcon::ArrowRight: return M::ArrowForward;
    case ProfileIcon::MailFilled: return M::Mail;
    }
    // Reached only by a value outside the cases above. The switch has no default label, so a
    // compiler can warn when a new enumerator lacks its line.
    return M::InfoOutline;
}
} // namespace

void paintProfileIcon(QPainter& p, ProfileIcon icon, const QRectF& box, qreal size, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, box, size, color);
}

toolkit::Glyph profileGlyph(ProfileIcon icon) { return toolkit::Glyph(materialFor(icon)); }

ProfileIconWidget::ProfileIconWidget(ProfileIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
    setFixedSize(sizeHint());
    // Clicks go to the widget beneath, so an icon inside a tappable row does not swallow the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProfileIconWidget::setColor(const QColor& color) {
    m_color = color;
    update();
}

// Rounds up so that a fractional size is not cut off: 17.5 gives an 18 by 18 widget, in which the
// icon is still painted at 17.5.
QSize ProfileIconWidget::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ProfileIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintProfileIcon(p, m_icon, QRectF(rect()), m_size, m_color);
}
