#pragma once

#include "toolkit/text_scale.h"

#include <QColor>
#include <QWidget>

namespace toolkit {

// One line of text, cut with an ellipsis when too long, in a text-scaled style of its own. With word
// wrap on it takes the lines its text needs instead.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setStyle(const TextStyle& style, const QColor& color);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    const TextStyle& textStyle() const { return m_style; }
    void setAlignment(Qt::Alignment a);
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wrap; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    TextStyle m_style;
    QColor m_color = Qt::black;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
};

} // namespace toolkit
