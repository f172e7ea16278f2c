/*
 * Lays a rounded card around a child widget, optionally tappable, and keeps an inherited flat flag
 * on widget subtrees. The child sits in an inner box that paints the fill and holds the padding,
 * while the outer layout holds the margin. With an onTap handler the box goes into a TappableCard,
 * whose overlay ignores the mouse and shows the hover tint and focus ring. The flat flag is a
 * dynamic property on a widget, looked up through the parents and announced by one shared object.
 */
#include "kit/nuvex_card.h"

#include "toolkit/callback.h"

#include "toolkit/painting.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

QMarginsF defaultNuvexCardPadding() { return QMarginsF(10, 10, 10, 10); }

namespace {

// The card's decorated box: the fill with the card's corners, the child at the padding.
class CardBox : public QWidget {
public:
    CardBox(QColor color, NuvexBorderRadius radius, QWidget* parent) : QWidget(parent), m_color(color), m_radius(radius)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_color.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(toolkit::roundedRectPath(rect(), m_radius.topLeft, m_radius.topRight, m_radius.bottomRight, m_radius.bottomLeft),
                   m_color);
    }

private:
    QColor m_color;
    NuvexBorderRadius m_radius;
};

QMargins toMargins(const QMarginsF& m)
{
    // Layout margins are integers, so fractions go to the nearest one: 10.4 becomes 10 and 10.5
    // becomes 11.
    return QMargins(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())), int(std::lround(m.bottom())));
}

} // namespace

NuvexCard::NuvexCard(QWidget* child, NuvexCardParams params, QWidget* parent) : NuvexCard(child, std::move(params), parent, 0) {}

// The unnamed int carries no value. It tells this constructor apart from the public one, which
// delegates here, as does NuvexElevatedCard.
NuvexCard::NuvexCard(QWidget* child, NuvexCardParams params, QWidget* parent, int)
    : QWidget(parent), m_child(child), m_params(std::move(params))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(toMargins(m_params.margin));
    outer->setSpacing(0);
    m_box = new CardBox(m_params.color, effectiveRadius(), nullptr);
    auto* inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(toMargins(effectivePadding()));
    if (m_child) inner->addWidget(m_child);
    // The fixed size is that of the box, so margins come on top: with a width of 200 a tappable
    // card takes 212, because TappableCard adds 6 on both sides.
    if (m_params.width) m_box->setFixedWidth(int(std::lround(*m_params.width)));
    if (m_params.height) m_box->setFixedHeight(int(std::lround(*m_params.height)));
    if (m_params.onTap) {
        m_tappable = new TappableCard(m_box, m_params.onTap, effectiveRadius(), this);
        outer->addWidget(m_tappable);
    } else {
        m_box->setParent(this);
        outer->addWidget(m_box);
    }
}

NuvexElevatedCard* NuvexCard::elevated(QWidget* child, QWidget* parent) { return new NuvexElevatedCard(child, parent); }

NuvexElevatedCard::NuvexElevatedCard(QWidget* child, QWidget* parent)
    : NuvexCard(child, NuvexCardParams{.padding = QMarginsF(16, 16, 16, 16)}, parent, 0)
{
}

NuvexCard* NuvexCard::transparent(QWidget* child, QWidget* parent)
{
    return new NuvexCard(child, NuvexCardParams{.padding = QMarginsF(20, 16, 20, 20), .color = Qt::transparent}, parent);
}

// --- TappableCard --------------------------------------------------------------------------------

class TappableCard::Overlay : public QWidget {
public:
    explicit Overlay(TappableCard* card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor c = m_card->currentOverlay();
        const bool ring = m_card->hasKeyboardFocus();
        if (c.alpha() == 0 && !ring) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const NuvexBorderRadius& r = m_card->m_radius;
        p.fillPath(toolkit::roundedRectPath(rect(), r.topLeft, r.topRight, r.bottomRight, r.bottomLeft), c);
        // Drawn over the content so that a filled card still shows where the keyboard is.
        if (ring)
            toolkit::paintFocusRing(p, QRectF(rect()).adjusted(4, 4, -4, -4), std::max<qreal>(0, r.topLeft - 4),
                                    NuvexTheme::ink(m_card));
    }

private:
    TappableCard* m_card;
};

TappableCard::TappableCard(QWidget* box, std::function<void()> onTap, NuvexBorderRadius radius, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_box(box), m_onTap(std::move(onTap)), m_radius(radius),
      m_overlayWidget(nullptr),
      m_overlay(this, 120, toolkit::curves::linear(), QColor(Qt::transparent), [this] {
          if (m_overlayWidget) m_overlayWidget->update();
      })
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(sideMargin, 0, sideMargin, 0);
    m_box->setParent(this);
    lay->addWidget(m_box);
    // The overlay stays out of the layout, which would otherwise stack it below the box;
    // resizeEvent gives it its place.
    m_overlayWidget = new Overlay(this);
    m_overlayWidget->raise();
    NuvexTheme::watch(this, [this] { m_overlay.setTarget(targetOverlay()); });
    refreshInteractivity();
}

QColor TappableCard::targetOverlay() const
{
    const QColor base = NuvexTheme::isLight(this) ? QColor(Qt::black) : QColor(Qt::white);
    // Without hover the base colour is kept at opacity 0, so the target depends on both the theme
    // and the hover state.
    return NuvexTheme::withOpacity(base, isHovered() ? 0.04 : 0.0);
}

void TappableCard::onHoverChanged(bool) { m_overlay.setTarget(targetOverlay()); }

void TappableCard::onTap()
{
    toolkit::invokeHandler(m_onTap);
}

void TappableCard::resizeEvent(QResizeEvent* e)
{
    toolkit::InteractiveWidget::resizeEvent(e);
    // The side margins are left out so that the tint covers just the box: a card 212 wide gets an
    // overlay 200 wide at x 6.
    m_overlayWidget->setGeometry(QRect(sideMargin, 0, width() - 2 * sideMargin, height()));
    m_overlayWidget->raise();
}

// --- NuvexCardFlatScope --------------------------------------------------------------------------

namespace {
constexpr const char* kFlatProperty = "_nuvex_card_flat";
}

NuvexCardFlatScope* NuvexCardFlatScope::instance()
{
    static QPointer<NuvexCardFlatScope> inst;
    if (!inst) inst = new NuvexCardFlatScope(QCoreApplication::instance());
    return inst;
}

void NuvexCardFlatScope::set(QWidget* subtree, bool flat)
{
    if (!subtree) return;
    const QVariant old = subtree->property(kFlatProperty);
    subtree->setProperty(kFlatProperty, flat);
    // Compares with the value on this widget alone, not an inherited one. The first set on a
    // widget therefore emits even if a parent already gives the same flag, while repeating it
    // emits nothing.
    if (!old.isValid() || updateShouldNotify(old.toBool(), flat)) emit instance()->flatChanged(subtree);
}

void NuvexCardFlatScope::clear(QWidget* subtree)
{
    if (!subtree) return;
    // An invalid QVariant removes the dynamic property, so flatOf goes back to what the parents
    // say.
    subtree->setProperty(kFlatProperty, QVariant());
    emit instance()->flatChanged(subtree);
}

bool NuvexCardFlatScope::flatOf(const QWidget* context)
{
    // The nearest widget with a value wins, starting at context itself: false on a panel hides
    // true on its window. A null context or no value at all gives false.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kFlatProperty);
        if (v.isValid()) return v.toBool();
    }
    return false;
}
