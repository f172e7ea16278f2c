/*
 * Draws a numeric series as animated bars and lets mouse or keys pick one. Values are averaged
 * into bars, then each bar gets a target ratio and colour, and painting blends from the previous
 * look towards that target. A changed series, selection or theme ends in retarget(), which
 * restarts the blend, while labels and the headline switch just repaint. Geometry is worked out on
 * demand from the widget size, so painting and hit testing share the same rectangles. After a
 * change of series, bars must be rebuilt before the axis texts and targets that read them.
 */
#include "kit/nuvex_bar_chart.h"

#include "toolkit/glyph.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"
#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
const toolkit::TextStyle kHeadline{22, 800, -0.6};
const toolkit::TextStyle kNoData{13, 400, {}};
const toolkit::TextStyle kAxis{10, 500, {}};
const toolkit::TextStyle kValue{11, 700, {}};
// Side of the square clear icon; the headline and the highlighted value give up this width plus a
// gap while a selection exists.
constexpr qreal kClearIcon = 16;
// A short series keeps the bar width of a dozen values instead of stretching one bar into a block.
constexpr int kMinColumns = 12;
} // namespace

// At least one bar is allowed even if the caller passes zero or less, which keeps the bucket
// arithmetic away from a division by zero.
NuvexBarChart::NuvexBarChart(QList<qreal> values, bool isLight, std::function<QString(qreal)> valueFormatter, int maxBars,
                             QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_light(isLight), m_formatter(std::move(valueFormatter)),
      m_maxBars(std::max(1, maxBars)), m_anim(new toolkit::AnimationController(240, toolkit::curves::easeOutCubic(), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_anim, &toolkit::AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    m_bars = aggregate(m_values, m_maxBars);
    refreshAxisTexts();
    retarget();
    // retarget() has just set the bars to grow from the floor. Jumping to the end and making the
    // start equal to the target shows the first series at rest, whatever progress the controller
    // reports.
    m_anim->setValue(1.0);
    m_fromRatio = m_toRatio;
    m_fromColor = m_toColor;
}

QList<qreal> NuvexBarChart::aggregate(const QList<qreal>& values, int maxBars)
{
    // 64-bit counters keep the product i * n from overflowing on long series.
    const qint64 n = values.size();
    const qint64 m = std::max(1, maxBars);
    if (n <= m) return values;
    QList<qreal> bars;
    bars.reserve(m);
    for (qint64 i = 0; i < m; ++i) {
        // i * n / m in integers: a real n / m would put the last edge a hair under n for some
        // lengths (57, 58, 113...) and drop the newest value.
        const qint64 start = i * n / m;
        // Five values in two bars give edges 0, 2 and 5, so the bars average two and three values.
        // Each bucket begins where the previous one ended, so no value is skipped or counted
        // twice.
        qint64 end = (i + 1) * n / m;
        end = std::min(std::max(end, start + 1), n);
        qreal sum = 0;
        for (qint64 k = start; k < end; ++k) sum += values.at(k);
        bars.append(sum / qreal(end - start));
    }
    return bars;
}

std::optional<int> NuvexBarChart::selectedIndex() const
{
    // select() stores whatever index it is given, so the range check happens here. Other methods
    // go through this one and can then index m_bars directly.
    if (m_selected && *m_selected >= 0 && *m_selected < m_bars.size()) return m_selected;
    return std::nullopt;
}

void NuvexBarChart::select(std::optional<int> index)
{
    m_selected = index;
    m_headlineDirty = true;
    retarget();
}

void NuvexBarChart::setValues(QList<qreal> values)
{
    // The raw count is compared, not the bar count: with 50 bars at most, going from 60 to 61
    // values clears the selection though 50 bars remain. With an equal count the same index stays
    // selected and shows its new value.
    if (values.size() != m_values.size()) m_selected.reset();
    m_values = std::move(values);
    m_bars = aggregate(m_values, m_maxBars);
    m_headlineDirty = true;
    refreshAxisTexts();
    retarget();
}

void NuvexBarChart::setLabels(QStringList labels)
{
    m_labels = std::move(labels);
    update();
}

// Labels are matched against bars after averaging, so 60 values drawn as 50 bars need 50 labels.
bool NuvexBarChart::showsLabels() const { return !m_labels.isEmpty() && m_labels.size() == m_bars.size(); }

// Written once per series: painting formats nothing.
void NuvexBarChart::refreshAxisTexts()
{
    const auto format = [this](qreal v) { return m_formatter ? m_formatter(v) : QString::number(v); };
    m_barTexts.clear();
    m_axisTop.clear();
    m_axisZero.clear();
    if (m_bars.isEmpty()) return;
    // Starting from zero keeps the axis top at zero when no value is positive.
    qreal maxV = 0;
    for (qreal v : m_bars) maxV = std::max(maxV, v);
    m_axisTop = format(maxV);
    m_axisZero = format(0);
    for (qreal v : m_bars) m_barTexts.append(format(v));
}

int NuvexBarChart::highlightedIndex() const
{
    if (m_bars.isEmpty()) return -1;
    return selectedIndex().value_or(int(m_bars.size()) - 1);
}

// With no bars the index is -1, and value() turns that into an empty string.
QString NuvexBarChart::highlightedValueText() const { return m_barTexts.value(highlightedIndex()); }

qreal NuvexBarChart::axisWidth() const
{
    if (m_bars.isEmpty()) return 0;
    const QFontMetricsF fm(toolkit::scaledFont(this, kAxis));
    // The extra 8 leaves a gap before the plot; the axis texts are drawn in this width less 6.
    return std::ceil(std::max(fm.horizontalAdvance(m_axisTop), fm.horizontalAdvance(m_axisZero))) + 8;
}

void NuvexBarChart::setHeadlineShown(bool shown)
{
    m_headlineShown = shown;
    // A repaint is enough, because bar heights are kept as ratios of the plot and follow its new
    // height.
    update();
}

void NuvexBarChart::setLight(bool isLight)
{
    m_light = isLight;
    retarget();
}

qreal NuvexBarChart::headlineValue() const
{
    if (m_bars.isEmpty()) return 0;
    if (auto s = selectedIndex()) return m_bars.at(*s);
    return m_bars.last();
}

QString NuvexBarChart::headlineText() const
{
    if (m_bars.isEmpty()) return {};
    // Formatted on first request and kept until select() or setValues() marks it stale. The call
    // counter covers this path only, not the axis and bar texts.
    if (m_headlineDirty) {
        ++m_formatterCalls;
        m_headlineCache = m_formatter ? m_formatter(headlineValue()) : QString::number(headlineValue());
        m_headlineDirty = false;
    }
    return m_headlineCache;
}

QColor NuvexBarChart::faintColor() const
{
    QColor c = chartColor();
    c.setAlphaF(0.18f);
    return c;
}

qreal NuvexBarChart::ratioOf(int i) const
{
    qreal maxV = 0;
    for (qreal v : m_bars) maxV = std::max(maxV, v);
    const qreal r = maxV > 0 ? m_bars.at(i) / maxV : 0;
    // The floor keeps zero, negative and tiny values visible as a stub: beside a highest bar of 8,
    // a 2 gives 0.25, while 0.1 gives 0.0125 and is raised to 0.04.
    return std::clamp<qreal>(r, 0.04, 1.0);
}

QColor NuvexBarChart::targetBarColor(int i) const
{
    const auto s = selectedIndex();
    // The newest bar keeps the full colour even while another one is selected, so two bars can be
    // solid at once.
    return (i == m_bars.size() - 1 || (s && *s == i)) ? chartColor() : faintColor();
}

void NuvexBarChart::retarget()
{
    // Start each bar from where it is drawn now; new bars grow from the floor.
    const qreal k = m_anim->curved();
    QList<qreal> nowR;
    QList<QColor> nowC;
    for (int i = 0; i < m_bars.size(); ++i) {
        if (i < m_toRatio.size() && i < m_fromRatio.size()) {
            nowR.append(toolkit::lerp(m_fromRatio.at(i), m_toRatio.at(i), k));
            nowC.append(toolkit::lerp(m_fromColor.at(i), m_toColor.at(i), k));
        } else {
            nowR.append(0.04);
            nowC.append(faintColor());
        }
    }
    m_fromRatio = nowR;
    m_fromColor = nowC;
    // From here the four lists hold one entry per bar again, whatever their length was before.
    m_toRatio.clear();
    m_toColor.clear();
    for (int i = 0; i < m_bars.size(); ++i) {
        m_toRatio.append(ratioOf(i));
        m_toColor.append(targetBarColor(i));
    }
    m_anim->setValue(0);
    m_anim->forward();
    update();
}

QRectF NuvexBarChart::plotRect() const
{
    // Right of the value axis, under the room for the highlighted value, over the labels.
    const qreal top = (m_headlineShown ? headerHeight + gap : 0) + valueSpace;
    const qreal bottom = height() - (showsLabels() ? labelSpace : 0);
    const qreal left = axisWidth();
    return QRectF(left, top, std::max<qreal>(0, width() - left), std::max<qreal>(0, bottom - top));
}

QRectF NuvexBarChart::columnRect(int i) const
{
    const QRectF plot = plotRect();
    // Five bars on a plot 240 wide get columns of 240 / 12 = 20 and leave the right part empty.
    const qreal w = m_bars.isEmpty() ? 0 : plot.width() / std::max<qsizetype>(m_bars.size(), kMinColumns);
    return QRectF(plot.left() + i * w, plot.top(), w, plot.height());
}

namespace {
// A bar in its column: the column less its spacing, at most maxBarWidth, centred.
QRectF barIn(const QRectF& col, qreal height)
{
    // A column 20 wide gives a bar of 17; very narrow columns stop at zero width instead of going
    // negative.
    const qreal w = std::min(NuvexBarChart::maxBarWidth, std::max<qreal>(0, col.width() - 2 * NuvexBarChart::barSpacing));
    return QRectF(col.center().x() - w / 2, col.bottom() - height, w, height);
}
} // namespace

QRectF NuvexBarChart::targetBarRect(int i) const
{
    const QRectF col = columnRect(i);
    // Uses the target ratio rather than the blended one, so the result doesn't move during the
    // animation.
    return barIn(col, col.height() * m_toRatio.value(i));
}

QRectF NuvexBarChart::clearIconRect() const
{
    // Without the headline row the clear icon sits at the top right, in the room for the value.
    if (!m_headlineShown)
        return QRectF(width() - kClearIcon, 0, kClearIcon, kClearIcon);
    return QRectF(width() - kClearIcon, (headerHeight - kClearIcon) / 2, kClearIcon, kClearIcon);
}

void NuvexBarChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = chartColor();
    if (m_values.isEmpty()) {
        toolkit::drawElidedText(p, QRectF(rect()), AppLocalizations::of(this).t(QStringLiteral("no_data")), toolkit::scaledFont(this, kNoData),
                                toolkit::withOpacity(c, 0.4), Qt::AlignCenter);
        return;
    }
    if (m_headlineShown)
        toolkit::drawElidedText(p, QRectF(0, 0, width() - (selectedIndex() ? kClearIcon + 8 : 0), headerHeight), headlineText(),
                                toolkit::scaledFont(this, kHeadline), c, Qt::AlignLeft | Qt::AlignVCenter);
    if (selectedIndex()) toolkit::Glyph(toolkit::Glyph::CancelCircle).paint(p, clearIconRect(), kClearIcon, faintColor());
    const QRectF plot = plotRect();
    // The value axis: guide lines at the top value, half of it and zero, the ends labelled.
    const QFont axisFont = toolkit::scaledFont(this, kAxis);
    const QColor axisInk = toolkit::withOpacity(c, 0.6);
    const qreal axisW = axisWidth();
    // Shifting by half a unit centres each line on its value.
    for (const qreal f : {0.0, 0.5, 1.0})
        p.fillRect(QRectF(plot.left(), plot.bottom() - f * plot.height() - 0.5, plot.width(), 1),
                   toolkit::withOpacity(c, f == 0.0 ? 0.3 : 0.12));
    const qreal axisLineH = QFontMetricsF(axisFont).height();
    toolkit::drawElidedText(p, QRectF(0, plot.top() - axisLineH / 2, axisW - 6, axisLineH), m_axisTop, axisFont, axisInk,
                            Qt::AlignRight | Qt::AlignVCenter);
    toolkit::drawElidedText(p, QRectF(0, plot.bottom() - axisLineH / 2, axisW - 6, axisLineH), m_axisZero, axisFont, axisInk,
                            Qt::AlignRight | Qt::AlignVCenter);
    const qreal k = m_anim->curved();
    const int highlighted = highlightedIndex();
    const QFont valueFont = toolkit::scaledFont(this, kValue);
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRectF col = columnRect(i);
        const qreal ratio = toolkit::lerp(m_fromRatio.value(i), m_toRatio.value(i), k);
        const QColor colour = toolkit::lerp(m_fromColor.value(i), m_toColor.value(i), k);
        const QRectF bar = barIn(col, col.height() * ratio);
        p.fillPath(toolkit::roundedRectPath(bar, 2, 2, 0, 0), colour);
        if (i == highlighted) {
            // The bar's own figure just above it, kept inside the chart.
            const qreal textW = QFontMetricsF(valueFont).horizontalAdvance(m_barTexts.value(i)) + 4;
            // Left of the clear icon when that shares the row.
            const qreal right = width() - (!m_headlineShown && selectedIndex() ? kClearIcon + 4 : 0);
            // The upper bound is raised to at least the plot's left edge because std::clamp needs
            // its bounds in order, which a text wider than the plot would otherwise break.
            const qreal x = std::clamp(bar.center().x() - textW / 2, plot.left(), std::max(plot.left(), right - textW));
            toolkit::drawElidedText(p, QRectF(x, bar.top() - valueSpace, textW, valueSpace), m_barTexts.value(i), valueFont, c,
                                    Qt::AlignHCenter | Qt::AlignBottom);
        }
        if (showsLabels())
            toolkit::drawElidedText(p, QRectF(col.left(), plot.bottom() + 2, col.width(), labelSpace - 2), m_labels.at(i),
                                    axisFont, i == highlighted ? c : axisInk, Qt::AlignHCenter | Qt::AlignTop);
    }
    // The focus outline marks the selected column, so a focused chart without a selection shows
    // none.
    if (hasFocus() && selectedIndex()) {
        const QRectF col = columnRect(*selectedIndex());
        p.setPen(QPen(toolkit::withOpacity(c, 0.4), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(col.adjusted(0.5, -2, -0.5, 0), 2, 2);
    }
}

// Accepting the press keeps it from passing to the parent and makes this widget receive the
// matching release, where the choice is made.
void NuvexBarChart::mousePressEvent(QMouseEvent* e) { e->accept(); }

void NuvexBarChart::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_bars.isEmpty()) return;
    const QPointF pos = e->position();
    // Tested before the plot: without the headline the icon ends at 16, where the plot begins, and
    // its enlarged hit area reaches 4 further into the top of the last columns.
    if (selectedIndex() && clearIconRect().adjusted(-4, -4, 4, 4).contains(pos)) {
        select(std::nullopt);
        return;
    }
    if (!plotRect().contains(pos)) return;
    const qreal column = columnRect(0).width();
    if (column <= 0) return;
    // The whole column height counts, so a click above a short bar still selects it. With columns
    // 20 wide, 45 from the plot's left edge gives index 2.
    const int i = int((pos.x() - plotRect().left()) / column);
    if (i < 0 || i >= m_bars.size()) return; // empty room right of a short series

    toolkit::Haptics::selectionClick();
    select(i);
}

void NuvexBarChart::keyPressEvent(QKeyEvent* e)
{
    if (m_bars.isEmpty()) return QWidget::keyPressEvent(e);
    const int last = int(m_bars.size()) - 1;
    // Without a selection the keys start from the newest bar: Left picks the one before it, Right
    // picks the newest itself. Both stop at the ends instead of wrapping.
    const int cur = selectedIndex().value_or(last);
    switch (e->key()) {
    case Qt::Key_Left: select(std::max(0, cur - 1)); break;
    case Qt::Key_Right: select(std::min(last, cur + 1)); break;
    case Qt::Key_Escape: select(std::nullopt); break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}
