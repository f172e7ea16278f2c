// The blocks and sub-sheets of the order details sheet: payment, bank transfer, deadline,
// waiting charges, hand-over check, items, address, contacts and delivery.

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QScrollArea>
#include <QVBoxLayout>

#include "toolkit/image_loader.h"
#include "order_details/order_details_modal.h"
#include "order_details/order_details_sheets.h"
#include "order_details/order_qr_view.h"
#include "kit/display_follow.h"
#include "kit/sheet_blocks.h"
#include "orders/values/order_readings.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "toolkit/language_follow.h"
#include "l10n/status_words.h"
#include "l10n/language_names.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/record_readers.h"

namespace od = orderdetails;
using OI = SheetIcon;

namespace {
// A sub-sheet's page: its blocks in a vertical scroll area on the sheet's surface.
QWidget* sheetPage(bool dark, QWidget* inner, const char* name) {
    // The page is built without a parent and returned to the caller, which hands it on to a layout
    // or a sub-sheet. inner must already carry its layout when it comes in, because a scroll area
    // does not show a widget whose layout is set later. Adding blocks to that layout afterwards is
    // fine, and the contact sheets do so.
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    page->setPalette(pal);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The inner widget follows the viewport's width, so long texts wrap instead of running out to
    // the right, where the horizontal bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The padding belongs to the scrolled widget, not to the page, so it scrolls along with the
    // blocks while the scroll area itself reaches the page's edges.
    inner->setContentsMargins(20, 16, 20, 20);
    scroll->setWidget(inner);
    // The viewport paints no background of its own, so the surface colour set on the page shows
    // through it.
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    return page;
}

// A sub-sheet that stays open in its own panel tab: drawn again from its builder, from the order
// as it is then, when the language, the display settings or the look changes, and naming its tab by its title.
QWidget* redrawnSubSheet(OrderDetailsModalState* owner, const char* name, std::function<QWidget*(bool dark)> build,
                         std::function<QString()> title) {
    // The outer widget stays the same for the whole life of the tab, and each redraw swaps the
    // page inside it. Code that holds the sub-sheet therefore keeps a valid pointer, while
    // pointers to blocks inside it go stale at the next redraw.
    auto* sheet = new QWidget;
    sheet->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet sits in its own tab and can outlast the state that opened it. build and title use
    // that state through a plain pointer, so they may run only after this guarded pointer has been
    // tested.
    QPointer<OrderDetailsModalState> self(owner);
    const auto redraw = [sheet, layout, self, build, title] {
        if (!self)
            return;
        // takeAt hands over the layout item but not the widget in it, so both have to be disposed
        // of. The old page is hidden at once, so that it is not seen beside the new one, and
        // deleted later, because the redraw may have been set off from a handler that is still
        // running inside it.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        // The look is asked of the owner at this moment, not remembered from the opening, so a
        // page drawn after a theme change gets the new colours.
        layout->addWidget(build(self->isDark()));
        sheet->setWindowTitle(title());
    };
    // Nothing in this function calls redraw directly, so the sheet stays without a page until one
    // of these three hook-ups runs it.
    toolkit::followLanguage(sheet, redraw);
    followDisplaySettings(sheet, redraw);
    // Naming the sheet as the context object ends the connection when the sheet is destroyed.
    // Without it the lambda would go on using its plain sheet and layout pointers after their
    // deletion.
    QObject::connect(NuvexTheme::instance(), &NuvexTheme::changed, sheet, redraw);
    return sheet;
}

// The layout is installed on w and belongs to it, so w must not have a layout yet. Margins are
// zero because the cards and pages around it bring their own padding; spacing is the gap between
// blocks.
QVBoxLayout* vbox(QWidget* w, int spacing = 12) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Callers pass the text already in capitals, since upper-casing depends on the language and this
// helper does not know it.
QWidget* heading(const QString& text, bool dark) {
    QLabel* label = sheetui::text(text, 13, 700, sheetui::inkAt(dark, 0.55));
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

QLabel* valueLabel(const QString& text, bool dark, int size = 15, int weight = 700) {
    return sheetui::text(text, size, weight, sheetui::ink(dark));
}

QString bankLabel(const AppLocalizations& l10n, const QString& key) {
    return l10n.t(key);
}

// A value in braces is a translation key and not data: "{abc}" is 5 characters long, so mid(1, 3)
// leaves the key "abc" to look up. Other values, such as an account number, come back unchanged.
QString bankValue(const AppLocalizations& l10n, const QString& value) {
    if (value.startsWith(QLatin1Char('{')) && value.endsWith(QLatin1Char('}')))
        return l10n.t(value.mid(1, value.size() - 2));
    return value;
}
}  // namespace

// ---- payment ---------------------------------------------------------------------------------

QString OrderDetailsModalState::getActualPaymentType() const { return order().paymentType; }

// The name is found in two steps: first a translation key for the known payment methods, then the
// status word table for what has no key. The result is text for display and must not be compared
// with payment types.
QString OrderDetailsModalState::getPaymentMethodName(const QString& type) const {
    if (const std::optional<QString> key = od::paymentMethodNameKey(type))
        return AppLocalizations::of(this).t(*key);
    // Net terms and other types the table names as words; an unknown one in capitals as the server writes it.
    return l10n::statusWordUpper(AppLocalizations::of(this), type);
}

// The type is put in lower case first, so "SEPA" and "sepa" get the same icon. An empty or unknown
// type ends at the card icon, so a caller always gets an icon to draw.
SheetIcon OrderDetailsModalState::getPaymentMethodIcon(const QString& type) {
    const QString t = type.toLower();
    if (t == u"sepa" || t == u"sepa_debit")
        return OI::Bank;
    if (t == u"ach" || t == u"us_bank_account")
        return OI::Dollar;
    if (t == u"wire" || t == u"wire_transfer")
        return OI::Arrows;
    if (t == u"payment_30_days" || t == u"payment_60_days")
        return OI::Clock;
    return OI::Card;
}

QColor OrderDetailsModalState::getPaymentMethodColor() const { return sheetui::ink(isDark()); }

// The builder reads the order afresh on every draw, so a sheet left open can change between its
// two forms: the short waiting form with bank details and deadline, or the full payment section
// once the status has moved on.
void OrderDetailsModalState::showPaymentSheet(bool dark) {
    Q_UNUSED(dark);   // the look of the moment, on every draw
    openSubSheet(redrawnSubSheet(
        this, "paymentSheet",
        [this](bool dark) {
            const AppLocalizations& l10n = AppLocalizations::of(this);
            const QString status = order().status;
            auto* inner = new QWidget;
            QVBoxLayout* column = vbox(inner);
            // Both spellings of the waiting status lead to the same form. The comparison is exact,
            // so any other status falls through to the full payment section.
            if (status == u"waiting" || status == u"awaiting") {
                auto* rows = new QWidget;
                QVBoxLayout* rowColumn = vbox(rows, 0);
                const QString type = getActualPaymentType();
                rowColumn->addWidget(new sheetui::InfoRow(dark, getPaymentMethodIcon(type), sheetui::ink(dark), getPaymentMethodName(),
                                                       l10n.paymentMethod(), sheetui::text(l10n.awaitingPayment(), 12, 700, sheetui::kDarkOrange)));
                rowColumn->addWidget(sheetui::hairline(dark));
                // Until the money is in, the amount row wears an orange clock; afterwards it has a
                // check in the normal ink colour. The amount itself is the order's total in both
                // cases.
                const bool received = order().paymentReceived;
                rowColumn->addWidget(new sheetui::InfoRow(dark, received ? OI::Check : OI::Clock, received ? sheetui::ink(dark) : sheetui::kOrange,
                                                       formatCurrency(order().totalAmount),
                                                       l10n.amount()));
                column->addWidget(sheetui::card(rows, dark));
                column->addWidget(buildBankTransferDetails(dark));
                // An order without a valid deadline yields a null pointer here, and a null widget
                // must not be put into the layout.
                if (QWidget* deadline = buildPaymentDeadlineCountdown(dark))
                    column->addWidget(deadline);
            } else {
                column->addWidget(buildPaymentSection(dark));
            }
            // The stretch takes up the height left over, so the cards stay together at the top of
            // a tall panel instead of being spread over it.
            column->addStretch(1);
            return sheetPage(dark, inner, "paymentSheetPage");
        },
        [this] { return AppLocalizations::of(this).payment(); }));
}

// Whether the order has payment terms decides the make-up of this section. Without terms the main
// card also carries the payment method and payment ID, and bank details may follow. With terms
// those are left out and a series of cards follows: term, due date, business, virtual account and
// fees, most of them only when their data is present.
QWidget* OrderDetailsModalState::buildPaymentSection(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("paymentSection"));
    QVBoxLayout* column = vbox(box);
    column->addWidget(heading(l10n::upperCase(l10n.payment(), l10n.lang()), dark));
    const od::PaymentState state = od::paymentState(order());
    const bool paid = state == od::PaymentState::Paid;
    // This is a copy held for the whole method. The references t and b taken further down point
    // into it, so it must stay alive until the last card is built.
    const std::optional<orders::PaymentTerms> terms = order().terms;
    const QString type = getActualPaymentType();
    auto* main = new QWidget;
    QVBoxLayout* mainColumn = vbox(main, 0);
    // Refunded is told apart from unpaid here; whatever state is neither paid nor refunded reads
    // as unpaid.
    const QString pill = state == od::PaymentState::Paid       ? l10n.paid()
                         : state == od::PaymentState::Refunded ? l10n.refunded()
                                                               : l10n.unpaid();
    auto* total = new sheetui::InfoRow(dark, paid ? OI::Check : OI::Clock, sheetui::ink(dark),
                                    formatCurrency(order().totalAmount),
                                    l10n.totalAmount(), sheetui::pill(l10n::upperCase(pill, l10n.lang()), sheetui::ink(dark)));
    total->setObjectName(QStringLiteral("paymentTotalRow"));
    // The property holds the translated word before it is put in capitals, so its value changes
    // with the language. It is not a fixed state name.
    total->setProperty("paymentState", pill);
    mainColumn->addWidget(total);
    // If the order has no refund amount, the whole total stands in for it. With a total of 80.00,
    // a refundAmount of 30.00 shows 30.00, and a missing one shows 80.00.
    if (state == od::PaymentState::Refunded) {
        // What went back, as the server booked it.
        auto* refund = new sheetui::InfoRow(dark, OI::Check, sheetui::ink(dark),
                                         formatCurrency(order().refundAmount.value_or(order().totalAmount)),
                                         l10n.refunded());
        refund->setObjectName(QStringLiteral("refundRow"));
        mainColumn->addWidget(sheetui::hairline(dark));
        mainColumn->addWidget(refund);
    }
    // Orders on terms skip this block: their term card further down says how the order is to be
    // paid.
    if (!terms) {
        mainColumn->addWidget(sheetui::hairline(dark));
        auto* method = new sheetui::InfoRow(dark, getPaymentMethodIcon(type), getPaymentMethodColor(), getPaymentMethodName(type),
                                         l10n.paymentMethod());
        method->setObjectName(QStringLiteral("methodRow"));
        mainColumn->addWidget(method);
        // The lambda keeps its own copy of the full ID, so a tap copies the whole of it although
        // the row shows a shortened form. An order without a payment ID gets no row.
        const QString id = order().paymentIntentId;
        if (!id.isEmpty()) {
            mainColumn->addWidget(sheetui::hairline(dark));
            auto* idRow = new sheetui::InfoRow(dark, OI::Document, sheetui::ink(dark), od::shortPaymentId(id), l10n.paymentId(),
                                            new SheetIconView(OI::Copy, 16, sheetui::inkAt(dark, 0.5)), [this, id] {
                                                sheetui::copyText(id);
                                                TopNotification::info(this, AppLocalizations::of(this).paymentIdCopiedToClipboard());
                                            });
            idRow->setObjectName(QStringLiteral("paymentIdRow"));
            mainColumn->addWidget(idRow);
        }
    }
    column->addWidget(sheetui::card(main, dark));
    // The match is exact, on these three names. Card payments and orders on terms get no bank
    // block here.
    if (!terms && (type == u"ach" || type == u"sepa" || type == u"wire"))
        column->addWidget(buildBankTransferDetails(dark));
    if (terms) {
        const orders::PaymentTerms& t = *terms;
        // Terms card.
        QWidget* verification = nullptr;
        // The label is one of a few fixed English words used only to choose the pill; what the
        // buyer reads is the translated text. For any other label verification stays null and the
        // term row is drawn without a pill.
        const QString label = od::businessVerificationLabel(t);
        // An approved business is verified, not paid: the terms are still owed.
        if (label == u"Accepted")
            verification = sheetui::pill(AppLocalizations::of(this).verified(), sheetui::kGreen, OI::Check);
        else if (label == u"Rejected")
            verification = sheetui::pill(l10n.verificationRejected(), sheetui::kRed, OI::Cross);
        else if (label == u"Pending")
            verification = sheetui::pill(l10n.pending(), sheetui::kOrange, OI::Clock);
        // The number of days is text, not a number. "30" and "60" have wordings of their own; a
        // value such as "45" goes into the general wording as it stands.
        const QString dayCount = t.termDays;
        const QString termName = dayCount == u"30"   ? l10n.net30()
                                 : dayCount == u"60" ? l10n.net60()
                                                     : l10n.netDays(dayCount);
        auto* termsRow = new sheetui::InfoRow(dark, OI::Document, sheetui::ink(dark), termName, l10n.paymentTerms(), verification);
        termsRow->setObjectName(QStringLiteral("termsRow"));
        column->addWidget(sheetui::card(termsRow, dark));
        // Due date.
        if (!t.dueDate.isEmpty()) {
            // This state is the due date's and hides the payment state of the same name declared
            // above. Inside this block the outer one cannot be reached, so rename one of them
            // before using both.
            const od::DueDate state = od::dueDateState(QVariant(t.dueDate), now());
            // One colour carries the urgency through the whole card: icon, pill and the 8 percent
            // background tint all take it. Overdue is red, soon is orange and anything else is the
            // normal ink.
            const QColor color = state.state == od::DueDate::Overdue ? sheetui::kRed
                                 : state.state == od::DueDate::Soon  ? sheetui::kOrange
                                                                     : sheetui::ink(dark);
            // On the due day itself the pill says "today" in the current language; on other days
            // it shows the text worked out with the due date state.
            auto* dueRow = new sheetui::InfoRow(dark, state.state == od::DueDate::Overdue ? OI::Warning : OI::Calendar, color, state.title,
                                             l10n.dueDate(), sheetui::pill(state.dueToday ? l10n.today() : state.pill, color));
            dueRow->setObjectName(QStringLiteral("dueDateRow"));
            column->addWidget(sheetui::card(dueRow, dark, sheetui::tint(color, 0.08)));
        }
        // Business.
        if (t.business) {
            const orders::BusinessInfo& b = *t.business;
            auto* biz = new QWidget;
            QVBoxLayout* bizColumn = vbox(biz, 8);
            // A business without a name still gets its row, with the general word for a business
            // standing in for the name.
            bizColumn->addWidget(new sheetui::InfoRow(dark, OI::Building, sheetui::ink(dark), b.name.isEmpty() ? l10n.business() : b.name,
                                                   l10n.business()));
            // The chip row has no parent until it is added to the card. If none of tax ID, email
            // and phone is filled in, it has to be deleted by hand, as no layout would ever own
            // it.
            auto* chips = new QWidget;
            auto* chipRow = new QHBoxLayout(chips);
            chipRow->setContentsMargins(0, 0, 0, 0);
            chipRow->setSpacing(6);
            bool anyChip = false;
            for (const auto& [value, icon] : {std::pair{b.taxId, OI::Hash}, std::pair{b.email, OI::Mail}, std::pair{b.phone, OI::Phone}}) {
                if (value.isEmpty())
                    continue;
                chipRow->addWidget(buildInfoChip(icon, dark, value));
                anyChip = true;
            }
            chipRow->addStretch(1);
            if (anyChip)
                bizColumn->addWidget(chips);
            else
                delete chips;
            // A street or a city is needed for this row; a country or postal code alone does not
            // bring it up. The parts are joined by commas: street "Hill Road", number "5", postal
            // code "1000", city "Town" and country "X" give "Hill Road 5, 1000 Town, X".
            if (!b.street.isEmpty() || !b.city.isEmpty()) {
                QStringList parts;
                if (!b.street.isEmpty())
                    parts << (b.houseNumber.isEmpty() ? b.street : b.street + QLatin1Char(' ') + b.houseNumber);
                // Trimming removes the joining space when the postal code or the city is missing.
                // With both missing the part is empty, and removeAll below takes it out so that no
                // stray comma is left.
                parts << (b.postalCode + QLatin1Char(' ') + b.city).trimmed();
                if (!b.country.isEmpty())
                    parts << b.country;
                parts.removeAll(QString());
                bizColumn->addWidget(new sheetui::InfoRow(dark, OI::Pin, sheetui::ink(dark), parts.join(QStringLiteral(", ")), QString()));
            }
            biz->setObjectName(QStringLiteral("businessCard"));
            column->addWidget(sheetui::card(biz, dark));
        }
        // Virtual account.
        if (!t.virtualAccountNumber.isEmpty()) {
            // The account number decides whether the card appears at all; routing number and
            // holder are added only if they are filled in. The holder's name is passed as not
            // copyable, so its row shows an info icon and has no tap action.
            auto* acc = new QWidget;
            QVBoxLayout* accColumn = vbox(acc, 4);
            accColumn->addWidget(new sheetui::InfoRow(dark, OI::Card, sheetui::ink(dark), l10n.virtualAchAccount(), QString()));
            accColumn->addWidget(buildCopyableField(dark, l10n.accountNumber(), t.virtualAccountNumber));
            if (!t.virtualRoutingNumber.isEmpty())
                accColumn->addWidget(buildCopyableField(dark, l10n.routingNumber(), t.virtualRoutingNumber));
            if (!t.accountHolder.isEmpty())
                accColumn->addWidget(buildCopyableField(dark, l10n.accountHolder(), t.accountHolder, false));
            acc->setObjectName(QStringLiteral("virtualAccountCard"));
            column->addWidget(sheetui::card(acc, dark));
        }
        // Over-limit fee.
        if (t.overLimitFee) {
            // The test is for the presence of the fee, not for its size, so the amount may be read
            // through the pointer-like access only inside this block.
            auto* feeRow = new sheetui::InfoRow(dark, OI::Warning, sheetui::kOrange, formatCurrency(*t.overLimitFee), l10n.overLimitFee());
            feeRow->setObjectName(QStringLiteral("overLimitRow"));
            column->addWidget(sheetui::card(feeRow, dark, sheetui::tint(sheetui::kOrange, 0.1)));
        }
        // Late fees.
        if (t.hasLateFeeSchedule) {
            // The flag on the terms decides whether the card is drawn, not the number of fee rows.
            // If the schedule yields no rows, the heading row stands alone.
            auto* late = new QWidget;
            late->setObjectName(QStringLiteral("lateFeeCard"));
            QVBoxLayout* lateColumn = vbox(late, 0);
            lateColumn->addWidget(new sheetui::InfoRow(dark, OI::Clock, sheetui::kRed, l10n.lateFeeSchedule(), QString()));
            for (const od::LateFeeRow& r : od::lateFeeRows(t.lateFees)) {
                // Two entries have icons of their own, the first reminder and the suspension of
                // the account. Every other step of the schedule takes the shield.
                const OI icon = r.entry == u"first_reminder" ? OI::Warning : r.entry == u"account_suspended" ? OI::NoEntry : OI::Shield;
                auto* feeRow = new sheetui::InfoRow(dark, icon, sheetui::ink(dark), r.title, r.subtitle);
                feeRow->setObjectName(QStringLiteral("lateFeeRow"));
                lateColumn->addWidget(feeRow);
            }
            column->addWidget(sheetui::card(late, dark));
        }
    }
    return box;
}

// This block joins method, amount, bank details, an explanatory note and the deadline for an order
// that still has to be paid. It reuses the same bank and deadline builders as the payment sheet,
// so a change in those shows in both places.
QWidget* OrderDetailsModalState::buildApprovalPaymentSection(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("approvalPaymentSection"));
    QVBoxLayout* column = vbox(box);
    column->addWidget(sheetui::sectionLabel(this, l10n.paymentRequired()));
    // The method comes from paymentMethodType here, while getActualPaymentType, used by the
    // payment sheet, reads paymentType. The two fields are separate, so the names shown in the two
    // places need not agree.
    const QString stored = order().paymentMethodType;
    const bool received = order().paymentReceived;
    column->addWidget(sheetui::card(new sheetui::InfoRow(dark, getPaymentMethodIcon(stored), getPaymentMethodColor(),
                                                   getPaymentMethodName(stored), l10n.paymentMethod(),
                                                   received ? sheetui::pill(l10n.paymentReceived(), sheetui::kGreen, OI::Check)
                                                            : sheetui::pill(l10n.awaitingPayment(), sheetui::kOrange, OI::Clock)),
                                 dark));
    auto* amount = new QWidget;
    auto* amountRow = new QHBoxLayout(amount);
    amountRow->setContentsMargins(4, 4, 4, 4);
    amountRow->addWidget(sheetui::text(l10n.amount(), 14, 500, sheetui::inkAt(dark, 0.6)), 1);
    amountRow->addWidget(valueLabel(formatCurrency(order().totalAmount), dark, 24, 800));
    column->addWidget(sheetui::card(amount, dark));
    column->addWidget(buildBankTransferDetails(dark));
    column->addWidget(sheetui::card(sheetui::row({new SheetIconView(OI::Info, 18, sheetui::ink(dark)),
                                            sheetui::text(l10n.yourOrderWillBeAutomaticallyConfirmedOncePa(), 13, 400, sheetui::ink(dark), true)}),
                                 dark));
    // Without a valid deadline there is nothing to add, and the section ends with the note above.
    if (QWidget* deadline = buildPaymentDeadlineCountdown(dark))
        column->addWidget(deadline);
    return box;
}

// This builder takes the look from the state itself, not from a parameter, so it must be called
// while a page is being drawn, when isDark matches the look of the other blocks.
QWidget* OrderDetailsModalState::buildCustomerCleaningCertificateInfo() {
    const bool dark = isDark();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("cleaningCertificate"));
    QVBoxLayout* column = vbox(box, 8);
    column->addWidget(new sheetui::InfoRow(dark, OI::Seal, sheetui::ink(dark), l10n.cleaningCertificate(), l10n.requiredForThisDelivery(),
                                        sheetui::pill(l10n.badgeIncluded(), sheetui::kGreen, OI::Check)));
    column->addWidget(sheetui::card(sheetui::text(l10n.yourDeliveryVehicleWillBeProfessionallyClean(), 13, 400, sheetui::ink(dark), true), dark,
                                 sheetui::inkAt(dark, 0.04), 10));
    const Money fee = order().cleaningCertificateFee;
    // The fee row is drawn only for an amount above zero. With a zero fee the certificate is still
    // shown as included, just without a price.
    if (fee.isPositive()) {
        auto* feeRow = new QWidget;
        feeRow->setObjectName(QStringLiteral("certificateFeeRow"));
        auto* layout = new QHBoxLayout(feeRow);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(sheetui::text(l10n.certificateFee(), 13, 500, sheetui::inkAt(dark, 0.6)), 1);
        QLabel* value = valueLabel(QStringLiteral("$") + fee.toPlainText(), dark, 14);
        value->setObjectName(QStringLiteral("certificateFee"));
        layout->addWidget(value);
        column->addWidget(feeRow);
    }
    return sheetui::card(box, dark);
}

// ---- bank transfer and deadline --------------------------------------------------------------

QWidget* OrderDetailsModalState::buildBankTransferDetails(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const od::BankKind kind = od::bankKind(order());
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("bankTransferDetails"));
    QVBoxLayout* column = vbox(box, 0);
    // SEPA is the fallback: any kind that is neither ACH nor wire gets the bank icon here and the
    // SEPA title in the next step.
    const OI icon = kind == od::BankKind::Ach ? OI::Dollar : kind == od::BankKind::Wire ? OI::Arrows : OI::Bank;
    const QString title = kind == od::BankKind::Ach ? l10n.achDirectDebit() : kind == od::BankKind::Wire ? l10n.wireTransfer() : l10n.sepaDirectDebit();
    auto* header = new sheetui::InfoRow(dark, icon, sheetui::ink(dark), title, QString());
    header->setObjectName(QStringLiteral("bankHeader"));
    column->addWidget(sheetui::card(header, dark, sheetui::inkAt(dark, 0.06), 10, 4));
    // These are the translated texts, because bankValue has already turned a key in braces into
    // words by the time of the comparison. They must come from the same language as the values;
    // otherwise a placeholder would pass for real data and get a copy button.
    const QString placeholders[] = {l10n.notAvailable1(), l10n.ibanNotAvailable()};
    for (const od::BankRow& r : od::bankRows(order())) {
        column->addWidget(sheetui::hairline(dark));
        const QString label = bankLabel(l10n, r.labelKey);
        const QString value = bankValue(l10n, r.value);
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("bankRow"));
        // The properties carry the label and value as displayed, that is after translation but
        // before the label is put in capitals.
        line->setProperty("label", label);
        line->setProperty("value", value);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(12, 8, 8, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(sheetui::text(l10n::upperCase(label, AppLocalizations::current().lang()), 10, 700, sheetui::inkAt(dark, 0.5)));
        texts->addWidget(sheetui::mono(value, 14, 600, sheetui::ink(dark)));
        layout->addLayout(texts, 1);
        // A value the order does not carry ("Not available") has nothing to copy: no button.
        if (r.copyable && value != placeholders[0] && value != placeholders[1]) {
            // The lambda keeps a copy of the value, so the button does not depend on the row data
            // of this loop, which is gone when the button is pressed.
            auto* copy = NuvexButton::icon(toolkit::Glyph(sheetQIcon(OI::Copy)), [this, value] {
                sheetui::copyText(value);
                TopNotification::info(this, AppLocalizations::of(this).copied());
            }, 32, true);
            copy->setObjectName(QStringLiteral("copyButton"));
            // The button has only an icon, so the row's label is its accessible name. It tells a
            // screen reader which of the several copy buttons this one is.
            copy->setAccessibleName(label);
            layout->addWidget(copy);
        }
        column->addWidget(line);
    }
    return sheetui::card(box, dark, sheetui::inkAt(dark, 0.03), 16, 0);
}

// The result is null when the order has no valid deadline, so callers test it before adding it to
// a layout. The times are those of the moment of drawing; nothing in this method makes them count
// down, and a later value needs a new draw.
QWidget* OrderDetailsModalState::buildPaymentDeadlineCountdown(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const od::Deadline d = od::paymentDeadline(order(), now());
    if (!d.valid)
        return nullptr;
    QString text;
    QColor color;
    OI icon = OI::Timer;
    // Each state must set text and colour, because both are used after the switch for the heading,
    // the unit boxes and the card's tint. The icon has a starting value, but the cases set it too.
    switch (d.state) {
    case od::Deadline::Expired:
        text = l10n.paymentDeadlineExpired(), color = sheetui::kRed, icon = OI::ErrorCircle;
        break;
    case od::Deadline::Urgent:
        text = l10n.urgentPaymentRequiredSoon(), color = sheetui::kRed, icon = OI::Warning;
        break;
    case od::Deadline::UnderDay:
        text = l10n.lessThan24HoursRemaining(), color = sheetui::kOrange, icon = OI::Clock;
        break;
    case od::Deadline::Normal:
        text = l10n.timeRemainingToPay(), color = sheetui::kAmber, icon = OI::Timer;
        break;
    }
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("paymentDeadline"));
    box->setProperty("state", int(d.state));
    QVBoxLayout* column = vbox(box, 10);
    QLabel* stateText = sheetui::text(text, 14, 700, color);
    stateText->setObjectName(QStringLiteral("deadlineText"));
    column->addWidget(sheetui::row({new SheetIconView(icon, 18, color), stateText}));
    // After expiry there is no time left to show, so a closing notice takes the place of the units
    // and of the hint about automatic cancelling.
    if (d.state == od::Deadline::Expired) {
        auto* closing = new sheetui::InfoRow(dark, OI::Cross, sheetui::kRed, l10n.orderClosing(), l10n.paymentDeadlineHasPassedThisOrderWillBeClo());
        closing->setObjectName(QStringLiteral("orderClosingCard"));
        column->addWidget(sheetui::card(closing, dark, sheetui::tint(sheetui::kRed, 0.1)));
    } else {
        auto* units = new QWidget;
        units->setObjectName(QStringLiteral("deadlineUnits"));
        auto* unitRow = new QHBoxLayout(units);
        unitRow->setContentsMargins(0, 0, 0, 0);
        unitRow->setSpacing(6);
        unitRow->addStretch(1);
        QStringList shown;
        // The list of numbers shown so far doubles as the test for the separator: while it is
        // empty no colon is drawn, so colons stand only between units. It also supplies the text
        // of the "shown" property.
        auto addUnit = [&](const QString& number, const QString& label) {
            if (!shown.isEmpty())
                unitRow->addWidget(sheetui::text(QStringLiteral(":"), 22, 800, color));
            auto* unit = new QWidget;
            QVBoxLayout* unitColumn = vbox(unit, 2);
            QLabel* n = sheetui::mono(number, 24, 800, sheetui::ink(dark));
            n->setAlignment(Qt::AlignCenter);
            unitColumn->addWidget(sheetui::card(n, dark, sheetui::tint(color, 0.14), 10, 8));
            QLabel* l = sheetui::text(label, 11, 500, sheetui::inkAt(dark, 0.5));
            l->setAlignment(Qt::AlignHCenter);
            unitColumn->addWidget(l);
            unitRow->addWidget(unit);
            shown << number;
        };
        // Days appear only from one upwards and without padding; hours and minutes are always
        // there, filled up to two digits. Days 0, hours 3 and minutes 7 give "03 : 07"; with days
        // 2 it becomes "2 : 03 : 07".
        if (d.days > 0)
            addUnit(QString::number(d.days), AppLocalizations::of(this).countdownDays());
        addUnit(QStringLiteral("%1").arg(d.hours, 2, 10, QLatin1Char('0')), AppLocalizations::of(this).countdownHours());
        addUnit(QStringLiteral("%1").arg(d.minutes, 2, 10, QLatin1Char('0')), AppLocalizations::of(this).countdownMinutes());
        unitRow->addStretch(1);
        units->setProperty("shown", shown.join(QStringLiteral(" : ")));
        column->addWidget(units);
        column->addWidget(sheetui::card(sheetui::row({new SheetIconView(OI::Info, 16, sheetui::ink(dark)),
                                                sheetui::text(l10n.orderWillBeAutomaticallyCancelledIfPaymentI(), 12, 400, sheetui::ink(dark), true)}),
                                     dark, sheetui::inkAt(dark, 0.04), 10));
    }
    return sheetui::card(box, dark, sheetui::tint(color, 0.08));
}

// ---- waiting charges and hand-over -----------------------------------------------------------

QWidget* OrderDetailsModalState::buildBuyerWaitingChargesCard(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("waitingChargesCard"));
    QVBoxLayout* column = vbox(box, 6);
    // Waited time and charge are read once each, so the head, the lines and the button below show
    // the same figures even if time moves on while the card is built.
    const qint64 waited = waitedSecondsNow();
    const Money charge = waitingChargeNow();
    QWidget* badge = waitingChargesPaid ? sheetui::pill(l10n.paid(), sheetui::kGreen) : sheetui::pill(formatCurrency(charge), sheetui::kOrange);
    badge->setObjectName(QStringLiteral("waitingBadge"));
    auto* head = new sheetui::InfoRow(dark, OI::Timer, sheetui::kOrange, l10n.waitingCharges(), od::fmtSecs(waited), badge);
    head->setObjectName(QStringLiteral("waitingRow"));
    column->addWidget(head);
    if (!waitingChargesPaid) {
        // The optional name is set on the value's label, not on the whole line. It lets the waited
        // and chargeable figures be found by name among lines that otherwise share one object
        // name.
        auto line = [&](const QString& label, const QString& value, const QString& valueName = QString()) {
            auto* r = new QWidget;
            r->setObjectName(QStringLiteral("waitingLine"));
            r->setProperty("label", label);
            r->setProperty("value", value);
            auto* layout = new QHBoxLayout(r);
            layout->setContentsMargins(4, 0, 4, 0);
            layout->addWidget(sheetui::text(label, 13, 500, sheetui::inkAt(dark, 0.55)), 1);
            QLabel* shown = valueLabel(value, dark, 13);
            if (!valueName.isEmpty())
                shown->setObjectName(valueName);
            layout->addWidget(shown);
            column->addWidget(r);
        };
        line(l10n.freeWaiting(), l10n.minutesCount(waitingFreeMinutes));
        line(l10n.waitedDelivery(), od::fmtSecs(waited), QStringLiteral("waitedValue"));
        // The chargeable time is worked out from the same waited seconds as the line above, and
        // the free allowance is handed over in minutes while the waiting time is in seconds. Keep
        // the units apart when changing this.
        line(l10n.chargeableTime(), od::fmtSecs(od::chargeableSeconds(waited, waitingFreeMinutes)), QStringLiteral("chargeableValue"));
        // The rate may be missing, so it is tested before it is read. A rate of zero gets no line
        // either.
        if (waitingRatePerHour && waitingRatePerHour->isPositive())
            line(l10n.ratePerHour(), formatCurrency(*waitingRatePerHour));
        column->addWidget(sheetui::hairline(dark));
        // While a payment is running the button receives an empty function and the loading look,
        // so a second press cannot start another payment from it.
        auto* pay = new NuvexButton({.label = l10n.payAmount(formatCurrency(charge)),
                                     .onPressed = isPayingWaitingCharges ? std::function<void()>() : [this] { payBuyerWaitingCharges(); },
                                     .icon = toolkit::Glyph(sheetQIcon(OI::ArrowRight)),
                                     .isLoading = isPayingWaitingCharges,
                                     .width = NuvexButton::unboundedWidth});
        pay->setObjectName(QStringLiteral("payWaitingButton"));
        column->addWidget(pay);
    }
    return sheetui::card(box, dark);
}

// QR code and security code are independent: the card shows whichever of them the order carries.
// With neither, only the heading, the hint and the arrival row remain.
QWidget* OrderDetailsModalState::buildBuyerCheckInVerificationCard(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("handOverCheck"));
    QVBoxLayout* column = vbox(box, 10);
    column->addWidget(sheetui::sectionLabel(this, l10n::upperCase(l10n.driverArrived(), l10n.lang())));
    column->addWidget(sheetui::text(l10n.showQrAndCodeToDriver(), 13, 500, sheetui::inkAt(dark, 0.6), true));
    column->addWidget(sheetui::card(new sheetui::InfoRow(dark, OI::Pin, sheetui::ink(dark),
                                                   l10n.driverCheckedInWaiting(), QString()),
                                 dark));
    const QString payload = order().qrPayload;
    const QString code = order().securityCode;
    if (!payload.isEmpty()) {
        auto* qr = new QWidget;
        QVBoxLayout* qrColumn = vbox(qr, 10);
        qrColumn->addWidget(new sheetui::InfoRow(dark, OI::QrCode, sheetui::ink(dark), l10n.qrCode(), l10n.driverScansCodeToConfirmHandover()));
        qrColumn->addWidget(new OrderQrView(payload), 0, Qt::AlignHCenter);
        QLabel* hint = sheetui::text(l10n.showThisCodeToTheDriver(), 12, 500, sheetui::inkAt(dark, 0.6));
        hint->setAlignment(Qt::AlignHCenter);
        qrColumn->addWidget(hint);
        column->addWidget(sheetui::card(qr, dark));
    }
    if (!code.isEmpty()) {
        auto* codeBox = new QWidget;
        codeBox->setObjectName(QStringLiteral("verificationCodeCard"));
        QVBoxLayout* codeColumn = vbox(codeBox, 10);
        // The button copies the code as the order holds it. The spaced form below is for reading
        // only, and its gaps must not reach the clipboard.
        auto* copy = NuvexButton::icon(toolkit::Glyph(sheetQIcon(OI::Copy)), [this, code] {
            sheetui::copyText(code);
            TopNotification::success(this, AppLocalizations::of(this).codeCopied());
        }, 32, true);
        copy->setObjectName(QStringLiteral("copyCodeButton"));
        copy->setAccessibleName(l10n.verificationCode());
        // No icon is given, so the colour that would go with it is left at its default; the copy
        // button takes the trailing place in the row.
        codeColumn->addWidget(new sheetui::InfoRow(dark, std::nullopt, {}, l10n.verificationCode(), l10n.showThisCodeToTheDriver(), copy));
        QLabel* spaced = sheetui::mono(od::spacedCode(code), 30, 800, sheetui::ink(dark));
        spaced->setObjectName(QStringLiteral("verificationCode"));
        spaced->setAlignment(Qt::AlignHCenter);
        codeColumn->addWidget(spaced);
        column->addWidget(sheetui::card(codeBox, dark));
    }
    return box;
}

// ---- items and address -----------------------------------------------------------------------

void OrderDetailsModalState::showItemsSheet(bool dark, const QList<orders::OrderItem>& items) {
    Q_UNUSED(dark);   // the look of the moment, on every draw
    openSubSheet(redrawnSubSheet(
        this, "itemsSheet", [this, items](bool isDark) { return sheetPage(isDark, buildItemsSection(isDark, items), "itemsSheetPage"); },
        [this, count = items.size()] { return AppLocalizations::of(this).orderItemsCount(count); }));
}

// The section holds the item list, then the incoterm row and the certificate block where the order
// has them. An empty list still gives a heading with the count 0 and an empty card.
QWidget* OrderDetailsModalState::buildItemsSection(bool dark, const QList<orders::OrderItem>& items) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box);
    auto* header = new NuvexSectionHeader(l10n.orderItemsCount(items.size()));
    header->setObjectName(QStringLiteral("itemsHeader"));
    column->addWidget(header);
    auto* list = new QWidget;
    QVBoxLayout* listColumn = vbox(list, 0);
    for (const orders::OrderItem& item : items) {
        // The line goes in front of every item but the first, so three items get two lines and
        // there is none at the top or the bottom.
        if (listColumn->count() > 0)
            listColumn->addWidget(sheetui::hairline(dark));
        listColumn->addWidget(buildItemCard(dark, item));
    }
    column->addWidget(sheetui::card(list, dark));
    // Who pays for shipping is shown only as the pill of this row, so without an incoterm that
    // information does not appear in this section.
    if (m_delivery.incoterm && !m_delivery.incoterm->isEmpty()) {
        QWidget* badge = m_delivery.buyerPaysShipping ? sheetui::pill(l10n.buyerPaysShipping(), sheetui::kOrange, std::nullopt, sheetui::tint(sheetui::kOrange, 0.12))
                                           : sheetui::pill(l10n.sellerPaysShipping(), sheetui::ink(dark));
        auto* r = new sheetui::InfoRow(dark, OI::Box, sheetui::ink(dark), m_delivery.incoterm->toUpper(), l10n.incoterm(), badge);
        r->setObjectName(QStringLiteral("incotermRow"));
        column->addWidget(sheetui::card(r, dark));
    }
    if (order().requiresCleaningCertificate)
        column->addWidget(buildCustomerCleaningCertificateInfo());
    column->addStretch(1);
    return box;
}

// The picture field can hold three things: an image embedded as a data URL, nothing, or an address
// to load from. The first two are settled while the card is built; the third may fill the label
// later, when the loader reports back.
QWidget* OrderDetailsModalState::buildItemCard(bool dark, const orders::OrderItem& item) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("itemPicture"));
    picture->setFixedSize(44, 44);
    picture->setAlignment(Qt::AlignCenter);
    const QString image = item.picture;
    if (image.startsWith(QStringLiteral("data:image"))) {
        // Everything after the first comma is the Base64 part. In "data:image/png;base64,AAAA" the
        // comma is at index 21, so decoding starts at 22. Without a comma indexOf gives -1,
        // nothing is decoded, the image stays null and the bag icon is drawn.
        const qsizetype comma = image.indexOf(QLatin1Char(','));
        QImage decoded;
        if (comma > 0)
            decoded.loadFromData(QByteArray::fromBase64(image.mid(comma + 1).toLatin1()));
        // The picture is scaled to cover the square, not to fit inside it: 100 by 50 becomes 88 by
        // 44. The label is fixed at 44 by 44 and centred, so the overhang at the sides is cut off.
        if (!decoded.isNull())
            picture->setPixmap(QPixmap::fromImage(decoded.scaled(44, 44, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        else
            picture->setPixmap(sheetQIcon(OI::Bag).pixmap(22, 22));
    } else if (image.isEmpty()) {
        auto* bag = new SheetIconView(OI::Bag, 22, sheetui::inkAt(dark, 0.5), picture);
        // There is no layout inside the label, so the icon is centred by hand: (44 - 22) / 2 = 11
        // on both axes. Change the offset together with either size.
        bag->move(11, 11);
    } else {
        // Loaded from the address as it stands; no server origin is added.
        const QSize size(88, 88);
        // The same step serves both moments: called at once it shows a picture that is already
        // cached, and called from the signal it shows one that has just arrived. As long as the
        // cache has nothing, the label stays empty.
        auto show = [picture, image, size] {
            const QImage img = ImageLoader::instance()->cached(image, size);
            if (!img.isNull())
                picture->setPixmap(QPixmap::fromImage(img.scaled(44, 44, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        };
        show();
        const QString key = ImageLoader::keyFor(image, size);
        // The signal comes for every picture the loader finishes, so the key picks out this one.
        // The label is the context object: when the card is deleted the connection ends, and show
        // never touches a deleted label.
        QObject::connect(ImageLoader::instance(), &ImageLoader::finished, picture, [show, key](const QString& done) {
            if (done == key)
                show();
        });
        // The request comes after the connection, so a result reported during this very call is
        // not missed.
        ImageLoader::instance()->request(image, size);
    }
    const QString name = item.name.isEmpty() ? l10n.unknownProduct() : item.name;
    // The quantity always has two decimals and a point, whatever the language: 2.5 becomes "2.50".
    // A missing unit is taken as kg in the row below.
    const QString qtyText = QString::number(item.quantity, 'f', 2);
    auto* card = new sheetui::InfoRow(dark, std::nullopt, {}, name,
                                   l10n.qtyWithUnit(qtyText, item.unit.isEmpty() ? QStringLiteral("kg") : item.unit),
                                   valueLabel(formatCurrency(item.unitPrice), dark, 14));
    card->setObjectName(QStringLiteral("itemRow"));
    // The picture goes to the front of the row's own layout, in the place of the icon that was
    // left out above. The cast is unchecked and relies on InfoRow using a horizontal box layout;
    // if that changes, this line has to change with it.
    static_cast<QHBoxLayout*>(card->layout())->insertWidget(0, sheetui::card(picture, dark, sheetui::inkAt(dark, 0.06), 10, 0));
    return card;
}

QWidget* OrderDetailsModalState::buildAddressSection(bool dark, const orders::OrderAddress& lines) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("addressSection"));
    QVBoxLayout* column = vbox(box, 8);
    column->addWidget(heading(l10n::upperCase(l10n.deliveryAddress(), l10n.lang()), dark));
    // Without a usable address the section ends here with one warning row, so the code below need
    // not deal with a wholly missing address.
    if (!lines.available()) {
        auto* missing = new sheetui::InfoRow(dark, OI::Warning, sheetui::kOrange, l10n.addressInformationNotAvailable(), QString());
        missing->setObjectName(QStringLiteral("addressMissing"));
        column->addWidget(sheetui::card(missing, dark));
        return box;
    }
    auto* rows = new QWidget;
    QVBoxLayout* rowColumn = vbox(rows, 0);
    // Empty fields are skipped, so a partly filled address shows fewer rows instead of blank ones.
    auto add = [&](OI icon, const QString& value, const QString& label) {
        if (value.isEmpty())
            return;
        auto* r = new sheetui::InfoRow(dark, icon, sheetui::ink(dark), value, label);
        r->setObjectName(QStringLiteral("addressRow"));
        rowColumn->addWidget(r);
    };
    add(OI::Person, lines.recipient, l10n.recipient());
    add(OI::House, lines.streetLine, l10n.street());
    // Postal code and city share one row. Trimming removes the space left by a missing half, and
    // if both are missing the text is empty and add drops the row.
    add(OI::Building, (lines.postalCode + QLatin1Char(' ') + lines.city).trimmed(), l10n.city());
    add(OI::Pin, lines.country, l10n.country());
    column->addWidget(sheetui::card(rows, dark));
    return box;
}

// ---- contacts and messages -------------------------------------------------------------------

void OrderDetailsModalState::showContactSheet(bool dark) {
    // Only the seller to reach: the message form is the contact sheet itself.
    // The driver is there to reach from pick-up until the hand-over (the "In Transit" step).
    if (od::statusRank(order().statusAsSent.toLower()) != 4) {
        // Returning here keeps the buyer from having to pass a sheet with a single choice.
        showMessageModal(QStringLiteral("seller"));
        return;
    }
    Q_UNUSED(dark);   // the look of the moment, on every draw
    openSubSheet(redrawnSubSheet(
        this, "contactSheet",
        [this](bool isDark) {
            auto* inner = new QWidget;
            QVBoxLayout* column = vbox(inner);
            // The page is made before its contents because the section takes it as an argument.
            // This works because vbox has already given inner its layout; the blocks are added to
            // that layout afterwards.
            QWidget* page = sheetPage(isDark, inner, "contactSheetPage");
            column->addWidget(buildContactSection(isDark, page));
            column->addStretch(1);
            return page;
        },
        [this] { return AppLocalizations::of(this).sectionContact(); }));
}

QWidget* OrderDetailsModalState::buildContactSection(bool dark, QWidget* sheet) {
    Q_UNUSED(sheet);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 10);
    column->addWidget(sheetui::text(l10n::upperCase(l10n.sectionContact(), l10n.lang()), 24, 900, sheetui::ink(dark)));
    auto* rows = new QWidget;
    QVBoxLayout* rowColumn = vbox(rows, 0);
    auto* seller = new sheetui::InfoRow(dark, OI::Person, sheetui::ink(dark), l10n.contactSeller(), l10n.sendMessage(),
                                     sheetui::trailingChevron(this), [this] { contactSeller(); });
    seller->setObjectName(QStringLiteral("contactSellerRow"));
    rowColumn->addWidget(seller);
    // The status is tested again although showContactSheet has just done so: the sheet is redrawn
    // while it stays open, and after the order has left this step the driver's row must no longer
    // come up.
    if (od::statusRank(order().statusAsSent.toLower()) == 4) {
        rowColumn->addWidget(sheetui::hairline(dark));
        auto* driver = new sheetui::InfoRow(dark, OI::Car, sheetui::ink(dark), l10n.contactDriver(), l10n.liveLocation(),
                                         sheetui::trailingChevron(this), [this] { contactDriver(); });
        driver->setObjectName(QStringLiteral("contactDriverRow"));
        rowColumn->addWidget(driver);
    }
    column->addWidget(sheetui::card(rows, dark));
    return box;
}

void OrderDetailsModalState::contactSeller() {
    showMessageModal(QStringLiteral("seller"));
}

// The page is made first so that the message row can close it. All its texts and the driver's
// number are read on every draw, like those of the other sub-sheets.
void OrderDetailsModalState::contactDriver() {
    openSubSheet(redrawnSubSheet(
        this, "driverContactSheet",
        [this](bool dark) {
            const AppLocalizations& l10n = AppLocalizations::of(this);
            auto* inner = new QWidget;
            QVBoxLayout* column = vbox(inner);
            QWidget* page = sheetPage(dark, inner, "driverContactSheetPage");
            // The row's handler can outlast the page it was built for, as a redraw replaces that
            // page. The guarded pointer turns null then, and the handler skips the closing step.
            QPointer<QWidget> pageGuard(page);
            column->addWidget(new NuvexSectionHeader(l10n.contactDriver(), l10n.getInTouchDirectly()));
            auto* rows = new QWidget;
            QVBoxLayout* rowColumn = vbox(rows, 0);
            const QString phone = order().driverPhone;
            auto* phoneRow = new sheetui::InfoRow(dark, OI::Phone, sheetui::ink(dark), phone.isEmpty() ? l10n.noPhoneNumber() : phone,
                                               l10n.tapToCall());
            phoneRow->setObjectName(QStringLiteral("driverPhoneRow"));
            rowColumn->addWidget(phoneRow);
            rowColumn->addWidget(sheetui::hairline(dark));
            auto* message = new sheetui::InfoRow(dark, OI::Chat, sheetui::ink(dark), l10n.message(), QString(), sheetui::trailingChevron(this),
                                              [this, pageGuard] {
                                                  // The driver sheet is closed before the message form
                                                  // opens, so the form does not end up on top of the
                                                  // sheet it came from.
                                                  if (pageGuard)
                                                      NuvexBottomSheet::hide(pageGuard);
                                                  showMessageModal(QStringLiteral("driver"));
                                              });
            message->setObjectName(QStringLiteral("driverMessageRow"));
            rowColumn->addWidget(message);
            column->addWidget(sheetui::card(rows, dark));
            column->addStretch(1);
            return page;
        },
        [this] { return AppLocalizations::of(this).contactDriver(); }));
}

// The recipient type is passed on as a plain word. "driver" is the one value the message sheet
// tests for; anything else is treated as the seller.
void OrderDetailsModalState::showMessageModal(const QString& recipientType) {
    openSubSheet(new OrderMessageSheet(this, isDark(), recipientType));
}

// The text controller is created once here and owned by the sheet, not remade in draw. This is why
// a half-written message survives a change of language or look.
OrderMessageSheet::OrderMessageSheet(OrderDetailsModalState* owner, bool dark, QString recipientType, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_dark(dark), m_recipient(std::move(recipientType)),
      m_message(new NuvexTextController(QString(), this)) {
    setObjectName(QStringLiteral("orderMessageSheet"));
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 20);
    // Left open in its tab, the sheet speaks the new language and wears the new look.
    toolkit::followLanguage(this, [this] { draw(); });
    // The stored look is refreshed only on this signal; a redraw for a new language uses the last
    // one. If the owner is gone, the sheet asks the theme for its own look instead.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        m_dark = m_owner ? m_owner->isDark() : !NuvexTheme::isLight(this);
        draw();
    });
}

// draw rebuilds the upper part with heading, text field and phone row, then has build renew the
// button below it. It runs for a new language or look, while sending alone calls only build.
void OrderMessageSheet::draw() {
    // The name of the focused widget is taken down before the old widgets go, because the new
    // field is a different object. The last step of draw uses the name to put the cursor back.
    const QString focused = odsheets::focusedNameUnder(this);
    const bool dark = m_dark;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    setPalette(pal);
    if (m_top) {
        m_top->hide();
        m_top->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setWindowTitle(l10n.sendMessage());
    m_top = new QWidget(this);
    auto* top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(sheetui::card(new SheetIconView(OI::Chat, 20, sheetui::kBlue), dark, sheetui::tint(sheetui::kBlue, 0.14), 10, 8));
    const bool toDriver = m_recipient == u"driver";
    // Whom the message reaches, by name where the order names them.
    QString name;
    // If the owner is gone, or the order has no name for the recipient, the general word for
    // driver or seller is used, so the line never addresses an empty name.
    if (m_owner)
        name = toDriver ? m_owner->order().driverName : m_owner->order().sellerName;
    if (name.isEmpty()) name = toDriver ? l10n.driver() : l10n.seller();
    auto* texts = new QVBoxLayout;
    QLabel* title = sheetui::text(l10n.sendMessage(), 20, 700, sheetui::ink(dark));
    title->setObjectName(QStringLiteral("messageTitle"));
    texts->addWidget(title);
    QLabel* to = sheetui::text(l10n.messageToName(name), 13, 500, sheetui::inkAt(dark, 0.55));
    to->setObjectName(QStringLiteral("messageRecipient"));
    texts->addWidget(to);
    headerRow->addLayout(texts, 1);
    top->addWidget(header);
    // Enter sends, Shift+Enter breaks the line.
    NuvexTextFieldParams p;
    p.controller = m_message;
    p.hintText = l10n.typeYourMessage();
    // The kit's hint shade (0.3) reads at about 2.5:1; this one at 4.5:1 or more in both looks.
    p.hintStyle = NuvexTheme::inputHintStyle(this).withColor(sheetui::inkAt(dark, 0.6));
    p.keyboardType = NuvexKeyboardType::Multiline;
    p.maxLines = 4;
    p.minLines = 3;
    p.textCapitalization = NuvexCapitalization::Sentences;
    p.contentPadding = QMarginsF(18, 18, 18, 18);
    p.textInputAction = NuvexInputAction::Send;
    // The value handed over is ignored; send reads the text from the controller. Enter and the
    // button thus go through the same checks.
    p.onSubmitted = [this](const QString&) { send(); };
    auto* field = new NuvexTextField(std::move(p));
    field->setObjectName(QStringLiteral("messageField"));
    top->addWidget(field);
    // This row is for messages to the seller. The driver's number has its own row on the driver
    // sheet, from which the driver's message form is opened.
    if (!toDriver && m_owner) {
        // The seller's phone, on the same sheet.
        const QString phone = m_owner->getSellerPhone();
        auto* phoneRow = new sheetui::InfoRow(dark, OI::Phone, sheetui::ink(dark), phone.isEmpty() ? l10n.phoneNumber() : phone,
                                           phone.isEmpty() ? l10n.notAvailable1() : l10n.tapToCall(), nullptr,
                                           phone.isEmpty() ? std::function<void()>() : [] {});
        phoneRow->setObjectName(QStringLiteral("sellerPhoneRow"));
        top->addWidget(sheetui::card(phoneRow, dark));
    }
    // Position 0 keeps the upper part above the button area, which is still in the layout from the
    // previous draw when this runs again.
    m_layout->insertWidget(0, m_top);
    build();
    // This must come last: only now do the new widgets that can take the focus exist.
    odsheets::refocusByName(this, focused);
}

// Only the button area is replaced, so the text field keeps its text, cursor and focus when
// sending starts or fails.
void OrderMessageSheet::build() {
    // The old button may be the one whose press led here, by way of send. Deleting it at once
    // would destroy it inside its own handler, so it is hidden now and deleted later.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    QVBoxLayout* column = vbox(m_body);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // While a message is on its way the button gets an empty function and the loading look. The
    // member is replaced as well, so pointers to the earlier button must not be kept.
    m_send = new NuvexButton({.label = l10n.sendMessage(),
                              .onPressed = m_sending ? std::function<void()>() : [this] { send(); },
                              .icon = toolkit::Glyph(sheetQIcon(OI::Send)),
                              .isLoading = m_sending,
                              .width = NuvexButton::unboundedWidth});
    m_send->setObjectName(QStringLiteral("sendMessageButton"));
    column->addWidget(m_send);
    column->addStretch(1);
    m_layout->addWidget(m_body, 1);
}

namespace {
// The parameters are taken by value because they live on in the coroutine while it waits for the
// server, long after send has returned. The result is reported through done, with an empty text on
// success and a readable reason on failure.
QCoro::Task<void> runSend(QPointer<OrderMessageSheet> sheet, QPointer<OrderDetailsModalState> owner, QString text,
                          std::optional<qint64> orderId, QString recipient, std::function<void(bool, QString)> done) {
    try {
        // A missing order ID is thrown as an error inside the try block, so it takes the same way
        // to the user as a failed request, and nothing is sent.
        if (!orderId)
            throw ApiException(AppLocalizations::current().invalidOrderId());
        co_await ApiService::sendMessage(text, *orderId, recipient);
        done(true, QString());
    } catch (const std::exception& e) {
        done(false, userFailureText(e, QString()));
    }
    Q_UNUSED(sheet);
    Q_UNUSED(owner);
}
}  // namespace

// The order of steps matters: check, mark as sending, redraw the button, then start the request.
// The answer comes back through the callback, which clears the mark and either closes the sheet or
// restores the button.
void OrderMessageSheet::send() {
    // The button is inactive during sending, but Enter in the text field still leads here, so the
    // flag is what stops a second copy of the message.
    if (m_sending || !m_owner)
        return;
    // Spaces and line breaks at the ends are cut off, so a message made up only of those counts as
    // empty and is refused.
    const QString text = m_message->text().trimmed();
    if (text.isEmpty()) {
        TopNotification::error(this, AppLocalizations::of(this).pleaseEnterAMessage());
        return;
    }
    // The flag has to be set before build runs, because build reads it to choose the loading look.
    m_sending = true;
    build();
    QPointer<OrderMessageSheet> self(this);
    // An order ID of zero or below is passed on as missing. runSend then reports failure without
    // contacting the server, and the callback may already have run when this call returns.
    runSend(self, m_owner, text, (m_owner->order().id > 0 ? std::optional<qint64>(m_owner->order().id) : std::nullopt), m_recipient,
            [self](bool ok, QString failure) {
                // The sheet may have been deleted, or marked as closed, while the request was
                // under way. This test must come first, since everything after it uses the sheet.
                if (!self || self->m_closed)
                    return;
                self->m_sending = false;
                if (ok) {
                    self->m_closed = true;
                    TopNotification::success(self, QStringLiteral("✅ ") + AppLocalizations::of(self).messageSentSuccessfully());
                    NuvexBottomSheet::hide(self);
                    return;
                }
                TopNotification::error(self, AppLocalizations::of(self).failedToSendMessage(failure));
                // The text is left in the field after a failure, and the button becomes active
                // again, so the buyer can simply try once more.
                self->build();
            });
}

// ---- delivery sheet --------------------------------------------------------------------------

void OrderDetailsModalState::showDeliverySheet(bool dark, const orders::OrderAddress& address) {
    Q_UNUSED(dark);   // the look of the moment, on every draw
    // The address is captured by value and stays as it was at opening; status, dates and tracking
    // number are read from the order on each draw. The tracking block is left out while there is
    // no number.
    openSubSheet(redrawnSubSheet(
        this, "deliverySheet",
        [this, address](bool isDark) {
            auto* inner = new QWidget;
            QVBoxLayout* column = vbox(inner, 16);
            column->addWidget(buildDeliveryInfoSection(isDark));
            column->addWidget(buildAddressSection(isDark, address));
            if (!order().trackingNumber.isEmpty())
                column->addWidget(buildTrackingSection(isDark));
            column->addStretch(1);
            return sheetPage(isDark, inner, "deliverySheetPage");
        },
        [this] { return AppLocalizations::of(this).deliveryInformation1(); }));
}

// The status is compared in lower case as the server sent it. The first row is the received date
// or the countdown, followed by the shipping date, the shipping payment row and the live location
// button where they apply.
QWidget* OrderDetailsModalState::buildDeliveryInfoSection(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString status = order().statusAsSent.toLower();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("deliveryInfoSection"));
    QVBoxLayout* column = vbox(box, 10);
    column->addWidget(new NuvexSectionHeader(l10n.deliveryInformation1()));
    const QString received = order().receivedDate;
    // Both conditions are needed for the received date. An order marked as delivered without one
    // takes the other branch and shows the result of getDeliveryCountdown.
    if (status == u"delivered" && !received.isEmpty()) {
        auto* r = new sheetui::InfoRow(dark, OI::Check, sheetui::ink(dark), formatDate(QVariant(received)), l10n.delivered());
        r->setObjectName(QStringLiteral("deliveryStatusRow"));
        column->addWidget(sheetui::card(r, dark, sheetui::inkAt(dark, 0.08)));
    } else {
        auto* r = new sheetui::InfoRow(dark, OI::Clock, sheetui::ink(dark), getDeliveryCountdown(), l10n.estimatedDelivery());
        r->setObjectName(QStringLiteral("deliveryStatusRow"));
        column->addWidget(sheetui::card(r, dark));
    }
    const QString shipped = order().shippedDate;
    // The shipping date is of interest only on the way; once the order is delivered the row is
    // dropped even if the date is known.
    if (status != u"delivered" && !shipped.isEmpty()) {
        auto* r = new sheetui::InfoRow(dark, OI::Box, sheetui::ink(dark), formatDate(QVariant(shipped)), l10n.shippedDate());
        r->setObjectName(QStringLiteral("shippedDateRow"));
        column->addWidget(sheetui::card(r, dark));
    }
    if (m_delivery.shippingPaymentStatus && !m_delivery.shippingPaymentStatus->isEmpty()) {
        // The shipping status row belongs to the shipping payment work.
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("shippingStatusSlot"));
        QVBoxLayout* slotColumn = vbox(slot, 0);
        // The row is supplied by an installed function, which may be absent or may return null. In
        // both cases the named slot stays in the section, empty.
        if (const auto& hook = AuctionSections::installed().buildShippingStatusRow)
            if (QWidget* row = hook(*this, dark))
                slotColumn->addWidget(row);
        column->addWidget(slot);
    }
    // The button needs a driver on the order and is withdrawn only when the status is "completed";
    // a delivered order with a driver still shows it.
    if (status != u"completed" && order().hasDriver) {
        auto* live = new NuvexButton({.label = l10n.liveLocation(),
                                      .onPressed = [this] {
                                          // The function is looked up at the press, not when the
                                          // button is built, so one installed later is still
                                          // found. With none installed the press does nothing.
                                          if (const auto& hook = DriverSheets::installed().showLiveLocation)
                                              hook(*this);
                                      },
                                      .icon = toolkit::Glyph(sheetQIcon(OI::Pin)),
                                      .width = NuvexButton::unboundedWidth,
                                      .height = 48});
        live->setObjectName(QStringLiteral("liveLocationButton"));
        column->addWidget(live);
    }
    return box;
}

QWidget* OrderDetailsModalState::buildTrackingSection(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("trackingSection"));
    QVBoxLayout* column = vbox(box, 10);
    column->addWidget(new NuvexSectionHeader(l10n.trackingInformation()));
    // The number is copied for the tap handler, so a tap copies what this row shows, even if the
    // order has changed since the draw.
    const QString number = order().trackingNumber;
    auto* r = new sheetui::InfoRow(dark, OI::Pin, sheetui::ink(dark), number, l10n.trackingNumber(),
                                new SheetIconView(OI::Copy, 16, sheetui::inkAt(dark, 0.5)), [this, number] {
                                    sheetui::copyText(number);
                                    TopNotification::info(this, AppLocalizations::of(this).trackingNumberCopied());
                                });
    r->setObjectName(QStringLiteral("trackingRow"));
    column->addWidget(sheetui::card(r, dark));
    return box;
}

QWidget* OrderDetailsModalState::buildCopyableField(bool dark, const QString& label, const QString& value, bool copyable) {
    // The function stays empty for a field that may not be copied, and the row then has no tap
    // action and no trailing icon. For the others the message names the field by its label, since
    // several such rows stand on one card.
    std::function<void()> onTap;
    if (copyable)
        onTap = [this, label, value] {
            sheetui::copyText(value);
            TopNotification::info(this, AppLocalizations::of(this).valueCopied(label));
        };
    auto* r = new sheetui::InfoRow(dark, copyable ? OI::Copy : OI::Info, sheetui::ink(dark), value, label,
                                copyable ? new SheetIconView(OI::Document, 16, sheetui::inkAt(dark, 0.5)) : nullptr, onTap);
    r->setObjectName(QStringLiteral("copyableField"));
    return r;
}

QWidget* OrderDetailsModalState::buildInfoChip(SheetIcon icon, bool dark, const QString& text) {
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("infoChip"));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new SheetIconView(icon, 13, sheetui::ink(dark)));
    layout->addWidget(sheetui::text(text, 12, 500, sheetui::ink(dark)));
    // The light colour is asked for with a fixed false because this branch is reached only in the
    // light look. The dark look uses a solid grey instead of a thin tint of ink.
    return sheetui::card(chip, dark, dark ? QColor(0x1C, 0x1C, 0x1E) : sheetui::inkAt(false, 0.04), 20, 6);
}
