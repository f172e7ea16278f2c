#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "toolkit/animation.h"

class FeedHost;
class HeaderCartButton;
class NuvexButton;
class NuvexTextField;
class ProductCard;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;

// Columns and cell shape of the product grid for the width left for its cells.
struct FeedGridMetrics {
    int columns = 2;
    double aspectRatio = 0.86;   // cell width : height
    static FeedGridMetrics forWidth(double availableWidth);
};

// The greeting: a shopping bag, "Welcome back, @name!" and the line below it.
class FeedGreeting : public QWidget {
    Q_OBJECT
public:
    explicit FeedGreeting(FeedHost* host, QWidget* parent = nullptr);
    static QString greetingText(const QString& welcomeBack, const QString& username);
    QString titleText() const;
    QString subtitleText() const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    FeedHost* m_host;
};

// The sticky bar: the search field and the button box with the categories button and the cart
// button (signed out: a Sign In button). While the search holds text the box narrows to the
// categories button, which stays with its badge, and the other button fades out.
class FeedSearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 72;
    static constexpr int rowHeight = 62;
    static constexpr int boxAnimationMs = 220;
    static constexpr int fadeMs = 180;

    explicit FeedSearchBar(FeedHost* host, QWidget* parent = nullptr);
    void render();
    NuvexTextField* searchField() const { return m_field; }
    NuvexButton* clearButton() const { return m_clear; }
    HeaderCartButton* cartButton() const { return m_cart; }
    NuvexButton* signInButton() const { return m_signIn; }
    QWidget* categoriesButton() const { return m_categories; }
    // The box's width as drawn now and where it is heading.
    qreal buttonBoxWidth() const { return m_boxWidth.value(); }
    qreal buttonBoxTargetWidth() const;
    bool hidesExtra() const;
    qreal buttonOpacity() const { return m_opacity.value(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutParts();

    FeedHost* m_host;
    NuvexTextField* m_field;
    NuvexButton* m_clear;
    QWidget* m_box;
    QWidget* m_boxContent;
    QWidget* m_categories;
    QWidget* m_extra;          // the cart or Sign In button, which fades while searching
    HeaderCartButton* m_cart;
    NuvexButton* m_signIn;
    QGraphicsOpacityEffect* m_fade;
    toolkit::AnimatedValue<qreal> m_boxWidth;
    toolkit::AnimatedValue<qreal> m_opacity;
};

// The chip row: radius, the five sorts and the delivery terms, scrolling sideways.
class FeedChipRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 46;
    static constexpr int chipHeight = 44;

    explicit FeedChipRow(FeedHost* host, QWidget* parent = nullptr);
    void render();
    // "All Locations" from 9999 km on, else the whole number of km or miles.
    static QString radiusLabel(double radiusKm, const QString& distanceUnit, const QString& allLocations);
    NuvexButton* radiusChip() const { return m_radius; }
    QList<NuvexButton*> sortChips() const { return m_sorts; }
    class ScrollEdgeArrows* arrows() const { return m_arrows; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    QString buildKey() const;

    FeedHost* m_host;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_layout;
    NuvexButton* m_radius = nullptr;
    QList<NuvexButton*> m_sorts;
    class ScrollEdgeArrows* m_arrows = nullptr;
    QString m_builtFor;
};

// The Home page: greeting, sticky search bar, chips, then the loading state, the product grid or
// the empty state, and the "Show more" button. Grid cells are built only while they are within
// the visible area (plus 120 pixels) and dropped once scrolled away.
class HomeFeedPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int gridSidePadding = 20;
    static constexpr int gridTopSpace = 30;
    static constexpr int cellSpacing = 14;
    static constexpr int cacheExtent = 120;
    static constexpr int endSpace = 140;

    explicit HomeFeedPage(FeedHost* host, QWidget* parent = nullptr);
    void render();

    HeaderCartButton* cartButton() const;
    FeedGreeting* greeting() const { return m_greeting; }
    FeedSearchBar* searchBar() const { return m_bar; }
    FeedChipRow* chipRow() const { return m_chips; }
    QScrollArea* scrollArea() const { return m_scroll; }
    NuvexButton* showMoreButton() const { return m_more; }
    bool isShowingLoading() const;
    bool isShowingEmpty() const;
    // What the empty state says: its title and the line under it (the radius's share, when it
    // alone hides products).
    QString emptyTitle() const;
    QString emptySubtitle() const;
    // A failed load: its sentence and the retry, where the grid is (above a list loaded before).
    bool isShowingFailure() const;
    QLabel* failureText() const { return m_failureText; }
    NuvexButton* retryButton() const { return m_retry; }
    // Cells the grid holds, and the cards built for them now.
    int cellCount() const;
    QList<ProductCard*> builtCards() const;
    FeedGridMetrics gridMetrics() const;
    QRect cellRect(int index) const;   // in the scrolled content
    static QString showMoreLabel(int remaining);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContent();
    void updateCells();
    void updateCellsOnce();
    void placeStickyBar();
    void onScrolled(int value);

    FeedHost* m_host;
    QScrollArea* m_scroll;
    QWidget* m_content;
    FeedGreeting* m_greeting;
    FeedSearchBar* m_bar;
    FeedChipRow* m_chips;
    QWidget* m_loading;
    QWidget* m_empty;
    QWidget* m_failure;
    QLabel* m_failureText;
    NuvexButton* m_retry;
    NuvexButton* m_more;
    QHash<int, ProductCard*> m_cards;
    int m_barSlotY = 0;
    int m_gridTop = 0;
    int m_lastScroll = 0;
    qint64 m_lastScrollMs = 0;
    bool m_fastScroll = false;
    QTimer* m_settle;
    bool m_wideCards = false;
    bool m_scrollRestored = false;
    bool m_updatingCells = false;
    bool m_inViewportResize = false;
    bool m_cellsDirty = false;
};
