// The icons the cart, checkout, net-terms and messaging screens name come from the icon set and
// draw something a user can see in their square.
#include <functional>

#include <QImage>
#include <QPainter>
#include <QtTest>

#include "cart/cart_images.h"
#include "checkout/checkout_ui.h"
#include "messaging/messages_ui.h"
#include "net_terms/net_terms_ui.h"
#include "toolkit/glyph.h"

namespace {

constexpr int kSide = 48;

int inkedPixels(const toolkit::Glyph& glyph) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    glyph.paint(p, QRectF(0, 0, kSide, kSide), kSide, Qt::black);
    p.end();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

using Source = std::function<toolkit::Glyph()>;

} // namespace

Q_DECLARE_METATYPE(Source)

class TstToolkitGlyphScreens : public QObject {
    Q_OBJECT
private slots:
    void screenIconDrawsFromTheSet_data() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("expected");
        using M = toolkit::MaterialIcon;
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
        const auto nt = [](NT i) { return Source([i] { return netterms_ui::icon(i); }); };
        row("net terms Copy", nt(NT::Copy), M::ContentCopy);
        row("net terms LightBulb", nt(NT::LightBulb), M::LightbulbOutline);
        row("net terms Document", nt(NT::Document), M::Description);
        row("net terms Warning", nt(NT::Warning), M::Warning);
        row("net terms Chart", nt(NT::Chart), M::BarChart);
        row("net terms BankCheck", nt(NT::BankCheck), M::AccountBalance);

        using CO = checkout_ui::Icon;
        const auto co = [](CO i) { return Source([i] { return checkout_ui::icon(i); }); };
        row("checkout CardOutline", co(CO::CardOutline), M::CreditCard);
        row("checkout CardFilled", co(CO::CardFilled), M::CreditCard);
        row("checkout Coin", co(CO::Coin), M::MonetizationOn);
        row("checkout Building", co(CO::Building), M::Business);
        row("checkout Arrows", co(CO::Arrows), M::SwapHoriz);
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
        row("messages warning", messages_ui::warning, M::WarningAmber);
        row("messages fullscreen", messages_ui::fullscreen, M::Fullscreen);
        row("messages restart", messages_ui::restart, M::RestartAlt);
    }

    void screenIconDrawsFromTheSet() {
        QFETCH(Source, source);
        QFETCH(int, expected);
        QVERIFY(toolkit::Glyph::iconFontAvailable());
        const toolkit::Glyph glyph = source();
        QVERIFY(!glyph.isNull());
        QVERIFY(glyph.materialIcon().has_value());
        QCOMPARE(int(*glyph.materialIcon()), expected);
        const int inked = inkedPixels(glyph);
        // Something a user can see, and not a filled block.
        QVERIFY2(inked > kSide * kSide / 40, qPrintable(QString::number(inked)));
        QVERIFY2(inked < kSide * kSide * 9 / 10, qPrintable(QString::number(inked)));
    }
};

QTEST_MAIN(TstToolkitGlyphScreens)
#include "tst_toolkit_glyph_screens.moc"
