/*
 * Shows a seller's profile in a bottom sheet: picture, names, facts as chips, follow and message
 * buttons, phone and products. Its first appearance starts two coroutines, one loading the
 * seller's record and one reading the follow flag from the device; they finish in either order,
 * and each then redraws the sheet from its fields. There are no partial updates: a change of data,
 * follow state or theme replaces the whole content. A follow goes to the server first, then to the
 * device's flag and list, and last to the button. Opening a chat or a product closes the sheet and
 * carries on from its window.
 */
#include "product/seller_profile_sheet.h"

#include "messaging/chat_modal.h"

#include <chrono>

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "cart/cart_images.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "kit/wrap_row_layout.h"
#include "l10n/app_localizations.h"
#include "services/favourites_store.h"
#include "services/display_settings.h"
#include "services/load_failure.h"
#include "services/action_answer.h"
#include "services/favourite_replies.h"
#include "product/values/followed_sellers.h"
#include "services/api_records.h"
#include "services/api_service.h"
#include "services/catalogue_reply.h"
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "toolkit/elided_label.h"
#include "toolkit/text_scale.h"
#include "services/waiting.h"

namespace {

// Multiplies the pause at the end of toggleFollow: 1.0 keeps followSettleMs as it is, 0 turns it
// into zero milliseconds. One value serves all sheets of the process.
double g_timeScale = 1.0;
// The opener lives in a function-local static, built at the first call, so it can be set before
// any sheet exists and from any point of the start-up. It starts empty, which openProduct tests
// for.
SellerProfileModal::ProductOpener& productOpener() {
    static SellerProfileModal::ProductOpener opener;
    return opener;
}
// Kept apart from the opener above because openProduct ranks them: this one is used only when the
// other is empty.
SellerProfileModal::ProductOpener& pageProductOpener() {
    static SellerProfileModal::ProductOpener opener;
    return opener;
}

// Both colours stay the same in the light and the dark theme; the other inks are picked by theme
// on each build.
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xF5, 0x7C, 0x00);

// The colour and the scaled font are fixed when the label is made. A label therefore does not
// follow a later theme change by itself; build() makes new ones with the new ink.
QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The catalogue, read into records off the UI thread, is a successful list of products; a reply
// without its success flag is no catalogue.
bool isListed(const catalogue::Snapshot& catalogue) {
    // Three outcomes matter to the callers. A missing flag throws and lands in their catch blocks,
    // a false flag or an unlisted catalogue returns false, and only a true flag with a list lets
    // them read the products.
    const std::optional<bool> success = catalogue::successOf(catalogue);
    if (!success)
        throw FormatException(QStringLiteral("the catalogue reply has no success flag"));
    return *success && catalogue.listed;
}


// ---- followed sellers in the preferences store --------------------------------------------

using FollowTarget = followed_sellers::Seller;

// Local time without a zone, to the microsecond: 2024-03-05T10:11:12.123456.
QString followedSinceNow() {
    // The clock is read once and both parts come from that reading, so the seconds and the
    // fraction cannot disagree across a second's boundary. The fraction is padded to six digits:
    // 1234 microseconds past the second are written as ".001234".
    const auto now = std::chrono::system_clock::now();
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + QStringLiteral("%1").arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
}

// The target is taken by value, so the coroutine owns its copy and can finish after the sheet that
// started it has gone. A failure is logged and goes no further: the caller carries on as if the
// list had been written.
QCoro::Task<void> addFollowed(FollowTarget target) {
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!store)
            co_return;
        // A list that was never stored counts as an empty one. When withSeller gives back no list,
        // nothing is written and the stored one stays as it is.
        const std::optional<QStringList> next = followed_sellers::withSeller(
            store->getStringList(followed_sellers::kKey).value_or(QStringList{}), target, followedSinceNow());
        if (!next)
            co_return;
        co_await store->setStringList(followed_sellers::kKey, *next);
        qDebug().noquote() << "👥 Added" << target.sellerId << "to the followed sellers";
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Followed sellers not updated:" << e.what();
    }
}

// The counterpart of addFollowed, with the same ownership and the same handling of failures. The
// seller is looked up by id and name together, and the list is written back even when no entry
// matched; the log then counts 0 removed.
QCoro::Task<void> removeFollowed(FollowTarget target) {
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!store)
            co_return;
        const QStringList entries = store->getStringList(followed_sellers::kKey).value_or(QStringList{});
        const QStringList kept = followed_sellers::withoutSeller(entries, target.sellerId, target.sellerName);
        co_await store->setStringList(followed_sellers::kKey, kept);
        qDebug().noquote() << "👥 Removed" << entries.size() - kept.size() << "followed entries of" << target.sellerId;
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Followed sellers not updated:" << e.what();
    }
}

// The server decides: its refusal, or a server that cannot be reached, is the sentence returned;
// none when it agreed.
QCoro::Task<std::optional<QString>> tellServer(QString username, bool follow) {
    // Exceptions end here and become sentences, so the caller has a single test to make: a value
    // means the follow state must not change, no value means go on.
    try {
        // Chosen before the co_await: GCC 12 destroys a task chosen inside it too early.
        QCoro::Task<ActionAnswer> request = follow ? favourites::follow(username) : favourites::unfollow(username);
        const ActionAnswer answer = co_await std::move(request);
        if (answer.refused) {
            // A refusal may come without a usable sentence. The general one takes its place, so
            // that the user never gets an empty notification.
            const QString message = cleanFailureText(answer.sentence);
            co_return message.isEmpty() ? AppLocalizations::current().t(QStringLiteral("feed_error_refused")) : message;
        }
        co_return std::nullopt;
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Server refused" << (follow ? "following" : "unfollowing") << username << ":"
                           << printableFailure(e);
        co_return failures::describe(e).sentence;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening

QCoro::Task<toolkit::PageResult> SellerProfileModal::show(QWidget* context, const QString& sellerId, const QString& sellerName) {
    // The key ignores case and outer spaces: " Shop7 " and "shop7" both give "seller:shop7", and a
    // blank id gives an empty key. The state itself receives the id unchanged, since it goes into
    // requests and preference keys as it stands.
    auto* sheet = new SellerProfileModalState({.sellerId = sellerId, .sellerName = sellerName});
    NuvexSheetOptions options;
    options.recordKey = sellerId.trimmed().isEmpty() ? QString() : QStringLiteral("seller:") + sellerId.trimmed().toLower();
    return NuvexBottomSheet::show(sheet, context, options);
}

// Replaces the opener for the whole process, open sheets included, as openProduct looks it up at
// each tap. An empty function takes it away again.
void SellerProfileModal::setProductOpener(ProductOpener opener) { productOpener() = std::move(opener); }

// Replaces the fallback in the same way; it has no effect while the first opener is set.
void SellerProfileModal::setPageProductOpener(ProductOpener opener) { pageProductOpener() = std::move(opener); }

// Affects pauses that begin after the call, not one already running.
void SellerProfileModalState::setTimeScaleForTesting(double factor) { g_timeScale = factor; }

// m_root has to exist before the first build(), which adds the content to it. The theme connection
// names this widget as its receiver, so Qt drops it together with the sheet. Nothing is loaded
// here; that waits for showEvent.
SellerProfileModalState::SellerProfileModalState(SellerProfileModal params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("sellerProfileModal"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 8, 0, 12);
    m_root->setSpacing(0);
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { build(); });
    build();
}

// Qt sends a show event each time the widget appears again, for example after being hidden.
// m_setUp lets only the first one start the loading, so a later one neither repeats the requests
// nor overwrites the state. The two coroutines are started without waiting for either.
void SellerProfileModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_setUp)
        return;
    m_setUp = true;
    loadSellerProfile();
    checkFollowStatus();
}

// ---------------------------------------------------------------------------------------------
// Loading

void SellerProfileModalState::showRecord(seller_profile::SellerRecord record) {
    // Both loading steps end here. The record is stored before the flag is cleared and the sheet
    // redrawn, because build() chooses between the loading indicator and the content by isLoading
    // and reads sellerData for the header.
    sellerData = std::move(record);
    isLoading = false;
    build();
}

// Fills the sheet in two steps: the user's own record joined with the catalogue, then, if there is
// no record or joining it failed, the catalogue alone. If that gives nothing either, an empty
// record is shown, so the indicator does not turn for ever. The sheet may close during any wait;
// the QPointer tells, and the id and name are copied up front for use after the waits.
QCoro::Task<void> SellerProfileModalState::loadSellerProfile() {
    QPointer<SellerProfileModalState> self(this);
    const QString sellerId = m_params.sellerId;
    const QString sellerName = m_params.sellerName;
    const QString idLower = sellerId.toLower();
    const QString nameLower = sellerName.toLower();
    qDebug().noquote() << "👤 Loading seller profile of" << sellerId;

    // 1. The user record, with the catalogue for location and products.
    const std::optional<users::PublicUser> user = co_await api_records::publicUser(sellerId);
    if (!self)
        co_return;
    if (user) {
        std::optional<seller_profile::SellerRecord> profile;
        try {
            qDebug().noquote() << "👤 Seller record found; loading the catalogue";

            QCoro::Task<catalogue::Snapshot> fetch = catalogue::CatalogueStore::fetch();
            const catalogue::Snapshot catalogue = co_await std::move(fetch);
            if (!self)
                co_return;
            // The list stays empty when the catalogue answers with a false success flag. The
            // profile is then still made from the user record, just without products; only an
            // exception sends the loading on to the second step.
            catalogue::ProductList mine;
            if (isListed(catalogue)) {
                // With a user record in hand, the product's username must equal the id, whatever
                // the case. Products without a username are left out. The second step has less to
                // go on and matches more loosely.
                for (const catalogue::ProductPtr& p : catalogue.products)
                    if (p->usernameText && p->usernameText->toLower() == idLower)
                        mine.append(p);
                qDebug().noquote() << "👤 Seller products in the catalogue:" << mine.size();
            }
            profile = seller_profile::SellerRecord::fromUser(*user, sellerName, mine);
        } catch (const std::exception& e) {
            // A missing success flag arrives here too, thrown by isListed. The profile stays
            // unset, which is what leads on to the second step.
            qDebug().noquote() << "👤 Seller record not usable, trying the catalogue:" << printableFailure(e);
        }
        // Asked again because an exception skips the check inside the try block, and the sheet may
        // have closed during the wait that threw.
        if (!self)
            co_return;
        if (profile) {
            showRecord(*profile);
            co_return;
        }
    } else {
        qDebug().noquote() << "👤 No seller record for" << sellerId << "; trying the catalogue";
    }

    // 2. The catalogue alone.
    std::optional<seller_profile::SellerRecord> record;
    // The catalogue is asked for again, even after a failure in the first step, so a passing fault
    // there can still end in a filled profile.
    try {
        QCoro::Task<catalogue::Snapshot> fetch = catalogue::CatalogueStore::fetch();
        const catalogue::Snapshot catalogue = co_await std::move(fetch);
        if (!self)
            co_return;
        if (isListed(catalogue)) {
            catalogue::ProductList mine;
            for (const catalogue::ProductPtr& p : catalogue.products) {
                // A missing field becomes no value instead of an empty string; otherwise a product
                // without a username would match a seller whose name is empty. With the id "U17"
                // and the name "Green Farm", products with the username "green farm" or the seller
                // id "u17" are both taken.
                const std::optional<QString> user = p->usernameText ? std::optional(p->usernameText->toLower()) : std::nullopt;
                const std::optional<QString> seller = p->sellerIdText ? std::optional(p->sellerIdText->toLower()) : std::nullopt;
                if ((user && (*user == idLower || *user == nameLower)) || (seller && (*seller == idLower || *seller == nameLower)))
                    mine.append(p);
            }
            qDebug().noquote() << "👤 Seller products found by name:" << mine.size();
            record = seller_profile::SellerRecord::fromProducts(mine, sellerName);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "👤 Catalogue not loaded for the seller profile:" << printableFailure(e);
    }
    if (!self)
        co_return;
    if (!record)
        qDebug().noquote() << "👤 Showing the empty seller record of" << sellerId;
    // The empty record carries only the name the sheet was opened with, so the header still has
    // something to show after both steps failed.
    showRecord(record.value_or(seller_profile::SellerRecord::empty(sellerName)));
}

// Reads what toggleFollow stored on this device; the server is not asked. The key uses the
// seller's id exactly as given, so reading and writing must build it the same way. No store, no
// entry and a failed read all count as not following.
QCoro::Task<void> SellerProfileModalState::checkFollowStatus() {
    QPointer<SellerProfileModalState> self(this);
    const QString key = QStringLiteral("following_") + m_params.sellerId;
    bool following = false;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        following = store && store->getBool(key).value_or(false);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Follow state not read:" << e.what();
    }
    if (!self)
        co_return;
    isFollowing = following;
    build();
}

// ---------------------------------------------------------------------------------------------
// Following

QCoro::Task<void> SellerProfileModalState::addToFollowedUsers() {
    co_await addFollowed({m_params.sellerId, m_params.sellerName, shownUsername(), sellerData ? sellerData->totalProducts : 0,
                          AppLocalizations::of(this).seller()});
}

QCoro::Task<void> SellerProfileModalState::removeFromFollowedUsers() {
    co_await removeFollowed({m_params.sellerId, m_params.sellerName, {}, 0, {}});
}

QCoro::Task<void> SellerProfileModalState::followUserOnServer() {
    co_await tellServer(shownUsername(), true);
}

QCoro::Task<void> SellerProfileModalState::unfollowUserOnServer() {
    co_await tellServer(shownUsername(), false);
}

QCoro::Task<void> SellerProfileModalState::toggleFollow() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Tested at the tap although the button is built only with a token: the token may have gone
    // since the header was last drawn.
    if (!ApiService::hasToken()) {
        TopNotification::error(this, l10n.pleaseLoginToFollow());
        co_return;
    }
    if (isTogglingFollow)
        co_return;
    // Set before the first wait, so a second tap returns at the check above instead of sending the
    // opposite request. The redraw gives the button its loading look and takes away its handler.
    isTogglingFollow = true;
    build();
    // Fixed before the waits: the server, the flag, the list and the button all get this one
    // value, even if isFollowing changes meanwhile.
    const bool wanted = !isFollowing;
    QPointer<SellerProfileModalState> self(this);
    // Taken now: the steps below finish even when the sheet closes meanwhile.
    const FollowTarget target{m_params.sellerId, m_params.sellerName, shownUsername(),
                              sellerData ? sellerData->totalProducts : 0, l10n.seller()};
    const QString doneText = (wanted ? l10n.follow() : l10n.remove()) + QStringLiteral(": ") + m_params.sellerName;
    const QString failedText = l10n.unknownError();

    // The server first: a refusal changes nothing here and is said as the server put it.
    if (const std::optional<QString> refused = co_await tellServer(target.username, wanted)) {
        // The coroutine may outlive the sheet, so the button is released and the message shown
        // only while it still exists. isFollowing was not touched, and the redraw brings back the
        // former button.
        if (self) {
            isTogglingFollow = false;
            build();
            TopNotification::error(this, *refused);
        }
        co_return;
    }

    // A missing store, an answer of false and an exception all leave this false and share the
    // failure path below, which touches neither the followed list nor isFollowing.
    bool stored = false;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (store)
            stored = co_await store->setBool(QStringLiteral("following_") + target.sellerId, wanted);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Follow state not stored:" << e.what();
    }
    if (!stored) {
        qDebug().noquote() << "⚠️ Follow state of" << target.sellerId << "could not be stored";
        if (self) {
            isTogglingFollow = false;
            build();
            TopNotification::error(this, failedText);
        }
        co_return;
    }
    // Waited for before the favourites are told, because they read this list from the device and
    // would otherwise count the old one.
    if (wanted)
        co_await addFollowed(target);
    else
        co_await removeFollowed(target);
    // The favourites page counts the followed sellers: the store reads the device's list again.
    if (QPointer<FavouritesStore> favourites = FavouritesStore::current())
        co_await favourites->loadSellersFromDevice();
    waiting::Pause settle(std::chrono::milliseconds(int(followSettleMs * g_timeScale)), this);
    co_await settle;
    if (!self)
        co_return;
    // The button changes its meaning only here, after the server, the device and the pause. Until
    // then it shows the loading state instead of a result that might have to be taken back.
    isFollowing = wanted;
    isTogglingFollow = false;
    build();
    TopNotification::success(this, doneText);
}

// ---------------------------------------------------------------------------------------------
// Leaving for a chat or a product

void SellerProfileModalState::openChat() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!ApiService::hasToken()) {
        TopNotification::error(this, l10n.pleaseLoginToChat());
        return;
    }
    // The sheet closes first; the conversation opens over the same window.
    QPointer<QWidget> context = window();
    // Everything the chat needs is copied while the sheet is alive. The delayed call below
    // captures no member and no this, as the sheet may be gone when it runs.
    const ChatModal chat{.partnerId = m_params.sellerId, .partnerName = m_params.sellerName,
                         .isDarkMode = !NuvexTheme::isLight(this), .profileImage = {}};
    NuvexBottomSheet::hide(this);
    // A zero timer runs once control is back in the event loop, after this handler has returned.
    // With the window as its context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, context, [context, chat] {
        if (context)
            ChatModal::show(context, chat);
    });
}

void SellerProfileModalState::openProduct(const catalogue::ProductPtr& product) {
    // Both openers are copied, so the ones tested here are the ones called below, even if closing
    // the sheet leads to others being set.
    const SellerProfileModal::ProductOpener opener = productOpener();
    const SellerProfileModal::ProductOpener page = pageProductOpener();
    if (!opener && !page) {
        qDebug().noquote() << "ℹ️ Product details are not available without the home page";
        TopNotification::info(this, AppLocalizations::of(this).t(QStringLiteral("product_details_not_available_yet")));
        return;
    }
    // Taken before hiding, while the sheet still belongs to its window; that window is what the
    // opener gets as its context.
    QPointer<QWidget> context = window();
    NuvexBottomSheet::hide(this);
    if (opener) {
        if (context)
            opener(context, product);
        return;
    }
    // The page's opening (the home page's: views counted, favourites and cart changes reported back).
    page(context, product);
}

// ---------------------------------------------------------------------------------------------
// Texts

QString SellerProfileModalState::shownUsername() const {
    // Until a record is there, or when it has no username, the id stands in. This is also the name
    // toggleFollow sends to the server, not just a text for the header.
    return sellerData ? sellerData->username.value_or(m_params.sellerId) : m_params.sellerId;
}

// Privacy comes before content: with showLocation off, the city and country are not even looked
// at. Of the two parts, whichever is filled is used, with the comma only between both. buildHeader
// compares the result with the "private" and "not specified" sentences to leave the chip out, so
// those must stay the same texts in both places.
QString SellerProfileModalState::getSellerLocation() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!sellerData)
        return l10n.unknown();
    if (!sellerData->showLocation)
        return l10n.locationPrivate();
    const QString& city = sellerData->locationCity;
    const QString& country = sellerData->locationCountry;
    if (!city.isEmpty() && !country.isEmpty())
        return city + QStringLiteral(", ") + country;
    if (!city.isEmpty())
        return city;
    if (!country.isEmpty())
        return country;
    return l10n.locationNotSpecified();
}

// Gives the month and year of joining. A date that cannot be read is returned as it came, so the
// chip shows the raw text and does not vanish.
QString SellerProfileModalState::getMemberSince() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!sellerData)
        return l10n.unknown();
    if (!sellerData->createdAt)
        return l10n.notAvailable();
    const QString& text = *sellerData->createdAt;
    QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!when.isValid())
        return text;
    // A time without a zone keeps its written date, while one with a zone is counted in UTC, so
    // its month does not depend on the reader's own zone. "2024-02-01T01:30:00+03:00" is 22:30 on
    // 31 January in UTC and gives January; without the offset it gives February.
    const QDate date = when.timeSpec() == Qt::LocalTime ? when.date() : when.toUTC().date();
    // The month's short name in the reader's language ("Jan 2024", "янв. 2024").
    return QLocale(l10n.lang()).standaloneMonthName(date.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(date.year());
}

// Returns the picture's reference, or no value when the tile should show its building glyph. The
// text "null" counts as no picture, and so does any scheme other than data, http and https.
std::optional<QString> SellerProfileModalState::getProfileImageProvider() const {
    if (!sellerData)
        return std::nullopt;
    const QString& pic = sellerData->profilePic;
    if (pic.isEmpty() || pic == QLatin1String("null"))
        return std::nullopt;
    if (pic.startsWith(QLatin1String("data:"))) {
        // The data is decoded here only to learn whether it is an image; the tile receives the
        // text and not the result. The payload rule must match the one buildHeader gives the tile,
        // or the two could judge the same text differently.
        if (CartImageTile::decodeDataUrl(pic, CartImageTile::DataUrlPayload::AfterLastComma).isNull())
            return std::nullopt;
        return pic;
    }
    if (pic.startsWith(QLatin1String("http://")) || pic.startsWith(QLatin1String("https://")))
        return pic;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Screen

void SellerProfileModalState::build() {
    // The old content is hidden and taken out of the layout at once but deleted later. build() can
    // run inside a click on one of its own buttons, as when toggleFollow starts, and deleting that
    // button directly would destroy it under its running handler.
    if (m_content) {
        m_content->hide();
        m_root->removeWidget(m_content);
        m_content->deleteLater();
    }
    // These point into the content just discarded. They are cleared first because the new build
    // may not set them again: there are no buttons without a token and no contact card without a
    // shown phone.
    m_followButton = nullptr;
    m_messageButton = nullptr;
    m_contactCard = nullptr;
    m_productRows.clear();
    m_chipTexts.clear();

    const bool dark = !NuvexTheme::isLight(this);
    // Has to be assigned before the builders below are called, since they use m_content as the
    // parent of what they create.
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(buildHeader(dark));
    // Only the lower part waits for the record. The header is drawn at once from the name and id
    // the sheet was opened with.
    if (isLoading) {
        auto* holder = new QWidget(m_content);
        holder->setObjectName(QStringLiteral("sellerLoading"));
        auto* h = new QVBoxLayout(holder);
        h->addStretch(1);
        h->addWidget(new GranivoLoadingIndicator(80, holder), 0, Qt::AlignCenter);
        h->addStretch(1);
        column->addWidget(holder, 1);
    } else {
        column->addWidget(buildContent(dark), 1);
    }
    m_root->addWidget(m_content);
    // A child added to a parent that is already visible stays hidden until it is shown, which is
    // the case for each rebuild after the first.
    m_content->show();
}

// Draws the top card from whatever is known so far: every read of sellerData has a fallback,
// because this also runs while loading. The parts are gathered in a widget without a parent, which
// is handed to the card at the end.
QWidget* SellerProfileModalState::buildHeader(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* avatar = new CartImageTile(getProfileImageProvider().value_or(QString()),
                                     {.size = 64,
                                      .radius = 32,
                                      .emptyGlyph = cart_icons::building(),
                                      .brokenGlyph = cart_icons::building(),
                                      .payload = CartImageTile::DataUrlPayload::AfterLastComma,
                                      .background = NuvexTheme::withOpacity(ink, 0.08)},
                                     inner);
    avatar->setObjectName(QStringLiteral("sellerAvatar"));
    top->addWidget(avatar, 0, Qt::AlignTop);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    const QString businessName = sellerData ? sellerData->businessName : QString();
    // The business name wins over the name given at opening. The handle is left out when it would
    // only repeat the shown name; the comparison minds case, so "GreenFarm" still gets
    // "@greenfarm" beneath it.
    m_shownName = businessName.isEmpty() ? m_params.sellerName : businessName;
    const QString username = shownUsername();
    m_shownHandle = username != m_shownName ? QStringLiteral("@") + username : QString();
    auto* name = new toolkit::ElidedLabel(m_shownName, inner);
    name->setObjectName(QStringLiteral("sellerName"));
    name->setStyle(toolkit::TextStyle{18, 700, {}}, ink);
    names->addWidget(name);
    if (!m_shownHandle.isEmpty()) {
        auto* handle = new toolkit::ElidedLabel(m_shownHandle, inner);
        handle->setStyle(toolkit::TextStyle{14, 400, {}}, NuvexTheme::withOpacity(ink, 0.6));
        names->addWidget(handle);
    }
    auto* badge = new QHBoxLayout;
    badge->setSpacing(4);
    badge->addWidget(new NuvexIcon(cart_icons::sealCheck(), 16, kGreen, inner));
    badge->addWidget(textLabel(l10n.verifiedSeller(), 13, 600, kGreen, inner));
    badge->addStretch(1);
    names->addLayout(badge);
    top->addLayout(names, 1);
    column->addLayout(top);

    auto* chips = new QWidget(inner);
    chips->setObjectName(QStringLiteral("sellerChips"));
    auto* flow = new WrapRowLayout(10, 8, false, chips);
    const QString products = QString::number(sellerData ? sellerData->totalProducts : 0);
    flow->addWidget(buildStatChip(cart_icons::bag(), dark, l10n.products(), products));
    // The text doubles as a marker here: the chip is added unless it equals one of the two
    // sentences for a location that is hidden or absent. The joining date below works the same way
    // with its own two.
    const QString location = getSellerLocation();
    if (location != l10n.locationPrivate() && location != l10n.locationNotSpecified())
        flow->addWidget(buildStatChip(toolkit::Glyph::Pin, dark, {}, location));
    const QString since = getMemberSince();
    if (since != l10n.unknown() && since != l10n.notAvailable())
        flow->addWidget(buildStatChip(cart_icons::calendar(), dark, {}, since));
    column->addWidget(chips);

    // Without a token neither button is created and both pointers stay null, so code using them
    // has to allow for that. Signing in shows the buttons only at the next build().
    if (ApiService::hasToken()) {
        auto* actions = new QHBoxLayout;
        actions->setSpacing(10);
        m_messageButton = new NuvexButton({.label = l10n.message(),
                                           .onPressed = [this] { openChat(); },
                                           .backgroundColor = kOrange,
                                           .foregroundColor = QColor(Qt::white),
                                           .icon = cart_icons::chatBubble(),
                                           .width = NuvexButton::unboundedWidth,
                                           .height = 46},
                                          inner);
        m_messageButton->setObjectName(QStringLiteral("sellerMessage"));
        actions->addWidget(m_messageButton, 1);
        // While a toggle runs, the empty handler keeps the button from calling again. Otherwise
        // isFollowing decides the label, icon and colours together; when it is false, the colours
        // are left unset and the secondary style applies.
        NuvexButtonParams follow{.label = isFollowing ? l10n.done() : l10n.follow(),
                                 .onPressed = isTogglingFollow ? std::function<void()>{} : [this] { toggleFollow(); },
                                 .backgroundColor = isFollowing ? std::optional<QColor>(kGreen) : std::nullopt,
                                 .foregroundColor = isFollowing ? std::optional<QColor>(QColor(Qt::white)) : std::nullopt,
                                 .icon = isFollowing ? cart_icons::checkCircle() : cart_icons::personAdd(),
                                 .isLoading = isTogglingFollow,
                                 .isSecondary = !isFollowing,
                                 .width = NuvexButton::unboundedWidth,
                                 .height = 46};
        m_followButton = new NuvexButton(follow, inner);
        m_followButton->setObjectName(QStringLiteral("sellerFollow"));
        actions->addWidget(m_followButton, 1);
        column->addLayout(actions);
    }
    auto* card = NuvexCard::transparent(inner, m_content);
    auto* wrap = new QWidget(m_content);
    auto* w = new QVBoxLayout(wrap);
    w->setContentsMargins(6, 0, 6, 0);   // with the card's own 10: in line with the content
    w->addWidget(card);
    return wrap;
}

QWidget* SellerProfileModalState::buildStatChip(toolkit::Glyph icon, bool dark, const QString& label, const QString& value) {
    const QColor ink = dark ? Qt::white : Qt::black;
    // The value comes first: "12" with the label "products" reads "12 products", and an empty
    // label leaves the value alone. The finished text is also kept in m_chipTexts, which build()
    // empties so that the list matches the chips on screen.
    const QString text = label.isEmpty() ? value : value + QLatin1Char(' ') + label;
    m_chipTexts.append(text);
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("sellerChip"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    row->addWidget(new NuvexIcon(icon, 14, NuvexTheme::withOpacity(ink, 0.7), chip));
    row->addWidget(textLabel(text, 12, 600, NuvexTheme::withOpacity(ink, 0.85), chip));
    auto* card = new NuvexCard(chip, {.padding = QMarginsF(0, 0, 0, 0),
                                      .color = NuvexTheme::withOpacity(ink, dark ? 0.12 : 0.06),
                                      .borderRadius = NuvexBorderRadius::circular(14)});
    return card;
}

// Builds the scrolling part, which is run only after loading. Each section is added only if it has
// something to show, so an empty record gives an empty area under the header.
QWidget* SellerProfileModalState::buildContent(bool dark) {
    auto* area = new QScrollArea(m_content);
    area->setObjectName(QStringLiteral("sellerContent"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(16);
    // The phone needs both the seller's consent flag and a real number. The localized "not
    // available" text marks a missing one, so it is compared here and not printed as if it were a
    // number.
    if (sellerData && sellerData->showPhone && sellerData->phone != AppLocalizations::of(this).notAvailable())
        column->addWidget(buildContactInfo(dark));
    if (sellerData && !sellerData->products.isEmpty())
        column->addWidget(buildSellerProducts(dark));
    // Takes up the spare height, so that short content stays at the top instead of spreading over
    // the area.
    column->addStretch(1);
    area->setWidget(body);
    // Must follow setWidget(), which switches the widget's background filling on. Together with
    // the viewport's, it is turned off so that the sheet's own surface shows through.
    body->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

QWidget* SellerProfileModalState::buildContactInfo(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("sellerContact"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(textLabel(l10n.contactInformation(), 16, 700, ink, section));
    // Reads sellerData without a test; buildContent calls this only when there is a record.
    QWidget* row = buildFlatRow(l10n.phone(), sellerData->phone, toolkit::Glyph::Phone, dark);
    column->addWidget(new NuvexCard(row, {.padding = QMarginsF(14, 12, 14, 12),
                                          .color = NuvexTheme::withOpacity(ink, dark ? 0.08 : 0.04),
                                          .borderRadius = NuvexBorderRadius::circular(14)},
                                    section));
    m_contactCard = section;
    return section;
}

QWidget* SellerProfileModalState::buildFlatRow(const QString& label, const QString& value, toolkit::Glyph icon, bool dark) {
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(new NuvexIcon(icon, 18, NuvexTheme::withOpacity(ink, 0.7), row));
    h->addWidget(textLabel(label, 14, 500, NuvexTheme::withOpacity(ink, 0.55), row));
    auto* text = new toolkit::ElidedLabel(value, row);
    text->setObjectName(QStringLiteral("sellerPhone"));
    text->setStyle(toolkit::TextStyle{14, 600, {}}, ink);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The value takes all the spare width and is shortened when that is not enough, while the
    // label keeps its full length.
    h->addWidget(text, 1);
    return row;
}

namespace {
// Tries three sources in order: the range over the product's variants, the one price in the
// reader's money format, and the dollar text when no display settings exist. An unpriced entry, or
// one without its catalogue product, gives an empty text and the row then has no price line.
QString feedPriceText(const seller_profile::ListedProduct& listed) {
    if (!listed.priced || !listed.product)
        return {};
    const catalogue::Product& p = *listed.product;
    QString text;
    if (const std::optional<QString> range = catalogue::variantPriceRange(p))
        text = *range;
    else if (const DisplaySettings* display = DisplaySettings::current())
        text = display->formatMoney(Money::fromMinor(p.feedPriceMinor));
    else
        text = catalogue::dollarText(p.feedPriceMinor);
    // The product's own unit goes before the one in the seller's list. A text of 2.50 with the
    // unit kg becomes 2.50/kg; without any unit nothing is added.
    const QString unit = p.unit.isEmpty() ? listed.unit : p.unit;
    return unit.isEmpty() ? text : text + QStringLiteral("/") + unit;
}
} // namespace

QWidget* SellerProfileModalState::buildSellerProducts(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    // A reference into the current record, valid for this call only. What has to last longer, such
    // as the product behind a tap, is copied.
    const QList<seller_profile::ListedProduct>& products = sellerData->products;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("sellerProducts"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Counts all of the seller's products, though the rows stop at shownProducts. With a limit of
    // 5 and 8 products, the heading speaks of 8 above 5 rows.
    auto* heading = textLabel(l10n.productsCount(products.size()), 16, 700, ink, section);
    heading->setObjectName(QStringLiteral("sellerProductsHeading"));
    column->addWidget(heading);

    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const int shown = std::min<int>(shownProducts, int(products.size()));
    for (int i = 0; i < shown; ++i) {
        const seller_profile::ListedProduct& product = products.at(i);
        auto* content = new QWidget;
        auto* h = new QHBoxLayout(content);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(12);
        h->addWidget(buildProductThumb(product, dark));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new toolkit::ElidedLabel(product.title.value_or(l10n.unknownProduct()), content);
        title->setStyle(toolkit::TextStyle{15, 600, {}}, ink);
        texts->addWidget(title);
        // The price as the feed's card writes it: the variants' range or the one price, per unit.
        const QString price = feedPriceText(product);
        if (!price.isEmpty()) {
            auto* priceLabel = textLabel(price, 13, 500, NuvexTheme::withOpacity(ink, 0.6), content);
            priceLabel->setObjectName(QStringLiteral("sellerProductPrice"));
            texts->addWidget(priceLabel);
        }
        h->addLayout(texts, 1);
        h->addWidget(new NuvexIcon(toolkit::Glyph::ChevronRight, 18, NuvexTheme::withOpacity(ink, 0.4), content));
        // The handler keeps its own copy of the product pointer. A reference into the list would
        // dangle once showRecord puts another record in place.
        auto* tap = new NuvexTap(content, {.onTap = [this, opened = product.product] { openProduct(opened); }});
        tap->setObjectName(QStringLiteral("sellerProductRow"));
        m_productRows.append(tap);
        list->addWidget(tap);
        // Dividers stand only between rows: three rows get two, and one row gets none.
        if (i + 1 < shown)
            list->addWidget(new NuvexDivider(QMarginsF(12, 0, 12, 0), rows));
    }
    column->addWidget(new NuvexCard(rows, {.padding = QMarginsF(0, 4, 0, 4),
                                           .color = NuvexTheme::withOpacity(ink, dark ? 0.08 : 0.04),
                                           .borderRadius = NuvexBorderRadius::circular(14)},
                                    section));
    return section;
}

QWidget* SellerProfileModalState::buildProductThumb(const seller_profile::ListedProduct& product, bool dark) {
    QString reference = product.picture;
    // Anything but a data URL or a web address, such as a bare file name, is emptied so that the
    // tile falls back to the bag glyph. The prefix "http" covers https too. Unlike the avatar, the
    // data is not decoded beforehand; an unreadable picture is left to the tile, whose broken
    // glyph is the same bag.
    if (!reference.startsWith(QLatin1String("data:")) && !reference.startsWith(QLatin1String("http")))
        reference.clear();
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* tile = new CartImageTile(reference,
                                   {.size = 40,
                                    .radius = 10,
                                    .emptyGlyph = cart_icons::bag(),
                                    .brokenGlyph = cart_icons::bag(),
                                    .payload = CartImageTile::DataUrlPayload::AfterLastComma,
                                    .background = NuvexTheme::withOpacity(ink, 0.06)});
    tile->setObjectName(QStringLiteral("sellerProductThumb"));
    return tile;
}
