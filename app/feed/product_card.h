#pragma once

#include <optional>

#include <QImage>
#include <QPixmap>
#include <QPointer>

#include "services/product_record.h"

#include "toolkit/glyph.h"
#include "toolkit/interactive_widget.h"

class ProductViewsHost;
class QPainter;

// Small icons of the feed and the favourites page, from the program's icon set, drawn in one colour.
enum class FeedIcon { Bag, BagOutline, LeafCycle, Tag, Location, Arrow, Box, Cart, Eye, Heart, HeartOutline, People, Search };
toolkit::Glyph feedGlyph(FeedIcon icon);
void paintFeedIcon(QPainter& p, const QRectF& box, FeedIcon icon, const QColor& color);

// Text broken into at most maxLines lines inside rect, the last one cut with an ellipsis.
// Returns the height used.
qreal paintElidedLines(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                       int maxLines, Qt::Alignment align = Qt::AlignLeft);
qreal elidedLinesHeight(const QString& text, const QFont& font, qreal width, int maxLines);

// Draws a picture covering the whole of `area`: scaled uniformly until it covers, centred, the
// overflow cut off.
void paintCoverMedia(QPainter& p, const QRectF& area, const QImage& image);

// The favourite button over a card's picture: a white circle with a filled or outlined heart.
class FavoriteHeartButton : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    FavoriteHeartButton(int diameter, int heartSize, QWidget* parent = nullptr);
    void setFavorite(bool favorite);
    bool isFavorite() const { return m_favorite; }

protected:
    void paintEvent(QPaintEvent*) override;
    void onHoverChanged(bool) override { update(); }
    void onPressChanged(bool) override { update(); }

private:
    int m_heart;
    bool m_favorite = false;
};

// One cell of the product grid. Everything it shows is read from the product's precomputed
// display keys when it is built; the static drawing is kept in a layer of its own and only the
// hover and focus feedback is drawn over it.
class ProductCard : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    enum class Picture { Placeholder, Memory, Network };

    // The host is the page that shows the card (the home page, a QObject); the card lets go of it
    // when it goes.
    ProductCard(ProductViewsHost* viewsHost, catalogue::ProductPtr product, bool wide, QWidget* parent = nullptr);

    const catalogue::ProductPtr& product() const { return m_product; }
    qint64 productId() const { return m_id; }
    bool isWide() const { return m_wide; }

    // What the card shows.
    QString nameText() const { return m_name; }
    QString priceText() const { return m_price; }
    QString unitText() const { return m_unit; }
    QString sellerLine() const;
    bool isOrganic() const { return m_organic; }
    // Wide cards only.
    QString categoryLabel() const { return m_category; }
    QString placeText() const { return m_place; }
    QString deliveryTermLabel() const { return m_incoterm; }
    QString stockText() const;        // "In stock", "7 left" or ""
    QString minOrderText() const;     // "Min 5" or ""
    QString viewsText() const;        // "12" or ""
    QString pictureSource() const { return m_source; }
    Picture pictureKind() const { return m_pictureKind; }
    FavoriteHeartButton* favoriteButton() const { return m_heart; }

    // Re-reads the favourite and sign-in state, and the texts that follow the display settings
    // (price, category); the rest is fixed for the card's life.
    void refresh();
    // While the grid scrolls fast no picture is loaded; lifting the deferral loads it.
    void setPicturesDeferred(bool deferred);

    QSize sizeHint() const override { return {220, 280}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void onHoverChanged(bool) override { update(); }
    void onPressChanged(bool) override { update(); }
    void onTap() override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QSize decodeSize() const;
    void resolvePicture();
    void onImageLoaded(const QString& key);
    void paintLayer(QPainter& p);
    void paintPicture(QPainter& p, const QRectF& area);
    qreal textBlockHeight() const;
    void placeHeart();
    void invalidateLayer();
    // Reads the texts that follow the language and the display settings; true when one changed.
    bool takeTexts();

    // The host while it lives.
    ProductViewsHost* host() const { return m_hostLife ? m_host : nullptr; }
    ProductViewsHost* m_host = nullptr;
    QPointer<QObject> m_hostLife;
    catalogue::ProductPtr m_product;
    bool m_wide;
    qint64 m_id = 0;
    QString m_name, m_price, m_unit, m_seller, m_source;
    bool m_organic = false;
    QString m_category, m_place, m_incoterm;
    qint64 m_stock = 0;
    bool m_always = false;
    qint64 m_minOrder = 0;
    qint64 m_views = 0;
    bool m_deferred = false;
    Picture m_pictureKind = Picture::Placeholder;
    QImage m_image;
    QString m_networkKey;
    FavoriteHeartButton* m_heart = nullptr;
    QPixmap m_layer;
    bool m_layerValid = false;
};
