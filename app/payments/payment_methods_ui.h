#pragma once

// Small view helpers shared by the payment sheets and the order history.

#include <exception>
#include <functional>

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "payments/payment_methods_icons.h"

namespace payui {

QLabel* text(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent = nullptr,
             bool wrap = false);
// A square of `box` px with rounded corners, filled, holding the icon.
QWidget* iconTile(PaymentIcon icon, qreal box, qreal iconSize, const QColor& iconColor, const QColor& fill,
                  qreal radius, QWidget* parent = nullptr);
// A rounded surface that paints a fill and an optional 1 px frame behind its layout.
class Panel : public QWidget {
public:
    Panel(QColor fill, QColor frame, qreal radius, QWidget* parent = nullptr);
    void setColors(QColor fill, QColor frame);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_fill, m_frame;
    qreal m_radius;
};
// The icon alone, drawn in its color.
class IconView : public QWidget {
public:
    IconView(PaymentIcon icon, qreal size, QColor color, QWidget* parent = nullptr);
    PaymentIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PaymentIcon m_icon;
    qreal m_size;
    QColor m_color;
};

// Where a load failed, in place of its data: the screen's words, the clean sentence below them
// and "Try Again", which loads again. Object names: `name`, then `name` + "Title", "Text", "Retry".
QWidget* loadFailure(const QString& title, const QString& sentence, std::function<void()> onRetry, const QString& name,
                     QWidget* parent = nullptr);

// A caught failure as the one sentence a load view shows: the server's, the transport's, else
// the general "An error occurred. Please try again.".
QString failureSentence(const std::exception& failure, const QWidget* where);
// A result map's failure text ("message", "error") the same way.
QString failureSentence(const QString& failureText);

// An action's failure banner: the screen's own words, ": " and the clean sentence; the words
// alone where the failure carries no sentence fit for the user.
QString failureBanner(const QString& ownWords, const QString& failureText);

QColor ink(const QWidget* w, qreal opacity = 1.0);
QColor surface(const QWidget* w);

}  // namespace payui
