#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;
namespace toolkit {
class Glyph;
}

enum class NotificationType { success, error, warning, info };

// "NotificationType." followed by the member's name.
QString notificationTypeName(NotificationType type);
QColor notificationColor(NotificationType type);
// The banner's icon, drawn in white on its bubble.
toolkit::Glyph notificationGlyph(NotificationType type);

// The banner: coloured box with icon, title, message (three lines at most) and a close cross.
// It slides in from above and leaves on a tap, its close button or an upward fling.
class TopNotificationWidget : public QWidget {
    Q_OBJECT
public:
    TopNotificationWidget(QString message, NotificationType type, std::optional<QString> title,
                          std::function<void(std::function<void()>)> registerDismiss, QWidget* parent = nullptr);
    ~TopNotificationWidget() override;

    QString message() const { return m_message; }
    QString title() const { return m_title; }
    NotificationType type() const { return m_type; }
    // The message as drawn: at most three lines, the last cut with an ellipsis.
    QStringList visibleMessageLines() const;
    // Slide offset: 0 in place, -1 a full banner height above it.
    qreal slideOffset() const { return m_slide; }
    qreal opacity() const { return m_opacity; }
    QRect closeButtonRect() const;
    int bannerHeight() const;   // the coloured box, without its shadow
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    // Slides up (400 ms) and removes itself when this banner is still the current one.
    void dismiss();

signals:
    void slideChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Metrics {
        QFont titleFont, messageFont;
        int top, titleHeight, messageHeight, contentHeight, boxHeight;
        QStringList lines;
    };
    Metrics metricsFor(int width) const;
    void setSlide(qreal v);

    QString m_message;
    NotificationType m_type;
    QString m_title;
    QVariantAnimation* m_slideIn = nullptr;
    QVariantAnimation* m_fadeIn = nullptr;
    QVariantAnimation* m_slideOut = nullptr;
    qreal m_slide = -1;
    qreal m_opacity = 0;
    bool m_dismissing = false;
    std::function<void(std::function<void()>)> m_registerOnShow;
    bool m_pressed = false;
    QPointF m_pressPos;
    ulong m_pressTime = 0;
};

// The window-level layer that holds the banner, kept above every page stack of its host.
class TopNotificationOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TopNotificationOverlay(QWidget* host);
    ~TopNotificationOverlay() override;

    // The overlay of the nearest host up the parent chain, else the application's registered one.
    static TopNotificationOverlay* find(const QWidget* place);
    static TopNotificationOverlay* applicationOverlay();
    // The app root registers its overlay as the fallback for places outside any host.
    void setAsApplicationOverlay();

    void insertBanner(TopNotificationWidget* banner);
    TopNotificationWidget* banner() const { return m_banner; }
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_host;
    QPointer<TopNotificationWidget> m_banner;
    const QObject* m_bannerId = nullptr;   // identity only: never dereferenced
};

// One banner at a time, process-wide. Every call returns at once.
class TopNotification {
public:
    static void success(const QWidget* place, const QString& message);
    static void error(const QWidget* place, const QString& message, const std::optional<QString>& title = std::nullopt);
    static void info(const QWidget* place, const QString& message);
    static void show(const QWidget* place, const QString& message, NotificationType type,
                     const std::optional<QString>& title = std::nullopt);
    // The error banner for a caught failure: "context: " and one clean sentence (the server's
    // own where it sent one, a transport failure named as such, else fallback); never an
    // exception chain or a developer's text.
    static void failure(const QWidget* place, const QString& context, const std::exception& failure,
                        const QString& fallback = {});
    static void hide();
    static void forceRemove();

    // The default title of a type in the language in force at place.
    static QString defaultTitle(const QWidget* place, NotificationType type);

    static TopNotificationWidget* current();
    static bool isShowing();
    static bool isDismissing();

    // Scales every delay and animation (1.0 = as shipped); the constants stay as they are.
    static void setTimeFactorForTesting(double factor);
    static int scaled(int milliseconds);
    static void resetForTesting();

private:
    friend class TopNotificationWidget;
    static void onDismissComplete(TopNotificationWidget* banner);
};
