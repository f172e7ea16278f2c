/*
 * Builds the widgets the sheets are put together from, and turns a finished block into a text that
 * can be compared. The builders return new widgets that have no parent unless one is passed, so
 * the caller has to place or delete them. Colours come from the arguments, from the dark flag or
 * from the theme of a context widget. The labels are made through text() and share its plain
 * format and length limit. shownContent() reads back what the builders set, such as object names,
 * palettes and properties, so a change to those also changes the comparison.
 */
#include "kit/sheet_blocks.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_theme.h"
#include "kit/nuvex_slider.h"
#include "toolkit/text_scale.h"
#include "toolkit/callback.h"

namespace sheetui {

namespace {
// A filled rectangle with rounded corners that paints its own colour, so the parent's palette has
// no say in it. Radius 0 gives the plain bar that hairline() uses.
class Box : public QWidget {
public:
    Box(QColor fill, qreal radius, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

void styleLabel(QLabel* label, qreal size, int weight, const QColor& color) {
    label->setFont(toolkit::scaledFont(label, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = label->palette();
    // Without a group argument this sets the active, inactive and disabled colours alike, so the
    // label keeps its ink when disabled. It also marks the brush as set, which describe() checks.
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// One line shows a few hundred characters at most and a wrapped text a few screens: a text of
// pages from a reply is cut here, as a label lays out all it holds on every paint (seconds).
QString shownText(const QString& content, bool wrap) {
    const qsizetype most = wrap ? 2000 : 400;
    if (content.size() <= most) return content;
    // One place is left for the ellipsis: a single line of 500 characters becomes 399 plus the
    // ellipsis, 400 in all.
    qsizetype kept = most - 1;
    // A high surrogate in the last kept place would lose its second half and show as a broken
    // character, so the whole pair is dropped.
    if (content.at(kept - 1).isHighSurrogate()) --kept;
    return content.left(kept) + QChar(0x2026);
}
}  // namespace

QLabel* text(const QString& content, qreal size, int weight, const QColor& color, bool wrap, QWidget* parent) {
    auto* label = new QLabel(shownText(content, wrap), parent);
    // Without this QLabel guesses the format, and content that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    styleLabel(label, size, weight, color);
    label->setWordWrap(wrap);
    return label;
}

QLabel* mono(const QString& content, qreal size, int weight, const QColor& color, QWidget* parent) {
    QLabel* label = text(content, size, weight, color, false, parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The families are tried in order; the style hint guides the choice when neither is installed.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    font.setStyleHint(QFont::Monospace);
    // This font replaces the one text() set, so weight and size have to be applied again.
    font.setWeight(QFont::Weight(weight));
    toolkit::setFontPixelSize(font, size);
    label->setFont(font);
    return label;
}

QWidget* card(QWidget* child, bool dark, std::optional<QColor> fill, qreal radius, int padding) {
    auto* box = new Box(fill.value_or(inkAt(dark, 0.05)), radius);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    // The layout makes the box the parent of the child, which is then deleted with it. Unlike
    // column() and row() there is no null test here, so a child is required.
    layout->addWidget(child);
    return box;
}

QWidget* column(std::initializer_list<QWidget*> children, int spacing, QMargins margins) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    // Null entries are skipped, so a caller can write an optional block straight into the list.
    // The others become children of the box in list order.
    for (QWidget* w : children)
        if (w)
            layout->addWidget(w);
    return box;
}

QWidget* row(std::initializer_list<QWidget*> children, int spacing, QMargins margins) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    for (QWidget* w : children)
        if (w)
            layout->addWidget(w);
    return box;
}

QWidget* hairline(bool dark) {
    auto* line = new Box(inkAt(dark, 0.1), 0);
    line->setFixedHeight(1);
    return line;
}

InfoRow::InfoRow(bool dark, std::optional<SheetIcon> icon, QColor iconColor, const QString& title,
                 const QString& subtitle, QWidget* trailing, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("orderInfoRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(12);
    if (icon) {
        auto* square = new Box(tint(iconColor, 0.12), 10);
        // A 20 px icon centred in 36 px leaves 8 px of tint on each side.
        square->setFixedSize(36, 36);
        auto* inner = new QHBoxLayout(square);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(new SheetIconView(*icon, 20, iconColor), 0, Qt::AlignCenter);
        layout->addWidget(square, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = text(title, 15, 600, ink(dark), true);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* sub = text(subtitle, 12, 400, inkAt(dark, 0.55), true);
        // setSubtitle() finds the label by this name, so the two must change together.
        sub->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(sub);
    }
    // The stretch gives the texts all spare width, which pushes the trailing widget to the far
    // edge.
    layout->addLayout(texts, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    // Tests the member, since the parameter was moved from in the initialiser list. Without an
    // action the row takes no focus and reports itself as a grouping.
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title);
    }
}

void InfoRow::setSubtitle(const QString& subtitle) {
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    // Layouts are not parents of widgets, so the label is a direct child of the row although it
    // sits in a nested layout. The option keeps a label of the same name inside the trailing
    // widget from matching.
    if (auto* label = findChild<QLabel*>(QStringLiteral("rowSubtitle"), Qt::FindDirectChildrenOnly))
        label->setText(subtitle);
    // Assistive tools read the subtitle as the row's value. Equal texts returned above, so a clock
    // that ticks without changing the text announces nothing.
    QAccessibleValueChangeEvent event(this, subtitle);
    QAccessible::updateAccessibility(&event);
}

void InfoRow::tap() {
    // Checked when the tap runs, not when it was queued: a row disabled in between does nothing.
    if (tappable())
        toolkit::invokeHandler(m_onTap);
}

void InfoRow::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The action may close the sheet that holds this row: run it after the event is done.
        QPointer<InfoRow> self = this;
        QMetaObject::invokeMethod(this, [self] { if (self) self->tap(); }, Qt::QueuedConnection);
    }
    QWidget::mouseReleaseEvent(event);
}

void InfoRow::keyPressEvent(QKeyEvent* event) {
    // These keys end here and do not reach the parent; the rest take the default path.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* pill(const QString& content, const QColor& color, std::optional<SheetIcon> icon, std::optional<QColor> fill) {
    // Without a fill the background is the text colour at 14 percent, so one argument colours the
    // whole pill.
    auto* box = new Box(fill.value_or(tint(color, 0.14)), 10);
    box->setObjectName(QStringLiteral("orderPill"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(4);
    if (icon)
        layout->addWidget(new SheetIconView(*icon, 12, color));
    QLabel* label = text(content, 11, 700, color);
    label->setObjectName(QStringLiteral("pillText"));
    layout->addWidget(label);
    // Keeps a layout from stretching the pill beyond the width of its content.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

QWidget* smallSpinner(bool dark) {
    auto* spinner = new GranivoLoadingIndicator(18);
    spinner->setColor(ink(dark));
    return spinner;
}

NuvexTextStyle subSheetTitleStyle(const QWidget* context) {
    // Starts from the theme's title style, so what is not overridden below, such as the colour,
    // still follows the theme.
    NuvexTextStyle s = NuvexTheme::titleMedium(context);
    s.metrics.size = 20;
    s.metrics.weight = 700;
    s.metrics.letterSpacing = -0.55;
    return s;
}

NuvexTextStyle sectionLabelStyle(const QWidget* context) {
    return {{13, 600, -0.15}, NuvexTheme::hintColor(context, 0.52)};
}

QWidget* sectionLabel(const QWidget* context, const QString& content) {
    const NuvexTextStyle style = sectionLabelStyle(context);
    QLabel* label = text(content, style.metrics.size, style.metrics.weight, style.color);
    label->setObjectName(QStringLiteral("sectionLabel"));
    label->setContentsMargins(2, 2, 0, 10);
    return label;
}

QColor surfaceMuted(const QWidget* context) { return NuvexTheme::surfaceTint(context, 0.08); }

QWidget* leadingIcon(const QWidget* context, SheetIcon icon, std::optional<QColor> color) {
    return new SheetIconView(icon, 22, color.value_or(NuvexTheme::fillColor(context, 0.92)));
}

QWidget* trailingChevron(const QWidget* context) {
    return new SheetIconView(SheetIcon::ChevronRight, 15, NuvexTheme::fillColor(context, 0.32));
}

void copyText(const QString& value) {
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(value);
}

namespace {
// Appends the widget and then its children, depth first. The closing bracket comes after the
// children, so the same widgets nested differently give a different text.
void describe(const QWidget* w, QString& out) {
    out += QLatin1Char('<') + QLatin1String(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    // Only what the build set: a block on the sheet is shown and one just built is not yet.
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
        out += QStringLiteral(" hidden");
    // Set only when the widget itself was disabled; a widget that is off just because its parent
    // is does not count, so the place of a block does not change its text.
    if (w->testAttribute(Qt::WA_ForceDisabled))
        out += QStringLiteral(" off");
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        out += QStringLiteral(" text=") + label->text();
        // An inherited colour is left out, as it would depend on the parent and differ between a
        // block just built and one on a sheet.
        if (label->palette().isBrushSet(QPalette::Active, QPalette::WindowText))
            out += QStringLiteral(" ink=") + label->palette().color(QPalette::WindowText).name(QColor::HexArgb);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        out += QStringLiteral(" text=") + button->text() + (button->isChecked() ? QStringLiteral(" on") : QString());
    if (const auto* icon = qobject_cast<const SheetIconView*>(w))
        out += QStringLiteral(" icon=") + QString::number(int(icon->icon()));
    if (const auto* slider = qobject_cast<const NuvexSlider*>(w))
        out += QStringLiteral(" segments=") + slider->labels().join(QLatin1Char('|')) + QLatin1Char('@') +
            QString::number(slider->selectedIndex());
    if (!w->toolTip().isEmpty())
        out += QStringLiteral(" tip=") + w->toolTip();
    // A builder can make a difference count by setting a property. Values that do not convert to a
    // string show as empty, so changes in those go unnoticed.
    for (const QByteArray& name : w->dynamicPropertyNames())
        out += QLatin1Char(' ') + QString::fromLatin1(name) + QLatin1Char('=') + w->property(name.constData()).toString();
    // The kit's controls say their label, value and state here; the states that follow the
    // pointer, the focus or the place on screen are left out.
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w))) {
        out += QStringLiteral(" name=") + a->text(QAccessible::Name) + QStringLiteral(" value=") + a->text(QAccessible::Value) +
            QStringLiteral(" about=") + a->text(QAccessible::Description);
        // Eight digits in the fixed order below: a control that is checked and checkable and
        // nothing else gives 11000000.
        const QAccessible::State st = a->state();
        out += QStringLiteral(" state=") + QString::number(int(st.checked)) + QString::number(int(st.checkable)) +
            QString::number(int(st.disabled)) + QString::number(int(st.busy)) + QString::number(int(st.expanded)) +
            QString::number(int(st.collapsed)) + QString::number(int(st.selected)) + QString::number(int(st.readOnly));
    }
    // The list also holds layouts and other helpers, which are passed over. Its order is the order
    // of parenting, and raise() or lower() on a child changes it.
    for (const QObject* child : w->children())
        if (child->isWidgetType())
            describe(static_cast<const QWidget*>(child), out);
    out += QLatin1Char('>');
}
}  // namespace

// Null gives an empty text, while a real widget gives at least its class name, so no block never
// equals an empty one.
QString shownContent(const QWidget* block) {
    QString out;
    if (block)
        describe(block, out);
    return out;
}

}  // namespace sheetui
