/*
 * Builds the labels, icon tiles and failure view that payment screens are put together from, and
 * turns failures into text for the user. Colors are taken as plain values when a widget is built,
 * so a theme change does not reach it by itself: the caller sets new colors or builds it again.
 * Widgets created inside these helpers get a parent at once, and Qt deletes them with it.
 */
#include "payments/payment_methods_ui.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/failure_text.h"
#include "toolkit/text_scale.h"

namespace payui {

// The text format is fixed to plain, so markup in a server's string shows as typed characters. The
// font is scaled from the parent, not from the new label.
QLabel* text(const QString& t, qreal size, int weight, const QColor& color, QWidget* parent, bool wrap) {
    auto* l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(wrap);
    return l;
}

Panel::Panel(QColor fill, QColor frame, qreal radius, QWidget* parent)
    : QWidget(parent), m_fill(std::move(fill)), m_frame(std::move(frame)), m_radius(radius) {}

void Panel::setColors(QColor fill, QColor frame) {
    m_fill = std::move(fill);
    m_frame = std::move(frame);
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A frame color with alpha 0 turns the outline off, which is how Qt::transparent asks for a
    // panel without a frame.
    p.setPen(m_frame.alpha() ? QPen(m_frame, 1) : Qt::NoPen);
    p.setBrush(m_fill);
    // The radius stops at half the shorter side, so a large value gives a pill: radius 100 on a 60
    // by 24 panel becomes 12.
    const qreal r = std::min(m_radius, std::min(width(), height()) / 2.0);
    // A 1 px pen is centered on its path, so the half pixel inset keeps the whole stroke inside
    // the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

IconView::IconView(PaymentIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
    // Rounded up so that a fractional size is not cut off: 20.5 gives a 21 px square.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    // Clicks pass through to the widget underneath, so an icon does not swallow its parent's
    // presses.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPaymentIcon(p, QRectF(rect()), m_size, m_icon, m_color);
}

QWidget* iconTile(PaymentIcon icon, qreal box, qreal iconSize, const QColor& iconColor, const QColor& fill, qreal radius,
                  QWidget* parent) {
    auto* tile = new Panel(fill, Qt::transparent, radius, parent);
    tile->setFixedSize(int(box), int(box));
    auto* l = new QHBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new IconView(icon, iconSize, iconColor, tile), 0, Qt::AlignCenter);
    return tile;
}

QWidget* loadFailure(const QString& title, const QString& sentence, std::function<void()> onRetry, const QString& name,
                     QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height, which keeps the block centered
    // vertically.
    column->addStretch(1);
    column->addWidget(iconTile(PaymentIcon::Document, 72, 32, ink(box, 0.5), ink(box, 0.06), 36, box), 0, Qt::AlignHCenter);
    QLabel* heading = text(title, 17, 800, ink(box), box, true);
    heading->setObjectName(name + QStringLiteral("Title"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel* line = text(sentence, 14, 500, ink(box, 0.6), box, true);
    line->setObjectName(name + QStringLiteral("Text"));
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    auto* retry = new NuvexButton({.label = AppLocalizations::of(box).tryAgain(),
                                   .onPressed = std::move(onRetry),
                                   .icon = toolkit::Glyph::Refresh,
                                   .width = 160,
                                   .height = 44},
                                  box);
    retry->setObjectName(name + QStringLiteral("Retry"));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QString failureSentence(const std::exception& failure, const QWidget* where) {
    const AppLocalizations& l10n = AppLocalizations::of(where);
    return userFailureText(failure, l10n.anErrorOccurredPleaseTryAgain(), l10n);
}

QString failureSentence(const QString& failureText) { return failureNotice(QString(), failureText); }

QString failureBanner(const QString& ownWords, const QString& failureText) {
    // With no usable sentence in the failure, the screen's own words stand alone; if those are
    // empty too, failureNotice words the whole banner.
    if (cleanFailureText(failureText).isEmpty())
        return ownWords.isEmpty() ? failureNotice(QString(), failureText) : ownWords;
    return failureNotice(ownWords, failureText);
}

QColor ink(const QWidget* w, qreal opacity) { return NuvexTheme::withOpacity(NuvexTheme::textColor(w), opacity); }
QColor surface(const QWidget* w) { return NuvexTheme::backgroundColor(w); }

}  // namespace payui
