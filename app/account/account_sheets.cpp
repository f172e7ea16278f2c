/*
 * Builds the account's bottom sheets: the two-factor status, the choice of an eight-digit code,
 * the question before two-factor is turned off, and the deletion of the account. The sheets only
 * collect input and show state; the work itself goes to the AccountShell. Button handlers can
 * outlive what they refer to, so they hold guarded references and test them before use. The setup
 * and deletion sheets also have a busy state, in which their buttons change labels or lose their
 * handlers until the request is over.
 */
#include "account/account_sheets.h"
#include "kit/kit_accessibility.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "account/account_sheets_icons.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "account/account_shell.h"
#include "toolkit/text_scale.h"

namespace {
const QColor kRed(0xE5, 0x39, 0x35);

// The colour is settled when the label is made: the given one, or else the text colour of the
// parent's theme. Word wrap lets long translations grow downwards instead of widening the sheet.
QLabel* text(const QString& value, QWidget* parent, qreal size, int weight, std::optional<QColor> colour = std::nullopt) {
    auto* l = new QLabel(value, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}, 0}));
    l->setWordWrap(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour.value_or(NuvexTheme::textColor(parent)));
    l->setPalette(palette);
    return l;
}

// An icon and a bold title side by side.
QLabel* heading(QVBoxLayout* column, QWidget* sheet, const toolkit::Glyph& glyph, const QString& title,
                std::optional<QColor> colour = std::nullopt) {
    // The label takes the stretch, so a long title wraps beside the icon, which keeps its size.
    // The label is returned for callers that want to keep it.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new NuvexIcon(glyph, 26, colour, sheet));
    QLabel* label = text(title, sheet, 20, 700, colour);
    row->addWidget(label, 1);
    column->addLayout(row);
    return label;
}

// A softly filled rounded panel for status and notes.
class Panel : public QWidget {
public:
    explicit Panel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::surfaceTint(this, 0.05));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// Installs the layout on the sheet itself, so it may be called only once for a sheet: a widget
// holds one layout.
QVBoxLayout* sheetColumn(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 16, 20, 8);
    column->setSpacing(14);
    return column;
}

// The kit's light style: a faint red fill with red ink.
NuvexButtonParams lightButton(const QString& label, std::function<void()> onPressed) {
    return {.label = label,
            .onPressed = std::move(onPressed),
            .backgroundColor = NuvexTheme::withOpacity(kRed, 0.12),
            .foregroundColor = kRed,
            .width = NuvexButton::unboundedWidth};
}

// The keyboard's height plus 8: the desktop has no on-screen keyboard.
void keyboardSpace(QVBoxLayout* column) { column->addSpacing(8); }
} // namespace

// ---------------------------------------------------------------------------------------------

TwoFactorManagementSheet::TwoFactorManagementSheet(AccountShell* state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("twoFactorManagementSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(state->sheetContext());
    QVBoxLayout* column = sheetColumn(this);
    heading(column, this, accountGlyph(AccountIcon::LockShield), l10n.twoFactorAuth());

    // Read once, while the sheet is built. The icon, the status text and the set of buttons all
    // follow from it, and this sheet does not follow later account changes.
    const bool on = state->accountFacts().session.twoFactorEnabled;
    auto* panel = new Panel(this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(new NuvexIcon(accountGlyph(on ? AccountIcon::ShieldCheck : AccountIcon::Shield), 24, std::nullopt, panel));
    m_status = text(on ? l10n.twoFaEnabledStatus() : l10n.twoFaDisabledStatus(), panel, 15, 600);
    row->addWidget(m_status, 1);
    column->addWidget(panel);

    // The handlers below hold this reference instead of the bare pointer, and do nothing if the
    // shell is gone when the button is pressed.
    AccountShellRef guard(state);
    if (on) {
        // With two-factor on, the main button opens the setup sheet in its update form (true); in
        // the other branch the same member opens it for a first code (false).
        m_primary = new NuvexButton({.label = l10n.generateNewCode(),
                                     .onPressed = [guard] { if (guard) guard->showSetup2FAModal(true); },
                                     .width = NuvexButton::unboundedWidth},
                                    this);
        column->addWidget(m_primary);
        QPointer<TwoFactorManagementSheet> self(this);
        // This sheet is hidden before the confirmation is asked for, so the question does not open
        // on top of it. The two guards are tested separately: the confirmation still opens if the
        // sheet is already gone.
        m_disable = new NuvexButton(lightButton(l10n.disable2FA(), [guard, self] {
                                        if (self)
                                            NuvexBottomSheet::hide(self);
                                        if (guard)
                                            guard->showDisable2FAConfirmation();
                                    }),
                                    this);
        column->addWidget(m_disable);
    } else {
        m_primary = new NuvexButton({.label = l10n.setup2FA(),
                                     .onPressed = [guard] { if (guard) guard->showSetup2FAModal(false); },
                                     .width = NuvexButton::unboundedWidth},
                                    this);
        column->addWidget(m_primary);
    }
    keyboardSpace(column);
    column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

TwoFactorSetupSheet::TwoFactorSetupSheet(AccountShell* state, bool isUpdate, QWidget* parent)
    : QWidget(parent), m_state(state), m_isUpdate(isUpdate) {
    setObjectName(QStringLiteral("twoFactorSetupSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(state->sheetContext());
    QVBoxLayout* column = sheetColumn(this);
    m_title = heading(column, this, isUpdate ? toolkit::Glyph(toolkit::Glyph::Refresh) : accountGlyph(AccountIcon::LockShield),
                      isUpdate ? l10n.generateNew2faCode() : l10n.setup2FA());
    column->addWidget(text(l10n.eightDigitNumericCode(), this, 13, 400, NuvexTheme::hintColor(this, 0.6)));

    m_code = new NuvexTextController({}, this);
    // The field shares m_code with generateRandom(), which writes to it, and save(), which reads
    // it, so typed and drawn codes take the same path.
    m_field = NuvexTextField::code(m_code, 8, l10n.enterEightDigitCode(), {}, this);
    // A secret of the account: masked, and a password field to a screen reader, until the eye
    // shows it (a drawn code is to be noted down).
    m_field->setObscureText(true);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    codeRow->addWidget(m_field, 1);
    // Made without a parent: the button becomes a child of the sheet when its row is added to the
    // column below.
    m_eye = NuvexButton::icon(toolkit::Glyph::Eye, {}, 40);
    m_eye->setObjectName(QStringLiteral("twoFactorShowCode"));
    // The name stays the same in both states; the checked state tells a screen reader whether the
    // code is showing.
    m_eye->setAccessibleName(l10n.a11yShowPassword());
    m_eye->setAccessibleDescription(l10n.enterEightDigitCode());
    NuvexAccessibility::setChecked(m_eye, false);
    // The field's own state decides, so no second flag can drift from it. From a masked field,
    // show is true: the mask goes, the button reads as checked and the icon becomes the struck-out
    // eye. The next press reverses all three.
    m_eye->setOnPressed([this] {
        const bool show = m_field->isObscured();
        m_field->setObscureText(!show);
        NuvexAccessibility::setChecked(m_eye, show);
        // The parameters are copied, changed and set again, so that everything but the icon stays
        // as it was.
        NuvexButtonParams p = m_eye->params();
        p.icon = show ? toolkit::Glyph::EyeOff : toolkit::Glyph::Eye;
        m_eye->setParams(p);
    });
    codeRow->addWidget(m_eye, 0, Qt::AlignVCenter);
    column->addLayout(codeRow);

    auto* link = new QWidget(this);
    auto* linkRow = new QHBoxLayout(link);
    linkRow->setContentsMargins(0, 4, 0, 4);
    linkRow->setSpacing(6);
    linkRow->addStretch(1);
    linkRow->addWidget(new NuvexIcon(toolkit::Glyph::Refresh, 16, std::nullopt, link));
    linkRow->addWidget(text(l10n.generateRandomCode(), link, 14, 600));
    linkRow->addStretch(1);
    m_random = new NuvexTap(link, {.onTap = [this] { generateRandom(); }}, this);
    m_random->setAccessibleName(l10n.generateRandomCode());
    column->addWidget(m_random);

    auto* notes = new Panel(this);
    auto* notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(16, 12, 16, 12);
    auto* notesHead = new QHBoxLayout;
    notesHead->setSpacing(8);
    notesHead->addWidget(new NuvexIcon(toolkit::Glyph::Info, 18, std::nullopt, notes));
    notesHead->addWidget(text(l10n.importantNotes(), notes, 14, 700), 1);
    notesColumn->addLayout(notesHead);
    notesColumn->addWidget(text(l10n.twoFaCodeNotes(),
                                notes, 13, 400, NuvexTheme::hintColor(this, 0.75)));
    column->addWidget(notes);

    m_failure = text({}, this, 14, 500, kRed);
    m_failure->setObjectName(QStringLiteral("twoFactorSaveFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->hide();
    column->addWidget(m_failure);

    // Save gets its label and handler, and Cancel its handler, from render(). Both buttons must
    // therefore exist before the first call at the end of the constructor.
    m_save = new NuvexButton({.width = NuvexButton::unboundedWidth}, this);
    column->addWidget(m_save);
    m_cancel = new NuvexButton({.label = l10n.cancel(), .isSecondary = true, .width = NuvexButton::unboundedWidth}, this);
    column->addWidget(m_cancel);
    keyboardSpace(column);
    column->addStretch(1);
    state->followAccountChanges(this, [this] { render(); });
    render();
}

// The code is built as text, digit by digit, because leading zeros count: 00419375 has to stay
// eight characters long. bounded(10) leaves out its upper limit, so it gives 0 to 9. The new code
// replaces whatever was typed, and the field stays masked if it was masked.
void TwoFactorSetupSheet::generateRandom() {
    QString code;
    // A secret of the user: drawn from the system's secure source.
    for (int i = 0; i < 8; ++i)
        code += QChar(u'0' + int(QRandomGenerator::system()->bounded(10)));
    m_code->setText(code);
}

// Follows the account's busy flag and touches the buttons only when that flag has changed.
// m_lastBusy must start out different from the first value read, or the first call would return
// early and leave the buttons without handlers.
void TwoFactorSetupSheet::render() {
    const bool busy = m_state->accountFacts().signingIn;
    if (busy == m_lastBusy)
        return;
    m_lastBusy = busy;
    const AppLocalizations& l10n = AppLocalizations::of(m_state->sheetContext());
    QPointer<TwoFactorSetupSheet> self(this);
    m_save->setLabel(busy ? l10n.saving() : m_isUpdate ? l10n.updateCode() : l10n.saveCode());
    m_save->setLoading(busy);
    // An empty handler while busy keeps a second press from starting another save; Cancel is
    // emptied too, so it cannot close the sheet on a save under way.
    m_save->setOnPressed(busy ? std::function<void()>{} : [self] { if (self) self->save(); });
    m_cancel->setOnPressed(busy ? std::function<void()>{} : [self] { if (self) NuvexBottomSheet::hide(self); });
}

// An empty sentence clears the message and hides its label, so it takes no room in the column.
void TwoFactorSetupSheet::showFailure(const QString& sentence) {
    m_failure->setText(sentence);
    m_failure->setVisible(!sentence.isEmpty());
}

namespace {
// Closes the sheet once the code is saved; a failure stays in the sheet with the code typed, so
// that the user can try again.
QCoro::Task<void> saveAndClose(AccountShellRef state, QPointer<TwoFactorSetupSheet> sheet, QString code,
                               bool isUpdate) {
    // The shell or the sheet may be destroyed while this waits, so both are tested again before
    // either is used. An empty result means that the code was saved.
    const QString failure = co_await state->save2FACodeToDatabase(std::move(code), isUpdate);
    if (!state || !sheet)
        co_return;
    if (failure.isEmpty())
        NuvexBottomSheet::hide(sheet);
    else
        sheet->showFailure(failure);
}
} // namespace

// Only the length is tested here: seven characters bring up the message and nothing is sent. The
// code is then passed on exactly as it stands in the field.
void TwoFactorSetupSheet::save() {
    const QString code = m_code->text();
    if (code.size() != 8) {
        m_state->showBottomMessage(AppLocalizations::of(m_state->sheetContext()).enterEightDigitCode(), true);
        return;
    }
    // Clears the sentence of an earlier attempt, so that it does not stand beside the new one
    // while that is running.
    showFailure({});
    // The task is not awaited: the coroutine starts at once and runs on after this method returns.
    // It takes its arguments by value, so the code and the guarded pointers live as long as it
    // does.
    saveAndClose(m_state, this, code, m_isUpdate);
}

// ---------------------------------------------------------------------------------------------

DisableTwoFactorSheet::DisableTwoFactorSheet(AccountShell* state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("disableTwoFactorSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(state->sheetContext());
    QVBoxLayout* column = sheetColumn(this);
    heading(column, this, accountGlyph(AccountIcon::Shield), l10n.disable2FA());
    auto* panel = new Panel(this);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(16, 14, 16, 14);
    QLabel* question = text(l10n.areYouSureYouWantToDisableTwofactorAuthent1(), panel, 14, 500);
    question->setAlignment(Qt::AlignCenter);
    inner->addWidget(question);
    column->addWidget(panel);

    // Both handlers go through these guards. Cancel only needs the sheet; the confirming button
    // also needs the shell.
    QPointer<DisableTwoFactorSheet> self(this);
    AccountShellRef guard(state);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new NuvexButton({.label = l10n.cancel(), .onPressed = [self] { if (self) NuvexBottomSheet::hide(self); },
                                .isSecondary = true, .width = NuvexButton::unboundedWidth},
                               this);
    // The sheet closes first and the request follows, so this sheet shows neither progress nor a
    // failure, unlike the setup sheet, which stays open until its code is saved.
    m_confirm = new NuvexButton(lightButton(l10n.disable2FA(), [self, guard] {
                                    if (self)
                                        NuvexBottomSheet::hide(self);
                                    if (guard)
                                        guard->disable2FA();
                                }),
                                this);
    // Equal stretch gives the two buttons the same width, whatever the length of their labels.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);
    keyboardSpace(column);
    column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

DeleteAccountSheet::DeleteAccountSheet(AccountShell* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("deleteAccountSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(state->sheetContext());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 8);
    outer->setSpacing(14);
    heading(outer, this, accountGlyph(AccountIcon::Warning), l10n.deleteAccount(), kRed);

    // The heading stays in the outer column while the warning, the field and the buttons scroll,
    // so they can still be reached when the sheet is low. The horizontal bar is off because the
    // body is resized to the width of the view.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    QLabel* warning = text(l10n.deleteAccountWarning(), body, 14, 500);
    warning->setAlignment(Qt::AlignCenter);
    column->addWidget(warning);
    m_password = new NuvexTextController({}, this);
    m_field = new NuvexTextField({.controller = m_password,
                                  .hintText = l10n.enterPasswordToConfirm(),
                                  .prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Lock, {}, {}},
                                  .obscureText = true},
                                 body);
    column->addWidget(m_field);
    // Made without a label or handler, which setBusy() supplies according to the state.
    m_delete = new NuvexButton({.backgroundColor = kRed, .foregroundColor = QColor(Qt::white), .isDestructive = true,
                                .width = NuvexButton::unboundedWidth},
                               body);
    column->addWidget(m_delete);
    m_cancel = new NuvexButton({.label = l10n.cancel(), .isSecondary = true, .width = NuvexButton::unboundedWidth}, body);
    column->addWidget(m_cancel);
    column->addStretch(1);
    // The scroll area takes ownership of the body here, which is why the body was made without a
    // parent.
    scroll->setWidget(body);
    // This has to come after setWidget(), which turns the body's background filling on. With all
    // three fills off, the sheet's own surface shows through.
    body->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    // setBusy() returns at once when nothing changes, so the flag is first set to the opposite
    // value. The call then goes through and gives the buttons their first labels and handlers.
    m_busy = true;
    setBusy(false);
}

// Switches the whole form between input and waiting. While busy, the field is disabled and both
// buttons have empty handlers, so the password cannot change and the deletion cannot be sent twice
// or cancelled from here.
void DeleteAccountSheet::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    const AppLocalizations& l10n = AppLocalizations::of(m_state->sheetContext());
    QPointer<DeleteAccountSheet> self(this);
    AccountShellRef state(m_state);
    m_field->setEnabled(!busy);
    m_delete->setLabel(busy ? l10n.deleting() : l10n.deleteMyAccount());
    m_delete->setOnPressed(busy ? std::function<void()>{} : [self, state] {
        if (!self || !state)
            return;
        // The password goes as typed: spaces are part of it.
        const QString password = self->m_password->text();
        // Only a truly empty field is refused. A single space passes this test and is sent, since
        // nothing is trimmed.
        if (password.isEmpty()) {
            state->showBottomMessage(AppLocalizations::of(state->sheetContext()).enterYourPassword(), true);
            return;
        }
        // The sheet is handed over with the password and is not hidden here, in contrast to the
        // sheet that turns two-factor off.
        state->deleteAccount(self.data(), password);
    });
    m_cancel->setOnPressed(busy ? std::function<void()>{} : [self] { if (self) NuvexBottomSheet::hide(self); });
}
