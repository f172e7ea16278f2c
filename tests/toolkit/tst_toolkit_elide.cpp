// One line elided to a width: a text of millions of characters (a hostile reply) gives the same
// line a short one does, from no more characters than the width can hold, and never half of a
// character that takes two UTF-16 units.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "toolkit/elide.h"
#include "toolkit/painting.h"

Q_DECLARE_METATYPE(Qt::TextElideMode)

class TstToolkitElide : public QObject {
    Q_OBJECT
private slots:
    void longTextsElideLikeShortOnes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::TextElideMode>("mode");
        QTest::addColumn<qreal>("width");
        const QString mb2(2'000'000, QLatin1Char('x'));
        QTest::newRow("2 M characters, right") << mb2 << Qt::ElideRight << 240.0;
        QTest::newRow("2 M characters, left") << mb2 << Qt::ElideLeft << 240.0;
        QTest::newRow("2 M characters, middle") << mb2 << Qt::ElideMiddle << 240.0;
        QTest::newRow("2 M characters, no room") << mb2 << Qt::ElideRight << 0.0;
        QTest::newRow("words, wide") << QStringLiteral("Organic tomatoes ").repeated(50'000) << Qt::ElideRight << 1800.0;
        QTest::newRow("emoji") << QStringLiteral("🍅").repeated(500'000) << Qt::ElideRight << 300.0;
        QTest::newRow("combining marks") << (QStringLiteral("a") + QString(1'000'000, QChar(0x0301))) << Qt::ElideRight << 120.0;
        QTest::newRow("short text as it is") << QStringLiteral("Kale") << Qt::ElideRight << 240.0;
    }
    void longTextsElideLikeShortOnes() {
        QFETCH(QString, text);
        QFETCH(Qt::TextElideMode, mode);
        QFETCH(qreal, width);
        const QFontMetricsF fm(QFont(QStringLiteral("DejaVu Sans"), 12));
        const QString shown = toolkit::elidedLine(fm, text, mode, width);
        QVERIFY(fm.horizontalAdvance(shown) <= width + 0.5 || shown.size() <= 1);
        QVERIFY(shown.size() <= qsizetype(width * 2) + 32);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i).isHighSurrogate()) QVERIFY(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate());
            if (shown.at(i).isLowSurrogate()) QVERIFY(i > 0 && shown.at(i - 1).isHighSurrogate());
        }
        if (text.size() < 100) {
            QCOMPARE(shown, fm.elidedText(text, mode, width));
        } else if (width > 0) {
            // As the whole text would elide: the ellipsis where the mode puts it, the text around it.
            const QChar ellipsis(0x2026);
            QVERIFY(shown.contains(ellipsis));
            if (mode == Qt::ElideRight) QVERIFY(shown.endsWith(ellipsis) && text.startsWith(shown.chopped(1)));
            if (mode == Qt::ElideLeft) QVERIFY(shown.startsWith(ellipsis) && text.endsWith(shown.mid(1)));
        }
    }

    // Drawn, the 2 M-character name is one line of ink that ends inside its box.
    void drawingALongTextStaysInItsBox() {
        QImage image(200, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        toolkit::drawElidedText(p, QRectF(0, 0, 150, 30), QString(2'000'000, QLatin1Char('W')),
                                QFont(QStringLiteral("DejaVu Sans"), 12), Qt::black, Qt::AlignLeft | Qt::AlignVCenter);
        p.end();
        int inkLeft = 0, inkRight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) ++(x < 150 ? inkLeft : inkRight);
        QVERIFY(inkLeft > 100);
        QCOMPARE(inkRight, 0);
    }
};

QTEST_MAIN(TstToolkitElide)
#include "tst_toolkit_elide.moc"
