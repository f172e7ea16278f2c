// The order's actions from its details sheet: cancel, confirm receipt, invoices, waiting charges
// and the manual split.

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/desktop_open.h"
#include "order_details/order_details_modal.h"
#include "order_details/order_details_sheets.h"
#include "kit/sheet_blocks.h"
#include "orders/values/order_readings.h"
#include "orders/values/order_actions.h"
#include "orders/values/orders_store.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "toolkit/language_follow.h"

namespace od = orderdetails;
using OI = SheetIcon;

namespace {
// A static inside a function, handed out by reference, so the setter and invoiceFolder() share one
// value for the whole process. While it is empty, the documents folder is used.
std::optional<QString>& invoiceFolderOverride() {
    static std::optional<QString> folder;
    return folder;
}

// While this function is empty, downloadInvoice() opens files through the desktop.
std::function<OrderDetailsModalState::OpenResult(const QString&)>& fileOpener() {
    static std::function<OrderDetailsModalState::OpenResult(const QString&)> opener;
    return opener;
}

// Opened only when a program took the file: a started opener that found none is no opening.
QCoro::Task<OrderDetailsModalState::OpenResult> openWithDefaultApp(QString path) {
    using R = OrderDetailsModalState::OpenResult;
    QCoro::Task<engine::DesktopOpen> opening = engine::openWithDesktop(QUrl::fromLocalFile(path));
    switch (co_await std::move(opening)) {
    case engine::DesktopOpen::Opened:
        co_return R::Done;
    case engine::DesktopOpen::NoApp:
        co_return R::NoApp;
    case engine::DesktopOpen::Failed:
        break;
    }
    co_return R::Failed;
}

// The server's sentence for a refusal, else the screen's own.
QString refusalText(const orders::ActionResult& reply, const QString& fallback) {
    return reply.refusal.isEmpty() ? fallback : reply.refusal;
}

// The window colour is painted only because autoFillBackground is on; a plain QWidget would let
// its parent show through. The page comes back without a parent, so the caller has to hand it on.
QWidget* plainPage(bool dark, const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    page->setPalette(pal);
    return page;
}

double& timeScale() {
    static double scale = 1.0;
    return scale;
}
}  // namespace

QString OrderDetailsModalState::invoiceFolder() {
    // The folder is only named here, not created; downloadInvoice() makes it and refuses an empty
    // path.
    if (invoiceFolderOverride())
        return *invoiceFolderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void OrderDetailsModalState::setInvoiceFolderForTesting(std::optional<QString> folder) { invoiceFolderOverride() = std::move(folder); }

void OrderDetailsModalState::setFileOpenerForTesting(std::function<OpenResult(const QString&)> opener) {
    fileOpener() = std::move(opener);
}

void OrderDetailsModalState::setTimeScaleForTesting(double factor) { timeScale() = factor; }

// ---- cancel ----------------------------------------------------------------------------------

QCoro::Task<void> OrderDetailsModalState::closeOrder() {
    // Asks first, then sends, then reports. Each co_await gives control back to the event loop,
    // and the sheet may be closed or destroyed meanwhile, so the code after it goes through a
    // guarded pointer and looks again whether the sheet is shown.
    const bool dark = isDark();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QWidget* question = plainPage(dark, "cancelOrderQuestion");
    auto* column = new QVBoxLayout(question);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    QWidget* circle = sheetui::card(new SheetIconView(OI::Warning, 28, sheetui::kRed), dark, sheetui::tint(sheetui::kRed, 0.12), 30, 16);
    circle->setFixedSize(60, 60);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    QLabel* title = sheetui::text(l10n.cancelOrder1(), 20, 700, sheetui::ink(dark));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* text = sheetui::text(l10n.thisActionCannotBeUndoneTheOrderWillBePer(), 14, 400, sheetui::inkAt(dark, 0.6), true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Both buttons close the question with a boolean, false here and true on the red one; that
    // value is what the co_await below receives.
    auto* keep = new NuvexButton({.label = l10n.keepOrder(),
                                  .onPressed = [question] { toolkit::PageStack::popFrom(question, QVariant(false)); },
                                  .isSecondary = true,
                                  .width = NuvexButton::unboundedWidth});
    keep->setObjectName(QStringLiteral("keepOrderButton"));
    auto* confirm = new NuvexButton({.label = l10n.cancelOrder(),
                                     .onPressed = [question] { toolkit::PageStack::popFrom(question, QVariant(true)); },
                                     .backgroundColor = sheetui::kRed,
                                     .foregroundColor = QColor(Qt::white),
                                     .width = NuvexButton::unboundedWidth});
    confirm->setObjectName(QStringLiteral("confirmCancelButton"));
    buttons->addWidget(keep);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    column->addStretch(1);

    // Taken before the first suspension, because `this` may already be gone when the coroutine
    // goes on.
    QPointer<OrderDetailsModalState> self(this);
    const toolkit::PageResult answer = co_await NuvexBottomSheet::show(question, this);
    if (!self || !self->isShown())
        co_return;
    // Only an explicit true cancels the order. A question closed without either button gives no
    // answer and counts like keeping the order.
    if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool())
        co_return;
    self->isCancellingOrder = true;
    self->rebuild();
    // Read after the question was answered, so it belongs to the order the sheet holds now. An id
    // of zero or below is not sent to the server.
    const std::optional<qint64> id = self->order().id > 0 ? std::optional<qint64>(self->order().id) : std::nullopt;
    try {
        if (!id) {
            TopNotification::error(self, AppLocalizations::of(self).invalidOrderId());
        } else {
            const orders::CloseResult reply = co_await orders::closeOrder(*id);
            if (!self || !self->isShown())
                co_return;
            const AppLocalizations& strings = AppLocalizations::of(self);
            if (reply.succeeded) {
                // A paid order's money went back: say how much and where.
                if (reply.refund) {
                    const QString amount = self->formatCurrency(*reply.refund);
                    TopNotification::success(self, reply.refundToWallet ? strings.orderCancelledRefundWallet(amount)
                                                                        : strings.orderCancelledRefundCard(amount));
                } else {
                    TopNotification::success(self, strings.orderClosedSuccess());
                }
                if (const std::function<void()> updated = self->m_params.onOrderUpdated)
                    updated();
                self->closeSheet();
            } else {
                TopNotification::error(self, refusalText(reply, strings.failedToCloseOrder()));
            }
        }
    } catch (const std::exception& e) {
        // The details go to the log; the buyer sees a fixed sentence instead of the exception's
        // text.
        qWarning().noquote() << "Order details: cancel failed:" << printableFailure(e);
        if (self)
            TopNotification::error(self, AppLocalizations::of(self).errorClosingOrder());
    }
    // Reached after success, refusal and exception alike. After a success the sheet has just been
    // asked to close, hence the test before it is drawn again.
    if (self && self->isShown()) {
        self->isCancellingOrder = false;
        self->rebuild();
    }
}

// ---- receipt ---------------------------------------------------------------------------------

QCoro::Task<void> OrderDetailsModalState::markAsReceived() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A second tap while the first request is still running ends here and sends nothing.
    if (isMarkingReceived)
        co_return;
    // Receipt waits until the waiting charges are paid. payBuyerWaitingCharges() sets
    // waitingChargesPaid on success, so this test passes right after a payment without loading the
    // order again.
    if (buyerWaitingCharges.isPositive() && !waitingChargesPaid) {
        TopNotification::error(this, l10n.waitingCharges() + QStringLiteral(" — ") + formatCurrency(buyerWaitingCharges) +
                                         QLatin1Char(' ') + l10n.mustBePaidFirst());
        co_return;
    }
    isMarkingReceived = true;
    rebuild();
    QPointer<OrderDetailsModalState> self(this);
    const std::optional<qint64> id = order().id > 0 ? std::optional<qint64>(order().id) : std::nullopt;
    try {
        // Thrown inside the try, so an invalid id ends like a failed request: one notice, and the
        // busy flag cleared at the end.
        if (!id)
            throw ApiException(AppLocalizations::current().invalidOrderId());
        const orders::ActionResult reply = co_await orders::markReceived(*id);
        // Only the object's life is tested here, not whether it is shown: the server may already
        // have completed the order, and the held order has to follow even when the sheet is out of
        // sight.
        if (!self)
            co_return;
        if (reply.succeeded) {
            // Changes the held order at once, so the sheet shows it as completed without waiting
            // for the server's copy, which the refresh further down fetches.
            self->amendOrder({.status = QStringLiteral("completed"), .receivedDate = now().toString(Qt::ISODate)});
            self->rebuild();
            if (self->isShown())
                TopNotification::success(self, AppLocalizations::of(self).orderReceivedSuccess());
            // The callback is copied out first: if it closes and destroys the sheet, m_params goes
            // with it, and the function would otherwise vanish while it runs.
            if (const std::function<void()> updated = self->m_params.onOrderUpdated)
                updated();
            // Tested again because the callback may have destroyed the sheet. The sheet is also
            // the timer's context object, so the timer does nothing if the sheet is destroyed
            // during the wait.
            if (self)
                QTimer::singleShot(int(2000 * timeScale()), self, [self] {
                    if (self && self->isShown())
                        self->refreshOrderData();
                });
        } else if (self->isShown()) {
            TopNotification::error(self, refusalText(reply, AppLocalizations::of(self).couldNotCompleteOrder()));
        }
    } catch (const std::exception& e) {
        if (self && self->isShown())
            TopNotification::failure(self, {}, e, AppLocalizations::of(self).couldNotCompleteOrder());
    }
    if (self && self->isShown()) {
        self->isMarkingReceived = false;
        self->rebuild();
    }
}

// ---- invoices --------------------------------------------------------------------------------

void OrderDetailsModalState::showInvoiceSelectionSheet() {
    const bool dark = isDark();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QWidget* page = plainPage(dark, "invoiceChoiceSheet");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addWidget(sheetui::text(l10n.downloadInvoice(), 20, 700, sheetui::ink(dark)));
    column->addWidget(sheetui::text(l10n.chooseWhichInvoiceToDownload(), 13, 400, sheetui::inkAt(dark, 0.55)));
    // The rows call the lambda below later, when the page or the details sheet may be gone, so it
    // holds guarded pointers instead of plain ones.
    QPointer<QWidget> guard(page);
    QPointer<OrderDetailsModalState> self(this);
    // Closes the choice first and then starts the download. The returned task is not awaited: it
    // runs on by itself and reports its own failures. The kind has to be "product" or "driver",
    // the words downloadInvoice() compares with.
    auto choose = [guard, self](const QString& kind) {
        if (guard)
            NuvexBottomSheet::hide(guard);
        if (self && self->isShown())
            self->downloadInvoice(kind);
    };
    auto* product = new sheetui::InfoRow(dark, OI::Bag, sheetui::ink(dark), l10n.productInvoice(), l10n.invoiceForProductPurchase(),
                                      sheetui::trailingChevron(this), [choose] { choose(QStringLiteral("product")); });
    product->setObjectName(QStringLiteral("productInvoiceRow"));
    auto* driver = new sheetui::InfoRow(dark, OI::Box, sheetui::ink(dark), l10n.driverInvoice(), l10n.invoiceForShippingdeliveryService(),
                                     sheetui::trailingChevron(this), [choose] { choose(QStringLiteral("driver")); });
    driver->setObjectName(QStringLiteral("driverInvoiceRow"));
    column->addWidget(sheetui::card(sheetui::column({product, sheetui::hairline(dark), driver}, 0), dark));
    column->addStretch(1);
    openSubSheet(page);
}

QCoro::Task<void> OrderDetailsModalState::downloadInvoice(QString kind) {
    // One download at a time, whichever kind. The kind is taken by value because the caller's
    // string can be gone once the coroutine is suspended; a reference would then dangle.
    if (isDownloadingInvoice)
        co_return;
    isDownloadingInvoice = true;
    rebuild();
    QPointer<OrderDetailsModalState> self(this);
    const std::optional<qint64> id = order().id > 0 ? std::optional<qint64>(order().id) : std::nullopt;
    try {
        if (!id)
            throw ApiException(AppLocalizations::current().invalidOrderId());
        // The driver's invoice is the delivery service's own document, not the product invoice.
        const bool driverInvoice = kind == u"driver";
        const ApiService::InvoicePdf pdf = co_await ApiService::downloadInvoicePdf(*id, driverInvoice);
        if (!self || !self->isShown())
            co_return;
        // The file is handed to the default viewer: only a real PDF is written.
        if (!od::looksLikePdf(pdf.bytes))
            throw ApiException(QStringLiteral("The server did not send a PDF document"));
        // mkpath() creates missing parent folders and also succeeds when the folder is already
        // there. An empty name means the platform gave no documents folder, and has to be caught
        // before it is used as a path.
        const QString folder = invoiceFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw ApiException(QStringLiteral("No documents folder"));
        // No path back means the name was refused, and the download stops before anything is
        // written.
        const std::optional<QString> path = od::pathInsideFolder(folder, od::invoiceFileName(kind, *id));
        if (!path)
            throw ApiException(QStringLiteral("Invalid invoice file name"));
        // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed
        // or short write leaves an earlier invoice of the same name as it was. Comparing the
        // written count with the size catches the short write.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf.bytes) != pdf.bytes.size() || !file.commit())
            throw ApiException(AppLocalizations::current().t(QStringLiteral("could_not_write_path")).replace(QStringLiteral("{path}"), *path));
        // An opener set for testing answers directly; otherwise the coroutine waits here for the
        // desktop's answer.
        const OpenResult opened = fileOpener() ? fileOpener()(*path) : co_await openWithDefaultApp(*path);
        // The invoice is already on disk by now. Leaving here drops the notice, not the file.
        if (!self || !self->isShown())
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(self);
        // All three outcomes follow a successful save, so the last two are told as information and
        // not as errors. Failures before the save go through the catch below.
        switch (opened) {
        case OpenResult::Done:
            // Where the file went, so it can be found again.
            TopNotification::success(self, kind == u"product" ? l10n.productInvoiceSavedTo(QDir::toNativeSeparators(*path))
                                                              : l10n.driverInvoiceSavedTo(QDir::toNativeSeparators(*path)));
            break;
        case OpenResult::NoApp:
            TopNotification::info(self, l10n.invoiceSavedNoAppToOpenPdfFiles());
            break;
        case OpenResult::Failed:
            TopNotification::info(self, l10n.invoiceSavedTo(*path));
            break;
        }
    } catch (const std::exception& e) {
        if (self && self->isShown())
            TopNotification::failure(self, AppLocalizations::of(self).errorDownloadingInvoice(), e);
    }
    if (self && self->isShown()) {
        self->isDownloadingInvoice = false;
        self->rebuild();
    }
}

// ---- waiting charges -------------------------------------------------------------------------

QCoro::Task<void> OrderDetailsModalState::payBuyerWaitingCharges() {
    // Keeps a second tap from sending a second payment while the first is still on its way.
    if (isPayingWaitingCharges)
        co_return;
    isPayingWaitingCharges = true;
    rebuild();
    QPointer<OrderDetailsModalState> self(this);
    try {
        const orders::ActionResult reply = co_await orders::payWaitingCharges(order().id);
        if (!self || !self->isShown())
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(self);
        // Cleared before either rebuild, so that the one redraw already shows the final state. On
        // success waitingChargesPaid is set as well, which is what lets markAsReceived() go on.
        self->isPayingWaitingCharges = false;
        if (reply.succeeded) {
            self->waitingChargesPaid = true;
            self->rebuild();
            self->showSuccessSnackBar(QStringLiteral("✅ ") + l10n.waitingCharges() + QLatin1Char(' ') + l10n.paid() + QStringLiteral(" · ") +
                                      self->formatCurrency(self->buyerWaitingCharges));
        } else {
            self->rebuild();
            self->showErrorDialog(l10n.error(), refusalText(reply, l10n.paymentFailed()));
        }
    } catch (const std::exception& e) {
        // Clears the flag here too, so the payment can be tried again after an exception.
        if (self && self->isShown()) {
            self->isPayingWaitingCharges = false;
            self->rebuild();
            self->showErrorDialog(AppLocalizations::of(self).error(), userFailureText(e, AppLocalizations::of(self).paymentFailed()));
        }
    }
}

// ---- manual split ----------------------------------------------------------------------------

void OrderDetailsModalState::showManualSplitFlow(bool dark) {
    const QPair<double, QString> total = getOrderTotalQuantityAndUnit();
    // Written as "not above zero" so that NaN is refused as well; a test for "zero or below" would
    // let it through.
    if (!(total.first > 0)) {
        TopNotification::error(this, AppLocalizations::of(this).cannotSplitNoQuantity());
        return;
    }
    // The split sheet keeps this quantity and unit as they are now and measures the entered part
    // against them.
    openSubSheet(new OrderSplitSheet(this, dark, total.first, total.second), 520);
}

QCoro::Task<bool> OrderDetailsModalState::executeManualSplit(QPointer<QWidget> splitSheet, bool dark, QString unit,
                                                             double remainder) {
    // The result tells runSplit() whether the split sheet has to become usable again: false after
    // a refusal or an exception, true once the server has split, even if the details sheet is gone
    // by then. The remainder is the new order's quantity: 90 split at 30 arrives here as 60.
    QPointer<OrderDetailsModalState> self(this);
    // Holds self by reference, which works because both live in this coroutine's frame. Once the
    // details sheet is hidden or gone, it says nothing.
    auto fail = [&self](const QString& message) {
        if (self && self->isShown())
            TopNotification::error(self, message);
    };
    const std::optional<qint64> orderId = order().id > 0 ? std::optional<qint64>(order().id) : std::nullopt;
    try {
        if (!orderId)
            throw ApiException(AppLocalizations::current().invalidOrderId());
        // The split alone: each part then finds its driver its own way (a direct choice or an auction).
        const orders::SplitResult split = co_await orders::splitOrder(*orderId, unit, remainder);
        // A refusal leaves the split sheet open and ends before the update callback, so the
        // screens behind are not told of a change.
        if (!split.succeeded) {
            fail(refusalText(split, AppLocalizations::current().splitFailed()));
            co_return false;
        }
        // The remainder as the server holds it now, else as the split's reply carried it.
        std::optional<orders::OrderRecord> record;
        // The split has already gone through at this point, so a failed reload must not turn it
        // into a failure; the exception is swallowed and the reply's own copy of the order is
        // used.
        if (const std::optional<qint64> newId = split.remainderOrderId) {
            try {
                if (co_await OrdersStore::reload(*newId))
                    record = OrdersStore::instance()->order(*newId);
            } catch (const std::exception&) {
                // The split's reply names the remainder below.
            }
        }
        if (!record)
            record = split.remainderOrder;
        // Still true: the split was made and only the sheet is missing. False would send
        // runSplit() down its failure path.
        if (!self)
            co_return true;
        if (const std::function<void()> updated = self->m_params.onOrderUpdated)
            updated();
        // Looked at again because the callback that just ran may have closed or destroyed the
        // details sheet.
        if (!self || !self->isShown())
            co_return true;
        // The buyer may have closed the split sheet during the request, hence the test. It is
        // hidden before the remainder's sheet comes up.
        if (splitSheet)
            NuvexBottomSheet::hide(splitSheet);
        // The sheet shows the order as the split left it: its new quantity, and the ways on (split
        // again, find a driver, start an auction) that still apply.
        self->refreshOrderData();
        // Named, not made inside the co_await: GCC 12 destroys such temporaries twice.
        const std::optional<qint64> remainderId = split.remainderOrderId;
        // With a hook installed, the remainder gets a sheet of its own and the coroutine waits for
        // it to finish. Without one, a short notice is all the buyer sees.
        if (const auto& hook = DriverSheets::installed().showRemainderOrderSheet)
            co_await hook(*self, std::nullopt, dark, record, remainderId, unit, remainder);
        else
            TopNotification::success(self, AppLocalizations::of(self).splitSuccessful());
        co_return true;
    } catch (const std::exception& e) {
        // Takes the current language and not the sheet's, because the sheet may no longer exist
        // when the exception arrives.
        fail(failureNotice(AppLocalizations::current().splitFailed(), e));
    }
    co_return false;
}

// ---- split sheet -----------------------------------------------------------------------------

OrderSplitSheet::OrderSplitSheet(OrderDetailsModalState* owner, bool dark, double total, QString unit, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_dark(dark), m_total(total), m_unit(std::move(unit)),
      m_quantity(new NuvexTextController(QString(), this)) {
    setObjectName(QStringLiteral("orderSplitSheet"));
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 20);
    m_layout->setSpacing(12);
    // Left open in its tab, the sheet speaks the new language and wears the new look.
    toolkit::followLanguage(this, [this] { draw(); });
    // The owner's look decides while the owner lives; after that the sheet asks the theme for
    // itself. m_dark has to be set before draw(), which takes its colours from it.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        m_dark = m_owner ? m_owner->isDark() : !NuvexTheme::isLight(this);
        draw();
    });
}

// Builds the upper part anew and then, through build(), the lower one. A typed quantity survives
// because m_quantity belongs to the sheet and not to the field that shows it.
void OrderSplitSheet::draw() {
    // Has to be read before the old widgets are hidden, since hiding a focused widget moves the
    // focus away.
    const QString focused = odsheets::focusedNameUnder(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetui::surface(m_dark));
    setPalette(pal);
    // Hidden at once, so the old and the new part are not seen together; the deletion itself waits
    // for the event loop.
    if (m_top) {
        m_top->hide();
        m_top->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setWindowTitle(l10n.splitOrder());
    m_top = new QWidget(this);
    auto* top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    // The number the order's card shows (a part by its family's number, 412.2).
    const QString id = m_owner ? m_owner->order().displayNumber() : QString();
    auto* header = new sheetui::InfoRow(m_dark, OI::Branch, sheetui::kOrange, l10n.splitOrder(), l10n.splitOrderNumber(id));
    header->setObjectName(QStringLiteral("splitHeader"));
    top->addWidget(header);
    auto* current = new QWidget;
    auto* currentColumn = new QVBoxLayout(current);
    currentColumn->setContentsMargins(0, 0, 0, 0);
    currentColumn->addWidget(sheetui::text(l10n.currentOrderQuantity(), 12, 500, sheetui::inkAt(m_dark, 0.55)));
    QLabel* totalLabel = sheetui::text(od::fmtQty(m_total) + QLatin1Char(' ') + m_unit, 22, 800, sheetui::ink(m_dark));
    totalLabel->setObjectName(QStringLiteral("splitTotal"));
    currentColumn->addWidget(totalLabel);
    top->addWidget(sheetui::card(current, m_dark));
    top->addWidget(sheetui::text(l10n.quantityForFirstOrder(), 13, 600, sheetui::ink(m_dark)));
    // The kit's hint shade (0.3) reads at about 2.5:1; this one at 4.5:1 or more in both looks.
    auto* field = new NuvexTextField({.controller = m_quantity,
                                      .hintText = l10n.enterQuantityExample(od::fmtQty(m_total / 2)),
                                      .keyboardType = NuvexKeyboardType::Number,
                                      .hintStyle = NuvexTheme::inputHintStyle(this).withColor(sheetui::inkAt(m_dark, 0.6))});
    field->setObjectName(QStringLiteral("splitQuantityField"));
    top->addWidget(field);
    // Inserted at the front because the lower part from an earlier build may already be in the
    // layout, and addWidget() would put this one beneath it.
    m_layout->insertWidget(0, m_top);
    build();
    // Works by object name: the widget that had the focus is being deleted, and its successor
    // carries the same name. It therefore has to come after build().
    odsheets::refocusByName(this, focused);
}

// Replaces only the presets, the note and the buttons. The quantity field lies in the upper part
// and is left alone, so choosing a preset or changing the busy state does not recreate it.
void OrderSplitSheet::build() {
    // deleteLater() is needed here, not delete: choosePreset() and create() run inside the click
    // of a button in this very body, and deleting it now would destroy that button during its own
    // handler.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    // The position is the meaning: label i passes i to choosePreset(), whose values stand in the
    // same order. A new preset needs an entry in both and a wider range check there.
    const QStringList labels{QStringLiteral("50/50"), QStringLiteral("1/3 · 2/3"), QStringLiteral("2/3 · 1/3")};
    for (int i = 0; i < labels.size(); ++i) {
        const bool chosen = i == m_preset;
        auto* b = new NuvexButton({.label = labels.at(i),
                                   .onPressed = [this, i] { choosePreset(i); },
                                   .backgroundColor = sheetui::inkAt(m_dark, chosen ? 0.22 : 0.06),
                                   .foregroundColor = sheetui::ink(m_dark),
                                   .width = NuvexButton::unboundedWidth,
                                   .height = 40});
        b->setObjectName(QStringLiteral("splitPreset%1").arg(i));
        b->setProperty("chosen", chosen);
        presets->addWidget(b);
    }
    column->addLayout(presets);
    column->addWidget(sheetui::text(AppLocalizations::of(this).splitRemainderNote(), 12,
                                 400, sheetui::inkAt(m_dark, 0.55), true));
    // While a split is running the button has no action and shows as loading; create() tests
    // m_busy as well.
    m_create = new NuvexButton({.label = AppLocalizations::of(this).createSplitOrder(),
                                .onPressed = m_busy ? std::function<void()>() : [this] { create(); },
                                .icon = toolkit::Glyph::Check,
                                .isLoading = m_busy,
                                .width = NuvexButton::unboundedWidth});
    m_create->setObjectName(QStringLiteral("createSplitButton"));
    column->addWidget(m_create);
    // Stays active during a running split. It closes this sheet only; the request goes on and
    // executeManualSplit() still reports the result.
    auto* cancel = new NuvexButton({.label = AppLocalizations::of(this).cancel(),
                                    .onPressed = [this] { NuvexBottomSheet::hide(this); },
                                    .isSecondary = true,
                                    .width = NuvexButton::unboundedWidth});
    cancel->setObjectName(QStringLiteral("cancelSplitButton"));
    column->addWidget(cancel);
    column->addStretch(1);
    m_layout->addWidget(m_body, 1);
}

void OrderSplitSheet::choosePreset(int preset) {
    // The first order's part: a total of 90 gives 45, 30 or 60, and the rest goes to the new
    // order.
    const double values[] = {m_total / 2, m_total / 3, m_total * 2 / 3};
    // Has to come before the array is indexed.
    if (preset < 0 || preset > 2)
        return;
    m_preset = preset;
    // A preset merely fills in the field. create() reads the quantity back from that text, so the
    // formatted value is what gets split, and the buyer can still change it.
    m_quantity->setText(od::fmtQty(values[preset]));
    build();
}

namespace {
// Stands between the sheet and its owner so that neither has to outlive the request: the
// parameters are copies kept in the coroutine's frame, and the guarded pointers turn null when a
// widget goes.
QCoro::Task<void> runSplit(QPointer<OrderSplitSheet> sheet, QPointer<OrderDetailsModalState> owner, bool dark, QString unit,
                           double remainder, std::function<void()> onFailure) {
    if (!owner)
        co_return;
    const bool done = co_await owner->executeManualSplit(QPointer<QWidget>(sheet.data()), dark, unit, remainder);
    // After a success the split sheet has no further use and stays busy; only a failure with the
    // sheet still there gives control back to the buyer.
    if (!done && sheet)
        onFailure();
}
}  // namespace

void OrderSplitSheet::create() {
    if (m_busy || !m_owner)
        return;
    const std::optional<double> first = od::parseDecimalInput(m_quantity->text());
    // Both bounds are strict, so each part keeps more than zero: of 90, neither 0 nor 90 is
    // accepted, while 89.5 is. Text that does not parse ends here too, with the same message.
    if (!first || !(*first > 0) || !(*first < m_total)) {
        TopNotification::error(this, AppLocalizations::of(this).splitQuantityBetween(od::fmtQty(m_total) + QLatin1Char(' ') + m_unit));
        return;
    }
    // Set before runSplit() starts, because the coroutine runs at once up to its first suspension
    // and may already have failed by the time the call returns. Set afterwards, the flag would
    // then never be cleared.
    m_busy = true;
    build();
    QPointer<OrderSplitSheet> self(this);
    // After a refused split the sheet becomes usable again, so the buyer can retry or cancel.
    runSplit(self, m_owner, m_dark, m_unit, m_total - *first, [self] {
        if (!self)
            return;
        self->m_busy = false;
        self->build();
    });
}

namespace odsheets {

// Climbs from the focused widget to the nearest named one below root, as the focus may sit on an
// unnamed inner part of a named field. Focus outside root, or no focus at all, gives an empty
// name, which refocusByName() takes as nothing to do. The root's own name is skipped because the
// search there looks only at its children.
QString focusedNameUnder(const QWidget* root) {
    for (const QWidget* w = QApplication::focusWidget(); w && root && (w == root || root->isAncestorOf(w)); w = w->parentWidget())
        if (w != root && !w->objectName().isEmpty())
            return w->objectName();
    return QString();
}

void refocusByName(QWidget* root, const QString& name) {
    if (name.isEmpty() || !root)
        return;
    // After the new widgets have been shown (a layout shows them on the next turn).
    QPointer<QWidget> guard(root);
    // Queued, so it runs after the current turn of the event loop. With root as the receiver, the
    // call is dropped if root is destroyed first.
    QMetaObject::invokeMethod(root, [guard, name] {
        if (!guard)
            return;
        // Two widgets can carry the name for a moment, as the replaced one may still await its
        // deletion. It is hidden, so the visibility test picks the new one.
        for (QWidget* w : guard->findChildren<QWidget*>(name))
            if (w->isVisible()) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
    }, Qt::QueuedConnection);
}

}  // namespace odsheets
