/*
 * Draws one order as a card and lets the user swipe it away. OrderCard takes prepared texts and an
 * order record, derives the status badge from the record, and lays out a header, a few item rows
 * and a footer from small self-painting widgets. The view button, the keyboard and accessiblePress
 * lead to the same handler. SwipeToHideOrder wraps a child widget: a triggered swipe starts an
 * animation that fades it and shrinks its height, and the owner's hide handler is called once that
 * has ended.
 */
#include "orders/order_card.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "kit/nuvex_button.h"
#include "kit/nuvex_swipe_action.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/status_words.h"
#include "l10n/language_names.h"
#include "services/record_readers.h"
#include "utils/money.h"
#include "toolkit/animation.h"
#include "toolkit/painting.h"
#include "toolkit/callback.h"

namespace {
// Shared by the card's fill, border, shadow and focus ring. The swipe wrapper below sets the same
// 25 as its own number, so the two have to change together.
constexpr qreal kCardRadius = 25;

// Lines of text broken at the width (the first one when the width is not known yet).
QList<QTextLine> lineHeights(QTextLayout& layout, qreal width) {
    // The lines are handles into the caller's layout, so they may be used only while that layout
    // lives. Any text option must be set before this call, because the breaking happens here.
    QList<QTextLine> lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A width of zero or less, as before the first layout pass, is raised to 1 px.
        line.setLineWidth(std::max<qreal>(1, width));
        lines << line;
    }
    layout.endLayout();
    return lines;
}

// Up to 12 significant digits without trailing zeros: 3.5 gives "3.5", 2.0 gives "2", and a sum
// such as 0.1 + 0.2 gives "0.3".
QString quantityText(const orders::OrderItem& item) { return QString::number(item.quantity, 'g', 12); }

// One item: a grey bullet, the name with its quantity, and the price at the right.
class OrderItemRow : public QWidget {
public:
    OrderItemRow(QString name, QString price, QWidget* parent) : QWidget(parent), m_name(std::move(name)), m_price(std::move(price)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font(14, 400)).height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont body = font(14, 400);
        const QFont price = font(14, 500);
        const QString bullet = QStringLiteral("• ");
        const qreal bulletWidth = QFontMetricsF(body).horizontalAdvance(bullet);
        // The price is measured first and keeps its full width; the name gets what is left and is
        // the part that gets shortened. In a 300 px row with an 8 px bullet and a 50 px price, the
        // name has 300 - 8 - 50 - 12 = 230 px. The extra 1 px on bullet and price keeps rounding
        // from cutting them.
        const qreal priceWidth = QFontMetricsF(price).horizontalAdvance(m_price);
        toolkit::drawElidedText(p, QRectF(0, 0, bulletWidth + 1, height()), bullet, body, NuvexTheme::hintColor(this, 0.5),
                                Qt::AlignLeft | Qt::AlignVCenter);
        toolkit::drawElidedText(p, QRectF(bulletWidth, 0, width() - bulletWidth - priceWidth - 12, height()), m_name, body,
                                NuvexTheme::textColor(this), Qt::AlignLeft | Qt::AlignVCenter);
        toolkit::drawElidedText(p, QRectF(width() - priceWidth - 1, 0, priceWidth + 1, height()), m_price, price,
                                NuvexTheme::textColor(this), Qt::AlignRight | Qt::AlignVCenter);
    }

private:
    QFont font(qreal size, int weight) const { return toolkit::scaledFont(this, toolkit::TextStyle{size, weight, {}, 0}); }
    QString m_name, m_price;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// OrdersText

OrdersText::OrdersText(QString text, toolkit::TextStyle style, Tone tone, QWidget* parent, bool wrap,
                       Qt::Alignment alignment, bool italic)
    : QWidget(parent), m_text(std::move(text)), m_style(style), m_tone(std::move(tone)), m_wrap(wrap),
      m_alignment(alignment), m_italic(italic) {
    // Clicks pass through the text to the widget below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only wrapped text has a height that depends on its width; a single line is shortened
    // instead.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

OrdersText::Tone OrdersText::ink() {
    // A tone is a function of the widget rather than a stored colour, so the theme is asked when
    // the tone is called and not when the text is created. fixed() below ignores the widget and
    // returns the same colour each time.
    return [](const QWidget* w) { return NuvexTheme::textColor(w); };
}

OrdersText::Tone OrdersText::hint(qreal opacity) {
    return [opacity](const QWidget* w) { return NuvexTheme::hintColor(w, opacity); };
}

OrdersText::Tone OrdersText::fixed(QColor color) {
    return [color](const QWidget*) { return color; };
}

QFont OrdersText::textFont() const {
    QFont font = toolkit::scaledFont(this, m_style);
    font.setItalic(m_italic);
    return font;
}

QSize OrdersText::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    // The real width is unknown here, so wrapped text proposes 240 px and the height it would need
    // there. A single line asks for its measured width rounded up plus 2 px, which keeps it from
    // being shortened by a fraction of a pixel.
    if (m_wrap)
        return QSize(240, heightForWidth(240));
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 2, int(std::ceil(metrics.height())));
}

QSize OrdersText::minimumSizeHint() const {
    const QFontMetricsF metrics(textFont());
    // A single line may shrink to 40 px, but a shorter text never asks for more than its own
    // width: 300 px of text gives 40, 25 px gives 25.
    return QSize(m_wrap ? 40 : std::min(sizeHint().width(), 40), int(std::ceil(metrics.height())));
}

int OrdersText::heightForWidth(int width) const {
    if (!m_wrap)
        return sizeHint().height();
    QTextLayout layout(m_text, textFont());
    const QList<QTextLine> lines = lineHeights(layout, width);
    const qreal lineHeight = QFontMetricsF(textFont()).height();
    // Three lines of 17.25 px give 51.75, rounded up to 52. At least one line is counted, so an
    // empty text still keeps its row. paintEvent breaks and stacks the lines with the same helper
    // and line height, and the two must stay in step or the last line would be cut off.
    return int(std::ceil(std::max<qsizetype>(1, lines.size()) * lineHeight));
}

void OrdersText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color());
    const QFont font = textFont();
    p.setFont(font);
    if (!m_wrap) {
        toolkit::drawElidedText(p, QRectF(rect()), m_text, font, color(), m_alignment);
        return;
    }
    QTextLayout layout(m_text, font);
    QTextOption option;
    // The text option handles horizontal alignment only; wrapped text starts at the top whatever
    // the vertical flag says.
    option.setAlignment(m_alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const QList<QTextLine> lines = lineHeights(layout, width());
    const qreal lineHeight = QFontMetricsF(font).height();
    qreal y = 0;
    // The loop variable is a copy, but it still refers to the line inside the layout, so
    // setPosition moves the line that draw() paints.
    for (QTextLine line : lines) {
        line.setPosition(QPointF(0, y));
        y += lineHeight;
    }
    layout.draw(&p, QPointF(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Status badge

OrderStatusBadge::OrderStatusBadge(OrderBadge badge, QWidget* parent) : QWidget(parent), m_badge(std::move(badge)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_badge.text);
}

QSize OrderStatusBadge::sizeHint() const {
    const QFont font = toolkit::scaledFont(this, toolkit::TextStyle{12, 600, {}, 0});
    const QFontMetricsF metrics(font);
    // The taller of icon and text, plus 6 px above and below: 15 px of text gives 16 + 12 = 28.
    const qreal height = std::max<qreal>(16, metrics.height()) + 12;
    // Left margin, icon, gap, text, right margin: 60 px of text gives 12 + 16 + 4 + 60 + 12 = 104.
    // paintEvent repeats these numbers, so a change here has to be made there too.
    return QSize(int(std::ceil(12 + 16 + 4 + metrics.horizontalAdvance(m_badge.text) + 12)), int(std::ceil(height)));
}

void OrderStatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    toolkit::fillRoundedRect(p, box, box.height() / 2, NuvexTheme::withOpacity(m_badge.color, 0.1));
    paintOrderIcon(p, QRectF(12, (box.height() - 16) / 2, 16, 16), 16, m_badge.icon, m_badge.color);
    const QFont font = toolkit::scaledFont(this, toolkit::TextStyle{12, 600, {}, 0});
    // The text starts at 32, after margin, icon and gap. The right margin is 11 rather than the 12
    // of sizeHint, which leaves 1 px to spare so that rounding does not shorten the text.
    toolkit::drawElidedText(p, QRectF(32, 0, box.width() - 32 - 11, box.height()), m_badge.text, font, m_badge.color,
                            Qt::AlignLeft | Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------------------------
// Card

OrderBadge OrderCard::badgeFor(const orders::OrderRecord& order, const QWidget* context) {
    const AppLocalizations& l10n = context ? AppLocalizations::of(context) : AppLocalizations::current();
    // An order without a status counts as pending. The spelling received is kept beside the
    // lower-case copy: the comparisons use the copy, so "Shipped" and "shipped" give the same
    // badge, while the fallback at the end passes on the word as it came.
    const QString received = order.statusAsSent.isEmpty() ? QStringLiteral("pending") : order.statusAsSent;
    const QString status = received.toLower();
    // Paid as the order's sheet reads it, so that the card and the sheet name one state.
    const bool paid = order.isPaid();
    // The status words in the user's language, written in capitals as the card shows them.
    if (status == QLatin1String("completed") || status == QLatin1String("delivered"))
        return {l10n::upperCase(l10n.delivered(), l10n.lang()), OrderIcon::CheckCircle, green()};
    if (status == QLatin1String("succeeded"))
        return {l10n.statusPaymentSuccessful(), OrderIcon::CreditCard, green()};
    // The one status whose badge also depends on payment: paid shows the green seal, unpaid the
    // orange clock. No status word is tested twice in this chain, so the order of the tests does
    // not affect the result.
    if (status == QLatin1String("confirmed"))
        return paid ? OrderBadge{l10n::upperCase(l10n.paid(), l10n.lang()), OrderIcon::Seal, green()}
                    : OrderBadge{l10n.statusAwaitingPayment(), OrderIcon::Clock, orange()};
    if (status == QLatin1String("accepted"))
        return {l10n::upperCase(l10n.accepted(), l10n.lang()), OrderIcon::ThumbUp, blue()};
    if (status == QLatin1String("ready_for_pickup"))
        return {l10n.statusReadyForPickup(), OrderIcon::Box, teal()};
    // At the door the buyer is asked for the hand-over code: the card says why, as the sheet does.
    if (status == QLatin1String("buyer_check_in"))
        return {l10n::upperCase(l10n.driverArrived(), l10n.lang()), OrderIcon::Flag, blue()};
    if (status == QLatin1String("in_transit") || status == QLatin1String("shipped"))
        return {l10n::upperCase(l10n.shipped(), l10n.lang()), OrderIcon::Box, blue()};
    if (status == QLatin1String("pending"))
        return {l10n::upperCase(l10n.processing(), l10n.lang()), OrderIcon::Clock, orange()};
    if (status == QLatin1String("awaiting") || status == QLatin1String("approval_requested"))
        return {l10n.statusAwaitingApproval(), OrderIcon::Clock, orange()};
    if (status == QLatin1String("payment_failed"))
        return {l10n.statusPaymentFailed(), OrderIcon::ErrorCircle, red()};
    if (status == QLatin1String("cancelled") || status == QLatin1String("canceled"))
        return {l10n::upperCase(l10n.cancelled(), l10n.lang()), OrderIcon::CancelCircle, red()};
    if (status == QLatin1String("refunded"))
        return {l10n::upperCase(l10n.statusRefunded(), l10n.lang()), OrderIcon::Refund, purple()};
    // A bank-transfer order waits for the buyer's transfer.
    if (status == QLatin1String("waiting"))
        return {l10n.statusAwaitingPayment(), OrderIcon::Clock, orange()};
    if (status == QLatin1String("processing"))
        return {l10n::upperCase(l10n.processing(), l10n.lang()), OrderIcon::Clock, orange()};
    if (status == QLatin1String("paid"))
        return {l10n::upperCase(l10n.paid(), l10n.lang()), OrderIcon::Seal, green()};
    if (status == QLatin1String("ready"))
        return {l10n::statusWordUpper(l10n, status), OrderIcon::Box, teal()};
    if (status == QLatin1String("picked_up"))
        return {l10n::statusWordUpper(l10n, status), OrderIcon::Box, blue()};
    if (status == QLatin1String("failed"))
        return {l10n::statusWordUpper(l10n, status), OrderIcon::ErrorCircle, red()};
    if (status == QLatin1String("rejected"))
        return {l10n::statusWordUpper(l10n, status), OrderIcon::CancelCircle, red()};
    // Closed unpaid at its deadline: ended, but by nobody's refusal.
    if (status == QLatin1String("closed"))
        return {l10n::statusWordUpper(l10n, status), OrderIcon::CancelCircle, grey()};
    // A status this program does not know yet: its own words, marked as unknown.
    return {l10n::statusWordUpper(l10n, received), OrderIcon::QuestionCircle, grey()};
}

// Builds the whole card once, from top to bottom. The texts shown are also kept in members, and
// the accessible name at the end is put together from them, so they have to be filled in first.
OrderCard::OrderCard(OrderCardTexts texts, bool dark, orders::OrderRecord order, std::function<void()> onViewDetails,
                     QWidget* parent)
    : QWidget(parent), m_order(std::move(order)), m_dark(dark) {
    setObjectName(QStringLiteral("OrderCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    // Headline, date and total are moved out of texts one by one; texts.money stays in place
    // because the item rows below still call it.
    m_headline = std::move(texts.headline);
    m_date = std::move(texts.date);
    m_badge = badgeFor(m_order, parent ? parent : this);
    m_total = std::move(texts.total);

    auto* column = new QVBoxLayout(this);
    // 20 px inside the card, which is drawn 2 px in from the sides and 4 px up from the bottom for
    // its shadow.
    column->setContentsMargins(22, 21, 22, 24);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new OrdersText(m_headline, {16, 700, {}, 0}, OrdersText::ink(), this));
    if (!m_date.isEmpty())
        titles->addWidget(new OrdersText(m_date, {14, 400, {}, 0}, OrdersText::hint(0.55), this));
    header->addLayout(titles, 1);
    header->addWidget(new OrderStatusBadge(m_badge, this), 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(16);

    const QList<orders::OrderItem>& items = m_order.items;
    if (!items.isEmpty()) {
        m_itemsTitle = l10n.itemsCount(items.size());
        column->addWidget(new OrdersText(m_itemsTitle, {14, 600, {}, 0}, OrdersText::ink(), this));
        column->addSpacing(8);
        // At most three items get a row and the rest are only counted: with five items, three rows
        // are followed by a line for 5 - 3 = 2 more.
        for (qsizetype i = 0; i < std::min<qsizetype>(3, items.size()); ++i) {
            const orders::OrderItem& item = items.at(i);
            const QString name = item.name.isEmpty() ? l10n.unknownProduct() : item.name;
            // "Young Edam 3.5 kg" and what the line costs: the quantity in its unit (the order's
            // unit when the item names none), the line's total rather than the price of one unit.
            QString unit = item.unit;
            // The order's unit is borrowed only when there is a single item. With several items it
            // could belong to another one, so a missing unit stays missing.
            if (unit.isEmpty() && items.size() == 1)
                unit = m_order.quantityUnit;
            const QString line = name + QStringLiteral(" ") + quantityText(item) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
            // Without a money formatter the price is left empty and the row shows the name alone.
            const QString price = texts.money ? texts.money(item.lineTotal) : QString();
            m_itemLines << QStringLiteral("• ") + line;
            m_itemPrices << price;
            column->addWidget(new OrderItemRow(line, price, this));
        }
        if (items.size() > 3) {
            m_more = AppLocalizations::of(this).moreItemsCount(items.size() - 3);
            column->addSpacing(4);
            column->addWidget(new OrdersText(m_more, {12, 400, {}, 0}, OrdersText::hint(0.55), this, false,
                                             Qt::AlignLeft | Qt::AlignVCenter, true));
        }
        column->addSpacing(16);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    totals->addWidget(new OrdersText(l10n.total(), {14, 400, {}, 0}, OrdersText::hint(0.55), this));
    totals->addWidget(new OrdersText(m_total, {18, 700, {}, 0}, OrdersText::ink(), this));
    footer->addLayout(totals, 1);
    // Copied before the next line moves the handler into the button. The copy serves the keyboard
    // and accessiblePress; in the other order it would be empty.
    m_onOpen = onViewDetails;
    m_viewDetails = new NuvexButton({.label = l10n.viewDetails(), .onPressed = std::move(onViewDetails), .height = 48}, this);
    m_viewDetails->setObjectName(QStringLiteral("viewOrderDetails_") + QString::number(m_order.id));
    // The card is the keyboard's stop for the order; the button, for the pointer, says which order.
    m_viewDetails->setFocusPolicy(Qt::NoFocus);
    m_viewDetails->setAccessibleName(l10n.viewDetails() + QStringLiteral(", ") + m_headline);
    footer->addWidget(m_viewDetails, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    setFocusPolicy(Qt::StrongFocus);
    // Read out as headline, status and total, then the date if there is one.
    QStringList name{m_headline, m_badge.text, l10n.total() + QStringLiteral(" ") + m_total};
    if (!m_date.isEmpty())
        name << m_date;
    setAccessibleName(name.join(QStringLiteral(", ")));
}

void OrderCard::accessiblePress() {
    if (m_onOpen)
        toolkit::invokeHandler(m_onOpen);
}

void OrderCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the number pad arrives with the keypad modifier, so that one is let through.
        // With Ctrl, Shift or Alt held, the key goes on to the base class, which leaves it for the
        // parent.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            accessiblePress();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void OrderCard::focusInEvent(QFocusEvent* event) {
    // The ring shows for the keyboard's focus, not for a click.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason || event->reason() == Qt::OtherFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void OrderCard::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void OrderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // These insets and the layout margins in the constructor belong together: 2, 1 and 4 px here
    // plus 20 px of padding make the 22, 21 and 24 there. A 400 x 200 widget gets a card of 396 x
    // 195. The widest shadow layer reaches 1.5 px out at the sides and 3.6 px below, so it fits in
    // the space left free.
    const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -4);
    // A faint shadow under the card.
    for (int i = 3; i >= 1; --i)
        toolkit::fillRoundedRect(p, card.adjusted(-i * 0.5, i * 0.8, i * 0.5, i * 1.2), kCardRadius + i,
                                 QColor(0, 0, 0, m_dark ? 0 : 6));
    toolkit::fillRoundedRect(p, card, kCardRadius, m_dark ? QColor(Qt::black) : QColor(Qt::white));
    // On the black page a black card needs its edge to stand out.
    toolkit::strokeRoundedRect(p, card, kCardRadius, 1, NuvexTheme::withOpacity(m_dark ? QColor(Qt::white) : QColor(Qt::black),
                                                                                 m_dark ? 0.12 : 0.05));
    // Both are needed: the flag remembers how the focus arrived, and hasFocus tells whether it is
    // still here.
    if (hasFocus() && m_keyboardFocus)
        toolkit::paintFocusRing(p, card.adjusted(1, 1, -1, -1), kCardRadius, NuvexTheme::ink(this));
}

// ---------------------------------------------------------------------------------------------
// Swipe to hide

SwipeToHideOrder::SwipeToHideOrder(bool isDark, std::function<void()> onHide, QWidget* child, QWidget* parent)
    : QWidget(parent), m_onHide(std::move(onHide)) {
    setObjectName(QStringLiteral("SwipeToHideOrder"));
    NuvexSwipeSpec hide;
    hide.icon = toolkit::Glyph(orderIconAsQIcon(OrderIcon::CancelCircleFilled));
    hide.label = QStringLiteral("Hide");
    hide.color = QColor(0xC8, 0x00, 0x00);
    // The swipe widget holds this callback, so it gets a weak pointer and does nothing once the
    // wrapper is gone.
    QPointer<SwipeToHideOrder> self = this;
    hide.onTriggered = [self] {
        if (self)
            self->collapse();
    };
    NuvexSwipeActionParams params;
    params.trailing = hide;
    params.threshold = 92;
    params.borderRadius = 25;
    // The 16 px gap below the card is part of the swipe's own margin, so it shrinks away with the
    // card instead of staying behind as an empty strip.
    params.margin = QMarginsF(0, 0, 0, 16);
    params.backgroundColor = isDark ? QColor(Qt::black) : QColor(Qt::white);
    m_swipe = new NuvexSwipeAction(child, params, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The controller runs linearly because height and opacity each apply their own curve to the
    // same value.
    m_collapseController = new toolkit::AnimationController(collapseMs, toolkit::curves::linear(), this);
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(1.0);
    // An enabled effect makes the widget paint through an off-screen image, so it stays off until
    // the fade begins.
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);
    connect(m_collapseController, &toolkit::AnimationController::valueChanged, this, [this] { applyCollapse(); });
    connect(m_collapseController, &toolkit::AnimationController::finished, this, [this] {
        // Only a run started by collapse() may report the order as hidden.
        if (!m_collapsing)
            return;
        // Told after the swipe's own handling has returned, so the owner may drop this card.
        QPointer<SwipeToHideOrder> guard = this;
        QMetaObject::invokeMethod(this, [guard] {
            // Checked again when the queued call runs, since the wrapper may have been deleted or
            // hidden in between; in both cases the handler is not called.
            if (guard && guard->isVisible())
                toolkit::invokeHandler(guard->m_onHide);
        }, Qt::QueuedConnection);
    });
}

SwipeToHideOrder::~SwipeToHideOrder() = default;

qreal SwipeToHideOrder::heightFactor() const {
    // At animation value 0 the factor is 1 and the full height shows; at 1 it is 0. The curve
    // starts slowly, so the height drops mostly towards the end.
    static const QEasingCurve easeInCubic = toolkit::curves::cubic(0.55, 0.055, 0.675, 0.19);
    return 1.0 - easeInCubic.valueForProgress(m_collapseController->value());
}

qreal SwipeToHideOrder::opacity() const {
    return 1.0 - toolkit::curves::easeIn().valueForProgress(m_collapseController->value());
}

void SwipeToHideOrder::collapse() {
    // Set before the animation starts, because the finished handler ignores a run without this
    // flag.
    m_collapsing = true;
    m_collapseController->forward();
}

// Runs on each animation step. updateGeometry makes the surrounding layout ask for the reduced
// height, and the direct call to resizeEvent places the swipe again without waiting for that
// layout. The null event is allowed because resizeEvent does not use its argument.
void SwipeToHideOrder::applyCollapse() {
    m_effect->setOpacity(opacity());
    m_effect->setEnabled(opacity() < 1.0);
    updateGeometry();
    resizeEvent(nullptr);
}

QSize SwipeToHideOrder::sizeHint() const {
    const QSize full = m_swipe->sizeHint();
    // A swipe 216 px high at a factor of 0.5 asks for 108 px, and for 0 at the end, so the cards
    // below move up as it closes.
    return QSize(full.width(), int(std::round(full.height() * heightFactor())));
}

// The minimum height follows the collapse as well; a fixed minimum would stop the card from
// closing completely. The width may go down to zero.
QSize SwipeToHideOrder::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

int SwipeToHideOrder::heightForWidth(int width) const {
    // The swipe's height at this width is preferred, with its size hint as the fallback.
    // resizeEvent chooses in the same way but without the factor.
    const int full = m_swipe->hasHeightForWidth() ? m_swipe->heightForWidth(width) : m_swipe->sizeHint().height();
    return int(std::round(full * heightFactor()));
}

void SwipeToHideOrder::resizeEvent(QResizeEvent*) {
    // Anchored at the top: the swipe keeps its full height and is cut off below.
    const int full = m_swipe->hasHeightForWidth() ? m_swipe->heightForWidth(width()) : m_swipe->sizeHint().height();
    // The swipe is given its unscaled height although this widget may be lower, and Qt clips a
    // child to its parent. At 108 of 216 px the top half shows undistorted, rather than the card's
    // content being squeezed.
    m_swipe->setGeometry(0, 0, width(), full);
}
