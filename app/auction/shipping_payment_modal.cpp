// Paying the shipping when a bid is accepted: the method choice, the new card and bank sheets,
// and the common end that confirms the bid and asks for the invoice e-mail.

#include <memory>
#include <stdexcept>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "auction/auction_section.h"
#include "auction/auction_ui.h"
#include "auction/values/auction_values.h"
#include "checkout/card_widgets.h"
#include "auction/auction_host.h"
#include "orders/values/order_readings.h"
#include "auction/shipping_payment_sheets.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "utils/money_display.h"
#include "services/api_service.h"
#include "services/shipping_api.h"
#include "toolkit/interactive_widget.h"
#include "services/waiting.h"

using OI = SheetIcon;
using Sheet = AuctionHostPtr;

namespace {

// Tells whether the order sheet can still be worked on; a null pointer counts as not shown. The
// coroutines below ask this again after a co_await, because the order sheet can be closed while a
// reply is on its way, and stop if it says no.
bool shown(const Sheet& s) { return s && s->isShown(); }

// The given time goes through AuctionSection::scaledMs first, so the 2000 passed below is a
// nominal length and the real wait follows that scale.
QCoro::Task<void> pause(int ms) {
    waiting::Pause wait(std::chrono::milliseconds(AuctionSection::scaledMs(ms)), nullptr);
    co_await wait;
}

// A null QString counts as empty as well, so a field that was never set also gives the fallback.
QString orText(const QString& t, const QString& fallback) { return t.isEmpty() ? fallback : t; }

// The frame drawn over a selected saved card or account; its tick sits left of the default badge
// in the card's top row, so that it never covers it.
class SelectionFrame : public QWidget {
public:
    // The picture is only looked at to place the tick. It is a sibling of this frame, and the tile
    // that is the parent of both deletes them together, so the plain pointer stays valid as long
    // as the frame is painted.
    SelectionFrame(QWidget* parent, QWidget* picture) : QWidget(parent), m_picture(picture) {
        setObjectName(QStringLiteral("selectionFrame"));
        // The frame covers the whole tile; without this it would take the taps meant for the tile
        // below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The check mark's disc, beside the picture's default badge rather than over it.
    QRectF tickRect() const { return tickBesideDefaultBadge(m_picture, width(), 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 153), 2));
        p.setBrush(Qt::NoBrush);
        // A pen 2 wide is drawn half on each side of its path. Moving the path in by 1 keeps the
        // whole stroke inside the widget: at a width of 300 the path runs from 1 to 299 and the
        // stroke reaches exactly 0 and 300. Without it the outer half would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
        const QRectF disc = tickRect();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        // Four taken off each side of a disc of 22 leave 14, the size given for the check. Whoever
        // changes the 22 in tickRect() has to change these two numbers with it.
        paintSheetIcon(p, disc.adjusted(4, 4, -4, -4), 14, OI::Check, Qt::black);
    }

private:
    QWidget* m_picture;
};

// A tappable saved card or account, named as it reads ("VISA •••• 4242"); one choice of several,
// framed and checked while selected.
class SelectionTile : public toolkit::InteractiveWidget {
public:
    // Adding the picture to the layout makes it a child of the tile, so the tile owns it. The
    // selected state is fixed here and has no setter: a new choice makes
    // ShippingPaymentChoiceSheet::rebuild() create new tiles instead of changing the old ones.
    SelectionTile(QWidget* visual, const QString& name, bool selected, std::function<void()> onTap) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(visual);
        // Taps pass through the picture and land on the tile, which is the widget that emits
        // tapped.
        visual->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(this, &toolkit::InteractiveWidget::tapped, this, [fn = std::move(onTap)] { fn(); });
        setProperty("selected", selected);
        setAccessibleName(name);
        NuvexAccessibility::setRole(this, QAccessible::RadioButton);
        NuvexAccessibility::setChecked(this, selected);
        if (selected) {
            // The frame is created only for a selected tile and is kept out of the layout, where
            // it would be placed below the picture instead of over it. That is why resizeEvent()
            // has to size it by hand.
            m_frame = new SelectionFrame(this, visual);
            m_frame->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        toolkit::InteractiveWidget::resizeEvent(e);
        if (m_frame) {
            // The geometry must be set before tickRect() is read, since the tick's place is
            // computed from the frame's own width.
            m_frame->setGeometry(rect());
            // Where the mark is drawn, for a look from outside (tests, accessibility checks).
            m_frame->setProperty("tickRect", m_frame->tickRect());
        }
    }

private:
    SelectionFrame* m_frame = nullptr;
};

}  // namespace

// ---- choice sheet ----------------------------------------------------------------------------------

ShippingPaymentChoiceSheet::ShippingPaymentChoiceSheet(AuctionHost* order, bool dark, auction::Bid bid, QString incoterm,
                                                       Money amount, QList<auction::ShippingMethod> savedMethods, bool termsOffered, QWidget* parent)
    : QWidget(parent), m_order(order), m_dark(dark), m_bid(std::move(bid)), m_incoterm(std::move(incoterm)), m_amount(amount),
      m_termsOffered(termsOffered) {
    // Sorts the saved methods into one list per kind, keeping their given order within each. Both
    // spellings of a kind land in the same list, so "sepa" and "sepa_debit" are shown alike, and a
    // method of another type is left out of the sheet. The lists have to be filled before
    // rebuild(), which draws from them.
    setObjectName(QStringLiteral("shippingPaymentChoiceSheet"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    setPalette(pal);
    for (const auction::ShippingMethod& m : savedMethods) {
        const QString& type = m.type;
        if (type == u"card")
            m_cards << m;
        else if (type == u"sepa" || type == u"sepa_debit")
            m_sepa << m;
        else if (type == u"ach" || type == u"us_bank_account")
            m_ach << m;
        else if (type == u"wire")
            m_wire << m;
    }
    // With a saved card the sheet opens ready to confirm: the first card of the list is selected,
    // whatever its default flag says. Key and record are set together, because confirm() needs
    // both for a saved method. With no card, both keep their initial values.
    if (!m_cards.isEmpty()) {
        m_chosen = QStringLiteral("saved_card");
        m_selected = m_cards.first();
    }
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The one place where a tap changes the choice. The key names the kind and the record says which
// saved method of that kind; the rows made by option() pass no record, which clears an earlier
// one. The whole body is then drawn again, so that tiles, rows and the button's label agree with
// the new choice.
void ShippingPaymentChoiceSheet::choose(const QString& key, std::optional<auction::ShippingMethod> saved) {
    m_chosen = key;
    m_selected = std::move(saved);
    rebuild();
}

// Builds one row for paying with something not saved yet. The key is what confirm() later
// compares, so a new row also needs its branch there. The icon comes as an int and is turned back
// into a SheetIcon here.
QWidget* ShippingPaymentChoiceSheet::option(const QString& key, const QColor& accent, int icon, const QString& title, const QString& subtitle) {
    const QString t = auction::normalizeSheetLabel(title);
    QString sub = auction::normalizeSheetLabel(subtitle);
    // A subtitle that only repeats the title is dropped, whatever its case: "Wire transfer" under
    // "Wire Transfer" would leave the title alone.
    if (sub.compare(t, Qt::CaseInsensitive) == 0)
        sub.clear();
    const bool chosen = m_chosen == key;
    // The row's callback holds a guarded pointer, so a tap delivered after the sheet is gone does
    // nothing.
    QPointer<ShippingPaymentChoiceSheet> self(this);
    QWidget* trailing = chosen ? new SheetIconView(OI::CheckCircle, 22, accent) : nullptr;
    auto* row = new sheetui::InfoRow(m_dark, SheetIcon(icon), accent, t, sub, trailing, [self, key] {
        if (self)
            self->choose(key);
    });
    row->setObjectName(QStringLiteral("option_") + key);
    row->setProperty("chosen", chosen);
    // One way to pay of several, the chosen one checked.
    NuvexAccessibility::setRole(row, QAccessible::RadioButton);
    NuvexAccessibility::setChecked(row, chosen);
    // Only the chosen row gets a background tint of its own accent; the others pass no colour and
    // leave the background to the card.
    return sheetui::card(row, m_dark, chosen ? std::optional<QColor>(sheetui::tint(accent, 0.10)) : std::nullopt, 12, 6);
}

void ShippingPaymentChoiceSheet::rebuild() {
    // The tap that leads here usually comes from a widget inside the old body, so deleting it at
    // once would destroy the sender while its signal is still running. It is hidden now, which
    // takes it out of the layout's space, and deleted when control is back in the event loop.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_dark;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 40);
    column->setSpacing(12);
    column->addWidget(sheetui::row({auctionui::iconTile(OI::Box, sheetui::ink(dark), 44),
                                 auctionui::titleBlock(l10n.payShippingCost(), l10n.selectAPaymentMethod(), dark, 20)},
                                12));
    // The order's own currency format is used while there is an order, else the plain dollar form.
    // The same text serves the total and the pay button, so the two cannot differ.
    const QString formatted = m_order ? m_order->formatCurrency(m_amount) : m_amount.formatUsd();
    QLabel* total = sheetui::text(formatted, 22, 800, sheetui::ink(dark));
    total->setObjectName(QStringLiteral("choiceTotal"));
    QWidget* chip = sheetui::pill(m_incoterm.toUpper(), sheetui::ink(dark));
    chip->setObjectName(QStringLiteral("choiceIncoterm"));
    // The driver as the other auction sheets name them: the display name, else the user name, else "Driver".
    QLabel* driverName = sheetui::text(m_bid.driverName.isEmpty() ? l10n.driver() : m_bid.driverName, 14, 600, sheetui::ink(dark));
    driverName->setObjectName(QStringLiteral("choiceDriver"));
    // The label takes all the spare width, which pushes the value to the right edge. The lambda
    // captures by reference and is used only within this call.
    const auto summaryRow = [&](const QString& label, QWidget* value) {
        auto* w = new QWidget;
        auto* r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->addWidget(sheetui::text(label, 13, 500, sheetui::inkAt(dark, 0.6)), 1);
        r->addWidget(value);
        return w;
    };
    column->addWidget(sheetui::card(sheetui::column({summaryRow(l10n.totalAmount(), total), sheetui::hairline(dark),
                                               summaryRow(QStringLiteral("Incoterm"), chip), summaryRow(l10n.driver(), driverName)},
                                              8),
                                 dark));
    QPointer<ShippingPaymentChoiceSheet> self(this);
    // The heading and the tiles appear only if at least one list has an entry; otherwise the sheet
    // starts with the ways to pay that need a form.
    if (!m_cards.isEmpty() || !m_sepa.isEmpty() || !m_ach.isEmpty() || !m_wire.isEmpty()) {
        column->addWidget(sheetui::text(l10n.savedPaymentMethods(), 12, 700, sheetui::inkAt(dark, 0.55)));
        const auto tile = [&](QWidget* visual, const QString& key, const auction::ShippingMethod& record) {
            // All saved cards share the key "saved_card", so the key alone would frame every one
            // of them. The record's id picks the one: with cards a and b and b selected, only the
            // tile of b passes both tests.
            const bool selected = m_chosen == key && m_selected && m_selected->id == record.id;
            // Read as the checkout reads a saved method: "VISA •••• 4242".
            QString name;
            if (const auto* card = qobject_cast<const CreditCardWidget*>(visual))
                name = card->brandLabel() + QStringLiteral(" •••• ") + card->last4();
            else if (const auto* account = qobject_cast<const BankAccountWidget*>(visual))
                name = account->typeLabel() + QStringLiteral(" •••• ") + account->last4();
            // Key and record are captured as copies, since the tap comes long after this loop and
            // the references given to the lambda are gone. The record goes to choose() together
            // with the key, so that confirm() finds its id.
            auto* t = new SelectionTile(visual, name, selected, [self, key, record] {
                if (self)
                    self->choose(key, record);
            });
            t->setObjectName(QStringLiteral("savedTile_") + key);
            column->addWidget(t);
        };
        for (const auction::ShippingMethod& r : std::as_const(m_cards)) {
            tile(new CreditCardWidget(orText(r.cardBrand, QStringLiteral("card")), orText(r.cardLast4, QStringLiteral("????")),
                                      r.cardExpMonth, r.cardExpYear, r.isDefault || r.isDefaultCamel, QString()),
                 QStringLiteral("saved_card"), r);
        }
        const auto last4 = [](const auction::ShippingMethod& r, const QString& first) {
            return orText(first.isEmpty() ? r.last4 : first, QStringLiteral("????"));
        };
        for (const auction::ShippingMethod& r : std::as_const(m_sepa)) {
            tile(new BankAccountWidget(QStringLiteral("sepa"), last4(r, r.ibanLast4), r.accountHolderName, std::nullopt, r.isDefault),
                 QStringLiteral("saved_sepa"), r);
        }
        for (const auction::ShippingMethod& r : std::as_const(m_ach)) {
            tile(new BankAccountWidget(QStringLiteral("ach"), last4(r, r.accountNumberLast4), r.accountHolderName, r.routingNumber,
                                       r.isDefault),
                 QStringLiteral("saved_ach"), r);
        }
        for (const auction::ShippingMethod& r : std::as_const(m_wire)) {
            // A wire account is known by its SWIFT code if it has one, else by its routing number.
            const QString code = r.swiftBic.isEmpty() ? r.routingNumber : r.swiftBic;
            tile(new BankAccountWidget(QStringLiteral("wire"), last4(r, r.accountNumberLast4), r.accountHolderName, code, r.isDefault),
                 QStringLiteral("saved_wire"), r);
        }
    }
    const auto heading = [&](const QString& t) { column->addWidget(sheetui::text(t, 12, 700, sheetui::inkAt(dark, 0.55))); };
    heading(l10n.instantPayment());
    column->addWidget(option(QStringLiteral("card"), sheetui::kBlue, int(OI::Card), l10n.creditOrDebitCard(), l10n.visaMastercardAmex()));
    heading(l10n.bankTransfer());
    column->addWidget(option(QStringLiteral("sepa"), sheetui::kBlue, int(OI::Building), l10n.sepaDirectDebit(), l10n.bankAccount13Days()));
    column->addWidget(option(QStringLiteral("ach"), sheetui::kGreen, int(OI::Dollar), l10n.achDirectDebit(), l10n.businessDaysLowerFees()));
    column->addWidget(option(QStringLiteral("wire"), sheetui::kOrange, int(OI::Arrows), l10n.wireTransfer(), l10n.sameOrNextBusinessDay()));
    // Terms only for an account the server has enabled for them; others would be refused after the form.
    if (m_termsOffered) {
        heading(l10n.paymentTermsB2b());
        column->addWidget(option(QStringLiteral("net_30"), sheetui::kAmber, int(OI::Calendar), l10n.net30(), l10n.payWithin30DaysBusinessOnly()));
        column->addWidget(option(QStringLiteral("net_60"), sheetui::kDarkOrange, int(OI::Calendar), l10n.net60(), l10n.payWithin60DaysBusinessOnly()));
    }
    // With terms nothing is paid now, so the button speaks of accepting them; each other choice,
    // the saved methods included, names the amount.
    const QString label = m_chosen == u"net_30"   ? l10n.acceptNet30Terms()
                          : m_chosen == u"net_60" ? l10n.acceptNet60Terms()
                                                  : l10n.payAmount(formatted);
    column->addWidget(auctionui::wideButton(QStringLiteral("choiceConfirmButton"), label, [self] { if (self) self->confirm(); }));
    QWidget* footer = sheetui::row({new SheetIconView(OI::Shield, 14, sheetui::inkAt(dark, 0.5)),
                                 sheetui::text(l10n.paymentsSecuredByStripe(), 12, 500, sheetui::inkAt(dark, 0.5))},
                                6);
    column->addWidget(footer, 0, Qt::AlignHCenter);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // QScrollArea makes its content fill its own background, so the content needs the sheet's
    // surface colour too; the palette set in the constructor colours only the area around it.
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    content->setPalette(pal);
    scroll->setWidget(content);
    m_body = scroll;
    m_root->addWidget(scroll);
}

// Leaves the sheet for the next step: a saved method is charged directly, a new one opens its
// entry sheet, and terms open the business form. If the order is no longer shown, nothing happens.
void ShippingPaymentChoiceSheet::confirm() {
    Sheet order(m_order);
    if (!shown(order))
        return;
    // Everything needed later is copied before closeWith(this), so that no member has to be read
    // from a sheet that is being closed.
    const auction::Bid bid = m_bid;
    const Money amount = m_amount;
    const bool dark = m_dark;
    if (m_chosen.startsWith(u"saved_")) {
        // A saved key without its record gives no id to charge, so the sheet stays open and
        // nothing is sent.
        if (!m_selected)
            return;
        const QString id = m_selected->id;
        // The charge names the method's own kind: saved_card charges a "card", saved_sepa a "sepa".
        const QString type = m_chosen.mid(6);
        auctionui::closeWith(this);
        AuctionSection::processShippingPayment(order, bid, amount, {type, id});
        return;
    }
    // Copied for the same reason as the values above: the comparisons below run after the sheet
    // has been closed.
    const QString chosen = m_chosen;
    auctionui::closeWith(this);
    if (chosen == u"card")
        AuctionSection::showCardPaymentSheetForShipping(*order, dark, bid, amount);
    else if (chosen == u"sepa")
        AuctionSection::showSepaPaymentSheetForShipping(*order, dark, bid, amount);
    else if (chosen == u"ach")
        AuctionSection::showAchPaymentSheetForShipping(*order, dark, bid, amount);
    else if (chosen == u"wire")
        AuctionSection::showWirePaymentSheetForShipping(*order, dark, bid, amount);
    else if (chosen == u"net_30" || chosen == u"net_60")
        AuctionSection::showBusinessInfoSheetForShipping(*order, bid, dark,
                                                         chosen == u"net_30" ? QStringLiteral("payment_30_days") : QStringLiteral("payment_60_days"),
                                                         amount);
}

// Loads what the choice sheet needs behind a loading sheet, then shows it. A failed request only
// makes the choice smaller and never stops the flow. Bid and incoterm are taken by value, because
// the coroutine goes on after the caller's own variables may be gone.
QCoro::Task<void> AuctionSection::showShippingPaymentModal(AuctionHost* sheet, auction::Bid bid, QString incoterm, Money amount) {
    Sheet s(sheet);
    const bool dark = s->isDark();
    // Held through a QPointer, since the loading sheet may be deleted while the replies are
    // awaited.
    QPointer<QWidget> loading = auctionui::openLoadingSheet(s, dark);
    QList<auction::ShippingMethod> methods;
    try {
        methods = co_await shipping::fetchSavedMethods();
        // An empty answer is asked for once more after a pause, then accepted as it is, so an
        // account with nothing saved waits for two requests. A request that throws goes straight
        // to the handler: a failure of the first one skips the pause and the second try.
        if (methods.isEmpty()) {
            co_await pause(2000);
            methods = co_await shipping::fetchSavedMethods();
        }
    } catch (const std::exception&) {
        // Not shown: the sheet offers what was loaded.
    }
    if (!shown(s))
        co_return;
    bool termsOffered = false;
    // Caught apart from the saved methods, so that a failure here does not lose the list already
    // loaded.
    try {
        termsOffered = co_await shipping::fetchTermsOffered();
    } catch (const std::exception&) {
        // Not known: terms are not offered.
    }
    if (!shown(s))
        co_return;
    auctionui::closeWith(loading);
    if (!shown(s))
        co_return;
    auto* choice = new ShippingPaymentChoiceSheet(s, dark, bid, incoterm, amount, methods, termsOffered);
    NuvexSheetOptions sheetOptions{.isDismissible = true, .maxHeight = 0.9};
    co_await NuvexBottomSheet::show(choice, s, sheetOptions);
}

// The common end for saved and newly typed methods. The order of steps matters: the bid is
// accepted first, then the shipping is charged unless acceptance has settled it, then the invoice
// e-mail is asked for, and finishAcceptance() closes the flow with the result. A refused bid ends
// it before any charge.
QCoro::Task<void> AuctionSection::processShippingPayment(AuctionHost* sheet, auction::Bid bid, Money amount,
                                                         ShippingPayment payment) {
    Q_UNUSED(amount);  // the backend charges the order's own shipping cost
    Sheet s(sheet);
    if (!shown(s))
        co_return;
    QPointer<QWidget> loading = auctionui::openLoadingSheet(s, s->isDark());
    const bool accepted = co_await sendBidAcceptance(s, bid);
    if (!shown(s))
        co_return;
    auctionui::closeWith(loading);
    if (!accepted)
        co_return;  // the refusal is shown; nothing is charged
    // The backend may have charged the shipping itself on acceptance; then nothing is charged twice.
    const QString status = s->delivery().shippingPaymentStatus.value_or(QString());
    // Read only after the acceptance, which can have changed the status. With "paid", "deferred"
    // or "seller_pays" chargeShipping() is not called; any other status, or none at all, leads to
    // the charge, and its result becomes settled.
    bool settled = status == u"paid" || status == u"deferred" || status == u"seller_pays";
    if (!settled)
        settled = co_await chargeShipping(s, payment.type, payment.methodId);
    if (!shown(s))
        co_return;
    // Only a missing status is filled in. One that is already there, whatever its text, is kept,
    // so this does not overwrite what is known about the delivery.
    if (!settled && !s->delivery().shippingPaymentStatus) {
        // The buyer still owes it: the status row offers "Pay Driver Now".
        s->delivery().shippingPaymentStatus = QStringLiteral("pending");
        s->rebuild();
    }
    try {
        // The e-mail is asked for even when the charge did not go through, but the buyer is told
        // about it only if the sending succeeded and the shipping is settled. Without an order id
        // the step is skipped.
        if (const auto id = s->orderId()) {
            const auction::ReplyOutcome reply = co_await shipping::sendInvoiceEmail(*id);
            if (!shown(s))
                co_return;
            if (reply.success && settled)
                TopNotification::info(s, AppLocalizations::of(s).invoiceSentToEmail());
        }
    } catch (const std::exception&) {
        // The invoice e-mail is a courtesy; its failure is not shown.
    }
    if (!shown(s))
        co_return;
    // A failed charge keeps the sheet open on the status row and its "Pay Driver Now".
    finishAcceptance(s, settled);
}

// ---- new card and bank account ------------------------------------------------------------------------

namespace {

// One input of an entry sheet. The sheets below fill it by position, so the order of the members
// matters, and a new one belongs at the end with a default value, as valueFormatters has.
struct FieldSpec {
    QString label;
    QString hint;
    std::optional<toolkit::Glyph> icon;
    NuvexKeyboardType keyboard = NuvexKeyboardType::Text;
    NuvexCapitalization caps = NuvexCapitalization::None;
    // These work on the plain text before and after an edit, while valueFormatters get the whole
    // editing value. The security code uses the first kind, the card number and expiry the second.
    QList<NuvexInputFormatter> formatters;
    // Serves as the widget's object name, as the key in EntrySheet::controllers and as the key in
    // Typed. It has to be unique within a sheet and match the string that the sheet's save
    // function looks up; a misspelt key gives an empty value, not an error.
    QString name;
    QList<NuvexValueFormatter> valueFormatters{};
};

using Typed = QHash<QString, QString>;
// Saves what was typed as a payment method of the buyer and gives the charge to make with it.
using SaveTyped = std::function<QCoro::Task<AuctionSection::ShippingPayment>(Typed typed)>;

// The saved method's id, or the backend's sentence as the failure.
QString methodIdOrThrow(const auction::SavedMethodReply& reply, const QString& fallback) {
    // Success without an id counts as a failure too, because there would be nothing to charge. The
    // reason is taken from message, then from error, then from the fallback: an empty message with
    // the error "Card declined" throws "Card declined".
    if (reply.outcome.success && !reply.methodId.isEmpty())
        return reply.methodId;
    QString text = reply.outcome.message;
    if (text.isEmpty())
        text = reply.outcome.error;
    if (text.isEmpty())
        throw ApiException(fallback);
    throw ApiException(text, 0, true);
}

// Holds what openEntrySheet() builds and payWithTyped() needs. The controllers and the button are
// children of this sheet, so the plain pointers are valid exactly as long as it lives; check the
// QPointer to the sheet before using them after a wait.
class EntrySheet : public QWidget {
public:
    using QWidget::QWidget;
    QHash<QString, NuvexTextController*> controllers;
    NuvexButton* pay = nullptr;
    // True from the tap on pay until the save has answered. A second tap in that time returns at
    // once, so the method is not saved and charged twice.
    bool saving = false;
};

// Saves the typed method, then hands over to processShippingPayment(). All parameters are values,
// since the tap handler that starts it does not wait for it. The save function stays in this
// coroutine's frame while its own task is awaited.
QCoro::Task<void> payWithTyped(QPointer<EntrySheet> page, Sheet s, auction::Bid bid, Money amount, SaveTyped save) {
    if (!page || page->saving || !shown(s))
        co_return;
    // The texts are read before the first wait, so later typing does not change what is sent.
    // Spaces around them are trimmed here, and the save functions can test for empty fields
    // directly.
    Typed typed;
    for (auto it = page->controllers.cbegin(); it != page->controllers.cend(); ++it)
        typed.insert(it.key(), it.value()->text().trimmed());
    page->saving = true;
    NuvexButtonParams busy = page->pay->params();
    busy.isLoading = true;
    page->pay->setParams(busy);
    // Stays empty if save throws, and that alone marks the failure. The sentence in failure may be
    // empty as well, in which case a general text is shown.
    std::optional<AuctionSection::ShippingPayment> payment;
    QString failure;
    try {
        payment = co_await save(typed);
    } catch (const std::exception& e) {
        failure = auctionui::failureSentence(e);
    }
    // If the buyer has closed the entry sheet meanwhile, the flow ends here: the method may have
    // been saved, but the bid is not accepted and nothing is charged.
    if (!page || !shown(s))
        co_return;
    page->saving = false;
    if (!payment) {
        // The sheet stays with what was typed, so the buyer can correct it.
        NuvexButtonParams idle = page->pay->params();
        idle.isLoading = false;
        page->pay->setParams(idle);
        TopNotification::error(s, failure.isEmpty() ? AppLocalizations::of(s).t(QStringLiteral("payment_details_not_saved")) : failure);
        co_return;
    }
    // The entry sheet is closed before the payment starts, because processShippingPayment() opens
    // a loading sheet of its own.
    auctionui::closeWith(page);
    co_await AuctionSection::processShippingPayment(s, bid, amount, *payment);
}

// Builds and shows an entry sheet from its rows: each inner list is one line, with its fields side
// by side, so the card sheet puts expiry and security code together. The page is returned so that
// the caller can still reach its controllers.
EntrySheet* openEntrySheet(AuctionHost& sheet, bool dark, const auction::Bid& bid, Money amount, const QString& title,
                           const QString& name, const QList<QList<FieldSpec>>& rows, SaveTyped save) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    auto* page = new EntrySheet;
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    QPalette pagePalette = page->palette();
    pagePalette.setColor(QPalette::Window, sheetui::surface(dark));
    page->setPalette(pagePalette);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->addWidget(sheetui::text(title, 22, 800, sheetui::ink(dark)), 1);
    // The callback can hold the plain page pointer, because the button is a child of the page and
    // does not outlive it.
    auto* close = NuvexButton::icon(toolkit::Glyph::Close, [page] { auctionui::closeWith(page); }, 44, true);
    close->setObjectName(QStringLiteral("entryCloseButton"));
    close->setAccessibleName(l10n.close());
    header->addWidget(close);
    outer->addLayout(header);
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        for (const FieldSpec& f : row) {
            // The controllers belong to this sheet and go with it.
            auto* controller = new NuvexTextController(QString(), page);
            page->controllers.insert(f.name, controller);
            auto* field = new NuvexTextField({.controller = controller,
                                              .hintText = f.hint,
                                              .prefixIcon = f.icon ? std::optional<NuvexPrefixIcon>(NuvexPrefixIcon{.glyph = *f.icon}) : std::nullopt,
                                              .keyboardType = f.keyboard,
                                              .inputFormatters = f.formatters,
                                              .valueFormatters = f.valueFormatters,
                                              .textCapitalization = f.caps});
            field->setObjectName(f.name);
            if (f.label.isEmpty()) {
                line->addWidget(field, 1);
            } else {
                line->addWidget(sheetui::column({sheetui::text(f.label, 13, 600, sheetui::inkAt(dark, 0.7)), field}, 6), 1);
            }
        }
        outer->addLayout(line);
    }
    // The pay button is tapped long after this function has returned, so its callback gets guarded
    // or copied values instead of the references passed in. The amount is written in the order's
    // number format, or in "en" if that is empty.
    Sheet s(&sheet);
    const auction::Bid b = bid;
    QPointer<EntrySheet> self(page);
    page->pay = auctionui::wideButton(QStringLiteral("entryPayButton"), l10n.payAmount(MoneyDisplay::charged(amount, sheet.numberFormat().isEmpty() ? QStringLiteral("en") : sheet.numberFormat())), [self, s, b, amount, save] {
        payWithTyped(self, s, b, amount, save);
    });
    outer->addWidget(page->pay);
    outer->addStretch(1);
    NuvexBottomSheet::show(page, sheet.sheetWidget(), {.isDismissible = true});
    return page;
}

// Wraps a plain function as a value formatter, so that the functions from auction can be named
// directly in the field lists.
NuvexValueFormatter fieldFormatter(TextEditingValue (*fn)(const TextEditingValue&, const TextEditingValue&)) {
    return [fn](const TextEditingValue& before, const TextEditingValue& after) { return fn(before, after); };
}

}  // namespace

void AuctionSection::showCardPaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    // The security code follows the card: four digits for American Express, three otherwise.
    auto number = std::make_shared<QPointer<NuvexTextController>>();
    const NuvexInputFormatter cvcFormatter = [number](const QString&, const QString& after) {
        return auction::securityCodeFieldText(after, *number ? (*number)->text() : QString());
    };
    EntrySheet* page = openEntrySheet(
        sheet, dark, bid, amount, l10n.cardPayment(), QStringLiteral("shippingCardSheet"),
        {{{l10n.cardNumber(), QStringLiteral("1234 5678 9012 3456"), std::nullopt, NuvexKeyboardType::Number, NuvexCapitalization::None,
           {}, QStringLiteral("cardNumberField"), {fieldFormatter(&auction::shippingCardNumberEdit)}}},
         {{QString(), QStringLiteral("MM/YY"), std::nullopt, NuvexKeyboardType::Number, NuvexCapitalization::None,
           {}, QStringLiteral("expiryField"), {fieldFormatter(&auction::shippingExpiryEdit)}},
          {QString(), QStringLiteral("123"), std::nullopt, NuvexKeyboardType::Number, NuvexCapitalization::None, {cvcFormatter},
           QStringLiteral("cvcField")}},
         {{l10n.cardholderName1(), l10n.sampleHolderName(), toolkit::Glyph(toolkit::Glyph::Person), NuvexKeyboardType::Name,
           NuvexCapitalization::Words, {}, QStringLiteral("cardholderField")}}},
        [](Typed typed) -> QCoro::Task<ShippingPayment> {
            // Number, expiry and code are read as one; if they do not make a card, the exception
            // goes back to payWithTyped(), which shows its text and keeps the sheet open. The
            // holder's name takes no part in this test and is passed on as typed.
            const auto card = auction::readCardEntry(typed.value(QStringLiteral("cardNumberField")), typed.value(QStringLiteral("expiryField")),
                                                     typed.value(QStringLiteral("cvcField")));
            if (!card)
                throw std::runtime_error(AppLocalizations::current().t(QStringLiteral("enter_card_number_expiry_cvc")).toStdString());
            const QString holder = typed.value(QStringLiteral("cardholderField"));
            const QString number = card->number, cvc = card->cvc;
            const int month = card->expMonth, year = card->expYear;
            const auction::SavedMethodReply reply = co_await shipping::saveCard(number, holder, cvc, month, year);
            // The type is the same word that a saved card gives in confirm(), so from here on
            // processShippingPayment() treats a new card and a saved one alike.
            co_return ShippingPayment{QStringLiteral("card"), methodIdOrThrow(reply, AppLocalizations::current().t(QStringLiteral("card_not_saved")))};
        });
    *number = page->controllers.value(QStringLiteral("cardNumberField"));
}

void AuctionSection::showSepaPaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    openEntrySheet(sheet, dark, bid, amount, l10n.sepaDirectDebit(), QStringLiteral("shippingSepaSheet"),
                   {{{l10n.accountHolderName(), QString(), toolkit::Glyph(toolkit::Glyph::Person), NuvexKeyboardType::Text,
                      NuvexCapitalization::None, {}, QStringLiteral("holderField")}},
                    {{l10n.iban(), QStringLiteral("DE89370400440532013000"), toolkit::Glyph(sheetQIcon(OI::Building)),
                      NuvexKeyboardType::Text, NuvexCapitalization::Characters, {}, QStringLiteral("ibanField")}}},
                   [](Typed typed) -> QCoro::Task<ShippingPayment> {
                       const QString holder = typed.value(QStringLiteral("holderField"));
                       // An IBAN is often typed in groups of four, so spaces are removed and
                       // letters raised: "de89 3704 0044 0532 0130 00" becomes
                       // "DE89370400440532013000". This happens before the empty test, so a field
                       // of spaces alone counts as empty.
                       const QString iban = typed.value(QStringLiteral("ibanField")).remove(QLatin1Char(' ')).toUpper();
                       if (holder.isEmpty() || iban.isEmpty())
                           throw std::runtime_error(AppLocalizations::current().t(QStringLiteral("enter_holder_and_iban")).toStdString());
                       // The form has no field for the bank, so it is passed as not given.
                       const std::optional<QString> bank;
                       const auction::SavedMethodReply reply = co_await shipping::saveSepaAccount(holder, bank, iban);
                       co_return ShippingPayment{QStringLiteral("sepa"), methodIdOrThrow(reply, AppLocalizations::current().t(QStringLiteral("account_not_saved")))};
                   });
}

void AuctionSection::showAchPaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    openEntrySheet(sheet, dark, bid, amount, l10n.achBankTransfer(), QStringLiteral("shippingAchSheet"),
                   {{{l10n.accountHolderName(), QString(), toolkit::Glyph(toolkit::Glyph::Person), NuvexKeyboardType::Text,
                      NuvexCapitalization::None, {}, QStringLiteral("holderField")}},
                    {{l10n.routingNumber(), QStringLiteral("110000000"), toolkit::Glyph(sheetQIcon(OI::Hash)), NuvexKeyboardType::Number,
                      NuvexCapitalization::None, {CardInputFormatters::lengthLimit(9)}, QStringLiteral("routingField")}},
                    {{l10n.accountNumber(), QString(), toolkit::Glyph(sheetQIcon(OI::Building)), NuvexKeyboardType::Number,
                      NuvexCapitalization::None, {}, QStringLiteral("accountField")}}},
                   [](Typed typed) -> QCoro::Task<ShippingPayment> {
                       const QString holder = typed.value(QStringLiteral("holderField"));
                       const QString routing = typed.value(QStringLiteral("routingField"));
                       const QString account = typed.value(QStringLiteral("accountField"));
                       // Only missing entries are caught here, before a request is made. A refusal
                       // by the backend comes back in the reply, and methodIdOrThrow() turns it
                       // into the failure shown on the sheet.
                       if (holder.isEmpty() || routing.isEmpty() || account.isEmpty())
                           throw std::runtime_error(AppLocalizations::current().t(QStringLiteral("enter_holder_routing_account")).toStdString());
                       // saveBankAccount() serves ACH and wire alike: its third argument is the
                       // routing number here and the SWIFT code for a wire, and the kind tells
                       // which one was given.
                       const QString kind = QStringLiteral("ach");
                       const auction::SavedMethodReply reply = co_await shipping::saveBankAccount(holder, account, routing, kind);
                       co_return ShippingPayment{QStringLiteral("ach"), methodIdOrThrow(reply, AppLocalizations::current().t(QStringLiteral("account_not_saved")))};
                   });
}

void AuctionSection::showWirePaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    openEntrySheet(sheet, dark, bid, amount, l10n.wireTransfer(), QStringLiteral("shippingWireSheet"),
                   {{{l10n.accountHolderName(), QString(), toolkit::Glyph(toolkit::Glyph::Person), NuvexKeyboardType::Text,
                      NuvexCapitalization::None, {}, QStringLiteral("holderField")}},
                    {{l10n.swiftbicCode(), QStringLiteral("DEUTDEFF"), toolkit::Glyph(sheetQIcon(OI::QrCode)), NuvexKeyboardType::Text,
                      NuvexCapitalization::Characters, {}, QStringLiteral("swiftField")}},
                    {{l10n.accountNumber(), QString(), toolkit::Glyph(sheetQIcon(OI::Building)), NuvexKeyboardType::Text,
                      NuvexCapitalization::None, {}, QStringLiteral("accountField")}}},
                   [](Typed typed) -> QCoro::Task<ShippingPayment> {
                       const QString holder = typed.value(QStringLiteral("holderField"));
                       // The field's capitalization setting concerns typing, so the code is raised
                       // here as well: "deutdeff" is sent as "DEUTDEFF".
                       const QString swift = typed.value(QStringLiteral("swiftField")).toUpper();
                       const QString account = typed.value(QStringLiteral("accountField"));
                       if (holder.isEmpty() || swift.isEmpty() || account.isEmpty())
                           throw std::runtime_error(AppLocalizations::current().t(QStringLiteral("enter_holder_swift_account")).toStdString());
                       const QString kind = QStringLiteral("wire");
                       // The SWIFT code takes the place that the routing number has for ACH, so
                       // the kind "wire" has to go with it.
                       const auction::SavedMethodReply reply = co_await shipping::saveBankAccount(holder, account, swift, kind);
                       co_return ShippingPayment{QStringLiteral("wire"), methodIdOrThrow(reply, AppLocalizations::current().t(QStringLiteral("account_not_saved")))};
                   });
}
