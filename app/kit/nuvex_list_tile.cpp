/*
 * Builds and paints list rows: a glyph widget, a wrapper for hover and taps, and the row that
 * arranges leading box, texts and trailing control. The presets fill a params struct and hand it
 * to a constructor, which calls build() itself except for the toggle kind, whose switch has to
 * exist before the layout is made. applyLook() derives the colours again when the theme watch runs
 * or the row gets a new parent. The row paints its own background and the leading box's fill,
 * while the wrapper paints the hover highlight.
 */
#include "kit/nuvex_list_tile.h"

#include "toolkit/callback.h"

#include "kit/kit_accessibility.h"
#include "kit/nuvex_switch.h"
#include "toolkit/painting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

// --- NuvexIcon -----------------------------------------------------------------------------------

NuvexIcon::NuvexIcon(toolkit::Glyph glyph, qreal size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_size(size), m_color(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The icon is display only: a click on it goes to the widget beneath, so a tappable row reacts
    // there too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

void NuvexIcon::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

// An unset colour is looked up at each paint, so the icon follows the theme without being handed a
// new colour.
QColor NuvexIcon::color() const { return m_color ? *m_color : NuvexTheme::textColor(this); }

// Rounds up so that a fractional size is not cut: 14.5 gives a 15 by 15 widget, while the glyph is
// still painted at 14.5.
QSize NuvexIcon::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void NuvexIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_glyph.paint(p, QRectF(rect()), m_size, color());
}

// --- HoverableTile -------------------------------------------------------------------------------

HoverableTile::HoverableTile(QWidget* child, std::function<void()> onTap, NuvexBorderRadius borderRadius, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_child(child), m_onTap(std::move(onTap)), m_radius(borderRadius),
      m_fill(this, 120, toolkit::curves::linear(), QColor(Qt::transparent), [this] { update(); })
{
    auto* lay = new QVBoxLayout(this);
    // highlightRect() takes off the same side margin, so content and highlight share their left
    // and right edges.
    lay->setContentsMargins(sideMargin, 0, sideMargin, 0);
    if (m_child) {
        lay->addWidget(m_child);
        // Taps on the content's transparent parts come to us.
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    // A theme change alters the fill even when the pointer stays still, so the target is computed
    // again.
    NuvexTheme::watch(this, [this] { m_fill.setTarget(targetFill()); });
    refreshInteractivity();
}

QColor HoverableTile::targetFill() const
{
    // At rest the target is the ink at zero opacity. Qt::transparent is black with no alpha, and
    // fading a light fill towards it could darken it on the way.
    if (!isHovered()) return NuvexTheme::withOpacity(NuvexTheme::ink(this), 0);
    return NuvexTheme::isLight(this) ? NuvexTheme::withOpacity(Qt::black, 0.04) : NuvexTheme::withOpacity(Qt::white, 0.05);
}

QRectF HoverableTile::highlightRect() const { return QRectF(rect()).adjusted(sideMargin, 0, -sideMargin, 0); }

void HoverableTile::onHoverChanged(bool) { m_fill.setTarget(targetFill()); }

void HoverableTile::onTap()
{
    toolkit::invokeHandler(m_onTap);
}

void HoverableTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = highlightRect();
    p.fillPath(toolkit::roundedRectPath(r, m_radius.topLeft, m_radius.topRight, m_radius.bottomRight, m_radius.bottomLeft),
               m_fill.value());
    if (hasKeyboardFocus())
        toolkit::strokeRoundedRect(p, r, m_radius.topLeft, 1.5, NuvexTheme::withOpacity(NuvexTheme::ink(this), 0.5));
}

// --- NuvexListTile -------------------------------------------------------------------------------

namespace {
// applyLook() chooses between these two: Plain rows take the first, navigation and toggle rows the
// second.
const toolkit::TextStyle kPlainTitle{14, 600, -0.25};
const toolkit::TextStyle kRowTitle{14, 500, -0.2};

// A tapped row with an 18 px leading icon, as the navigation and destructive presets build it.
NuvexListTileParams tappedIconRow(toolkit::Glyph icon, std::function<void()> onTap, const QString& title,
                                  const QString& subtitle)
{
    NuvexListTileParams p;
    p.title = title;
    p.subtitle = subtitle;
    // Created without a parent; build() adds it to the leading box's layout, which gives it one.
    p.leading = new NuvexIcon(std::move(icon), 18);
    p.onTap = std::move(onTap);
    return p;
}
} // namespace

// Rows made through this constructor are Plain; the other kinds come from the presets, since the
// constructor that takes a kind is private.
NuvexListTile::NuvexListTile(NuvexListTileParams params, QWidget* parent) : NuvexListTile(Kind::Plain, std::move(params), parent) {}

// The background animation starts at the configured colour, so the first paint does not fade in.
// It reads m_params, which therefore has to stay declared before m_bg.
NuvexListTile::NuvexListTile(Kind kind, NuvexListTileParams params, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_params(std::move(params)),
      m_bg(this, 200, toolkit::curves::easeInOut(), m_params.backgroundColor.value_or(QColor(Qt::transparent)),
           [this] { update(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // toggle() calls build() itself once m_switch is set, because build() reads that pointer while
    // it lays out the row.
    if (m_kind != Kind::Toggle) build();
    // On a toggle row this is registered before the labels exist, one reason why applyLook() tests
    // its pointers.
    NuvexTheme::watch(this, [this] { applyLook(); });
}

// Lays out the row from left to right, then wraps it according to its kind. It creates the labels
// and installs this widget's layout, so it may run just once for each row.
void NuvexListTile::build()
{
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(m_content);
    const QMarginsF pad = effectivePadding();
    // The casts cut fractions: a padding of 10.5 becomes 10.
    row->setContentsMargins(int(pad.left()), int(pad.top()), int(pad.right()), int(pad.bottom()));
    row->setSpacing(0);
    if (m_params.leading) {
        m_leadingBox = new QWidget(m_content);
        // paintEvent() uses the same 28 for the fill, so both places have to change together.
        m_leadingBox->setFixedSize(28, 28);
        auto* box = new QHBoxLayout(m_leadingBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(m_params.leading, 0, Qt::AlignCenter);
        row->addWidget(m_leadingBox, 0, Qt::AlignVCenter);
        row->addSpacing(10);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new toolkit::ElidedLabel(m_params.title, m_content);
    texts->addWidget(m_title);
    if (!m_params.subtitle.isEmpty()) {
        m_subtitle = new toolkit::ElidedLabel(m_params.subtitle, m_content);
        texts->addWidget(m_subtitle);
    }
    // The stretch of 1 gives the texts the spare width and pushes the trailing control to the
    // right edge.
    row->addLayout(texts, 1);
    if (m_params.trailing) {
        row->addSpacing(8);
        row->addWidget(m_params.trailing, 0, Qt::AlignVCenter);
    }
    // toggle() leaves trailing unset and supplies its control through m_switch. The comparison
    // keeps a switch that is also the trailing widget from being added twice.
    if (m_switch && m_params.trailing != m_switch) {
        row->addSpacing(8);
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Navigation rows are wrapped even without a handler, Plain rows only with one. Toggle rows
    // are not wrapped, which leaves the tap to the switch.
    const bool tappable = m_kind == Kind::Navigation || (m_kind == Kind::Plain && m_params.onTap);
    if (tappable) {
        const NuvexBorderRadius r = m_kind == Kind::Navigation ? NuvexBorderRadius::circular(8)
                                                                : m_params.borderRadius.value_or(NuvexBorderRadius::circular(8));
        m_hover = new HoverableTile(m_content, m_params.onTap, r, this);
        m_hover->setAccessibleName(m_params.title);
        outer->addWidget(m_hover);
    } else {
        outer->addWidget(m_content);
    }
    setAccessibleName(m_params.title);
    applyLook();
}

void NuvexListTile::setChoice(bool chosen)
{
    // The role belongs on the widget that takes the tap: the inner wrapper if there is one,
    // otherwise the row itself.
    QWidget* control = m_hover ? static_cast<QWidget*>(m_hover) : this;
    NuvexAccessibility::setRole(control, QAccessible::RadioButton);
    NuvexAccessibility::setChecked(control, chosen);
}

// Linearises each channel and weights the sum, so black gives 0, white 1 and a grey of 128 about
// 0.216.
qreal NuvexListTile::relativeLuminance(const QColor& c)
{
    auto lin = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * lin(rgb.redF()) + 0.7152 * lin(rgb.greenF()) + 0.0722 * lin(rgb.blueF());
}

// Black is used above 0.4: a grey of 128 (about 0.216) gets white, a grey of 200 (about 0.578)
// gets black.
QColor NuvexListTile::contrastColor(const QColor& c) { return relativeLuminance(c) > 0.4 ? QColor(Qt::black) : QColor(Qt::white); }

// Tightens only the exact default of each kind, so 12, 12, 12, 12 becomes 10, 8, 10, 8 while 12,
// 12, 12, 13 passes unchanged. A caller who asks for the default explicitly gets the compact value
// too.
QMarginsF NuvexListTile::compactPadding(const QMarginsF& p, Kind kind)
{
    if (kind == Kind::Toggle) return p == QMarginsF(12, 8, 12, 8) ? QMarginsF(10, 6, 10, 6) : p;
    return p == QMarginsF(12, 12, 12, 12) ? QMarginsF(10, 8, 10, 8) : p;
}

// On Plain rows an explicit title colour wins, then the contrast to the row's background, then the
// theme. Other kinds ignore both settings.
QColor NuvexListTile::titleColor() const
{
    if (m_kind != Kind::Plain) return NuvexTheme::textColor(this);
    if (m_params.titleColor) return *m_params.titleColor;
    if (m_params.backgroundColor) return contrastColor(*m_params.backgroundColor);
    return NuvexTheme::textColor(this);
}

QColor NuvexListTile::subtitleColor() const
{
    // A custom titleColor does not reach the subtitle; only the background colour influences it.
    if (m_kind == Kind::Plain && m_params.backgroundColor)
        return NuvexTheme::withOpacity(contrastColor(*m_params.backgroundColor), 0.6);
    return NuvexTheme::bodySmall(this).color;
}

QColor NuvexListTile::leadingFill() const
{
    // The box stands out on dark rows as on light ones, at the surface tint's strength.
    const QColor base = (m_kind == Kind::Plain && m_params.backgroundColor) ? contrastColor(*m_params.backgroundColor)
                                                                            : NuvexTheme::ink(this);
    // Only the alpha comes from the surface tint; the hue is that of base.
    return NuvexTheme::withOpacity(base, NuvexTheme::surfaceTint(this, 0.1).alphaF());
}

void NuvexListTile::applyLook()
{
    if (m_title) m_title->setStyle(m_kind == Kind::Plain ? kPlainTitle : kRowTitle, titleColor());
    if (m_subtitle) m_subtitle->setStyle(NuvexTheme::bodySmall(this).metrics, subtitleColor());
    if (m_leadingBox) {
        const QColor fill = leadingFill();
        // The property just stores the colour: paintEvent() works it out again for drawing, and
        // with auto fill off the box does not cover it.
        m_leadingBox->setProperty("_nuvex_fill", fill);
        m_leadingBox->setAutoFillBackground(false);
    }
    m_bg.setTarget(m_kind == Kind::Plain ? m_params.backgroundColor.value_or(QColor(Qt::transparent)) : QColor(Qt::transparent));
    update();
}

bool NuvexListTile::event(QEvent* e)
{
    // The theme lookups are made for this widget, so a row moved under another parent is styled
    // again.
    if (e->type() == QEvent::ParentChange) applyLook();
    return QWidget::event(e);
}

void NuvexListTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // m_bg is also drawn without a configured colour while its animation still runs.
    if (m_params.backgroundColor || m_bg.isAnimating()) {
        const NuvexBorderRadius r = m_params.borderRadius.value_or(NuvexBorderRadius::circular(10));
        p.fillPath(toolkit::roundedRectPath(rect(), r.topLeft, r.topRight, r.bottomRight, r.bottomLeft), m_bg.value());
    }
    // The box is nested in m_content, and on tappable rows in the wrapper as well, so mapTo()
    // brings its origin into this row's coordinates.
    if (m_leadingBox) {
        // The leading box's fill, drawn here so the box itself stays a plain container.
        const QRectF box(m_leadingBox->mapTo(this, QPoint(0, 0)), QSizeF(28, 28));
        toolkit::fillRoundedRect(p, box, 7, leadingFill());
    }
}

void NuvexListTile::setToggleValue(bool value)
{
    if (m_switch) m_switch->setValue(value);
}

NuvexListTile* NuvexListTile::navigation(toolkit::Glyph icon, std::function<void()> onTap, const QString& title, QMarginsF padding,
                                         const QString& subtitle, QWidget* parent)
{
    NuvexListTileParams p = tappedIconRow(std::move(icon), std::move(onTap), title, subtitle);
    p.padding = padding;
    auto* chevron = new NuvexIcon(toolkit::Glyph::ChevronRight, 14);
    p.trailing = chevron;
    auto* t = new NuvexListTile(Kind::Navigation, std::move(p), parent);
    chevron->setColor(NuvexTheme::fillColor(t, 0.3));
    // The chevron has an explicit colour, so its own repaint on a theme change would keep the old
    // one; this sets it again.
    NuvexTheme::watch(chevron, [chevron, t] { chevron->setColor(NuvexTheme::fillColor(t, 0.3)); });
    return t;
}

// Here subtitle comes before title, unlike in the other presets. Both are strings, so swapped
// arguments still compile.
NuvexListTile* NuvexListTile::toggle(toolkit::Glyph icon, std::function<void(bool)> onChanged, const QString& subtitle,
                                     const QString& title, bool value, QWidget* parent)
{
    NuvexListTileParams p;
    p.title = title;
    p.subtitle = subtitle;
    // A null glyph leaves leading unset, so build() makes no box and the texts start at the left
    // padding.
    if (!icon.isNull()) p.leading = new NuvexIcon(std::move(icon), 18);
    // This is the value compactPadding() recognises for toggles, so the row ends up with 10, 6,
    // 10, 6.
    p.padding = QMarginsF(12, 8, 12, 8);
    auto* t = new NuvexListTile(Kind::Toggle, std::move(p), parent);
    t->m_switch = new NuvexSwitch(value, std::move(onChanged));
    t->m_switch->setRequestedSize(36);
    t->m_switch->setAccessibleName(title);
    t->build();
    return t;
}

// The result is of kind Plain, so unlike a navigation row it is tappable only when onTap is set.
NuvexListTile* NuvexListTile::destructive(toolkit::Glyph icon, std::function<void()> onTap, const QString& title,
                                          const QString& subtitle, QWidget* parent)
{
    return new NuvexListTile(tappedIconRow(std::move(icon), std::move(onTap), title, subtitle), parent);
}
