#include "feed/header_cart_button.h"

#include <algorithm>

#include <QPainter>

#include "feed/values/feed_host.h"
#include "kit/nuvex_button.h"
#include "l10n/app_localizations.h"
#include "toolkit/text_scale.h"

namespace {
// The count badge, a layer above the button that lets clicks through.
class CartBadge : public QWidget {
public:
    explicit CartBadge(HeaderCartButton* owner) : QWidget(owner), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QString text = m_owner->badgeText();
        if (text.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const HeaderCartButton::BadgeColours colours = m_owner->badgeColours();
        const QFont font = toolkit::scaledFont(this, toolkit::TextStyle{10, 700, {}, 0});
        const QFontMetricsF metrics(font);
        const qreal w = std::max<qreal>(18, metrics.horizontalAdvance(text) + 10);
        const qreal h = std::max<qreal>(18, metrics.height() + 4);
        const QRectF badge(width() - 6 - w, 6, w, h);
        // A ring of the button's own fill keeps the badge apart from the cart icon under it.
        p.setPen(QPen(colours.text, 1.5));
        p.setBrush(colours.fill);
        p.drawRoundedRect(badge, 10, 10);
        p.setPen(colours.text);
        p.setFont(font);
        p.drawText(badge, Qt::AlignCenter, text);
    }

private:
    HeaderCartButton* m_owner;
};
} // namespace

HeaderCartButton::HeaderCartButton(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("HeaderCartButton"));
    m_button = new NuvexButton({.label = {},
                                .onPressed = [host] { host->showCartModal(); },
                                .backgroundColor = {},
                                .foregroundColor = {},
                                .icon = toolkit::Glyph::Cart,
                                .isLoading = false,
                                .isDestructive = false,
                                .isSecondary = false,
                                .width = 62,
                                .height = 62,
                                .padding = QMarginsF(0, 0, 0, 0),
                                .borderRadius = NuvexBorderRadius::circular(20),
                                .accessibleName = AppLocalizations::of(this).cartTitle()},
                               this);
    m_button->setGeometry(0, 0, 62, 62);
    m_badge = new CartBadge(this);
    m_badge->setGeometry(0, 0, 62, 62);
    setFixedSize(62, 62);
    render();
}

QSize HeaderCartButton::sizeHint() const { return m_host->isSignedIn() ? QSize(62, 62) : QSize(0, 0); }

QString HeaderCartButton::countText(int count) {
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QString HeaderCartButton::badgeText() const {
    const int count = m_host->cartCount();
    if (!m_host->isSignedIn() || count <= 0)
        return {};
    return countText(count);
}

HeaderCartButton::BadgeColours HeaderCartButton::badgeColours() const {
    // The badge sits on the button, which has the page's ink as its fill: black on black in the
    // light theme and white on white in the dark one, were it drawn in the ink. It takes the
    // button's colours the other way round.
    QColor fill = m_button->targetInk();
    QColor text = m_button->targetFill();
    fill.setAlpha(255);
    text.setAlpha(255);
    return {fill, text};
}

void HeaderCartButton::render() {
    setFixedSize(sizeHint());
    m_button->setVisible(m_host->isSignedIn());
    m_badge->raise();
    m_badge->update();
}
