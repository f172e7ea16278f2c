#pragma once

#include <QColor>
#include <QWidget>

class FeedHost;
class NuvexButton;

// The cart button of the page headers with its count badge; nothing while signed out.
class HeaderCartButton : public QWidget {
    Q_OBJECT
public:
    explicit HeaderCartButton(FeedHost* host, QWidget* parent = nullptr);
    void render();
    QString badgeText() const;   // empty when no badge shows
    // A count as the badge shows it: up to 99, then "99+".
    static QString countText(int count);
    struct BadgeColours {
        QColor fill;
        QColor text;
    };
    BadgeColours badgeColours() const;
    QSize sizeHint() const override;
    NuvexButton* button() const { return m_button; }

private:
    FeedHost* m_host;
    NuvexButton* m_button;
    QWidget* m_badge;
};
