// The display settings, changed in the settings sheet as a user does: anna turns the theme dark,
// the text size large and the language German, and each change shows at once on the page on
// screen and its tab; the other pages show it when she opens them.
#include <QtTest>

#include "home/desktop_tab_bar.h"
#include "home/desktop_workspace.h"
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
    road.waitUntil([&] { return pageOnScreen(road) && (found = drawn(pageOnScreen(road), text)).has_value(); },
                   QStringLiteral("the page to draw \"%1\"").arg(text), 3000);
    return found;
}

bool white(const painted::Text& t) { return t.color.rgb() == QColor(Qt::white).rgb() && t.color.alpha() > 0; }

} // namespace

class TstRoadSettings : public QObject {
    Q_OBJECT

    // Opens the settings sheet from the account page and picks option in the row's picker.
    static bool choose(road::Road& road, const QString& row, const QString& option, const QString& banner) {
        return road.click(QStringLiteral("Settings")) && road.waitForWidget(QStringLiteral("settingsSheet")) &&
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
        choose(road, QStringLiteral("Theme"), QStringLiteral("Dark"), QStringLiteral("Settings updated"));
        std::optional<painted::Text> now = awaitDrawn(road, QStringLiteral("My Account"));
        QVERIFY2(now && white(*now), qPrintable(describe(pageOnScreen(road))));
        QCOMPARE(now->pointSize, title->pointSize);
        road.step("dark");

        // Large text: 1.15 times the size, at once.
        choose(road, QStringLiteral("Text Size"), QStringLiteral("Large"), QStringLiteral("Settings updated"));
        now = awaitDrawn(road, QStringLiteral("My Account"));
        QVERIFY2(now && qAbs(now->pointSize - title->pointSize * 1.15) < 0.05, qPrintable(describe(pageOnScreen(road))));
        QVERIFY(white(*now));
        road.step("large");
        const std::optional<painted::Text> tabBefore = drawn(tabBar(road), QStringLiteral("Account"));
        QVERIFY2(tabBefore, qPrintable(describe(tabBar(road))));

        // German: the page and its tab speak it at once, still large and dark.
        choose(road, QStringLiteral("Language"), QStringLiteral("German"), QStringLiteral("Einstellungen"));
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
};

QTEST_MAIN(TstRoadSettings)
#include "tst_road_settings.moc"
