// The letters an avatar shows for a name.

#include <QTest>

#include "utils/name_initials.h"

// Qt Test calls initials_data() once to fill the table, then initials() once per row, so a new
// case needs only a new row.
class TestNameInitials : public QObject {
    Q_OBJECT

private slots:
    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word: its first letter") << "Eva" << "E";
        QTest::newRow("a handle without its @") << "@eva" << "E";
        QTest::newRow("first and last word") << "eva maria schulz" << "ES";
        QTest::newRow("blanks around") << "  Jürgen   Öztürk " << "JÖ";
        QTest::newRow("digits before the letter") << "42 Tom" << "T";
        QTest::newRow("Greek") << "Ελένη Παππά" << "ΕΠ";
        QTest::newRow("Cyrillic lower case") << "ольга" << "О";
        // U+10400 takes two UTF-16 units in a QString, so code that took a single QChar would
        // return half a surrogate pair and fail this row.
        QTest::newRow("letter outside the BMP") << QString::fromUcs4(U"\U00010400abc") << QString::fromUcs4(U"\U00010400");
        // D is the fallback that initials() passes in, expected here because digits do not count
        // as letters.
        QTest::newRow("no letter") << "@123" << "D";
        QTest::newRow("empty") << "" << "D";
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(name_initials::initialsOf(name, QStringLiteral("D")), expected);
    }
};

QTEST_GUILESS_MAIN(TestNameInitials)
#include "tst_name_initials.moc"
