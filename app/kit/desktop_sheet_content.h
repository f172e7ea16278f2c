#pragma once

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/animation.h"

// Shared look of the two window-style buttons: a 32 x 24 box, radius 4, tinted while hovered.
class WindowsSheetButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int boxWidth = 32;
    static constexpr int boxHeight = 24;

    bool isHovered() const { return m_hovered; }
    bool isLight() const { return m_light; }
    void setLight(bool light);
    // The tint the box is heading to (transparent unless hovered).
    QColor targetBoxColor() const;
    QColor iconColor() const;
    QSize sizeHint() const override { return {boxWidth, boxHeight}; }

protected:
    WindowsSheetButton(bool light, QWidget* parent);
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    virtual void paintIcon(QPainter& p, const QRectF& box, const QColor& color) = 0;

private:
    void setHoveredLater(bool hovered);
    bool m_light;
    bool m_hovered = false;
    toolkit::AnimatedValue<QColor> m_boxColor;
};

class WindowsCloseButton : public WindowsSheetButton {
    Q_OBJECT
public:
    explicit WindowsCloseButton(bool light, QWidget* parent = nullptr);

protected:
    void paintIcon(QPainter& p, const QRectF& box, const QColor& color) override;
};

class WindowsMaximizeButton : public WindowsSheetButton {
    Q_OBJECT
public:
    WindowsMaximizeButton(bool light, bool maximized, QWidget* parent = nullptr);
    bool showsRestoreIcon() const { return m_maximized; }
    void setMaximized(bool maximized);

protected:
    void paintIcon(QPainter& p, const QRectF& box, const QColor& color) override;

private:
    bool m_maximized;
};

// The frame every sheet is drawn in: a panel tab (embedded) or a sheet sliding in from the right
// (floating) with a remembered maximize choice. The content sees the page stack of its host, so a
// pop from inside it closes the sheet.
class DesktopSheetContent : public QWidget {
    Q_OBJECT
public:
    struct Config {
        bool embedded = false;
        std::optional<qreal> maxHeight;   // none = unbounded; floating form only
        bool dismissible = true;
        QColor background = Qt::white;
        qreal cornerRadius = 0;
        QMargins contentPadding;
        bool light = true;
        qreal widthBasis = 0;             // window width the floating width derives from
    };

    static constexpr const char* maximizedPreferenceKey = "nx_sheet_maximized";
    static constexpr int sizeAnimationMs = 350;
    static constexpr int buttonRowHeight = 4 + WindowsSheetButton::boxHeight + 8;
    static constexpr int embeddedChromeHeight = 8 + WindowsSheetButton::boxHeight + 4;

    DesktopSheetContent(QWidget* content, Config config, QWidget* parent = nullptr);
    ~DesktopSheetContent() override;

    QWidget* content() const { return m_content; }
    const Config& config() const { return m_config; }
    bool isEmbedded() const { return m_config.embedded; }
    bool isDismissible() const { return m_config.dismissible; }
    bool isMaximized() const { return m_maximized; }

    // The window width and height limit of the floating form change with the window.
    void setWidthBasis(qreal basis);
    void setMaxHeight(std::optional<qreal> maxHeight);

    // Floating form: the sheet box as it is drawn now and as it is heading to.
    QRect sheetGeometry() const;
    QRect targetSheetGeometry() const;
    qreal currentWidth() const;

    WindowsCloseButton* closeButton() const { return m_close; }
    WindowsMaximizeButton* maximizeButton() const { return m_maximize; }   // nullptr when embedded

    void toggleMaximized();
    // The surface colour and the light flag follow the theme the host is drawn in.
    void setSurface(const QColor& background, bool light);

    static qreal normalWidth(qreal widthBasis);
    static qreal maximizedWidth(qreal widthBasis);

    // The last chosen maximize state, shared by all frames of the process.
    static bool processMaximized();
    static bool maximizedPreferenceLoaded();
    static void resetProcessStateForTesting();

signals:
    void maximizedChanged(bool maximized);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SheetBox;
    void applyMaximized(bool maximized);
    void relayout(bool animated);
    void layoutBoxChildren();
    void closeFromButton();
    void closeWithoutResult();
    void applyScrollBehaviour();
    // The content's title reads as a heading, unless the content marked one of its own.
    void markTitleLater();
    static QCoro::Task<void> seedMaximized(QPointer<DesktopSheetContent> frame);
    static QCoro::Task<void> storeMaximized();

    Config m_config;
    QPointer<QWidget> m_content;
    SheetBox* m_box = nullptr;            // floating form only
    WindowsCloseButton* m_close = nullptr;
    WindowsMaximizeButton* m_maximize = nullptr;
    toolkit::AnimatedValue<QRectF>* m_boxRect = nullptr;
    bool m_maximized = false;
    bool m_setUp = false;
    bool m_pressOutside = false;
    bool m_closeRequested = false;
    bool m_titlePending = false;
};
