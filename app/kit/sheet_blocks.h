#pragma once

#include "kit/kit_accessibility.h"

#include <functional>
#include <optional>

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "kit/nuvex_theme.h"
#include "kit/sheet_icons.h"

class QBoxLayout;
class QVBoxLayout;

// Small building blocks of the sheets (order, auction, drivers). Every block takes the sheet's dark flag and
// draws in that look whatever its parent is.
namespace sheetui {

inline QColor ink(bool dark) { return dark ? QColor(Qt::white) : QColor(Qt::black); }
inline QColor inkAt(bool dark, qreal alpha) {
    QColor c = ink(dark);
    c.setAlphaF(float(alpha));
    return c;
}
inline QColor surface(bool dark) { return dark ? QColor(Qt::black) : QColor(Qt::white); }
inline QColor tint(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kDarkOrange(0xE6, 0x7E, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kAmber(0xFF, 0xB3, 0x00);
const QColor kBlue(0x0A, 0x84, 0xFF);

// A label in a pixel size and weight (text-scaled), one colour, optionally wrapping.
QLabel* text(const QString& content, qreal size, int weight, const QColor& color, bool wrap = false,
             QWidget* parent = nullptr);
// A monospaced label.
QLabel* mono(const QString& content, qreal size, int weight, const QColor& color, QWidget* parent = nullptr);

// A rounded box with a fill (the faint ink of the look unless given) holding a child.
QWidget* card(QWidget* child, bool dark, std::optional<QColor> fill = std::nullopt, qreal radius = 14,
              int padding = 12);
// A column box with the given children added one after another.
QWidget* column(std::initializer_list<QWidget*> children, int spacing = 8, QMargins margins = {});
QWidget* row(std::initializer_list<QWidget*> children, int spacing = 10, QMargins margins = {});
// A hairline.
QWidget* hairline(bool dark);

// A row: icon in a tinted square, title over subtitle, an optional trailing part; tappable when
// an action is given (then it reacts to the pointer and Enter).
class InfoRow : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    InfoRow(bool dark, std::optional<SheetIcon> icon, QColor iconColor, const QString& title,
            const QString& subtitle, QWidget* trailing = nullptr, std::function<void()> onTap = {},
            QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    // A subtitle that follows a clock: the row stays, its text and value change.
    void setSubtitle(const QString& subtitle);
    bool tappable() const { return bool(m_onTap) && isEnabled(); }
    void tap();

    // A row that opens something is a list item with a press; its subtitle is its value.
    QAccessible::Role accessibleRole() const override { return m_onTap ? QAccessible::ListItem : QAccessible::Grouping; }
    bool accessiblePressable() const override { return tappable(); }
    QString accessibleValue() const override { return m_subtitle; }
    void accessiblePress() override { tap(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_title, m_subtitle;
    std::function<void()> m_onTap;
};

// A small rounded pill with an optional icon and a text in a colour.
QWidget* pill(const QString& content, const QColor& color, std::optional<SheetIcon> icon = std::nullopt,
              std::optional<QColor> fill = std::nullopt);

// A small spinner (a busy row's trailing part).
QWidget* smallSpinner(bool dark);

// What a built block shows, as one text: each widget's class, name, visibility, enabled state,
// text and colour, accessible name, value and state, icon and own properties, in build order.
// Two builds that show the same give the same text: a redraw keeps the block it has.
QString shownContent(const QWidget* block);

// The sheets' shared looks: a sub-sheet's title, a section's label, the muted surface, a row's
// leading icon and its trailing chevron.
NuvexTextStyle subSheetTitleStyle(const QWidget* context);
NuvexTextStyle sectionLabelStyle(const QWidget* context);
QWidget* sectionLabel(const QWidget* context, const QString& text);
QColor surfaceMuted(const QWidget* context);
QWidget* leadingIcon(const QWidget* context, SheetIcon icon, std::optional<QColor> color = std::nullopt);
QWidget* trailingChevron(const QWidget* context);

// Puts the text on the clipboard.
void copyText(const QString& value);

}  // namespace sheetui
