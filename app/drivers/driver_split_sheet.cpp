/*
 * Draws the two bottom sheets around splitting an order: one asks for consent and shows what the
 * driver takes and what is left over, the other reports the new order that holds the rest. Both
 * are empty shells whose page is redrawn by drawAndFollow when language or theme changes, so their
 * contents come from a captured copy of the inputs. Confirming runs the caller's handler if one
 * was given, else DriverRequest::selectDriverDirectlyWithSplit. That coroutine reaches the result
 * sheet through a hook, so install() has to run before the split flow can show it.
 */
#include "drivers/driver_split_sheet.h"

#include <cmath>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "drivers/driver_find_panel.h"
#include "drivers/driver_request.h"
#include "drivers/values/driver_metrics.h"
#include "drivers/values/driver_quantities.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "drivers/drivers_host.h"
#include "orders/values/order_readings.h"
#include "services/drivers_api.h"
#include "toolkit/language_follow.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "services/record_readers.h"
#include "services/waiting.h"

namespace {

// Marks the split itself and the left-over part; the result sheet's badge gradient ends in the
// same colour, written there as #F57C00.
const QColor kOrange(0xF5, 0x7C, 0x00);

// Without a colour the label takes the theme's text colour as seen from its parent, so the parent
// has to sit under the widget that carries the theme override.
QLabel* text(const QString& value, QWidget* parent, int size, int weight, std::optional<QColor> color = {}) {
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(size), weight, {}}));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(color.value_or(NuvexTheme::textColor(parent)).name(QColor::HexArgb)));
    return label;
}

// One quantity card of the consent sheet. The object name doubles as the style selector, so the
// rounded background applies to this widget and is not inherited by the labels inside; two cards
// on one page need different names.
QWidget* box(QWidget* parent, const QString& symbol, const QString& title, const QString& qty, const QString& unit,
             const QString& name, QColor tint) {
    auto* b = new QWidget(parent);
    b->setObjectName(name);
    b->setAttribute(Qt::WA_StyledBackground);
    b->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                         .arg(name, NuvexTheme::withOpacity(tint, 0.10).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(b);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    // A braced list is evaluated from left to right, so the labels land in the column in this
    // order: symbol, title, quantity, unit.
    for (QLabel* l : {text(symbol, b, 22, 400), text(title, b, 12, 600, NuvexTheme::hintColor(parent, 0.7)),
                      text(qty, b, 26, 800), text(unit, b, 13, 600, NuvexTheme::hintColor(parent, 0.7))}) {
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
    }
    // Index 2 is the quantity in the list above; reordering that list would put the name on
    // another label. For "splitFittingBox" the result is "splitFittingBoxQty".
    column->itemAt(2)->widget()->setObjectName(name + QStringLiteral("Qty"));
    return b;
}

// Returned without a parent: whoever calls it must pass the widget on to a bottom sheet or delete
// it.
QWidget* content(const QString& name, bool dark) {
    auto* c = new QWidget;
    c->setObjectName(name);
    NuvexTheme::setOverride(c, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    return c;
}

// A sheet that stays open in its tab: its page drawn by `fill` into a fresh body, now and again in
// the order sheet's look and the new language when either changes; the sheet itself (what its
// buttons close) stays the same widget.
void drawAndFollow(QWidget* sheet, DriversHostPtr owner, bool dark,
                   std::function<void(QWidget* body)> fill, std::function<QString()> title) {
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // Shared rather than copied, because draw is itself copied into both subscriptions. A plain
    // bool would leave the language redraw with the brightness the sheet was opened in.
    auto dark_ = std::make_shared<bool>(dark);
    const auto draw = [sheet, layout, owner, fill, title, dark_] {
        // Once the host is gone there is nothing to draw from, and the page drawn last stays as it
        // is.
        if (!owner)
            return;
        // Applied before fill runs, since the new labels read their colours from the theme while
        // they are being built.
        NuvexTheme::setOverride(sheet, *dark_ ? NuvexBrightness::Dark : NuvexBrightness::Light);
        // Taking an item out of the layout does not delete its widget, so both are dealt with
        // here. The old body is hidden at once to keep two pages from showing together, and
        // deleted later so that code of it still on the stack can finish.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        // All page widgets are children of this body, so the next redraw removes them by dropping
        // a single widget.
        auto* body = new QWidget(sheet);
        fill(body);
        layout->addWidget(body);
        sheet->setWindowTitle(title());
    };
    // draw is not called directly in this function; the first page relies on followLanguage
    // running it at once.
    toolkit::followLanguage(sheet, draw);
    // The sheet is the context object, so Qt drops the connection when the sheet is destroyed and
    // the raw sheet pointer in draw is not used after that.
    QObject::connect(NuvexTheme::instance(), &NuvexTheme::changed, sheet, [owner, dark_, draw] {
        if (owner)
            *dark_ = owner->isDark();
        draw();
    });
}

void openSecondOrderSheet(DriversHost& sheet, orders::OrderRecord order) { sheet.openOrderSheet(std::move(order)); }

// Loads an order by number and opens it on top of the host sheet. The pointer is passed by value
// and tested after the fetch, because the host may close in the meantime; an empty result opens
// nothing.
QCoro::Task<void> openOrderById(DriversHostPtr sheet, qint64 id) {
    try {
        const std::optional<orders::OrderRecord> order = co_await drivers::fetchOrder(id);
        if (!sheet || !sheet->isShown())
            co_return;
        if (order)
            openSecondOrderSheet(*sheet, *order);
    } catch (...) {
        waiting::rethrowIfCancelled();
        // Nothing opens; the result sheet has already closed.
    }
}

// The sheet's secondary, full-width button that closes it.
NuvexButton* closingButton(const QString& label, const QString& name, QPointer<QWidget> sheet, QWidget* parent) {
    // Used by both sheets. The guarded pointer names the sheet itself and not the page body, so a
    // button drawn after a language change still closes the right widget.
    auto* button = new NuvexButton({.label = label,
                                    .onPressed = [sheet] {
                                        if (sheet)
                                            toolkit::PageStack::popFrom(sheet);
                                    },
                                    .isSecondary = true,
                                    .width = NuvexButton::unboundedWidth,
                                    .height = 48},
                                   parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// ---- consent sheet ------------------------------------------------------------------------------

QWidget* DriverSplitSheet::build(DriversHost& sheet, Inputs in) {
    // The lambda below keeps its own copy of the inputs, since it runs again at each redraw, long
    // after this call has returned.
    QWidget* sheetWidget = content(QStringLiteral("driverSplitSheet"), in.dark);
    DriversHostPtr guard(&sheet);
    QPointer<QWidget> self(sheetWidget);
    drawAndFollow(sheetWidget, guard, in.dark, [guard, self, in](QWidget* c) {
        const AppLocalizations& l10n = AppLocalizations::of(c);
        auto* column = new QVBoxLayout(c);
        column->setContentsMargins(20, 18, 20, 18);
        column->setSpacing(12);

        // The name falls back step by step: the driver's name, then the trimmed username, then a
        // general label, so the line under the title has text even for a sparse record.
        QString name = in.driver.name;
        if (name.isEmpty())
            name = in.driver.username.trimmed();
        if (name.isEmpty())
            name = l10n.findDriver();
        {
            auto* header = new QHBoxLayout;
            auto* badge = text(QStringLiteral("✂"), c, 20, 800, kOrange);
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedSize(44, 44);
            // text() has already written a transparent background into the style; the declaration
            // appended here comes later and therefore wins.
            badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background: %1; border-radius: 14px;")
                                                           .arg(NuvexTheme::withOpacity(kOrange, 0.14).name(QColor::HexArgb)));
            header->addWidget(badge);
            auto* titles = new QVBoxLayout;
            titles->setSpacing(2);
            titles->addWidget(text(l10n.splitOrder(), c, 20, 800));
            auto* who = text(name, c, 13, 500, NuvexTheme::hintColor(c, 0.7));
            who->setObjectName(QStringLiteral("splitDriverName"));
            titles->addWidget(who);
            header->addLayout(titles, 1);
            column->addLayout(header);
        }
        {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // The driver's share stands on the left and the rest on the right. If 20 t of a 30 t
            // order fit, the cards show 20 and 10. Both have stretch 1 and so share the width
            // equally, while the arrow keeps its natural size.
            row->addWidget(box(c, QStringLiteral("🚚"), l10n.driver(), drivers::fmtQty(in.fitting), in.unit,
                               QStringLiteral("splitFittingBox"), NuvexTheme::ink(c)),
                           1);
            auto* arrow = text(QStringLiteral("→"), c, 22, 700, NuvexTheme::hintColor(c, 0.5));
            row->addWidget(arrow, 0, Qt::AlignVCenter);
            row->addWidget(box(c, QStringLiteral("⬆"), l10n.driverAuction(), drivers::fmtQty(in.remaining), in.unit,
                               QStringLiteral("splitRemainingBox"), kOrange),
                           1);
            column->addLayout(row);
        }
        auto* info = text(l10n.capacityRemainingPool(drivers::fmtQty(in.remaining), in.unit), c, 13, 500,
                          NuvexTheme::hintColor(c, 0.75));
        info->setObjectName(QStringLiteral("splitInfo"));
        column->addWidget(info);

        auto* confirm = new NuvexButton(
            {.label = QStringLiteral("✓  ") + l10n.splitReleaseRemainder(),
             .onPressed = [guard, self, in] {
                 // Copies first: closing the sheet takes this button with it.
                 const Inputs chosen = in;
                 const DriversHostPtr target = guard;
                 // The consent sheet closes first, whatever happens next, so a later notice or
                 // result sheet does not appear behind it.
                 if (self)
                     toolkit::PageStack::popFrom(self);
                 if (!target || !target->isShown())
                     return;
                 // A caller's handler replaces the request entirely: when one is set, nothing is
                 // sent to the backend from here.
                 if (chosen.onSplitConfirmed) {
                     // The argument order differs between the two routes: the handler takes
                     // fitting, remaining, unit, while the coroutine below takes unit, remaining,
                     // fitting. The quantities are both doubles, so the compiler will not catch a
                     // mix-up.
                     chosen.onSplitConfirmed(chosen.fitting, chosen.remaining, chosen.unit);
                     return;
                 }
                 // The returned task is dropped on purpose. A QCoro coroutine starts at once and
                 // runs on without its task object, and this one reports its own errors.
                 DriverRequest::selectDriverDirectlyWithSplit(target, chosen.driver, chosen.selectedSectionIndex,
                                                              chosen.unit, chosen.remaining, chosen.fitting);
             },
             .width = NuvexButton::unboundedWidth,
             .height = 52},
            c);
        confirm->setObjectName(QStringLiteral("splitConfirm"));
        // Read at every draw, so a page redrawn while a request is running shows the button as
        // loading again.
        if (guard && guard->delivery().isSelectingDriver)
            confirm->setLoading(true);
        column->addWidget(confirm);
        column->addWidget(closingButton(l10n.cancel(), QStringLiteral("splitCancel"), self, c));
        column->addStretch(1);
    }, [self] { return AppLocalizations::of(self).splitOrder(); });
    return sheetWidget;
}

void DriverSplitSheet::show(DriversHost& sheet, Inputs inputs) {
    // Tested before build() is called, because the content has no parent until the bottom sheet
    // takes it and would otherwise be left without an owner.
    if (!sheet.isShown())
        return;
    NuvexBottomSheet::show(build(sheet, std::move(inputs)), sheet.sheetWidget(), {.isDismissible = true, .maxHeight = 580.0});
}

// ---- result sheet -------------------------------------------------------------------------------

QWidget* DriverSplitSheet::buildResult(DriversHost& sheet, Result r) {
    // Built in the same way as the consent sheet, from a copied Result. The order record, the id
    // or both may be missing, and the page adapts its title and its button to what is there.
    QWidget* sheetWidget = content(QStringLiteral("remainderOrderSheet"), r.dark);
    DriversHostPtr guard(&sheet);
    QPointer<QWidget> self(sheetWidget);
    drawAndFollow(sheetWidget, guard, r.dark, [guard, self, r](QWidget* c) {
        // fill needs the host to format the charged amount, so it makes sure of the pointer before
        // binding the reference below.
        if (!guard)
            return;
        DriversHost& owner = *guard;
        const AppLocalizations& l10n = AppLocalizations::of(c);
        auto* column = new QVBoxLayout(c);
        column->setContentsMargins(20, 18, 20, 18);
        column->setSpacing(10);
        // Captures by reference, which is fine because it is used only while this draw is running
        // and is not handed to a button.
        auto centred = [&](const QString& t, int size, int weight, std::optional<QColor> color, const QString& name) {
            auto* l = text(t, c, size, weight, color);
            l->setAlignment(Qt::AlignCenter);
            l->setObjectName(name);
            column->addWidget(l);
            return l;
        };
        auto* badge = text(QStringLiteral("✂"), c, 26, 800, Qt::white);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(60, 60);
        // A radius of 30 on a fixed 60 by 60 label makes a circle. As on the consent sheet, the
        // appended background overrides the transparent one.
        badge->setStyleSheet(badge->styleSheet() +
                             QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #FFA726, stop:1 #F57C00);"
                                            " border-radius: 30px;"));
        column->addWidget(badge, 0, Qt::AlignHCenter);
        centred(l10n.splitSuccessful(), 20, 800, std::nullopt, QStringLiteral("remainderTitle"));

        // The line about money appears only for a charge that went through; an unpaid or absent
        // one leaves no gap, as no label is added.
        if (r.autoCharge && r.autoCharge->paid) {
            const QString method = r.autoCharge->method == QLatin1String("wallet")
                                       ? l10n.fundaraWallet()
                                       : QStringLiteral("**** ") + r.autoCharge->last4;
            centred(l10n.amountChargedVia(owner.formatCurrency(r.autoCharge->amount.value_or(Money())), method),
                    13, 700, QColor(0x2E, 0x7D, 0x32), QStringLiteral("remainderCharge"));
        }
        // Formatted once, so the sentence above the card and the one inside it show the same
        // figure.
        const QString qty = drivers::fmtQty(r.remaining);
        // The driver is assigned already; the rest goes up for auction on the server.
        centred(l10n.capacityRemainingPool(qty, r.unit),
                13, 500, NuvexTheme::hintColor(c, 0.75), QStringLiteral("remainderAuction"));

        // A blank id counts as none. The title then prefers the record's display number, next the
        // id, and last the plain "new order" text: with no record and id "512" it is built from
        // 512.
        const bool hasId = !r.remainderOrderId.trimmed().isEmpty();
        QString title = l10n.newOrderCreated();
        if (r.remainderOrder)
            title = l10n.newOrderNumber(r.remainderOrder->displayNumber());
        else if (hasId)
            title = l10n.newOrderNumber(r.remainderOrderId);
        {
            auto* card = new QWidget(c);
            card->setObjectName(QStringLiteral("remainderCard"));
            card->setAttribute(Qt::WA_StyledBackground);
            // Limited to the card by its name, so that the labels inside keep their own
            // transparent background.
            card->setStyleSheet(QStringLiteral("#remainderCard { background: %1; border-radius: 14px; }")
                                    .arg(NuvexTheme::surfaceTint(c, 0.06).name(QColor::HexArgb)));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(14, 12, 14, 12);
            row->addWidget(text(QStringLiteral("📄"), card, 20, 400));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* t = text(title, card, 15, 800);
            t->setObjectName(QStringLiteral("remainderOrderTitle"));
            texts->addWidget(t);
            texts->addWidget(text(l10n.readyForAuctionOrDriver(qty, r.unit), card, 12, 500,
                                  NuvexTheme::hintColor(c, 0.7)));
            row->addLayout(texts, 1);
            column->addWidget(card);
        }

        if (r.remainderOrder) {
            // The button keeps its own copy of the record, so opening it needs no further fetch.
            const orders::OrderRecord order = *r.remainderOrder;
            auto* open = new NuvexButton({.label = l10n.openNewOrderFindDriver() + QStringLiteral("  →"),
                                          .onPressed = [guard, self, order] {
                                              // Record and host are copied to the stack before the
                                              // pop, which can destroy the button and with it the
                                              // captured values.
                                              const orders::OrderRecord target = order;
                                              const DriversHostPtr s = guard;
                                              if (self)
                                                  toolkit::PageStack::popFrom(self);
                                              if (s && s->isShown())
                                                  openSecondOrderSheet(*s, target);
                                          },
                                          .width = NuvexButton::unboundedWidth,
                                          .height = 52},
                                         c);
            open->setObjectName(QStringLiteral("remainderOpen"));
            column->addWidget(open);
        } else if (hasId) {
            // Without the record, for instance after a failed fetch, the order is loaded when the
            // button is pressed.
            const QString id = r.remainderOrderId;
            auto* open = new NuvexButton({.label = l10n.openOrderNumber(id),
                                          .onPressed = [guard, self, id] {
                                              // Parsed before the sheet closes, because the
                                              // captured text may be gone afterwards.
                                              const auto number = records::integerOf(id);
                                              const DriversHostPtr s = guard;
                                              if (self)
                                                  toolkit::PageStack::popFrom(self);
                                              // The host is not tested here; openOrderById does
                                              // that itself once the order has arrived.
                                              if (number)
                                                  openOrderById(s, *number);
                                          },
                                          .width = NuvexButton::unboundedWidth,
                                          .height = 52},
                                         c);
            open->setObjectName(QStringLiteral("remainderOpen"));
            column->addWidget(open);
        }
        column->addWidget(closingButton(l10n.close(), QStringLiteral("remainderClose"), self, c));
        column->addStretch(1);
    }, [self] { return AppLocalizations::of(self).splitSuccessful(); });
    return sheetWidget;
}

// The host comes in as a plain reference, so it is used only before the await; after it the
// coroutine touches nothing. It completes when the bottom sheet's own task does, which is what
// selectDriverDirectlyWithSplit waits for.
QCoro::Task<void> DriverSplitSheet::showResult(DriversHost& sheet, Result result) {
    if (!sheet.isShown())
        co_return;
    QWidget* c = buildResult(sheet, std::move(result));
    auto shown = NuvexBottomSheet::show(c, sheet.sheetWidget(), {.isDismissible = true, .maxHeight = 520.0});
    co_await std::move(shown);
}

// Connects these sheets to code that knows only the hooks. Each hook is assigned and not added to,
// so a second call merely replaces the same functions.
void DriverSplitSheet::install() {
    DriverFindPanel::hooks().showDriverSplitModal = [](DriversHost& s, drivers::NearbyDriver driver, bool dark,
                                                       QString unit, double fitting, double remaining,
                                                       std::optional<qint64> section) {
        // Values are matched to the fields of Inputs by position, with two doubles side by side:
        // fitting first, then remaining. No handler is passed here, so confirming goes on to
        // DriverRequest.
        show(s, {std::move(driver), dark, std::move(unit), fitting, remaining, {}, section});
    };
    DriverSheets::installed().showDriverSplitModal =
        [](DriversHost& s, drivers::NearbyDriver driver, bool dark, QString unit, double fitting, double remaining,
           std::optional<qint64> section, std::function<void(double, double, QString)> onConfirmed) {
            Inputs in{std::move(driver), dark, std::move(unit), fitting, remaining, {}, section};
            // Adapts a plain callback to the task-returning type of the field. An empty callback
            // must leave the field unset, since a wrapper around it would count as a handler and
            // block the normal request.
            if (onConfirmed)
                in.onSplitConfirmed = [onConfirmed](double f, double r, QString u) -> QCoro::Task<void> {
                    onConfirmed(f, r, u);
                    co_return;
                };
            show(s, std::move(in));
        };
    DriverSheets::installed().showRemainderOrderSheet =
        [](DriversHost& s, std::optional<drivers::AutoCharge> charge, bool dark, std::optional<orders::OrderRecord> newOrder,
           std::optional<qint64> newOrderId, QString unit, double remainder) -> QCoro::Task<void> {
        // A missing number becomes an empty text, which the result sheet reads as having no id:
        // without a record, it then shows the general title and no button to open the order.
        const QString id = newOrderId ? QString::number(*newOrderId) : QString();
        // The task is returned to the caller unawaited, so that the caller decides to wait for the
        // sheet.
        return showResult(s, {std::move(charge), dark, std::move(newOrder), id, std::move(unit), remainder});
    };
}
