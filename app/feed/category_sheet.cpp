/*
 * Draws the button that opens the category choice and the sheet in which it is made. Both read the
 * chosen categories from the host's FeedState and keep no copy of the choice. A tap in the sheet
 * changes that state, announces it, redraws the sheet and then has the host filter the products.
 * The button learns of it through the state's changed signal, while the sheet has no such
 * connection and redraws itself explicitly. Untranslated category names serve as keys throughout;
 * the host's categoryName supplies the text shown.
 */
#include "feed/category_sheet.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "feed/filter_choice_tile.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "feed/values/feed_host.h"
#include "toolkit/text_scale.h"
#include "utils/category_names.h"

namespace {

// The two-by-two grid of the categories button, drawn as a mask the button tints.
QIcon gridIcon(bool filled) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cell = 26;
    const qreal gap = 8;
    // Centres the grid: two cells of 26 and a gap of 8 take 60 of the 64 pixels, so the origin is
    // 2 and the second cell starts at 36.
    const qreal origin = (64 - 2 * cell - gap) / 2;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            QRectF r(origin + col * (cell + gap), origin + row * (cell + gap), cell, cell);
            QPainterPath path;
            if (filled) {
                path.addRoundedRect(r, 7, 7);
                p.fillPath(path, Qt::black);
            } else {
                // The pen is 5 wide and straddles the path, so an inset of half that puts the
                // outline's outer edge where the filled cell's edge lies. Without it, the
                // neighbouring outlines would reach into the gap.
                r.adjust(2.5, 2.5, -2.5, -2.5);
                path.addRoundedRect(r, 6, 6);
                p.setPen(QPen(Qt::black, 5));
                p.drawPath(path);
            }
        }
    }
    return QIcon(pixmap);
}

const QColor badgeGreen(0x22, 0xA6, 0x4E);

}  // namespace

CategoriesButton::CategoriesButton(FeedHost* host, bool dark, QWidget* parent)
    : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("categoriesButton"));
    setFixedSize(side, side);
    // Starts with the outlined icon to agree with m_filled being false; refresh() swaps the icon
    // only when that flag changes. The width and height repeat the widget's fixed side, so the
    // button covers it fully.
    m_button = new NuvexButton({.label = {},
                                .onPressed =
                                    [s = m_host, dark] {
                                        // Copies first: a redraw during the call may give the
                                        // button new parameters.
                                        const FeedHostRef host = s;
                                        const bool isDark = dark;
                                        if (host)
                                            host->showCategoryModal(isDark);
                                    },
                                .backgroundColor = std::nullopt,
                                .foregroundColor = std::nullopt,
                                .icon = toolkit::Glyph(gridIcon(false)),
                                .isLoading = false,
                                .isDestructive = false,
                                .isSecondary = true,
                                .width = qreal(side),
                                .height = qreal(side),
                                .padding = std::nullopt,
                                .borderRadius = NuvexBorderRadius::circular(20),
                                .accessibleName = AppLocalizations::of(host && host->languageContext() ? host->languageContext() : this)
                                                      .allCategories()},
                               this);
    m_button->setGeometry(0, 0, side, side);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("categoriesBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    // The badge lies over a corner of the button; presses on it must fall through to the button.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->hide();
    if (m_host)
        connect(&m_host->feedState(), &feed::FeedState::changed, this, &CategoriesButton::refresh);
    // The signal reports later changes only, so a choice that already exists has to be picked up
    // here.
    refresh();
}

QString CategoriesButton::badgeText() const {
    // Asks for the explicit hidden flag, not for visibility, so the text can be read even before
    // the window is on screen.
    return m_badge->isHidden() ? QString() : m_badge->text();
}

void CategoriesButton::refresh() {
    const int chosen = m_host ? int(m_host->feedState().selectedCategories.size()) : 0;
    const bool filled = chosen > 0;
    // Only a step between none and some needs another icon; going from two categories to three
    // leaves the button's icon alone. The present parameters are taken as the base so that the tap
    // handler and the sizes survive.
    if (filled != m_filled) {
        m_filled = filled;
        NuvexButtonParams params = m_button->params();
        params.icon = toolkit::Glyph(gridIcon(filled));
        m_button->setParams(params);
    }
    // Named by what it filters on now: "All Categories", else "Category, Honey, Cheese".
    const AppLocalizations& l10n = AppLocalizations::of(m_host && m_host->languageContext() ? m_host->languageContext() : this);
    QStringList names;
    if (m_host)
        for (const QString& category : m_host->feedState().orderedSelectedCategories())
            names << m_host->categoryName(category);
    const QString name = names.isEmpty() ? l10n.allCategories() : l10n.categoryLabel() + QStringLiteral(", ") + names.join(QStringLiteral(", "));
    if (m_button->accessibleName() != name)
        m_button->setAccessibleName(name);
    // The early return leaves the old number in the hidden label, which is why badgeText() checks
    // the hidden flag first.
    if (chosen == 0) {
        m_badge->hide();
        return;
    }
    m_badge->setText(QString::number(chosen));
    m_badge->setFont(toolkit::scaledFont(this, toolkit::TextStyle{11, 700, {}}));
    // A circle of at least 18 pixels that grows with the number: text 14 pixels wide gives 22. The
    // font has to be set before this, since the width is measured with it.
    const int diameter = std::max(18, m_badge->fontMetrics().horizontalAdvance(m_badge->text()) + 8);
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: %2px; }")
                               .arg(badgeGreen.name())
                               .arg(diameter / 2));
    // Anchored by its right edge, 6 pixels in from the button's side, so a wider badge grows to
    // the left: a diameter of 22 starts at 62 - 6 - 22 = 34.
    m_badge->setGeometry(side - 6 - diameter, 6, diameter, diameter);
    m_badge->show();
    m_badge->raise();
}

// ---------------------------------------------------------------------------------------------

CategorySheet::CategorySheet(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("categorySheet"));
    const QObject* l10nContext = host && host->languageContext() ? host->languageContext() : this;
    const AppLocalizations& l10n = AppLocalizations::of(l10nContext);
    // Doubles as the key of the "all" option in m_options and m_tiles, so it is fixed here once
    // and compared by value from then on.
    m_allOption = l10n.t(QStringLiteral("all_categories"));
    setWindowTitle(m_allOption);   // its tab's name
    m_options = QStringList{m_allOption} + feed::builtInCategoryNames();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);

    m_chipArea = new QScrollArea(this);
    m_chipArea->setObjectName(QStringLiteral("categoryChips"));
    m_chipArea->setFrameShape(QFrame::NoFrame);
    // Lets the content widget fill the viewport, so the stretch at the row's end takes the spare
    // width and the chips stay at their natural size on the leading side.
    m_chipArea->setWidgetResizable(true);
    m_chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea->setFixedHeight(FilterChoiceTile::chipHeight);
    m_chipArea->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget(m_chipArea);
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(8);
    m_chipLayout->addStretch(1);
    m_chipArea->setWidget(m_chipRow);
    DesktopScrollBehavior::apply(m_chipArea);
    column->addWidget(m_chipArea);

    m_searchField = NuvexTextField::search(l10n.searchCategories(),
                                           [this](const QString& text) { onSearchChanged(text); }, nullptr, this);
    m_searchField->setObjectName(QStringLiteral("categorySearch"));
    column->addWidget(m_searchField);

    m_gridArea = new QScrollArea(this);
    m_gridArea->setObjectName(QStringLiteral("categoryGrid"));
    m_gridArea->setFrameShape(QFrame::NoFrame);
    m_gridArea->setWidgetResizable(true);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel and drag scroll it; a bar would only narrow the third column.
    m_gridArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridArea->viewport()->setAutoFillBackground(false);
    auto* gridHost = new QWidget(m_gridArea);
    gridHost->setAutoFillBackground(false);
    auto* gridColumn = new QVBoxLayout(gridHost);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    m_grid->setSpacing(spacing);
    // Equal stretch gives the columns equal shares of the spare width, also when a search leaves
    // only one or two tiles in the row.
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnStretch(c, 1);
    gridColumn->addLayout(m_grid);
    // Takes the height left over, so a few rows stay at the top instead of spreading over the
    // area.
    gridColumn->addStretch(1);
    m_gridArea->setWidget(gridHost);
    DesktopScrollBehavior::apply(m_gridArea);
    // Moving the grid puts the keyboard away, as dragging a list does on a phone.
    connect(m_gridArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &CategorySheet::dismissKeyboard);
    column->addWidget(m_gridArea, 1);

    // The tiles are made once and kept for the sheet's life; redraw() only marks, places, shows or
    // hides them. Chips, in contrast, are made anew each time.
    for (const QString& option : std::as_const(m_options)) {
        const bool isAll = option == m_allOption;
        const QString label = isAll || !m_host ? option : m_host->categoryName(option);
        auto* tile = new FilterChoiceTile(
            {.shape = FilterChoiceTile::Shape::Tile,
             .emoji = isAll ? QStringLiteral("\u2728") : category_names::emoji(option),
             .label = label,
             .marked = false,
             .showsCross = false,
             .onTap = [this, option, isAll] { isAll ? clearChoice() : toggle(option); }},
            gridHost);
        tile->setObjectName(isAll ? QStringLiteral("categoryTileAll") : QStringLiteral("categoryTile"));
        m_tiles.insert(option, tile);
    }
    redraw();
}

// Matches any part of the text as shown, ignoring case, so a search works in the language the user
// sees. With "hon" typed, a tile reading "Honey" stays; the "all" option gets no exemption and
// disappears unless its own text matches.
bool CategorySheet::isVisibleOption(const QString& option) const {
    if (m_search.isEmpty())
        return true;
    const QString shown = option == m_allOption || !m_host ? option : m_host->categoryName(option);
    return shown.toLower().contains(m_search.toLower());
}

QStringList CategorySheet::visibleOptions() const {
    QStringList shown;
    for (const QString& option : m_options)
        if (isVisibleOption(option))
            shown.append(option);
    return shown;
}

QStringList CategorySheet::chipOptions() const {
    QStringList names;
    // The hidden flag is set by redraw() when nothing is chosen, so this answers correctly before
    // the sheet is on screen too.
    if (m_chipArea->isHidden())
        return names;
    for (const FilterChoiceTile* c : m_chips)
        names.append(c->property("category").toString());
    return names;
}

FilterChoiceTile* CategorySheet::chip(const QString& category) const {
    // Compares the key redraw() stored on the chip, since the chip's label holds the translated
    // name.
    for (FilterChoiceTile* c : m_chips)
        if (c->property("category").toString() == category)
            return c;
    return nullptr;
}

// Brings chips and tiles in line with the host's state and the search text. It may run from within
// a chip's own tap, through remove() or clearChoice(), and that governs how the old chips are
// disposed of.
void CategorySheet::redraw() {
    if (!m_host)
        return;
    const QStringList chosen = m_host->feedState().orderedSelectedCategories();

    // Chips: rebuilt; the old ones may be running their own tap, so they go later.
    const auto old = std::exchange(m_chips, {});
    for (FilterChoiceTile* c : old) {
        // Deletion waits for the event loop; hiding keeps the old chip from showing beside its
        // replacement until then.
        c->hide();
        c->deleteLater();
    }
    if (m_clearAll) {
        m_clearAll->hide();
        m_clearAll->deleteLater();
        m_clearAll = nullptr;
    }
    // Deleting a layout item leaves its widget alone, so this frees the placements and the
    // trailing stretch but not the chips. The stretch is added again after the last chip; left in
    // place, it would stand before the new ones.
    while (m_chipLayout->count() > 0)
        delete m_chipLayout->takeAt(0);
    const AppLocalizations& l10n =
        AppLocalizations::of(m_host->languageContext() ? m_host->languageContext() : this);
    for (const QString& category : chosen) {
        auto* c = new FilterChoiceTile({.shape = FilterChoiceTile::Shape::Chip,
                                        .emoji = category_names::emoji(category),
                                        .label = m_host->categoryName(category),
                                        .marked = true,
                                        .showsCross = true,
                                        .onTap = [this, category] { remove(category); }},
                                       m_chipRow);
        c->setObjectName(QStringLiteral("categoryChip"));
        c->setProperty("category", category);
        m_chipLayout->addWidget(c);
        m_chips.append(c);
    }
    // "Clear All" is kept out of m_chips because it stands for no category; it exists only while
    // something is chosen.
    if (!chosen.isEmpty()) {
        m_clearAll = new FilterChoiceTile({.shape = FilterChoiceTile::Shape::Chip,
                                           .emoji = {},
                                           .label = l10n.clearAll(),
                                           .marked = false,
                                           .showsCross = true,
                                           .onTap = [this] { clearChoice(); }},
                                          m_chipRow);
        m_clearAll->setObjectName(QStringLiteral("categoryClearAll"));
        m_chipLayout->addWidget(m_clearAll);
    }
    m_chipLayout->addStretch(1);
    m_chipArea->setVisible(!chosen.isEmpty());

    // Grid: the visible options, packed in order.
    for (FilterChoiceTile* t : std::as_const(m_tiles))
        m_grid->removeWidget(t);
    // Counts visible tiles only, so a search closes the gaps: the fifth match has index 4 and
    // lands in row 1, column 1, whatever its place in m_options.
    int index = 0;
    for (const QString& option : std::as_const(m_options)) {
        FilterChoiceTile* t = m_tiles.value(option);
        const bool isAll = option == m_allOption;
        // Done before the visibility test, so a tile the search hides is still marked correctly
        // when it comes back. The "all" tile is marked exactly when nothing is chosen.
        t->setMarked(isAll ? chosen.isEmpty() : m_host->feedState().selectedCategories.contains(option));
        if (!isVisibleOption(option)) {
            t->hide();
            continue;
        }
        m_grid->addWidget(t, index / columns, index % columns);
        t->show();
        ++index;
    }
}

void CategorySheet::onSearchChanged(const QString& text) {
    m_search = text;
    redraw();
}

void CategorySheet::toggle(const QString& category) {
    if (!m_host)
        return;
    // The state must change first, since everything after reads it: the notification updates the
    // button's badge, redraw() the sheet, and filterProducts() then works with the new choice.
    m_host->feedState().toggleCategory(category);
    m_host->feedState().notifyChanged();
    redraw();
    m_host->filterProducts();
}

void CategorySheet::remove(const QString& category) {
    if (!m_host)
        return;
    m_host->feedState().removeCategory(category);
    m_host->feedState().notifyChanged();
    redraw();
    m_host->filterProducts();
}

// Shared by the "all" tile and the "Clear All" chip. With the choice empty, redraw() marks the
// "all" tile and hides the chip row.
void CategorySheet::clearChoice() {
    if (!m_host)
        return;
    m_host->feedState().clearCategories();
    m_host->feedState().notifyChanged();
    redraw();
    m_host->filterProducts();
}

void CategorySheet::dismissKeyboard() {
    // Clears focus only inside this sheet; a field elsewhere in the window keeps its focus.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void CategorySheet::mousePressEvent(QMouseEvent* event) {
    dismissKeyboard();
    // The base handler ignores the press, which lets it travel on to the parent widget.
    QWidget::mousePressEvent(event);
}
