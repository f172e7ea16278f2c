#pragma once

#include <QGraphicsEffect>

namespace toolkit {

// Draws a widget and all its children scaled about the widget's centre (press-shrink of a
// container whose content is made of real child widgets). Hit testing is not affected.
// At scale 1 the effect is switched off: Qt paints an effect's content with a painter held open on
// the window, so content with an effect of its own (an entrance's fade) would find no painter and
// vanish. Only while scaled does the content go through a pixmap, where nested effects work.
class ScaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) { setEnabled(false); }
    void setScale(qreal s);
    qreal scale() const { return m_scale; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_scale = 1.0;
};

} // namespace toolkit
