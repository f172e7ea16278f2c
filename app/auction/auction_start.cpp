// The start panel of the driver auction and the assistant's pick among the bids.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "auction/auction_section.h"
#include "auction/auction_ui.h"
#include "auction/values/auction_values.h"
#include "auction/auction_host.h"
#include "orders/values/order_readings.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/auction_api.h"
#include "services/failure_text.h"

namespace od = orderdetails;

using OI = SheetIcon;
using Sheet = AuctionHostPtr;

namespace {

// The gate used after each co_await in this file: s tests false once the host is gone, and
// isShown() covers a host that still exists but is no longer on screen. The order matters, since
// isShown() is only called through a non-null s.
bool shown(const Sheet& s) { return s && s->isShown(); }

// The text before the edit is ignored: the field's new content is derived from the edited text
// alone, so the formatter keeps no state between keystrokes.
NuvexInputFormatter centsFormatter() {
    return [](const QString&, const QString& after) { return auction::centsFieldText(after); };
}

// Builds the input of one rule. With price set, the cents formatter rewrites each edit before it
// counts; without it, as for the bid count, the text gets no formatting here. The controller comes
// from the sheet's bidding state, so what was typed outlives the field when a rebuild replaces it.
NuvexTextField* ruleField(NuvexTextController* controller, const QString& hint, const QString& name, bool price,
                          std::function<void(const QString&)> onChanged) {
    QList<NuvexInputFormatter> formatters;
    if (price)
        formatters << centsFormatter();
    auto* field = new NuvexTextField({.controller = controller,
                                      .hintText = hint,
                                      .keyboardType = NuvexKeyboardType::Number,
                                      .inputFormatters = formatters,
                                      .onChanged = std::move(onChanged)});
    field->setObjectName(name);
    return field;
}

}  // namespace

// A chip counts as selected only when its minutes match and the custom duration is off. With a
// duration of 30 and custom on, the 30 chip is drawn as secondary, so the presets and the custom
// button are never highlighted together.
QWidget* AuctionSection::buildDurationChip(AuctionHost& sheet, int minutes) {
    Sheet s(&sheet);
    const bool selected = minutes == sheet.bidding().auctionDurationMinutes && !sheet.bidding().useCustomDuration;
    auto* chip = new NuvexButton({.label = auction::presetLabel(minutes),
                                  .onPressed = [s, minutes] {
                                      if (!s)
                                          return;
                                      // Both values are written before rebuild(), because the
                                      // redrawn chips read them to decide which one is selected.
                                      // Leaving custom mode here also removes the custom field
                                      // from the panel.
                                      s->bidding().auctionDurationMinutes = minutes;
                                      s->bidding().useCustomDuration = false;
                                      s->rebuild();
                                  },
                                  .isSecondary = !selected,
                                  .width = NuvexButton::unboundedWidth,
                                  .height = 40});
    chip->setObjectName(QStringLiteral("durationChip%1").arg(minutes));
    return chip;
}

// Lays out one rule: icon, title and switch in a row, with the optional input below. The card
// holds no state of its own; onChanged must store the new value and rebuild, as the callers in
// this panel do, or the input won't appear or go away.
QWidget* AuctionSection::buildAuctionSmartCard(AuctionHost& sheet, bool dark, QColor tint, SheetIcon icon,
                                               bool value, std::function<void(bool)> onChanged, const QString& subtitle,
                                               const QString& title, QWidget* input) {
    Q_UNUSED(sheet);
    auto* sw = new NuvexSwitch(value, std::move(onChanged));
    // Each card gives its switch this same name, so the switches can only be told apart through
    // the name the caller sets on the card itself, such as maxBidRule.
    sw->setObjectName(QStringLiteral("ruleSwitch"));
    sw->setAccessibleName(title);
    // A rule that is off is not a fault: grey, not the kit's red.
    sw->setColors(QColor(NuvexSwitch::defaultActive), auctionui::switchOffColor(dark));
    // The last argument weakens the icon's tile for a rule that is off: 0.15 when on, 0.22 * 0.15
    // = 0.033 when off.
    QWidget* head = sheetui::row({auctionui::iconTile(icon, tint, 40, value ? 0.15 : 0.22 * 0.15),
                               auctionui::titleBlock(title, subtitle, dark, 15), sw},
                              12);
    // Index 1 is the title block, between the icon at 0 and the switch at 2. Giving it the stretch
    // pushes the switch to the right edge. Adding a widget in front of the title means changing
    // this index too.
    qobject_cast<QHBoxLayout*>(head->layout())->setStretch(1, 1);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(head);
    // An input handed over for a rule that is off never gets a parent here, so it must be deleted
    // explicitly or it would leak. The start panel avoids that case by passing null while a rule
    // is off.
    if (input && value)
        column->addWidget(input);
    else if (input)
        input->deleteLater();
    return sheetui::card(box, dark);
}

// Builds the whole panel afresh from the bidding state. The switches and duration buttons write to
// that state and call rebuild(), which is how the panel changes shape; the text fields write to it
// without a redraw. Handlers hold s rather than the reference, since they can run after the host
// is gone.
QWidget* AuctionSection::buildStartAuctionUI(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    Sheet s(&sheet);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(sheetui::row({auctionui::iconTile(OI::Box, sheetui::ink(dark), 44),
                                 auctionui::titleBlock(l10n.driverAuction(), l10n.getCompetitiveDeliveryOffers(), dark, 20)},
                                12));
    QWidget* guide = sheetui::column(
        {sheetui::text(l10n.howToUseAuction(), 14, 700, sheetui::ink(dark)),
         auctionui::titleBlock(l10n.auctionStepSetDuration(), l10n.auctionStepSetDurationSubtitle(), dark, 13),
         auctionui::titleBlock(l10n.auctionStepOptionalRules(), l10n.auctionStepOptionalRulesSubtitle(), dark, 13),
         auctionui::titleBlock(l10n.auctionStepStartAndChoose(), l10n.auctionStepStartAndChooseSubtitle(), dark, 13)},
        8);
    column->addWidget(sheetui::card(guide, dark));

    auto* presetsRow = new QWidget;
    auto* presetsLayout = new QHBoxLayout(presetsRow);
    presetsLayout->setContentsMargins(0, 0, 0, 0);
    presetsLayout->setSpacing(8);
    // Equal stretch gives each preset the same width, whatever the length of its label.
    for (int minutes : auction::presets())
        presetsLayout->addWidget(buildDurationChip(sheet, minutes), 1);
    auto* custom = new NuvexButton({.label = l10n.auctionCustomDuration(),
                                    .onPressed = [s] {
                                        if (!s)
                                            return;
                                        // Turning custom on seeds the field with the current
                                        // duration: after picking a 45 minute chip it opens with
                                        // "45". Turning it off leaves auctionDurationMinutes as
                                        // last set, so a typed 50 stays in force, and no chip is
                                        // highlighted unless a preset has that number.
                                        s->bidding().useCustomDuration = !s->bidding().useCustomDuration;
                                        if (s->bidding().useCustomDuration)
                                            s->bidding().customDurationController->setText(QString::number(s->bidding().auctionDurationMinutes));
                                        s->rebuild();
                                    },
                                    .icon = toolkit::Glyph(sheetQIcon(sheet.bidding().useCustomDuration ? OI::Clock : OI::Document)),
                                    .isSecondary = !sheet.bidding().useCustomDuration,
                                    .width = NuvexButton::unboundedWidth,
                                    .height = 40});
    custom->setObjectName(QStringLiteral("customDurationButton"));
    column->addWidget(sheetui::card(sheetui::column({sheetui::text(l10n.auctionDuration(), 14, 700, sheetui::ink(dark)), presetsRow, custom}, 10), dark));

    if (sheet.bidding().useCustomDuration) {
        // The field's text sets the duration at once; no redraw, so typing keeps its focus.
        auto* field = new NuvexTextField({.controller = sheet.bidding().customDurationController,
                                          .hintText = l10n.enterMinutes(),
                                          .keyboardType = NuvexKeyboardType::Number,
                                          .onChanged = [s](const QString& text) {
                                              if (!s)
                                                  return;
                                              // Text that is not a valid duration leaves the last
                                              // valid one in place. Typing 200 against the 5 to
                                              // 180 range passes through 20, so the stored
                                              // duration stays 20 while the field shows 200.
                                              // startAuction therefore reads the field again
                                              // instead of relying on the stored number.
                                              if (const auto v = auction::validDuration(text))
                                                  s->bidding().auctionDurationMinutes = *v;
                                          }});
        field->setObjectName(QStringLiteral("customDurationField"));
        QWidget* card = sheetui::card(sheetui::column({sheetui::text(l10n.customDuration(), 14, 700, sheetui::ink(dark)), field,
                                                 sheetui::text(l10n.range5180Minutes3HoursMax(), 12, 400, sheetui::inkAt(dark, 0.6))},
                                                8),
                                   dark);
        card->setObjectName(QStringLiteral("customDurationCard"));
        column->addWidget(card);
    }

    // Makes the field for a price rule, or null while the rule is off. The lambda captures by
    // reference, which holds because it is called only while this method runs; the field's own
    // callback outlives the method and so copies s, set and controller.
    const auto priceRule = [&](bool enabled, NuvexTextController* controller, const QString& hint, const QString& name,
                               std::function<void(AuctionHost&, std::optional<Money>)> set) -> QWidget* {
        if (!enabled)
            return nullptr;
        // A field of an earlier drawing may still report its text while it goes; only the
        // field the controller shows now counts.
        return ruleField(controller, hint, name, true, [s, set, controller](const QString& text) {
            if (s && controller->text() == text)
                set(*s, auction::readRulePrice(text));
        });
    };
    // Switching a rule off forgets its value, so switching it on again starts empty.
    QWidget* maxCard = buildAuctionSmartCard(
        sheet, dark, sheetui::ink(dark), OI::Dollar, sheet.bidding().maxBidEnabled,
        [s](bool on) {
            if (!s)
                return;
            // The flag, the stored amount and the text are all changed before rebuild(), because
            // the new card takes its switch position and the presence of its field from them.
            s->bidding().maxBidEnabled = on;
            if (!on) {
                s->bidding().maxBidAmount.reset();
                s->bidding().maxBidController->clear();
            }
            s->rebuild();
        },
        l10n.auctionMaxBidPriceSubtitle(), l10n.auctionMaxBidPrice(),
        priceRule(sheet.bidding().maxBidEnabled, sheet.bidding().maxBidController, l10n.auctionMaxBidPlaceholder(), QStringLiteral("maxBidField"),
                  [](AuctionHost& st, std::optional<Money> v) { st.bidding().maxBidAmount = v; }));
    maxCard->setObjectName(QStringLiteral("maxBidRule"));
    QWidget* autoCard = buildAuctionSmartCard(
        sheet, dark, sheetui::kOrange, OI::Warning, sheet.bidding().autoAcceptEnabled,
        [s](bool on) {
            if (!s)
                return;
            s->bidding().autoAcceptEnabled = on;
            if (!on) {
                s->bidding().autoAcceptThreshold.reset();
                s->bidding().autoAcceptController->clear();
            }
            s->rebuild();
        },
        l10n.auctionAutoAcceptSubtitle(), l10n.auctionAutoAccept(),
        priceRule(sheet.bidding().autoAcceptEnabled, sheet.bidding().autoAcceptController, l10n.auctionAutoAcceptPlaceholder(),
                  QStringLiteral("autoAcceptField"),
                  [](AuctionHost& st, std::optional<Money> v) { st.bidding().autoAcceptThreshold = v; }));
    autoCard->setObjectName(QStringLiteral("autoAcceptRule"));
    QWidget* minField = nullptr;
    // The bid count is a plain number, not money, so this field bypasses priceRule and goes
    // without the cents formatter.
    if (sheet.bidding().minBidsEnabled)
        minField = ruleField(sheet.bidding().minBidsController, l10n.auctionMinBidsPlaceholder(), QStringLiteral("minBidsField"), false,
                             [s](const QString& text) {
                                 // This handler checks the rule's switch, where the price fields
                                 // compare the controller's text. A late report from a field whose
                                 // rule has just been switched off thus can't bring the count
                                 // back.
                                 if (s && s->bidding().minBidsEnabled)
                                     s->bidding().minBidsCount = auction::readRuleCount(text);
                             });
    QWidget* minCard = buildAuctionSmartCard(
        sheet, dark, sheetui::kRed, OI::Person, sheet.bidding().minBidsEnabled,
        [s](bool on) {
            if (!s)
                return;
            // The flag must drop before the controller is cleared: should the field report its
            // emptied text, its handler already sees the rule as off and leaves the reset count
            // alone.
            s->bidding().minBidsEnabled = on;
            if (!on) {
                s->bidding().minBidsCount.reset();
                s->bidding().minBidsController->clear();
            }
            s->rebuild();
        },
        l10n.auctionMinBidsSubtitle(), l10n.auctionMinBids(), minField);
    minCard->setObjectName(QStringLiteral("minBidsRule"));
    // This rule has a switch but no value. Its flag is sent with the start request; it is separate
    // from the pick button, which asks for a best bid on demand through runZentoAiPick.
    QWidget* zentoCard = buildAuctionSmartCard(
        sheet, dark, sheetui::ink(dark), OI::Seal, sheet.bidding().zentoPickEnabled,
        [s](bool on) {
            if (!s)
                return;
            s->bidding().zentoPickEnabled = on;
            s->rebuild();
        },
        l10n.zentoAiSubtitle(), l10n.zentoAiSelectBestDriver());
    zentoCard->setObjectName(QStringLiteral("zentoRule"));
    for (QWidget* w : {maxCard, autoCard, minCard, zentoCard})
        column->addWidget(w);

    column->addWidget(sheetui::card(sheetui::row({new SheetIconView(OI::Info, 20, sheetui::kAmber),
                                            auctionui::titleBlock(l10n.howItWorks(), l10n.driversSubmitBidsChooseTheBestOfferAndSave(), dark, 14)},
                                           10),
                                 dark));
    // The task is not awaited: QCoro starts it at once and it carries on after the click handler
    // returns, so startAuction has to report its own failures. isCancellingAuction also marks a
    // start in progress, which is why the start button reads it.
    column->addWidget(auctionui::wideButton(QStringLiteral("startAuctionButton"), l10n.startAuction(),
                                            [s] { if (s) startAuction(s); }, OI::ArrowRight, false, sheet.bidding().isCancellingAuction));

    QWidget* out = sheetui::column({sheetui::sectionLabel(sheet.sheetWidget(), l10n.driverAuction()),
                                 sheetui::card(inner, dark, std::nullopt, 16, 14)},
                                8);
    out->setObjectName(QStringLiteral("startAuctionPanel"));
    return out;
}

// Checks the input, sends the start request, then reloads the auction. The raw pointer is wrapped
// in Sheet first, because the host may go away while the request is pending. It is dereferenced
// untested before the first wait, so callers must pass a live host, as the start button does by
// testing s.
QCoro::Task<void> AuctionSection::startAuction(AuctionHost* sheet) {
    Sheet s(sheet);
    if (s->bidding().useCustomDuration) {
        // The field's text decides here, not the stored minutes, which may still hold an earlier
        // valid value. An invalid text stops the start with a message and leaves the stored
        // duration unchanged.
        const auto v = auction::validDuration(s->bidding().customDurationController->text());
        if (!v) {
            TopNotification::error(s, AppLocalizations::of(s).pleaseEnterAValidDurationBetween5And180Mi());
            co_return;
        }
        s->bidding().auctionDurationMinutes = *v;
    }
    // A rule that is switched on must hold a value that makes sense; none is dropped unseen.
    const auction::RuleInputs rules{s->bidding().maxBidEnabled, s->bidding().maxBidAmount, s->bidding().autoAcceptEnabled, s->bidding().autoAcceptThreshold,
                                    s->bidding().minBidsEnabled, s->bidding().minBidsCount};
    if (const std::optional<QString> problem = auction::ruleProblem(rules)) {
        TopNotification::error(s, *problem);
        co_return;
    }
    // Set only after the checks, so their early returns have nothing to undo. From here on, each
    // path that ends with the sheet still shown reaches the reset at the bottom, and that includes
    // the caught failures.
    s->bidding().isCancellingAuction = true;
    s->rebuild();
    bool started = false;
    try {
        const auto id = s->orderId();
        // A missing id is thrown so that it ends in the catch below like other failures. The buyer
        // sees the general start error there, not this text.
        if (!id)
            throw std::runtime_error("Invalid order ID");
        // Each rule travels as an optional that stays empty while its switch is off, so the
        // request carries no value for it.
        std::optional<qint64> minBids;
        if (s->bidding().minBidsEnabled && s->bidding().minBidsCount)
            minBids = *s->bidding().minBidsCount;
        std::optional<Money> maxBid;
        if (s->bidding().maxBidEnabled)
            maxBid = s->bidding().maxBidAmount;
        std::optional<Money> autoAccept;
        if (s->bidding().autoAcceptEnabled)
            autoAccept = s->bidding().autoAcceptThreshold;
        const int minutes = s->bidding().auctionDurationMinutes;
        const bool pick = s->bidding().zentoPickEnabled;
        auction::AuctionStart reply =
            co_await auction::startAuction(*id, minutes, maxBid, autoAccept, pick, minBids);
        if (!shown(s))
            co_return;
        if (reply.outcome.success) {
            // Raised before the rest of the success path, so that an exception from the reload
            // reaches the catch with it already set.
            started = true;
            s->bidding().auction = std::move(reply.auction);
            // Cleared here as well as at the end, because the reload below is awaited and the
            // rebuilt view would otherwise show the busy state until it finished.
            s->bidding().isCancellingAuction = false;
            s->rebuild();
            TopNotification::success(s, AppLocalizations::of(s).auctionStartedDriversCanNowSubmitBids());
            co_await loadAuction(s);
        } else {
            // A malformed error has no text to show, so it goes to the catch and its general
            // message. A readable one is shown through replyFailure, with the failed-to-start text
            // as the fallback.
            if (reply.outcome.errorMalformed)
                throw std::runtime_error("error is not a text");
            TopNotification::error(s, auctionui::replyFailure(reply.outcome.errorText.value_or(QString()),
                                                              AppLocalizations::of(s).failedToStartAuction()));
        }
    } catch (const std::exception&) {
        // Once the backend has started the auction it runs: the sheet shows it rather than a
        // start failure.
        if (shown(s) && !started)
            TopNotification::error(s, AppLocalizations::of(s).errorStartingAuction());
    }
    // Checked again because the reload is a second wait during which the sheet may have closed.
    // After a successful start the reset below merely repeats the earlier one.
    if (!shown(s))
        co_return;
    s->bidding().isCancellingAuction = false;
    s->rebuild();
}

// ---- assistant pick -------------------------------------------------------------------------------

QWidget* AuctionSection::buildZentoAiButton(AuctionHost& sheet, bool dark) {
    // Label and busy state both come from isRunningZentoPick, so the button changes only when the
    // sheet is rebuilt after that flag changes, as runZentoAiPick does at its start and end.
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    Sheet s(&sheet);
    return auctionui::wideButton(QStringLiteral("zentoPickButton"),
                                 sheet.bidding().isRunningZentoPick ? l10n.zentoAiAnalysing() : l10n.zentoAiSelectBestDriver(),
                                 [s, dark] { if (s) runZentoAiPick(s, dark); }, OI::Seal, false, sheet.bidding().isRunningZentoPick);
}

namespace {

// One figure of the recommendation, with the icon above its text. The name goes on the label
// rather than the card, so a lookup by name finds the text itself. The icon is centred through the
// column's layout, the label through its own alignment.
QWidget* statChip(SheetIcon icon, const QString& text, const QColor& color, bool dark, const QString& name) {
    QLabel* label = sheetui::text(text, 13, 700, sheetui::ink(dark));
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    auto* iconView = new SheetIconView(icon, 18, color);
    QWidget* col = sheetui::column({iconView, label}, 4);
    qobject_cast<QVBoxLayout*>(col->layout())->setAlignment(iconView, Qt::AlignHCenter);
    return sheetui::card(col, dark, sheetui::tint(color, 0.10), 12, 8);
}

}  // namespace

// Asks the backend for the best bid, shows it in a bottom sheet and acts on the buyer's answer.
// The running flag is set before the request and stays set while the recommendation is open, so
// the button keeps its analysing label until a choice is made or the sheet is dismissed.
QCoro::Task<void> AuctionSection::runZentoAiPick(AuctionHost* sheet, bool dark) {
    Sheet s(sheet);
    s->bidding().isRunningZentoPick = true;
    s->rebuild();
    try {
        const auto id = s->orderId();
        if (!id)
            throw std::runtime_error("Invalid order ID");
        const auction::BestBidReply reply = co_await auction::pickBestBid(*id);
        if (!shown(s))
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(s);
        if (reply.outcome.success) {
            // A success without a bid leaves nothing to recommend, so it is treated as a failure
            // and reported by the catch below.
            if (!reply.bestBid)
                throw std::runtime_error("no best bid in the reply");
            const auction::Bid bid = *reply.bestBid;
            QWidget* page = auctionui::sheetPage(dark, QStringLiteral("zentoRecommendationSheet"));
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(20, 20, 20, 20);
            column->setSpacing(12);
            column->addWidget(sheetui::row({auctionui::iconTile(OI::Seal, sheetui::ink(dark), 44, 1.0),
                                         auctionui::titleBlock(l10n.zentoAiRecommendation(), l10n.zentoAiBestPriceBestRating(), dark, 18)},
                                        12));
            QString name = bid.driverName;
            if (name.isEmpty())
                name = l10n.driver();

            QLabel* nameLabel = sheetui::text(name, 16, 700, sheetui::ink(dark));
            nameLabel->setObjectName(QStringLiteral("zentoDriverName"));
            // The score is inserted as text by replacing the {score} placeholder in the translated
            // string, so each translation must keep that placeholder. A bid without a score shows
            // a dash.
            QWidget* badge = sheetui::pill(l10n.t(QStringLiteral("score_value"))
                                            .replace(QStringLiteral("{score}"), bid.aiScore.value_or(QStringLiteral("—"))),
                                        sheetui::ink(dark));
            badge->setObjectName(QStringLiteral("zentoScore"));
            QWidget* nameRow = sheetui::row({new SheetIconView(OI::Person, 20, sheetui::ink(dark)), nameLabel, badge}, 8);
            qobject_cast<QHBoxLayout*>(nameRow->layout())->setStretch(1, 1);

            // A bid without a rating shows a dash rather than 0, which would read as a bad rating.
            QWidget* chips = sheetui::row(
                {statChip(OI::Dollar, s->formatCurrency(bid.price()), sheetui::ink(dark),
                          dark, QStringLiteral("zentoPrice")),
                 statChip(OI::Seal, bid.rating ? QString::number(*bid.rating) : QStringLiteral("–"), sheetui::kOrange, dark,
                          QStringLiteral("zentoRating")),
                 statChip(OI::Shield,
                          l10n.deliveriesCount(bid.deliveries),
                          sheetui::ink(dark), dark, QStringLiteral("zentoDeliveries"))},
                8);
            // The bound must match the number of chips in the row above; a chip added there
            // without raising it would not share the width equally.
            for (int i = 0; i < 3; ++i)
                qobject_cast<QHBoxLayout*>(chips->layout())->setStretch(i, 1);
            column->addWidget(sheetui::card(sheetui::column({nameRow, chips, sheetui::text(l10n.zentoAiPriceRatingWeight(), 12, 400, sheetui::inkAt(dark, 0.6))}, 10),
                                         dark, sheetui::tint(sheetui::ink(dark), 0.10)));
            // The two buttons close the page with a short word as its result, and that word comes
            // back from the awaited show() below. Both strings must match the comparisons made
            // there.
            column->addWidget(auctionui::wideButton(QStringLiteral("zentoAcceptButton"), l10n.acceptDriver(),
                                                    [page] { auctionui::closeWith(page, QVariant(QStringLiteral("accept"))); }, OI::Check));
            column->addWidget(auctionui::wideButton(QStringLiteral("zentoViewAllButton"), l10n.zentoAiViewAllBids(),
                                                    [page] { auctionui::closeWith(page, QVariant(QStringLiteral("all"))); }, std::nullopt, true));
            column->addStretch(1);
            // The coroutine waits here until the page closes. Closing it without a button gives no
            // result, so picked stays empty and neither follow-up runs. If the host is no longer
            // shown by then, control drops to the last check, which returns without touching it.
            const toolkit::PageResult choice = co_await NuvexBottomSheet::show(page, s);
            if (shown(s)) {
                const QString picked = choice ? choice->toString() : QString();
                // The flag is cleared before the follow-up starts, because acceptBid is not
                // awaited: this coroutine ends at once while the acceptance goes on with its own
                // copy of the bid.
                s->bidding().isRunningZentoPick = false;
                s->rebuild();
                if (picked == u"accept")
                    acceptBid(s, bid);
                else if (picked == u"all")
                    showBidsBottomSheet(*s, dark);
                co_return;
            }
        } else {
            if (reply.outcome.errorMalformed)
                throw std::runtime_error("error is not a text");
            TopNotification::error(s, auctionui::replyFailure(reply.outcome.errorText.value_or(QString()), l10n.zentoAiNoDriver()));
        }
    } catch (const std::exception& e) {
        // Unlike startAuction, which shows a fixed message, this passes the exception through
        // userFailureText and puts the result into the error shown.
        if (shown(s))
            TopNotification::error(s, AppLocalizations::of(s).zentoAiError(userFailureText(e, QString(), AppLocalizations::of(s))));
    }
    if (!shown(s))
        co_return;
    // Reached after a refused or failed pick; the path through the recommendation sheet has
    // already reset the flag and returned.
    s->bidding().isRunningZentoPick = false;
    s->rebuild();
}
