// Pictures of the checkout in the home page's panel, light and dark: step 1 with its item cards,
// summary and group; step 2 with a saved card and with the new-card preview; the card sheet.

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "checkout_test_support.h"
#include "checkout/card_widgets.h"
#include "kit/nuvex_theme.h"

using namespace checkouttest;

namespace {

// Waits briefly so that pending layout and painting are done, then grabs the whole window, with
// any sheet inside it. GRANIVO_SCREENSHOT_DIR has to be a string literal, since it is joined to
// "/" at compile time. A picture that cannot be written fails the test.
void save(CheckoutFixture& f, const QString& file) {
    QTest::qWait(120);
    const QImage shot = f.window->grab().toImage();
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}

// The replies are registered before open(), because the checkout requests them while it opens.
CheckoutModalState* openFilled(CheckoutFixture& f, bool savedCard) {
    f.serveGroups({obj({{"id", 3}, {"name", "Eifel Bakers"}, {"member_count", 12}, {"my_role", "admin"},
                        {"i_require_approval", 0}})});
    // Sets everything the item card can show: delivery term, certificate offer and a shipping
    // estimate of 25 × 0.8 = 20.
    f.serveProduct(7, obj({{"name", "Organic Spelt"}, {"incoterm", "fca"}, {"shippingCosts", R"({"movanta": 0.8})"},
                           {"offers_cleaning_certificate", true}, {"cleaning_certificate_fee", 25}}));
    f.serveProduct(8, obj({{"name", "Wildflower Honey"}, {"price", "12.50"}}));
    if (savedCard)
        f.serveSavedCards({obj({{"id", "pm_1"}, {"type", "card"}, {"is_default", true},
                                {"card", obj({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 8}, {"exp_year", 2030}})}}),
                           obj({{"id", "pm_2"}, {"type", "card"},
                                {"card", obj({{"brand", "mastercard"}, {"last4", "5100"}, {"exp_month", 1}, {"exp_year", 2029}})}})});
    // The subtotal matches the lines: 25 × 3.20 = 80 and 4 × 12.50 = 50, together 130.
    return f.open(f.params({line(7, "25", "3.20", "Organic Spelt"), line(8, 4, "12.50", "Wildflower Honey")}, 130));
}

}  // namespace

// Runs one walk through the checkout per brightness, taking a picture at each stop; the only
// things checked are that the widgets exist and that the default card is drawn properly.
class TestCheckoutScreenshots : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void steps() {
        QFETCH(bool, dark);
        // Applies to the whole application, so it is set before the fixture builds its widgets.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            // Lives in its own block, so that the window is destroyed before the brightness is put
            // back.
            CheckoutFixture f;
            CheckoutModalState* c = openFilled(f, true);
            QVERIFY(c);
            save(f, QStringLiteral("checkout_step1_%1.png").arg(suffix));
            auto* area = c->stepPage(0) ? qobject_cast<QScrollArea*>(c->stepPage(0)) : nullptr;
            QVERIFY(area);
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            save(f, QStringLiteral("checkout_step1_end_%1.png").arg(suffix));
            // Goes straight to the payment step, without the group check that the main button runs
            // first.
            c->goToStep(1);
            save(f, QStringLiteral("checkout_step2_saved_%1.png").arg(suffix));
            // The default card is chosen: its check mark stands beside its DEFAULT badge, not on it.
            QList<SavedCardOption*> chosen;
            // Options that are selected but hidden do not count; exactly one may remain.
            for (SavedCardOption* option : c->findChildren<SavedCardOption*>())
                if (option->isSelected() && option->isVisibleTo(c))
                    chosen.append(option);
            QCOMPARE(chosen.size(), 1);
            QVERIFY(chosen[0]->visual()->showsDefaultBadge());
            // badgeRect() is relative to the card picture, tickRect() to the option around it, so
            // the badge is moved by the picture's position first. A badge at x 10 in a picture at
            // x 8 is compared at x 18.
            QVERIFY(!chosen[0]->tickRect().intersects(chosen[0]->visual()->badgeRect().translated(chosen[0]->visual()->pos())));
            if (auto* saved = qobject_cast<QScrollArea*>(c->stepPage(1))) {
                saved->ensureWidgetVisible(chosen[0], 0, 40);
                save(f, QStringLiteral("checkout_step2_saved_cards_%1.png").arg(suffix));
            }
            // Drops the saved card, so that the typed number and date show in the new-card
            // preview.
            c->clearSavedSelection();
            c->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
            c->expiryDateController->setText(QStringLiteral("08/30"));
            auto* step2 = qobject_cast<QScrollArea*>(c->stepPage(1));
            QVERIFY(step2);
            step2->verticalScrollBar()->setValue(step2->verticalScrollBar()->maximum());
            save(f, QStringLiteral("checkout_step2_card_%1.png").arg(suffix));
            c->showCreditCardSheet();
            // The sheet has to be there before the picture is taken.
            QVERIFY(f.waitFor<CardPaymentSheet>());
            save(f, QStringLiteral("checkout_card_sheet_%1.png").arg(suffix));
        }
        // Back to light, so the dark row leaves no setting behind.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestCheckoutScreenshots)
#include "tst_checkout_screenshots.moc"
