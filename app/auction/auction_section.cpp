/*
 * Loads an order's auction, keeps it fresh and draws the delivery block of the order sheet. The
 * sheet reaches this code through the functions that install() places in AuctionSections.
 * loadAuction writes the reply into the host's bidding() and delivery() state, asks for a rebuild
 * and starts the countdown timer for a running auction; the timer ends itself before it triggers
 * the next load. The builders read that state, and some of their buttons start coroutines that
 * send a request and update it. Since the sheet can close during a wait, coroutines check that it
 * is still shown before touching it.
 */
#include "auction/auction_section.h"

#include <memory>

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "auction/auction_ui.h"
#include "auction/values/auction_values.h"
#include "auction/auction_host.h"
#include "orders/values/order_readings.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_slider.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/auction_api.h"
#include "services/failure_text.h"
#include "toolkit/page_stack.h"

namespace od = orderdetails;

using OI = SheetIcon;
using Sheet = AuctionHostPtr;

namespace {

double& timeScale() {
    static double scale = 1.0;
    return scale;
}

bool shown(const Sheet& s) { return s && s->isShown(); }

QString failureText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

void AuctionSection::setTimeScaleForTesting(double factor) { timeScale() = factor; }
// Read when startAuctionTimer creates a timer, so a change reaches the next timer and not a
// running one. The timer counts ticks as seconds: at 100 ms a pause of 10 ticks lasts one second
// instead of ten.
int& AuctionSection::countdownTickMs() {
    static int ms = 1000;
    return ms;
}
// The cast drops the fraction: 300 at a factor of 0.5 gives 150, and 5 at 0.1 gives 0.
int AuctionSection::scaledMs(int milliseconds) { return int(milliseconds * timeScale()); }

void AuctionSection::install() {
    auto& sections = AuctionSections::installed();
    sections.buildDriverAuctionSection = [](AuctionHost& s, bool dark) { return buildDriverAuctionSection(s, dark); };
    sections.loadAuctionIfNeeded = [](AuctionHost& s) { return loadAuctionIfNeeded(&s); };
    sections.buildShippingStatusRow = [](AuctionHost& s, bool dark) { return buildShippingStatusRow(s, dark); };
}

AuctionSections& AuctionSections::installed() {
    static AuctionSections sections;
    return sections;
}

// ---- loading ------------------------------------------------------------------------------------

QCoro::Task<void> AuctionSection::loadAuctionIfNeeded(AuctionHost* sheet) {
    Sheet s(sheet);
    if (!shown(s))
        co_return;
    if (auction::needsAuctionLoad(s->order())) {
        co_await loadAuction(s);
        co_return;
    }
    // The flag starts out true, so an order that needs no load must clear it here or the block
    // would stay on its loading view.
    s->bidding().isLoadingAuction = false;
    s->rebuild();
}

namespace {
// What the delivery block draws from the auction load; a quiet reload that changes none of it
// redraws nothing.
struct AuctionSnapshot {
    std::optional<auction::Auction> auction;
    std::optional<QString> incoterm;
    bool buyerPaysShipping;
    Money shippingCost;
    std::optional<QString> paymentStatus, paymentType, paymentDueDate;
    QString failure;
    bool loading;
    // A value that the block starts to draw has to join this struct and auctionSnapshot(), or a
    // quiet reload that changes only that value would leave the old one on screen.
    bool operator==(const AuctionSnapshot&) const = default;
};
AuctionSnapshot auctionSnapshot(const AuctionHost& s) {
    return {s.bidding().auction,           s.delivery().incoterm,
            s.delivery().buyerPaysShipping, s.delivery().shippingCost,
            s.delivery().shippingPaymentStatus, s.delivery().shippingPaymentType,
            s.delivery().shippingPaymentDueDate, s.bidding().auctionLoadFailure,
            s.bidding().isLoadingAuction};
}
}  // namespace

// A loud load shows the loading view and reports a failure in the block. A quiet one, used by the
// countdown timer, leaves the screen as it is until something has changed, and keeps a shown
// auction when the request fails.
QCoro::Task<void> AuctionSection::loadAuction(AuctionHost* sheet, bool quiet) {
    Sheet s(sheet);
    if (!shown(s))
        co_return;
    AuctionSnapshot drawn = auctionSnapshot(*s);
    bool redrawn = false;
    const auto redraw = [&s, &drawn, &redrawn, quiet] {
        AuctionSnapshot now = auctionSnapshot(*s);
        // A loud load has drawn the loading view since `drawn` was taken, so its first redraw
        // cannot rely on the comparison. Take a retry that fails with the same text: the snapshots
        // before and after are equal, and without the flag the spinner would stay. Later redraws,
        // and those of a quiet load, need a difference.
        if ((!quiet && !redrawn) || now != drawn) {
            s->rebuild();
            redrawn = true;
        }
        drawn = std::move(now);
    };
    if (!quiet) {
        s->bidding().isLoadingAuction = true;
        s->rebuild();
    }
    // A failed load says so in the block's place with a retry: an empty block would read as
    // "no auction yet" and offer to start one.
    const QString context = AppLocalizations::of(s).errorLoadingData();
    // Stays empty on success and decides after the try block what is shown. The heading above is
    // fetched before the wait, as the catch block uses it before it is known whether the sheet
    // still exists.
    QString failure;
    try {
        // Held over the wait, so the shipping info below is asked for the same order as the
        // auction.
        const qint64 orderId = s->order().id;
        auction::AuctionLoad load = co_await auction::fetchAuction(orderId);
        if (!shown(s))
            co_return;
        if (!load.outcome.success) {
            qWarning().noquote() << "Auction: load refused:" << load.outcome.message;
            failure = failureNotice(context, load.outcome.messageText.value_or(QString()));
        } else {
            s->bidding().auctionLoadFailure.clear();
            s->bidding().auction = std::move(load.auction);
            // The incoterm and the payer change together or not at all: a reply without an
            // incoterm leaves both as the sheet had them.
            if (!load.incoterm.isEmpty()) {
                s->delivery().incoterm = load.incoterm;
                s->delivery().buyerPaysShipping = load.buyerPaysShipping;
            }
            // A payment field missing from the reply keeps its value on the sheet, so a partial
            // reply does not wipe a known status.
            for (const auto& [given, field] : {std::pair{&load.shippingPaymentStatus, &s->delivery().shippingPaymentStatus},
                                               std::pair{&load.shippingPaymentType, &s->delivery().shippingPaymentType},
                                               std::pair{&load.shippingPaymentDueDate, &s->delivery().shippingPaymentDueDate}})
                if (*given)
                    *field = *given;
            // Fills in a missing cost from the winning bid. A cost of 0 and a winner at 45 give
            // 45, while a cost of 30 already on the sheet stays; a price of zero or less is
            // ignored. For an accepted bid the shipping info fetched next, if it arrives, has the
            // last word.
            if (s->delivery().shippingCost.isZero() && s->bidding().auction) {
                if (const auto winner = s->bidding().auction->bidWithId(s->bidding().auction->winningId())) {
                    const Money amount = winner->price();
                    if (amount.isPositive())
                        s->delivery().shippingCost = amount;
                }
            }
            redraw();
            if (const auto accepted = s->bidding().auction ? s->bidding().auction->acceptedId() : std::nullopt) {
                // Its exceptions end inside that method, so missing shipping info does not turn a
                // loaded auction into a failed load.
                co_await loadShippingInfoForAcceptedBid(s, orderId, *accepted);
                if (!shown(s))
                    co_return;
            }
            // Only a running auction gets a timer. For the others the count of overdue reloads
            // returns to 0, so a later auction begins with the first pause again.
            if (s->bidding().auction && s->bidding().auction->isActive())
                startAuctionTimer(s);
            else
                s->bidding().auctionOverdueReloads = 0;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Auction: load failed:" << failureText(e);
        // Only the text of an ApiFailure is added to the heading; for other exceptions the detail
        // stays empty and their wording appears in the log alone.
        failure = failureNotice(context, dynamic_cast<const ApiFailure*>(&e) ? printableFailure(e) : QString());
    }
    if (!shown(s))
        co_return;
    // A quiet reload that failed keeps the auction on screen; its timer asks again.
    if (!failure.isEmpty() && !(quiet && s->bidding().auction))
        s->bidding().auctionLoadFailure = failure;
    s->bidding().isLoadingAuction = false;
    redraw();
}

// Replaces payer, cost and incoterm with the server's figures, including a cost that loadAuction
// took from the bid's price. A refusal or an exception leaves the three as they were.
QCoro::Task<void> AuctionSection::loadShippingInfoForAcceptedBid(AuctionHost* sheet, QVariant orderId, QVariant bidId) {
    Sheet s(sheet);
    try {
        const auction::ShippingInfoReply reply = co_await auction::fetchShippingInfo(orderId, bidId);
        if (!shown(s))
            co_return;
        if (reply.outcome.success) {
            const auction::ShippingInfo& info = reply.info;
            s->delivery().buyerPaysShipping = info.buyerPays;
            s->delivery().shippingCost = info.cost;
            s->delivery().incoterm = info.incoterm;
            s->rebuild();
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Auction: shipping info failed:" << failureText(e);
    }
}

// Keeps at most one countdown per sheet: an older timer is stopped and released before the new one
// takes its place in bidding().
void AuctionSection::startAuctionTimer(AuctionHost* sheet) {
    if (sheet->bidding().auctionTimer) {
        sheet->bidding().auctionTimer->stop();
        sheet->bidding().auctionTimer->deleteLater();
        sheet->bidding().auctionTimer = nullptr;
    }
    // The sheet's widget owns the timer and is the context of the connection, so both end with it.
    auto* timer = new QTimer(sheet->sheetWidget());
    timer->setInterval(countdownTickMs());
    sheet->bidding().auctionTimer = timer;
    Sheet s(sheet);
    // The lambda holds its captures as constants, so the count sits behind a shared pointer. Each
    // timer starts at 0, which means that a reload also restarts the count.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, sheet->sheetWidget(), [s, timer, ticks] {
        const auto cancel = [&] {
            timer->stop();
            if (s && s->bidding().auctionTimer == timer)
                s->bidding().auctionTimer = nullptr;
            // Deferred because this runs inside the timer's own timeout signal: an immediate
            // delete would destroy the timer and this lambda while both are in use.
            timer->deleteLater();
        };
        if (!s)
            return;
        // Ends the countdown when another path has removed or closed the auction, as resetAuction
        // does.
        if (!s->bidding().auction || !s->bidding().auction->isActive()) {
            cancel();
            return;
        }
        // With no remaining time to work out, the tick has no effect: it is not counted and
        // triggers no reload.
        const auto left = auction::secondsLeft(*s->bidding().auction, s->now());
        if (!left)
            return;
        ++*ticks;
        if (*left < 0) {
            // Past its end the backend closes the auction; until it does, ask again ever less often.
            if (*ticks < auction::overdueReloadPauseSeconds(s->bidding().auctionOverdueReloads))
                return;
            // The count lives on the host because the timer does not survive a reload. At count 0
            // the first pause applies; this raises it to 1, and the next timer, its ticks back at
            // 0, waits for the pause that belongs to 1.
            ++s->bidding().auctionOverdueReloads;
            // Stopped before the load, so no further tick can send a second request during the
            // wait. A load that finds the auction still active starts a fresh timer.
            cancel();
            loadAuction(s, true);
            return;
        }
        s->bidding().auctionOverdueReloads = 0;
        // With a setting of 15, say, the 15th tick reloads. If the sheet is not shown at that
        // moment the ticks go on, and the next chance is the 30th.
        if (*ticks % auction::liveReloadSeconds == 0 && s->isShown()) {
            // New bids reach the sheet without a manual refresh.
            cancel();
            loadAuction(s, true);
            return;
        }
        if (!s->isShown())
            return;
        // A second passing changes one label: the sheet, its controls, their focus and their
        // accessible objects stay as they are.
        QWidget* content = s->sheetWidget();
        // Finds the label by the object name that buildActiveAuctionUI gives it. The two names
        // must stay equal: without a match every second would rebuild the whole sheet.
        if (auto* label = content ? content->findChild<QLabel*>(QStringLiteral("auctionCountdown")) : nullptr)
            label->setText(auction::countdownText(*left));
        else
            s->rebuild();
    });
    timer->start();
}

// ---- the block ----------------------------------------------------------------------------------

QWidget* AuctionSection::buildDriverModeSelector(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    Sheet s(&sheet);
    // Position 0 is the auction and position 1 the direct choice; a stored mode other than
    // "auction" also selects position 1.
    auto* slider = new NuvexSlider({l10n.driverAuction(), l10n.findDriver()}, sheet.delivery().driverMode == u"auction" ? 0 : 1, [s](int index) {
        if (!s)
            return;
        s->delivery().driverMode = index == 0 ? QStringLiteral("auction") : QStringLiteral("findDriver");
        // Drivers are requested only on the switch to position 1, with an empty list and no
        // request under way, so moving back and forth does not send a second one meanwhile.
        const bool load = index == 1 && s->delivery().availableDrivers.isEmpty() && !s->delivery().isLoadingDrivers;
        s->rebuild();
        if (load)
            if (const auto& hook = DriverSheets::installed().loadAvailableDrivers)
                hook(*s);
    });
    slider->setObjectName(QStringLiteral("driverModeSelector"));
    QWidget* box = sheetui::column({sheetui::sectionLabel(sheet.sheetWidget(), l10n.deliveryInformation1()),
                                 sheetui::card(slider, dark)},
                                8);
    return box;
}

QWidget* AuctionSection::buildDriverAuctionSection(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    const auto view = auction::chooseView(sheet.bidding().isLoadingAuction, sheet.bidding().auction, sheet.order(), sheet.delivery().directRequestSent,
                                          sheet.now());
    QWidget* out = nullptr;
    // Placed before the chosen view, so a failure hides whatever state the order is in. The
    // loading flag is tested first: during a retry the old failure gives way to the loading view.
    if (!sheet.bidding().isLoadingAuction && !sheet.bidding().auctionLoadFailure.isEmpty()) {
        QLabel* label = sheetui::text(sheet.bidding().auctionLoadFailure, 14, 500, sheetui::inkAt(dark, 0.7));
        label->setObjectName(QStringLiteral("auctionLoadFailureText"));
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        Sheet s(&sheet);
        NuvexButton* retry = auctionui::wideButton(QStringLiteral("auctionLoadRetry"), l10n.retry(), [s] {
            if (shown(s))
                loadAuction(s);
        }, std::nullopt, true, false, 40);
        out = sheetui::card(sheetui::column({label, retry}, 12, QMargins(0, 12, 0, 12)), dark);
        out->setObjectName(QStringLiteral("auctionLoadFailureView"));
        return out;
    }
    // Shared by two views: Choosing shows these widgets as they are, Locked shows them dimmed and
    // disabled.
    const auto choosing = [&]() -> QWidget* {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(buildDriverModeSelector(sheet, dark));
        if (sheet.delivery().driverMode == u"auction") {
            column->addWidget(buildStartAuctionUI(sheet, dark));
        } else if (const auto& hook = DriverSheets::installed().buildFindDriverUI) {
            // The hook may return no panel; the column then goes from the selector straight to the
            // own shipping card.
            if (QWidget* panel = hook(sheet, dark))
                column->addWidget(panel);
        } else {
            // The direct driver choice lands with its own work; its panel goes here.
            auto* placeholder = new QWidget;
            placeholder->setObjectName(QStringLiteral("findDriverSlot"));
            column->addWidget(placeholder);
        }
        column->addWidget(buildArrangeOwnShippingCard(sheet, dark));
        return box;
    };
    switch (view) {
    case auction::View::Loading: {
        auto* spinner = new GranivoLoadingIndicator(80);
        QLabel* label = sheetui::text(l10n.loadingAuction(), 14, 500, sheetui::inkAt(dark, 0.6));
        label->setAlignment(Qt::AlignHCenter);
        QWidget* inner = sheetui::column({spinner, label}, 12, QMargins(0, 12, 0, 12));
        qobject_cast<QVBoxLayout*>(inner->layout())->setAlignment(spinner, Qt::AlignHCenter);
        out = sheetui::card(inner, dark);
        out->setObjectName(QStringLiteral("auctionLoadingView"));
        break;
    }
    case auction::View::Choosing:
        out = choosing();
        out->setObjectName(QStringLiteral("auctionChoosingView"));
        break;
    case auction::View::Locked: {
        // The server assigns a driver chosen directly at once: nothing waits for his answer.
        QWidget* notice = sheetui::card(
            sheetui::row({auctionui::iconTile(OI::CheckCircle, sheetui::kGreen),
                       auctionui::titleBlock(l10n.driverSelected(), l10n.aDriverHasBeenAssignedToYourOrder(),
                                             dark, 15)}),
            dark, sheetui::tint(sheetui::kGreen, 0.1));
        notice->setObjectName(QStringLiteral("auctionLockedNotice"));
        QWidget* dimmed = choosing();
        auto* effect = new QGraphicsOpacityEffect(dimmed);
        effect->setOpacity(0.35);
        dimmed->setGraphicsEffect(effect);
        // Disabling the container disables its children too, which keeps the keyboard out. The
        // attribute below does the same for the mouse, whose events pass on to what lies beneath.
        dimmed->setEnabled(false);
        dimmed->setAttribute(Qt::WA_TransparentForMouseEvents);
        dimmed->setObjectName(QStringLiteral("auctionLockedChoices"));
        // The chosen driver's price is owed already: it is paid from here, not from the locked choices.
        if (sheet.order().hasDriver && sheet.delivery().shippingPaymentStatus && !sheet.delivery().shippingPaymentStatus->isEmpty())
            out = sheetui::column({notice, buildShippingStatusRow(sheet, dark), dimmed}, 12);
        else
            out = sheetui::column({notice, dimmed}, 12);
        out->setObjectName(QStringLiteral("auctionLockedView"));
        break;
    }
    case auction::View::Active:
        out = buildActiveAuctionUI(sheet, dark);
        break;
    case auction::View::Completed:
        out = buildAuctionCompletedUI(sheet, dark);
        break;
    case auction::View::Expired:
        out = buildAuctionExpiredNoDriverUI(sheet, dark);
        break;
    }
    return out;
}

// ---- active, completed, expired -------------------------------------------------------------------

QWidget* AuctionSection::buildActiveAuctionUI(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    const auction::Auction a = sheet.bidding().auction.value_or(auction::Auction());
    const qint64 left = auction::secondsLeft(a, sheet.now()).value_or(0);
    // At -3 seconds the auction has ended; at 0 it still runs. A remaining time that is unknown
    // was turned into 0 above, so it alone never ends the auction.
    const bool ended = left < 0 || !a.isActive();
    const QColor headerColor = ended ? sheetui::kOrange : sheetui::ink(dark);
    Sheet s(&sheet);
    QLabel* small = sheetui::text(ended ? l10n.auctionEnded() : l10n.driverAuction(), 13, 500, sheetui::inkAt(dark, 0.6));
    small->setObjectName(QStringLiteral("auctionHeaderLabel"));
    QLabel* big = sheetui::text(ended ? l10n.selectADriver() : auction::countdownText(left), 26, 800, sheetui::ink(dark));
    // The timer writes the countdown into this label by its name. Once the time is negative it
    // returns before that point, so the text asking to select a driver stays.
    big->setObjectName(QStringLiteral("auctionCountdown"));
    auto* refresh = NuvexButton::icon(toolkit::Glyph::Refresh, [s] { if (s) loadAuction(s); }, 40, true);
    refresh->setObjectName(QStringLiteral("auctionRefreshButton"));
    refresh->setAccessibleName(l10n.refresh());
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(auctionui::iconTile(ended ? OI::NoEntry : OI::Clock, headerColor, 44));
    headerRow->addWidget(sheetui::column({small, big}, 2), 1);
    headerRow->addWidget(refresh);

    const int count = int(a.bids.size());
    const bool dk = dark;
    auto* view = auctionui::wideButton(QStringLiteral("viewDriversButton"),
                                       count > 0 ? l10n.viewDriversCount(count) : l10n.waitingForDrivers(),
                                       [s, dk] { if (s) showBidsBottomSheet(*s, dk); }, OI::Person);
    auto* cancel = auctionui::wideButton(QStringLiteral("cancelDriverRequestButton"), l10n.cancelDriverRequest(),
                                         [s] { if (s) cancelAuction(s); }, std::nullopt, true);
    // Taking the action away prevents a second request while the first is under way; cancelAuction
    // rebuilds after setting and after clearing the flag, which gives the button its action back.
    if (sheet.bidding().isCancellingAuction)
        cancel->setOnPressed({});
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(header);
    column->addWidget(sheetui::hairline(dark));
    column->addWidget(view);
    column->addWidget(cancel);
    if (sheet.bidding().zentoPickEnabled && count > 0)
        column->addWidget(buildZentoAiButton(sheet, dark));
    QWidget* card = sheetui::card(box, dark, sheetui::tint(headerColor, 0.06), 16, 16);
    card->setObjectName(QStringLiteral("auctionActiveView"));
    return card;
}

QWidget* AuctionSection::buildAuctionExpiredNoDriverUI(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    Sheet s(&sheet);
    QWidget* header = sheetui::row({auctionui::iconTile(OI::Clock, sheetui::kOrange, 44),
                                 auctionui::titleBlock(l10n.auctionExpired(), l10n.noDriverWasSelected(), dark)},
                                12);
    QWidget* info = sheetui::row({new SheetIconView(OI::Info, 18, sheetui::inkAt(dark, 0.6)),
                               sheetui::text(l10n.theAuctionEndedWithoutAnyDriverBeingAssigne(), 13, 400, sheetui::inkAt(dark, 0.7), true)},
                              8);
    auto* restart = auctionui::wideButton(QStringLiteral("startNewAuctionButton"), l10n.startNewAuction(),
                                          [s] { if (s) resetAuction(s); }, OI::Arrows, false, sheet.bidding().isCancellingAuction);
    QWidget* card = sheetui::card(sheetui::column({header, sheetui::hairline(dark), info, restart}, 10), dark,
                               sheetui::tint(sheetui::kOrange, 0.06), 16, 16);
    QWidget* out = sheetui::column({card, buildArrangeOwnShippingCard(sheet, dark)}, 12);
    out->setObjectName(QStringLiteral("auctionExpiredView"));
    return out;
}

QWidget* AuctionSection::buildAuctionCompletedUI(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    const QString status = sheet.order().status;
    const bool completed = status == u"completed";
    // A driver chosen directly is assigned by the server at once, as an auction's winner is:
    // neither waits for an answer.
    std::optional<auction::Bid> winner;
    if (sheet.bidding().auction)
        winner = sheet.bidding().auction->bidWithId(sheet.bidding().auction->winningId());
    const QString name = winner ? winner->driverName : QString();

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QWidget* tile = auctionui::iconTile(OI::CheckCircle, sheetui::ink(dark), 56);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    QLabel* title = sheetui::text(l10n.driverSelected(), 18, 700, sheetui::ink(dark));
    title->setObjectName(QStringLiteral("completedTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* subtitle = sheetui::text(l10n.driverAssignmentActive(),
                                  13, 400, sheetui::inkAt(dark, 0.6), true);
    subtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(subtitle);
    // A name can only come from the winner, so a non-empty one proves that winner is set and may
    // be dereferenced below.
    if (!name.isEmpty()) {
        const Money amount = winner->price();
        // A missing rating shows as 0.0 and 4.67 as 4.7.
        const double rating = winner->rating.value_or(0);
        auto* driverRow = new sheetui::InfoRow(dark, OI::Car, sheetui::ink(dark), name,
                                            sheet.formatCurrency(amount) + QStringLiteral("  ·  ⭐ ") +
                                                QString::number(rating, 'f', 1));
        driverRow->setObjectName(QStringLiteral("winnerRow"));
        column->addWidget(driverRow);
    } else {
        QLabel* assigned = sheetui::text(l10n.aDriverHasBeenAssignedToYourOrder(), 13, 500, sheetui::inkAt(dark, 0.7), true);
        assigned->setObjectName(QStringLiteral("driverAssignedText"));
        assigned->setAlignment(Qt::AlignHCenter);
        column->addWidget(assigned);
    }
    QWidget* card = sheetui::card(inner, dark, sheetui::tint(sheetui::ink(dark), 0.05), 16, 16);
    auto* out = new QWidget;
    auto* outer = new QVBoxLayout(out);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(card);
    if (sheet.delivery().shippingPaymentStatus && !sheet.delivery().shippingPaymentStatus->isEmpty())
        outer->addWidget(buildShippingStatusRow(sheet, dark));
    if (!completed && sheet.order().hasDriver) {
        Sheet s(&sheet);
        outer->addWidget(auctionui::wideButton(QStringLiteral("liveLocationButton"), l10n.liveLocation(), [s] {
            if (!s)
                return;
            if (const auto& hook = DriverSheets::installed().showLiveLocation)
                hook(*s);
        }, OI::Pin));
    }
    out->setObjectName(QStringLiteral("auctionCompletedView"));
    return out;
}

QWidget* AuctionSection::buildArrangeOwnShippingCard(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    Sheet s(&sheet);
    // While the request runs the button has no action and shows as loading, so it cannot start
    // disableMovanta again.
    auto* disable = new NuvexButton({.label = l10n.disable(),
                                     .onPressed = sheet.bidding().isArrangingOwnShipping ? std::function<void()>()
                                                                               : [s] { if (s) disableMovanta(s); },
                                     .isLoading = sheet.bidding().isArrangingOwnShipping,
                                     .isSecondary = true,
                                     .height = 36});
    disable->setObjectName(QStringLiteral("disableMovantaButton"));
    QWidget* row = sheetui::row({auctionui::iconTile(OI::Arrows, sheetui::ink(dark)),
                              auctionui::titleBlock(l10n.arrangeOwnShipping(), l10n.arrangeOwnShippingSubtitle(), dark, 15), disable},
                             12);
    qobject_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
    QWidget* card = sheetui::card(row, dark);
    card->setObjectName(QStringLiteral("ownShippingCard"));
    return card;
}

QCoro::Task<void> AuctionSection::cancelAuction(AuctionHost* sheet) {
    Sheet s(sheet);
    // Set before the request and drawn at once, so the cancel button loses its action. The code
    // after the try block clears it for each outcome that leaves the sheet shown.
    s->bidding().isCancellingAuction = true;
    s->rebuild();
    try {
        const auto id = s->orderId();
        // A missing id is thrown to share the handling of a failed request below; as it is not an
        // ApiFailure, the buyer sees the general text alone.
        if (!id)
            throw std::runtime_error("Invalid order ID");
        const auction::ReplyOutcome reply = co_await auction::cancelAuction(*id);
        if (!shown(s))
            co_return;
        const QString message = reply.message;
        if (reply.success) {
            // The state is read back from the server instead of being edited here, so the block
            // follows what the server now holds.
            co_await loadAuction(s);
            if (!shown(s))
                co_return;
            TopNotification::success(s, message.isEmpty() ? AppLocalizations::of(s).driverRequestCancelled() : message);
        } else {
            TopNotification::error(s, auctionui::replyFailure(message, AppLocalizations::of(s).cancelDriverRequestFailed()));
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Auction: cancel failed:" << failureText(e);
        // Taken from current() and not from the sheet, which may be gone when the exception
        // arrives.
        const QString own = AppLocalizations::current().cancelDriverRequestFailed();
        const QString clean = dynamic_cast<const ApiFailure*>(&e) ? cleanFailureText(printableFailure(e)) : QString();
        if (shown(s))
            TopNotification::error(s, clean.isEmpty() ? own : failureNotice(own, clean));
    }
    if (!shown(s))
        co_return;
    s->bidding().isCancellingAuction = false;
    s->rebuild();
}

QCoro::Task<void> AuctionSection::resetAuction(AuctionHost* sheet) {
    Sheet s(sheet);
    s->bidding().isCancellingAuction = true;
    s->rebuild();
    try {
        const auto id = s->orderId();
        if (!id)
            throw std::runtime_error("Invalid order ID");
        const auction::ReplyOutcome reply = co_await auction::resetAuction(*id);
        if (!shown(s))
            co_return;
        // Tested before success, so a malformed reply counts as a failure even when it reports
        // success.
        if (reply.messageMalformed)
            throw std::runtime_error("message is not a text");
        const QString message = reply.messageText.value_or(QString());
        const AppLocalizations& l10n = AppLocalizations::of(s);
        if (reply.success) {
            // The local copy is dropped without a reload; a timer still running finds no auction
            // and ends itself at its next tick.
            s->bidding().auction.reset();
            s->rebuild();
            TopNotification::success(s, l10n.auctionResetYouCanStartANewAuction());
        } else {
            TopNotification::error(s, auctionui::replyFailure(message, l10n.failedToResetAuction()));
        }
    } catch (const std::exception& e) {
        // The backend's auction stays as it was, so the sheet keeps showing it.
        if (shown(s)) {
            TopNotification::error(s, AppLocalizations::of(s).t(QStringLiteral("auction_not_reset")) + u' ' + auctionui::failureSentence(e));
        }
    }
    if (!shown(s))
        co_return;
    s->bidding().isCancellingAuction = false;
    s->rebuild();
}

QCoro::Task<void> AuctionSection::disableMovanta(AuctionHost* sheet) {
    Sheet s(sheet);
    const bool dark = s->isDark();
    const AppLocalizations& l10n = AppLocalizations::of(s);
    QWidget* page = auctionui::sheetPage(dark, QStringLiteral("ownShippingQuestion"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    QLabel* title = sheetui::text(l10n.arrangeOwnShipping(), 20, 700, sheetui::ink(dark));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* text = sheetui::text(l10n.arrangeOwnShippingConfirm(), 14, 400, sheetui::inkAt(dark, 0.7), true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(auctionui::wideButton(QStringLiteral("ownShippingCancel"), l10n.cancel(),
                                             [page] { auctionui::closeWith(page, QVariant(false)); }, std::nullopt, true), 1);
    buttons->addWidget(auctionui::wideButton(QStringLiteral("ownShippingConfirm"), l10n.confirm(),
                                             [page] { auctionui::closeWith(page, QVariant(true)); }), 2);
    column->addLayout(buttons);
    column->addStretch(1);
    const toolkit::PageResult answer = co_await NuvexBottomSheet::show(page, s);
    if (!shown(s))
        co_return;
    // A dismissed question or any result other than true ends here, before the flag is set or a
    // request is sent.
    if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool())
        co_return;
    // An approval request is turned down locally, without asking the server.
    if (s->order().isApprovalRequest) {
        TopNotification::error(s, AppLocalizations::of(s).arrangeOwnShippingFailed());
        co_return;
    }
    s->bidding().isArrangingOwnShipping = true;
    s->rebuild();
    try {
        // A missing id is reported without returning, so the flag is still cleared at the end.
        const std::optional<qint64> id = s->orderId();
        if (!id) {
            TopNotification::error(s, AppLocalizations::of(s).arrangeOwnShippingFailed());
        } else {
            const auction::ReplyOutcome reply = co_await auction::arrangeOwnShipping(*id);
            if (!shown(s))
                co_return;
            if (reply.success) {
                orders::OrderEdit ownShipping;
                // Set on an otherwise empty edit; the order is changed only after the server has
                // agreed.
                ownShipping.movanta = false;
                s->amendOrder(ownShipping);
                s->rebuild();
                TopNotification::success(s, AppLocalizations::of(s).arrangeOwnShippingSuccess());
                s->notifyOrderUpdated();
            } else {
                const QString& message = reply.message;
                TopNotification::error(s, message.isEmpty() ? AppLocalizations::of(s).arrangeOwnShippingFailed() : message);
            }
        }
    } catch (const std::exception&) {
        if (shown(s))
            TopNotification::error(s, AppLocalizations::of(s).arrangeOwnShippingFailed());
    }
    if (!shown(s))
        co_return;
    // Success, refusal, missing id and exception all meet here, so the card gets its button back
    // whichever happened.
    s->bidding().isArrangingOwnShipping = false;
    s->rebuild();
}
