#pragma once

#include "toolkit/animation.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

// A headline figure over a row of bars, one per value, oldest on the left, on a value axis (its
// top and zero labelled, faint guide lines) with the highlighted bar's value over it and, when
// given, a label under each bar. Long series are averaged down to maxBars. Tapping a bar shows
// its value until the selection is cleared.
class NuvexBarChart : public QWidget {
    Q_OBJECT
public:
    NuvexBarChart(QList<qreal> values, bool isLight, std::function<QString(qreal)> valueFormatter, int maxBars = 50,
                  QWidget* parent = nullptr);

    // Averages into at most maxBars buckets; bucket edges in integer arithmetic so the newest value
    // always lands in the last bar.
    static QList<qreal> aggregate(const QList<qreal>& values, int maxBars);

    void setValues(QList<qreal> values);   // a new count clears the selection
    // One label per bar (months, dates), drawn under it; labels of another count are not drawn.
    void setLabels(QStringList labels);
    const QStringList& labels() const { return m_labels; }
    void setLight(bool isLight);
    const QList<qreal>& values() const { return m_values; }
    const QList<qreal>& bars() const { return m_bars; }
    std::optional<int> selectedIndex() const;
    void select(std::optional<int> index);
    qreal headlineValue() const;
    QString headlineText() const;
    // A card that already shows the figure (a balance, a total) above the chart drops the
    // headline, which would only repeat the highlighted bar's value; its row then takes no room.
    void setHeadlineShown(bool shown);
    bool headlineShown() const { return m_headlineShown; }
    bool isEmpty() const { return m_values.isEmpty(); }

    QColor chartColor() const { return m_light ? QColor(Qt::black) : QColor(Qt::white); }
    QColor faintColor() const;
    QRectF plotRect() const;
    QRectF columnRect(int i) const;
    QRectF targetBarRect(int i) const;     // at rest after the animation
    QColor targetBarColor(int i) const;
    QRectF clearIconRect() const;
    int formatterCalls() const { return m_formatterCalls; }
    // The axis's texts: the highest bar's value and zero, as the formatter writes them.
    QString axisTopText() const { return m_axisTop; }
    QString axisZeroText() const { return m_axisZero; }
    // The value written over the highlighted bar (the newest, or the one selected).
    QString highlightedValueText() const;
    int highlightedIndex() const;
    bool showsLabels() const;

    static constexpr qreal headerHeight = 28;
    static constexpr qreal gap = 16;
    static constexpr qreal barSpacing = 1.5;
    static constexpr qreal valueSpace = 16;     // above the plot, for the highlighted bar's value
    static constexpr qreal labelSpace = 16;     // below the plot, for the bars' labels
    static constexpr qreal maxBarWidth = 36;

    QSize sizeHint() const override { return QSize(300, 100); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void retarget();
    qreal ratioOf(int i) const;
    void refreshAxisTexts();
    qreal axisWidth() const;
    QList<qreal> m_values;
    QList<qreal> m_bars;
    QStringList m_labels;
    QString m_axisTop, m_axisZero;
    QStringList m_barTexts;
    bool m_light;
    bool m_headlineShown = true;
    std::function<QString(qreal)> m_formatter;
    int m_maxBars;
    std::optional<int> m_selected;
    mutable int m_formatterCalls = 0;
    mutable QString m_headlineCache;
    mutable bool m_headlineDirty = true;
    // Animated heights (as ratios of the plot height) and colours of the bars.
    QList<qreal> m_fromRatio, m_toRatio;
    QList<QColor> m_fromColor, m_toColor;
    toolkit::AnimationController* m_anim;
};
