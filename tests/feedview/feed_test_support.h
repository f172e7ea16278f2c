#pragma once

// Products in the shape the sandbox catalogue serves them, pictures made on the spot, and helpers
// to reach the Home and Favourites pages of a home page fixture.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStackedWidget>

#include "../home/home_test_support.h"
#include "home/desktop_workspace.h"
#include "feed/favourites_page.h"
#include "feed/home_feed_page.h"

namespace feedtest {

using hometest::obj;

// One variant as the sandbox writes it.
inline QVariantMap variant(double price, const QString& unit, double stock, double minOrder, bool organic = false,
                           bool alwaysAvailable = false) {
    return obj({{"title", organic ? "Organic" : "Standard"}, {"price", price}, {"unit", unit}, {"stock", stock},
                {"minOrder", minOrder}, {"organic", organic}, {"alwaysAvailable", alwaysAvailable},
                {"mainCategory", "Cereal Products"}, {"incoterm", "EXW"}});
}

// A catalogue product with variants, as the sandbox serves it.
inline QVariantMap product(qint64 id, const QString& name, QVariantList variants, const QString& city = "Hamburg",
                           const QString& seller = "hof_lindner", const QString& incoterm = "EXW", qint64 views = 0) {
    return obj({{"id", id}, {"name", name}, {"price", variants.isEmpty() ? 12.5 : variants.first().toMap().value("price")},
                {"unit", "kg"}, {"category", "Cereal Products"}, {"variants", variants}, {"incoterm", incoterm},
                {"locationCity", city}, {"locationCountry", "DE"}, {"seller_name", seller}, {"username", seller},
                {"views", views}, {"image_url", ""}});
}

inline QVariantList sampleCatalogue(int n) {
    static const char* names[] = {"Malting Barley", "Winter Wheat", "Rye Flour", "Oat Flakes", "Spelt Grain",
                                  "Buckwheat", "Millet", "Durum Semolina"};
    static const char* cities[] = {"Hamburg", "Munich", "Leipzig", "Bremen", "Cologne"};
    QVariantList list;
    for (int i = 1; i <= n; ++i)
        list << product(i, QStringLiteral("%1 %2").arg(names[(i - 1) % 8]).arg(i),
                        {variant(180 + i * 7.5, "t", 20 + i, i % 2 ? 1 : 5, i % 3 == 0)}, cities[i % 5], "hof_lindner",
                        i % 4 == 0 ? "FCA" : "EXW", (i * 37) % 400);
    return list;
}

// A PNG of a round fruit-like shape on a soft background.
inline QByteArray picturePng(QColor colour, QSize size = {96, 96}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour.lighter(170));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(size.width() * 0.42, size.height() * 0.4), size.width() * 0.4);
    g.setColorAt(0, colour.lighter(130));
    g.setColorAt(1, colour.darker(120));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size.width() * 0.18, size.height() * 0.2, size.width() * 0.64, size.height() * 0.64));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString dataUrl(const QByteArray& png) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

inline HomeFeedPage* homePage(hometest::HomeFixture& f) {
    return f.page->workspace()->findChild<HomeFeedPage*>();
}

inline FavouritesPage* favouritesPage(hometest::HomeFixture& f) {
    return f.page->workspace()->findChild<FavouritesPage*>();
}

// The state with a catalogue in place, as a load leaves it (read, all shown).
inline void setCatalogue(MyHomePageState* state, QVariantList list, int visible) {
    state->catalogue.replace(catalogue::readProducts(list));
    state->feedState().filteredProducts = state->catalogue.products();
    state->feedState().visibleProductCount = visible;
    state->feedState().isLoading = false;
    emit state->changed();
}

} // namespace feedtest
