#pragma once

#include <QMarginsF>
#include <QWidget>

// A hairline: 1 high across the full width, the text colour at 0.06, inside a margin.
class NuvexDivider : public QWidget {
    Q_OBJECT
public:
    explicit NuvexDivider(QMarginsF margin = QMarginsF(0, 6, 0, 6), QWidget* parent = nullptr);
    static NuvexDivider* spaced(QWidget* parent = nullptr);   // 16 above and below
    QMarginsF margin() const { return m_margin; }
    QColor lineColor() const;
    QRectF lineRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QMarginsF m_margin;
};
