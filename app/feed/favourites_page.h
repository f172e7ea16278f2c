#pragma once

#include <QImage>
#include <QPointer>

#include "services/favourites_store.h"
#include "services/product_record.h"
#include <QWidget>

#include "toolkit/interactive_widget.h"

#include "feed/values/feed_host.h"
class NuvexButton;
class NuvexSliderExpanded;
class QScrollArea;
class QVBoxLayout;

// One favourite product: picture, name, seller and price; the red heart at the right takes the
// product out of the favourites, a tap anywhere else opens it.
class FavoriteProductRow : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    FavoriteProductRow(FeedHost* host, catalogue::ProductPtr product, QWidget* parent = nullptr);
    qint64 productId() const { return m_id; }
    QString nameText() const { return m_name; }
    QString sellerText() const { return m_seller; }
    QString priceText() const { return m_price; }
    bool showsPicture() const { return !m_image.isNull(); }
    NuvexButton* heartButton() const { return m_heart; }
    QSize sizeHint() const override { return {400, 92}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void onHoverChanged(bool) override { update(); }
    void onPressChanged(bool) override { update(); }
    void onTap() override;

private:
    void loadPicture(const QString& source);

    FeedHostRef m_host;
    catalogue::ProductPtr m_product;
    qint64 m_id = 0;
    QString m_name, m_seller, m_price, m_networkKey;
    QImage m_image;
    NuvexButton* m_heart;
};

// One followed seller: the initial in a circle, the name and the bio, and "Following" to unfollow.
class FollowedSellerRow : public QWidget {
    Q_OBJECT
public:
    FollowedSellerRow(FeedHost* host, favourites::FollowedSeller seller, QWidget* parent = nullptr);
    QString initial() const { return m_initial; }
    QString nameText() const { return m_name; }
    QString bioText() const { return m_bio; }
    NuvexButton* followingButton() const { return m_button; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_initial, m_name, m_bio;
    NuvexButton* m_button;
};

// The Favourites page: the counts of favourite products and followed sellers, and under a
// two-segment switch either list.
class FavouritesPage : public QWidget {
    Q_OBJECT
public:
    explicit FavouritesPage(FeedHost* host, QWidget* parent = nullptr);
    void render();

    QString productCountText() const;
    QString followingCountText() const;
    NuvexSliderExpanded* segmentSwitch() const { return m_switch; }
    QList<FavoriteProductRow*> productRows() const;
    QList<FollowedSellerRow*> sellerRows() const;
    // The empty card of the chosen segment shows (its title, else "").
    QString emptyTitle() const;
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildContent();
    void onSegmentChosen(int index);
    catalogue::ProductList favouriteProducts() const;

    FeedHost* m_host;
    QScrollArea* m_scroll;
    QList<QWidget*> m_sections;   // title, cards, switch, content: they fade in on first display
    QWidget* m_countCards;
    NuvexSliderExpanded* m_switch;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    QString m_emptyTitle;
    int m_builtSegment = -1;
    catalogue::ProductList m_builtProducts;
    QList<favourites::FollowedSeller> m_builtSellers;
    bool m_introPlayed = false;
};
