// The payment defaults section with its picker, and the net 30/60 credit card, of the payment
// methods sheet.

#include <algorithm>
#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "payments/payment_methods_modal.h"
#include "payments/payment_methods_ui.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/payments_api.h"
#include "kit/top_notification.h"
#include "toolkit/page_stack.h"
#include "utils/number_formatters.h"

namespace {

// The utilisation bar: a faint track and a fill of share u from the left.
class UtilisationBar : public QWidget {
public:
    // share is expected between 0 and 1, as utilisation returns it. It is not clamped here, and a
    // larger value would run the fill past the right edge.
    UtilisationBar(double share, QColor ink, QWidget* parent) : QWidget(parent), m_share(share), m_ink(std::move(ink)) {
        setFixedHeight(8);
        setObjectName(QStringLiteral("creditUtilisationBar"));
    }
    double share() const { return m_share; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(m_ink, 0.08));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // A share of 0.25 on a bar 300 wide fills 75. Qt caps a corner radius at half the side, so
        // at a height of 8 the 6 acts as 4 and the ends are fully round.
        if (m_share > 0) {
            p.setBrush(m_ink);
            p.drawRoundedRect(QRectF(0, 0, width() * m_share, height()), 6, 6);
        }
    }

private:
    double m_share;
    QColor m_ink;
};

// The picker's rows under its title: one per option, the current one inverted with a check mark.
// A current value that is no option (a bare method type such as the initial "card") is shown
// first, marked, so the user sees what is in force; tapping it changes nothing.
class DefaultPickerSheet : public QWidget {
public:
    DefaultPickerSheet(const QString& title, const QString& current, const QString& currentLabel,
                       QList<QPair<QString, QString>> options, QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("defaultPicker"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 20);
        column->setSpacing(6);
        if (!title.isEmpty()) {
            QLabel* heading = payui::text(title, 18, 800, payui::ink(this), this, true);
            heading->setObjectName(QStringLiteral("defaultPickerTitle"));
            column->addWidget(heading);
            column->addSpacing(6);
        }
        // options is the constructor's own copy, so the row that may be prepended below does not
        // reach the caller's list. An empty current value matches no row and adds none.
        bool listed = false;
        for (const auto& option : options)
            listed = listed || option.first == current;
        const bool shownOnly = !listed && !current.isEmpty();
        if (shownOnly)
            options.prepend({current, currentLabel});
        for (const auto& [key, label] : options) {
            const bool on = key == current;
            QWidget* check = nullptr;
            if (on) {
                check = new NuvexIcon(toolkit::Glyph::Check, 18, payui::surface(this));
            }
            NuvexListTileParams params;
            params.title = label;
            params.trailing = check;
            // The tap handler outlives the constructor, while key refers into options, which ends
            // with it; the handler therefore needs its own copy.
            const QString chosen = key;
            // The shown-only row closes the sheet without a key, so nothing is saved. A current
            // row that is a real option still returns its key and goes through a save like the
            // others.
            if (on && shownOnly)
                params.onTap = [this] { toolkit::PageStack::popFrom(this); };
            else
                params.onTap = [this, chosen] { toolkit::PageStack::popFrom(this, QVariant(chosen)); };
            // The check mark created above already uses the surface colour, because it has to
            // stand out on this ink background.
            if (on) {
                params.titleColor = payui::surface(this);
                params.backgroundColor = payui::ink(this);
            }
            auto* tile = new NuvexListTile(params, this);
            tile->setObjectName(on ? QStringLiteral("defaultOptionCurrent") : QStringLiteral("defaultOption"));
            tile->setProperty("optionKey", key);
            column->addWidget(tile);
        }
        column->addSpacing(20);
        // Takes up spare height below the rows, which the layout could otherwise spread among
        // them.
        column->addStretch(1);
    }
};

}  // namespace

// The order of the lookups decides the label: "wallet" first, then a saved method with that id,
// then the bare type words. A value that matches nothing, such as an id that is not in
// savedMethods, is returned as it is, and an empty value stays empty.
QString PaymentMethodsModalState::resolveDefaultLabel(const QString& value) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (value == u"wallet")
        return l10n.walletPayment1();
    for (const payments::SavedMethod& method : savedMethods) {
        // The second test keeps an empty default from matching a saved method that has no id.
        if (method.idText() == value && !value.isEmpty())
            return getMethodShortLabel(method);
    }
    if (value == u"card") return l10n.cardPayment1();
    if (value == u"sepa") return l10n.sepaTransfer();
    if (value == u"ach") return l10n.achTransfer1();
    if (value == u"wire") return l10n.wireTransfer1();
    return value;
}

// Builds key and label pairs with unique keys, the wallet in front. Saved ids 7, 9, 7 give wallet,
// 7, 9, with 7 labelled after its second entry.
QList<QPair<QString, QString>> PaymentMethodsModalState::buildMethodOptions() const {
    QList<QPair<QString, QString>> options{{QStringLiteral("wallet"), AppLocalizations::of(this).walletPayment1()}};
    for (const payments::SavedMethod& method : savedMethods) {
        // A method without an id has no key that could be stored as a default, so it is left out.
        const QString id = method.idText();
        if (id.isEmpty())
            continue;
        bool seen = false;
        for (auto& option : options)
            if (option.first == id) {
                option.second = getMethodShortLabel(method);   // the last label wins, the first place stays
                seen = true;
            }
        if (!seen)
            options.append({id, getMethodShortLabel(method)});
    }
    return options;
}

// The rows carry the labels as they are at this call, so saveDefault calls rebuild() whenever it
// changes a default. The section is returned without a parent, and the caller has to place it.
QWidget* PaymentMethodsModalState::buildPaymentDefaultsSection() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("paymentDefaultsSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new NuvexSectionHeader(l10n.paymentDefaults(), l10n.paymentDefaultsDescription(), nullptr, nullptr,
                                             QMarginsF(0, 0, 0, 12), section));
    QPointer<PaymentMethodsModalState> self(this);
    // Makes the tap handler of one row; the flag picks which of the two defaults it edits. The
    // current value and the options are read at the tap, not when the row is built, so the picker
    // opens on the latest state. The QPointer covers a tap or a choice that arrives after the
    // modal is gone.
    auto pickerFor = [self](bool products) {
        return [self, products] {
            if (!self)
                return;
            const QString current = products ? self->defaultPaymentProduct : self->defaultPaymentShipping;
            const AppLocalizations& l10n = AppLocalizations::of(self);
            // The returned task is not awaited; the coroutine carries on by itself after the tap
            // handler returns. That works because showDefaultPicker takes its arguments by value,
            // so they live in the coroutine and not in this call.
            self->showDefaultPicker(current, self->buildMethodOptions(), [self, products](QString key) {
                if (self)
                    self->saveDefault(products, key);
            }, products ? l10n.defaultForProducts() : l10n.defaultForShipping());
        };
    };
    NuvexListTile* products = NuvexListTile::navigation(paymentGlyph(PaymentIcon::Bag), pickerFor(true), l10n.defaultForProducts(),
                                                        QMarginsF(12, 12, 12, 12), resolveDefaultLabel(defaultPaymentProduct), section);
    products->setObjectName(QStringLiteral("defaultProductsRow"));
    column->addWidget(products);
    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), section));
    NuvexListTile* shipping = NuvexListTile::navigation(paymentGlyph(PaymentIcon::Car), pickerFor(false), l10n.defaultForShipping(),
                                                        QMarginsF(12, 12, 12, 12), resolveDefaultLabel(defaultPaymentShipping), section);
    shipping->setObjectName(QStringLiteral("defaultShippingRow"));
    column->addWidget(shipping);
    return section;
}

QCoro::Task<void> PaymentMethodsModalState::showDefaultPicker(QString current, QList<QPair<QString, QString>> options,
                                                              std::function<void(QString)> onChosen, QString title) {
    // The modal can be destroyed while the sheet is open, and this would then dangle. The pointer
    // is checked right after the wait, before anything else is touched.
    QPointer<PaymentMethodsModalState> self(this);
    auto* sheet = new DefaultPickerSheet(title, current, resolveDefaultLabel(current), options);
    picker = sheet;
    NuvexSheetOptions o;
    o.useRootNavigator = true;
    if (!title.isEmpty())
        o.sheetTitle = title;
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, this, o);
    // Only a string counts as a choice. Closing the sheet without one ends here and leaves the
    // default as it was.
    if (!self || !result || result->typeId() != QMetaType::QString)
        co_return;
    onChosen(result->toString());
}

QCoro::Task<void> PaymentMethodsModalState::saveDefault(bool forProducts, QString key) {
    QPointer<PaymentMethodsModalState> self(this);
    // This reference points into the modal, so it is used only before the co_await. The rollback
    // below picks the member again after the check of self.
    QString& field = forProducts ? defaultPaymentProduct : defaultPaymentShipping;
    const QString previous = field;
    // The choice is shown at once, before the server has answered; previous is kept for the case
    // that it is refused.
    field = key;
    rebuild();
    // Only the default being changed gets a value. The other stays nullopt, so its current value
    // is not sent along.
    std::optional<QString> product;
    std::optional<QString> shipping;
    if (forProducts)
        product = key;
    else
        shipping = key;
    // Both kinds of failure end up here, a refusal returned by the call and an exception thrown by
    // it. Still nullopt after the try block means the save went through.
    std::optional<QString> refusal;
    try {
        auto request = payments::saveDefaults(product, shipping);
        refusal = co_await std::move(request);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error saving payment default:" << printableFailure(e);
        refusal = printableFailure(e);
    }
    // If the modal went away during the request, there is no screen left to update, and neither
    // the rollback nor a message is needed.
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(self);
    if (refusal) {
        // Refused: the old default comes back, as the server still holds it.
        (forProducts ? defaultPaymentProduct : defaultPaymentShipping) = previous;
        // The first rebuild() ran with the refused choice, so the rows have to be built again with
        // the old one.
        rebuild();
        TopNotification::error(this, payui::failureBanner(l10n.errorUpdatingDefault(), *refusal));
        co_return;
    }
    showSnackBar(l10n.defaultUpdated());
}

// Share of the limit in use, from 0 to 1. A negative used amount gives 0 and is tested first, so
// it does so even with a zero limit. Otherwise a zero limit counts as fully used, which also
// avoids dividing by zero.
double PaymentMethodsModalState::utilisation(const Money& used, const Money& limit) {
    if (used.isNegative())
        return 0;
    if (limit.isZero())
        return 1;
    // Both amounts are in minor units, so the unit cancels out: 250000 of 1000000 gives 0.25. Use
    // beyond the limit, say 1.2, is held at 1.
    return std::clamp(double(used.minor()) / double(limit.minor()), 0.0, 1.0);
}

// The item is returned without a parent; buildNet3060Card gives it one and adds it to the row.
QWidget* PaymentMethodsModalState::buildStatItem(const QString& label, const QString& value) {
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("creditStat"));
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* caption = payui::text(label, 11, 500, payui::ink(this, 0.5), item);
    caption->setObjectName(QStringLiteral("creditStatLabel"));
    column->addWidget(caption);
    QLabel* v = payui::text(value, 16, 800, payui::ink(this), item);
    v->setObjectName(QStringLiteral("creditStatValue"));
    column->addWidget(v);
    return item;
}

QWidget* PaymentMethodsModalState::buildNet3060Card() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Without a loaded status the card is still built, from a default NetTermsCredit.
    const payments::NetTermsCredit credit = termsStatus.value_or(payments::NetTermsCredit());
    // The amounts at their cent; the card shows whole dollars.
    const Money used = credit.used;
    const Money limit = credit.limit;
    const Money available = credit.available;
    const double u = utilisation(used, limit);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(payui::iconTile(PaymentIcon::Building, 48, 24, payui::ink(this), payui::ink(this, 0.08), 12, content));
    header->addWidget(payui::text(l10n.net3060Credit(), 16, 800, payui::ink(this), content), 1);
    column->addLayout(header);
    auto* util = new QHBoxLayout;
    util->addWidget(payui::text(l10n.creditUtilization(), 13, 500, payui::ink(this, 0.6), content), 1);
    // One decimal, so 0.256 reads 25.6%. As u stops at 1, the text stops at 100.0%, and any excess
    // shows only in the first figure below.
    QLabel* percent = payui::text(QString::number(u * 100, 'f', 1) + QStringLiteral("%"), 13, 800, payui::ink(this), content);
    percent->setObjectName(QStringLiteral("creditUtilisationText"));
    util->addWidget(percent);
    column->addLayout(util);
    column->addWidget(new UtilisationBar(u, payui::ink(this), content));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // Past the limit the figure is what the account is over it by, not a negative or zero "available".
    const Money over = std::max(used - limit, -available);
    // Either sign of an overrun is enough, and the larger one is shown. Used 10500, limit 10000
    // and available -300 give max(500, 300), so 500 over the limit. Used 9000, limit 10000 and
    // available 1000 give -1000, which is not positive, so the plain available amount appears.
    QWidget* a = buildStatItem(l10n.available(), over.isPositive() ? l10n.amountOverLimit(QStringLiteral("$") + formatNumberUS(over.toMajor(), 0))
                                                          : QStringLiteral("$") + formatNumberUS(available.toMajor(), 0));
    a->setParent(content);
    stats->addWidget(a, 1);
    QWidget* b = buildStatItem(l10n.usedLabel(), QStringLiteral("$") + formatNumberUS(used.toMajor(), 0));
    b->setParent(content);
    stats->addWidget(b, 1);
    // The due figure is optional. Every item has the same stretch, so the row splits into three
    // equal columns with it and two without.
    if (credit.daysUntilDue) {
        QWidget* c = buildStatItem(l10n.daysLeft(), *credit.daysUntilDue);
        c->setParent(content);
        stats->addWidget(c, 1);
    }
    column->addLayout(stats);
    auto* card = new NuvexCard(content, {.padding = QMarginsF(18, 18, 18, 18), .color = payui::ink(this, 0.04)});
    card->setObjectName(QStringLiteral("net3060Card"));
    return card;
}
