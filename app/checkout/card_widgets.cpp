/*
 * Paints the payment step's card and bank account pictures with QPainter and supplies the edit
 * filters for its card fields. The painted pictures share the helpers in the unnamed namespace: a
 * gradient with a sheen goes down first, then a badge and text rows placed against an inset inner
 * rectangle. SavedCardOption wraps a finished card picture and lays an overlay on it for the
 * chosen state, taking the badge's place from the picture so that frame, badge and check mark
 * agree. CardPreviewWidget instead reads its text controllers afresh at each paint and repaints
 * whenever one of them changes.
 */
#include "checkout/card_widgets.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "toolkit/animation.h"
#include "toolkit/callback.h"
#include "toolkit/glyph.h"
#include "toolkit/text_scale.h"

namespace {

// The widget is passed along for text scaling, so text must be measured and drawn with fonts made
// for the same widget or the boxes will not fit.
QFont cardFont(const QWidget* w, qreal size, int weight, std::optional<qreal> spacing = std::nullopt) {
    return toolkit::scaledFont(w, toolkit::TextStyle{size, weight, spacing});
}

// Runs the colours from the top left to the bottom right corner, then lays a white sheen over the
// same rounded path.
void fillGradient(QPainter& p, const QRectF& r, qreal radius, const QList<QColor>& colors) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    // Stops are spread evenly: three colours land at 0, 0.5 and 1. A single colour is put at 0,
    // which avoids dividing by zero.
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(colors.size() == 1 ? 0 : qreal(i) / (colors.size() - 1), colors[i]);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, g);
    QLinearGradient sheen(r.topLeft(), r.bottomRight());
    // The sheen's alpha goes from 26 of 255 (about 10 %) to nothing in the middle and back to 13
    // (about 5 %).
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    sheen.setColorAt(1, QColor(255, 255, 255, 13));
    p.fillPath(path, sheen);
}

// The box grows leftwards from its top right corner, with 8 pixels beside the text on either side
// and 3 above and below. With a right edge at 320 and text 40 wide it spans 264 to 320.
QRectF badgeBox(const QWidget* w, const QPointF& topRight, const QString& text) {
    const QFontMetricsF fm(cardFont(w, 10, 700));
    return QRectF(topRight.x() - fm.horizontalAdvance(text) - 16, topRight.y(), fm.horizontalAdvance(text) + 16, fm.height() + 6);
}

// Leaves the painter with the badge font and a white pen, so a caller sets its own font again
// before it draws more text.
void drawBadge(QPainter& p, const QWidget* w, const QPointF& topRight, const QString& text) {
    p.setFont(cardFont(w, 10, 700));
    const QRectF box = badgeBox(w, topRight, text);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, QColor(255, 255, 255, 51));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

// White at about 70 % opacity, for the small captions above the values.
const QColor kLabel(255, 255, 255, 179);

// The default badge of a card or an account picture: at the top right of its inner area.
QRectF defaultBadgeRect(const QWidget* w) {
    // These insets repeat those of both paintEvent methods that draw this badge and must change
    // together with them, because the check mark is placed by this rectangle. In a picture 340
    // wide the badge ends at x = 319 and starts at y = 19.
    const QRectF r = QRectF(w->rect()).adjusted(1, 1, -1, -1);
    return badgeBox(w, r.adjusted(20, 18, -20, -18).topRight(), AppLocalizations::of(w).defaultBadge());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CreditCardWidget::CreditCardWidget(QString brand, QString last4, QString expMonth, QString expYear, bool isDefault,
                                   QString holderName, QWidget* parent)
    : QWidget(parent), m_brand(std::move(brand)), m_last4(std::move(last4)), m_month(std::move(expMonth)),
      m_year(std::move(expYear)), m_isDefault(isDefault), m_holder(std::move(holderName)) {
    setObjectName(QStringLiteral("creditCardWidget"));
    setMinimumHeight(170);
    // The width follows the layout while the height stays at the size hint's 170.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Compares a trimmed, lower-case copy, so " Visa " and "VISA" give the same label. A brand without
// a case of its own is shown trimmed and in capitals, and an empty one falls back to the
// translated word for a card.
QString CreditCardWidget::brandLabel() const {
    const QString b = m_brand.trimmed().toLower();
    if (b.isEmpty())
        return l10n::upperCase(AppLocalizations::current().cardWord(), AppLocalizations::current().lang());
    if (b == QLatin1String("visa")) return QStringLiteral("VISA");
    if (b == QLatin1String("mastercard")) return QStringLiteral("Mastercard");
    if (b == QLatin1String("amex")) return QStringLiteral("American Express");
    if (b == QLatin1String("discover")) return QStringLiteral("Discover");
    return m_brand.trimmed().toUpper();
}

QString CreditCardWidget::numberText() const { return QStringLiteral("•••• •••• •••• ") + m_last4; }

// Pads the month to two digits and keeps the last two of the year: "7" and "2027" give "07/27",
// and a year already given as "27" is unchanged.
QString CreditCardWidget::expiryText() const {
    QString month = m_month;
    if (month.size() < 2)
        month = month.rightJustified(2, QLatin1Char('0'));
    return month + QLatin1Char('/') + m_year.right(2);
}

QSize CreditCardWidget::sizeHint() const { return {340, 170}; }

QRectF CreditCardWidget::badgeRect() const { return m_isDefault ? defaultBadgeRect(this) : QRectF(); }

// The background must come first, since everything after it is drawn on top. The top and middle
// texts are aligned within the whole inner rectangle, while the two bottom rows are measured up
// from its lower edge.
void CreditCardWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel is kept free all round so that the antialiased edge is not cut off at the widget's
    // border.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QString brand = m_brand.trimmed().toLower();
    fillGradient(p, r, 16, checkout::cardGradient(brand, !NuvexTheme::isLight(this)));
    const QRectF in = r.adjusted(20, 18, -20, -18);
    p.setPen(Qt::white);
    p.setFont(cardFont(this, 16, 800));
    p.drawText(in, Qt::AlignLeft | Qt::AlignTop, brandLabel());
    if (m_isDefault)
        drawBadge(p, this, in.topRight(), AppLocalizations::of(this).defaultBadge());
    p.setFont(cardFont(this, 18, 600, 2));
    p.drawText(in, Qt::AlignLeft | Qt::AlignVCenter, numberText());
    const QFont label = cardFont(this, 9, 500);
    const QFont value = cardFont(this, 13, 600);
    const qreal lh = QFontMetricsF(label).height();
    const qreal vh = QFontMetricsF(value).height();
    // Sized from the font heights, so larger text pushes the block upwards instead of out of the
    // card. At a height of 170 the inner area ends at 151; with rows of 12 and 17 the captions
    // start at 122 and the values at 134.
    const QRectF bottom(in.left(), in.bottom() - lh - vh, in.width(), lh + vh);
    p.setFont(label);
    p.setPen(kLabel);
    p.drawText(QRectF(bottom.left(), bottom.top(), bottom.width(), lh), Qt::AlignRight, AppLocalizations::of(this).t(QStringLiteral("card_expires")));
    if (showsHolder())
        p.drawText(QRectF(bottom.left(), bottom.top(), bottom.width(), lh), Qt::AlignLeft, AppLocalizations::of(this).t(QStringLiteral("cardholder_label")));
    p.setFont(value);
    p.setPen(Qt::white);
    const QRectF valueRow(bottom.left(), bottom.top() + lh, bottom.width(), vh);
    p.drawText(valueRow, Qt::AlignRight, expiryText());
    if (showsHolder()) {
        // A long name is cut with an ellipsis at 60 % of the row, which leaves the rest for the
        // expiry on the same line. In a card 340 wide that is about 179 of 298 pixels.
        const QString holder = QFontMetricsF(value).elidedText(m_holder.toUpper(), Qt::ElideRight, valueRow.width() * 0.6);
        p.drawText(valueRow, Qt::AlignLeft, holder);
    }
}

// ---------------------------------------------------------------------------------------------

BankAccountWidget::BankAccountWidget(QString type, QString last4, QString holder, std::optional<QString> routingNumber,
                                     bool isDefault, QWidget* parent)
    : QWidget(parent), m_type(std::move(type)), m_last4(std::move(last4)), m_holder(std::move(holder)),
      m_routing(std::move(routingNumber)), m_isDefault(isDefault) {
    setObjectName(QStringLiteral("bankAccountWidget"));
    setMinimumHeight(170);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The type codes are matched exactly as stored, in lower case; another value is shown in capitals.
QString BankAccountWidget::typeLabel() const {
    if (m_type == QLatin1String("sepa")) return AppLocalizations::of(this).sepaTab();
    if (m_type == QLatin1String("ach")) return AppLocalizations::of(this).achTab();
    if (m_type == QLatin1String("wire")) return l10n::upperCase(AppLocalizations::of(this).wireTransfer(), AppLocalizations::of(this).lang());
    return m_type.toUpper();
}

QString BankAccountWidget::numberText() const { return QStringLiteral("•••• •••• ") + m_last4; }

QString BankAccountWidget::holderText() const {
    return m_holder.isEmpty() ? QStringLiteral("–") : m_holder.toUpper();
}

// A missing and an empty number both give no line, so a caption never stands without its value. A
// wire account's number is captioned as a bank code, that of the other types as a routing number.
std::optional<std::pair<QString, QString>> BankAccountWidget::codeLine() const {
    if (!m_routing || m_routing->isEmpty())
        return std::nullopt;
    return std::make_pair(m_type == QLatin1String("wire") ? QStringLiteral("SWIFT / BIC") : l10n::upperCase(AppLocalizations::current().routingLabel(), AppLocalizations::current().lang()),
                          *m_routing);
}

QSize BankAccountWidget::sizeHint() const { return {340, 170}; }

QRectF BankAccountWidget::badgeRect() const { return m_isDefault ? defaultBadgeRect(this) : QRectF(); }

// Follows the card picture's layout, with the gradient chosen by account type; a type other than
// sepa or ach gets the red one.
void BankAccountWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QList<QColor> colors;
    if (m_type == QLatin1String("sepa"))
        colors = {QColor(0x4A, 0x14, 0x8C), QColor(0x7B, 0x1F, 0xA2), QColor(0xAB, 0x47, 0xBC)};
    else if (m_type == QLatin1String("ach"))
        colors = {QColor(0x00, 0x4D, 0x40), QColor(0x00, 0x79, 0x6B), QColor(0x26, 0xA6, 0x9A)};
    else
        colors = {QColor(0xB7, 0x1C, 0x1C), QColor(0xD3, 0x2F, 0x2F), QColor(0xEF, 0x53, 0x50)};
    fillGradient(p, r, 16, colors);
    const QRectF in = r.adjusted(20, 18, -20, -18);
    p.setPen(Qt::white);
    p.setFont(cardFont(this, 15, 800));
    p.drawText(in, Qt::AlignLeft | Qt::AlignTop, typeLabel());
    if (m_isDefault)
        drawBadge(p, this, in.topRight(), AppLocalizations::of(this).defaultBadge());
    p.setFont(cardFont(this, 18, 600, 2));
    p.drawText(in, Qt::AlignLeft | Qt::AlignVCenter, numberText());
    const QFont label = cardFont(this, 9, 500);
    const QFont value = cardFont(this, 13, 600);
    const qreal lh = QFontMetricsF(label).height();
    const qreal vh = QFontMetricsF(value).height();
    const QRectF labelRow(in.left(), in.bottom() - lh - vh, in.width(), lh);
    const QRectF valueRow(in.left(), in.bottom() - vh, in.width(), vh);
    p.setFont(label);
    p.setPen(kLabel);
    p.drawText(labelRow, Qt::AlignLeft, l10n::upperCase(AppLocalizations::of(this).accountHolder(), this));
    // Read once and used for both rows, so that the caption and its number appear or stay away
    // together.
    const auto code = codeLine();
    if (code)
        p.drawText(labelRow, Qt::AlignRight, code->first);
    p.setFont(value);
    p.setPen(Qt::white);
    p.drawText(valueRow, Qt::AlignLeft, QFontMetricsF(value).elidedText(holderText(), Qt::ElideRight, valueRow.width() * 0.6));
    if (code)
        p.drawText(valueRow, Qt::AlignRight, code->second);
}

// ---------------------------------------------------------------------------------------------

class SavedCardOption::Overlay : public QWidget {
public:
    // A child widget is needed because the option's own painting would lie beneath the card
    // picture. Mouse events pass through it, and the plain owner pointer holds because the owner
    // is also the parent and deletes it.
    explicit Overlay(SavedCardOption* owner) : QWidget(owner), m_owner(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_owner->m_selected)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 153), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
        // The owner's coordinates can be used here unchanged because resizeEvent keeps the overlay
        // exactly over the owner's area.
        const QRectF dot = m_owner->tickRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4C, 0xAF, 0x50));
        p.drawEllipse(dot);
        toolkit::Glyph(toolkit::Glyph::Check).paint(p, dot, 14, Qt::white);
    }

private:
    SavedCardOption* m_owner;
};

// The layout makes the picture a child of the option, and the picture lets mouse events through so
// that a tap reaches the option itself. The selected state is fixed here; showing another choice
// takes a new option.
SavedCardOption::SavedCardOption(CreditCardWidget* visual, bool selected, std::function<void()> onTap, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_visual(visual), m_selected(selected), m_onTap(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(visual);
    visual->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay = new Overlay(this);
    // Kept above the picture, or the frame and the check mark would be hidden by it.
    m_overlay->raise();
}

// Works in two steps: ask the picture for its badge rectangle, then move that into the host's
// coordinates. The picture must be a direct child of the host, since only its own position is
// added.
QRectF tickBesideDefaultBadge(const QWidget* picture, qreal hostWidth, qreal size) {
    QRectF badge;
    if (const auto* card = qobject_cast<const CreditCardWidget*>(picture))
        badge = card->badgeRect();
    else if (const auto* account = qobject_cast<const BankAccountWidget*>(picture))
        badge = account->badgeRect();
    // Reached without a default badge or with another kind of widget. A mark of 22 in a host 340
    // wide then starts at x = 308, 10 from the top and right edges.
    if (badge.isEmpty())
        return QRectF(hostWidth - size - 10, 10, size, size);
    // In the badge's row, left of it.
    const QRectF inHost = badge.translated(picture->pos());
    // Leaves a gap of 8 and centres the mark on the badge's height. A badge starting at x = 264
    // puts a mark of 22 at 234.
    return QRectF(inHost.left() - 8 - size, inHost.center().y() - size / 2, size, size);
}

QRectF SavedCardOption::tickRect() const {
    if (!m_selected)
        return {};
    return tickBesideDefaultBadge(m_visual, width(), 22);
}

void SavedCardOption::onTap() { toolkit::invokeHandler(m_onTap); }

void SavedCardOption::resizeEvent(QResizeEvent* e) {
    toolkit::InteractiveWidget::resizeEvent(e);
    // The overlay is not in the layout, so it has to be sized by hand on each resize.
    m_overlay->setGeometry(rect());
}

// ---------------------------------------------------------------------------------------------

CardPreviewWidget::CardPreviewWidget(NuvexTextController* number, NuvexTextController* expiry,
                                     NuvexTextController* holder, QWidget* parent)
    : QWidget(parent), m_number(number), m_expiry(expiry), m_holder(holder) {
    setObjectName(QStringLiteral("cardPreview"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Null controllers are tolerated here and in the text getters. Using the widget as the
    // connection's context ends the connection when the preview is destroyed.
    for (NuvexTextController* c : {number, expiry, holder})
        if (c)
            connect(c, &NuvexTextController::textChanged, this, qOverload<>(&QWidget::update));
}

// The number field holds blanks between its groups; they are taken out so that detection sees the
// digits alone.
QString CardPreviewWidget::brand() const {
    QString digits = m_number ? m_number->text() : QString();
    digits.remove(QLatin1Char(' '));
    return checkout::detectCardBrand(digits);
}

QString CardPreviewWidget::numberText() const { return checkout::maskedCardNumber(m_number ? m_number->text() : QString()); }

// An empty field shows a translated placeholder, unlike a typed name not put in capitals here.
QString CardPreviewWidget::holderText() const {
    const QString holder = m_holder ? m_holder->text() : QString();
    return holder.isEmpty() ? AppLocalizations::of(this).cardholderName() : holder.toUpper();
}

QString CardPreviewWidget::expiryText() const {
    const QString expiry = m_expiry ? m_expiry->text() : QString();
    return expiry.isEmpty() ? QStringLiteral("MM/YY") : expiry;
}

QSize CardPreviewWidget::sizeHint() const { return {340, height}; }

// The entrance runs once, at the first show; hiding and showing again leaves the card as it is.
// The callback checks its guarded pointer because the preview may be destroyed while the animation
// runs.
void CardPreviewWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    QPointer<CardPreviewWidget> self(this);
    toolkit::animate(this, entranceMs, toolkit::curves::easeOutCubic(), [self](qreal t) {
        if (!self)
            return;
        self->m_t = t;
        self->update();
    });
}

void CardPreviewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_t;
    // Progress 0 is fully transparent, so nothing is visible until the entrance has begun.
    p.setOpacity(t);
    // Perspective tilt about the horizontal centre line, settling as t reaches 1.
    const qreal angle = 0.1 * (1 - t);
    // This is the class constant 200, which hides QWidget::height(); the constructor fixes the
    // widget to the same value.
    const qreal cy = height / 2.0;
    // The third number of the second row makes the perspective: points above the centre line are
    // divided by slightly more than 1 and so shrink. At t = 0 the angle is 0.1 radians and the top
    // edge, 100 above the centre, shrinks by about 1 %.
    QTransform tilt(1, 0, 0, 0, std::cos(angle), -0.001 * std::sin(angle), 0, 0, 1);
    // Qt applies the leftmost factor first: move the centre line to the origin, tilt, then move
    // back with a drop of up to 20 pixels. At t = 0.5 the drop is 10, and at t = 1 the whole
    // product is the identity.
    QTransform transform = QTransform::fromTranslate(0, -cy) * tilt * QTransform::fromTranslate(0, cy + 20 * (1 - t));
    p.setTransform(transform);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    fillGradient(p, r, 25, checkout::cardGradient(brand(), !NuvexTheme::isLight(this)));
    const QRectF in = r.adjusted(24, 24, -24, -24);
    checkout_ui::icon(checkout_ui::Icon::CardOutline).paint(p, QRectF(in.left(), in.top() - 5, 40, 40), 40, Qt::white);
    drawBadge(p, this, in.topRight(), brand().toUpper());
    QFont mono = cardFont(this, 22, 500, 2);
    mono.setFamily(QStringLiteral("Courier"));
    // The hint asks for another fixed-width font where Courier is not installed, so the digits
    // keep their places as the number is typed.
    mono.setStyleHint(QFont::Monospace);
    p.setFont(mono);
    p.setPen(Qt::white);
    const qreal numberTop = in.top() + 62;
    p.drawText(QRectF(in.left(), numberTop, in.width(), 30), Qt::AlignLeft | Qt::AlignVCenter, numberText());
    const QFont label = cardFont(this, 9, 500);
    const QFont value = cardFont(this, 13, 600);
    const qreal lh = QFontMetricsF(label).height();
    const qreal vh = QFontMetricsF(value).height();
    const QRectF labelRow(in.left(), in.bottom() - lh - vh, in.width(), lh);
    const QRectF valueRow(in.left(), in.bottom() - vh, in.width(), vh);
    p.setFont(label);
    p.setPen(kLabel);
    p.drawText(labelRow, Qt::AlignLeft, AppLocalizations::of(this).t(QStringLiteral("cardholder_label")));
    p.drawText(labelRow, Qt::AlignRight, AppLocalizations::of(this).validThru());
    p.setFont(value);
    p.setPen(Qt::white);
    p.drawText(valueRow, Qt::AlignLeft, QFontMetricsF(value).elidedText(holderText(), Qt::ElideRight, valueRow.width() * 0.65));
    p.drawText(valueRow, Qt::AlignRight, expiryText());
}

// ---------------------------------------------------------------------------------------------

namespace CardInputFormatters {

// Formats the edited text as a whole and does not look at the text before the edit.
NuvexInputFormatter cardNumber() {
    return [](const QString&, const QString& after) { return checkout::formatCardNumber(after); };
}

NuvexInputFormatter expiryDate() {
    return [](const QString& before, const QString& after) {
        const QString result = checkout::formatExpiry(after);
        // Deleting the "/" alone would bring it straight back: take the digit before it instead.
        if (after.size() < before.size() && result == before) {
            // For example "12/" before and "12" after: the slash returns, so the result equals the
            // old text. The digits "12" are then cut to "1" and formatted again, and the backspace
            // has an effect.
            QString digits = checkout::formatExpiry(after);
            digits.remove(QLatin1Char('/'));
            digits.chop(1);
            return checkout::formatExpiry(digits);
        }
        return result;
    };
}

// Cuts from the end: with n = 4, an edit that gives "12345" leaves "1234".
NuvexInputFormatter lengthLimit(int n) {
    return [n](const QString&, const QString& after) { return after.size() > n ? after.left(n) : after; };
}

}  // namespace CardInputFormatters
