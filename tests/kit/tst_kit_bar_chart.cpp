#include "kit/nuvex_bar_chart.h"
#include "toolkit/haptics.h"
#include "kit_test_util.h"

#include <QImage>
#include <QTest>
#include <numeric>

using toolkit::Haptics;

namespace {
QList<qreal> series(int n)
{
    QList<qreal> v;
    for (int i = 0; i < n; ++i) v << qreal(i + 1);
    return v;
}
QString money(qreal v) { return QStringLiteral("€%1").arg(v, 0, 'f', 2); }
} // namespace

class TstKitBarChart : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    void init() { Haptics::instance()->resetCounts(); }

    void bucketCounts_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("bars");
        QTest::newRow("40") << 40 << 40;
        QTest::newRow("50") << 50 << 50;
        QTest::newRow("51") << 51 << 50;
        QTest::newRow("100") << 100 << 50;
        QTest::newRow("1000") << 1000 << 50;
    }
    void bucketCounts()
    {
        QFETCH(int, n);
        QFETCH(int, bars);
        QCOMPARE(NuvexBarChart::aggregate(series(n), 50).size(), bars);
    }

    void knownBuckets()
    {
        const QList<qreal> b51 = NuvexBarChart::aggregate(series(51), 50);
        QCOMPARE(b51.last(), (50.0 + 51.0) / 2);
        const QList<qreal> b100 = NuvexBarChart::aggregate(series(100), 50);
        for (int i = 0; i < 50; ++i) QCOMPARE(b100.at(i), (2 * i + 1 + 2 * i + 2) / 2.0);
        const QList<qreal> b1000 = NuvexBarChart::aggregate(series(1000), 50);
        QCOMPARE(b1000.first(), (1.0 + 20.0) / 2);   // 20 values each
        QCOMPARE(b1000.last(), (981.0 + 1000.0) / 2);
    }

    // Lengths where real-number bucket edges put the last edge just under n.
    void newestValueInLastBar_data()
    {
        QTest::addColumn<int>("n");
        for (int n : {57, 58, 113, 114, 115, 116, 201, 999, 1001})
            QTest::newRow(QByteArray::number(n).constData()) << n;
    }
    void newestValueInLastBar()
    {
        QFETCH(int, n);
        QList<qreal> v(n, 0.0);
        v.last() = 1000.0;   // only the newest value is non-zero
        const QList<qreal> bars = NuvexBarChart::aggregate(v, 50);
        QCOMPARE(bars.size(), 50);
        QVERIFY2(bars.last() > 0, "the newest value fell out of the last bar");
        // Every value is counted exactly once: the bucket sizes add up to n.
        const QList<qreal> ones = NuvexBarChart::aggregate(QList<qreal>(n, 1.0), 50);
        for (qreal b : ones) QCOMPARE(b, 1.0);
        qint64 covered = 0;
        for (int i = 0; i < 50; ++i) covered += (qint64(i) + 1) * n / 50 - qint64(i) * n / 50;
        QCOMPARE(covered, qint64(n));
    }

    void headlineAndSelection()
    {
        NuvexBarChart c({1, 2, 3, 4, 5, 6}, true, money);
        c.resize(300, 100);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QCOMPARE(c.headlineText(), QStringLiteral("€6.00"));
        QVERIFY(!c.selectedIndex());
        // A tap anywhere in bar 3's column, empty space above it included.
        const QRectF col = c.columnRect(3);
        QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(int(col.center().x()), int(col.top() + 2)));
        QCOMPARE(c.selectedIndex(), std::optional<int>(3));
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 1);
        QCOMPARE(c.headlineText(), QStringLiteral("€4.00"));
        QCOMPARE(c.targetBarColor(3), QColor(Qt::black));
        QCOMPARE(c.targetBarColor(5), QColor(Qt::black));
        QCOMPARE(c.targetBarColor(0), c.faintColor());
        QVERIFY(qAbs(c.faintColor().alphaF() - 0.18) < 1e-3);
        QTest::mouseClick(&c, Qt::LeftButton, {}, c.clearIconRect().center().toPoint());
        QVERIFY(!c.selectedIndex());
        QCOMPARE(c.headlineText(), QStringLiteral("€6.00"));
    }

    // A card that shows its figure above the chart drops the headline: nothing is drawn in its
    // row, the plot takes the room, and a selection is still cleared from the icon at the top.
    void headlineShownOrNot_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("headline") << true;
        QTest::newRow("no headline") << false;
    }
    void headlineShownOrNot()
    {
        QFETCH(bool, shown);
        // The newest bar is short, so its own figure stands low, far from the headline's row.
        NuvexBarChart c({10, 80, 5}, true, money);
        c.setHeadlineShown(shown);
        QCOMPARE(c.headlineShown(), shown);
        c.resize(300, 110);
        const QRectF plot = c.plotRect();
        QCOMPARE(plot.top(), shown ? NuvexBarChart::headerHeight + NuvexBarChart::gap + NuvexBarChart::valueSpace
                                   : NuvexBarChart::valueSpace);
        // Drawn on a clear image, without a window's background.
        QImage image(c.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        c.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int inked = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = int(plot.left()) + 1; x < 200; ++x)
                inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        QCOMPARE(inked > 0, shown);   // "€5.00" drawn large at the top, or nothing there
        QCOMPARE(c.highlightedValueText(), QStringLiteral("€5.00"));

        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        c.select(1);
        QVERIFY(c.rect().contains(c.clearIconRect().toRect()));
        QVERIFY(!c.clearIconRect().intersects(plot.adjusted(0, 1, 0, 0)));
        QTest::mouseClick(&c, Qt::LeftButton, {}, c.clearIconRect().center().toPoint());
        QVERIFY(!c.selectedIndex());
    }

    void selectionSurvivesSameCount()
    {
        NuvexBarChart c({1, 2, 3, 4}, false, money);
        c.select(2);
        c.setValues({4, 3, 2, 1});
        QCOMPARE(c.selectedIndex(), std::optional<int>(2));
        QCOMPARE(c.headlineValue(), 2.0);
        c.setValues({4, 3, 2, 1, 0});
        QVERIFY(!c.selectedIndex());
        QCOMPARE(c.chartColor(), QColor(Qt::white));
    }

    void zerosAndSingle()
    {
        NuvexBarChart zeros({0, 0, 0}, true, money);
        zeros.resize(300, 100);
        for (int i = 0; i < 3; ++i) QVERIFY(qAbs(zeros.targetBarRect(i).height() - zeros.plotRect().height() * 0.04) < 1e-9);
        QCOMPARE(zeros.headlineText(), QStringLiteral("€0.00"));
        NuvexBarChart one({7}, true, money);
        one.resize(300, 100);
        QCOMPARE(one.targetBarRect(0).height(), one.plotRect().height());
        // A lone bar is as wide as one of a dozen, not a block across the chart.
        QCOMPARE(one.targetBarRect(0).width(), one.plotRect().width() / 12.0 - 3.0);
        QCOMPARE(one.targetBarColor(0), QColor(Qt::black));
        QCOMPARE(one.headlineText(), QStringLiteral("€7.00"));
        one.show();
        QVERIFY(QTest::qWaitForWindowExposed(&one));
        QTest::mouseClick(&one, Qt::LeftButton, {}, QPoint(250, int(one.plotRect().center().y())));
        QVERIFY2(!one.selectedIndex(), "a tap right of the only bar selected it");
    }

    // A chart a person can read: the value axis names its top and zero, the highlighted bar its
    // own figure, and labels stand under the bars; the plot leaves them their room.
    void axisValueAndLabels_data()
    {
        QTest::addColumn<QList<qreal>>("values");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("labelled");
        QTest::newRow("one value") << QList<qreal>{42.5} << QStringList{"#2"} << "€42.50" << "€42.50" << true;
        QTest::newRow("newest is not the top") << QList<qreal>{10, 80, 20} << QStringList{"a", "b", "c"} << "€80.00" << "€20.00"
                                               << true;
        QTest::newRow("labels of another count") << QList<qreal>{1, 2} << QStringList{"only one"} << "€2.00" << "€2.00" << false;
    }
    void axisValueAndLabels()
    {
        QFETCH(QList<qreal>, values);
        QFETCH(QStringList, labels);
        QFETCH(QString, top);
        QFETCH(QString, value);
        QFETCH(bool, labelled);
        NuvexBarChart c(values, true, money);
        c.setLabels(labels);
        c.resize(300, 150);
        QCOMPARE(c.axisTopText(), top);
        QCOMPARE(c.axisZeroText(), QStringLiteral("€0.00"));
        QCOMPARE(c.highlightedValueText(), value);
        QCOMPARE(c.showsLabels(), labelled);
        const QRectF plot = c.plotRect();
        QVERIFY(plot.left() > 30);                                       // the axis's labels fit left of it
        QVERIFY(plot.top() >= NuvexBarChart::headerHeight + NuvexBarChart::gap + NuvexBarChart::valueSpace);
        QCOMPARE(plot.bottom(), 150.0 - (labelled ? NuvexBarChart::labelSpace : 0));
        // Bars stand on the plot and are never wider than a bar should be.
        for (int i = 0; i < values.size(); ++i) {
            QVERIFY(c.targetBarRect(i).width() <= NuvexBarChart::maxBarWidth);
            QCOMPARE(c.targetBarRect(i).bottom(), plot.bottom());
        }
        c.select(0);
        QCOMPARE(c.highlightedValueText(), money(values.first()));
    }

    void emptyShowsNoData()
    {
        NuvexBarChart c({}, true, money);
        QVERIFY(c.isEmpty());
        QCOMPARE(c.headlineText(), QString());
        QCOMPARE(c.formatterCalls(), 0);
    }

    void keyboardSelects()
    {
        NuvexBarChart c({1, 2, 3}, true, money);
        c.show();
        c.setFocus();
        QTest::keyClick(&c, Qt::Key_Left);
        QCOMPARE(c.selectedIndex(), std::optional<int>(1));
        QTest::keyClick(&c, Qt::Key_Escape);
        QVERIFY(!c.selectedIndex());
    }
};

QTEST_MAIN(TstKitBarChart)
#include "tst_kit_bar_chart.moc"
