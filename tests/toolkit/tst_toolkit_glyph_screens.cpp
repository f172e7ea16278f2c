// The icons the cart, checkout, net-terms, messaging and feed screens, the workspace sidebar and
// the banners name come from the icon set and draw something a user can see in their square.
#include <functional>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "cart/cart_images.h"
#include "kit/checkout_ui.h"
#include "feed/product_card.h"
#include "home/desktop_workspace.h"
#include "kit/top_notification.h"
#include "messaging/messages_ui.h"
#include "net_terms/net_terms_ui.h"
#include "toolkit/glyph.h"

namespace {

constexpr int kScreenSide = 48;

using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// The canvas starts fully transparent, so alpha alone tells ink from background. Each picture has
// the same size, square and black, which lets two of them be compared pixel by pixel.
QImage drawn(const Painter& paint) {
    QImage image(kScreenSide, kScreenSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, QRectF(0, 0, kScreenSide, kScreenSide), Qt::black);
    // Ends the painting before the image is returned, so that no painter is still active on it
    // when it is read or copied.
    p.end();
    return image;
}

// Goes through the overload above, so a glyph gets the same canvas as a screen's own helper. The
// glyph is asked for at the full width of the square, 48.
QImage drawn(const toolkit::Glyph& glyph) {
    return drawn([&](QPainter& p, const QRectF& r, const QColor& c) { glyph.paint(p, r, r.width(), c); });
}

// Counts pixels that are more than half opaque: alpha 129 counts, 128 does not, so the faint edges
// of antialiasing stay out.
int inkedScreenPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

using Source = std::function<toolkit::Glyph()>;

} // namespace

// Table columns carry their values in a QVariant, which needs these function types declared as
// metatypes. The macro specialises a Qt template and so has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Painter)

class TstToolkitGlyphScreens : public QObject {
    Q_OBJECT
private slots:
    // The table holds callables, not glyphs: a glyph is made only when its row runs, so a failure
    // there is reported under that row's name.
    void screenIconDrawsFromTheSet_data() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("expected");
        using M = toolkit::MaterialIcon;
        // Anything callable without arguments that gives a glyph converts to Source here. The icon
        // is stored as an int, so a mismatch prints two code points.
        const auto row = [](const char* name, Source s, M m) { QTest::newRow(name) << s << int(m); };

        row("cart bag", cart_icons::bag, M::ShoppingBag);
        row("cart photo", cart_icons::photo, M::Image);
        row("cart creditCard", cart_icons::creditCard, M::CreditCard);
        row("cart building", cart_icons::building, M::Business);
        row("cart sealCheck", cart_icons::sealCheck, M::Verified);
        row("cart calendar", cart_icons::calendar, M::CalendarToday);
        row("cart chatBubble", cart_icons::chatBubble, M::ChatBubbleOutline);
        row("cart personAdd", cart_icons::personAdd, M::PersonAdd);
        row("cart checkCircle", cart_icons::checkCircle, M::CheckCircleOutline);

        using NT = netterms_ui::Icon;
        // Captures the icon by value, because the callable runs after this function has returned
        // and a reference would dangle by then. The other wrappers in this table do the same.
        const auto nt = [](NT i) { return Source([i] { return netterms_ui::icon(i); }); };
        row("net terms Copy", nt(NT::Copy), M::ContentCopy);
        row("net terms LightBulb", nt(NT::LightBulb), M::LightbulbOutline);
        row("net terms Document", nt(NT::Document), M::Description);
        row("net terms Warning", nt(NT::Warning), M::Warning);
        row("net terms Chart", nt(NT::Chart), M::BarChart);
        row("net terms BankCheck", nt(NT::BankCheck), M::AccountBalance);

        using CO = checkout_ui::Icon;
        const auto co = [](CO i) { return Source([i] { return checkout_ui::icon(i); }); };
        // Both card entries expect the same icon, so the outlined and the filled card look alike
        // at checkout.
        row("checkout CardOutline", co(CO::CardOutline), M::CreditCard);
        row("checkout CardFilled", co(CO::CardFilled), M::CreditCard);
        row("checkout Coin", co(CO::Coin), M::MonetizationOn);
        row("checkout Building", co(CO::Building), M::Business);
        row("checkout Arrows", co(CO::Arrows), M::SwapHoriz);
        // A shared word does not mean a shared icon: the cart's calendar is CalendarToday, this
        // one is Event.
        row("checkout Calendar", co(CO::Calendar), M::Event);
        row("checkout CheckCircle", co(CO::CheckCircle), M::CheckCircle);
        row("checkout Shield", co(CO::Shield), M::VerifiedUser);
        row("checkout Sparkles", co(CO::Sparkles), M::AutoAwesome);
        row("checkout Seal", co(CO::Seal), M::Verified);
        row("checkout Bag", co(CO::Bag), M::ShoppingBag);
        row("checkout Box", co(CO::Box), M::Inventory2);
        row("checkout Exclamation", co(CO::Exclamation), M::Error);
        row("checkout PaperPlane", co(CO::PaperPlane), M::Send);
        row("checkout Clock", co(CO::Clock), M::Schedule);

        row("messages chatBubble", messages_ui::chatBubble, M::ChatBubble);
        row("messages chatBubbles", messages_ui::chatBubbles, M::Forum);
        row("messages ellipsis", messages_ui::ellipsis, M::MoreHoriz);
        row("messages ellipsisVertical", messages_ui::ellipsisVertical, M::MoreVert);
        row("messages paperclip", messages_ui::paperclip, M::AttachFile);
        row("messages document", messages_ui::document, M::Description);
        row("messages picture", messages_ui::picture, M::Image);
        row("messages blocked", messages_ui::blocked, M::Block);
        row("messages personPlus", messages_ui::personPlus, M::PersonAdd);
        row("messages personCross", messages_ui::personCross, M::PersonOff);
        row("messages people", messages_ui::people, M::Group);
        row("messages building", messages_ui::building, M::Business);
        row("messages arrowUp", messages_ui::arrowUp, M::ArrowUpward);
        row("messages download", messages_ui::download, M::Download);
        row("messages openExternal", messages_ui::openExternal, M::OpenInNew);
        // Messages use the amber variant here, while net terms and the banners expect M::Warning.
        row("messages warning", messages_ui::warning, M::WarningAmber);
        row("messages fullscreen", messages_ui::fullscreen, M::Fullscreen);
        row("messages restart", messages_ui::restart, M::RestartAlt);

        const auto feed = [](FeedIcon i) { return Source([i] { return feedGlyph(i); }); };
        row("feed Bag", feed(FeedIcon::Bag), M::ShoppingBag);
        // The outlined bag shares the filled one's icon, unlike the heart below, which has a
        // separate outline.
        row("feed BagOutline", feed(FeedIcon::BagOutline), M::ShoppingBag);
        row("feed LeafCycle", feed(FeedIcon::LeafCycle), M::Compost);
        row("feed Tag", feed(FeedIcon::Tag), M::LocalOffer);
        row("feed Location", feed(FeedIcon::Location), M::Place);
        row("feed Arrow", feed(FeedIcon::Arrow), M::ArrowForward);
        row("feed Box", feed(FeedIcon::Box), M::Inventory2);
        row("feed Cart", feed(FeedIcon::Cart), M::ShoppingCart);
        row("feed Eye", feed(FeedIcon::Eye), M::Visibility);
        row("feed Heart", feed(FeedIcon::Heart), M::Favorite);
        row("feed HeartOutline", feed(FeedIcon::HeartOutline), M::FavoriteBorder);
        row("feed People", feed(FeedIcon::People), M::PeopleOutline);
        row("feed Search", feed(FeedIcon::Search), M::Search);

        // Selected entries show the filled icon, the others its outline.
        const auto sidebar = [](SidebarIcon i, bool filled) { return Source([=] { return *sidebarGlyph(i, filled); }); };
        // sidebarGlyph returns an optional that the wrapper dereferences unchecked, so only
        // entries with a glyph in the set may be listed. House and Document give an empty one and
        // have their own test below.
        row("sidebar ChatBubble filled", sidebar(SidebarIcon::ChatBubble, true), M::ChatBubble);
        row("sidebar ChatBubble outlined", sidebar(SidebarIcon::ChatBubble, false), M::ChatBubbleOutline);
        row("sidebar Heart filled", sidebar(SidebarIcon::Heart, true), M::Favorite);
        row("sidebar Heart outlined", sidebar(SidebarIcon::Heart, false), M::FavoriteBorder);
        row("sidebar Person filled", sidebar(SidebarIcon::Person, true), M::Person);
        row("sidebar Person outlined", sidebar(SidebarIcon::Person, false), M::PersonOutline);

        const auto banner = [](NotificationType t) { return Source([t] { return notificationGlyph(t); }); };
        row("banner success", banner(NotificationType::success), M::CheckCircle);
        row("banner error", banner(NotificationType::error), M::Error);
        row("banner warning", banner(NotificationType::warning), M::Warning);
        row("banner info", banner(NotificationType::info), M::Info);
    }

    void screenIconDrawsFromTheSet() {
        QFETCH(Source, source);
        QFETCH(int, expected);
        // Asked first, so that a missing font fails here under its own name instead of as a wrong
        // or blank icon.
        QVERIFY(toolkit::Glyph::iconFontAvailable());
        const toolkit::Glyph glyph = source();
        QVERIFY(!glyph.isNull());
        // A failed QVERIFY leaves the function, so the dereference on the next line is reached
        // only with a value present.
        QVERIFY(glyph.materialIcon().has_value());
        QCOMPARE(int(*glyph.materialIcon()), expected);
        // The square has 48 * 48 = 2304 pixels. The lower bound is 2304 / 40 = 57 in whole
        // numbers, so at least 58 must be inked.
        const int inked = inkedScreenPixels(drawn(glyph));
        // Something a user can see, and not a filled block.
        QVERIFY2(inked > kScreenSide * kScreenSide / 40, qPrintable(QString::number(inked)));
        // Multiplies before it divides, since 9 / 10 alone is 0 in integers: 20736 / 10 gives
        // 2073, so at most 2072 pixels may be inked.
        QVERIFY2(inked < kScreenSide * kScreenSide * 9 / 10, qPrintable(QString::number(inked)));
    }

    // The screens' own paint helpers draw exactly the set's glyph.
    void paintHelperDrawsTheGlyph_data() {
        // Each row holds one icon twice: painted by the screen's helper, and as the glyph that the
        // helper should draw.
        QTest::addColumn<Painter>("painter");
        QTest::addColumn<Source>("source");
        for (const FeedIcon i : {FeedIcon::Bag, FeedIcon::Tag, FeedIcon::Location, FeedIcon::Heart, FeedIcon::HeartOutline})
            QTest::addRow("feed %d", int(i))
                << Painter([i](QPainter& p, const QRectF& r, const QColor& c) { paintFeedIcon(p, r, i, c); })
                << Source([i] { return feedGlyph(i); });
        // Three icons in two states give six rows. The filled flag goes to both sides, so a helper
        // that ignored it would draw the wrong one of the two icons and fail.
        for (const SidebarIcon i : {SidebarIcon::ChatBubble, SidebarIcon::Heart, SidebarIcon::Person})
            for (const bool filled : {true, false})
                QTest::addRow("sidebar %d %s", int(i), filled ? "filled" : "outlined")
                    << Painter([=](QPainter& p, const QRectF& r, const QColor& c) { paintSidebarIcon(p, r, i, filled, c); })
                    << Source([=] { return *sidebarGlyph(i, filled); });
    }

    void paintHelperDrawsTheGlyph() {
        QFETCH(Painter, painter);
        QFETCH(Source, source);
        QVERIFY(toolkit::Glyph::iconFontAvailable());
        // The images must match in every pixel, so a helper that shifts, scales or tints the glyph
        // fails. Two blank images would match too; that these glyphs leave ink is checked by
        // screenIconDrawsFromTheSet, which has a row for each of them.
        QCOMPARE(drawn(painter), drawn(source()));
    }

    // The set has the house and the document only filled; the sidebar keeps its own outline pair.
    void sidebarHouseAndDocumentKeepTheirDrawing_data() {
        // The icon travels as an int, so the column needs no metatype of its own; the test casts
        // it back.
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("filled");
        for (const SidebarIcon i : {SidebarIcon::House, SidebarIcon::Document})
            for (const bool filled : {true, false})
                QTest::addRow("%d %s", int(i), filled ? "filled" : "outlined") << int(i) << filled;
    }

    void sidebarHouseAndDocumentKeepTheirDrawing() {
        QFETCH(int, icon);
        QFETCH(bool, filled);
        // An empty optional says that the set has no glyph for this entry. The picture below
        // therefore comes from paintSidebarIcon, not from a glyph.
        QVERIFY(!sidebarGlyph(SidebarIcon(icon), filled).has_value());
        // Capturing by reference is enough here: drawn calls the lambda before it returns, unlike
        // the callables kept in the tables.
        const QImage image = drawn([&](QPainter& p, const QRectF& r, const QColor& c) {
            paintSidebarIcon(p, r, SidebarIcon(icon), filled, c);
        });
        const int inked = inkedScreenPixels(image);
        QVERIFY2(inked > kScreenSide * kScreenSide / 40, qPrintable(QString::number(inked)));
    }
};

// Fonts need a GUI application object, which QTEST_MAIN creates before the tests run. The moc
// include has to follow the class, because the class is declared in this source file.
QTEST_MAIN(TstToolkitGlyphScreens)
#include "tst_toolkit_glyph_screens.moc"
