#pragma once

#include <optional>
#include <stdexcept>

#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/page_stack.h"

class DesktopSheetContent;
class QGraphicsOpacityEffect;
class QVariantAnimation;

// Placed around every sheet's content by both hosts: tells the content whether it sits on a dark
// surface.
class NuvexBottomSheetScope : public QWidget {
    Q_OBJECT
public:
    NuvexBottomSheetScope(bool dark, QWidget* child, QWidget* parent = nullptr);

    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    QWidget* child() const { return m_child; }

    // The nearest scope at or above the context; nullptr outside any sheet. Connect to
    // darkChanged to follow it.
    static NuvexBottomSheetScope* of(const QWidget* context);
    static bool updateShouldNotify(bool oldDark, bool newDark) { return oldDark != newDark; }

signals:
    void darkChanged(bool dark);

private:
    bool m_dark;
    QWidget* m_child;
};

// The sheet that slides in from the right over a dimmed page when no panel is on screen.
class BouncingBottomSheetRoute : public toolkit::Route {
    Q_OBJECT
public:
    static constexpr int forwardTransitionMs = 300;
    static constexpr int reverseTransitionMs = 200;
    static constexpr qreal barrierOpacity = 0.38;
    static constexpr qreal heightShare = 0.85;

    // `host` is the page stack the route goes on (it decides the theme the sheet is drawn in).
    BouncingBottomSheetRoute(QWidget* content, bool barrierDismissible, std::optional<qreal> maxHeight, QWidget* host);

    bool isOpaque() const override { return false; }
    bool barrierDismissible() const { return m_barrierDismissible; }
    QColor barrierColor() const { return QColor::fromRgbF(0, 0, 0, float(barrierOpacity)); }
    QString barrierLabel() const { return QStringLiteral("Dismiss"); }
    DesktopSheetContent* frame() const { return m_frame; }
    NuvexBottomSheetScope* scope() const { return m_scope; }
    // min(maximum height, 85 % of the window height).
    qreal heightLimit() const;
    qreal transitionValue() const { return m_value; }

    void didPush() override;
    void didPop(std::function<void()> done) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void applyTheme();
    void runTo(qreal target, int durationMs, std::function<void()> done);
    void applyTransition();
    qreal curved() const;

    bool m_barrierDismissible;
    std::optional<qreal> m_maxHeight;
    NuvexBottomSheetScope* m_scope;
    DesktopSheetContent* m_frame;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_anim = nullptr;
    qreal m_value = 0;     // linear 0..1
    bool m_entering = true;
};

// Thrown by showAs<T> when the sheet closed with a value of another type.
class NuvexSheetResultTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NuvexSheetOptions {
    bool isDismissible = true;
    std::optional<qreal> maxHeight = std::nullopt;
    std::optional<QString> sheetTitle = std::nullopt;
    bool useRootNavigator = false;
    bool enableDrag = true;   // accepted for callers' sake; sheets are not dragged on the desktop
    // The record the sheet shows ("order:12", "product:7"): while a panel tab shows it, opening
    // it again selects that tab and the new content is dropped.
    QString recordKey = {};
};

// The one way to open a secondary screen. While the home page's panel is on screen the sheet
// becomes a tab of it, otherwise it slides in as a route of the nearest page stack. Either way the
// task resolves, later, with the value the content popped its page stack with, or nothing.
class NuvexBottomSheet {
public:
    using Options = NuvexSheetOptions;

    static QCoro::Task<toolkit::PageResult> show(QWidget* content, QWidget* context, Options options = {});

    // show() with the result checked against T: nothing stays nothing, another type throws
    // NuvexSheetResultTypeError.
    template <typename T>
    static QCoro::Task<std::optional<T>> showAs(QWidget* content, QWidget* context, Options options = {});

    // Pops the innermost page stack around the context, with no result (never the root's last page).
    static void hide(QWidget* context);

    // The right-hand panel of the home page: exactly panelWidth wide, black when dark, else white.
    static QWidget* buildDesktopPanelHost(bool dark, int panelWidth, QWidget* parent = nullptr);
    // Changes a built panel in place (its open tabs stay open).
    static void updateDesktopPanelHost(QWidget* panelBox, bool dark, int panelWidth);

    // The tab title: the trimmed sheetTitle, or "Sheet <open entries + 1>" in the language of `context`
    // when it is blank.
    static QString tabTitleFor(const std::optional<QString>& sheetTitle, int openEntries, const QObject* context = nullptr);
    // The title told apart from the open tabs': one that another tab already has is followed by
    // the title of the tab it is opened from ("Payment · Order #2").
    static QString distinctTabTitle(const QString& title, const QWidget* context);
    // The heading of a sheet built so far: its first line of text set bold and large that is
    // not hidden and holds two letters or more (an avatar's initial names nothing); empty when
    // it has none.
    static QString headingOf(const QWidget* content);
    // The label that line is in; nullptr when it has none.
    static QWidget* headingLabelOf(const QWidget* content);
};

template <typename T>
QCoro::Task<std::optional<T>> NuvexBottomSheet::showAs(QWidget* content, QWidget* context, Options options)
{
    const toolkit::PageResult value = co_await show(content, context, std::move(options));
    if (!value || !value->isValid()) {
        co_return std::nullopt;
    }
    if (value->metaType() != QMetaType::fromType<T>()) {
        throw NuvexSheetResultTypeError(std::string("sheet result of type ") + (value->typeName() ? value->typeName() : "?") +
                                        " where " + QMetaType::fromType<T>().name() + " was expected");
    }
    co_return value->template value<T>();
}
