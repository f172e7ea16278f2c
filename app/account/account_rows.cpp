/*
 * Builds the account's rows and gathers them into titled panels with dividers between them.
 * Callers make the rows with listItem() or infoItem() and then hand them to glassSection(), whose
 * layout takes them over. Sections and rows carry dynamic properties (a section its title, a row
 * its key and the divider above it), so that they can be found again without a list of pointers.
 */
#include "account/account_rows.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "toolkit/haptics.h"
#include "toolkit/text_scale.h"

namespace {
// The rounded panel behind a section's rows.
class GlassPanel : public QWidget {
public:
    explicit GlassPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(NuvexTheme::surfaceTint(this, 0.08), 1));
        p.setBrush(NuvexTheme::surfaceTint(this, 0.03));
        const qreal r = GranivoDesktopLayout::cardCornerRadius;
        // A pen 1 wide is centred on the path, so the path moves in by half a pixel: a panel 200
        // wide is outlined from 0.5 to 199.5 and no edge is clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

} // namespace

namespace account_rows {

// Adding the rows to the panel's layout reparents them, so from here on the panel owns them. An
// empty list still gives the heading and an empty panel.
QWidget* glassSection(const QList<QWidget*>& rows, const QString& title, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setProperty("accountSection", title);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QLabel(title, section);
    QFont font = toolkit::scaledFont(section, toolkit::TextStyle{17, 700, {}, 0});
    // Poppins comes first, with the scaled font's own family as the fallback where Poppins is not
    // installed.
    font.setFamilies({QStringLiteral("Poppins"), font.family()});
    heading->setFont(font);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, NuvexTheme::textColor(parent ? parent : section));
    heading->setPalette(palette);
    column->addWidget(heading);
    auto* panel = new GlassPanel(section);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto* divider = new NuvexDivider(QMarginsF(12, 0, 12, 0), panel);
            inner->addWidget(divider);
            // Each row after the first points to the divider above it, so that the two can be
            // shown or hidden together: three rows make two dividers, and the first row has no
            // such property.
            rows[i]->setProperty("accountDivider", QVariant::fromValue<QObject*>(divider));
        }
        inner->addWidget(rows[i]);
    }
    column->addWidget(panel);
    return section;
}

QWidget* listItem(const toolkit::Glyph& icon, std::function<void()> action, const QString& subtitle,
                  const QString& title, std::optional<QColor> textColor, QWidget* parent) {
    const auto tap = [action] {
        toolkit::Haptics::lightImpact();
        if (action)
            action();
    };
    NuvexListTile* tile = nullptr;
    if (textColor) {
        tile = new NuvexListTile({.title = title,
                                  .subtitle = subtitle,
                                  .leading = new NuvexIcon(icon, 18, textColor),
                                  .onTap = tap,
                                  .padding = QMarginsF(12, 12, 12, 12),
                                  .titleColor = textColor},
                                 parent);
    } else {
        tile = NuvexListTile::navigation(icon, tap, title, QMarginsF(12, 12, 12, 12), subtitle, parent);
    }
    // The key is the title here but the label in infoItem(), where the title is the value shown
    // and differs from account to account.
    tile->setProperty("accountRowKey", title);
    return tile;
}

QWidget* infoItem(const toolkit::Glyph& icon, const QString& label, const QString& value, QWidget* parent) {
    auto* tile = new NuvexListTile({.title = value, .subtitle = label, .leading = new NuvexIcon(icon, 18),
                                    .padding = QMarginsF(12, 12, 12, 12)},
                                   parent);
    tile->setProperty("accountRowKey", label);
    return tile;
}

}  // namespace account_rows
