#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class FilterChoiceTile;
#include "feed/values/feed_host.h"
class NuvexButton;
class NuvexTextField;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;

// The sticky bar's categories button: a square button with a two-by-two grid icon, filled while
// any category is chosen, and a green badge with the number chosen. Follows the state's changes.
class CategoriesButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 62;

    CategoriesButton(FeedHost* host, bool dark, QWidget* parent = nullptr);

    NuvexButton* button() const { return m_button; }
    QSize sizeHint() const override { return QSize(side, side); }
    // The badge text; empty while no category is chosen.
    QString badgeText() const;
    bool showsFilledIcon() const { return m_filled; }

private:
    void refresh();

    FeedHostRef m_host;
    NuvexButton* m_button = nullptr;
    QLabel* m_badge = nullptr;
    bool m_filled = false;
};

// The category sheet: chips of the chosen categories (in the order of choosing) with "Clear All",
// a search over the category names and a three-column grid of "All Categories" and the built-in
// categories. Every tap changes the home page's choice at once and filters the feed again.
class CategorySheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 3;
    static constexpr int spacing = 10;

    explicit CategorySheet(FeedHost* host, QWidget* parent = nullptr);

    // Rebuilds the chips and the grid from the home page's choice and the search text.
    void redraw();

    NuvexTextField* searchField() const { return m_searchField; }
    QString searchText() const { return m_search; }
    // The "All Categories" option's text.
    QString allOption() const { return m_allOption; }
    // The grid's tiles in the order shown (English names; allOption() for the first).
    QStringList visibleOptions() const;
    FilterChoiceTile* tile(const QString& option) const { return m_tiles.value(option); }
    // Chips of the chosen categories, English names in chip order; empty while the row is hidden.
    QStringList chipOptions() const;
    FilterChoiceTile* chip(const QString& category) const;
    FilterChoiceTile* clearAllChip() const { return m_clearAll; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onSearchChanged(const QString& text);
    void toggle(const QString& category);
    void remove(const QString& category);
    void clearChoice();
    void dismissKeyboard();
    bool isVisibleOption(const QString& option) const;

    FeedHostRef m_host;
    QString m_allOption;
    QStringList m_options;   // m_allOption, then the built-in categories
    QString m_search;
    QScrollArea* m_chipArea = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<FilterChoiceTile*> m_chips;
    FilterChoiceTile* m_clearAll = nullptr;
    NuvexTextField* m_searchField = nullptr;
    QScrollArea* m_gridArea = nullptr;
    QGridLayout* m_grid = nullptr;
    QHash<QString, FilterChoiceTile*> m_tiles;
};
