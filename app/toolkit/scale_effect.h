#pragma once

#include <QGraphicsEffect>

namespace toolkit {

// Draws a widget and all its children scaled about the widget's centre (press-shrink of a
// container whose content is made of real child widgets). Hit testing is not affected.
class ScaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    void setScale(qreal s);
    qreal scale() const { return m_scale; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_scale = 1.0;
};

} // namespace toolkit
