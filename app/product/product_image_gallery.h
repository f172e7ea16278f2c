#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "services/product_details.h"
#include "toolkit/animation.h"
#include "toolkit/page_stack.h"

class GranivoLoadingIndicator;
class QVariantAnimation;

// A picture of the product sheet as far as it is known.
struct ProductPicture {
    enum class State {
        NoSource,     // no address and no data
        Loading,      // being fetched
        Ready,        // image holds the picture
        BadData,      // a data URL whose payload is not Base64
        NotAPicture,  // decoded bytes that are no picture
        LoadFailed,   // the address could not be fetched or read
    };
    State state = State::NoSource;
    QImage image;
};

// Resolves picture sources: data URLs decoded, addresses fetched over the backend client's
// network access (only http and https), images kept in a small process-wide cache.
class ProductImageLoader {
public:
    // For a data URL or an empty source the answer is final; for an address, Ready from the cache
    // or Loading (then `done` is called later, while `receiver` lives).
    static ProductPicture resolve(const QString& source, QObject* receiver, std::function<void(ProductPicture)> done);
    // A data URL ("data:image…"): the part after the last "," decoded as Base64.
    static ProductPicture decodeDataUrl(const QString& source);
    static void clearCacheForTesting();
};

struct ProductImageGalleryOptions {
    qreal cornerRadius = 24;
    // The single-picture form: every failure shows the photo icon, and a tap always opens the viewer.
    bool singlePicture = false;
};

// A horizontal pager over the product's pictures: swipe (mouse drag) or the arrow keys, a tap
// on a picture reports its index, page indicators when there are two pictures or more.
class ProductImageGallery : public QWidget {
    Q_OBJECT
public:
    ProductImageGallery(QList<catalogue::ImageEntry> images, int initialIndex, ProductImageGalleryOptions options = {},
                        QWidget* parent = nullptr);

    int count() const { return int(m_pages.size()); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    const ProductPicture& picture(int index) const { return m_pages.at(index).picture; }
    bool isTappable(int index) const;
    bool canSwipe() const { return count() >= 2; }
    bool showsIndicators() const { return count() > 1; }
    bool showsLoadingIndicator() const;
    // The page's picture source.
    QString sourceAt(int index) const { return m_pages.at(index).source; }
    // The indicator positions as drawn (animated towards currentIndex).
    qreal barPosition() const { return m_bars.value(); }
    qreal dotPosition() const { return m_dots.value(); }

signals:
    void currentIndexChanged(int index);
    void pageTapped(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Page {
        QString source;
        ProductPicture picture;
    };
    void paintPage(QPainter& p, int index, const QRectF& r);
    void settle(int index);
    void updateLoadingIndicator();

    QList<Page> m_pages;
    ProductImageGalleryOptions m_options;
    int m_current = 0;
    qreal m_dragOffset = 0;     // pixels the pages follow the pointer
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    QVariantAnimation* m_settle = nullptr;
    toolkit::AnimatedValue<qreal> m_bars;
    toolkit::AnimatedValue<qreal> m_dots;
    GranivoLoadingIndicator* m_spinner = nullptr;
};

// A picture scaled to fit, zoomable from 1 to 4 times (wheel, or + and -) and pannable by dragging
// while zoomed. Without a picture it shows a photo icon.
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal minScale = 1.0;
    static constexpr qreal maxScale = 4.0;

    explicit ZoomableImageView(QWidget* parent = nullptr);
    void setImage(std::optional<QImage> image);
    bool hasImage() const { return m_image.has_value(); }
    qreal scale() const { return m_scale; }
    QPointF pan() const { return m_pan; }
    // Zooms about a point of the widget (the centre when none).
    void zoomBy(qreal factor, std::optional<QPointF> anchor = std::nullopt);
    void resetZoom();
    // The picture's rectangle as drawn.
    QRectF imageRect() const;

signals:
    // A horizontal drag at scale 1: -1 towards the next picture, +1 towards the previous.
    void swiped(int direction);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF fittedRect() const;
    void clampPan();

    std::optional<QImage> m_image;
    qreal m_scale = 1.0;
    QPointF m_pan;
    bool m_pressed = false;
    QPointF m_last;
    QPointF m_pressPos;
};

// The full-screen viewer: a translucent page on the nearest page stack, black at 96 %, one
// zoomable picture per page, a close button and, for several pictures, a counter. Escape closes
// it; the arrow keys page.
class FullscreenProductImageViewer : public toolkit::Route {
    Q_OBJECT
public:
    FullscreenProductImageViewer(QList<catalogue::ImageEntry> images, int initialIndex, QWidget* parent = nullptr);
    ~FullscreenProductImageViewer() override;

    // Pushes the viewer over the context's nearest page stack; nothing for an empty list.
    static FullscreenProductImageViewer* open(QWidget* context, const QList<catalogue::ImageEntry>& images, int initialIndex = 0);

    bool isOpaque() const override { return false; }
    int count() const { return int(m_images.size()); }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    QString counterText() const;
    bool showsCounter() const { return count() > 1; }
    ZoomableImageView* imageView() const { return m_view; }
    QWidget* closeButton() const { return m_close; }
    void close();

    // The picture of one entry: none without a text source or when its data cannot be decoded.
    static std::optional<QString> resolveImageProvider(const catalogue::ImageEntry& entry);

    void didPush() override;
    void didPop(std::function<void()> done) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void showPage();
    void layoutChildren();
    void dispose();

    QList<catalogue::ImageEntry> m_images;
    int m_currentIndex = 0;
    ZoomableImageView* m_view;
    QWidget* m_close;
    qreal m_opacity = 0;
    QPointer<QVariantAnimation> m_fade;
};
