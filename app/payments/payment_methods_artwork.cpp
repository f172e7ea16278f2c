/*
 * Paints two dark, card-shaped pictures with QPainter, one for a payment card and one for a bank
 * account, from values fixed at construction. Both paint events take the same path: paintShell
 * lays down shadow, body, pattern and border, then the content is anchored to an inset of the
 * body, with the masked number hanging above a row at the bottom. The geometry follows from the
 * widget's width alone, so bodyRect and heightFor have to share the same margins and ratio.
 * Several helpers repeat the same font size, weight and spacing, and a change to one copy has to
 * reach the others.
 */
#include "payments/payment_methods_artwork.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "kit/nuvex_theme.h"
#include "toolkit/text_scale.h"

namespace payart {
namespace {

// Room around the body for its drop shadow (offset 12 down, blur 30, spread -4).
constexpr qreal kSide = 8;
constexpr qreal kTop = 2;
// The lowest shadow layer ends 12 + 8.6 = 20.6 below the body (see paintShell), so 22 keeps it
// inside the widget. A larger offset or spread needs more room here.
constexpr qreal kBottom = 22;
constexpr qreal kInsetX = 22;
constexpr qreal kInsetY = 20;

QColor white(qreal opacity) { return NuvexTheme::withOpacity(QColor(Qt::white), opacity); }

// spacing is in pixels, and zero leaves the font's own spacing alone. Where the mono family is not
// installed, the Monospace hint steers Qt towards another fixed-width font.
QFont artFont(const QWidget* w, qreal size, int weight, qreal spacing = 0, bool mono = false) {
    QFont f = toolkit::scaledFont(w, toolkit::TextStyle{size, weight, {}});
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    if (mono) {
        f.setFamily(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
    }
    return f;
}

// Uses the width only; the widget's height plays no part. At 340 wide the body is 324 by about
// 204.3 and starts at (8, 2). A widget given less height than heightFor asks for loses its lower
// edge instead of scaling.
QRectF bodyRect(const QWidget* w) {
    const qreal width = w->width() - 2 * kSide;
    return {kSide, kTop, width, width / aspectRatio};
}

// Counterpart of bodyRect: body height plus both margins, rounded up so that no fraction of a
// pixel is cut. For 340 that is 324 / 1.586 + 2 + 22 = 228.3, so 229.
int heightFor(int w) { return int(std::ceil((w - 2 * kSide) / aspectRatio + kTop + kBottom)); }

// Two sets of 45 degree lines, 14 apart along the top edge. The first set starts at -h because a
// line that begins left of the body still crosses its lower part; the second runs on to w + h for
// the same reason on the right. The ends overshoot the body, so the caller must have set a clip.
void crosshatch(QPainter& p, const QRectF& r) {
    p.setPen(QPen(white(0.035), 0.6));
    const qreal w = r.width(), h = r.height();
    for (qreal x = -h; x < w + h; x += 14)
        p.drawLine(QPointF(r.left() + x, r.top()), QPointF(r.left() + x + h, r.top() + h));
    for (qreal x = 0; x < w + h; x += 14)
        p.drawLine(QPointF(r.left() + x, r.top()), QPointF(r.left() + x - h, r.top() + h));
}

// The dots start one step in and stop short of the far edges: a body of 324 by 204 gets 17 columns
// and 11 rows.
void dotGrid(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.07));
    for (qreal x = 18; x < r.width(); x += 18)
        for (qreal y = 18; y < r.height(); y += 18)
            p.drawEllipse(QPointF(r.left() + x, r.top() + y), 1, 1);
}

// The gradient runs from corner to corner, but only the stretch between 35 % and 65 % shows. It
// rises to 5 % white in the middle and falls back, which leaves one faint diagonal band.
void shimmer(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(0.35, white(0));
    g.setColorAt(0.5, white(0.05));
    g.setColorAt(0.65, white(0));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(r, g);
}

// Body, shadow, pattern, glow and shimmer; the content is drawn by the caller afterwards (still
// clipped to the body).
void paintShell(QPainter& p, const QWidget* w, bool dotted) {
    const QRectF r = bodyRect(w);
    const bool dark = !NuvexTheme::isLight(w);
    // A soft shadow made of widening translucent layers.
    const qreal strength = dark ? 0.7 : 0.35;
    p.setPen(Qt::NoPen);
    // grow runs from -4 to 8.6 while the alpha falls to an eighth of its first value, so the
    // layers add up to a dark core with a thin rim. In the dark theme one layer goes from 0.07
    // down to 0.00875. The corner radius grows along, from 14 to 26.6.
    for (int i = 0; i < 8; ++i) {
        const qreal grow = -4 + i * 1.8;
        QColor c(0, 0, 0);
        c.setAlphaF(float(strength / 10.0 * (1.0 - i / 8.0)));
        p.setBrush(c);
        p.drawRoundedRect(r.translated(0, 12).adjusted(-grow, -grow, grow, grow), 18 + grow, 18 + grow);
    }
    QPainterPath outer;
    outer.addRoundedRect(r, 18, 18);
    p.fillPath(outer, bodyFill(!dark));
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
    // The pattern lines, the glow and the shimmer all reach past the rounded corners; this clip is
    // what keeps them in.
    p.save();
    p.setClipPath(inner);
    if (dotted)
        dotGrid(p, r);
    else
        crosshatch(p, r);
    // The disc has a radius of 100 and its centre lies 40 right of and 40 below the body's top
    // left corner (-60 + 100), so the clip cuts it at both edges.
    const QRectF glow(r.left() - 60, r.top() - 60, 200, 200);
    QRadialGradient rg(glow.center(), 100);
    rg.setColorAt(0, white(0.06));
    rg.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(rg);
    p.drawEllipse(glow);
    shimmer(p, r);
    // Drops the clip, so the border below is not cut at the inner path. What the caller draws
    // after paintShell is therefore not clipped to the body either and has to stay inside by its
    // own measurements.
    p.restore();
    p.setPen(QPen(white(dark ? 0.16 : 0.08), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 18, 18);
}

// Returns the badge's width.
qreal badge(QPainter& p, const QWidget* w, const QPointF& topRight, const QString& label, bool filled) {
    // The box grows leftwards from topRight: the text's width plus 8 on either side. The returned
    // width lets a caller place a second badge to the left of this one.
    const QFont f = artFont(w, 7, 800, 1.4);
    const QFontMetricsF fm(f);
    const QRectF box(topRight.x() - fm.horizontalAdvance(label) - 16, topRight.y(), fm.horizontalAdvance(label) + 16,
                     fm.height() + 7);
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    if (filled) {
        p.fillPath(path, white(0.1));
    } else {
        p.setPen(QPen(white(0.18), 0.5));
        // Without this, the brush left over from earlier drawing would fill the outlined badge.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setFont(f);
    p.setPen(filled ? white(0.75) : white(0.5));
    p.drawText(box, Qt::AlignCenter, label);
    return box.width();
}

void chip(QPainter& p, const QPointF& at) {
    const QRectF r(at, QSizeF(38, 28));
    p.setPen(Qt::NoPen);
    // Four growing layers, from 0.15 down to 0.0375 opaque, form a gold glow that sits 2 pixels
    // low under the chip.
    for (int i = 0; i < 4; ++i) {
        QColor c(0xD4, 0xAF, 0x37);
        c.setAlphaF(float(0.3 / 4 * (4 - i) / 2));
        p.setBrush(c);
        p.drawRoundedRect(r.translated(0, 2).adjusted(-i, -i, i, i), 5 + i, 5 + i);
    }
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0xD4, 0xAF, 0x37));
    g.setColorAt(0.5, QColor(0xEE, 0xCC, 0x60));
    g.setColorAt(1, QColor(0xB8, 0x96, 0x2E));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    QColor line(0xB8, 0x96, 0x2E);
    line.setAlphaF(0.6f);
    p.setPen(QPen(line, 0.7, Qt::SolidLine, Qt::RoundCap));
    const qreal w = r.width(), h = r.height(), x = r.left(), y = r.top();
    p.drawLine(QPointF(x, y + h / 2), QPointF(x + w, y + h / 2));
    p.drawLine(QPointF(x + w / 2, y), QPointF(x + w / 2, y + h));
    // The stubs reach in 35 % from either side, so the middle 30 % holds only the centre lines.
    for (qreal k : {0.28, 0.72}) {
        p.drawLine(QPointF(x, y + k * h), QPointF(x + 0.35 * w, y + k * h));
        p.drawLine(QPointF(x + 0.65 * w, y + k * h), QPointF(x + w, y + k * h));
    }
}

// The masked groups and the last four on one line whose bottom is `baseline`.
void cardNumber(QPainter& p, const QWidget* w, const QPointF& at, const QString& last4) {
    const QFont mask = artFont(w, 15, 300, 3.5, true);
    const QFont digits = artFont(w, 17, 600, 3.5, true);
    const QString groups = QStringLiteral("••••  ••••  ••••  ");
    p.setFont(mask);
    p.setPen(white(0.55));
    const QFontMetricsF fm(mask);
    const QFontMetricsF dm(digits);
    // The point passed in is the top left of the line, not its baseline. Both fonts share one
    // baseline, taken from the ascent of the larger digits; with their own smaller ascent the
    // bullets would sit higher than the digits.
    const qreal base = at.y() + dm.ascent();
    p.drawText(QPointF(at.x(), base), groups);
    p.setFont(digits);
    p.setPen(Qt::white);
    // The digits start where the bullets end, measured in the bullets' font with its letter
    // spacing. last4 is drawn as given and is not cut to four characters.
    p.drawText(QPointF(at.x() + fm.horizontalAdvance(groups), base), last4.isEmpty() ? QStringLiteral("••••") : last4);
}

// Must use the same font as the digits in cardNumber, since the paint events rely on this height
// to lift the number clear of the bottom row.
qreal cardNumberHeight(const QWidget* w) { return QFontMetricsF(artFont(w, 17, 600, 3.5, true)).height(); }

// Caption above value; returns nothing, draws inside r (value elided to r's width).
void labeledValue(QPainter& p, const QWidget* w, const QRectF& r, const QString& label, const QString& value,
                  bool right) {
    const QFont cf = artFont(w, 7, 700, 1.6);
    const QFont vf = artFont(w, 11.5, 500, 0.5);
    const QFontMetricsF cm(cf), vm(vf);
    const Qt::Alignment a = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    // Stacks from the bottom of r: the value, a gap of 4, then the caption. Spare height in r
    // stays on top.
    const qreal top = r.bottom() - cm.height() - 4 - vm.height();
    p.setFont(cf);
    p.setPen(white(0.38));
    p.drawText(QRectF(r.left(), top, r.width(), cm.height()), a, label);
    p.setFont(vf);
    p.setPen(Qt::white);
    p.drawText(QRectF(r.left(), top + cm.height() + 4, r.width(), vm.height()), a,
               vm.elidedText(value, Qt::ElideRight, r.width()));
}

// The width the pair needs to show in full. The extra 2 keeps elidedText in labeledValue from
// shortening a value that only just fits. Both fonts have to match those in labeledValue.
qreal valueWidth(const QWidget* w, const QString& label, const QString& value) {
    return std::max(QFontMetricsF(artFont(w, 7, 700, 1.6)).horizontalAdvance(label),
                    QFontMetricsF(artFont(w, 11.5, 500, 0.5)).horizontalAdvance(value)) + 2;
}

// The icon's cut-outs are drawn in the body's own colour.
void typeIcon(QPainter& p, const QRectF& r, BankAccountWidget::Icon icon, const QColor& cutout) {
    const QColor c = white(0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // All offsets are shares of the width, so r has to be square for the icon to keep its shape.
    const qreal x = r.left(), y = r.top(), s = r.width();
    switch (icon) {
    case BankAccountWidget::Icon::Bank: {
        QPainterPath roof(QPointF(x + s / 2, y + s * 0.08));
        roof.lineTo(x + s * 0.95, y + s * 0.34);
        roof.lineTo(x + s * 0.05, y + s * 0.34);
        roof.closeSubpath();
        p.drawPath(roof);
        // Pillars 0.16 wide at these left edges leave 0.15 free at both ends, as 0.69 + 0.16 =
        // 0.85.
        for (qreal k : {0.15, 0.42, 0.69})
            p.drawRect(QRectF(x + s * k, y + s * 0.42, s * 0.16, s * 0.36));
        p.drawRect(QRectF(x + s * 0.05, y + s * 0.82, s * 0.9, s * 0.1));
        break;
    }
    case BankAccountWidget::Icon::Arrows: {
        p.drawEllipse(r);
        p.setPen(QPen(cutout, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Each arrow has half a head: the upper one points right with its barb above the shaft,
        // the lower one points left with its barb below.
        p.drawLine(QPointF(x + s * 0.25, y + s * 0.38), QPointF(x + s * 0.72, y + s * 0.38));
        p.drawLine(QPointF(x + s * 0.6, y + s * 0.27), QPointF(x + s * 0.72, y + s * 0.38));
        p.drawLine(QPointF(x + s * 0.28, y + s * 0.62), QPointF(x + s * 0.75, y + s * 0.62));
        p.drawLine(QPointF(x + s * 0.28, y + s * 0.62), QPointF(x + s * 0.4, y + s * 0.73));
        break;
    }
    case BankAccountWidget::Icon::Card: {
        p.drawRoundedRect(QRectF(x, y + s * 0.18, s, s * 0.64), s * 0.1, s * 0.1);
        p.setBrush(cutout);
        p.drawRect(QRectF(x, y + s * 0.32, s, s * 0.12));
        break;
    }
    }
}

}  // namespace

QColor bodyFill(bool light) { return light ? QColor(0x0A, 0x0A, 0x0A) : QColor(0x30, 0x30, 0x34); }

// Gives the same text that cardNumber draws, but cardNumber keeps its own copy of the bullets and
// spaces, so the two have to be changed together.
QString maskedNumber(const QString& last4) {
    return QStringLiteral("••••  ••••  ••••  ") + (last4.isEmpty() ? QStringLiteral("••••") : last4);
}

// ---------------------------------------------------------------------------------------------

CreditCardWidget::CreditCardWidget(QString brand, QString last4, QString expMonth, QString expYear, bool isDefault,
                                   QString cardholderName, QWidget* parent)
    : QWidget(parent), m_brand(std::move(brand)), m_last4(std::move(last4)), m_month(std::move(expMonth)),
      m_year(std::move(expYear)), m_isDefault(isDefault), m_holder(std::move(cardholderName)) {
    setObjectName(QStringLiteral("paymentCardArtwork"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets a layout ask heightForWidth for the height that suits a given width, which keeps the
    // body's ratio when the sheet is resized.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(240);
}

QString CreditCardWidget::brandLabel(const QString& brand) {
    // Trimming comes first, so a brand of blanks counts as empty and gets the localised word.
    const QString b = brand.trimmed().toLower();
    if (b.isEmpty())
        return l10n::upperCase(AppLocalizations::current().cardWord(), AppLocalizations::current().lang());
    if (b == u"visa") return QStringLiteral("VISA");
    if (b == u"mastercard") return QStringLiteral("MASTERCARD");
    if (b == u"amex" || b == u"american_express") return QStringLiteral("AMEX");
    if (b == u"discover") return QStringLiteral("DISCOVER");
    if (b == u"unionpay") return QStringLiteral("UNIONPAY");
    if (b == u"jcb") return QStringLiteral("JCB");
    if (b == u"diners" || b == u"diners_club") return QStringLiteral("DINERS");
    return brand.trimmed().toUpper();
}

QString CreditCardWidget::expiry(const QString& month, const QString& year) {
    // Short parts are padded and a long year keeps its last two digits: "3" and "2027" give
    // "03/27". An empty part becomes "00", and a month of more than two characters passes
    // unchanged.
    const QString m = month.rightJustified(2, u'0');
    const QString y = year.size() > 2 ? year.right(2) : year.rightJustified(2, u'0');
    return m + u'/' + y;
}

int CreditCardWidget::heightForWidth(int w) const { return heightFor(w); }
QSize CreditCardWidget::sizeHint() const { return {340, heightFor(340)}; }

void CreditCardWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShell(p, this, false);
    const QRectF in = bodyRect(this).adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    chip(p, in.topLeft());
    if (m_isDefault)
        badge(p, this, in.topRight(), AppLocalizations::of(this).defaultBadge(), false);
    // Bottom row: holder and expiry at the left, brand at the right.
    const QFont bf = artFont(this, 11, 800, 2);
    const QFontMetricsF bm(bf);
    const QString brand = brandLabel(m_brand);
    const qreal brandW = bm.horizontalAdvance(brand) + 2;
    // The same sum as in labeledValue (caption, gap of 4, value), so the text fills the row
    // exactly. The number is then placed 16 above the row's top.
    const qreal rowH = QFontMetricsF(artFont(this, 7, 700, 1.6)).height() + 4 + QFontMetricsF(artFont(this, 11.5, 500, 0.5)).height();
    const QRectF row(in.left(), in.bottom() - rowH, in.width(), rowH);
    const QString exp = expiryText();
    const qreal expW = valueWidth(this, AppLocalizations::of(this).t(QStringLiteral("card_expires")), exp);
    const qreal free = row.width() - brandW - 16;
    if (!m_holder.isEmpty()) {
        // The expiry keeps its full width and the holder gives way. With a row of 280, a brand of
        // 60 and an expiry of 50, free is 204 and the holder gets 138; the expiry starts at 154
        // and ends at 204, 16 short of the brand. The max keeps the width from going negative when
        // the texts need more than the row.
        const qreal holderW = std::max<qreal>(0, free - 16 - expW);
        labeledValue(p, this, QRectF(row.left(), row.top(), holderW, rowH), AppLocalizations::of(this).t(QStringLiteral("cardholder_label")), m_holder.toUpper(), false);
        labeledValue(p, this, QRectF(row.left() + holderW + 16, row.top(), expW, rowH), AppLocalizations::of(this).t(QStringLiteral("card_expires")), exp, false);
    } else {
        labeledValue(p, this, QRectF(row.left(), row.top(), expW, rowH), AppLocalizations::of(this).t(QStringLiteral("card_expires")), exp, false);
    }
    p.setFont(bf);
    p.setPen(white(0.6));
    p.drawText(QRectF(row.right() - brandW, row.top(), brandW, rowH), Qt::AlignRight | Qt::AlignBottom, brand);
    cardNumber(p, this, QPointF(in.left(), row.top() - 16 - cardNumberHeight(this)), m_last4);
}

// ---------------------------------------------------------------------------------------------

BankAccountWidget::BankAccountWidget(QString type, QString last4, QString accountHolderName,
                                     std::optional<QString> routingNumber, bool isDefault, QWidget* parent)
    : QWidget(parent), m_type(std::move(type)), m_last4(std::move(last4)), m_holder(std::move(accountHolderName)),
      m_routing(std::move(routingNumber)), m_isDefault(isDefault) {
    setObjectName(QStringLiteral("bankAccountArtwork"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(240);
}

// Case is ignored but blanks are not, unlike in brandLabel: " ach" matches no known type and comes
// back in upper case.
QString BankAccountWidget::typeLabel(const QString& type) {
    const QString t = type.toLower();
    if (t == u"sepa") return AppLocalizations::current().sepaTab();
    if (t == u"ach") return AppLocalizations::current().achTab();
    if (t == u"wire") return l10n::upperCase(AppLocalizations::current().wireTransfer(), AppLocalizations::current().lang());
    return type.toUpper();
}

QString BankAccountWidget::routingLabel(const QString& type) {
    return type.toLower() == u"wire" ? QStringLiteral("SWIFT / BIC") : l10n::upperCase(AppLocalizations::current().routingLabel(), AppLocalizations::current().lang());
}

// "ach" shares the card icon with every unknown type.
BankAccountWidget::Icon BankAccountWidget::icon(const QString& type) {
    const QString t = type.toLower();
    if (t == u"sepa") return Icon::Bank;
    if (t == u"wire") return Icon::Arrows;
    return Icon::Card;
}

QString BankAccountWidget::holderText() const { return m_holder.isEmpty() ? QStringLiteral("–") : m_holder.toUpper(); }

int BankAccountWidget::heightForWidth(int w) const { return heightFor(w); }
QSize BankAccountWidget::sizeHint() const { return {340, heightFor(340)}; }

void BankAccountWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShell(p, this, true);
    const QRectF in = bodyRect(this).adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    const QRectF tile(in.topLeft(), QSizeF(36, 36));
    p.setPen(QPen(white(0.12), 0.5));
    p.setBrush(white(0.08));
    p.drawRoundedRect(tile, 9, 9);
    // The cut-out colour has to come from the same bodyFill call as in paintShell, or the arrows
    // and the stripe would no longer look like holes.
    typeIcon(p, QRectF(tile.center() - QPointF(8, 8), QSizeF(16, 16)), icon(m_type), bodyFill(NuvexTheme::isLight(this)));
    // Drawn before the default badge, whose place depends on this width plus a gap of 6.
    const qreal typeW = badge(p, this, in.topRight(), typeLabel(m_type), true);
    if (m_isDefault)
        badge(p, this, in.topRight() - QPointF(typeW + 6, 0), AppLocalizations::of(this).defaultBadge(), false);
    const qreal rowH = QFontMetricsF(artFont(this, 7, 700, 1.6)).height() + 4 + QFontMetricsF(artFont(this, 11.5, 500, 0.5)).height();
    const QRectF row(in.left(), in.bottom() - rowH, in.width(), rowH);
    qreal holderW = row.width();
    if (showsRouting()) {
        const QString label = routingLabel(m_type);
        // The routing value gets at most half the row. In a row of 280 that is 140, which leaves
        // the holder 280 - 140 - 12 = 128; labeledValue elides whichever value is too long.
        const qreal rw = std::min(row.width() / 2, valueWidth(this, label, *m_routing));
        holderW = row.width() - rw - 12;
        labeledValue(p, this, QRectF(row.right() - rw, row.top(), rw, rowH), label, *m_routing, true);
    }
    labeledValue(p, this, QRectF(row.left(), row.top(), holderW, rowH), AppLocalizations::of(this).accountHolder().toUpper(), holderText(), false);
    cardNumber(p, this, QPointF(in.left(), row.top() - 16 - cardNumberHeight(this)), m_last4);
}

}  // namespace payart
