/*
 * Builds checkout's labels, amount rows, scroll areas, badges and icons. Amount rows are assembled
 * from the label helper, so a change to its font or colour handling reaches them too. An icon is
 * drawn from inline SVG on first use, kept in a static cache and wrapped as a glyph, which a badge
 * can then paint over a faint disc of its own colour. The widget helpers return raw pointers whose
 * lifetime follows Qt parenting.
 */
#include "checkout/checkout_ui.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QScrollArea>
#include <QSvgRenderer>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_theme.h"
#include "toolkit/glyph.h"
#include "toolkit/text_scale.h"

namespace checkout_ui {

QColor ink(bool dark) { return dark ? QColor(Qt::white) : QColor(Qt::black); }
QColor hint(bool dark) { return dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 140); }
const QColor& green() {
    static const QColor c(0x4C, 0xAF, 0x50);
    return c;
}
const QColor& orange() {
    static const QColor c(0xF5, 0x7C, 0x00);
    return c;
}

// The colour goes into the palette role QLabel uses for its text. Wrapping is switched on here, so
// a caller that needs one line must turn it off again, as amountRow does.
QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

toolkit::ElidedLabel* elided(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new toolkit::ElidedLabel(text, parent);
    l->setStyle(toolkit::TextStyle{size, weight, {}}, color);
    return l;
}

// The left text takes the spare width and may wrap, while the right one stays on one line. With
// objectName "total", the amount is found as "total" and its caption as "totalLabel".
QWidget* amountRow(const QString& left, const QString& right, qreal size, int weight, const QColor& color,
                   const QString& objectName, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel* l = label(left, size, weight, color, box);
    l->setObjectName(objectName + QStringLiteral("Label"));
    row->addWidget(l, 1);
    QLabel* r = label(right, size, weight, color, box);
    r->setWordWrap(false);
    r->setObjectName(objectName);
    r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(r);
    return box;
}

// The scroll area takes ownership of content. The area itself has no parent yet, so the caller
// must put it in a layout or give it one.
QScrollArea* scrollArea(QWidget* content, const QString& objectName) {
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // Must stay after setWidget, which turns autoFillBackground on for the widget it receives; set
    // earlier, this would be undone.
    content->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(area);
    return area;
}

namespace {
class Badge : public QWidget {
public:
    Badge(int glyphSize, int diameter, QColor color, toolkit::Glyph glyph, QWidget* parent)
        : QWidget(parent), m_glyphSize(glyphSize), m_color(std::move(color)), m_glyph(std::move(glyph)) {
        setFixedSize(diameter, diameter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(m_color, 0.12));
        p.drawEllipse(QRectF(rect()));
        m_glyph.paint(p, QRectF(rect()), m_glyphSize, m_color);
    }

private:
    int m_glyphSize;
    QColor m_color;
    toolkit::Glyph m_glyph;
};
}  // namespace

QWidget* badge(int glyphSize, int diameter, const QColor& color, const toolkit::Glyph& glyph, QWidget* parent) {
    return new Badge(glyphSize, diameter, color, glyph, parent);
}

namespace {
// Returns bare shapes; icon() adds the svg element and its 24 by 24 viewBox. In evenodd paths the
// inner outlines become holes. Full circles end their arc 0.01 away from its start, because SVG
// draws nothing when both ends coincide.
const char* svgOf(Icon which) {
    switch (which) {
    case Icon::CardOutline:
        return R"(<rect x="2.5" y="5" width="19" height="14" rx="2" fill="none" stroke="#000" stroke-width="2"/><rect x="2.5" y="8.5" width="19" height="2.5"/><rect x="5" y="14" width="5" height="2"/>)";
    case Icon::CardFilled:
        return R"(<path d="M4 4.5h16a2.5 2.5 0 0 1 2.5 2.5v1.5h-21V7A2.5 2.5 0 0 1 4 4.5zM1.5 11h21v6a2.5 2.5 0 0 1-2.5 2.5H4A2.5 2.5 0 0 1 1.5 17z"/>)";
    case Icon::Coin:
        return R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0zM11 6h2v1.2c1.5.3 2.6 1.2 2.8 2.6h-2c-.2-.6-.8-1-1.8-1-1.1 0-1.7.4-1.7 1s.5.9 2 1.2c2.1.5 3.6 1.1 3.6 3 0 1.4-1.1 2.4-2.9 2.7V18h-2v-1.3c-1.8-.3-3-1.3-3.1-2.9h2c.1.8.8 1.3 2 1.3s1.9-.4 1.9-1.1c0-.6-.5-.9-2.1-1.3-2-.4-3.4-1.1-3.4-2.9 0-1.3 1-2.3 2.7-2.6z"/>)";
    case Icon::Building:
        return R"(<path fill-rule="evenodd" d="M3 21V3h11v5h7v13h-8v-4h-3v4zM6 6h2v2H6zm4 0h2v2h-2zM6 10h2v2H6zm4 0h2v2h-2zM6 14h2v2H6zm10-2h2v2h-2zm0 4h2v2h-2z"/>)";
    case Icon::Arrows:
        return R"(<path d="M4 8h15M15 4l4 4-4 4M20 16H5M9 12l-4 4 4 4" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Icon::Calendar:
        return R"(<rect x="3" y="5" width="18" height="16" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M3 10h18M8 3v4M16 3v4" stroke="#000" stroke-width="2"/><rect x="7" y="13" width="3" height="3"/>)";
    case Icon::CheckCircle:
    case Icon::Seal:
        return R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0zM10 16.6l-4.6-4.6 1.4-1.4 3.2 3.2 6.8-6.8 1.4 1.4z"/>)";
    case Icon::Shield:
        return R"(<path fill-rule="evenodd" d="M12 2l8 3v6c0 5.2-3.4 9.6-8 11-4.6-1.4-8-5.8-8-11V5zM10.5 15.5l-3.5-3.5 1.4-1.4 2.1 2.1 5-5 1.4 1.4z"/>)";
    case Icon::Sparkles:
        return R"(<path d="M10 2l2.2 6.3L18.5 10.5l-6.3 2.2L10 19l-2.2-6.3L1.5 10.5l6.3-2.2zM18.5 14l1 2.5 2.5 1-2.5 1-1 2.5-1-2.5-2.5-1 2.5-1z"/>)";
    case Icon::Bag:
        return R"(<path fill-rule="evenodd" d="M8 7V6a4 4 0 0 1 8 0v1h3.5l1 15h-17l1-15zm2 0h4V6a2 2 0 0 0-4 0z"/>)";
    case Icon::Box:
        return R"(<path d="M3 7.5l9-4.5 9 4.5v9l-9 4.5-9-4.5zM3 7.5l9 4.5 9-4.5M12 12v9" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/>)";
    case Icon::Exclamation:
        return R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0zM11 6h2v8h-2zm0 10h2v2h-2z"/>)";
    case Icon::PaperPlane:
        return R"(<path d="M2 21l21-9L2 3v7l15 2-15 2z"/>)";
    case Icon::Clock:
        return R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/><path d="M12 7v5l3.5 2" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/>)";
    }
    return "";
}
}  // namespace

// The cache is an unguarded static and QPixmap belongs to the GUI thread, so call this only there,
// once the application object exists.
toolkit::Glyph icon(Icon which) {
    static QHash<int, QIcon> cache;
    auto it = cache.constFind(int(which));
    if (it == cache.constEnd()) {
        const QByteArray svg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">") +
                               svgOf(which) + QByteArrayLiteral("</svg>");
        QSvgRenderer renderer(svg);
        // With 96 pixels for 24 units, each unit covers 4 pixels, so a stroke of width 2 is drawn
        // 8 pixels wide.
        QPixmap pixmap(96, 96);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        // Ends painting before the pixmap is shared with the QIcon.
        p.end();
        it = cache.insert(int(which), QIcon(pixmap));
    }
    return toolkit::Glyph(*it, true);
}

}  // namespace checkout_ui
