/*
 * Draws the sheet that lists an auction's bids, with sort chips, an optional notice about a split
 * order and one card per bid. All content hangs under one body widget that rebuild() throws away
 * and draws again from the host's current state. Changes of sort, language, display settings or
 * split order therefore end in rebuild() rather than in edits to existing widgets. The sheet
 * itself keeps only the sort key and direction, while the bids and the expanded flag stay with the
 * host. Accepting a bid closes the sheet and hands over to AuctionSection.
 */
#include "auction/bids_sheet.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "auction/auction_section.h"
#include "auction/auction_ui.h"
#include "auction/values/auction_values.h"
#include "utils/wagon_catalog.h"
#include "auction/auction_host.h"
#include "orders/values/order_readings.h"
#include "kit/display_follow.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "l10n/app_localizations.h"
#include "l10n/status_words.h"
#include "toolkit/interactive_widget.h"
#include "toolkit/language_follow.h"
#include "services/record_readers.h"

namespace od = orderdetails;

using OI = SheetIcon;

BidsSheet::BidsSheet(AuctionHost* order, bool dark, QWidget* parent) : QWidget(parent), m_order(order), m_dark(dark) {
    setObjectName(QStringLiteral("bidsSheet"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    setPalette(pal);
    // This layout lasts as long as the sheet; rebuild() only swaps the body inside it. It must
    // exist before the follow calls below, because the first drawing already adds to it.
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    // Drawn now; its texts and its tab's title follow the language, its amounts the display
    // settings.
    toolkit::followLanguage(this, [this] { rebuild(); });
    followDisplaySettings(this, [this] { rebuild(); });
}

// Both fields are set before the redraw, since rebuild() reads them to order the bids and to mark
// the current chip.
void BidsSheet::setSort(const QString& key, bool ascending) {
    m_sortKey = key;
    m_ascending = ascending;
    rebuild();
}

// Tapping the current chip reverses its direction. Tapping another one starts with its useful end
// first: price ascending, the others descending. From price ascending, a tap on rating gives
// rating descending, and a second tap gives rating ascending.
QWidget* BidsSheet::buildSortChip(const QString& label, const QString& key, SheetIcon icon) {
    const bool current = key == m_sortKey;
    QString text = label;
    if (current)
        text += m_ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
    // The handler leads to rebuild(), which discards the body holding this very chip. That works
    // because the old body goes through deleteLater and so outlives the running click.
    QPointer<BidsSheet> self(this);
    auto* chip = new NuvexButton({.label = text,
                                  .onPressed = [self, key] {
                                      if (!self)
                                          return;
                                      if (key == self->m_sortKey)
                                          self->setSort(key, !self->m_ascending);
                                      else
                                          self->setSort(key, key == u"price");
                                  },
                                  .backgroundColor = current ? std::optional<QColor>(sheetui::ink(m_dark)) : std::nullopt,
                                  .foregroundColor = current ? std::optional<QColor>(sheetui::surface(m_dark)) : std::nullopt,
                                  .icon = toolkit::Glyph(sheetQIcon(icon)),
                                  .isSecondary = !current,
                                  .height = 36});
    chip->setObjectName(QStringLiteral("sortChip_") + key);
    return chip;
}

// "first" marks the recommended bid, not the top of the list, and position is the 1-based place in
// the current sort. With the list sorted by rating, the recommended card can carry the banner and
// the number 3 at once.
QWidget* BidsSheet::buildBidCardExpanded(const auction::Bid& bid, bool first, int position) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_dark;
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (first) {
        QWidget* banner = sheetui::card(sheetui::row({new SheetIconView(OI::Seal, 16, Qt::white),
                                                sheetui::text(l10n.recommended(), 13, 700, Qt::white)},
                                               6),
                                     dark, sheetui::kGreen, 10, 6);
        banner->setObjectName(QStringLiteral("recommendedBanner"));
        column->addWidget(banner);
    }
    // The driver's display name, as the bid's own words and every other sheet name them.
    QString name = bid.driverName;
    if (name.isEmpty())
        name = l10n.driver();
    // The 32 icon with 19 on each side fills the 70 square, and 35 is half of it, which makes the
    // avatar round.
    QWidget* avatar = sheetui::card(new SheetIconView(OI::Person, 32, sheetui::inkAt(dark, 0.6)), dark, std::nullopt, 35, 19);
    avatar->setFixedSize(70, 70);
    QLabel* badgeText = sheetui::text(QString::number(position), 11, 700, Qt::white);
    badgeText->setAlignment(Qt::AlignCenter);
    QWidget* badge = sheetui::card(badgeText, dark, first ? sheetui::kGreen : QColor(0x75, 0x75, 0x75), 11, 0);
    badge->setObjectName(QStringLiteral("positionBadge"));
    // The badge is a plain child of the avatar and not part of its layout, so it can overlap the
    // icon. It therefore needs its own size and position, and raise() keeps it on top.
    badge->setParent(avatar);
    badge->setFixedSize(22, 22);
    badge->move(0, 0);
    badge->raise();
    const auto& rating = bid.rating;
    const int reviews = bid.reviews;
    // A rating counts only together with at least one review. A rating of 4.56 from 12 reviews
    // reads "★ 4.6 (12)"; a rating with zero reviews reads as having none yet. The delivery count
    // follows in both cases.
    QString ratingLine = rating && reviews > 0 ? QStringLiteral("★ %1 (%2)").arg(QString::number(*rating, 'f', 1)).arg(reviews)
                                               : QStringLiteral("☆ ") + l10n.noReviewsYet();
    ratingLine += QStringLiteral("   ") + l10n.deliveriesCount(bid.deliveries);
    QLabel* nameLabel = sheetui::text(name, 18, 700, sheetui::ink(dark));
    nameLabel->setObjectName(QStringLiteral("bidDriverName"));
    QLabel* ratingLabel = sheetui::text(ratingLine, 13, 400, sheetui::inkAt(dark, 0.65), true);
    ratingLabel->setObjectName(QStringLiteral("bidRatingLine"));
    QWidget* who = sheetui::row({avatar, sheetui::column({nameLabel, ratingLabel}, 4)}, 12);
    // Index 1 is the text column; it takes the spare width while the avatar keeps its fixed size.
    qobject_cast<QHBoxLayout*>(who->layout())->setStretch(1, 1);
    column->addWidget(who);

    const QString suffix = auction::priceUnitSuffix(bid);
    // The host is used without a check here. Cards are built only from bids that rebuild() read
    // through m_order, so it was set when this drawing began.
    QLabel* amount = sheetui::text(m_order->formatCurrency(bid.price()), 28, 800, sheetui::ink(dark));
    amount->setObjectName(QStringLiteral("bidAmount"));
    // An empty suffix means the price has no unit, and the amount is then labelled as the total.
    QLabel* unit = sheetui::text(suffix.isEmpty() ? l10n.total() : suffix, 13, 500, sheetui::inkAt(dark, 0.6));
    unit->setObjectName(QStringLiteral("bidUnit"));
    QWidget* priceRow = sheetui::row({amount, unit}, 6);
    qobject_cast<QHBoxLayout*>(priceRow->layout())->setAlignment(unit, Qt::AlignBottom);
    qobject_cast<QHBoxLayout*>(priceRow->layout())->addStretch(1);
    auto* prices = new QWidget;
    auto* pricesRow = new QHBoxLayout(prices);
    pricesRow->setContentsMargins(0, 0, 0, 0);
    pricesRow->addWidget(sheetui::column({sheetui::text(l10n.price(), 12, 500, sheetui::inkAt(dark, 0.6)), priceRow}, 2), 1);
    if (bid.eta) {
        // Long trips read in hours and days rather than as thousands of minutes.
        const QString longForm = auction::etaText(*bid.eta);
        // An empty long form means the plain minutes wording is used instead.
        QLabel* etaLabel = sheetui::text(longForm.isEmpty() ? l10n.etaMinutes(*bid.eta) : longForm, 15, 700, sheetui::ink(dark));
        etaLabel->setObjectName(QStringLiteral("bidEta"));
        pricesRow->addWidget(sheetui::column({sheetui::text(l10n.etaLabel(), 12, 500, sheetui::inkAt(dark, 0.6)), etaLabel}, 2));
    }
    column->addWidget(prices);
    // The vehicle by its name, not its identifier (box_truck reads Box Truck).
    const QString& vehicleId = bid.vehicleType;
    const QString vehicle = vehicleId.isEmpty() ? QString() : wagonLabelFromType(vehicleId);
    const QString& message = bid.message;
    // The extra block is added only when it has something in it; an empty one would still cost the
    // column its spacing of 10.
    if (!vehicle.isEmpty() || !message.isEmpty()) {
        auto* extra = new QWidget;
        auto* extraColumn = new QVBoxLayout(extra);
        extraColumn->setContentsMargins(0, 0, 0, 0);
        if (!vehicle.isEmpty())
        {
            QLabel* v = sheetui::text(vehicle, 13, 500, sheetui::inkAt(dark, 0.75));
            v->setObjectName(QStringLiteral("bidVehicle"));
            extraColumn->addWidget(sheetui::row({new SheetIconView(OI::Car, 16, sheetui::inkAt(dark, 0.6)), v}, 6));
        }
        if (!message.isEmpty()) {
            QLabel* m = sheetui::text(QLatin1Char('"') + message + QLatin1Char('"'), 13, 400, sheetui::inkAt(dark, 0.75), true);
            QFont f = m->font();
            f.setItalic(true);
            m->setFont(f);
            m->setObjectName(QStringLiteral("bidMessage"));
            extraColumn->addWidget(m);
        }
        column->addWidget(extra);
    }
    // The tap comes long after this method returns, so the handler holds guarded pointers and its
    // own copy of the bid. The reference passed in points into a list local to rebuild() and would
    // be dangling by then.
    AuctionHostPtr order(m_order);
    QPointer<BidsSheet> self(this);
    column->addWidget(auctionui::wideButton(QStringLiteral("acceptBidButton"), l10n.acceptDriver(), [self, order, bid] {
        // The bids sheet closes before the acceptance starts.
        if (self)
            auctionui::closeWith(self);
        // The host is reached through its own pointer and not through the sheet, which may already
        // be gone after closing. The acceptance is dropped if the host has vanished or is no
        // longer shown.
        if (order && order->isShown())
            AuctionSection::acceptBid(order, bid);
    }));
    QWidget* card = sheetui::card(inner, dark, std::nullopt, 18, 14);
    card->setObjectName(QStringLiteral("bidCard"));
    card->setProperty("bidId", bid.id);
    return card;
}

// Returns null when there is nothing to tell: no host, or an order that is not split and has fewer
// than two family entries. The caller must check before adding it to a layout.
QWidget* BidsSheet::buildSplitNotice() {
    if (!m_order)
        return nullptr;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const orders::OrderRecord& order = m_order->order();
    const bool isSplit = order.splitOrder;
    QList<orders::SplitMember> loaded;
    // The host's loaded records are reduced to id and status, which is what the family lookup
    // takes beside the order itself.
    for (const orders::OrderRecord& member : m_order->splitFamily())
        loaded << orders::SplitMember::of(member.id, member.statusAsSent);
    const QList<od::FamilyEntry> family = od::resolveLinkedSplitOrders(order, loaded);
    if (!isSplit && family.size() < 2)
        return nullptr;
    const bool dark = m_dark;
    QString notice = l10n.orderSplitNotice();
    if (isSplit) {
        // A split order without a part number is shown as part 1.
        const int n = int(order.splitOrderPart.value_or(1));
        notice += QStringLiteral(" (") + l10n.partNumber(n) + QLatin1Char(')');
    }
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sheetui::row({auctionui::iconTile(OI::Branch, sheetui::kOrange, 36),
                                 auctionui::titleBlock(l10n.splitOrder() + QStringLiteral(" · ") + m_order->splitHeaderLabel(), notice, dark, 15)},
                                10));
    // A split order with fewer than two known members still gets the notice above, but no family
    // list, as there is no other order to switch to.
    if (family.size() >= 2) {
        QStringList numbers;
        for (const auto& e : family)
            numbers << m_order->displayNumberForOrderId(e.id);
        AuctionHostPtr o(m_order);
        QPointer<BidsSheet> self(this);
        // The flag lives in the host's bidding state, so it survives the replacement of this body
        // and also a closed and reopened sheet on the same state.
        const bool expanded = m_order->bidding().bidsSheetExpanded;
        auto* header = new sheetui::InfoRow(dark, OI::Branch, sheetui::ink(dark), l10n.splitFamily(), numbers.join(QStringLiteral(" · ")),
                                         new SheetIconView(OI::ChevronRight, 16, sheetui::inkAt(dark, 0.5)), [o, self] {
                                             if (!o)
                                                 return;
                                             // The flag is flipped first, so that both redraws see
                                             // the new value. The host redraws before the sheet,
                                             // and the sheet is checked only afterwards in case it
                                             // went away in between.
                                             o->bidding().bidsSheetExpanded = !o->bidding().bidsSheetExpanded;
                                             o->rebuild();
                                             if (self)
                                                 self->rebuild();
                                         });
        header->setObjectName(QStringLiteral("splitFamilyHeader"));
        column->addWidget(header);
        if (expanded) {
            // With no order id, the comparisons below are false for every member, so no row is
            // marked as current.
            const std::optional<qint64> currentId = m_order->orderId();
            for (const auto& e : family) {
                // A missing status counts as pending, and lower case makes "Delivered" and
                // "delivered" compare alike. Delivered and completed give a green pill, anything
                // else an orange one.
                const QString raw = (e.status.isEmpty() ? QStringLiteral("pending") : e.status).toLower();
                const bool done = raw == u"delivered" || raw == u"completed";
                const QString status = l10n::statusWordUpper(AppLocalizations::of(this), raw);
                // The handler needs its own copy of the id, because the family list ends with this
                // method.
                const qint64 id = e.id;
                auto* row = new sheetui::InfoRow(dark, std::nullopt, sheetui::ink(dark), AppLocalizations::of(this).orderNumberHeadline(m_order->displayNumberForOrderId(id)),
                                              status, sheetui::pill(status, done ? sheetui::kGreen : sheetui::kOrange), [o, self, id] {
                                                  // The host switches first; the redraw then takes the
                                                  // notice, the family rows and the bids from whatever
                                                  // order the host holds at that point.
                                                  if (o)
                                                      o->switchToSplitOrder(id);
                                                  if (self)
                                                      self->rebuild();
                                              });
                row->setObjectName(currentId == id ? QStringLiteral("splitFamilyRowCurrent") : QStringLiteral("splitFamilyRow"));
                column->addWidget(currentId == id ? sheetui::card(row, dark, sheetui::inkAt(dark, 0.08), 10, 4) : row);
            }
        }
    }
    QWidget* card = sheetui::card(inner, dark, sheetui::tint(sheetui::kOrange, 0.08));
    card->setObjectName(QStringLiteral("splitNotice"));
    return card;
}

// Safe to call repeatedly, including the first time, when there is no body yet. The sort settings
// are kept across calls, but the scroll position is not, since the scroll area is created anew.
void BidsSheet::rebuild() {
    if (m_body) {
        // Deletion waits for the event loop, so the old body is hidden at once. Otherwise it would
        // share the layout with the new one until then.
        m_body->hide();
        m_body->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setWindowTitle(l10n.availableDrivers());
    const bool dark = m_dark;
    // A missing host or auction gives an empty list, which leads to the empty state further down
    // instead of a failure. The sorted result is local to this call.
    const QList<auction::Bid> bids =
        auction::sortedBids(m_order && m_order->bidding().auction ? m_order->bidding().auction->bids : QList<auction::Bid>(), m_sortKey, m_ascending);
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QLabel* title = sheetui::text(l10n.availableDrivers(), 20, 700, sheetui::ink(dark));
    QLabel* count = sheetui::text(bids.isEmpty() ? l10n.noOffersYet() : l10n.offersAvailable(int(bids.size())), 13, 400, sheetui::inkAt(dark, 0.6));
    count->setObjectName(QStringLiteral("bidsCount"));
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(sheetui::column({title, count}, 2), 1);
    if (!bids.isEmpty()) {
        QWidget* live = sheetui::pill(QStringLiteral("● ") + l10n.liveLabel(), sheetui::kGreen);
        live->setObjectName(QStringLiteral("livePill"));
        headerRow->addWidget(live);
    }
    column->addWidget(header);
    // The notice is drawn even when there are no bids, so the user can still move between the
    // parts of a split order.
    if (QWidget* notice = buildSplitNotice())
        column->addWidget(notice);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    chipRow->addWidget(sheetui::text(l10n.sortBy(), 13, 500, sheetui::inkAt(dark, 0.6)));
    chipRow->addWidget(buildSortChip(l10n.price(), QStringLiteral("price"), OI::Dollar));
    chipRow->addWidget(buildSortChip(l10n.rating(), QStringLiteral("rating"), OI::Seal));
    chipRow->addWidget(buildSortChip(l10n.deliveries(), QStringLiteral("deliveries"), OI::Box));
    chipRow->addStretch(1);
    column->addWidget(chips);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("bidsList"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);
    if (bids.isEmpty()) {
        auto* icon = new SheetIconView(OI::Car, 48, sheetui::inkAt(dark, 0.4));
        QLabel* waiting = sheetui::text(l10n.waitingForDrivers1(), 16, 700, sheetui::ink(dark));
        QLabel* hint = sheetui::text(l10n.driversWillAppearHereOnceTheyBid(), 13, 400, sheetui::inkAt(dark, 0.6), true);
        QWidget* empty = sheetui::column({icon, waiting, hint}, 8, QMargins(0, 40, 0, 40));
        // Alignment can only be set on widgets already in the layout, hence after the column is
        // built. The casts give the list one common element type.
        for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(waiting), static_cast<QWidget*>(hint)})
            qobject_cast<QVBoxLayout*>(empty->layout())->setAlignment(w, Qt::AlignHCenter);
        // This centres the wrapped lines inside the label; the loop above only centred the label
        // itself.
        hint->setAlignment(Qt::AlignHCenter);
        empty->setObjectName(QStringLiteral("bidsEmptyState"));
        listColumn->addWidget(empty);
    } else {
        // The recommendation is one bid, whatever the sort: the lowest price.
        const QString recommended = auction::recommendedBidId(bids);
        for (int i = 0; i < bids.size(); ++i) {
            const auction::Bid& b = bids.at(i);
            // The check for an empty recommendation matters: without it, a bid with an empty id
            // would match and be marked as recommended. Adding 1 turns the index into the number
            // on the badge.
            listColumn->addWidget(buildBidCardExpanded(b, !recommended.isEmpty() && b.id == recommended, i + 1));
        }
    }
    // The stretch takes the leftover height, so a few cards stay at the top and are not pulled
    // apart.
    listColumn->addStretch(1);
    // QScrollArea turns on background filling for the widget it is given, so the list needs the
    // sheet's surface as its window colour to blend in.
    QPalette pal = list->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    list->setPalette(pal);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    m_root->addWidget(m_body);
}

// The constructor draws the content, so the page is complete before it is shown. The host arrives
// as a reference and must exist at this point; the null checks in the sheet cover the time after
// opening.
void AuctionSection::showBidsBottomSheet(AuctionHost& sheet, bool dark) {
    auto* page = new BidsSheet(&sheet, dark);
    NuvexBottomSheet::show(page, sheet.sheetWidget(), {.isDismissible = true, .maxHeight = 0.95});
}
