#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;
class NuvexIconButton;

// Arrows at the ends of a row that scrolls sideways: each shows while more of the row lies beyond
// its edge, so a cut-off row says that more exists, and a press scrolls by most of what is shown.
class ScrollEdgeArrows : public QObject {
    Q_OBJECT
public:
    static constexpr int arrowSize = 30;

    // Owned by the area; the arrows are children of the area, above its viewport.
    static ScrollEdgeArrows* attach(QScrollArea* area);

    NuvexIconButton* leftArrow() const { return m_left; }
    NuvexIconButton* rightArrow() const { return m_right; }
    // Places and shows the arrows for the row as it is now.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollEdgeArrows(QScrollArea* area);
    void scrollBy(int direction);

    QPointer<QScrollArea> m_area;
    NuvexIconButton* m_left = nullptr;
    NuvexIconButton* m_right = nullptr;
};
