#pragma once

// The texts a widget draws, each with its font size, colour and baseline: the widget and its
// children are rendered into a device that records the text draws instead of pixels. Labels and
// widgets that paint their own texts are read alike.

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

namespace painted {

struct Text {
    QString text;
    qreal pointSize = 0;
    QColor color;
    QPointF baseline;   // where the text starts on its baseline, in the rendered widget's coordinates
    QFont font;         // as drawn: its metrics give the text's box
};

class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size), m_engine(this) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<Text>& texts() const { return m_texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyPen)
                m_pen = state.pen();
        }
        // Shapes and pictures leave no record (the defaults would turn one into the other).
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            if (item.text().trimmed().isEmpty())
                return;
            const QFont& font = item.font();
            const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
            const QPointF baseline = state ? state->transform().map(at) : at;
            m_owner->m_texts.append({item.text(), points, m_pen.color(), baseline, font});
        }
        Type type() const override { return User; }

    private:
        TextRecorder* m_owner;
        QPen m_pen;
    };

    QSize m_size;
    mutable Engine m_engine;
    QList<Text> m_texts;
};

// The texts the widget draws, in drawing order; with its visible children unless the flags leave
// them out.
inline QList<Text> textsOf(QWidget* widget, QWidget::RenderFlags flags = QWidget::DrawChildren) {
    if (!widget || widget->size().isEmpty())
        return {};
    TextRecorder recorder(widget->size());
    widget->render(&recorder, QPoint(), QRegion(), flags);
    return recorder.texts();
}

// The pieces drawn one after the other on one baseline joined into one line, with a space between
// them: a layout may hand a line over word by word.
inline QStringList lines(const QList<Text>& texts) {
    QStringList out;
    qreal lastY = 0;
    for (const Text& t : texts) {
        if (!out.isEmpty() && qAbs(t.baseline.y() - lastY) < 0.5)
            out.last() += QLatin1Char(' ') + t.text;
        else
            out << t.text;
        lastY = t.baseline.y();
    }
    return out;
}

} // namespace painted
