#include "net_terms/net_terms_ui.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "checkout/checkout_ui.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "toolkit/text_scale.h"

namespace netterms_ui {

namespace {
QByteArray svgOf(Icon which) {
    switch (which) {
    case Icon::Copy:
        return "<rect x='8' y='8' width='12' height='12' rx='2' fill='none' stroke='black' stroke-width='2'/>"
               "<path d='M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2' fill='none' stroke='black' stroke-width='2'/>";
    case Icon::LightBulb:
        return "<path d='M9 18h6M10 21h4M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3z' "
               "fill='none' stroke='black' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/>";
    case Icon::Document:
        return "<path d='M6 2h8l4 4v16H6z' fill='none' stroke='black' stroke-width='2' stroke-linejoin='round'/>"
               "<path d='M9 12h6M9 16h6M14 2v4h4' fill='none' stroke='black' stroke-width='2'/>";
    case Icon::Warning:
        return "<path d='M12 3l10 18H2z' fill='black'/><rect x='11' y='9' width='2' height='6' fill='white'/>"
               "<rect x='11' y='17' width='2' height='2' fill='white'/>";
    case Icon::Chart:
        return "<path d='M4 20V10M10 20V4M16 20v-7M22 20H2' fill='none' stroke='black' stroke-width='2.4' stroke-linecap='round'/>";
    case Icon::BankCheck:
        break;
    }
    return "<path d='M3 10l9-6 9 6M5 10v8M9 10v8M15 10v8M19 10v8M3 20h18' fill='none' stroke='black' stroke-width='2' "
           "stroke-linecap='round' stroke-linejoin='round'/>";
}
}  // namespace

toolkit::Glyph icon(Icon which) {
    static QHash<int, QIcon> cache;
    auto it = cache.constFind(int(which));
    if (it == cache.constEnd()) {
        const QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>") +
                               svgOf(which) + QByteArrayLiteral("</svg>");
        QSvgRenderer renderer(svg);
        QPixmap pixmap(96, 96);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.end();
        it = cache.insert(int(which), QIcon(pixmap));
    }
    return toolkit::Glyph(*it, true);
}

const QColor& deepPurple() {
    static const QColor c(0x67, 0x3A, 0xB7);
    return c;
}
const QColor& blue() {
    static const QColor c(0x21, 0x96, 0xF3);
    return c;
}
const QColor& red() {
    static const QColor c(0xE5, 0x39, 0x35);
    return c;
}
const QColor& darkRed() {
    static const QColor c(0xB7, 0x1C, 0x1C);
    return c;
}

QWidget* copyButton(const QString& value, const QString& confirmation, const QColor& color, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("copyButton"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> place(holder);
    auto* button = NuvexButton::icon(
        icon(Icon::Copy),
        [place, value, confirmation] {
            QGuiApplication::clipboard()->setText(value);
            if (place)
                TopNotification::info(place, confirmation);
        },
        32, true, holder);
    button->setAccessibleName(confirmation);
    Q_UNUSED(color);
    layout->addWidget(button);
    return holder;
}

namespace {
// A rounded box painted by itself: a style sheet here would restyle the text fields inside.
class RoundedBox : public QWidget {
public:
    RoundedBox(const QColor& fill, const QColor& border, qreal borderWidth)
        : m_fill(fill), m_border(border), m_borderWidth(borderWidth) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal inset = m_borderWidth / 2;
        p.setPen(m_borderWidth > 0 ? QPen(m_border, m_borderWidth) : Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 14, 14);
    }

private:
    QColor m_fill, m_border;
    qreal m_borderWidth;
};
}  // namespace

QWidget* roundedBox(QWidget* content, const QColor& fill, const QColor& border, qreal borderWidth, const QString& objectName) {
    auto* box = new RoundedBox(fill, border, borderWidth);
    box->setObjectName(objectName.isEmpty() ? QStringLiteral("roundedBox") : objectName);
    box->setProperty("fillColor", fill);
    box->setProperty("borderColor", border);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 14, 16, 14);
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

QWidget* tintedBox(QWidget* content, const QColor& accent, bool dark, qreal tint, const QString& objectName) {
    const QColor base = dark ? QColor(Qt::black) : QColor(Qt::white);
    const qreal a = tint * (dark ? 2.0 : 1.0);
    // Opaque mix so that the box reads the same over any surface.
    const QColor mixed = QColor::fromRgbF(float(base.redF() + (accent.redF() - base.redF()) * a),
                                          float(base.greenF() + (accent.greenF() - base.greenF()) * a),
                                          float(base.blueF() + (accent.blueF() - base.blueF()) * a));
    return roundedBox(content, mixed, NuvexTheme::withOpacity(accent, 0.35), 1, objectName);
}

QLabel* monoLabel(const QString& text, qreal size, const QColor& color, QWidget* parent) {
    QLabel* l = checkout_ui::label(text, size, 500, color, parent);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(l->font().pointSizeF());
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QWidget* thinDivider(bool dark, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, NuvexTheme::withOpacity(checkout_ui::ink(dark), 0.1));
    line->setPalette(pal);
    return line;
}

}  // namespace netterms_ui
