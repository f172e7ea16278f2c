// Net 30 / net 60 terms for the shipping of an accepted bid: the terms page, the business form,
// and the submission that goes on to the payment step. The details stay on this machine.

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "auction/auction_section.h"
#include "auction/auction_ui.h"
#include "net_terms/values/net_terms_values.h"
#include "auction/auction_host.h"
#include "auction/shipping_payment_sheets.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "orders/values/order_readings.h"
#include "services/api_service.h"
#include "services/shipping_api.h"
#include "services/record_readers.h"

using OI = SheetIcon;
using Sheet = AuctionHostPtr;

namespace {

// Offers shipping on deferred terms through a chain of coroutines. The usage is loaded behind a
// loading sheet, limit figures are worked out from it, and a two-page widget shows the terms and
// then the business form. Submitting checks the required fields, asks whether the business is
// approved, sends its details for verification if it is not, and moves on to
// processShippingPayment(). Typed text and the busy flag sit in the host's bidding state, outside
// the widget. The host can close while a coroutine waits, so this helper tests it before it is
// used again.
bool shown(const Sheet& s) { return s && s->isShown(); }

}  // namespace

// Both pages read m_params on each rebuild and nothing sets it later, so the parameters must be
// complete here. The root layout has to exist before rebuild(), which adds the first page to it.
ShippingNetPaymentSheet::ShippingNetPaymentSheet(Params params, QWidget* parent) : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("shippingNetPaymentSheet"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetui::surface(m_params.isDark));
    setPalette(pal);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Page 0 is the terms page and any other number gives the business form. The page is built anew
// even when the number has not changed.
void ShippingNetPaymentSheet::setPage(int page) {
    m_page = page;
    rebuild();
}

// Replaces the current page with one built from m_params, m_page and m_submitting. Typed text
// survives this because the fields are bound to controllers that come from the host, not to
// anything the page owns.
void ShippingNetPaymentSheet::rebuild() {
    // There is no old page on the first call, made by the constructor. Later calls can come from a
    // click on a button inside the old page, so it must live until that handler returns;
    // deleteLater() waits for the event loop. Hiding it first frees its place in the layout, so
    // the old and the new page are not visible together.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = m_page == 0 ? buildInfoPage() : buildBusinessFormPage();
    m_root->addWidget(m_body);
}

// The icon arrives as an int and is cast back to SheetIcon, so callers must pass a value of that
// enum. isPositive turns both the icon and the figure green; otherwise they use the plain ink
// colour.
QWidget* ShippingNetPaymentSheet::buildStatCard(int icon, const QString& label, const QString& value, bool isPositive) {
    const bool dark = m_params.isDark;
    const QColor color = isPositive ? sheetui::kGreen : sheetui::ink(dark);
    QLabel* v = sheetui::text(value, 18, 800, color);
    v->setObjectName(QStringLiteral("statValue"));
    return sheetui::card(sheetui::column({new SheetIconView(SheetIcon(icon), 20, color), sheetui::text(label, 12, 500, sheetui::inkAt(dark, 0.6)), v}, 4),
                      dark);
}

// One colour carries the whole stage of lateness: the day, the badge and the icon tile take it in
// full, the card's background as a faint tint.
QWidget* ShippingNetPaymentSheet::buildPenaltyCard(const QColor& color, const QString& day, int icon, const QString& badge, const QString& title) {
    const bool dark = m_params.isDark;
    QLabel* dayLabel = sheetui::text(day, 15, 800, color);
    dayLabel->setObjectName(QStringLiteral("penaltyDay"));
    QWidget* badgeBox = sheetui::card(sheetui::text(badge, 11, 700, Qt::white), dark, color, 8, 4);
    QWidget* top = sheetui::row({dayLabel, badgeBox}, 8);
    // The stretch takes the spare width after the badge and keeps day and badge together at the
    // left. The cast is used unchecked, so sheetui::row() has to return a widget with a horizontal
    // layout.
    qobject_cast<QHBoxLayout*>(top->layout())->addStretch(1);
    QWidget* body = sheetui::row({auctionui::iconTile(SheetIcon(icon), color, 36), sheetui::column({top, sheetui::text(title, 14, 600, sheetui::ink(dark))}, 4)}, 10);
    // Index 1 is the text column; it gets the width that the icon tile at index 0 leaves over.
    qobject_cast<QHBoxLayout*>(body->layout())->setStretch(1, 1);
    QWidget* card = sheetui::card(body, dark, sheetui::tint(color, 0.08));
    card->setObjectName(QStringLiteral("penaltyCard"));
    return card;
}

// Builds page 0. The four figures depend on a known term, while the consequences of paying late
// are shown with or without one.
QWidget* ShippingNetPaymentSheet::buildInfoPage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_params.isDark;
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(auctionui::titleBlock(m_params.title, m_params.subtitle, dark, 28));
    // A payment type that is neither the 30 nor the 60 day one leaves the term empty. There is
    // then no due period to state, and the whole grid is left out.
    if (m_params.termDays) {
        auto* grid = new QWidget;
        auto* g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(10);
        g->addWidget(buildStatCard(int(OI::Calendar), l10n.paymentDue(), l10n.daysCount(*m_params.termDays)), 0, 0);
        g->addWidget(buildStatCard(int(OI::Box), l10n.shippingCost(), m_params.formatAmount(m_params.amount)), 0, 1);
        g->addWidget(buildStatCard(int(OI::Dollar), l10n.creditLimit(), m_params.formatAmount(m_params.creditLimit)), 1, 0);
        // Past the limit the card says by how much, not a negative or zero figure.
        const bool over = m_params.availableCredit.isNegative();
        // With 500 available the card shows 500 in green. With -120 the amount is negated, so the
        // text speaks of 120 over the limit, in plain ink. Exactly zero is not negative and still
        // counts as available.
        g->addWidget(buildStatCard(int(OI::CheckCircle), l10n.available(),
                                   over ? l10n.amountOverLimit(m_params.formatAmount(-m_params.availableCredit))
                                        : m_params.formatAmount(m_params.availableCredit),
                                   !over),
                     1, 1);
        column->addWidget(grid);
    }
    column->addWidget(sheetui::row({auctionui::iconTile(OI::Warning, sheetui::kRed, 36),
                                 auctionui::titleBlock(l10n.latePaymentConsequences(), l10n.whatHappensIfPaymentIsDelayed(), dark, 15)},
                                10));
    // The reminder falls on the last day of the term, and the later stages add their offsets to
    // it, so a longer term moves all three back by the same number of days. Without a term the
    // 30-day one is used.
    const int d = m_params.termDays.value_or(netterms::net30Days);
    column->addWidget(buildPenaltyCard(sheetui::kOrange, l10n.dayNumber(d), int(OI::Warning),
                                       l10n.lateFeePercent(netterms::firstReminderFeePercent), l10n.paymentReminder()));
    column->addWidget(buildPenaltyCard(sheetui::kRed, l10n.dayNumber(d + netterms::suspensionOffsetDays), int(OI::NoEntry),
                                       l10n.totalFeePercent(netterms::suspensionFeePercent), l10n.accountSuspended()));
    column->addWidget(buildPenaltyCard(QColor(0xB7, 0x1C, 0x1C), l10n.dayNumber(d + netterms::legalActionOffsetDays), int(OI::Seal),
                                       l10n.lawsuitFiled(), l10n.legalAction()));
    if (m_params.isOverLimit) {
        // The amount replaces the {amount} placeholder, and the rate follows with one decimal: 2.5
        // is written as (2.5%) and 3 as (3.0%).
        QLabel* over = sheetui::text(l10n.t(QStringLiteral("over_limit_amount")).replace(QStringLiteral("{amount}"), m_params.formatAmount(m_params.overLimitFeeAmount)) + QStringLiteral(" (") +
                                      QString::number(m_params.overLimitFeePercent, 'f', 1) + QStringLiteral("%)"),
                                  14, 700, sheetui::kOrange, true);
        over->setObjectName(QStringLiteral("overLimitText"));
        column->addWidget(sheetui::card(sheetui::row({new SheetIconView(OI::Warning, 18, sheetui::kOrange), over}, 8), dark,
                                     sheetui::tint(sheetui::kOrange, 0.12)));
    }
    column->addWidget(sheetui::row({new SheetIconView(OI::Info, 16, sheetui::inkAt(dark, 0.6)),
                                 sheetui::text(l10n.byContinuingYouAgreeToTheseTerms(), 13, 400, sheetui::inkAt(dark, 0.7), true)},
                                8));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // setWidget() turns on background filling for the content, which then paints itself with this
    // Window colour, so it has to match the sheet's surface.
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    content->setPalette(pal);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // The click handler keeps a QPointer rather than a bare this, so a click that arrives after
    // the sheet is destroyed does nothing.
    QPointer<ShippingNetPaymentSheet> self(this);
    outer->addWidget(auctionui::wideButton(QStringLiteral("netContinueButton"), l10n.continueButton(), [self] {
        if (self)
            self->setPage(1);
    }));
    return page;
}

// Builds page 1 by pairing a fixed list of labels, hints, icons and keyboards with the controllers
// passed in m_params.
QWidget* ShippingNetPaymentSheet::buildBusinessFormPage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_params.isDark;
    QPointer<ShippingNetPaymentSheet> self(this);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* back = NuvexButton::icon(toolkit::Glyph::ArrowBack, [self] { if (self) self->setPage(0); }, 44, true);
    back->setObjectName(QStringLiteral("netBackButton"));
    back->setAccessibleName(l10n.back());
    outer->addWidget(sheetui::row({back, sheetui::text(l10n.businessInformation(), 20, 700, sheetui::ink(dark))}, 12));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(16);
    struct F {
        QString label, hint;
        SheetIcon icon;
        NuvexKeyboardType keyboard;
    };
    // The order must match the order in which openNetSheet() fills the controllers, since the two
    // lists are joined by index alone. Index 5 is the house number in both; adding a field to one
    // list only would put labels over the wrong values.
    const QList<F> fields{{l10n.businessName(), l10n.enterYourRegisteredBusinessName(), OI::Building, NuvexKeyboardType::Text},
                          {l10n.taxIdEin(), l10n.taxIdEinHint(), OI::Document, NuvexKeyboardType::Number},
                          {l10n.businessEmail(), QStringLiteral("accounting@yourcompany.com"), OI::Mail, NuvexKeyboardType::Email},
                          {l10n.businessPhone(), QStringLiteral("+1 (555) 123-4567"), OI::Phone, NuvexKeyboardType::Phone},
                          {l10n.street(), l10n.enterStreetName(), OI::Pin, NuvexKeyboardType::Text},
                          {l10n.houseNumber1(), l10n.enterHouseNumber(), OI::House, NuvexKeyboardType::Text},
                          {l10n.postalCode(), l10n.enterPostalCode(), OI::Mail, NuvexKeyboardType::Number},
                          {l10n.city(), l10n.enterCity(), OI::Building, NuvexKeyboardType::Text},
                          {l10n.country(), l10n.enterCountry(), OI::Pin, NuvexKeyboardType::Text}};
    // Stops at the end of the shorter list, so with fewer controllers the last fields are left out
    // and no index runs past either end.
    for (int i = 0; i < fields.size() && i < m_params.controllers.size(); ++i) {
        auto* field = new NuvexTextField({.controller = m_params.controllers.at(i),
                                          .hintText = fields.at(i).hint,
                                          .prefixIcon = NuvexPrefixIcon{.glyph = toolkit::Glyph(sheetQIcon(fields.at(i).icon))},
                                          .keyboardType = fields.at(i).keyboard});
        field->setObjectName(QStringLiteral("businessField%1").arg(i));
        column->addWidget(sheetui::column({sheetui::text(fields.at(i).label, 13, 600, sheetui::inkAt(dark, 0.7)), field}, 6));
    }
    // The same fallback as on the terms page, so both pages speak of the same number of days.
    const int d = m_params.termDays.value_or(netterms::net30Days);
    QLabel* terms = sheetui::text(QStringList{l10n.termsInfoVerified(), l10n.termsInfoDue(d), l10n.termsInfoLate(), l10n.termsInfoSubject()}
                                   .join(QLatin1Char('\n')),
                               13, 400, sheetui::inkAt(dark, 0.7), true);
    terms->setObjectName(QStringLiteral("netTermsText"));
    column->addWidget(sheetui::card(sheetui::column({sheetui::text(l10n.termsConditions(), 14, 700, sheetui::ink(dark)), terms}, 6), dark));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    content->setPalette(pal);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // The task that submit() returns is dropped here; a QCoro task starts when it is called and
    // runs on without being awaited. The button takes its busy state from m_submitting at build
    // time, which is why submit() rebuilds the page each time it changes that flag.
    outer->addWidget(auctionui::wideButton(QStringLiteral("netSubmitButton"), l10n.submitContinue(), [self] {
        if (self)
            self->submit();
    }, std::nullopt, false, m_submitting));
    return page;
}

// Validates, hands over to the host's submission, then closes the page. A call made while another
// is running returns at once, as does one without a validator or with a failed check, and the page
// is then left as it is.
QCoro::Task<void> ShippingNetPaymentSheet::submit() {
    if (m_submitting || !m_params.validateForm || !m_params.validateForm())
        co_return;
    QPointer<ShippingNetPaymentSheet> self(this);
    // Set before the first await, so a second click that comes in while this call is waiting is
    // turned away by the test at the top.
    m_submitting = true;
    rebuild();
    // Copied into the coroutine's own frame, because the sheet and its m_params can be destroyed
    // during the await. For onSubmit this matters doubly: it is a coroutine lambda, its captures
    // live in the function object, and that object must outlast the run.
    const auto onSubmit = m_params.onSubmit;
    const auto onClose = m_params.onClose;
    const QString type = m_params.paymentType;
    co_await onSubmit(type);
    // Runs before the self check because it does not need this object: the callback from
    // openNetSheet() reaches the page through its own holder. onSubmit returns no result, so the
    // page closes after a refusal as well as after a success.
    if (onClose)
        onClose();
    if (!self)
        co_return;
    // Reached only if the sheet still exists after the close; clearing the flag lets the form be
    // sent again.
    self->m_submitting = false;
    self->rebuild();
}

namespace {

// This week's net-terms usage as the backend reports it; nothing when it cannot be read.
QCoro::Task<std::optional<Money>> termsUsage() {
    const std::optional<QString> token = co_await ApiService::getToken();
    if (!token)
        co_return std::nullopt;
    // An exception from this request is left to loadUsageThenOpen(), which turns it into the same
    // empty result as a missing token.
    const netterms::TermsUsage usage = co_await shipping::fetchTermsUsage(*token);
    co_return usage.total;
}

// Turns the payment type, the amount and the usage into the sheet's parameters and ties its
// callbacks to the host. The host has to be on screen, which loadUsageThenOpen() checks just
// before the call.
void openNetSheet(AuctionHost& sheet, auction::Bid bid, bool dark, QString paymentType, Money amount, Money usage) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    ShippingNetPaymentSheet::Params p;
    p.isDark = dark;
    const bool net30 = paymentType == u"payment_30_days";
    const bool net60 = paymentType == u"payment_60_days";
    p.title = net30 ? l10n.net30() : net60 ? l10n.net60() : l10n.businessPayment();
    p.subtitle = net30   ? l10n.payWithin30DaysFromInvoiceDate()
                 : net60 ? l10n.payWithin60DaysFromInvoiceDate()
                         : l10n.businessPaymentDetailsRequired();
    // For any other type termDays stays empty; the terms page then drops its figures and counts
    // the late stages from the 30-day term.
    if (net30)
        p.termDays = netterms::net30Days;
    else if (net60)
        p.termDays = netterms::net60Days;
    // The figures against what is already on terms, as the checkout's net terms count them.
    const netterms::LimitFigures figures = netterms::limitFigures(amount, usage);
    p.amount = amount;
    p.availableCredit = figures.remainingLimit;
    p.isOverLimit = figures.isOverLimit;
    p.overLimitFeeAmount = figures.overLimitFee;
    p.paymentType = paymentType;
    // Same order as the field list in buildBusinessFormPage(), which finds each controller by its
    // position.
    p.controllers = {sheet.bidding().businessNameController, sheet.bidding().taxIdController, sheet.bidding().emailController,
                     sheet.bidding().phoneController,        sheet.bidding().streetController, sheet.bidding().houseNumberController,
                     sheet.bidding().postalCodeController,   sheet.bidding().cityController,   sheet.bidding().countryController};
    // The callbacks outlive this call, so they keep this pointer instead of the reference and test
    // it each time they run.
    Sheet s(&sheet);
    // With the host gone the amount is still written, as plain text, so the sheet can be rebuilt
    // at that point.
    p.formatAmount = [s](const Money& v) { return s ? s->formatCurrency(v) : v.toPlainText(); };
    p.creditLimit = netterms::weeklyLimit;
    p.overLimitFeePercent = netterms::overLimitFeePercent;
    p.validateForm = [s] { return s && AuctionSection::validateShippingBusinessInfo(*s); };
    // The bid and the amount are captured by copy, so the submission uses the values the sheet was
    // opened with. If the host is no longer shown, nothing is sent.
    p.onSubmit = [s, bid, amount](QString type) -> QCoro::Task<void> {
        if (shown(s))
            co_await AuctionSection::submitShippingBusinessInfo(s, bid, type, amount);
    };
    // Closes this sheet's own page while it is still open.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // The callback has to be set before the page it closes exists. Both therefore share a holder,
    // filled right after construction; its QPointer becomes null when the page is destroyed, and
    // the close is then skipped.
    p.onClose = [holder] {
        if (*holder)
            auctionui::closeWith(*holder);
    };
    auto* page = new ShippingNetPaymentSheet(p);
    *holder = page;
    NuvexBottomSheet::show(page, sheet.sheetWidget(), {.isDismissible = true, .maxHeight = 0.95});
}

// The arguments are taken by value because the caller goes on as soon as this coroutine first
// waits, and references to its variables could dangle by then.
QCoro::Task<void> loadUsageThenOpen(Sheet s, auction::Bid bid, bool dark, QString paymentType, Money amount) {
    QPointer<QWidget> loading = auctionui::openLoadingSheet(s, dark);
    std::optional<Money> usage;
    try {
        usage = co_await termsUsage();
    } catch (const std::exception&) {
        // A failed request ends like a missing token, with no usage, and takes the error path
        // below.
        usage.reset();
    }
    if (!shown(s))
        co_return;
    // The loading sheet comes down first, before either the error or the terms sheet appears.
    auctionui::closeWith(loading);
    if (!usage) {
        // Without the usage the available credit is unknown; it is never shown as the full limit.
        TopNotification::error(s, AppLocalizations::of(s).t(QStringLiteral("net_terms_credit_not_loaded")));
        co_return;
    }
    openNetSheet(*s, bid, dark, paymentType, amount, *usage);
}

}  // namespace

// Starts the load and returns without waiting for it, so the caller is not told whether the terms
// sheet opened.
void AuctionSection::showBusinessInfoSheetForShipping(AuctionHost& sheet, auction::Bid bid, bool dark, QString paymentType,
                                                      Money amount) {
    loadUsageThenOpen(Sheet(&sheet), bid, dark, paymentType, amount);
}

// Stops at the first empty field in list order, so the user gets one message at a time. Only
// presence is checked, not format. The house number is not in the list and may stay blank.
bool AuctionSection::validateShippingBusinessInfo(AuctionHost& sheet) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    const QList<std::pair<NuvexTextController*, QString>> checks{
        {sheet.bidding().businessNameController, l10n.pleaseEnterYourBusinessName()}, {sheet.bidding().taxIdController, l10n.pleaseEnterYourTaxIdEin()},
        {sheet.bidding().emailController, l10n.pleaseEnterYourBusinessEmail()},       {sheet.bidding().phoneController, l10n.pleaseEnterYourBusinessPhone()},
        {sheet.bidding().streetController, l10n.pleaseEnterYourStreetAddress()},      {sheet.bidding().cityController, l10n.pleaseEnterYourCity()},
        {sheet.bidding().postalCodeController, l10n.pleaseEnterYourPostalCode()},     {sheet.bidding().countryController, l10n.pleaseEnterYourCountry()}};
    for (const auto& [controller, message] : checks) {
        // Text is trimmed before the test, so a tax id of three spaces counts as empty; a missing
        // controller is treated the same way.
        if (!controller || controller->text().trimmed().isEmpty()) {
            TopNotification::error(sheet.sheetWidget(), message);
            return false;
        }
    }
    return true;
}

// Works in a fixed order: token, eligibility, verification where needed, and only then the
// payment. The host must not be null on entry, since the first step uses it; the onSubmit callback
// has tested it by then.
QCoro::Task<void> AuctionSection::submitShippingBusinessInfo(AuctionHost* sheet, auction::Bid bid, QString paymentType, Money amount) {
    Sheet s(sheet);
    s->bidding().isSubmittingBusinessInfo = true;
    s->rebuild();
    const auto typed = [](NuvexTextController* c) { return c ? c->text().trimmed() : QString(); };
    // All nine values are read before the first await, so the requests carry what was typed at the
    // moment of submission, whatever happens to the fields or the host meanwhile.
    const QString name = typed(s->bidding().businessNameController), taxId = typed(s->bidding().taxIdController), email = typed(s->bidding().emailController),
                  phone = typed(s->bidding().phoneController), street = typed(s->bidding().streetController), house = typed(s->bidding().houseNumberController),
                  postal = typed(s->bidding().postalCodeController), city = typed(s->bidding().cityController), country = typed(s->bidding().countryController);
    QString refusal;
    // Becomes true on two paths: the business is already approved, or the verification succeeds
    // with a status other than rejected. The paths that leave it false without an exception set
    // refusal instead.
    bool checked = false;
    try {
        // The business check of the net terms: a business already approved goes on, any other is
        // verified; a rejected or failed check charges nothing.
        const std::optional<QString> token = co_await ApiService::getToken();
        if (!shown(s))
            co_return;
        // Thrown rather than returned, so the handler below shows the message and the busy flag is
        // still cleared at the end.
        if (!token)
            throw std::runtime_error(AppLocalizations::of(s).t(QStringLiteral("sign_in_again_for_net_terms")).toStdString());
        const netterms::BusinessEligibility eligibility = co_await shipping::checkBusinessEligibility(*token, taxId, phone);
        if (!shown(s))
            co_return;
        if (eligibility.approved) {
            checked = true;
        } else {
            const shipping::BusinessDetails business{.name = name, .taxId = taxId, .email = email, .phone = phone, .street = street,
                                                     .houseNumber = house, .postalCode = postal, .city = city,
                                                     .countryCode = netterms::countryNameToCode(country), .duns = QString()};
            const auction::BusinessVerificationReply reply = co_await shipping::submitBusinessVerification(*token, business);
            if (!shown(s))
                co_return;
            const QString& message = reply.outcome.message;
            // Success is tested before the status, because each case has its own fallback text
            // when the reply brings no message.
            if (!reply.outcome.success)
                refusal = auctionui::replyFailure(message, AppLocalizations::of(s).failedToSubmitVerification());
            else if (reply.status == u"rejected")
                refusal = message.isEmpty() ? AppLocalizations::of(s).t(QStringLiteral("business_verification_rejected")) : message;
            else
                checked = true;
        }
        if (!checked) {
            TopNotification::error(s, refusal);
        } else {
            TopNotification::success(s, AppLocalizations::of(s).businessVerifiedProcessingPaymentTerms());
            // Named first: a conditional inside an awaited call is not safe with this compiler.
            ShippingPayment terms;
            terms.type = paymentType == u"payment_30_days" ? QStringLiteral("net_30") : QStringLiteral("net_60");
            // Awaited, so the busy flag stays set until the payment step has ended and an
            // exception from it reaches the handler below.
            co_await processShippingPayment(s, bid, amount, terms);
        }
    } catch (const std::exception& e) {
        if (shown(s))
            TopNotification::error(s, auctionui::failureSentence(e));
    }
    // Success, refusal and exception all arrive here to clear the flag. The early returns above
    // skip this, but each of them is taken only when the host is no longer shown.
    if (!shown(s))
        co_return;
    s->bidding().isSubmittingBusinessInfo = false;
    s->rebuild();
}
