// The display settings, changed in the settings sheet as a user does: anna turns the theme dark,
// the text size large and the language German, and each change shows at once on the page on
// screen and its tab; the other pages show it when she opens them.
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "engine/app_host.h"
#include "home/desktop_tab_bar.h"
#include "home/desktop_workspace.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/nuvex_button.h"
#include "kit/top_notification.h"
#include "my_app.h"
#include "payments/payment_methods_modal.h"
#include "roads/road_harness.h"
#include "support/painted_texts.h"

namespace {

QWidget* pageOnScreen(const road::Road& road) {
    auto* workspace = road.window() ? road.window()->findChild<DesktopWorkspace*>() : nullptr;
    return workspace ? workspace->currentPage() : nullptr;
}

QWidget* tabBar(const road::Road& road) {
    return road.window() ? road.window()->findChild<DesktopTabBar*>() : nullptr;
}

// The text as drawn: whole, or word by word in one size and colour (a wrapping label lays out
// each word on its own).
std::optional<painted::Text> drawn(QWidget* widget, const QString& text) {
    const QList<painted::Text> texts = painted::textsOf(widget);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QString run = texts[i].text.trimmed();
        for (qsizetype j = i + 1; run.size() < text.size() && j < texts.size(); ++j) {
            if (texts[j].pointSize != texts[i].pointSize || texts[j].color != texts[i].color)
                break;
            run += u' ' + texts[j].text.trimmed();
        }
        if (run == text)
            return texts[i];
    }
    return std::nullopt;
}

QString describe(QWidget* widget) {
    QStringList out;
    for (const painted::Text& t : painted::textsOf(widget))
        out << QStringLiteral("%1 (%2 pt, %3)").arg(t.text).arg(t.pointSize, 0, 'f', 2).arg(t.color.name(QColor::HexArgb));
    return out.mid(0, 12).join(QStringLiteral("; "));
}

// The page on screen drawing text; a rebuilt page runs its entrance first, which draws it as a
// picture, so the text is awaited for that long.
std::optional<painted::Text> awaitDrawn(road::Road& road, const QString& text) {
    std::optional<painted::Text> found;
    // A page built again in a new look opens where it was scrolled: back at its top, as a reader
    // goes to look at the title.
    const auto atTop = [&] {
        if (QWidget* page = pageOnScreen(road))
            if (auto* area = page->findChild<QScrollArea*>())
                area->verticalScrollBar()->setValue(0);
        return pageOnScreen(road);
    };
    road.waitUntil([&] { return atTop() && (found = drawn(pageOnScreen(road), text)).has_value(); },
                   QStringLiteral("the page to draw \"%1\"").arg(text), 3000);
    return found;
}

bool white(const painted::Text& t) { return t.color.rgb() == QColor(Qt::white).rgb() && t.color.alpha() > 0; }

// The texts a widget draws, keyed by text and occurrence ("Total#1" is the second "Total"), with
// their sizes: the same screen before and after a change reads key for key.
QHash<QString, painted::Text> sizesOf(QWidget* widget) {
    QHash<QString, painted::Text> out;
    QHash<QString, int> seen;
    for (const painted::Text& t : painted::textsOf(widget)) {
        const QString text = t.text.trimmed();
        out.insert(text + u'#' + QString::number(seen[text]++), t);
    }
    return out;
}

} // namespace

class TstRoadSettings : public QObject {
    Q_OBJECT

    // Opens the settings sheet from the account page and picks option in the row's picker.
    static bool choose(road::Road& road, const QString& row, const QString& option, const QString& banner) {
        // The previous choice's banner first goes, so that only this choice's banner counts.
        return road.waitUntil([&road] { return road.bannerText().isEmpty(); }, QStringLiteral("the last banner to go"), 15000) &&
               road.click(QStringLiteral("Settings")) && road.waitForWidget(QStringLiteral("settingsSheet")) &&
               road.click(row) && road.waitForWidget(QStringLiteral("settingsPicker")) && road.click(option) &&
               road.waitForBanner(banner) &&
               road.waitUntil([&road] { return !road.find(QStringLiteral("settingsPicker")); }, QStringLiteral("the picker to close"));
    }

private slots:
    void themeTextSizeAndLanguageReachThePagesAtOnce()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("account");
        road.waitForText("My Account");
        road.step("account");
        QVERIFY(pageOnScreen(road));
        const std::optional<painted::Text> title = awaitDrawn(road, QStringLiteral("My Account"));
        QVERIFY2(title, qPrintable(describe(pageOnScreen(road))));
        QVERIFY(!white(*title));

        // Dark: the page turns at once.
        QVERIFY(choose(road, QStringLiteral("Theme"), QStringLiteral("Dark"), QStringLiteral("Settings updated")));
        std::optional<painted::Text> now = awaitDrawn(road, QStringLiteral("My Account"));
        QVERIFY2(now && white(*now), qPrintable(describe(pageOnScreen(road))));
        QCOMPARE(now->pointSize, title->pointSize);
        road.step("dark");

        // Large text: 1.15 times the size, at once.
        QVERIFY(choose(road, QStringLiteral("Text Size"), QStringLiteral("Large"), QStringLiteral("Settings updated")));
        now = awaitDrawn(road, QStringLiteral("My Account"));
        QVERIFY2(now && qAbs(now->pointSize - title->pointSize * 1.15) < 0.05, qPrintable(describe(pageOnScreen(road))));
        QVERIFY(white(*now));
        road.step("large");
        const std::optional<painted::Text> tabBefore = drawn(tabBar(road), QStringLiteral("Account"));
        QVERIFY2(tabBefore, qPrintable(describe(tabBar(road))));

        // German: the page and its tab speak it at once, still large and dark.
        QVERIFY(choose(road, QStringLiteral("Language"), QStringLiteral("Deutsch"), QStringLiteral("Einstellungen")));
        now = awaitDrawn(road, QStringLiteral("Mein Konto"));
        QVERIFY2(now && white(*now) && qAbs(now->pointSize - title->pointSize * 1.15) < 0.05,
                 qPrintable(describe(pageOnScreen(road))));
        road.step("german");
        const std::optional<painted::Text> tab = drawn(tabBar(road), QStringLiteral("Konto"));
        QVERIFY2(tab && qAbs(tab->pointSize - tabBefore->pointSize) < 0.05, qPrintable(describe(tabBar(road))));

        // Another page, opened afterwards, shows all three.
        road.openPage("home");
        road.waitUntil([&] { return pageOnScreen(road) && !drawn(pageOnScreen(road), QStringLiteral("My Account")); },
                       QStringLiteral("the Home page"));
        road.step("home");
        const QList<painted::Text> home = painted::textsOf(pageOnScreen(road));
        QVERIFY2(std::any_of(home.begin(), home.end(), [](const painted::Text& t) { return white(t); }),
                 qPrintable(describe(pageOnScreen(road))));
        QVERIFY2(drawn(tabBar(road), QStringLiteral("Start")), qPrintable(describe(tabBar(road))));
    }

    // Every page and an open sheet, in the light theme at the normal text size and again after
    // dark and large text: each text drawn before is drawn 1.15 times as large (a button's label
    // may give back up to 15 % of it to fit), the titles light on dark; the tab bar, the sheet's
    // tab and the banner follow too. Signing in on the account page lands there.
    void everyPageInDarkAndLargeText()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.waitUntil([&] { return pageOnScreen(road) && pageOnScreen(road)->objectName() == QLatin1String("AccountPage"); },
                       QStringLiteral("the account page after signing in there"));
        road.waitUntil([&] { return drawn(tabBar(road), QStringLiteral("Account")).has_value(); }, QStringLiteral("the Account tab"));

        struct Page { QString sidebar, objectName, title; };
        const QList<Page> pages{{QStringLiteral("home"), QStringLiteral("HomeFeedPage"), QStringLiteral("Welcome back, @anna!")},
                                {QStringLiteral("orders"), QStringLiteral("OrdersPage"), QStringLiteral("My Orders")},
                                {QStringLiteral("messages"), QStringLiteral("MessagesPage"), QStringLiteral("Messages")},
                                {QStringLiteral("favorites"), QStringLiteral("FavouritesPage"), QStringLiteral("Favorites")},
                                {QStringLiteral("account"), QStringLiteral("AccountPage"), QStringLiteral("My Account")}};
        const auto visit = [&](const Page& page, const QString& look) {
            road.openPage(page.sidebar);
            road.waitForWidget(page.objectName, 15000);
            settled(road, page.objectName);
            awaitDrawn(road, page.title);
            road.step(page.sidebar + u'-' + look);
        };
        QHash<QString, QHash<QString, painted::Text>> before;
        for (const Page& page : pages) {
            visit(page, QStringLiteral("light"));
            before[page.sidebar] = sizesOf(pageOnScreen(road));
        }
        const std::optional<painted::Text> tabBefore = drawn(tabBar(road), QStringLiteral("Account"));
        QVERIFY2(tabBefore, qPrintable(describe(tabBar(road))));

        road.click(QStringLiteral("Payment Methods"));
        road.waitForText(QStringLiteral("DEFAULT"), 15000);
        // The wallet answers on its own: its balance is the sheet's largest text, so the sizes are read once it is in.
        road.waitUntil([&] {
            auto* state = road.window()->window()->findChild<PaymentMethodsModalState*>();
            return state && !state->isLoading && state->walletLoaded;
        }, QStringLiteral("the payment methods and the wallet loaded"), 15000);
        road.waitUntil([] { return !TopNotification::current(); }, QStringLiteral("the sign-in banner to go"), 15000);
        road.step("payment-methods-light");
        QPointer<QWidget> sheet = road.find(QStringLiteral("paymentMethodsModal"));
        QVERIFY(sheet);
        const QHash<QString, painted::Text> sheetBefore = sizesOf(sheet);
        const auto chip = [&]() -> DesktopSheetTabChip* {
            for (DesktopSheetTabChip* c : road.window()->findChildren<DesktopSheetTabChip*>())
                if (c->title() == QLatin1String("Payment Methods"))
                    return c;
            return nullptr;
        };
        QVERIFY2(chip(), "the sheet's tab carries its title");
        const qreal chipBefore = chip()->titleFont().pointSizeF();

        QVERIFY(choose(road, QStringLiteral("Theme"), QStringLiteral("Dark"), QStringLiteral("Settings updated")));
        QVERIFY(TopNotification::current());
        const std::optional<painted::Text> bannerBefore = drawn(TopNotification::current(), QStringLiteral("Settings updated successfully"));
        QVERIFY2(bannerBefore, qPrintable(describe(TopNotification::current())));
        road.step("dark");
        QVERIFY(choose(road, QStringLiteral("Text Size"), QStringLiteral("Large"), QStringLiteral("Settings updated")));
        road.waitUntil(
            [&] {
                const std::optional<painted::Text> now = TopNotification::current()
                    ? drawn(TopNotification::current(), QStringLiteral("Settings updated successfully")) : std::nullopt;
                return now && qAbs(now->pointSize / bannerBefore->pointSize - 1.15) < 0.03;
            },
            QStringLiteral("the banner in large text"));
        road.step("dark-large");

        // The sheet stayed open through both changes and took them.
        QVERIFY(sheet && sheet->isVisible());
        QStringList buttonLabels;
        for (NuvexButton* button : sheet->findChildren<NuvexButton*>())
            buttonLabels << button->params().label;
        QStringList wrong;
        const QHash<QString, painted::Text> sheetNow = sizesOf(sheet);
        for (auto it = sheetBefore.cbegin(); it != sheetBefore.cend(); ++it) {
            const auto now = sheetNow.constFind(it.key());
            if (now == sheetNow.cend())
                continue;   // wrapped differently at the new size
            const qreal ratio = now->pointSize / it->pointSize;
            const bool fitted = buttonLabels.contains(it->text.trimmed()) && ratio > 1.15 * 0.85 - 0.01 && ratio < 1.18;
            if (qAbs(ratio - 1.15) > 0.03 && !fitted)
                wrong << QStringLiteral("%1: %2 -> %3 pt").arg(it.key()).arg(it->pointSize).arg(now->pointSize);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("Payment Methods sheet: ") + wrong.join(QStringLiteral("; "))));
        const std::optional<painted::Text> sheetTitle = drawn(sheet, QStringLiteral("Payment Methods"));
        QVERIFY2(sheetTitle && white(*sheetTitle), qPrintable(describe(sheet)));
        QVERIFY(chip());
        QCOMPARE(chip()->titleFont().pointSizeF(), chipBefore * 1.15);
        const std::optional<painted::Text> tabNow = drawn(tabBar(road), QStringLiteral("Account"));
        QVERIFY2(tabNow && qAbs(tabNow->pointSize / tabBefore->pointSize - 1.15) < 0.03, qPrintable(describe(tabBar(road))));

        for (const Page& page : pages) {
            visit(page, QStringLiteral("dark-large"));
            const std::optional<painted::Text> title = drawn(pageOnScreen(road), page.title);
            QVERIFY2(title && white(*title), qPrintable(page.sidebar + QStringLiteral(": ") + describe(pageOnScreen(road))));
            const QHash<QString, painted::Text> now = sizesOf(pageOnScreen(road));
            int compared = 0;
            for (auto it = before[page.sidebar].cbegin(); it != before[page.sidebar].cend(); ++it) {
                const auto found = now.constFind(it.key());
                if (found == now.cend())
                    continue;
                ++compared;
                if (qAbs(found->pointSize / it->pointSize - 1.15) > 0.03)
                    wrong << QStringLiteral("%1 %2: %3 -> %4 pt").arg(page.sidebar, it.key()).arg(it->pointSize).arg(found->pointSize);
            }
            QVERIFY2(compared >= 3, qPrintable(page.sidebar + QStringLiteral(": ") + describe(pageOnScreen(road))));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // The desktop's light or dark, changed while the program runs, turns the page at once until the
    // user picks a theme of her own; then her choice holds.
    void desktopBrightnessIsFollowedUntilAThemeIsPicked()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("account");
        const auto titleWhite = [&] {
            const std::optional<painted::Text> t = awaitDrawn(road, QStringLiteral("My Account"));
            return t && white(*t);
        };
        QVERIFY(!titleWhite());
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Dark);
        road.waitUntil(titleWhite, QStringLiteral("the page to turn dark with the desktop"));
        road.step("desktop-dark");
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Light);
        road.waitUntil([&] { return !titleWhite(); }, QStringLiteral("the page to turn light with the desktop"));
        road.step("desktop-light");

        QVERIFY(choose(road, QStringLiteral("Theme"), QStringLiteral("Dark"), QStringLiteral("Settings updated")));
        road.waitUntil(titleWhite, QStringLiteral("the page in the picked dark theme"));
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Light);
        QCOMPARE(MyAppState::registered()->brightness(), engine::Brightness::Dark);
        QCoreApplication::processEvents();
        QVERIFY(titleWhite());
        road.step("picked-dark-desktop-light");
    }

    // Each sheet's tab in the panel carries the sheet's own title: the settings, a picker, a
    // product, an order and a conversation, never "Sheet 1", "Sheet 2".
    void sheetTabsCarryTheirTitles()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        const auto titles = [&] {
            QStringList out;
            for (DesktopSheetTabChip* chip : road.window()->findChildren<DesktopSheetTabChip*>())
                out << chip->title();
            return out;
        };
        const auto tabFor = [&](const QString& title) {
            return road.waitUntil([&] { return titles().contains(title); },
                                  QStringLiteral("a tab titled \"%1\" (tabs: %2)").arg(title, titles().join(QStringLiteral(", "))));
        };
        road.openPage("account");
        road.click(QStringLiteral("Settings"));
        road.waitForWidget(QStringLiteral("settingsSheet"), 20000);   // a busy machine builds it slowly
        tabFor(QStringLiteral("Settings"));
        road.click(QStringLiteral("Theme"));
        road.waitForWidget(QStringLiteral("settingsPicker"));
        tabFor(QStringLiteral("Theme"));
        road.click(QStringLiteral("Light"));
        road.waitUntil([&] { return !road.find(QStringLiteral("settingsPicker")); }, QStringLiteral("the picker to close"));

        road.openPage("home");
        road.waitForWidget(QStringLiteral("ProductCard"), 15000);
        road.click(QStringLiteral("ProductCard"));
        road.waitForText(QStringLiteral("Add to Cart"));
        QPointer<QWidget> product = road.find(QStringLiteral("productDetailsModal"));
        QVERIFY(product && !product->windowTitle().isEmpty());
        tabFor(product->windowTitle());

        road.openPage("orders");
        settled(road, QStringLiteral("View Details"));
        road.click(QStringLiteral("View Details"));
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        tabFor(QStringLiteral("Order Details #1"));

        road.openPage("messages");
        road.waitForText(QStringLiteral("Hofmann Hof"), 15000);
        road.click(QStringLiteral("Hofmann Hof"));
        tabFor(QStringLiteral("Hofmann Hof"));
        road.step("tabs");
        for (const QString& title : titles())
            QVERIFY2(!title.startsWith(QLatin1String("Sheet ")), qPrintable(titles().join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TstRoadSettings)
#include "tst_road_settings.moc"
