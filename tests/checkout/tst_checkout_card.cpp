// The payment step's choices (saved cards, product default, saved methods sheet, option rows,
// clear button), the card preview, and the card sheet with its four pages.

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include "checkout_test_support.h"
#include "checkout/card_widgets.h"
#include "kit/nuvex_list_tile.h"
#include "l10n/app_localizations.h"
#include "toolkit/elided_label.h"
#include "toolkit/haptics.h"

using namespace checkouttest;

namespace {

QVariantMap savedCard(const QVariant& id, const QVariant& isDefault, const QVariant& camelDefault = {}) {
    QVariantMap m = obj({{"id", id}, {"type", "card"}, {"is_default", isDefault},
                         {"card", obj({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 4}, {"exp_year", 2031}})}});
    if (camelDefault.isValid())
        m.insert(QStringLiteral("isDefault"), camelDefault);
    return m;
}

bool rowSelected(CheckoutModalState* c, const QString& method) {
    QWidget* row = c->paymentOptionRow(method);
    return row && row->property("selected").toBool();
}

void type(NuvexTextField* field, const QString& text) {
    QVERIFY(field);
    QLineEdit* edit = field->lineEdit();
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

}  // namespace

class TestCheckoutCard : public QObject {
    Q_OBJECT

    // A checkout of two $5 lines paid by a new card; the sheet once it shows its failure page
    // (null when it does not).
    static CardPaymentSheet* payTwoLinesByCard(CheckoutFixture& f, CheckoutModalState*& c) {
        c = f.open(f.params({line(1, 1, 5, "One"), line(2, 1, 5, "Two")}, 10));
        if (!c)
            return nullptr;
        c->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
        c->expiryDateController->setText(QStringLiteral("12/31"));
        c->cvvController->setText(QStringLiteral("123"));
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        if (!sheet)
            return nullptr;
        click(sheet->primaryButton());
        if (!QTest::qWaitFor([&] { return sheet->sheetPage == CardPaymentSheet::Failure; }, 5000))
            return nullptr;
        return sheet;
    }

private slots:
    // Without saved cards the new-card method is chosen; no saved-card group, and no empty card
    // picture: it shows once a number is typed.
    void noSavedCardsFallsBackToNewCard() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("card"));
        QVERIFY(rowSelected(c, "card"));
        QVERIFY(!c->paymentOptionRow("saved_card"));
        QVERIFY(!c->findChild<QWidget*>("checkoutSavedCards"));
        QVERIFY(!c->findChild<CardPreviewWidget*>("cardPreview"));
        c->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
        CardPreviewWidget* preview = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (preview = c->findChild<CardPreviewWidget*>("cardPreview")) != nullptr; }, 5000));
        QCOMPARE(preview->numberText(), QStringLiteral("**** **** **** 4242"));
        QCOMPARE(preview->holderText(), QStringLiteral("MIA FARMER"));
        QCOMPARE(preview->expiryText(), QStringLiteral("MM/YY"));
        QCOMPARE(preview->brand(), QStringLiteral("visa"));
        QCOMPARE(labelText(c, "checkoutChargeMethod"), QStringLiteral("Credit or Debit Card •••• 4242"));
    }

    // A saved card without a brand is named by the language's word for a card, in its capitals,
    // wherever the payment step names it.
    void savedCardWithoutABrand_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << "en" << "CARD •••• 4242";
        QTest::newRow("German") << "de" << "KARTE •••• 4242";
        QTest::newRow("Greek, capitals without tonos") << "el" << "ΚΑΡΤΑ •••• 4242";
    }
    void savedCardWithoutABrand() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        AppLocalizations::setCurrentLocale(AppLocale(language));
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        CheckoutFixture f;
        f.serveSavedCards({obj({{"id", "a"}, {"type", "card"}, {"is_default", true}, {"card", obj({{"last4", "4242"}})}})});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("saved_card"));
        QCOMPARE(labelText(c, "checkoutChargeMethod"), name);
        auto* savedRow = c->findChild<NuvexListTile*>("checkoutSavedMethodsRow");
        QVERIFY(savedRow && savedRow->subtitleLabel());
        QCOMPARE(savedRow->subtitleLabel()->text(), name);
        QWidget* option = c->findChild<QWidget*>("checkoutSavedCardOption");
        QVERIFY(option);
        QCOMPARE(option->accessibleName(), name);
    }

    // Every way to pay is a choice a screen reader hears as chosen or not: the one drawn as chosen
    // is checked, all others are not.
    void methodRowsSayWhichIsChosen_data() {
        QTest::addColumn<bool>("withCard");
        QTest::addColumn<QString>("pick");   // a method chosen on the step, or none
        QTest::addColumn<QString>("chosen");
        QTest::newRow("saved card charged") << true << "" << "checkoutSavedMethodsRow";
        QTest::newRow("wallet picked") << true << "wallet" << "checkoutOption_wallet";
        QTest::newRow("no saved card") << false << "" << "checkoutOption_card";
    }
    void methodRowsSayWhichIsChosen() {
        QFETCH(bool, withCard);
        QFETCH(QString, pick);
        QFETCH(QString, chosen);
        CheckoutFixture f;
        f.serveSavedCards(withCard ? QVariantList{savedCard("a", true)} : QVariantList{});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        if (!pick.isEmpty())
            c->selectPaymentOption(pick);
        QStringList checked;
        int rows = 0;
        for (NuvexListTile* row : c->findChildren<NuvexListTile*>()) {
            if (!row->objectName().startsWith(QLatin1String("checkoutOption_")) && row->objectName() != QLatin1String("checkoutSavedMethodsRow"))
                continue;
            if (!row->isVisibleTo(c) || !row->hoverable())
                continue;
            ++rows;
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(row->hoverable());
            QVERIFY(control);
            QCOMPARE(control->role(), QAccessible::RadioButton);
            QVERIFY(control->state().checkable);
            if (control->state().checked)
                checked << row->objectName();
        }
        QVERIFY2(rows >= 8, qPrintable(QString::number(rows)));
        QCOMPARE(checked, QStringList{chosen});
    }

    // The preselected card: the first with is_default true, else the first; isDefault alone only
    // draws the badge.
    void preselectedSavedCard_data() {
        QTest::addColumn<QVariantList>("cards");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default second") << QVariantList{savedCard("a", false), savedCard("b", true)} << "b";
        QTest::newRow("none default") << QVariantList{savedCard("a", false), savedCard("b", 1)} << "a";
        QTest::newRow("camel case only") << QVariantList{savedCard("a", false), savedCard("b", false, true)} << "a";
    }
    void preselectedSavedCard() {
        QFETCH(QVariantList, cards);
        QFETCH(QString, expected);
        CheckoutFixture f;
        f.serveSavedCards(cards);
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("saved_card"));
        QCOMPARE(c->selectedSavedCard->id.toString(), expected);
        // One place shows the card that will be charged: framed among the saved cards, with no
        // second picture of it.
        QVERIFY(c->findChild<QWidget*>("checkoutChosenMethod"));
        QCOMPARE(c->findChild<QWidget*>("checkoutChosenMethod")->findChild<QWidget*>("checkoutSavedCards") != nullptr, true);
        int pictures = 0;
        for (QWidget* w : c->stepPage(1)->findChildren<CreditCardWidget*>())
            pictures += w->isVisibleTo(c);
        QCOMPARE(pictures, 2);
        QCOMPARE(labelText(c, "checkoutChargeMethod"), QStringLiteral("VISA •••• 4242"));
        // The one saved-method row is the chosen option and names the card.
        auto* savedRow = c->findChild<NuvexListTile*>("checkoutSavedMethodsRow");
        QVERIFY(savedRow && savedRow->property("selected").toBool());
        QVERIFY(savedRow->subtitleLabel());
        QCOMPARE(savedRow->subtitleLabel()->text(), QStringLiteral("VISA •••• 4242"));
        QList<QWidget*> options;
        for (QWidget* o : c->findChildren<QWidget*>("checkoutSavedCardOption"))
            if (o->isVisibleTo(c))
                options.append(o);
        QCOMPARE(options.size(), 2);
        QCOMPARE(options[expected == QLatin1String("a") ? 0 : 1]->property("selected").toBool(), true);
        // The chosen card's check mark lies on the card and leaves its default badge uncovered.
        for (QWidget* o : options) {
            auto* option = qobject_cast<SavedCardOption*>(o);
            QVERIFY(option);
            QCOMPARE(option->tickRect().isEmpty(), !option->isSelected());
            if (!option->isSelected())
                continue;
            const QRectF tick = option->tickRect();
            QVERIFY(QRectF(option->rect()).contains(tick));
            const QRectF badge = option->visual()->badgeRect().translated(option->visual()->pos());
            QCOMPARE(badge.isEmpty(), !option->visual()->showsDefaultBadge());
            QVERIFY(!tick.intersects(badge));
        }
        // A tap on the other card chooses it and nothing else.
        click(options[expected == QLatin1String("a") ? 1 : 0]);
        QVERIFY(c->selectedSavedCard->id.toString() != expected);
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("saved_card"));
    }

    // The product default: a method, the wallet (which clears the saved selections), or the id
    // of a saved method compared as text.
    void productDefault_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("sepaChosen");
        QTest::newRow("wallet") << "wallet" << "wallet" << false;
        QTest::newRow("net 30") << "payment_30_days" << "payment_30_days" << false;
        QTest::newRow("saved id as number") << "77" << "sepa" << true;
    }

    // A default saved card with the generic default "card" (also what an unreadable default
    // gives): the saved card is preselected, not the empty new-card form, whichever loader answers
    // first; without saved cards it stays the new card.
    void defaultCardPreselectsSavedCard_data() {
        QTest::addColumn<bool>("cardsFirst");
        QTest::addColumn<bool>("withCards");
        QTest::newRow("defaults first") << false << true;
        QTest::newRow("cards first") << true << true;
        QTest::newRow("no saved cards") << false << false;
    }
    void defaultCardPreselectsSavedCard() {
        QFETCH(bool, cardsFirst);
        QFETCH(bool, withCards);
        CheckoutFixture f;
        const QVariantList cards = withCards ? QVariantList{savedCard("a", false), savedCard("b", true)} : QVariantList{};
        auto cardsReply = Reply::json(200, obj({{"success", true}, {"cards", cards}}));
        auto defaultsReply = Reply::json(200, obj({{"success", true}, {"default_payment_product", "card"}}));
        f.api.server.on("GET", api("/stripe/saved-cards"), cardsFirst ? cardsReply : cardsReply.delayed(150));
        f.api.server.on("GET", api("/wallet/defaults"), cardsFirst ? defaultsReply.delayed(150) : defaultsReply);
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        QTest::qWait(200);
        QCOMPARE(c->selectedPaymentMethod, withCards ? QStringLiteral("saved_card") : QStringLiteral("card"));
        if (withCards)
            QCOMPARE(c->selectedSavedCard->id.toString(), QStringLiteral("b"));
    }
    void productDefault() {
        QFETCH(QString, value);
        QFETCH(QString, method);
        QFETCH(bool, sepaChosen);
        CheckoutFixture f;
        f.serveDefaults(value);
        f.api.server.on("GET", api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true},
                                              {"paymentMethods", QVariantList{obj({{"id", 77}, {"type", "sepa"}, {"iban_last4", "3000"}})}}})));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        QVERIFY(QTest::qWaitFor([&] { return c->selectedPaymentMethod == method; }, 5000));
        c->goToStep(1);
        QVERIFY(rowSelected(c, method));
        QCOMPARE(bool(c->selectedSepaAccount), sepaChosen);
    }

    // Bank and net-terms rows open their own sheets and leave the highlight; the card row
    // highlights before its sheet opens; the wallet keeps a chosen bank account shown.
    void optionRows() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        c->applySavedMethod(checkout::SavedPayment::read(obj({{"id", "ba"}, {"type", "sepa"}, {"account_holder_name", "Mia"}})));
        QVERIFY(rowSelected(c, "sepa"));
        for (const char* m : {"ach", "wire", "payment_30_days", "payment_60_days", "sepa"}) {
            tapTile(c->paymentOptionRow(m));
            QCOMPARE(c->selectedPaymentMethod, QStringLiteral("sepa"));
        }
        auto* bank = c->findChild<BankAccountWidget*>("bankAccountWidget");
        QVERIFY(bank);
        QCOMPARE(bank->numberText(), QStringLiteral("•••• •••• ????"));
        QCOMPARE(bank->holderText(), QStringLiteral("MIA"));
        // The wallet is what will be charged now: the account stays chosen but is not shown as if
        // it were.
        tapTile(c->paymentOptionRow("wallet"));
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("wallet"));
        QVERIFY(c->selectedSepaAccount);
        QTRY_VERIFY_WITH_TIMEOUT(!c->findChild<BankAccountWidget*>("bankAccountWidget"), 5000);
        QCOMPARE(labelText(c, "checkoutChargeMethod"), QStringLiteral("Fundara Wallet"));
        tapTile(c->paymentOptionRow("card"));
        QVERIFY(rowSelected(c, "card"));
        QVERIFY(f.waitFor<CardPaymentSheet>());
    }

    // The clear button drops every saved selection and goes back to the new card; the chosen
    // account's card has no second control to choose a saved method.
    void clearButton() {
        CheckoutFixture f;
        f.serveSavedCards({savedCard("a", true)});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        c->applySavedMethod(checkout::SavedPayment::read(obj({{"id", "ba"}, {"type", "sepa"}, {"iban_last4", "3000"}, {"account_holder_name", "Mia"}})));
        QVERIFY(c->findChild<QWidget*>("checkoutChosenMethod"));
        QVERIFY(!c->findChild<QWidget*>("checkoutChooseOtherMethod"));
        click(c->findChild<NuvexButton*>("checkoutClearMethod"));
        QVERIFY(!c->selectedSavedCard);
        QVERIFY(!c->selectedSepaAccount);
        QVERIFY(!c->findChild<QWidget*>("checkoutChosenMethod") ||
                !c->findChild<QWidget*>("checkoutChosenMethod")->isVisibleTo(c));
        QVERIFY(rowSelected(c, "card"));
    }

    // One "Payment Method" heading and one way to a saved method on the page, also with saved
    // cards: "Use Saved Payment Method" (which lists the cards too), no second "Use Saved Card".
    void oneMethodChoice() {
        CheckoutFixture f;
        f.serveSavedCards({savedCard("a", true)});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        QWidget* page = c->stepPage(1);
        QVERIFY(page);
        int headings = 0, useSaved = 0, useSavedCard = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* e = qobject_cast<toolkit::ElidedLabel*>(w))
                text = e->text();
            else if (auto* b = qobject_cast<NuvexButton*>(w))
                text = b->params().label;
            headings += text.compare(QStringLiteral("Payment Method"), Qt::CaseInsensitive) == 0;
            useSaved += text == QLatin1String("Use Saved Payment Method");
            useSavedCard += text == QLatin1String("Use Saved Card");
        }
        QCOMPARE(headings, 1);
        QCOMPARE(useSaved, 1);
        QCOMPARE(useSavedCard, 0);
        QVERIFY(!c->paymentOptionRow("saved_card"));
    }

    // The saved methods sheet lists every record; a row of an unknown type only tells its title.
    void savedMethodsSheet() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->goToStep(1);
        f.api.server.on("GET", api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true},
                                              {"paymentMethods", QVariantList{obj({{"id", "c1"}, {"type", "card"}}),
                                                                              obj({{"id", "w1"}, {"type", "wise"}}),
                                                                              obj({{"id", "a1"}, {"type", "ach"},
                                                                                   {"account_holder_name", "Mia"}})}}})));
        tapTile(c->findChild<QWidget*>("checkoutSavedMethodsRow"));
        QWidget* sheet = f.waitFor<QWidget>("checkoutSavedMethodsSheet");
        QVERIFY(sheet);
        const QList<NuvexListTile*> rows = sheet->findChildren<NuvexListTile*>("checkoutSavedMethodOption");
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->titleLabel()->text(), QStringLiteral("CARD •••• ****"));
        QCOMPARE(rows[0]->subtitleLabel()->text(), QStringLiteral("Expires --/--"));
        QCOMPARE(rows[1]->titleLabel()->text(), QStringLiteral("Payment Method"));
        QCOMPARE(rows[1]->subtitleLabel()->text(), QStringLiteral("Cannot be used at checkout"));
        QCOMPARE(rows[2]->titleLabel()->text(), QStringLiteral("ACH •••• ????"));
        const QString before = c->selectedPaymentMethod;
        // A kind the checkout cannot charge is not "selected": the sheet stays for another choice.
        tapTile(rows[1]);
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), QStringLiteral("This payment method cannot be used at checkout. Choose another one."));
        QCOMPARE(c->selectedPaymentMethod, before);
        QTest::qWait(50);
        QVERIFY(f.window->findChild<QWidget*>("checkoutSavedMethodsSheet"));
        tapTile(rows[2]);
        QVERIFY(QTest::qWaitFor([&] { return !f.window->findChild<QWidget*>("checkoutSavedMethodsSheet"); }, 5000));
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("ach"));
    }

    void noSavedMethods() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        apitest::await(c->showSavedPaymentMethodsSheet());
        QCOMPARE(f.banner(), QStringLiteral("No saved payment methods found"));
    }

    // The preview follows the typed card: brand from the leading digits, last four, holder
    // in upper case, expiry as typed.
    void preview_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("shown");
        QTest::newRow("visa, one digit") << "4" << "visa" << "**** **** **** ****";
        QTest::newRow("visa, eight digits") << "4111 1111" << "visa" << "**** **** **** 1111";
        QTest::newRow("mastercard") << "5105 1051" << "mastercard" << "**** **** **** 1051";
        QTest::newRow("amex") << "3782 8224" << "amex" << "**** **** **** 8224";
        QTest::newRow("other") << "3530 1113" << "card" << "**** **** **** 1113";
    }
    void preview() {
        QFETCH(QString, number);
        QFETCH(QString, brand);
        QFETCH(QString, shown);
        NuvexTextController n(number), e(QStringLiteral("09/29")), h(QStringLiteral("ada lovelace"));
        CardPreviewWidget w(&n, &e, &h);
        QCOMPARE(w.brand(), brand);
        QCOMPARE(w.numberText(), shown);
        QCOMPARE(w.holderText(), QStringLiteral("ADA LOVELACE"));
        QCOMPARE(w.expiryText(), QStringLiteral("09/29"));
    }

    // The card sheet: the filters of its fields, one payment in the orders' currency, split orders
    // linked to the first; the bought lines leave the cart when the orders exist and the typed card
    // is cleared; the success page, then Done ends the purchase.
    void cardSheetPaysAndLinksOrders() {
        CheckoutFixture f;
        f.enqueueOrders({"501", "502"});
        for (int id : {1, 2})
            f.api.server.on("DELETE", api(QStringLiteral("/cart/remove/%1").arg(id)), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One"), line(2, 2, 3, "Two")}, 11));
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        c->goToStep(1);
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        type(sheet->field(1), QStringLiteral("4242 4242-4242 42424"));
        QCOMPARE(c->cardNumberController->text(), QStringLiteral("4242 4242 4242 4242"));
        type(sheet->field(2), QStringLiteral("1231"));
        QCOMPARE(c->expiryDateController->text(), QStringLiteral("12/31"));
        type(sheet->field(3), QStringLiteral("12345"));
        QCOMPARE(c->cvvController->text(), QStringLiteral("1234"));
        QVERIFY(sheet->field(3)->isObscured());
        QCOMPARE(sheet->field(3)->errorText(), QStringLiteral("Please enter a valid CVV"));   // a Visa takes three
        c->cvvController->setText(QStringLiteral("123"));
        QTRY_COMPARE(sheet->field(3)->errorText(), QString());
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return sheet->sheetPage == CardPaymentSheet::Success; }, 5000));
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("card"));
        QVERIFY(!c->isProcessing);
        const QVariantMap intent = f.bodiesOf("POST", "/stripe/create-payment-intent").value(0).jsonObject();
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 1);
        QCOMPARE(intent.value("currency").toString(), QStringLiteral("usd"));
        QCOMPARE(intent.value("amount").toDouble(), 11.0);
        QCOMPARE(intent.value("payment_data").toMap().value("card_number").toString(), QStringLiteral("4242 4242 4242 4242"));
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        QCOMPARE(orders.size(), 2);
        const QVariantMap first = orders[0].jsonObject(), second = orders[1].jsonObject();
        QCOMPARE(first.value("split_order").toLongLong(), 1);
        QCOMPARE(first.value("split_order_part").toLongLong(), 1);
        QVERIFY(!first.contains("parent_order_id"));
        QCOMPARE(second.value("split_order_part").toLongLong(), 2);
        QCOMPARE(second.value("parent_order_id").toLongLong(), 501);
        QCOMPARE(first.value("payment_method_type").toString(), QStringLiteral("card"));
        QVERIFY(first.value("paymentMethodId").isNull());
        QCOMPARE(c->createdOrderIds, QStringList({"501", "502"}));
        QCOMPARE(labelText(sheet, "cardSheetSuccessSummary"), QStringLiteral("2 orders placed successfully!\nTotal: $11.00"));
        QCOMPARE(labelText(sheet, "cardSheetSuccessCard"), QStringLiteral("•••• •••• •••• 4242"));
        for (NuvexTextController* field : {c->cardNumberController, c->expiryDateController, c->cvvController})
            QVERIFY(field->text().isEmpty());
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        QCOMPARE(f.requests("DELETE", "/cart/remove/2"), 1);
        QCOMPARE(f.spy->orderComplete, 1);
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        QCOMPARE(f.requests("DELETE", "/cart/remove/2"), 1);
        QCOMPARE(f.spy->orderComplete, 1);
        QCOMPARE(f.banner(), QStringLiteral("2 orders placed successfully!"));
        QVERIFY(QTest::qWaitFor([] { return CheckoutFixture::openSheets() == 0; }, 5000));
    }

    // One line carries no split keys; a first id that is not a number gives a null parent.
    void splitKeys_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("firstId");
        QTest::newRow("one line") << 1 << "501";
        QTest::newRow("text id") << 2 << "ord-A";
    }
    void splitKeys() {
        QFETCH(int, lines);
        QFETCH(QString, firstId);
        CheckoutFixture f;
        f.enqueueOrders({firstId, "9"});
        cart::CartLines cart{line(1, 1, 5, "One")};
        if (lines == 2)
            cart.append(line(2, 1, 5, "Two"));
        CheckoutModalState* c = f.open(f.params(cart, 5.0 * lines));
        QVERIFY(c);
        c->cardNumberController->setText(QStringLiteral("4242"));
        c->expiryDateController->setText(QStringLiteral("12/31"));
        c->cvvController->setText(QStringLiteral("123"));
        QVERIFY(apitest::await(c->processCardPaymentInSheet()));
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        QCOMPARE(orders.size(), lines);
        if (lines == 1) {
            QVERIFY(!orders[0].jsonObject().contains("split_order"));
            QVERIFY(!orders[0].jsonObject().contains("split_order_part"));
        } else {
            QVERIFY(orders[1].jsonObject().contains("parent_order_id"));
            QVERIFY(orders[1].jsonObject().value("parent_order_id").isNull());
        }
    }

    // Empty fields: a heavy tick and the banner, the form stays.
    void emptyFields() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        toolkit::Haptics::instance()->resetCounts();
        click(sheet->primaryButton());
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::HeavyImpact), 1);
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), QStringLiteral("Please fill in all fields"));
        QCOMPARE(sheet->sheetPage, int(CardPaymentSheet::Form));
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
    }

    // A refused second order after the charge: what no order holds is refunded at once, the
    // failure page says that amount, and the ordered line has left the cart; nothing is resent.
    void refusedOrderRefundsAtOnce() {
        CheckoutFixture f;
        f.api.server.enqueue("POST", api("/orders/create"), Reply::json(201, obj({{"success", true}, {"orderId", "501"}})));
        f.api.server.on("POST", api("/orders/create"), Reply::json(409, obj({{"message", "Out of stock"}})));
        f.api.server.on("POST", api("/stripe/refund"), Reply::json(200, obj({{"success", true}, {"amount", 5.0}})));
        f.api.server.on("DELETE", api("/cart/remove/1"), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = nullptr;
        CardPaymentSheet* sheet = payTwoLinesByCard(f, c);
        QVERIFY(sheet);
        QCOMPARE(labelText(sheet, "cardSheetError"),
                 QStringLiteral("The order could not be created, so $5.00 was refunded to your payment method."));
        QCOMPARE(f.requests("POST", "/stripe/refund"), 1);
        QCOMPARE(body(f.bodiesOf("POST", "/stripe/refund").value(0)).value("payment_intent_id").toString(), QStringLiteral("pi_123"));
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);   // the ordered line left the cart
        QCOMPARE(f.requests("DELETE", "/cart/remove/2"), 0);
        QVERIFY(c->paymentRun->refunded);
        QVERIFY(!c->isProcessing);
        QCOMPARE(f.requests("POST", "/orders/create"), 2);
    }

    // An order that failed on its way after the charge: the failure page says the money was
    // taken; Try Again makes only the missing order with the same payment, no second charge.
    void failurePageAndTryAgain() {
        CheckoutFixture f;
        f.api.server.enqueue("POST", api("/orders/create"), Reply::json(201, obj({{"success", true}, {"orderId", "501"}})));
        f.api.server.on("POST", api("/orders/create"), Reply::json(503, obj({{"message", "Out of stock"}})));
        CheckoutModalState* c = nullptr;
        CardPaymentSheet* sheet = payTwoLinesByCard(f, c);
        QVERIFY(sheet);
        QCOMPARE(labelText(sheet, "cardSheetError"),
                 QStringLiteral("Your payment of $10.00 went through, but the order could not be created (Out of stock). Press "
                                "Try Again to finish it; you will not be charged again."));
        QCOMPARE(f.requests("POST", "/orders/create"), 2);
        QVERIFY(!c->isProcessing);
        int removals = 0;
        for (const auto& r : f.api.server.requests())
            removals += r.method == "DELETE";
        QCOMPARE(removals, 1);   // the first line, ordered, left the cart; the refused one stays
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        f.enqueueOrders({"502"});
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return sheet->sheetPage == CardPaymentSheet::Success; }, 5000));
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 1);
        QCOMPARE(f.requests("POST", "/orders/create"), 3);
        QCOMPARE(f.bodiesOf("POST", "/orders/create").value(2).jsonObject().value("split_order_part").toLongLong(), 2);
        QCOMPARE(c->createdOrderIds, QStringList({"501", "502"}));
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        QCOMPARE(f.requests("DELETE", "/cart/remove/2"), 1);
    }

    // The card sheet checks every line's minimum as every other route does: a line below it
    // charges nothing and orders nothing, and the sheet names the minimum.
    void belowTheMinimumChargesNothing() {
        CheckoutFixture f;
        f.serveProduct(1, obj({{"name", "Forest Honey"}, {"unit", "kg"}, {"minOrder", 10}}));
        f.serveProduct(2, obj({{"name", "Wheat"}, {"unit", "t"}, {"minOrder", 1}}));
        CheckoutModalState* c = f.open(f.params({line(1, 3.5, 14, "Forest Honey"), line(2, 1.25, 331.25, "Wheat")}, 463.06));
        QVERIFY(c);
        fillCard(c);
        c->cvvController->setText(QStringLiteral("864"));
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return sheet->sheetPage == CardPaymentSheet::Failure; }, 5000));
        QCOMPARE(labelText(sheet, "cardSheetError"), QStringLiteral("The minimum order for Forest Honey is 10 kg."));
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
        QVERIFY(!c->isProcessing);
    }

    // The card is judged as it is typed: each field says at once what cannot be right, and
    // Pay Now refuses an entry that is wrong or left short before anything is sent.
    void entryCheckedAsTyped_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("cvv");
        QTest::addColumn<int>("wrongField");   // 1 number, 2 expiry, 3 CVV; 0: none said as typed
        QTest::addColumn<QString>("refusal");
        QTest::newRow("check digit wrong") << "4242 4242 4242 4241" << "12/31" << "123" << 1 << "Please enter a valid card number";
        QTest::newRow("number left short") << "4242 4242" << "12/31" << "123" << 0 << "Please enter a valid card number";
        QTest::newRow("expired") << "4242 4242 4242 4242" << "01/20" << "123" << 2 << "Invalid expiry date";
        QTest::newRow("month 13") << "4242 4242 4242 4242" << "13/30" << "123" << 2 << "Invalid expiry date";
        QTest::newRow("amex takes four") << "3782 822463 10005" << "12/31" << "123" << 0 << "Please enter a valid CVV";
    }
    void entryCheckedAsTyped() {
        QFETCH(QString, number);
        QFETCH(QString, expiry);
        QFETCH(QString, cvv);
        QFETCH(int, wrongField);
        QFETCH(QString, refusal);
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->cardholderNameController->setText(QStringLiteral("Mia Farmer"));
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        c->cardNumberController->setText(number);
        c->expiryDateController->setText(expiry);
        c->cvvController->setText(cvv);
        for (int i = 1; i <= 3; ++i)
            QTRY_COMPARE(sheet->field(i)->errorText().isEmpty(), i != wrongField);
        click(sheet->primaryButton());
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), refusal);
        QCOMPARE(sheet->sheetPage, int(CardPaymentSheet::Form));
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
    }

    // A declined card: the failure page has one clean sentence and Try Again keeps the fields.
    void declinedCardTryAgain() {
        CheckoutFixture f;
        f.api.server.on("POST", api("/stripe/create-payment-intent"),
                        Reply::json(402, obj({{"success", false}, {"message", "Your card was declined."}})));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->cardNumberController->setText(QStringLiteral("4000 0000 0000 0002"));
        c->expiryDateController->setText(QStringLiteral("12/31"));
        c->cvvController->setText(QStringLiteral("123"));
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return sheet->sheetPage == CardPaymentSheet::Failure; }, 5000));
        QCOMPARE(labelText(sheet, "cardSheetError"), QStringLiteral("Your card was declined."));
        click(sheet->primaryButton());
        QCOMPARE(sheet->sheetPage, int(CardPaymentSheet::Form));
        QCOMPARE(sheet->field(1)->text(), QStringLiteral("4000 0000 0000 0002"));
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
    }

    // Dismissed while paying: the orders are made, the bought lines leave the cart, the home
    // page is told and the checkout ends; the card is charged once.
    void dismissedWhilePaying() {
        CheckoutFixture f;
        f.api.server.on("POST", api("/stripe/create-payment-intent"),
                        Reply::json(200, obj({{"success", true}, {"paymentIntent", obj({{"payment_intent_id", "pi_5"}})}})).held());
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        c->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
        c->expiryDateController->setText(QStringLiteral("12/31"));
        c->cvvController->setText(QStringLiteral("123"));
        c->showCreditCardSheet();
        QPointer<CardPaymentSheet> sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
        NuvexBottomSheet::hide(sheet);
        QVERIFY(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QCOMPARE(f.requests("POST", "/orders/create"), 1);
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        QCOMPARE(f.spy->orderComplete, 1);
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 1);
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), QStringLiteral("1 order placed successfully!"));
    }

    // A line without address is refused inside the sheet with the full text.
    void sheetWithoutAddress() {
        CheckoutFixture f;
        f.serveAddresses({});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
        c->expiryDateController->setText(QStringLiteral("12/31"));
        c->cvvController->setText(QStringLiteral("123"));
        c->showCreditCardSheet();
        CardPaymentSheet* sheet = f.waitFor<CardPaymentSheet>();
        QVERIFY(sheet);
        click(sheet->primaryButton());
        QVERIFY(QTest::qWaitFor([&] { return sheet->sheetPage == CardPaymentSheet::Failure; }, 5000));
        QCOMPARE(labelText(sheet, "cardSheetError"), QStringLiteral("Please select a delivery address for all items."));
    }
};

QTEST_MAIN(TestCheckoutCard)
#include "tst_checkout_card.moc"
