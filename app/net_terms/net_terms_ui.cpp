/*
 * Builds the small widgets and colours that the payment sheets are put together from. The box
 * helpers share one path: tintedBox works out an opaque fill and hands it to roundedBox, which
 * wraps the content in a self-painting widget. The builders keep no state between calls, and a
 * widget made without a parent belongs to the caller until it is placed in a layout or given one.
 */
#include "net_terms/net_terms_ui.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "kit/checkout_ui.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "toolkit/text_scale.h"

namespace netterms_ui {

toolkit::Glyph icon(Icon which) {
    using M = toolkit::MaterialIcon;
    switch (which) {
    case Icon::Copy: return M::ContentCopy;
    case Icon::LightBulb: return M::LightbulbOutline;
    case Icon::Document: return M::Description;
    case Icon::Warning: return M::Warning;
    case Icon::Chart: return M::BarChart;
    case Icon::BankCheck: return M::AccountBalance;
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new Icon is left out of the switch.
    return M::AccountBalance;
}

// The colour is built on the first call and lives until the program ends, so callers may keep the
// reference. The three functions below work the same way.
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
    // The click handler holds its strings by value and the holder weakly: the text is copied
    // first, and the banner is skipped if the holder is gone by then.
    QPointer<QWidget> place(holder);
    auto* button = NuvexButton::icon(
        icon(Icon::Copy),
        [place, value, confirmation] {
            QGuiApplication::clipboard()->setText(value);
            if (place)
                TopNotification::info(place, confirmation);
        },
        32, true, holder);
    // The button shows only a glyph, so the confirmation text doubles as its name for screen
    // readers.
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
        // A pen is centred on its path, so the outline moves in by half its width: a width of 1
        // gives 0.5 a side, and the stroke isn't cut off at the widget's edge.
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

// Takes over the content, which must not be null. The box itself has no parent yet.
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
    // Dark mode doubles the tint: 0.08 becomes 0.16, so blue (33, 150, 243) over black gives about
    // (5, 24, 39). Keep the doubled value within 1, or the mix overshoots the accent.
    const qreal a = tint * (dark ? 2.0 : 1.0);
    // Opaque mix so that the box reads the same over any surface.
    const QColor mixed = QColor::fromRgbF(float(base.redF() + (accent.redF() - base.redF()) * a),
                                          float(base.greenF() + (accent.greenF() - base.greenF()) * a),
                                          float(base.blueF() + (accent.blueF() - base.blueF()) * a));
    return roundedBox(content, mixed, NuvexTheme::withOpacity(accent, 0.35), 1, objectName);
}

QLabel* monoLabel(const QString& text, qreal size, const QColor& color, QWidget* parent) {
    QLabel* l = checkout_ui::label(text, size, 500, color, parent);
    // The fixed font replaces the label's whole font, so only the point size is carried over and
    // the weight of 500 is not.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(l->font().pointSizeF());
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QWidget* thinDivider(bool dark, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget doesn't paint its Window colour unless this is on.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, NuvexTheme::withOpacity(checkout_ui::ink(dark), 0.1));
    line->setPalette(pal);
    return line;
}

}  // namespace netterms_ui
