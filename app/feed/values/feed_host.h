#pragma once

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "feed/values/feed_state.h"
#include "feed/values/product_views_host.h"
#include "services/favourites_store.h"
#include "services/product_record.h"

class NuvexTextController;
class QObject;
namespace catalogue { class CatalogueStore; }

// What the feed's pages and filter sheets ask of the shell that shows them: the feed's state and
// the catalogue, the signed-in user, and the sheets and pages the shell opens. The home page
// provides it.
class FeedHost : public ProductViewsHost {
public:
    virtual feed::FeedState& feedState() = 0;
    virtual const catalogue::CatalogueStore& catalogueStore() const = 0;
    // What texts are taken in the language of: the page on screen, none before there is one.
    virtual QObject* languageContext() const = 0;
    virtual QString signedInUsername() const = 0;
    // "km" or "miles".
    virtual QString resolveDistanceUnit() const = 0;
    virtual bool isWideScreen() const = 0;
    // The seller's name, or "Unknown seller".
    virtual QString getSellerName(const catalogue::Product& product) const = 0;

    // ---- search, filters and the list ---------------------------------------------------------
    // The search field's text, kept while the page is rebuilt.
    virtual NuvexTextController* feedSearchController() const = 0;
    virtual void onSearchChanged(const QString& text) = 0;
    virtual void clearSearch() = 0;
    // Filters the feed again after a change of the choice.
    virtual void filterProducts() = 0;
    // Reorders the list by the chosen sort.
    virtual void applySorting() = 0;
    // The chosen radius, kept for the next start.
    virtual void setRadiusKm(double km) = 0;
    // Forced reload of the catalogue (and of what the signed-in buyer has).
    virtual QCoro::Task<void> refreshHomePage() = 0;

    // ---- what the shell opens -----------------------------------------------------------------
    virtual void showCategoryModal(bool dark) = 0;
    virtual void showIncotermsModal(bool dark) = 0;
    virtual void showRadiusSettings(bool dark) = 0;
    virtual void showCartModal() = 0;
    virtual void showSignIn() = 0;
    virtual int cartCount() const = 0;

    // ---- the favourites page ------------------------------------------------------------------
    virtual int shownFavouritesSegment() const = 0;
    // Shows the products (0) or the followed sellers (1), loading the sellers for the latter.
    virtual void showFavouritesSegment(int segment) = 0;
    virtual QCoro::Task<void> unfollowSeller(favourites::FollowedSeller seller) = 0;
};

// A host held by a view that may outlive it: it answers while the host's feed state lives.
class FeedHostRef {
public:
    FeedHostRef(FeedHost* host = nullptr) : m_host(host), m_alive(host ? &host->feedState() : nullptr) {}
    FeedHost* get() const { return m_alive ? m_host : nullptr; }
    FeedHost* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    FeedHost* m_host;
    QPointer<feed::FeedState> m_alive;
};
