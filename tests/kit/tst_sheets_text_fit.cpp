// The program's sheets in German (long words), Greek and Russian (other scripts) at the large text
// size: every title, label, button and field hint shows its whole text, on one line where it has
// the room or wrapped with the height its lines need, never cut or ellipsised. Buttons and hints
// are read from what they draw. One picture per sheet and language.

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QTest>

#include "../support/painted_texts.h"
#include "account/account_sheets.h"
#include "account/settings_sheet.h"
#include "auction/auction_test_support.h"
#include "auction/bids_sheet.h"
#include "auction/shipping_payment_sheets.h"
#include "bank_transfer/bank_transfer_sheet.h"
#include "bank_transfer/bank_transfer_views.h"
#include "cart/cart_modal.h"
#include "cart/cart_test_support.h"
#include "checkout/card_payment_sheet.h"
#include "drivers/driver_capacity_sheet.h"
#include "drivers/driver_find_panel.h"
#include "drivers/driver_request.h"
#include "drivers/driver_split_sheet.h"
#include "drivers/expanded_driver_map.h"
#include "drivers/live_location_modal.h"
#include "feed/category_sheet.h"
#include "feed/delivery_term_sheets.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "l10n/app_localizations.h"
#include "messaging/assistant_chat_page.h"
#include "messaging/chat_modal.h"
#include "messaging/messages_blocked_sheet.h"
#include "messaging/messages_find_users_sheet.h"
#include "messaging/messages_hidden_sheet.h"
#include "netterms/netterms_test_support.h"
#include "orderdetails/order_details_test_support.h"
#include "orders/orders_page_sheets.h"
#include "orders/orders_test_support.h"
#include "payments/add_payment_method_sheet.h"
#include "payments/payments_test_support.h"
#include "payments/wallet_card.h"
#include "profile/address_book_modal.h"
#include "profile/address_form_sheet.h"
#include "profile/change_password_modal.h"
#include "profile/group_modal.h"
#include "profile/profile_edit_modal.h"
#include "profile/profile_test_support.h"
#include "product/product_details_modal.h"
#include "product/quantity_keypad.h"
#include "product/seller_profile_sheet.h"
#include "services/routing_service.h"
#include "signin/email_verification_sheet.h"
#include "signin/password_reset_modal.h"
#include "signin/security_verification_modal.h"
#include "signin/sign_in_sheets.h"
#include "signin/sign_out_confirm_sheet.h"
#include "toolkit/elided_label.h"
#include "toolkit/page_stack.h"

namespace {

// Multiplies the font sizes of the sheets under test: 14 becomes 16.1. cleanup() puts the scale
// back to 1.
constexpr qreal kLargeText = 1.15;

// isVisibleTo() asks about the way up to root only, so pages hidden inside the sheet are left out
// whatever the state of the window above it. An empty size means that nothing can be read there.
bool shown(QWidget* w, QWidget* root) { return w->isVisibleTo(root) && !w->size().isEmpty(); }

// What a widget draws, without spaces: a line is drawn in pieces (by script, by wrapped line).
QString drawnText(QWidget* w) {
    QString all;
    for (const painted::Text& t : painted::textsOf(w))
        all += t.text;
    // Where a line breaks must not matter in the comparison, so the pieces are joined in drawing
    // order and lose their white space.
    return all.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The same treatment for the expected text, so that both sides of a comparison have the same form.
QString withoutSpaces(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// How far a widget reaches past the sides of what shows it: the sheet, or a vertically scrolled
// area whose content came out wider than its view. Rows made to scroll sideways do not count.
int pastEdge(QWidget* w, QWidget* root) {
    // Everything is measured in root's coordinates. The result is the number of pixels outside;
    // zero or a negative number means that the widget lies within.
    const QRect rect(w->mapTo(root, QPoint(0, 0)), w->size());
    int left = 0;
    int right = root->width();
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        // A scrolled widget sits in the viewport, and the viewport's parent is the scroll area.
        // Comparing with viewport() makes sure that p is that view and not another child of the
        // area.
        auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
        if (!area || area->viewport() != p || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            continue;
        const int x = p->mapTo(root, QPoint(0, 0)).x();
        // Nested areas can only narrow the span, so the tightest left and right edges win.
        left = std::max(left, x);
        right = std::min(right, x + p->width());
    }
    // QRect::right() is the last pixel inside, hence the + 1. A label at x 20 and 300 wide in a
    // sheet of 310 gives 319 + 1 - 310 = 10 on the right and -20 on the left, so it is 10 px past.
    return std::max(rect.right() + 1 - right, left - rect.left());
}

// Why a label does not show its text whole, or nothing when it does.
QString labelCut(QLabel* label, QWidget* root) {
    const QString text = label->text();
    // QLabel keeps its margin() inside the contents rectangle, so it has to be taken off on each
    // side to get the room the text really has.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFontMetricsF fm(label->font());
    // Inside the sheet: a label pushed past its side is clipped.
    if (const int past = pastEdge(label, root); past > 1)
        return QStringLiteral("reaches %1 px past the sheet's edge").arg(past);
    if (!label->wordWrap()) {
        // Without wrapping, only explicit line breaks start a new line, so the longest of these
        // lines decides. Half a pixel is allowed for fractional font widths.
        qreal needed = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            needed = std::max(needed, fm.horizontalAdvance(line));
        if (needed > room.width() + 0.5)
            return QStringLiteral("needs %1 px, has %2").arg(std::ceil(needed)).arg(room.width());
        return {};
    }
    // Wrapped: no line (a long word) wider than the room, and the height for all lines.
    QTextLayout layout(text, label->font());
    // The text is laid out again at the label's width, because QLabel doesn't report its lines.
    // WordWrap breaks between words only, so a single long word stays whole and shows up as a line
    // wider than the room.
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    // createLine() returns an invalid line once the text is used up. The width must be set on a
    // line before the next one is created, since it decides how much text the line takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (widest > room.width() + 0.5)
        return QStringLiteral("a word needs %1 px, has %2").arg(std::ceil(widest)).arg(room.width());
    // heightForWidth() takes the full width of the label, not the reduced room, as QLabel accounts
    // for its own margins there. One pixel of rounding is allowed.
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height() + 1)
        return QStringLiteral("needs %1 px tall, has %2").arg(needed).arg(label->height());
    return {};
}

// The texts under root that do not show whole, each with what it is.
QStringList cutTexts(QWidget* root) {
    QStringList cut;
    // findChildren() goes down through the whole tree, so labels inside nested rows and cards are
    // covered too.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QString text = label->text();
        // Text that may be rich text can't be measured as plain characters, and a label with a
        // picture shows no text. Both are skipped, like hidden and blank labels.
        if (!shown(label, root) || text.trimmed().isEmpty() || Qt::mightBeRichText(text) || !label->pixmap().isNull())
            continue;
        const QString why = labelCut(label, root);
        if (!why.isEmpty())
            cut << QStringLiteral("label \"%1\": %2").arg(text, why);
    }
    // This label shortens its text itself, so its shown text is compared with the full one and no
    // width is measured.
    for (toolkit::ElidedLabel* label : root->findChildren<toolkit::ElidedLabel*>())
        if (shown(label, root) && label->shownText() != label->text())
            cut << QStringLiteral("label \"%1\" shown as \"%2\"").arg(label->text(), label->shownText());
    for (NuvexButton* button : root->findChildren<NuvexButton*>()) {
        // simplified() turns line breaks and runs of spaces into single spaces, which keeps the
        // message on one line. A loading button is left out of the comparison.
        const QString text = button->params().label.simplified();
        if (!shown(button, root) || text.isEmpty() || button->params().isLoading)
            continue;
        const QString drawn = drawnText(button);
        // A button has to draw its label and nothing else, so the texts must be equal. For a field
        // it is enough that the hint is contained, since it may draw other text as well.
        if (drawn != withoutSpaces(text))
            cut << QStringLiteral("button \"%1\" drawn as \"%2\"").arg(text, drawn);
        if (pastEdge(button, root) > 1)
            cut << QStringLiteral("button \"%1\" reaches past the sheet's edge").arg(text);
    }
    for (NuvexTextField* field : root->findChildren<NuvexTextField*>()) {
        const QString hint = field->params().hintText.simplified();
        // A hint is drawn only while the field is empty, so a filled field has nothing to compare.
        // Sheets opened with data therefore have fewer hints checked.
        if (!shown(field, root) || hint.isEmpty() || !field->text().isEmpty())
            continue;
        const QString drawn = drawnText(field);
        if (!drawn.contains(withoutSpaces(hint)))
            cut << QStringLiteral("hint \"%1\" drawn as \"%2\"").arg(hint, drawn);
        if (pastEdge(field, root) > 1)
            cut << QStringLiteral("field \"%1\" reaches past the sheet's edge").arg(hint);
    }
    return cut;
}

// One controller serves the whole process, so tabs left open by one test would be seen by the
// next.
auto* sheetStack() { return GranivoDesktopSheetStackController::instance(); }

// The content of the sheet selected in the panel.
QWidget* selectedSheet() {
    // An empty list is handled first, because the selected index means nothing without entries.
    const auto entries = sheetStack()->entries();
    if (entries.isEmpty())
        return nullptr;
    return entries.at(sheetStack()->selectedIndex())->content;
}

// Collects what the sheets cut, one picture each.
struct Survey {
    QString language;
    // Borrowed from the test, which must keep the window alive for as long as the survey is used.
    // Pictures show this whole window, not just the sheet.
    QWidget* window = nullptr;
    QStringList cut;

    // Checks the sheet selected in the panel once it has settled.
    void check(const QString& name, QWidget* expected = nullptr) {
        QWidget* sheet = nullptr;
        // The lambda writes sheet on each try, so after the wait it holds the widget that passed.
        // Without expected, whichever sheet is selected will do, even one from before, so callers
        // pass the widget when they have it.
        const bool up = QTest::qWaitFor([&] {
            sheet = selectedSheet();
            return sheet && (!expected || sheet == expected) && sheet->isVisible() && !sheet->size().isEmpty();
        }, 5000);
        if (!up) {
            // Recorded and not asserted, so the remaining sheets are still checked and the test
            // reports them together.
            cut << name + QStringLiteral(": did not open");
            return;
        }
        // Its tab carries a name, as the program opens it, not a number. The radius and the
        // attachment sheets have no text of their own in the table to be named by yet.
        const QString tab = sheetStack()->entries().at(sheetStack()->selectedIndex())->title;
        const bool nameless = name == QLatin1String("feed_radius") || name == QLatin1String("chat_attach");
        // Matches a title made only of the word and a number, such as "Sheet 3". A real title that
        // merely contains a number passes.
        if (!nameless && QRegularExpression(QStringLiteral("^Sheet \\d+$")).match(tab).hasMatch())
            cut << name + QStringLiteral(": tab named \"%1\"").arg(tab);
        inspect(name, sheet);
    }
    // Checks any widget of the window, a page or a sheet.
    void inspect(const QString& name, QWidget* sheet) {
        // Text is measured from the current geometry, so layout changes still waiting in the event
        // loop have to be done first.
        QTest::qWait(40);   // the last relayouts
        for (const QString& text : cutTexts(sheet))
            cut << name + QStringLiteral(": ") + text;
        // The directory is a string literal from the build, joined to the file name at compile
        // time. A German checkout is saved as text_fit_de_checkout.png, so the name must be unique
        // within a language.
        const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/text_fit_%1_%2.png").arg(language, name);
        if (!window->grab().save(path))
            cut << QStringLiteral("picture not saved: ") + path;
    }
    // Opens content as a tab of the panel, checks it and closes it.
    void checkShown(const QString& name, QWidget* content, QWidget* context, NuvexSheetOptions options = {}) {
        // show() gives its result only when the sheet closes, so it can't be awaited here. The
        // task is moved into the parameter of a small coroutine, whose frame keeps it alive until
        // then. The lambda captures nothing, because the closure itself is gone after this
        // statement.
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            NuvexBottomSheet::show(content, context, options));
        // Passing content makes the check wait for this very sheet, so that the tab closed next is
        // the one opened here.
        check(name, content);
        closeSelected();
    }
    // Closes the sheet that shows content (the selected one may be another).
    static void close(QWidget* content) {
        // Hiding may delete the widget, so it is watched through a QPointer. The wait ends when it
        // is either deleted or no longer visible.
        QPointer<QWidget> sheet = content;
        NuvexBottomSheet::hide(content);
        (void)QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000);
    }
    // Unlike close(), this runs the event loop only once and does not wait for the sheet to
    // disappear. Where the next step looks for a sheet of the same type, the caller has to wait
    // itself.
    static void closeSelected() {
        const auto entries = sheetStack()->entries();
        if (!entries.isEmpty())
            sheetStack()->closeEntry(entries.at(sheetStack()->selectedIndex()));
        QCoreApplication::processEvents();
    }
    // Returned by value: the callers read constData() within the same QVERIFY2 expression, while
    // the temporary still exists.
    QByteArray report() const { return (QStringLiteral("texts not shown whole:\n  ") + cut.join(QStringLiteral("\n  "))).toUtf8(); }
};

}  // namespace

class TstSheetsTextFit : public QObject {
    Q_OBJECT

    // The language and text size hold from before the fixture builds its page.
    void useLanguage(const QString& code) {
        // The locale comes first because widgets take their texts when they are built, so a later
        // change might not reach them.
        AppLocalizations::setCurrentLocale(QLocale(code));
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{kLargeText});
    }

    // Shared by the _data functions, so each test below runs once per language. The value is both
    // the locale's code and part of the picture's name.
    static void languages() {
        QTest::addColumn<QString>("language");
        QTest::newRow("German") << "de";
        QTest::newRow("Greek") << "el";
        QTest::newRow("Russian") << "ru";
    }

private slots:
    // Saving a picture does not create its directory, so a missing one would make each sheet fail.
    void initTestCase() { QDir().mkpath(QStringLiteral(GRANIVO_SCREENSHOT_DIR)); }
    // Qt Test calls this after each data row, also when a check has returned early, so a failed
    // language can't leave its locale or text size to the next row.
    void cleanup() {
        AppLocalizations::setCurrentLocale(QLocale(QLocale::English));
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.0});
    }

    void signInAndAccountSheets_data() { languages(); }
    void signInAndAccountSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        hometest::HomeFixture f;
        f.show();
        // Sheets become tabs only while the panel is attached. Opened before that, they would
        // float and the tab checks would find nothing.
        QVERIFY(QTest::qWaitFor([] { return sheetStack()->isPanelAttached(); }, 5000));
        f.signIn();
        // Declared after the fixture, so it is gone before the window it points to.
        Survey s{language, f.window.get(), {}};
        QWidget* at = f.page;
        // The callbacks are empty because no button is pressed; only the texts count. Both
        // optional ways to sign in are switched on, so the sheet shows its fullest form.
        s.checkShown("sign_in_choice", new SignInChoiceSheet({.offerBiometric = true, .offerTwoFactor = true, .onBiometric = {}, .onTwoFactor = {}, .onPassword = {}}), at,
                     {.isDismissible = false, .maxHeight = 450.0});
        // This sheet is limited to 450 px in height, like the choice before it. With large text
        // that is where content runs short of room first.
        s.checkShown("sign_in_password", new SignInPasswordSheet(QStringLiteral("anna"), {}), at, {.maxHeight = 450.0});
        s.checkShown("sign_in_email_code", new SignInEmailCodeSheet(QStringLiteral("anna.kowalska@example.com"), {}), at);
        s.checkShown("second_factor", new SecurityVerificationModal({}), at);
        s.checkShown("forgot_password", new ForgotPasswordSheet(at), at);
        s.checkShown("reset_password", new ResetPasswordSheet(at, QStringLiteral("anna.kowalska@example.com")), at);
        s.checkShown("email_verification", new EmailVerificationSheet(at, QStringLiteral("anna.kowalska@example.com")), at);
        s.checkShown("sign_out", new SignOutConfirmSheet({}, {}), at);
        s.checkShown("settings", new SettingsSheet(*f.state, f.state->display), at);
        s.checkShown("two_factor_setup", new TwoFactorSetupSheet(f.state, false), at);
        s.checkShown("two_factor_management", new TwoFactorManagementSheet(f.state), at);
        s.checkShown("two_factor_disable", new DisableTwoFactorSheet(f.state), at);
        s.checkShown("delete_account", new DeleteAccountSheet(f.state), at);
        // Must come before the final check, which returns from the function on failure and would
        // leave the entries in the shared controller.
        sheetStack()->disposeAllEntries();
        // The verdict comes last, so the pictures and findings of the later sheets exist even when
        // an early one fails.
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // Without the panel (a narrow window, the start before the home page) sheets slide in on their
    // own, narrower than a panel tab.
    void floatingSheets_data() { languages(); }
    void floatingSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        // Sheets slide in from the side here. With scale 0 they stand in their final place at
        // once, so positions aren't measured halfway.
        toolkit::setAnimationTimeScaleForTesting(0);
        QWidget window;
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Without a panel the sheets need a page stack to open on. The home page in it is the
        // context passed to show().
        auto* root = new toolkit::PageStack(&window);
        layout->addWidget(root);
        auto* home = new QWidget;
        root->pushPage(home);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Guards the premise of the test: a panel left attached by an earlier fixture would turn
        // these sheets into tabs.
        QVERIFY(!sheetStack()->isPanelAttached());
        Survey s{language, &window, {}};
        // Does the work of Survey::checkShown() without the tab list: there is no selected entry
        // to ask for, so it watches the content widget itself.
        const auto floating = [&](const QString& name, QWidget* content, NuvexSheetOptions options = {}) {
            QPointer<QWidget> sheet = content;
            [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
                NuvexBottomSheet::show(content, home, options));
            if (!QTest::qWaitFor([&] { return sheet && sheet->isVisible() && !sheet->size().isEmpty(); }, 5000)) {
                s.cut << name + QStringLiteral(": did not open");
                return;
            }
            QTest::qWait(40);
            for (const QString& text : cutTexts(sheet))
                s.cut << name + QStringLiteral(": ") + text;
            // The extra word in the name keeps these pictures from overwriting those of the same
            // sheets shown as tabs.
            window.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/text_fit_%1_floating_%2.png").arg(language, name));
            NuvexBottomSheet::hide(sheet);
            (void)QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000);
        };
        floating("sign_in_choice",
                 new SignInChoiceSheet({.offerBiometric = true, .offerTwoFactor = true, .onBiometric = {}, .onTwoFactor = {}, .onPassword = {}}),
                 {.isDismissible = false, .maxHeight = 450.0});
        floating("sign_in_password", new SignInPasswordSheet(QStringLiteral("anna"), {}), {.maxHeight = 450.0});
        floating("sign_in_email_code", new SignInEmailCodeSheet(QStringLiteral("anna.kowalska@example.com"), {}));
        floating("second_factor", new SecurityVerificationModal({}));
        floating("forgot_password", new ForgotPasswordSheet(home));
        floating("email_verification", new EmailVerificationSheet(home, QStringLiteral("anna.kowalska@example.com")));
        floating("sign_out", new SignOutConfirmSheet({}, {}));
        // The scale is shared by the whole process, so it is put back before the final check can
        // return.
        toolkit::setAnimationTimeScaleForTesting(1.0);
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    void checkoutSheets_data() { languages(); }
    void checkoutSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        nettest::NetFixture f;
        CheckoutModalState* c = f.open(f.params({checkouttest::line(1, 2, 5, "Apples")}, 10));
        QVERIFY(c);
        Survey s{language, f.window.get(), {}};
        s.check("checkout");
        // The card sheet opens on top of the checkout and is closed again, while the checkout
        // stays open for the next step.
        c->showCreditCardSheet();
        s.check("card_payment");
        Survey::closeSelected();
        c->showBusinessInfoSheet(QStringLiteral("payment_30_days"));
        // Finding the content object proves that the terms sheet is up, and it is also needed to
        // turn the page.
        auto* terms = f.waitFor<NetPaymentSheetContentState>();
        QVERIFY(terms);
        s.check("net_terms_overview");
        // Pages count from 0, so this is the second one. It belongs to the same sheet, which is
        // why the check is run twice without opening anything.
        terms->goToPage(1);
        s.check("net_terms_form");
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    void paymentSheets_data() { languages(); }
    void paymentSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        paytest::PaymentsFixture f;
        // With no stored methods the sheet shows its empty state, and the wallet part has an
        // answer of its own.
        f.serveMethods({});
        f.serveWallet(25, {});
        Survey s{language, f.window.get(), {}};
        // Opening is started and not awaited, because the test has to go on while the sheet is up.
        const auto closed = paytest::PaymentsFixture::start(PaymentMethodsModal::open(f.page, [] {}));
        auto* methods = f.waitFor<PaymentMethodsModalState>();
        QVERIFY(methods);
        // The methods and the wallet load separately, and each changes the layout when it arrives.
        // Measuring after only one of them would check a half-loaded sheet.
        QVERIFY(QTest::qWaitFor([&] { return !methods->isLoading && methods->walletLoaded; }, 5000));
        s.check("payment_methods");
        methods->showTopUpSheet();
        s.check("wallet_top_up");
        Survey::closeSelected();
        // 2500 minor units are 25.00, the same amount as the wallet served above.
        s.checkShown("wallet_receipt", new WalletReceiptSheet(Money::fromMinor(2500)), f.page);
        const auto added = paytest::PaymentsFixture::start(AddPaymentMethodSheet::open(f.page, [] {}));
        s.check("add_payment_method");
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // The Orders page's month and sort choices and the payment-status sync's three sheets.
    void ordersSheets_data() { languages(); }
    void ordersSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        orderstest::OrdersFixture f;
        f.serveOrders({orderstest::order(1, "pending", "2025-03-01T10:00:00Z", 120)});
        Survey s{language, f.window.get(), {}};
        f.state->orders.showMonthSelector(false);
        // The sheet found by type is passed as the expected one, so a tab that is still selected
        // from before can't be checked in its place.
        s.check("orders_month", f.waitForSheet<OrdersMonthSheet>());
        Survey::closeSelected();
        f.state->orders.showOrdersSortSelector(false);
        s.check("orders_sort", f.waitForSheet<OrdersSortSheet>());
        Survey::closeSelected();

        const QString sync = orderstest::api("/stripe/sync-order-statuses");
        // The held answer keeps the request open, so the progress sheet stays up long enough to be
        // measured. Answered at once, it could be gone before the check.
        f.api.server.on("GET", sync, orderstest::Reply::json(200, hometest::obj({{"success", true}, {"updated", 2}, {"total", 14}})).held());
        bool done = false;
        // The fixture and the flag are passed as pointers and not captured: the closure ends with
        // this statement, while the coroutine goes on later from copies in its own frame. Both
        // must live until done is true.
        [](orderstest::OrdersFixture* fx, bool* finished) -> QCoro::Task<void> {
            co_await fx->state->orders.manualSyncOrderStatuses(false);
            *finished = true;
        }(&f, &done);
        // One held request shows that the call has reached the server, so releasing it later
        // really has something to release.
        QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
        s.check("orders_sync_progress", f.waitForSheet<OrdersSyncProgressSheet>());
        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        s.check("orders_sync_result", f.waitForSheet<OrdersSyncResultSheet>());
        Survey::closeSelected();
        // A new answer for the same path takes over from the held one. With status 503 the sync
        // ends in its failure sheet.
        f.api.server.on("GET", sync, orderstest::Reply::json(503, hometest::obj({{"success", false}})));
        // This answer isn't held, so the call can be awaited to its end before the sheet is looked
        // for.
        hometest::await(f.state->orders.manualSyncOrderStatuses(false));
        s.check("orders_sync_failed", f.waitForSheet<OrdersSyncFailedSheet>());
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // The account's profile, address, group and password sheets, and the choices they open.
    void profileSheets_data() { languages(); }
    void profileSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        // The cache is static and would otherwise carry groups from an earlier data row into this
        // one.
        GroupsModalState::resetCacheForTesting();
        profiletest::ProfileFixture f;
        using profiletest::api;
        using profiletest::Reply;
        using hometest::obj;
        Survey s{language, f.window.get(), {}};

        // The profile comes with values, so the fields are filled. cutTexts() then skips their
        // hints and checks the labels, the buttons and the room at the sides.
        profiletest::ProfileFixture::start(ProfileEditModal::open(
            f.page, profile::UserProfile::read(obj({{"username", "mia"}, {"name", "Mia Berg"}, {"email", "mia@farm.example"},
                                                    {"phone", "+49 170 1234"}, {"birthdate", "1990-04-02"}, {"street", "Hauptstr."},
                                                    {"house_number", "5"}, {"city", "Berlin"}, {"country", "Germany"},
                                                    {"business_size", "11-50"}}))));
        auto* profile = f.waitFor<ProfileEditModalState>();
        QVERIFY(profile);
        s.check("profile_edit", profile);
        // The choice opens over the profile sheet. It has to be closed first, so that the profile
        // is the selected sheet again.
        profiletest::ProfileFixture::start(profile->showBusinessSizeSelector());
        s.check("profile_business_size");
        Survey::closeSelected();
        Survey::close(profile);

        profiletest::ProfileFixture::start(ChangePasswordModal::open(f.page, QStringLiteral("t")));
        auto* password = f.waitFor<ChangePasswordModalState>();
        QVERIFY(password);
        s.check("change_password", password);
        // "abc" is refused, and the message appears in the same sheet. The second check covers
        // that longer state, in which the added text needs height of its own.
        password->newPasswordController->setText(QStringLiteral("abc"));
        password->changePassword();
        s.check("change_password_refused", password);
        Survey::close(password);

        // The two addresses have different forms: one with a field for each part, the other as a
        // single line of text. The list has to show both without cutting them.
        f.api.server.on("GET", api("/addresses"),
                        Reply::json(200, obj({{"success", true},
                                              {"addresses", QVariantList{obj({{"id", 1}, {"street", "Hauptstraße"}, {"house_number", "12"},
                                                                              {"zip_code", "53111"}, {"city", "Bonn"}, {"country", "Germany"},
                                                                              {"isSelected", true}}),
                                                                         obj({{"id", 3}, {"address", "Germany, Berlin, Alexanderplatz 1"}})}}})));
        profiletest::ProfileFixture::start(AddressesModal::open(f.page, QStringLiteral("t")));
        auto* book = f.waitFor<AddressesModalState>();
        QVERIFY(book);
        // Until loading ends the list is empty, and the address used for the actions below would
        // be missing.
        QVERIFY(QTest::qWaitFor([&] { return !book->isLoading; }, 5000));
        s.check("address_book", book);
        // value(0) gives a default address on an empty list, where at(0) would stop the program.
        profiletest::ProfileFixture::start(book->showAddressActionsBottomSheet(book->addresses.value(0)));
        s.check("address_actions");
        Survey::closeSelected();
        Survey::close(book);

        // An address with an id opens the form for editing, already filled in.
        profiletest::ProfileFixture::start(AddressFormBottomSheet::open(
            f.page,
            profile::Address::read(obj({{"id", 2}, {"street", "Congress Ave"}, {"house_number", "100"}, {"zip_code", "78701"},
                                        {"city", "Austin"}})),
            QStringLiteral("t")));
        auto* form = f.waitFor<AddressFormBottomSheetState>();
        QVERIFY(form);
        s.check("address_form", form);
        profiletest::ProfileFixture::start(form->showCountrySelector());
        s.check("address_country");
        Survey::closeSelected();
        Survey::close(form);

        // Two passes cover the sheet's two shapes: no groups at all, and an administrator's group
        // with an approval waiting.
        for (const bool admin : {false, true}) {
            // Reset again for the second pass, which would otherwise start with the empty list
            // cached by the first.
            GroupsModalState::resetCacheForTesting();
            f.api.server.on("GET", api("/groups"),
                            Reply::json(200, obj({{"success", true},
                                                  {"groups", admin ? QVariantList{obj({{"id", 5}, {"name", "Mühlenkäufer Rheintal"},
                                                                                       {"description", "Bäckereien des Rheintals"},
                                                                                       {"invite_code", "AB12CD34"}, {"my_role", "admin"},
                                                                                       {"member_count", 4}, {"pending_approvals", 1}})}
                                                                   : QVariantList{}}})));
            f.api.server.on("GET", api("/groups/my-pending-approvals"),
                            Reply::json(200, obj({{"success", true},
                                                  {"approvals", QVariantList{obj({{"id", 11}, {"group_id", 5}, {"requester_firstname", "Ola"},
                                                                                  {"requester_lastname", "Nord"}, {"total_amount", "1240.50"},
                                                                                  {"cart_items", QVariantList{obj({{"product_name", "Roggenmehl"},
                                                                                                                   {"quantity", 20}})}}})}}})));
            profiletest::ProfileFixture::start(GroupsModal::open(f.page, false, QStringLiteral("Mia")));
            // The lookup goes by type. That is why each pass ends by waiting until no sheet is
            // open: the old modal could be found here instead of the new one.
            auto* groups = f.waitFor<GroupsModalState>();
            QVERIFY(groups);
            QVERIFY(QTest::qWaitFor([&] { return !groups->loading; }, 5000));
            s.check(admin ? "groups_admin" : "groups_none", groups);
            Survey::close(groups);
            (void)QTest::qWaitFor([&] { return profiletest::ProfileFixture::openSheets() == 0; }, 5000);
        }
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // The checkout's bank transfers: the holder's name per rail, the account to pay into, and
    // the orders placed.
    // A Movanta order's auction: the bids, the driver's confirmation, the shipping payment's
    // choice with each method's entry, and the net terms for the shipping.
    void auctionSheets_data() { languages(); }
    void auctionSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        using auctiontest::bid;
        using auctiontest::Reply;
        using hometest::obj;
        auctiontest::AuctionFixture f;
        // The bids differ on purpose: one asks for a total of 180 and brings a message and a
        // vehicle, the other asks for 2.4 per km and has little more than a rating. The ratings
        // also come under two different keys.
        const QVariantList bids{bid(12, 180, {{"driver_username", "lena"}, {"avg_rating", 4.8}, {"review_count", 23},
                                              {"completed_deliveries", 140}, {"estimated_delivery_time", 45},
                                              {"vehicle_type", "Tautliner 24 t"}, {"message", "Kann morgen um 8 Uhr laden."}}),
                                bid(13, 2.4, {{"driver_username", "jonas"}, {"price_type", "per_km"}, {"rating", 4.2}})};
        f.serveAuction(obj({{"success", true}, {"auction", auctiontest::activeAuction(600)}, {"bids", bids}}));
        // For bid 12 the buyer doesn't pay the shipping, so accepting it leads to the driver's
        // confirmation. Bid 14 below is the opposite case and leads to the payment choice.
        f.api.server.on("GET", "/api/orders/5/auction/shipping-info/12",
                        Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 180}, {"incoterm", "fca"}})));
        const QVariantMap buyerPays = bid(14, 25, {{"driver_username", "amir"}});
        f.api.server.on("GET", "/api/orders/5/auction/shipping-info/14",
                        Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods", Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
        f.api.server.on("GET", "/api/stripe/monthly-payment-terms-usage", Reply::json(200, obj({{"success", true}, {"total_usage", 7600}})));
        OrderDetailsModalState* sheet = f.openLoaded(auctiontest::movantaOrder());
        QVERIFY(sheet);
        // The sheet changes its view when the auction's answer arrives. Clicking before that would
        // look for a button that isn't there yet.
        QVERIFY(QTest::qWaitFor([&] { return auctiontest::AuctionFixture::viewName(sheet) == "auctionActiveView"; }, 5000));
        Survey s{language, f.window.get(), {}};
        s.check("auction_active", sheet);

        auctiontest::click(auctiontest::button(sheet, "viewDriversButton"));
        // A QPointer, because the steps below may close this sheet and delete it.
        QPointer<BidsSheet> bidsSheet = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bidsSheet);
        s.check("auction_bids", bidsSheet);
        QWidget* lenasCard = nullptr;
        // Cards share one object name and carry their bid's id as a property, so the right one is
        // found whatever order the list is sorted in.
        for (QWidget* card : bidsSheet->findChildren<QWidget*>("bidCard"))
            if (card->property("bidId").toInt() == 12)
                lenasCard = card;
        QVERIFY(lenasCard);
        auctiontest::click(auctiontest::button(lenasCard, "acceptBidButton"));
        QWidget* confirm = f.find("driverConfirmationSheet");
        QVERIFY(confirm);
        s.check("auction_confirm_driver", confirm);
        Survey::close(confirm);
        if (bidsSheet)   // the confirmation may have taken its place
            Survey::close(bidsSheet);

        // Confirming a method closes the choice for its entry sheet: one choice per method.
        for (const QString method : {"card", "sepa", "ach", "wire"}) {
            // Calls the accept step directly with bid 14, which is not in the list on screen. Only
            // its shipping answer is needed, and that says the buyer pays.
            AuctionSection::acceptBid(sheet, auction::Bid::read(buyerPays));
            auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
            QVERIFY(choice);
            // The choice looks the same in each pass, so it is checked once.
            if (method == "card")
                s.check("shipping_payment_choice", choice);
            choice->choose(method);
            choice->confirm();
            // Builds the object name from the method: "card" becomes "shippingCardSheet", "ach"
            // becomes "shippingAchSheet".
            const QString name = QStringLiteral("shipping%1Sheet").arg(method.left(1).toUpper() + method.mid(1));
            QWidget* entry = f.find(name);
            QVERIFY2(entry, qPrintable(name));
            s.check(QStringLiteral("shipping_entry_") + method, entry);
            // The entry must be gone before the next pass, or the next choice would open with it
            // still there.
            Survey::close(entry);
        }

        // 48000 minor units are 480.00.
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, auction::Bid::read(buyerPays), false, "payment_30_days", Money::fromMinor(48000));
        auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
        QVERIFY(net);
        s.check("shipping_net_terms", net);
        // Page 1 is the second page of the same sheet, so the sheet is checked again under another
        // name.
        net->setPage(1);
        s.check("shipping_net_terms_form", net);
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    void bankTransferSheets_data() { languages(); }
    void bankTransferSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        nettest::NetFixture f;
        // One answer holds the details for all three rails: routing and account number, and the
        // IBAN.
        f.serveVirtualAccount(hometest::obj({{"success", true}, {"routing_number", nettest::kRouting},
                                             {"account_number", nettest::kAccount}, {"iban", nettest::kIban}}));
        CheckoutModalState* c = f.open(f.params({checkouttest::line(1, 2, 5, "Apples")}, 10));
        QVERIFY(c);
        Survey s{language, f.window.get(), {}};
        // Pairs each name with a member function of the checkout. The three sheets share one type
        // and differ only in the method that opens them, so one loop can handle them.
        const std::pair<const char*, void (CheckoutModalState::*)()> rails[] = {
            {"ach", &CheckoutModalState::showAchPaymentSheet},
            {"wire", &CheckoutModalState::showWirePaymentSheet},
            {"sepa", &CheckoutModalState::showSepaPaymentSheet}};
        for (const auto& [name, show] : rails) {
            (c->*show)();
            auto* sheet = f.waitFor<BankTransferSheet>();
            QVERIFY(sheet);
            s.check(QStringLiteral("bank_transfer_%1").arg(QLatin1String(name)), sheet);
            // SEPA is checked twice: with the empty entry for the holder's name, and with the
            // account that appears once the name has been validated.
            if (QLatin1String(name) == QLatin1String("sepa")) {
                sheet->holderNameController->setText(QStringLiteral("Anna Kowalska"));
                hometest::await(sheet->validate());
                QVERIFY(sheet->isAccountValidated);
                s.check("bank_transfer_sepa_account", sheet);
            }
            // The next pass finds its sheet by the same type. Closing is therefore followed by a
            // wait until no such sheet is left in the window.
            Survey::closeSelected();
            (void)QTest::qWaitFor([&] { return !f.window->findChild<BankTransferSheet*>(); }, 5000);
        }
        // Two order numbers make the text use its form for several orders; 123450 minor units are
        // 1234.50.
        bank_transfer::showOrderSuccessDialog(c, bank_transfer::Rail::Sepa, {QStringLiteral("1041"), QStringLiteral("1042")}, {{}, {}, nettest::kIban, "Anna Kowalska"}, Money::fromMinor(123450));
        s.check("bank_transfer_success", f.waitFor<QWidget>("transferSuccessDialog"));
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // A conversation with its options, block, attachment and file sheets; the list's blocked,
    // hidden and find-users sheets; the assistant with its clear confirmation.
    void messagingSheets_data() { languages(); }
    void messagingSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        using hometest::obj;
        using Reply = FakeHttpServer::Reply;
        hometest::HomeFixture f;
        f.show();
        QVERIFY(QTest::qWaitFor([] { return sheetStack()->isPanelAttached(); }, 5000));
        f.signIn();
        // Builds one message between the two people. The receiver follows from the sender, so a
        // message can't be addressed to its own author.
        const auto msg = [](int id, const QString& from, const QString& content) {
            return obj({{"id", id}, {"sender_id", from}, {"receiver_id", from == "mia" ? "anna" : "mia"}, {"content", content},
                        {"message_type", "text"}, {"created_at", "2025-01-01T10:00:00Z"}, {"current_user_id", "mia"}});
        };
        // One message from each side, so bubbles on both sides of the conversation are laid out.
        f.api.server.on("GET", "/api/messages/conversations/anna/messages",
                        Reply::json(200, obj({{"success", true}, {"data", QVariantList{msg(1, "anna", "Guten Morgen! Brauchen Sie noch 40 Kisten?"),
                                                                                       msg(2, "mia", "Ja, bitte bis Montag.")}}})));
        f.api.server.on("GET", "/api/users/blocked/anna", Reply::json(200, obj({{"success", true}, {"is_blocked", false}})));
        f.api.server.on("GET", "/api/messages/conversations", Reply::json(200, obj({{"success", true}, {"data", QVariantList{}}})));
        // One blocked user gives the blocked list a row with its button; an empty list would show
        // only the note.
        f.api.server.on("GET", "/api/users/blocked",
                        Reply::json(200, obj({{"success", true}, {"data", QVariantList{obj({{"username", "lukas_berger"}, {"name", "Lukas Berger"}})}}})));
        Survey s{language, f.window.get(), {}};

        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            ChatModal::show(f.page, {QStringLiteral("anna"), QStringLiteral("Anna Kowalska"), false, {}}));
        ChatModalState* chat = nullptr;
        // The search and the loading flag share one wait: the modal may not exist yet on the first
        // tries, and afterwards it has to finish loading.
        QVERIFY(QTest::qWaitFor([&] { return (chat = f.window->findChild<ChatModalState*>()) && !chat->isLoading; }, 5000));
        s.check("chat", chat);
        // The four sheets that follow each open over the chat and are closed before the next, so
        // the selected tab is the new one each time.
        chat->showOptionsBottomSheet();
        s.check("chat_options");
        Survey::closeSelected();
        chat->showBlockDialog();
        s.check("chat_block");
        Survey::closeSelected();
        chat->showAttachSheet();
        s.check("chat_attach");
        Survey::closeSelected();
        chat->showPdfViewer(QStringLiteral("/uploads/chat/preisliste.pdf"), QStringLiteral("preisliste-2025.pdf"));
        s.check("chat_pdf");
        Survey::closeSelected();
        // The chat was opened without going through checkShown(), so it has to be closed here
        // before the other sheets open.
        Survey::close(chat);

        s.checkShown("messages_blocked", new BlockedUsersModalState(BlockedUsersModal{false}), f.page);
        s.checkShown("messages_hidden", new DeletedChatsModalState(DeletedChatsModal{false}), f.page);
        s.checkShown("messages_find_users", new FindUsersModalState(FindUsersModal{false, {}}), f.page);

        // The assistant is a page of the messages tab.
        f.api.server.on("POST", "/api/chat/zento", Reply::json(500, obj({})));
        // It is no sheet and has no tab, so it is placed in the window by hand and raised above
        // the page. Otherwise the picture would not show it.
        auto* assistant = new ZentoChatPageState(ZentoChatPage{false}, f.window.get());
        assistant->setGeometry(0, 0, 760, 720);
        assistant->show();
        assistant->raise();
        // The page adds its first message by itself. Waiting for it keeps the order of the
        // messages fixed.
        QVERIFY(QTest::qWaitFor([&] { return !assistant->messages.isEmpty(); }, 5000));
        assistant->messageController()->setText(QStringLiteral("Wie bezahle ich meine Bestellung?"));
        // The server answers with 500, so the page is read with a question in it and the result of
        // a failed request.
        hometest::await(assistant->sendMessage());
        // Uses inspect() because check() looks only at the sheet selected in the panel.
        s.inspect("assistant", assistant);
        [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(assistant->confirmClearChat());
        s.check("assistant_clear");
        Survey::closeSelected();
        // The page belongs to the window and would go on covering it, so it is removed by hand.
        delete assistant;
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // The shop: the feed's category, delivery-term and radius filters, a product with variants,
    // its quantity keypad and unit choice, the seller's profile, and the cart.
    void shopSheets_data() { languages(); }
    void shopSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        using carttest::line;
        using hometest::obj;
        using Reply = FakeHttpServer::Reply;
        carttest::CartFixture f;
        Survey s{language, f.window.get(), {}};
        f.state->showCategoryModal(false);
        // Only this filter is looked up by its type; for the next two the selected sheet is taken.
        s.check("feed_categories", f.window->findChild<CategorySheet*>());
        Survey::closeSelected();
        f.state->showIncotermsModal(false);
        s.check("feed_incoterms");
        Survey::closeSelected();
        f.state->showRadiusSettings(false);
        s.check("feed_radius");
        Survey::closeSelected();

        // Chosen to fill the sheet: two variants, one of them sold out and organic with its
        // control number, an address, delivery details and a wagon type. The date is set relative
        // to today, so an age shown from it stays at ten days.
        const QVariantMap product = obj(
            {{"id", 7}, {"title", "Winterweizen Qualitätsstufe A"}, {"username", "donau_getreide"}, {"views", 142},
             {"created_at", QDateTime::currentDateTime().addDays(-10).toString(Qt::ISODate)},
             {"locationStreet", "Viktualienmarkt 3"}, {"locationZip", "80331"}, {"locationCity", "München"}, {"locationCountry", "Germany"},
             {"variants", QVariantList{obj({{"title", "Standard"}, {"stock", 1200}, {"price", 245.0}, {"unit", "t"}}),
                                       obj({{"title", "Biologisch"}, {"stock", 0}, {"price", 268.0}, {"unit", "t"}, {"organic", true},
                                            {"bioControlNr", "DE-ÖKO-006"}})}},
             {"deliveryTime", 3}, {"delivery_area", "EU"}, {"tracking_available", true}, {"country", "Germany"},
             {"incoterm", "FCA"}, {"wagon_type", "grain_tipper"}});
        f.serveProduct(7, product);
        ProductDetailsModalParams params;
        // The modal starts from this record, as a product from a list would, and then loads the
        // served one, which is the same map.
        params.product = catalogue::readProducts({product}).first();
        params.isLoggedIn = true;
        QPointer<ProductDetailsModal> details = ProductDetailsModal::open(f.page, params);
        QVERIFY(details);
        // The first condition ends the wait at once if the modal is deleted while it loads, and
        // the check after it then reports that instead of following a null pointer.
        QVERIFY(QTest::qWaitFor([&] { return !details || !details->state()->isLoading; }, 5000));
        QVERIFY(details);
        s.check("product_details", details);
        details->showQuantityBottomSheet();
        auto* keypad = f.window->findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        s.check("product_keypad", keypad);
        keypad->showUnitPicker();
        s.check("product_unit_picker");
        // Closed from the inside out: first the unit choice, then the keypad, then the product, so
        // the sheet below is always still there.
        Survey::closeSelected();
        Survey::close(keypad);
        Survey::close(details);

        // The seller has a phone number that may be shown, so that row is part of the measured
        // layout.
        f.api.server.on("GET", carttest::api("/users/by-username/donau_getreide"),
                        Reply::json(200, obj({{"success", true},
                                              {"user", obj({{"username", "donau_getreide"}, {"businessName", "Donau-Getreidehandel Straubing"},
                                                            {"createdAt", "2024-03-05T10:00:00Z"}, {"showPhone", true},
                                                            {"phone", "+49 30 1234 5678"}})}})));
        QVariantList products;
        // Three products with the prices 12.5, 15 and 17.5, enough for more than one card beside
        // or below another.
        for (int i = 1; i <= 3; ++i)
            products << obj({{"id", i}, {"title", QStringLiteral("Saisonale Gemüsekiste %1").arg(i)}, {"price", 10 + i * 2.5},
                             {"username", "donau_getreide"}, {"locationCity", "Straubing"}, {"locationCountry", "DE"}});
        f.api.server.on("GET", carttest::api("/products"), Reply::json(200, obj({{"success", true}, {"products", products}})));
        SellerProfileModalState* seller = f.openSeller("donau_getreide", "donau_getreide");
        QVERIFY(seller);
        s.check("seller_profile", seller);
        Survey::close(seller);

        // Numbers and strings are mixed on purpose, as 2.5 and "12" here and "12.50" and 1.8
        // below, so the readers meet both forms.
        f.serveCart({line(12, 2.5), line(3, "12")});
        f.serveProduct(12, obj({{"name", "Wildblütenhonig"}, {"price", "12.50"}}));
        // This name is too long for a single line, so the cart has to wrap it or be reported for
        // cutting it.
        f.serveProduct(3, obj({{"name", "Steingemahlenes Roggenmehl aus der Eifelmühle, ungebleicht"}, {"price", 1.8}}));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        s.check("cart", cart);
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    void driverSheets_data() { languages(); }
    void driverSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        odtest::DetailsFixture f;
        // Pickup and delivery both have coordinates, which the map sheets further down work with.
        const QVariantMap order = odtest::order(9, "confirmed", {{"movanta", 1}, {"total_quantity", 30}, {"quantity_unit", "t"},
                                                                 {"pickup_lat", 52.52}, {"pickup_lng", 13.40},
                                                                 {"delivery_lat", 52.39}, {"delivery_lng", 13.06}});
        f.serveOrder(order);
        OrderDetailsModalState* details = f.open(order);
        QVERIFY(details);
        Survey s{language, f.window.get(), {}};
        s.check("order_details");
        // The split adds up to the order's total: 24 t and 6 t make 30 t.
        DriverSplitSheet::show(*details, {drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas Berger"}, {"estimated_price", 70}}),
                                      false, "t", 24, 6, {}, {}});
        s.check("driver_split");
        Survey::closeSelected();
        s.checkShown("live_location",
                     new LiveLocationModalState({9, orders::OrderRecord::readAny(QVariantMap{{"id", 9}, {"delivery_lat", 52.5}, {"delivery_lng", 13.4}}), false}), f.page);

        // The route preview of a driver on the map: no road route here, so the straight-line
        // estimate with its note.
        FakeHttpServer maps;
        // Any request gets status 503, so neither tiles nor routes nor addresses arrive and
        // nothing leaves the machine.
        maps.setFallback(FakeHttpServer::Reply::raw(503, ""));
        // The three origins and the time scale are static. They must be put back before the final
        // check, since this server ends with the test.
        routing::Endpoints::setTileOriginForTesting(maps.origin());
        routing::Endpoints::setRoutingOriginForTesting(maps.origin());
        routing::Endpoints::setGeocodingOriginForTesting(maps.origin());
        // Cuts the waits in the routing code to a hundredth, so its failed attempts fit well into
        // the 5 seconds allowed below.
        routing::Endpoints::setTimeScaleForTesting(0.01);
        const drivers::NearbyDriver driver = drivers::NearbyDriver::read(QVariantMap{{"id", 1}, {"driver_username", "anna"}, {"latitude", 52.55}, {"longitude", 13.30},
                                 {"price_per_km", 1.5}, {"sections_count", 2},
                                 {"vehicle_sections", QVariantList{QVariantMap{{"is_free", true}}, QVariantMap{{"is_free", false}}}}});
        // Written straight into the sheet's state, so no driver search has to be served for the
        // map to have someone to show.
        details->delivery().availableDrivers = {driver};
        details->delivery().freeDriversOnly = false;
        DriverFindPanel::hooks().showExpandedDriverMap(*details, false, 52.39, 13.06);
        auto* map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
        QVERIFY(map);
        map->loadDriverRoutePreview(driver);
        // The summary has to appear although no route can be loaded, so this also shows that the
        // estimate takes over.
        QVERIFY(QTest::qWaitFor([&] { return map->routeSummary().has_value(); }, 5000));
        s.check("route_preview");
        routing::Endpoints::setTileOriginForTesting({});
        routing::Endpoints::setRoutingOriginForTesting({});
        routing::Endpoints::setGeocodingOriginForTesting({});
        routing::Endpoints::setTimeScaleForTesting(1);
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }

    // Choosing a driver: the find-driver panel in the order sheet, the capacity check, the
    // request's confirmation, the split's result and the offer to request again after a refusal.
    void driverChoiceSheets_data() { languages(); }
    void driverChoiceSheets() {
        QFETCH(QString, language);
        useLanguage(language);
        auctiontest::AuctionFixture f;
        const QVariantMap order = auctiontest::movantaOrder({{"total_quantity", 30}, {"quantity_unit", "t"}});
        f.serveOrder(order);
        // The answer succeeds with a null auction, so the order sheet has none running and the
        // driver panel can be used.
        f.serveAuction(hometest::obj({{"success", true}, {"auction", QVariant()}}));
        OrderDetailsModalState* details = f.openLoaded(order);
        QVERIFY(details);
        Survey s{language, f.window.get(), {}};
        const drivers::NearbyDriver driver = drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas Berger"}, {"username", "lukas.berger"}, {"rating", 4.8},
                                 {"vehicle_type", "reefer"}, {"estimated_price", 70}, {"distance_km", 12},
                                 {"price_per_km", 1.5}, {"sections_count", 2},
                                 {"vehicle_sections", QVariantList{QVariantMap{{"is_free", true}}, QVariantMap{{"is_free", false}}}}});
        // One driver with free space and one who is busy, so both kinds of row are measured.
        details->delivery().availableDrivers = {driver, drivers::NearbyDriver::read(QVariantMap{{"id", 2}, {"name", "Bruno"}, {"busy", true}, {"distance_km", 5}})};
        details->delivery().driverMode = QStringLiteral("findDriver");
        // The state was changed directly, without the calls that would redraw, so the sheet must
        // be told to rebuild before the panel can be found.
        details->rebuild();
        QWidget* panel = f.find(QStringLiteral("findDriverPanel"));
        QVERIFY(panel);
        // The panel may sit inside nested scroll areas, and each that contains it has to scroll.
        // widget() can be null, so it is tested first.
        for (QScrollArea* area : details->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->isAncestorOf(panel))
                area->ensureWidgetVisible(panel, 0, 0);   // the picture shows the panel
        s.check("find_driver");
        // The figures agree with each other: 30 t against 24 t is 30 / 24 = 1.25, or 125 percent.
        DriverCapacitySheet::show(*details, {driver, false, false, "t", "t", 125, 30, 30, 24, 24});
        s.check("driver_capacity");
        Survey::closeSelected();
        DriverFindPanel::showRegularDriverConfirmation(*details, driver, false, std::nullopt);
        s.check("driver_request");
        Survey::closeSelected();
        // The second part of a split order: number 513 with 6 t, cut from order 500, with a
        // payment from the wallet already made.
        DriverSplitSheet::showResult(
            *details, {drivers::AutoCharge::read({{"paid", true}, {"amount", 70}, {"method", "wallet"}}), false,
                       orders::OrderRecord::read(odtest::order(513, "pending", {{"parent_order_id", 500}, {"split_order_part", 2}})), "513", "t", 6});
        s.check("driver_split_result");
        Survey::closeSelected();
        // The split succeeds and the driver's selection is refused, which is the case that ends in
        // the offer to ask again.
        f.api.server.on("POST", odtest::api("/auctions/12/split-order"),
                        odtest::Reply::json(200, QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 31}}}}));
        f.api.server.on("POST", odtest::api("/orders/5/select-driver"),
                        odtest::Reply::json(200, QVariantMap{{"success", false}, {"message", "Driver busy"}}));
        // The id has to match the 12 in the path served above, or the split would get no such
        // answer.
        details->bidding().auction = auction::Auction::read(QVariantMap{{"id", 12}});
        DriverRequest::selectDriverDirectlyWithSplit(details, driver, 0, "t", 6, 24);
        // Looked up before the check, so a missing sheet fails here by name instead of another
        // selected sheet being measured.
        QVERIFY(f.find(QStringLiteral("driverRetrySheet")));
        s.check("driver_request_again");
        QVERIFY2(s.cut.isEmpty(), s.report().constData());
    }
};

QTEST_MAIN(TstSheetsTextFit)
#include "tst_sheets_text_fit.moc"
