// One way to write a day: the order sheets, the orders list, the wallet, the net terms and the
// auction's due date all write the same day the same way, in the language's pattern unless the user
// chose one. (Once, the same due date read "15.01.2027" on one sheet and "15.1.2027" on the next.)

#include <QTest>

#include "auction/values/auction_values.h"
#include "l10n/app_localizations.h"
#include "net_terms/values/net_terms_values.h"
#include "orders/values/order_readings.h"
#include "utils/date_text.h"

namespace od = orderdetails;

class TstL10nDates : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        date_text::setPatternSource({});
        AppLocalizations::setCurrentLocale(QLocale(QLocale::English));
    }

    void oneDayOneText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("day");   // 5 March 2025
        QTest::newRow("en") << "en" << "" << "03/05/2025";
        QTest::newRow("de") << "de" << "" << "05.03.2025";
        QTest::newRow("ru") << "ru" << "" << "05.03.2025";
        QTest::newRow("pl") << "pl" << "" << "05.03.2025";
        QTest::newRow("el") << "el" << "" << "05/03/2025";
        QTest::newRow("fr") << "fr" << "" << "05/03/2025";
        QTest::newRow("nl") << "nl" << "" << "05-03-2025";
        QTest::newRow("sv") << "sv" << "" << "2025-03-05";
        QTest::newRow("lt") << "lt" << "" << "2025-03-05";
        QTest::newRow("de, ISO chosen") << "de" << "yyyy-MM-dd" << "2025-03-05";
        QTest::newRow("ru, US chosen") << "ru" << "MM/dd/yyyy" << "03/05/2025";
        QTest::newRow("en, German chosen") << "en" << "dd.MM.yyyy" << "05.03.2025";
    }
    void oneDayOneText() {
        QFETCH(QString, language);
        QFETCH(QString, chosen);
        QFETCH(QString, day);
        AppLocalizations::setCurrentLocale(QLocale(language));
        if (!chosen.isEmpty())
            date_text::setPatternSource([chosen] { return chosen; });
        const QDate march5(2025, 3, 5);
        QCOMPARE(date_text::day(march5), day);
        // order sheets
        QCOMPARE(od::formatDate(QVariant("2025-03-05 14:07:00")), std::optional<QString>(day + " 14:07"));
        QCOMPARE(od::formatPaymentTermsDate(QVariant("2025-03-05T12:00:00Z")), day);
        const QString ordered = od::formatOrderDate(orders::OrderRecord::readAny(QVariantMap{{"order_date", "2025-03-05T14:07:00"}})).value_or(QString());
        QVERIFY2(ordered.startsWith(day) && ordered.endsWith("14:07"), qPrintable(ordered));
        QVERIFY2(!ordered.contains(" at ") || language == u"en", qPrintable(ordered));
        // net terms: the payment sheet and the terms card
        QCOMPARE(netterms::sheetDateText(march5), day);
        QCOMPARE(netterms::plainDateText(march5), day);
        // auction's shipping due date
        QCOMPARE(auction::dueDateText("2025-03-05T10:00:00Z"), day);
    }
};

QTEST_GUILESS_MAIN(TstL10nDates)
#include "tst_l10n_dates.moc"
