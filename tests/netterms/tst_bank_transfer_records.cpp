// The bank transfer's records as read from the replies: the virtual account's key spellings,
// numbers as text, missing values and the euro rate; the amount a transfer asks for, to the cent;
// the buyer's names and the id of a created order.

#include <QTest>

#include "bank_transfer/values/transfer_records.h"
#include "support/test_fixtures.h"

using bank_transfer::Rail;
using bank_transfer::TransferAccount;
using bank_transfer::VirtualAccount;

namespace {

using Opt = std::optional<QString>;

using testfx::obj;

// A valid QVariant that holds a null pointer, which is how Qt represents a JSON null. A
// default-constructed QVariant would be invalid instead, and so a different case.
QVariant null() { return QVariant::fromValue(nullptr); }

}  // namespace

// Lets Rail be stored in a QVariant and so used as a test column. The macro has to stand at global
// scope, before the type's first use in a column.
Q_DECLARE_METATYPE(bank_transfer::Rail)

class TstBankTransferRecords : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a reply and the six values expected from it. Two rules run through the rows:
    // the currency is USD unless the reply names another, and a rate is kept only if it is a
    // positive number on a euro account.
    void virtualAccount_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<Opt>("routing");
        QTest::addColumn<Opt>("account");
        QTest::addColumn<Opt>("iban");
        QTest::addColumn<Opt>("holder");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<std::optional<double>>("rate");
        // Typed empty values, because Qt Test checks that the type streamed into a row matches its
        // column; a bare std::nullopt would not match.
        const Opt none;
        const std::optional<double> noRate;
        QTest::newRow("ACH, top level") << obj({{"type", "ach"}, {"routing_number", "021000021"}, {"account_number", "88000001123456"},
                                                {"account_holder", "Granivo Payments FBO anna"}})
                                        << Opt("021000021") << Opt("88000001123456") << none << Opt("Granivo Payments FBO anna") << "USD" << noRate;
        // With no numbers at the top level, the reader falls back to the nested "account" object.
        QTest::newRow("inside account") << obj({{"account", obj({{"routing_number", "021"}, {"account_number", "9876"}})}}) << Opt("021")
                                        << Opt("9876") << none << none << "USD" << noRate;
        QTest::newRow("virtual spellings") << obj({{"virtual_routing_number", "111"}, {"virtual_account_number", "222"}, {"virtual_iban", "DE89"}})
                                           << Opt("111") << Opt("222") << Opt("DE89") << none << "USD" << noRate;
        // The account number does not fit in 32 bits, whose signed maximum is 2147483647, hence
        // the qint64. It must come out with all twelve digits and no exponent.
        QTest::newRow("numbers as text") << obj({{"routing_number", 110000000}, {"account_number", qint64(123456789012)}}) << Opt("110000000")
                                         << Opt("123456789012") << none << none << "USD" << noRate;
        // Both places name a routing number; "1" from the top level is kept and "2" is ignored.
        QTest::newRow("top level wins over the nested account") << obj({{"routing_number", "1"}, {"account", obj({{"routing_number", "2"}})}})
                                                                << Opt("1") << none << none << none << "USD" << noRate;
        // A null, a text of two spaces and an empty text all read as no value, so a blank is not
        // taken for a number to pay to.
        QTest::newRow("null and blank are missing") << obj({{"routing_number", null()}, {"account_number", "  "}, {"iban", ""}}) << none << none
                                                    << none << none << "USD" << noRate;
        // The currency arrives as "eur" and is expected as "EUR". The type and the bic have no
        // column here; typeAndBank checks them.
        QTest::newRow("SEPA euro account with its rate")
            << obj({{"type", "sepa"}, {"iban", "DE02370400440000012345"}, {"bic", "COBADEFFXXX"}, {"currency", "eur"}, {"exchange_rate", 0.92}})
            << none << none << Opt("DE02370400440000012345") << none << "EUR" << std::optional<double>(0.92);
        // Surrounding spaces are dropped from both values, and " 0.9 " is read as the number 0.9.
        QTest::newRow("rate as text, currency in capitals") << obj({{"iban", "DE02"}, {"currency", " EUR "}, {"exchange_rate", " 0.9 "}}) << none
                                                            << none << Opt("DE02") << none << "EUR" << std::optional<double>(0.9);
        QTest::newRow("rate inside account") << obj({{"account", obj({{"iban", "DE02"}, {"currency", "eur"}, {"exchange_rate", "0.9"}})}})
                                             << none << none << Opt("DE02") << none << "EUR" << std::optional<double>(0.9);
        // Multiplying by a rate of 0 would ask the buyer for nothing. The rate is dropped, while
        // the account keeps its IBAN and its euro currency.
        QTest::newRow("a rate of nothing is none") << obj({{"iban", "DE02"}, {"currency", "eur"}, {"exchange_rate", 0}}) << none << none
                                                   << Opt("DE02") << none << "EUR" << noRate;
        QTest::newRow("a negative rate is none") << obj({{"iban", "DE02"}, {"currency", "eur"}, {"exchange_rate", -1}}) << none << none
                                                 << Opt("DE02") << none << "EUR" << noRate;
        QTest::newRow("a rate that is no number is none") << obj({{"iban", "DE02"}, {"currency", "eur"}, {"exchange_rate", "soon"}}) << none
                                                          << none << Opt("DE02") << none << "EUR" << noRate;
        // The rate is valid in itself but is dropped because the currency is not the euro; the
        // IBAN is still read.
        QTest::newRow("a dollar account's rate is not taken") << obj({{"iban", "DE02"}, {"currency", "usd"}, {"exchange_rate", 0.9}}) << none
                                                              << none << Opt("DE02") << none << "USD" << noRate;
        QTest::newRow("empty reply") << QVariantMap() << none << none << none << none << "USD" << noRate;
    }
    void virtualAccount() {
        QFETCH(QVariantMap, reply);
        const VirtualAccount a = VirtualAccount::read(reply);
        // QTEST fetches the expected value from the named column itself, so only the reply needs a
        // QFETCH.
        QTEST(a.routingNumber, "routing");
        QTEST(a.accountNumber, "account");
        QTEST(a.iban, "iban");
        QTEST(a.holder, "holder");
        QTEST(a.currency, "currency");
        QTEST(a.eurPerUsd, "rate");
    }

    void typeAndBank() {
        // The type is lowered to "sepa", while the bic keeps its capitals.
        const VirtualAccount sepa = VirtualAccount::read(obj({{"type", "SEPA"}, {"bic", "COBADEFFXXX"}}));
        QCOMPARE(sepa.type, QStringLiteral("sepa"));
        QCOMPARE(sepa.bic, Opt("COBADEFFXXX"));
        QCOMPARE(VirtualAccount::read({}).type, QStringLiteral("ach"));   // the default kind
    }

    // Where a rail pays must be named: an IBAN for SEPA, both numbers for ACH and wire.
    void namesWhereToPay_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<bool>("names");
        // Shared by the US rows and by the SEPA row that must fail: two good numbers do not make
        // up for a missing IBAN.
        const QVariantMap us = obj({{"routing_number", "021000021"}, {"account_number", "8800"}});
        QTest::newRow("ACH with both numbers") << us << Rail::Ach << true;
        QTest::newRow("wire with both numbers") << us << Rail::Wire << true;
        QTest::newRow("ACH without the routing number") << obj({{"account_number", "8800"}}) << Rail::Ach << false;
        QTest::newRow("SEPA without an IBAN") << us << Rail::Sepa << false;
        // The IBAN comes under its "virtual_" spelling, so this row also relies on read()
        // accepting that key.
        QTest::newRow("SEPA with an IBAN") << obj({{"virtual_iban", "DE02"}}) << Rail::Sepa << true;
        QTest::newRow("ACH with only an IBAN") << obj({{"iban", "DE02"}}) << Rail::Ach << false;
    }
    void namesWhereToPay() {
        QFETCH(QVariantMap, reply);
        QFETCH(Rail, rail);
        QTEST(VirtualAccount::read(reply).namesWhereToPay(rail), "names");
    }

    // The amount due is the total on the US rails and without a rate; a SEPA transfer into a euro
    // account asks for the euros at its rate, rounded half away from zero to the cent.
    void amountDue_data() {
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<std::optional<double>>("rate");
        QTest::addColumn<qint64>("totalCents");
        QTest::addColumn<qint64>("dueCents");
        QTest::addColumn<QString>("currency");
        // A rate is present, but ACH ignores it: 9570 cents stay 9570 in dollars.
        QTest::newRow("ACH: the dollars") << Rail::Ach << std::optional<double>(0.92) << qint64(9570) << qint64(9570) << "USD";
        QTest::newRow("SEPA without a rate: the dollars") << Rail::Sepa << std::optional<double>() << qint64(9570) << qint64(9570) << "USD";
        // 9570 times 0.92 is 8804.4, which rounds down to 8804 cents.
        QTest::newRow("SEPA at 0.92: 95.70 is 88.04") << Rail::Sepa << std::optional<double>(0.92) << qint64(9570) << qint64(8804) << "EUR";
        // 5 times 0.9 is 4.5, exactly half a cent, and goes up to 5. Rounding half to even would
        // give 4, so this row pins the rounding rule.
        QTest::newRow("SEPA, half a cent up: 0.05 at 0.9 is 0.05") << Rail::Sepa << std::optional<double>(0.9) << qint64(5) << qint64(5) << "EUR";
        // 4064 times 0.92 is 3738.88, which rounds to 3739; cutting off the fraction would give
        // 3738.
        QTest::newRow("SEPA at 0.92: 40.64 is 37.39") << Rail::Sepa << std::optional<double>(0.92) << qint64(4064) << qint64(3739) << "EUR";
    }
    void amountDue() {
        QFETCH(Rail, rail);
        QFETCH(std::optional<double>, rate);
        QFETCH(qint64, totalCents);
        // The values before the name are left empty, since the amount depends on the rail, the
        // rate and the total, not on where the money goes.
        const TransferAccount account{QString(), QString(), QString(), QStringLiteral("Ann"), rate};
        const Money due = account.amountDue(rail, Money::fromMinor(totalCents));
        QTEST(due.minor(), "dueCents");
        QTEST(due.currency(), "currency");
    }

    void transferAccountOf() {
        const VirtualAccount v = VirtualAccount::read(obj({{"routing_number", "021"}, {"account_number", "8800"}, {"iban", "DE02"},
                                                           {"currency", "eur"}, {"exchange_rate", 0.92}}));
        // The holder is the name passed in, not one from the reply, which has none here.
        const TransferAccount t = TransferAccount::of(v, QStringLiteral("Ann Lee"));
        QCOMPARE(t.routingNumber, QStringLiteral("021"));
        QCOMPARE(t.accountNumber, QStringLiteral("8800"));
        QCOMPARE(t.iban, QStringLiteral("DE02"));
        QCOMPARE(t.holder, QStringLiteral("Ann Lee"));
        QCOMPARE(t.eurPerUsd, std::optional<double>(0.92));
        // Fields missing from the account become empty texts, while a missing rate stays unset, so
        // it cannot be mistaken for a rate of 0.
        const TransferAccount empty = TransferAccount::of(VirtualAccount(), QString());
        QVERIFY(empty.iban.isEmpty() && empty.accountNumber.isEmpty() && !empty.eurPerUsd);
    }

    void buyer() {
        // The last name is a JSON null and must become an empty text. The numeric id in the map
        // has no check here.
        const bank_transfer::Buyer b = bank_transfer::Buyer::read(signin::SessionUser::read(
            obj({{"firstname", "Mia"}, {"lastname", null()}, {"username", "mia"}, {"email", "mia@x.example"}, {"id", 7}})));
        QCOMPARE(b.firstName, QStringLiteral("Mia"));
        QVERIFY(b.lastName.isEmpty());
        QCOMPARE(b.username, QStringLiteral("mia"));
        QCOMPARE(b.email, QStringLiteral("mia@x.example"));
        // Without a session user the buyer is still a usable record, with empty texts.
        const bank_transfer::Buyer nobody = bank_transfer::Buyer::read(std::nullopt);
        QVERIFY(nobody.firstName.isEmpty() && nobody.username.isEmpty() && nobody.email.isEmpty());
    }

    // An order whose id is not named as text is not known to be made.
    void createdOrderId_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<Opt>("id");
        QTest::newRow("text id") << obj({{"success", true}, {"orderId", "412"}}) << Opt("412");
        // A numeric id is refused here, although a numeric routing or account number is accepted
        // by VirtualAccount::read.
        QTest::newRow("numeric id") << obj({{"orderId", 412}}) << Opt();
        QTest::newRow("null id") << obj({{"orderId", null()}}) << Opt();
        // The key must be spelled "orderId"; the bank details allow several spellings, but this id
        // does not.
        QTest::newRow("other spelling") << obj({{"order_id", "412"}}) << Opt();
        QTest::newRow("nothing") << QVariantMap() << Opt();
    }
    void createdOrderId() {
        QFETCH(QVariantMap, reply);
        QTEST(bank_transfer::createdOrderId(reply), "id");
    }
};

// These tests build no widgets, so a core application without a GUI is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TstBankTransferRecords)
#include "tst_bank_transfer_records.moc"
