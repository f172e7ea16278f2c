// The payment methods sheet: frame, load, the saved methods' cards and their actions, the invoice
// of a Wise account and the notice rule. The wallet card is in wallet_card.cpp, the defaults and
// the net-terms card in payment_methods_defaults.cpp.

#include "payments/payment_methods_modal.h"
#include "kit/kit_accessibility.h"

#include <exception>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/desktop_open.h"
#include "payments/add_payment_method_sheet.h"
#include "payments/payment_methods_artwork.h"
#include "payments/transaction_history_modal.h"
#include "payments/payment_methods_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_swipe_action.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/payments_api.h"
#include "toolkit/page_stack.h"
#include "services/waiting.h"

namespace {

// One value for the whole process, returned by reference so that the setter writes to what the
// reader sees. Empty means the platform's documents folder is used.
std::optional<QString>& folderOverride() {
    static std::optional<QString> folder;
    return folder;
}

// An empty function means files go to the desktop. Like the folder, this stays set until it is
// replaced, so it carries over from one test to the next.
std::function<PaymentMethodsModal::OpenResult(const QString&, const std::optional<QString>&)>& openerOverride() {
    static std::function<PaymentMethodsModal::OpenResult(const QString&, const std::optional<QString>&)> opener;
    return opener;
}

double& timeScale() {
    static double scale = 1.0;
    return scale;
}

// Remembers one failure among tasks that are all awaited to their end.
template <typename T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr* failure) {
    // Turns a throwing task into an empty result, so that a caller can await several tasks in turn
    // without the first exception skipping the rest. The caller learns of the failure through the
    // shared pointer.
    try {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        // Runs inside the handler, while the exception is still the current one, and before it is
        // stored. If this call throws, nothing is recorded as a failure and the exception goes on
        // to the awaiting caller.
        waiting::rethrowIfCancelled();
        // The first failure to arrive wins. With three tasks sharing the pointer, a second and
        // third failure are dropped.
        if (!*failure)
            *failure = std::current_exception();
    }
    // An empty result comes back solely on this path, where a failure is already stored. A caller
    // that finds no failure may therefore dereference every result it settled with that pointer.
    co_return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> PaymentMethodsModal::open(QWidget* context, std::function<void()> onAddPaymentMethod) {
    auto* sheet = new PaymentMethodsModalState(std::move(onAddPaymentMethod));
    NuvexSheetOptions options;
    // The limit follows the window that holds the context, not the context widget itself: a window
    // 900 pixels high allows 720. Without a context the option keeps its default.
    if (QWidget* window = context ? context->window() : nullptr)
        options.maxHeight = window->height() * 0.8;
    options.sheetTitle = AppLocalizations::of(context).paymentMethods();
    options.useRootNavigator = true;
    co_await NuvexBottomSheet::show(sheet, context, options);
}

QString PaymentMethodsModal::documentsFolder() {
    // Tests for presence, not content, so an override that holds an empty string still counts as
    // one.
    if (folderOverride())
        return *folderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QCoro::Task<PaymentMethodsModal::OpenResult> PaymentMethodsModal::openFile(QString path, std::optional<QString> contentType) {
    // The replacement answers at once and the desktop is not involved. It is also the one reader
    // of contentType: the real opener below gets just the path.
    if (openerOverride())
        co_return openerOverride()(path, contentType);
    // Opened only when a program took the file: a started opener that found none is no opening.
    QCoro::Task<engine::DesktopOpen> opening = engine::openWithDesktop(QUrl::fromLocalFile(path));
    switch (co_await std::move(opening)) {
    case engine::DesktopOpen::Opened:
        co_return OpenResult::Opened;
    case engine::DesktopOpen::NoApp:
        co_return OpenResult::NoApp;
    case engine::DesktopOpen::Failed:
        // Leaves the switch for the final return, which also answers for a value that no case
        // names.
        break;
    }
    co_return OpenResult::Failed;
}

// Passing an empty optional brings back the platform's folder.
void PaymentMethodsModal::setDocumentsFolderForTesting(std::optional<QString> folder) { folderOverride() = std::move(folder); }

void PaymentMethodsModal::setFileOpenerForTesting(
    std::function<OpenResult(const QString&, const std::optional<QString>&)> opener) {
    openerOverride() = std::move(opener);
}

void PaymentMethodsModal::setTimeScaleForTesting(double factor) { timeScale() = factor; }
// The conversion drops the fraction: 800 ms at a factor of 0.5 gives 400, and at 0.001 the product
// 0.8 becomes 0.
int PaymentMethodsModal::scaled(int ms) { return int(ms * timeScale()); }

// ---------------------------------------------------------------------------------------------

PaymentMethodsModalState::PaymentMethodsModalState(std::function<void()> onAddPaymentMethod, QWidget* parent)
    : QWidget(parent), m_onAdd(std::move(onAddPaymentMethod)) {
    setObjectName(QStringLiteral("paymentMethodsModal"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(20, 12, 20, 16);
    m_root->setSpacing(16);
    auto* header = new QHBoxLayout;
    m_title = payui::text(l10n.paymentMethods(), 24, 800, payui::ink(this), this);
    m_title->setObjectName(QStringLiteral("paymentMethodsTitle"));
    NuvexAccessibility::markHeading(m_title);
    header->addWidget(m_title, 1);
    // This button has an icon and no label text, so the accessible name is what a screen reader
    // can announce. It runs the same action as the footer button.
    m_plus = new NuvexButton({.label = {},
                              .onPressed = [this] { addAction(); },
                              .icon = toolkit::Glyph(toolkit::Glyph::Plus),
                              .isSecondary = true,
                              .width = 40,
                              .height = 40,
                              .accessibleName = l10n.addPaymentMethod()},
                             this);
    m_plus->setObjectName(QStringLiteral("addMethodPlusButton"));
    header->addWidget(m_plus);
    m_root->addLayout(header);
    // An empty placeholder. rebuild() swaps the body by replacing a widget already in the layout,
    // so one has to be there before its first call.
    m_body = new QWidget(this);
    m_root->addWidget(m_body, 1);
    m_footer = new NuvexButton({.label = l10n.addPaymentMethod(),
                                .onPressed = [this] { addAction(); },
                                .width = NuvexButton::unboundedWidth,
                                .height = 50},
                               this);
    m_footer->setObjectName(QStringLiteral("addMethodFooterButton"));
    m_root->addWidget(m_footer);
    // isLoading starts out true, so this first body is the loading indicator. No request goes out
    // until the sheet is shown.
    rebuild();
    // Passing this as the context object ends the connection when the sheet is destroyed. The
    // bodies take their colours while being built, so a theme change needs a new body, not just a
    // repaint.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        // The title stays through a rebuild: it takes the new ink itself.
        QPalette pal = m_title->palette();
        pal.setColor(QPalette::WindowText, payui::ink(this));
        m_title->setPalette(pal);
        rebuild();
    });
}

PaymentMethodsModalState::~PaymentMethodsModalState() = default;

void PaymentMethodsModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible again. The flag limits the
    // automatic load to the first one, and later loads come from the retry button.
    if (m_setUp)
        return;
    m_setUp = true;
    loadData();
}

// Chooses one body from the state, and the order of the tests matters. Loading comes first because
// a retry leaves the old loadFailure in place until it succeeds. The list is also used with no
// saved methods once the wallet has answered or failed: zero methods with walletLoaded set gives
// the list, since the wallet card has something to show.
void PaymentMethodsModalState::rebuild() {
    QWidget* next = nullptr;
    if (isLoading) {
        next = new QWidget(this);
        auto* l = new QVBoxLayout(next);
        l->addStretch(1);
        l->addWidget(new GranivoLoadingIndicator(80, next), 0, Qt::AlignCenter);
        l->addStretch(1);
        next->setObjectName(QStringLiteral("paymentMethodsLoading"));
    } else if (loadFailure) {
        next = buildLoadFailure();
    } else if (!savedMethods.isEmpty() || walletLoaded || walletFailure) {
        next = buildList();
    } else {
        next = buildEmptyState();
    }
    // The old body may hold the control whose tap led here: it goes on the next turn.
    // The layout hands back the old widget's item, which is ours to delete.
    delete m_root->replaceWidget(m_body, next);
    // Out of the layout, the old body is still a child of the sheet and would go on being drawn at
    // its old place until the deferred deletion runs.
    m_body->hide();
    m_body->deleteLater();
    m_body = next;
    // A child created under a parent that is already visible stays hidden until it is shown.
    m_body->show();
}

// Builds the whole scrolling column from the current state and keeps no pointers to its parts. A
// change of state is therefore shown by building again through rebuild(), not by updating single
// cards.
QWidget* PaymentMethodsModalState::buildList() {
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("paymentMethodsList"));
    area->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which fits with the horizontal scroll bar being
    // switched off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GranivoDesktopLayout::applyScrollPhysics(area, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(area);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 12);
    column->setSpacing(0);
    const bool dark = !NuvexTheme::isLight(this);
    column->addWidget(buildWalletCard(dark));
    column->addSpacing(20);
    column->addWidget(buildPaymentDefaultsSection());
    // Two conditions: the terms have been loaded, and they are enabled. Otherwise both the card
    // and the gap above it are left out.
    if (termsStatus && termsStatus->enabled) {
        column->addSpacing(20);
        column->addWidget(buildNet3060Card());
    }
    if (!savedMethods.isEmpty()) {
        column->addSpacing(24);
        auto* header = new NuvexSectionHeader(AppLocalizations::of(this).savedPaymentMethods(), {}, nullptr, nullptr,
                                              QMarginsF(0, 0, 0, 12), content);
        header->setObjectName(QStringLiteral("savedMethodsHeader"));
        column->addWidget(header);
        // The const view keeps the loop from detaching the implicitly shared list, which would
        // copy it.
        for (const payments::SavedMethod& m : std::as_const(savedMethods)) {
            column->addWidget(buildPaymentMethodCard(m));
            column->addSpacing(16);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its cards
    // apart.
    column->addStretch(1);
    // The scroll area takes ownership of the content, which was created without a parent. Its
    // layout has to be in place before this call for the content to be sized and shown properly.
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

QWidget* PaymentMethodsModalState::buildEmptyState() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("paymentMethodsEmptyState"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(payui::iconTile(PaymentIcon::CreditCard, 88, 40, payui::ink(this, 0.5), payui::ink(this, 0.06), 44, box), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel* title = payui::text(l10n.noPaymentMethods(), 18, 800, payui::ink(this), box);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* hint = payui::text(l10n.addAPaymentMethodToGetStarted(), 14, 400, payui::ink(this, 0.55), box, true);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    column->addStretch(1);
    return box;
}

QWidget* PaymentMethodsModalState::buildLoadFailure() {
    // The retry callback holds a guarded pointer, so a call that arrives after the sheet is
    // destroyed does nothing. A retry runs the full load again, wallet included.
    QPointer<PaymentMethodsModalState> self(this);
    return payui::loadFailure(AppLocalizations::of(this).errorLoadingPaymentMethods(), loadFailure.value_or(QString()),
                              [self] {
                                  if (self)
                                      self->loadData();
                              },
                              QStringLiteral("paymentMethodsLoadFailed"), this);
}

// ---------------------------------------------------------------------------------------------
// Load

QCoro::Task<void> PaymentMethodsModalState::loadData() {
    // Fetches methods, terms and defaults side by side and applies them together or not at all.
    // The guarded pointer is taken before the first suspension, because the sheet can be destroyed
    // while the requests run.
    QPointer<PaymentMethodsModalState> self(this);
    isLoading = true;
    rebuild();
    // Started but not awaited: the wallet has its own loaded and failure fields, so its result
    // neither delays the methods nor turns their load into a failure.
    fetchWalletBalance();
    qDebug().noquote() << "💳 Loading payment methods...";
    // QCoro tasks start running when they are called, so all three requests are under way before
    // the first await. The wait is about that of the slowest, not the sum of the three.
    auto methodsTask = payments::fetchSavedMethods();
    auto termsTask = payments::fetchNetTermsCredit();
    auto defaultsTask = payments::fetchDefaults();
    std::exception_ptr failure;
    // Each wrapper keeps a pointer to the local failure variable. All three must be awaited before
    // this coroutine returns, or one could write to a frame that no longer exists.
    auto methodsDone = settle(std::move(methodsTask), &failure);
    auto termsDone = settle(std::move(termsTask), &failure);
    auto defaultsDone = settle(std::move(defaultsTask), &failure);
    const auto methods = co_await std::move(methodsDone);
    const auto terms = co_await std::move(termsDone);
    const auto defaults = co_await std::move(defaultsDone);
    // Checked before any member is touched. Up to here, everything used after the first await is
    // local to the coroutine.
    if (!self)
        co_return;
    if (failure) {
        QString text;
        // The general sentence stands for exceptions that do not derive from std::exception. The
        // handler below replaces it when there is more to say.
        QString sentence = AppLocalizations::of(this).anErrorOccurredPleaseTryAgain();
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = printableFailure(e);
            sentence = payui::failureSentence(e, this);
        } catch (...) {
            text = QStringLiteral("unknown failure");
        }
        qDebug().noquote() << "❌ Error loading payment methods:" << text;
        // The values of an earlier load stay in the state, but are not shown as current.
        loadFailure = sentence;
        isLoading = false;
        rebuild();
        co_return;
    }
    loadFailure.reset();
    // With no failure stored, each wrapper returned a value, so these dereferences are valid.
    // Nothing suspends between here and rebuild(), so the new body sees one consistent set.
    savedMethods = *methods;
    termsStatus = *terms;
    defaultPaymentProduct = defaults->product;
    defaultPaymentShipping = defaults->shipping;
    isLoading = false;
    rebuild();
}

void PaymentMethodsModalState::showSnackBar(const QString& message) {
    // The tone is read from the text itself: a message containing the localized error title or the
    // exact, case-sensitive word "Failed" is shown as an error, and anything else as a success. A
    // caller's wording thus decides the colour of its notice.
    const QString error = AppLocalizations::of(this).errorTitle();
    if (message.contains(error) || message.contains(QLatin1String("Failed")))
        TopNotification::error(this, message);
    else
        TopNotification::success(this, message);
}

// ---------------------------------------------------------------------------------------------
// Reading a saved method

QString PaymentMethodsModalState::getMethodShortLabel(const payments::SavedMethod& method) {
    const QString& type = method.type;
    const QString account = method.accountNumberLast4.value_or(QStringLiteral("??"));
    if (type == u"card")
        return method.brand.value_or(QString()).toUpper() + QStringLiteral(" ••") + method.last4.value_or(QStringLiteral("????"));
    if (type == u"sepa")
        return QStringLiteral("IBAN ••") + method.ibanLast4.value_or(QStringLiteral("??"));
    if (type == u"ach")
        return QStringLiteral("ACH ••") + account;
    if (type == u"wire")
        return QStringLiteral("Wire ••") + account;
    if (type == u"wise")
        return QStringLiteral("Wise ••") + account;
    return type.toUpper();
}

// ---------------------------------------------------------------------------------------------
// Cards of the saved methods

QWidget* PaymentMethodsModalState::buildPaymentMethodCard(const payments::SavedMethod& method) {
    const QString& type = method.type;
    qDebug().noquote() << "🔍 Building payment method card: type=" + type;
    const QString id = method.idText();
    const bool isDefault = method.isDefault;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (type == u"card") {
        auto* art = new payart::CreditCardWidget(method.brand.value_or(QStringLiteral("card")), method.last4.value_or(QStringLiteral("****")),
                                                 method.expMonth.value_or(QStringLiteral("**")),
                                                 method.expYear.value_or(QStringLiteral("**")), isDefault, method.cardholderName);
        return buildVisualCardTile(id, isDefault, art);
    }
    // These three kinds share one artwork and differ in where its values come from: sepa takes the
    // last digits of the IBAN, the others those of the account number.
    if (type == u"sepa" || type == u"ach" || type == u"wire") {
        const QString last4 = (type == u"sepa" ? method.ibanLast4 : method.accountNumberLast4).value_or(QStringLiteral("????"));
        // Stays empty for sepa. An ach account gives its routing number, and a wire account its
        // SWIFT/BIC if it has one, else its routing number.
        std::optional<QString> detail;
        if (type == u"ach")
            detail = method.routingNumber;
        else if (type == u"wire")
            detail = method.swiftBic ? method.swiftBic : method.routingNumber;
        auto* art = new payart::BankAccountWidget(type, last4, method.accountHolderName, detail, isDefault);
        return buildVisualCardTile(id, isDefault, art);
    }

    // A row card: Wise accounts offer their invoice, any other kind only a delete.
    const bool wise = type == u"wise";
    auto* row = new payui::Panel(payui::ink(this, 0.05), payui::ink(this, 0.08), 18);
    row->setObjectName(wise ? QStringLiteral("wiseMethodRow") : QStringLiteral("otherMethodRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    line->addWidget(payui::iconTile(wise ? PaymentIcon::PaperPlane : PaymentIcon::DollarCircle, 48, 24, payui::ink(this),
                                    payui::ink(this, 0.08), 12, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString& holder = method.accountHolderName;
    QLabel* title = payui::text(wise ? l10n.wiseEndingIn(method.accountNumberLast4.value_or(QStringLiteral("????")))
                                     : l10n.paymentMethod(),
                                15, 700, payui::ink(this), row);
    title->setObjectName(QStringLiteral("methodRowTitle"));
    texts->addWidget(title);
    if (wise && !holder.isEmpty())
        texts->addWidget(payui::text(holder, 13, 400, payui::ink(this, 0.55), row));
    line->addLayout(texts, 1);
    if (isDefault) {
        auto* badge = new payui::Panel(payui::ink(this, 0.08), Qt::transparent, 10, row);
        badge->setObjectName(QStringLiteral("defaultBadge"));
        auto* b = new QHBoxLayout(badge);
        b->setContentsMargins(8, 4, 10, 4);
        b->setSpacing(4);
        b->addWidget(new payui::IconView(PaymentIcon::CheckCircle, 14, payui::ink(this), badge));
        b->addWidget(payui::text(l10n.defaultBadge(), 11, 800, payui::ink(this), badge));
        line->addWidget(badge);
    }
    // The backend has no operation that deletes a saved method, so only a Wise account's row
    // has an action (its invoice); any other row is shown as it is.
    if (!wise)
        return row;
    QPointer<PaymentMethodsModalState> self(this);
    NuvexSwipeSpec spec;
    spec.icon = paymentGlyph(PaymentIcon::DocumentDownload);
    spec.label = AppLocalizations::of(this).invoiceLabel();
    // The method is captured by value, because the list it came from can be replaced by a new load
    // while this row still exists.
    spec.onTriggered = [self, method] {
        if (self)
            self->downloadInvoiceForTransferMethod(method);
    };
    NuvexSwipeActionParams params;
    params.trailing = spec;
    params.borderRadius = 18;
    auto* swipe = new NuvexSwipeAction(row, params);
    swipe->setObjectName(QStringLiteral("wiseMethodSwipe"));
    return swipe;
}

QWidget* PaymentMethodsModalState::buildVisualCardTile(const QString& id, bool isDefault, QWidget* artwork) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("methodArtworkTile"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The artwork arrives without a parent. From here on the tile owns it, so it goes when the
    // body is deleted.
    artwork->setParent(tile);
    column->addWidget(artwork);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* pill = new payui::Panel(payui::ink(this, isDefault ? 0.1 : 0.05), Qt::transparent, 20);
    pill->setFixedHeight(40);
    auto* p = new QHBoxLayout(pill);
    p->setContentsMargins(14, 0, 14, 0);
    p->setSpacing(8);
    const qreal strength = isDefault ? 1.0 : 0.5;
    p->addWidget(new payui::IconView(isDefault ? PaymentIcon::CheckCircle : PaymentIcon::EmptyCircle, 18,
                                     payui::ink(this, strength), pill));
    QLabel* label = payui::text(isDefault ? l10n.defaultBadge() : l10n.setAsDefault(), 13, isDefault ? 800 : 600,
                                payui::ink(this, strength), pill);
    label->setObjectName(QStringLiteral("defaultPillLabel"));
    p->addWidget(label, 1);
    QPointer<PaymentMethodsModalState> self(this);
    // The pill can be tapped on the default method too. setDefaultPaymentMethod() decides whether
    // there is anything to send, so no check is repeated here. The id is copied into the callback,
    // as the parameter is a reference that ends with this call.
    auto* pillTap = new NuvexTap(pill, {.onTap = [self, id] {
                                     if (self)
                                         self->setDefaultPaymentMethod(id);
                                 }});
    pillTap->setObjectName(QStringLiteral("setDefaultPill"));
    row->addWidget(pillTap, 1);
    // No delete: the backend offers no operation for it.
    column->addLayout(row);
    return tile;
}

// ---------------------------------------------------------------------------------------------
// Actions

void PaymentMethodsModalState::addAction() {
    // The callback opens the add sheet from the account page, which is still shown.
    std::function<void()> onAdd = m_onAdd;
    // Closing the sheet can lead to its destruction, so the callback was copied to a local first
    // and no member is read after this line.
    toolkit::PageStack::popFrom(this);
    if (onAdd)
        onAdd();
}

QCoro::Task<void> PaymentMethodsModalState::setDefaultPaymentMethod(QString id) {
    // Allows one request at a time: taps that come while one is pending are dropped, not queued.
    if (id.isEmpty() || settingDefault)
        co_return;
    // Matching the stored default is not enough to skip the request. The method must also carry
    // the mark in the list, so when the two disagree the choice is sent again.
    if (id == defaultPaymentProduct) {
        bool marked = false;
        for (const payments::SavedMethod& m : std::as_const(savedMethods))
            marked = marked || (m.id == id && m.isDefault);
        if (marked)
            co_return;   // already the default: nothing to send
    }
    QPointer<PaymentMethodsModalState> self(this);
    // Set before the request starts, so the guard at the top already holds when this coroutine
    // suspends.
    settingDefault = true;
    std::optional<QString> refusal;
    try {
        // Just the first of the two values is given, and defaultPaymentShipping is left as it is
        // below.
        auto request = payments::saveDefaults(id, std::nullopt);
        // An empty result means the change was accepted, and a text says why it was not. The
        // handler below puts an exception into the same form, so both kinds of failure end in one
        // banner.
        refusal = co_await std::move(request);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error setting the default method:" << printableFailure(e);
        refusal = printableFailure(e);
    }
    if (!self)
        co_return;
    // Cleared ahead of the refusal check, so that the user can try again after a failure.
    settingDefault = false;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (refusal) {
        // The old default stays, on screen as on the server.
        TopNotification::error(this, payui::failureBanner(l10n.errorUpdatingDefault(), *refusal));
        co_return;
    }
    defaultPaymentProduct = id;
    // The marks are set on a copy that then replaces the list. Each method is compared with the
    // new id, so the old mark goes in the same pass: choosing b among a, b and c gives false,
    // true, false.
    QList<payments::SavedMethod> marked = savedMethods;
    for (payments::SavedMethod& method : marked)
        method.isDefault = method.id == id;
    savedMethods = std::move(marked);
    rebuild();
    TopNotification::success(this, l10n.defaultUpdated());
}

QCoro::Task<void> PaymentMethodsModalState::downloadInvoiceForTransferMethod(payments::SavedMethod method) {
    // The method is a by-value parameter and lives in the coroutine's frame, so it outlasts the
    // swipe row that started the download.
    QPointer<PaymentMethodsModalState> self(this);
    const std::optional<qint64> orderId = method.invoiceOrderId;
    // The invoice is looked up by order, so without an order id there is nothing to request.
    if (!orderId) {
        showSnackBar(AppLocalizations::of(this).errorDownloadingInvoice());
        co_return;
    }
    try {
        QCoro::Task<ApiService::InvoicePdf> request = ApiService::downloadInvoicePdf(*orderId);
        const ApiService::InvoicePdf pdf = co_await std::move(request);
        // The name comes from the order id alone: order 1042 is saved as Invoice_1042.pdf, and
        // downloading it again replaces that file.
        const QString path = QDir(PaymentMethodsModal::documentsFolder()).filePath(QStringLiteral("Invoice_%1.pdf").arg(*orderId));
        // Creates missing parent folders as well. Its result is not looked at, since a folder that
        // could not be made shows up when the file is opened for writing.
        QDir().mkpath(PaymentMethodsModal::documentsFolder());
        // Renamed into place once whole: a failed write leaves no partial invoice.
        QSaveFile file(path);
        // The steps run left to right and stop at the first that fails, and a short write counts
        // as a failure. The message uses the current localization instead of the sheet's, because
        // the sheet may have been closed during the download.
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf.bytes) != pdf.bytes.size() || !file.commit())
            throw std::runtime_error((AppLocalizations::current().t(QStringLiteral("could_not_write_path")).replace(QStringLiteral("{path}"), path) +
                                      QStringLiteral(": ") + file.errorString())
                                         .toStdString());
        QCoro::Task<PaymentMethodsModal::OpenResult> opening = PaymentMethodsModal::openFile(path, std::nullopt);
        const PaymentMethodsModal::OpenResult opened = co_await std::move(opening);
        // The invoice is on disk by now and stays there. A closed sheet merely loses the notice.
        if (!self)
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(self);
        // Once the file is saved, a problem with opening it is reported as information, not as an
        // error. If the opener failed, the notice gives the path so the user can find the file.
        switch (opened) {
        case PaymentMethodsModal::OpenResult::Opened:
            TopNotification::success(self, l10n.downloadInvoice());
            break;
        case PaymentMethodsModal::OpenResult::NoApp:
            TopNotification::info(self, l10n.invoiceSavedNoAppToOpenPdfFiles());
            break;
        case PaymentMethodsModal::OpenResult::Failed:
            TopNotification::info(self, l10n.invoiceSavedTo(path));
            break;
        }
    } catch (const std::exception& e) {
        // Failures of the download, the writing and the opening all end here. The sheet may be
        // gone in any of these cases, so the banner depends on the guarded pointer.
        const QString text = printableFailure(e);
        if (self)
            TopNotification::error(self, payui::failureBanner(AppLocalizations::of(self).errorDownloadingInvoice(), text));
    }
}
