/*
 * Shows a sheet where a payment method is entered as a card, SEPA, ACH or wire account, draws a
 * live preview of it and sends it to the payments API. The selected type drives everything:
 * selectType swaps in a new form and a new preview, and validationError and savePaymentMethod
 * branch on the same type. The text lives in controllers owned by the sheet, not in the fields, so
 * it outlasts each form that is thrown away. Saving checks the entry first, then waits for the
 * server as a coroutine that must expect the sheet to be gone when the answer comes. A refusal
 * leaves the sheet open with its button working again, while success tells the opener and closes
 * it.
 */
#include "payments/add_payment_method_sheet.h"
#include "utils/entry_checks.h"

#include "payments/values/payment_records.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "payments/payment_methods_artwork.h"
#include "payments/payment_methods_ui.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "services/api_service.h"
#include "services/payments_api.h"
#include "toolkit/page_stack.h"
#include "toolkit/callback.h"
#include "utils/card_formatters.h"

namespace {

// The order must match the tab labels given to the slider in the constructor, because the slider
// reports only an index: index 1 is the SEPA tab and must give "sepa".
const QStringList kTypes{QStringLiteral("card"), QStringLiteral("sepa"), QStringLiteral("ach"), QStringLiteral("wire")};

QString withoutSpaces(QString s) { return s.remove(u' '); }

// Callers strip or trim the text first, since this counts characters as they stand. "41112222"
// gives "2222", while "123" is too short and gives four dots.
QString lastFourOr(const QString& s) { return s.size() >= 4 ? s.right(4) : QStringLiteral("••••"); }

// Fits a plain text-to-text function to the formatter signature, which also passes the text before
// the edit. These steps look only at the new text.
NuvexInputFormatter step(QString (*f)(const QString&)) {
    return [f](const QString&, const QString& after) { return f(after); };
}

// Unlike step, this passes on the text before the edit as well, since lengthLimit takes both.
NuvexInputFormatter limit(int n) {
    return [n](const QString& before, const QString& after) { return card_formatters::lengthLimit(before, after, n); };
}

}  // namespace

QCoro::Task<void> AddPaymentMethodSheet::open(QWidget* context, std::function<void()> onSaved) {
    auto* sheet = new AddPaymentMethodSheetState(std::move(onSaved));
    NuvexSheetOptions options;
    // Without a context or window the options keep their own height limit. Otherwise the sheet
    // takes at most three quarters of the window: 600 for a window 800 high.
    if (QWidget* window = context ? context->window() : nullptr)
        options.maxHeight = window->height() * 0.75;
    options.sheetTitle = AppLocalizations::of(context).addPaymentMethod();
    options.useRootNavigator = true;
    co_await NuvexBottomSheet::show(sheet, context, options);
}

// Each controller is a child of the sheet, so it lives as long as the sheet does, whichever form
// is on show. The callback is kept until a save succeeds.
AddPaymentMethodSheetState::AddPaymentMethodSheetState(std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), cardNumberController(new NuvexTextController({}, this)), expiryController(new NuvexTextController({}, this)),
      cvvController(new NuvexTextController({}, this)), cardholderController(new NuvexTextController({}, this)),
      ibanController(new NuvexTextController({}, this)), sepaHolderController(new NuvexTextController({}, this)),
      bankNameController(new NuvexTextController({}, this)), routingController(new NuvexTextController({}, this)),
      accountNumberController(new NuvexTextController({}, this)), accountHolderController(new NuvexTextController({}, this)),
      m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("addPaymentMethodSheet"));
    // The preview follows every keystroke of the eight inputs it shows.
    for (NuvexTextController* c : {cardNumberController, expiryController, cardholderController, ibanController,
                                   sepaHolderController, routingController, accountNumberController, accountHolderController})
        connect(c, &NuvexTextController::textChanged, this, [this] { rebuildPreview(); });

    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so with the horizontal bar off only the
    // height ever needs scrolling.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(area);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(16);
    m_column->addWidget(payui::text(l10n.addPaymentMethod(), 22, 800, payui::ink(this), content));
    m_selector = new NuvexSliderExpanded({l10n.cardTab(), l10n.sepaTab(), l10n.achTab(), l10n.wireTab()}, 0,
                                         [this](int index) { selectType(kTypes.value(index)); }, 0, std::nullopt, std::nullopt,
                                         content);
    m_selector->setObjectName(QStringLiteral("methodTypeSelector"));
    m_column->addWidget(m_selector);
    m_preview = buildPreview();
    m_column->addWidget(m_preview);
    // An empty widget that holds the form's place between the preview and the save button. The
    // rebuildForm call below needs something in the column to replace.
    m_form = new QWidget(content);
    m_column->addWidget(m_form);
    m_save = new NuvexButton({.label = l10n.savePaymentMethod(), .width = NuvexButton::unboundedWidth, .height = 50}, content);
    m_save->setObjectName(QStringLiteral("savePaymentMethodButton"));
    m_column->addWidget(m_save);
    // Takes up spare height, so that a short form stays at the top instead of being spread out.
    m_column->addStretch(1);
    area->setWidget(content);
    // Both calls rely on what was built above: rebuildForm on m_column and m_form,
    // refreshSaveButton on m_save.
    rebuildForm();
    refreshSaveButton();
}

// The controllers are children, deleted by the base class only after this class's members are
// gone. Cutting the links here makes sure that no late text change can call rebuildPreview on a
// half-destroyed sheet. The list must match the one connected in the constructor.
AddPaymentMethodSheetState::~AddPaymentMethodSheetState() {
    for (NuvexTextController* c : {cardNumberController, expiryController, cardholderController, ibanController,
                                   sepaHolderController, routingController, accountNumberController, accountHolderController})
        disconnect(c, nullptr, this, nullptr);
}

// An unknown type changes nothing. This also covers an index outside kTypes, for which value()
// gives an empty string that the list does not hold.
void AddPaymentMethodSheetState::selectType(const QString& type) {
    if (!kTypes.contains(type))
        return;
    selectedType = type;
    // Keeps the tab in step with the form when the type is set by something other than the
    // slider's own callback.
    if (auto* slider = qobject_cast<NuvexSlider*>(m_selector))
        slider->setSelectedIndex(int(kTypes.indexOf(type)));
    rebuildForm();
    rebuildPreview();
}

// Gives null for a controller that the present form does not use, because each form build clears
// m_fields and enters only its own fields. The entries are QPointers, so a field already deleted
// reads as null too.
NuvexTextField* AddPaymentMethodSheetState::fieldOf(NuvexTextController* controller) const {
    return m_fields.value(controller).data();
}

// Picks the preview's artwork from the first digit alone, so it answers from the first keystroke:
// "5" is already "mastercard". It does not judge the number, which is the work of entry_checks. An
// empty or unmatched number gives the neutral "card".
QString AddPaymentMethodSheetState::detectBrand(const QString& number) {
    const QString n = withoutSpaces(number);
    if (n.startsWith(u'4')) return QStringLiteral("visa");
    if (n.startsWith(u'5') || n.startsWith(u'2')) return QStringLiteral("mastercard");
    if (n.startsWith(u'3')) return QStringLiteral("amex");
    if (n.startsWith(u'6')) return QStringLiteral("discover");
    return QStringLiteral("card");
}

// ---------------------------------------------------------------------------------------------
// Views

QWidget* AddPaymentMethodSheetState::buildPreview() {
    // The widget is made without a parent, so the caller must put it into the column, which then
    // takes it over. It reads only controllers and selectedType, and so can be called at any time
    // after those are set.
    QWidget* art = nullptr;
    const QString holderFallback = l10n::upperCase(AppLocalizations::of(this).accountHolder(), this);
    if (selectedType == u"card") {
        const QString digits = withoutSpaces(cardNumberController->text());
        // Nothing typed reads as the field's own hint; a part being typed fills up with dots.
        const QStringList parts = expiryController->text().split(u'/');
        const bool none = expiryController->text().isEmpty();
        // With "1" typed the preview shows month "1•" and year "••"; parts.value(1) is simply
        // empty while there is no slash yet.
        const QString month = none ? QStringLiteral("MM") : parts.value(0).leftJustified(2, u'•');
        const QString year = none ? QStringLiteral("YY") : parts.value(1).leftJustified(2, u'•');
        art = new payart::CreditCardWidget(detectBrand(digits), lastFourOr(digits), month, year, false,
                                           cardholderController->text().trimmed());
    } else if (selectedType == u"sepa") {
        const QString holder = sepaHolderController->text().trimmed();
        art = new payart::BankAccountWidget(QStringLiteral("sepa"), lastFourOr(withoutSpaces(ibanController->text())),
                                            holder.isEmpty() ? holderFallback : holder, std::nullopt, false);
    } else {
        // ACH and wire share the routing, account number and holder controllers, so one branch
        // serves both. Only wire upper-cases the routing text, as savePaymentMethod does when it
        // sends it.
        const bool wire = selectedType == u"wire";
        const QString holder = accountHolderController->text().trimmed();
        QString routing = routingController->text().trimmed();
        if (wire)
            routing = routing.toUpper();
        art = new payart::BankAccountWidget(selectedType, lastFourOr(accountNumberController->text().trimmed()),
                                            holder.isEmpty() ? holderFallback : holder,
                                            routing.isEmpty() ? std::nullopt : std::optional<QString>(routing), false);
    }
    art->setObjectName(QStringLiteral("addMethodPreview"));
    return art;
}

void AddPaymentMethodSheetState::rebuildPreview() {
    // The new preview is built before the old one is touched, and replaceWidget then puts it in
    // the same place in the column.
    QWidget* next = buildPreview();
    // The layout hands back the old widget's item, which is ours to delete.
    delete m_column->replaceWidget(m_preview, next);
    // Leaving the layout does not hide a widget or detach it from its parent, so the old preview
    // would stay painted until the event loop deletes it.
    m_preview->hide();
    m_preview->deleteLater();
    m_preview = next;
    // A child added to a parent that is already visible starts out hidden, so it is shown here.
    m_preview->show();
}

namespace {

// What one input needs, filled in by position at each call of buildField. The order of the members
// therefore matters: a new one belongs at the end, with a default.
struct FieldSpec {
    NuvexTextController* controller;
    QString label;
    QString hint;
    toolkit::Glyph icon;
    NuvexKeyboardType keyboard;
    QList<NuvexInputFormatter> formatters;
    bool obscure = false;
    QList<NuvexValueFormatter> valueFormatters{};   // formatters that place the caret themselves
    // What the field says at once, as it is typed, when the entry cannot be right.
    std::function<std::optional<QString>(const QString&)> check{};
};

}  // namespace

void AddPaymentMethodSheetState::rebuildForm() {
    // A type that is none of the three named here gets the card form. The builders also refill
    // m_fields, so from this call on fieldOf answers for the new form, even though the old one is
    // still alive.
    QWidget* next = selectedType == u"sepa" ? buildSepaForm()
                    : selectedType == u"ach" ? buildAchForm()
                    : selectedType == u"wire" ? buildWireForm()
                                              : buildCardForm();
    next->setObjectName(QStringLiteral("addMethodForm_") + selectedType);
    // The layout hands back the old widget's item, which is ours to delete.
    delete m_column->replaceWidget(m_form, next);
    m_form->hide();
    // Deletion waits for the event loop, because a rebuild can start inside a callback from a
    // widget of this sheet.
    m_form->deleteLater();
    m_form = next;
    m_form->show();
}

namespace {
// A field check that says `text` once the entry is wrong as it stands (not while it is short).
std::function<std::optional<QString>(const QString&)> saidAtOnce(QString text, std::function<entry_checks::Verdict(const QString&)> verdict) {
    return [text = std::move(text), verdict = std::move(verdict)](const QString& typed) -> std::optional<QString> {
        // Only an Invalid verdict speaks up while typing. validationError is stricter and accepts
        // nothing but Fine, so an unfinished entry is silent in the field yet still stops a save.
        if (verdict(typed) == entry_checks::Verdict::Invalid)
            return text;
        return std::nullopt;
    };
}
}  // namespace

static QWidget* buildField(AddPaymentMethodSheetState* owner, QHash<NuvexTextController*, QPointer<NuvexTextField>>& fields,
                           const FieldSpec& spec, QWidget* parent) {
    NuvexTextFieldParams p;
    p.controller = spec.controller;
    p.hintText = spec.hint;
    p.inputFormatters = spec.formatters;
    p.valueFormatters = spec.valueFormatters;
    p.keyboardType = spec.keyboard;
    p.prefixIcon = NuvexPrefixIcon{.glyph = spec.icon, .size = 20, .color = payui::ink(owner, 0.4)};
    p.obscureText = spec.obscure;
    p.accessibleName = spec.label;
    p.validator = spec.check;
    // A spec without a check has an empty function here, which turns the form field off.
    p.useFormField = bool(spec.check);
    auto* f = new NuvexLabeledTextField(spec.label, std::move(p), parent);
    fields.insert(spec.controller, f->field());
    if (spec.check) {
        QPointer<NuvexTextField> field = f->field();
        // The field is the context object, so the link ends when its form is deleted. The
        // controller lives on through every form, and without this each switch of type would leave
        // another handler behind for a dead field.
        QObject::connect(spec.controller, &NuvexTextController::textChanged, field, [field] { if (field) field->validate(); });
    }
    return f;
}

QWidget* AddPaymentMethodSheetState::buildCardForm() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_fields.clear();
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const NuvexInputFormatter digits = step(card_formatters::digitsOnly);
    column->addWidget(buildField(this, m_fields,
                                 {cardNumberController, l10n.cardNumber(), QStringLiteral("1234 5678 9012 3456"), paymentGlyph(PaymentIcon::CreditCard),
                                  NuvexKeyboardType::Number, {}, false, {&card_formatters::addMethodCardNumberEdit},
                                  saidAtOnce(l10n.validCardNumber(), [](const QString& t) { return entry_checks::cardNumber(t); })},
                                 form));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(buildField(this, m_fields,
                              {expiryController, l10n.expiry(), QStringLiteral("MM/YY"), paymentGlyph(PaymentIcon::Calendar), NuvexKeyboardType::Number,
                               {}, false, {&card_formatters::addMethodExpiryEdit},
                               saidAtOnce(l10n.invalidExpiryDate(), [](const QString& t) { return entry_checks::expiry(t, QDate::currentDate()); })},
                              form),
                   1);
    row->addWidget(buildField(this, m_fields,
                              {cvvController, l10n.cvv(), QStringLiteral("123"), toolkit::Glyph(toolkit::Glyph::Lock), NuvexKeyboardType::Number,
                               {digits, limit(4)}, true, {},
                               saidAtOnce(l10n.validCvv(), [number = QPointer<NuvexTextController>(cardNumberController)](const QString& t) {
                                   // Whether a code fits depends on the card, so the check reads
                                   // the number as it stands at that moment. validationError tests
                                   // the pair again at saving.
                                   return entry_checks::cvv(t, number ? number->text() : QString());
                               })},
                              form),
                   1);
    column->addLayout(row);
    column->addWidget(buildField(this, m_fields,
                                 {cardholderController, l10n.cardholderName1(), l10n.sampleHolderName(), toolkit::Glyph(toolkit::Glyph::Person),
                                  NuvexKeyboardType::Name, {}},
                                 form));
    return form;
}

QWidget* AddPaymentMethodSheetState::buildSepaForm() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_fields.clear();
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The order of the formatters counts: the limit of 34, the longest an IBAN can be, applies to
    // what the first step leaves, before the iban step rewrites the text.
    column->addWidget(buildField(this, m_fields,
                                 {ibanController, l10n.iban(), l10n.de89370400440532013000(), paymentGlyph(PaymentIcon::Bank), NuvexKeyboardType::Text,
                                  {step(card_formatters::alphanumericOnly), limit(34), step(card_formatters::iban)}, false, {},
                                  saidAtOnce(l10n.validIban(), [](const QString& t) { return entry_checks::iban(t); })},
                                 form));
    column->addWidget(buildField(this, m_fields,
                                 {sepaHolderController, l10n.accountHolderName(), l10n.sampleHolderName(), toolkit::Glyph(toolkit::Glyph::Person),
                                  NuvexKeyboardType::Name, {}},
                                 form));
    column->addWidget(buildField(this, m_fields,
                                 {bankNameController, l10n.bankNameOptional(), l10n.deutscheBank(), paymentGlyph(PaymentIcon::Bank),
                                  NuvexKeyboardType::Text, {}},
                                 form));
    return form;
}

QWidget* AddPaymentMethodSheetState::buildAchForm() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_fields.clear();
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const NuvexInputFormatter digits = step(card_formatters::digitsOnly);
    // No check runs while typing here. The limit stops a tenth digit, and a number that is too
    // short is reported only at saving.
    column->addWidget(buildField(this, m_fields,
                                 {routingController, l10n.routingNumber(), QStringLiteral("123456789"), paymentGlyph(PaymentIcon::CreditCard),
                                  NuvexKeyboardType::Number, {digits, limit(9)}},
                                 form));
    column->addWidget(buildField(this, m_fields,
                                 {accountNumberController, l10n.accountNumber(), QStringLiteral("000123456789"), paymentGlyph(PaymentIcon::Hash),
                                  NuvexKeyboardType::Number, {digits, limit(17)}},
                                 form));
    column->addWidget(buildField(this, m_fields,
                                 {accountHolderController, l10n.accountHolderName(), l10n.sampleHolderName(), toolkit::Glyph(toolkit::Glyph::Person),
                                  NuvexKeyboardType::Name, {}},
                                 form));
    return form;
}

QWidget* AddPaymentMethodSheetState::buildWireForm() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_fields.clear();
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The one field takes a routing number or a SWIFT/BIC code, so letters are let through and the
    // limit of 11 fits the longer form of a BIC.
    column->addWidget(buildField(this, m_fields,
                                 {routingController, l10n.routingNumberSwiftbic(), QStringLiteral("CHASUS33XXX"),
                                  paymentGlyph(PaymentIcon::ArrowUpRightCircle), NuvexKeyboardType::Text,
                                  {step(card_formatters::alphanumericOnly), limit(11)}},
                                 form));
    // Unlike the ACH form, no formatter is set for the account number, so the text stays as typed
    // and is trimmed when it is read.
    column->addWidget(buildField(this, m_fields,
                                 {accountNumberController, l10n.accountNumber(), QStringLiteral("000123456789"), paymentGlyph(PaymentIcon::Hash),
                                  NuvexKeyboardType::Text, {}},
                                 form));
    column->addWidget(buildField(this, m_fields,
                                 {accountHolderController, l10n.accountHolderName(), l10n.sampleHolderName(), toolkit::Glyph(toolkit::Glyph::Person),
                                  NuvexKeyboardType::Name, {}},
                                 form));
    auto* note = new payui::Panel(payui::ink(this, 0.05), payui::ink(this, 0.1), 12, form);
    note->setObjectName(QStringLiteral("wireNote"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new NuvexIcon(toolkit::Glyph::Info, 18, payui::ink(this, 0.7), note), 0, Qt::AlignTop);
    row->addWidget(payui::text(l10n.wireTransferForLargePaymentsOnlyProcessingM(), 12, 500, payui::ink(this, 0.75), note, true), 1);
    column->addWidget(note);
    return form;
}

// Brings the button in line with isSaving, so it must be called after each change of that flag.
// The Task that the handler gets back is dropped; the coroutine runs on without it.
void AddPaymentMethodSheetState::refreshSaveButton() {
    m_save->setLoading(isSaving);
    if (isSaving) {
        m_save->setOnPressed({});
    } else {
        m_save->setOnPressed([this] { savePaymentMethod(); });
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

std::optional<QString> AddPaymentMethodSheetState::validationError() const {
    // Returns the first problem found, or nothing when the entry may be sent. For a card the
    // expiry comes before the number, so an empty card form is told about the expiry first.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (selectedType == u"card") {
        QString expiry = expiryController->text();
        expiry = expiry.remove(u'/').trimmed();
        // "12/3" becomes "123" and is reported as incomplete, while "13/30" passes this length
        // test and is turned down below for its month.
        if (expiry.size() != 4)
            return l10n.validExpiryDate();
        bool monthOk = false, yearOk = false;
        const int month = expiry.left(2).toInt(&monthOk);
        expiry.right(2).toInt(&yearOk);
        if (!monthOk || !yearOk || month < 1 || month > 12)
            return l10n.invalidExpiryDate();
        // A past month, a number whose length or check digit is wrong, a CVV of the wrong length.
        if (entry_checks::expiry(expiryController->text(), QDate::currentDate()) != entry_checks::Verdict::Fine)
            return l10n.invalidExpiryDate();
        if (entry_checks::cardNumber(cardNumberController->text()) != entry_checks::Verdict::Fine)
            return l10n.validCardNumber();
        if (entry_checks::cvv(cvvController->text(), cardNumberController->text()) != entry_checks::Verdict::Fine)
            return l10n.validCvv();
        if (cardholderController->text().trimmed().isEmpty())
            return l10n.enterCardholderName();
    } else if (selectedType == u"sepa") {
        if (entry_checks::iban(ibanController->text()) != entry_checks::Verdict::Fine)
            return l10n.validIban();
        if (sepaHolderController->text().trimmed().isEmpty())
            return l10n.enterAccountHolder();
    } else if (selectedType == u"ach") {
        // Text is compared without trimming, and savePaymentMethod likewise sends the ACH routing
        // number just as it stands.
        if (routingController->text().size() != 9)
            return l10n.routingMust9Digits();
        if (accountNumberController->text().trimmed().isEmpty())
            return l10n.enterAccountNumber();
        if (accountHolderController->text().trimmed().isEmpty())
            return l10n.enterAccountHolder();
    } else {
        if (routingController->text().trimmed().isEmpty())
            return l10n.enterRoutingSwift();
        if (accountNumberController->text().trimmed().isEmpty())
            return l10n.enterAccountNumber();
        if (accountHolderController->text().trimmed().isEmpty())
            return l10n.enterAccountHolder();
    }
    return std::nullopt;
}

// Checks, sends and reports one save. It may suspend at a co_await, and the sheet can be closed
// meanwhile, so after that point members are reached only once self has been tested.
QCoro::Task<void> AddPaymentMethodSheetState::savePaymentMethod() {
    // A second call while one save is under way does nothing, so the same method is not sent
    // twice.
    if (isSaving)
        co_return;
    QPointer<AddPaymentMethodSheetState> self(this);
    isSaving = true;
    refreshSaveButton();
    // A copy, because the tab can be switched during the wait, and the log lines afterwards must
    // name the type that was sent. The logs carry this type and nothing that was typed.
    const QString type = selectedType;
    qDebug().noquote() << "💳 Saving payment method: type=" + type;
    if (const std::optional<QString> problem = validationError()) {
        // The form's own sentence, shown as it is.
        TopNotification::error(this, *problem);
        // The flag was raised before the check, so this early way out has to lower it again or the
        // button would stay loading.
        isSaving = false;
        refreshSaveButton();
        co_return;
    }
    // Fetched before the wait, while the sheet is sure to exist.
    const QString ownWords = AppLocalizations::of(this).failedSavePayment();
    // Gathers both kinds of failure, a refusal returned by the server call and an exception thrown
    // by it, so that one place below reports them.
    std::optional<QString> refusal;
    try {
        std::optional<QString> refused;
        if (type == u"card") {
            // "12/27" becomes "1227", which is sent as month 12 and year 2027. validationError has
            // already made sure that there are four characters with a valid month.
            const QString expiry = expiryController->text().remove(u'/').trimmed();
            auto request = payments::saveCard(withoutSpaces(cardNumberController->text()),
                                                                    cardholderController->text().trimmed(), cvvController->text(),
                                                                    expiry.left(2).toInt(), 2000 + expiry.right(2).toInt());
            refused = co_await std::move(request);
        } else if (type == u"sepa") {
            const QString bank = bankNameController->text().trimmed();
            // A blank bank name is sent as no value rather than as an empty string, since the
            // field is optional.
            std::optional<QString> bankName;
            if (!bank.isEmpty())
                bankName = bank;
            // The spaces are taken out and the letters raised, so "de89 3704" goes out as
            // "DE893704". The fields are read here, before the wait begins.
            auto request = payments::saveSepaAccount(
                sepaHolderController->text().trimmed(), bankName, withoutSpaces(ibanController->text()).toUpper());
            refused = co_await std::move(request);
        } else if (type == u"ach") {
            auto request = payments::saveBankAccount(accountHolderController->text().trimmed(),
                                                                          accountNumberController->text(), routingController->text(),
                                                                          QStringLiteral("ach"));
            refused = co_await std::move(request);
        } else {
            auto request = payments::saveBankAccount(
                accountHolderController->text().trimmed(), accountNumberController->text().trimmed(),
                routingController->text().trimmed().toUpper(), QStringLiteral("wire"));
            refused = co_await std::move(request);
        }
        // A returned text is the reason for refusal; no value means that the method was saved.
        if (refused) {
            refusal = refused;
        } else {
            // Once the sheet is gone, m_onSaved has gone with it and there is nothing left to
            // close.
            if (!self)
                co_return;
            qDebug().noquote() << "✅ Payment method saved: type=" + type;
            TopNotification::success(self, AppLocalizations::of(self).paymentMethodSaved());
            // The opener is told before the page is popped, while the sheet that holds the
            // callback is still in place.
            toolkit::invokeHandler(m_onSaved);
            toolkit::PageStack::popFrom(self);
        }
    } catch (const std::exception& e) {
        refusal = printableFailure(e);
    }
    if (refusal) {
        qDebug().noquote() << "❌ Payment method not saved: type=" + type;
        if (self)
            TopNotification::error(self, payui::failureBanner(ownWords, *refusal));
    }
    // Reached after success as well as failure, for as long as the sheet still exists.
    if (self) {
        isSaving = false;
        refreshSaveButton();
    }
}
