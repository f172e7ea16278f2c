// The account page, biometric sign-in and the second factor, the settings sheet with its pickers,
// the openers of the payment sheets and the deletion of the account.
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QPointer>
#include <QProcessEnvironment>
#include <QVBoxLayout>
#include <QWindow>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "home/account_end.h"
#include "home/my_home_page.h"
#include "home/session_home_host.h"
#include "services/action_answer.h"
#include "services/api_records.h"
#include "services/api_service.h"
#include "services/device_storage.h"
#include "services/failure_text.h"
#include "services/native_calls.h"
#include "services/profile_image_pipeline.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/session_api.h"
#include "services/settings_service.h"
#include "sheet_openers.h"
#include "toolkit/completer.h"
#include "toolkit/haptics.h"
#include "toolkit/text_scale.h"
#include "utils/date_text.h"

namespace {
const QColor kRed(0xE5, 0x39, 0x35);

// An empty message means the server gave no sentence. Callers that need to notice this pass an
// empty fallback and test the result, as the second-factor save and the account deletion do.
QString replyMessage(const ActionAnswer& answer, const QString& fallback) {
    return answer.message.isEmpty() ? fallback : answer.message;
}

// A limit of a sheet as a share of the window's height.
qreal windowShare(const QWidget* page, qreal share) {
    // Without a page or window the share is taken of 720, so 0.75 gives 540; in a window 1000 high
    // the same share gives 750.
    const QWidget* window = page ? page->window() : nullptr;
    return share * (window ? window->height() : 720);
}

// An empty maxHeight sets no limit of its own. Callers pass either a share from windowShare or a
// fixed height such as the picker's 450.
NuvexSheetOptions rootSheet(std::optional<qreal> maxHeight) {
    return {.isDismissible = true, .maxHeight = maxHeight, .sheetTitle = std::nullopt, .useRootNavigator = true};
}

// Opens a sheet and forgets it: the opener returns at once.
void openSheet(QWidget* content, QWidget* context, NuvexSheetOptions options) {
    // The lambda captures nothing and takes its values as parameters, because a coroutine keeps
    // its parameters in its own frame. Captures would live in the temporary closure, which is gone
    // after this statement while the coroutine may still be suspended.
    [](QWidget* c, QWidget* ctx, NuvexSheetOptions o) -> QCoro::Task<void> {
        co_await NuvexBottomSheet::show(c, ctx, std::move(o));
    }(content, context, std::move(options));
}

// The second-factor and settings sheets that are open, with the completion of their closing.
QHash<const QObject*, toolkit::Completer<bool>>& sheetClosings() {
    // Keys are addresses used for lookup and are not dereferenced. An entry exists from just
    // before the sheet is shown until its show call has finished, so having an entry means the
    // sheet is open.
    static QHash<const QObject*, toolkit::Completer<bool>> closings;
    return closings;
}

// Shows the sheet and records when it has closed.
QCoro::Task<void> showTracked(QWidget* sheet, QWidget* context, NuvexSheetOptions options) {
    // The map gets a copy of this completer and waiters take theirs from the map, so completing
    // this local one must reach them all through shared state.
    toolkit::Completer<bool> closed;
    sheetClosings().insert(sheet, closed);
    // The address is kept as a plain key because the sheet may be destroyed by the time show
    // returns; from then on it may be compared but not dereferenced.
    const QObject* key = sheet;
    co_await NuvexBottomSheet::show(sheet, context, std::move(options));
    // The entry goes before the completion is announced, so a waiter that resumes already finds
    // the sheet listed as closed.
    sheetClosings().remove(key);
    closed.complete(true);
}

// Closes a tracked sheet and waits until it is gone; nothing when it is not open.
QCoro::Task<void> closeTracked(QPointer<QWidget> sheet) {
    // The QPointer turns null when the widget is destroyed, which covers a sheet that is long
    // gone. A sheet opened with openSheet is not listed and also returns here.
    if (!sheet || !sheetClosings().contains(sheet.data()))
        co_return;
    // The completer is copied out before hiding, because showTracked removes the entry when the
    // sheet closes and a later lookup would yield a fresh completer that nobody completes.
    const toolkit::Completer<bool> closed = sheetClosings().value(sheet.data());
    NuvexBottomSheet::hide(sheet);
    co_await closed.future();
}

// Three outcomes must stay distinct: no value when no file was chosen, an empty array when the
// file could not be read, and otherwise the file's raw bytes.
QCoro::Task<std::optional<QByteArray>> pickPhoto() {
    static const QStringList extensions{"jpg", "jpeg", "png", "gif", "bmp", "webp", "avif", "heic"};
    const std::optional<QString> path = co_await native::pickFile(extensions);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QByteArray();   // unreadable: reported as a picture that cannot be processed
    co_return file.readAll();
}

// What the image picker hands over: at most 256 x 256, as JPEG of quality 75. Bytes that do not
// decode pass unchanged, so their own check reports them.
QByteArray withPickerLimits(const QByteArray& bytes) {
    const QImage image = QImage::fromData(bytes);
    // Both sides must fit for the bytes to pass untouched, keeping their format. A 300 x 100
    // picture fails on its width and is scaled, although its height is small.
    if (image.isNull() || (image.width() <= 256 && image.height() <= 256))
        return bytes;
    // The aspect ratio is kept, so the longer side becomes 256: 1024 x 512 turns into 256 x 128.
    const QImage scaled = image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "JPEG", 75);
    return out;
}

// Key and value are taken by value because callers may start this without waiting, and the strings
// must outlive the caller's own. A failure is logged and not passed on.
QCoro::Task<void> storePreference(QString key, QString value) {
    try {
        if (PrefsStore* store = co_await SafePrefs::getInstance())
            co_await store->setString(key, value);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Preference" << key << "not stored:" << e.what();
    }
}

// Keeps this device's copy of the flag. A storage failure is swallowed, so the callers go on to
// update the session with what the server confirmed.
QCoro::Task<void> storeTwoFactorFlag(bool on) {
    try {
        if (PrefsStore* store = co_await SafePrefs::getInstance())
            co_await store->setBool(QStringLiteral("has_2fa_enabled"), on);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Second-factor flag not stored:" << e.what();
    }
}

// Since a failure ends here, toggleBiometricSetting reports its result from the local switch even
// if the account could not be updated.
QCoro::Task<void> saveBiometricOnServer(bool on) {
    try {
        co_await session_api::saveBiometricSetting(on);
    } catch (const std::exception& e) {
        // The local switch is what counts on this device.
        qDebug().noquote() << "⚠️ Biometric setting not saved on the account:" << e.what();
    }
}

// Returns false for a refused address, a failed launch and an exception alike, so callers need to
// test one value. With askFirst false the system is not queried and the launch is tried directly.
QCoro::Task<bool> launchUrl(QString url, bool askFirst) {
    try {
        if (askFirst && !co_await native::canLaunch(url))
            co_return false;
        co_return co_await native::launch(url, native::LaunchMode::ExternalApplication);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Could not open" << url << ":" << e.what();
    }
    co_return false;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Account page

void MyHomePageState::followAccountChanges(QObject* receiver, std::function<void()> onChange) {
    // The receiver is the context of the connection, so Qt drops it when either side is destroyed
    // and the callback cannot run for a receiver that is gone.
    connect(this, &MyHomePageState::changed, receiver, [onChange = std::move(onChange)] { onChange(); });
}

// Gathers the facts into one value at the time of the call. It does not follow later changes; a
// page that needs them registers through followAccountChanges and asks again.
AccountFacts MyHomePageState::accountFacts() const {
    return {.session = session.value(),
            .signingIn = isSigningIn,
            .passwordVisible = m_signInHost->passwordVisible(),
            .biometricAvailable = biometricAvailable,
            .paymentMethodCount = payments.methods().size(),
            .reloadFailure = accountReloadFailure};
}

void MyHomePageState::retryAccountReload() {
    // The old failure is cleared and announced before the reload begins, so the page stops showing
    // it while new data is on its way. Without a sign-in flow nothing more happens.
    accountReloadFailure.reset();
    notifyChanged(Change::Session);
    if (m_signInFlow)
        m_signInFlow->loadRealData();
}

void MyHomePageState::dismissAccountReloadFailure() {
    // With nothing to dismiss no change is announced, which spares the listeners a redraw.
    if (!accountReloadFailure)
        return;
    accountReloadFailure.reset();
    notifyChanged(Change::Session);
}

void MyHomePageState::openSheetsChanged() { emit changed(Change::Shell); }

QWidget* MyHomePageState::buildAccountPage(bool dark, QWidget* parent) {
    Q_UNUSED(dark);   // the page takes its look from its parent's theme
    return SheetOpeners::standard().accountPage(this, parent);
}

// Takes the first name that is not blank: username, then the user's name, then the email, then a
// translated placeholder. Username "anna" with business "Cafe" gives "@anna · Cafe". The business
// name appears only together with a username.
QString MyHomePageState::getAccountDisplayLabel() const {
    QString u = session->userUsername.trimmed();
    // The session's own username wins; the profile's is consulted when that one is blank and a
    // user is loaded.
    if (u.isEmpty() && session->currentUser)
        u = session->currentUser->profile.username.trimmed();
    const QString business = session->businessName.value_or(QString()).trimmed();
    if (!u.isEmpty())
        return QStringLiteral("@") + u + (business.isEmpty() ? QString() : QStringLiteral(" · ") + business);
    if (!session->userName.trimmed().isEmpty())
        return session->userName.trimmed();
    if (!session->userEmail.trimmed().isEmpty())
        return session->userEmail.trimmed();
    return AppLocalizations::of(m_page).unknownUser();
}

// The wording depends on full elapsed units: under 60 minutes, under 24 hours, one day, two to six
// days, then a date. 5400 seconds make 90 minutes and 1 hour, so the hours form is used; five days
// give the weekday form.
QString MyHomePageState::formatLastLoginDate(const QDateTime& time) const {
    const qint64 seconds = time.secsTo(now());
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    const QTime t = time.time();
    // Both parts are padded to two digits, so five past seven reads "07:05".
    const QString clock = QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    // The translated sentence carries a named placeholder, so each language can put the number
    // where its grammar wants it.
    const auto filled = [&](const char* key, const char* placeholder, qint64 count) {
        return l10n.t(QString::fromLatin1(key)).replace(QString::fromLatin1(placeholder), QString::number(count));
    };
    // A time slightly in the future, as with clocks that disagree, gives negative minutes. They
    // fall into this branch and are shown as 0.
    if (minutes < 60)
        return clock + QStringLiteral(" (") + filled("last_login_minutes_ago", "{minutes}", qMax<qint64>(minutes, 0)) + u')';
    if (hours < 24)
        return clock + QStringLiteral(" (") + filled("last_login_hours_ago", "{hours}", hours) + u')';
    if (days == 1)
        return l10n.yesterdayAtTimeMain(clock);
    const QDate d = time.date();
    // From seven days on a weekday name would no longer tell which week is meant, so the date is
    // written instead.
    if (days > 6)
        return date_text::dayAndTime(d, clock);
    // The weekday as the language shortens it ("Wed", "Mi.", "ср").
    const QString weekday = QLocale(l10n.lang()).dayName(d.dayOfWeek(), QLocale::ShortFormat);
    return l10n.t(QStringLiteral("weekday_at_time")).replace(QStringLiteral("{day}"), weekday).replace(QStringLiteral("{time}"), clock);
}

std::optional<QString> MyHomePageState::resolveCurrentUserProfileImage() const {
    return session->currentUser ? session->currentUser->picture : std::nullopt;
}

QCoro::Task<void> MyHomePageState::changeProfilePhoto() {
    if (!mounted())
        co_return;
    // The page may be destroyed during any co_await below. The guarded pointer is tested after
    // each one before members are touched.
    QPointer<MyHomePageState> self(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await pickPhoto();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Photo picker failed:" << e.what();
    }
    // A cancelled picker and one that threw both leave bytes without a value, so both end without
    // a notice. An unreadable file has a value, though an empty one, and goes on to the checks.
    if (!self || !bytes)
        co_return;
    // The picker offers AVIF files, but they are refused here with their own message, before any
    // scaling could turn them into something else.
    if (profile_image::isAvif(*bytes)) {
        if (mounted())
            TopNotification::error(m_page, AppLocalizations::of(m_page).t(QString::fromLatin1(profile_image::avifRefusedKey)));
        co_return;
    }
    // The size limit is applied before encoding, so the data address sent to the server and kept
    // in the session holds the reduced picture.
    const std::optional<QString> dataUrl = profile_image::encodeForUpload(withPickerLimits(*bytes));
    if (!dataUrl) {
        if (mounted())
            TopNotification::error(m_page, AppLocalizations::of(m_page).t(QString::fromLatin1(profile_image::unprocessableKey)));
        co_return;
    }
    try {
        // The server comes first: if saving throws, the session is not edited and the previous
        // picture stays.
        co_await session_api::saveProfilePicture(*dataUrl);
        if (!self || !mounted())
            co_return;
        // The picture is held in two places, on the loaded user and directly on the session. Both
        // are set in one edit so that readers of either see the same image.
        session.edit([&](SignInSession& next) {
            if (next.currentUser)
                next.currentUser->takePicture(*dataUrl);
            next.userProfileImage = *dataUrl;
        });
        TopNotification::success(m_page, AppLocalizations::of(m_page).t(QStringLiteral("photo_updated")));
    } catch (const std::exception& e) {
        if (self && mounted())
            TopNotification::error(m_page, failureNotice(AppLocalizations::of(m_page).t(QStringLiteral("photo_not_updated")), e));
    }
}

// ---------------------------------------------------------------------------------------------
// Biometric sign-in

QCoro::Task<void> MyHomePageState::toggleBiometricSetting(bool value) {
    if (!mounted())
        co_return;
    QPointer<MyHomePageState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    if (!biometricAvailable) {
        TopNotification::error(m_page, l10n.biometricAuthenticationIsNotAvailableOnThis());
        emit changed(Change::Session);   // the switch goes back to off
        co_return;
    }
    // Turning the switch off needs no identity check. It runs in the order session, device
    // storage, account, so the screen reacts before the slower steps finish.
    if (!value) {
        editSessionAndRedraw([](SignInSession& next) { next.biometricEnabled = false; });
        co_await DeviceStorage::setBool(QStringLiteral("biometric_enabled"), false);
        if (!self)
            co_return;
        // The account is told only when someone is signed in; otherwise the choice stays on this
        // device.
        if (session->isLoggedIn)
            co_await saveBiometricOnServer(false);
        if (self)
            showBottomMessage(AppLocalizations::of(m_page).biometricAuthenticationDisabled());
        co_return;
    }
    bool confirmed = false;
    try {
        // Turning on requires a successful prompt first. The session and the storage are untouched
        // until it confirms, so a prompt that fails or is declined cannot enable anything.
        confirmed = co_await native::authenticate(l10n.verifyYourIdentityToEnableBiometricAuthentic());
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Biometric prompt failed:" << e.what();
        if (self && mounted())
            TopNotification::error(m_page, AppLocalizations::of(m_page).failedToVerifyBiometricAuthentication());
        co_return;
    }
    if (!self || !confirmed)
        co_return;
    editSessionAndRedraw([](SignInSession& next) { next.biometricEnabled = true; });
    co_await DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true);
    if (!self)
        co_return;
    if (session->isLoggedIn)
        co_await saveBiometricOnServer(true);
    // The localizations are fetched again here instead of using the reference from before the
    // waits, since the page's language may have changed meanwhile.
    if (self && mounted())
        TopNotification::success(m_page, AppLocalizations::of(m_page).biometricAuthenticationEnabled());
}

// ---------------------------------------------------------------------------------------------
// Second factor

QCoro::Task<void> MyHomePageState::show2FACode() {
    QPointer<MyHomePageState> self(this);
    // The state is refreshed before the sheet is built so that it starts from the server's answer.
    // A failed refresh is swallowed there, and the sheet then opens with the last known state.
    co_await refresh2FAStateFromServer();
    if (!self || !mounted())
        co_return;
    QWidget* sheet = build2FAManagementModal();
    twoFactorSheet = sheet;
    // The task is not awaited, so this method finishes once the sheet has been started, not when
    // it closes. twoFactorSheet holds the sheet in the meantime.
    showTracked(sheet, m_page, rootSheet(windowShare(m_page, 0.82)));
}

QCoro::Task<void> MyHomePageState::refresh2FAStateFromServer() {
    QPointer<MyHomePageState> self(this);
    try {
        const std::optional<api_records::ProfileAnswer> reply = co_await api_records::profile();
        // No reply, or one without a user, says nothing about the second factor, so the stored
        // flag and the session keep their values.
        if (!self || !reply || !reply->user)
            co_return;
        const bool on = reply->user->secondFactorFlag;
        co_await storeTwoFactorFlag(on);
        if (!self || !mounted())
            co_return;
        session.edit([&](SignInSession& next) { next.twoFactorEnabled = on; });
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Second-factor state not refreshed:" << printableFailure(e);
    }
}

QWidget* MyHomePageState::build2FAManagementModal() {
    return SheetOpeners::standard().twoFactorSheet(this, SheetOpeners::TwoFactorStep::Manage);
}

void MyHomePageState::showSetup2FAModal(bool isUpdate) {
    if (!mounted())
        return;
    // Just the management sheet is closed to make way for the setup; a sheet at another step is
    // left alone. This must precede the assignment below, which replaces the pointer.
    if (twoFactorSheet && SheetOpeners::standard().isTwoFactorManagement(twoFactorSheet))
        NuvexBottomSheet::hide(twoFactorSheet);
    QWidget* sheet = build2FASetupModal(isUpdate);
    twoFactorSheet = sheet;
    showTracked(sheet, m_page, rootSheet(windowShare(m_page, 0.78)));
}

QWidget* MyHomePageState::build2FASetupModal(bool isUpdate) {
    return SheetOpeners::standard().twoFactorSheet(this, isUpdate ? SheetOpeners::TwoFactorStep::Update
                                                                   : SheetOpeners::TwoFactorStep::SetUp);
}

// Returns the failure text, or an empty string on success. The result is also empty when the page
// was destroyed while waiting. The code is taken by value and moved into the request.
QCoro::Task<QString> MyHomePageState::save2FACodeToDatabase(QString code, bool isUpdate) {
    QPointer<MyHomePageState> self(this);
    // isSigningIn doubles as the busy flag of this request, so each path on which the page still
    // exists must reset it.
    isSigningIn = true;
    emit changed(Change::Session);
    QString failure;
    try {
        const ActionAnswer reply = co_await session_api::saveSecondFactorCode(std::move(code));
        if (!self)
            co_return {};
        const AppLocalizations& l10n = AppLocalizations::of(m_page);
        if (!reply.succeeded) {
            // The empty fallback keeps "no sentence" recognizable: the general error then stands
            // alone, while a reason such as "code too short" is appended after a colon.
            const QString message = cleanFailureText(replyMessage(reply, QString()), l10n);
            failure = message.isEmpty() ? l10n.errorSaving2FACode() : l10n.errorSaving2FACode() + QStringLiteral(": ") + message;
        } else {
            co_await storeTwoFactorFlag(true);
            if (!self)
                co_return {};
            // The busy flag is cleared before the session edit, so the redraw that edit causes
            // already shows the page idle and the second factor on.
            isSigningIn = false;
            editSessionAndRedraw([](SignInSession& next) { next.twoFactorEnabled = true; });
            if (mounted())
                TopNotification::success(m_page, isUpdate ? l10n.tfaCodeUpdatedSuccess() : l10n.tfaCodeSavedSuccess());
            co_return {};
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return {};
        const AppLocalizations& l10n = AppLocalizations::of(m_page);
        failure = l10n.errorSaving2FACode() + QStringLiteral(": ") + userFailureText(e, QString(), l10n);
    }
    // Refusals and exceptions meet here with their text in failure; success has already returned
    // above.
    isSigningIn = false;
    emit changed(Change::Session);
    if (mounted())
        TopNotification::error(m_page, failure);
    co_return failure;
}

void MyHomePageState::showDisable2FAConfirmation() {
    if (!mounted())
        return;
    QWidget* sheet = SheetOpeners::standard().twoFactorSheet(this, SheetOpeners::TwoFactorStep::Disable);
    twoFactorSheet = sheet;
    // The confirmation gets no height limit, unlike the management and setup sheets, which are
    // capped at 0.82 and 0.78 of the window.
    showTracked(sheet, m_page, rootSheet(std::nullopt));
}

QCoro::Task<void> MyHomePageState::disable2FA() {
    QPointer<MyHomePageState> self(this);
    isSigningIn = true;
    emit changed(Change::Session);
    try {
        const ActionAnswer reply = co_await session_api::disableSecondFactor();
        // A refusal is turned into an exception so that it shares the cleanup and notice of a
        // transport failure below.
        if (!reply.succeeded)
            throw ApiException(replyMessage(reply, AppLocalizations::of(m_page).errorDisabling2FA()));
        co_await storeTwoFactorFlag(false);
        if (!self)
            co_return;
        isSigningIn = false;
        editSessionAndRedraw([](SignInSession& next) { next.twoFactorEnabled = false; });
        if (mounted())
            TopNotification::success(m_page, AppLocalizations::of(m_page).twoFADisabled());
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        isSigningIn = false;
        emit changed(Change::Session);
        if (mounted()) {
            // A refusal without a sentence is told by the context alone.
            const AppLocalizations& l10n = AppLocalizations::of(m_page);
            const QString sentence = userFailureText(e, QString(), l10n);
            // A refusal without a message was thrown with the general error as its text. Comparing
            // the two keeps the notice from saying the same sentence twice, once on each side of
            // the colon.
            TopNotification::error(m_page, sentence == l10n.errorDisabling2FA()
                                               ? sentence
                                               : l10n.errorDisabling2FA() + QStringLiteral(": ") + sentence);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Settings sheet

QWidget* MyHomePageState::buildSettingsModal() { return SheetOpeners::standard().settingsSheet(*this, display); }

void MyHomePageState::showSettings() {
    if (!mounted())
        return;
    QWidget* sheet = buildSettingsModal();
    // closeSettingsSheetSafely later finds the sheet through this pointer, and showTracked makes
    // its closing something that can be awaited.
    settingsSheet = sheet;
    showTracked(sheet, m_page, rootSheet(windowShare(m_page, 0.9)));
}

void MyHomePageState::showSettingsModal(const QString& currentValue, bool dark, std::function<void(QString)> onSelected,
                                        const QList<SettingsOption>& options, const QString& title) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    // The tap closes the picker first, then runs the choice without waiting for it.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // The callback needs the picker, which does not exist until this call returns. It therefore
    // captures a shared holder that is filled right afterwards; the QPointer inside becomes null
    // if the picker is destroyed first.
    QWidget* picker = SheetOpeners::standard().settingsPicker(title, options, currentValue, [holder, onSelected](QString value) {
        if (*holder)
            NuvexBottomSheet::hide(*holder);
        onSelected(value);
    });
    *holder = picker;
    settingsPicker = picker;
    // The picker is opened untracked, so its closing cannot be awaited through closeTracked.
    openSheet(picker, m_page, rootSheet(450));
}

// Completes when the settings sheet has closed, or at once if it is not open, so a caller can
// safely show something else afterwards.
QCoro::Task<void> MyHomePageState::closeSettingsSheetSafely() { co_await closeTracked(settingsSheet); }

QCoro::Task<void> MyHomePageState::updateAppearanceSetting(QString key, QString value) {
    QPointer<MyHomePageState> self(this);
    const auto failed = [self] {
        if (self && self->mounted())
            TopNotification::error(self->m_page, AppLocalizations::of(self->m_page).failedToUpdateSettings());
    };
    // Exactly one field is filled, so the update carries just the setting that was chosen. An
    // unknown key returns before anything is stored or shown.
    SettingsChanges changes;
    if (key == QLatin1String("theme"))
        changes.theme = value;
    else if (key == QLatin1String("textSize"))
        changes.textSize = value;
    else if (key == QLatin1String("language"))
        changes.language = value;
    else if (key == QLatin1String("numberFormat"))
        changes.numberFormat = value;
    else if (key == QLatin1String("currency"))
        changes.currency = value;
    else
        co_return;
    std::optional<LocalSettings> stored;
    try {
        stored = co_await SettingsService::updateAllSettings(changes);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Settings not stored:" << e.what();
    }
    if (!self)
        co_return;
    // An exception and an answer without settings both leave stored empty. The display is changed
    // only after storing succeeded, so a failure here leaves the screen as it was.
    if (!stored) {
        failed();
        co_return;
    }
    try {
        // The store tells what changed; a value chosen again still redraws the settings.
        const DisplayValues before = display.values();
        display.setText(key, value);
        if (display.values() == before)
            emit changed(Change::Display);
        // Theme and text size are both applied by the app-wide theme update. It is awaited, so the
        // success notice comes after the new look is in place and an error from it reaches the
        // catch below.
        if (key == QLatin1String("theme") || key == QLatin1String("textSize")) {
            co_await MyAppState::updateTheme();
        } else if (key == QLatin1String("language")) {
            MyAppState::updateLocale(value);
        } else if (key == QLatin1String("currency")) {
            // The currency is resolved after setText, so it reflects the new choice. Euro needs a
            // loaded rate, which is not awaited here; for another currency the factor 1.0 leaves
            // amounts unchanged.
            if (resolveCurrency() == QLatin1String("eur")) {
                loadExchangeRate();
            } else {
                display.setExchangeRate(1.0);
            }
        }
        if (self && mounted())
            TopNotification::success(m_page, AppLocalizations::of(m_page).settingsUpdated());
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Settings not applied:" << e.what();
        failed();
    }
}

// Handles the three preferences that are kept on the device alone; other keys are ignored. The
// display changes first and storing runs unawaited, so the new format shows even if storing fails.
void MyHomePageState::updateDisplayPreference(const QString& key, const QString& value) {
    if (key != DisplayKeys::dateFormat && key != DisplayKeys::weightUnit && key != DisplayKeys::distanceUnit)
        return;
    const DisplayValues before = display.values();
    display.setText(key, value);
    // Choosing the current value again changes nothing in the store, so the change is announced by
    // hand to make the settings redraw.
    if (display.values() == before)
        emit changed(Change::Display);
    storePreference(key, value);
}

QString MyHomePageState::websiteOrigin() {
    const QString configured = QProcessEnvironment::systemEnvironment().value(QStringLiteral("GRANIVO_WEB_ORIGIN")).trimmed();
    QString origin = configured.isEmpty() ? QStringLiteral("https://www.granivo.com") : configured;
    // All trailing slashes go, because callers append paths that begin with one. A configured
    // value ending in two slashes loses both.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

QCoro::Task<void> MyHomePageState::openLegalPage(QString anchor) {
    QPointer<MyHomePageState> self(this);
    const QString url = websiteOrigin() + QStringLiteral("/us/us_legal_app#") + anchor;
    // The system is asked first whether it can open the address, and a no is treated like a failed
    // launch: the user gets a notice if the page is still there.
    const bool opened = co_await launchUrl(url, true);
    if (!opened && self && mounted())
        TopNotification::error(m_page, AppLocalizations::of(m_page).t(QStringLiteral("legal_page_not_opened")));
}

QCoro::Task<void> MyHomePageState::openHelpPage() {
    const QString url = websiteOrigin() + QStringLiteral("/us/us_help");
    // The result is ignored, so a failed launch leads to no notice; an exception is logged by
    // launchUrl.
    co_await launchUrl(url, false);
}

// ---------------------------------------------------------------------------------------------
// Payment sheets and order history

void MyHomePageState::showPaymentMethods() {
    if (!mounted())
        return;
    isSheetOpen = true;
    // The two flags tell the list apart from the add-method sheet. Opening the list resets the
    // second one, so the test after closing sees true only if the add-method sheet was opened
    // since.
    isAddPaymentSheetOpen = false;
    emit changed(Change::Shell);
    QPointer<MyHomePageState> self(this);
    // The guarded pointer is a parameter, so it lives in the coroutine's frame. It is used
    // unchecked until the first wait, because the task starts at once while the page exists.
    [](QPointer<MyHomePageState> s) -> QCoro::Task<void> {
        // Named, not a temporary of the co_await: GCC 12 destroys such closures twice.
        std::function<void()> onAddMethod = [s] {
            if (s)
                s->showAddPaymentMethodSheet();
        };
        QCoro::Task<void> sheet = SheetOpeners::standard().openPaymentMethods(s->m_page, onAddMethod);
        co_await std::move(sheet);
        // Closing the list while the add-method sheet it opened is still up keeps the actions hidden.
        if (s && s->mounted() && !s->isAddPaymentSheetOpen) {
            s->isSheetOpen = false;
            emit s->changed(Change::Shell);
        }
    }(self);
}

void MyHomePageState::showAddPaymentMethodSheet() {
    if (!mounted())
        return;
    isSheetOpen = true;
    isAddPaymentSheetOpen = true;
    emit changed(Change::Shell);
    QPointer<MyHomePageState> self(this);
    [](QPointer<MyHomePageState> s) -> QCoro::Task<void> {
        // A saved method shows on the account page at once (its count, the checkout's choice).
        std::function<void()> onComplete = [s] {
            if (s && s->m_signInFlow)
                s->m_signInFlow->loadPaymentMethods();
        };
        QCoro::Task<void> sheet = SheetOpeners::standard().openAddPaymentMethod(s->m_page, onComplete);
        co_await std::move(sheet);
        // Closing the add-method sheet clears both flags, including the one the payment list may
        // have left set when it closed first.
        if (s && s->mounted()) {
            s->isSheetOpen = false;
            s->isAddPaymentSheetOpen = false;
            emit s->changed(Change::Shell);
        }
    }(self);
}

void MyHomePageState::showTransactionHistory() {
    if (!mounted())
        return;
    // The number format and height are fixed when the sheet opens. In a window 800 high the limit
    // is 600.
    SheetOpeners::standard().openTransactionHistory(m_page, resolveNumberFormat(), windowShare(m_page, 0.75));
}

// ---------------------------------------------------------------------------------------------
// Account deletion

void MyHomePageState::showDeleteAccountModal() {
    if (!mounted())
        return;
    // Deletion needs a signed-in session, so without an access token the user is asked to sign in
    // and no sheet opens.
    if (session->accessToken.isEmpty()) {
        showBottomMessage(AppLocalizations::of(m_page).pleaseLoginFirst(), true);
        return;
    }
    QWidget* sheet = SheetOpeners::standard().deleteAccountSheet(this);
    deleteAccountSheet = sheet;
    openSheet(sheet, m_page, rootSheet(windowShare(m_page, 0.7)));
}

QCoro::Task<void> MyHomePageState::deleteAccount(QPointer<QWidget> sheet, QString password) {
    QPointer<MyHomePageState> self(this);
    // The sheet is marked busy for the whole request. The guarded pointer is tested again before
    // each later use, since the user may close it in the meantime.
    if (sheet)
        SheetOpeners::standard().setDeletionBusy(sheet, true);
    try {
        const ActionAnswer reply = co_await session_api::deleteAccount(password);
        if (!self)
            co_return;
        if (reply.succeeded) {
            if (sheet)
                NuvexBottomSheet::hide(sheet);
            // Local data is cleared only after the server has confirmed the deletion, so a refusal
            // leaves the sign-in intact. The order is stored credentials, then the account's data,
            // then the signed-out state, with the page checked after each wait.
            co_await m_signInFlow->clearStoredCredentials();
            if (!self)
                co_return;
            co_await account_data::endAccount(this);
            if (!self)
                co_return;
            // Signed out on the first page (Home).
            setSignedIn(false);
            showBottomMessage(AppLocalizations::of(m_page).accountDeletedSuccess());
        } else {
            // The server's sentence, or a transport failure named as such; never a chain.
            const AppLocalizations& l10n = AppLocalizations::of(m_page);
            const QString message = cleanFailureText(replyMessage(reply, QString()), l10n);
            showBottomMessage(message.isEmpty() ? l10n.failedToDeleteAccount() : message, true);
        }
    } catch (const std::exception& e) {
        if (self)
            showBottomMessage(userFailureText(e, AppLocalizations::of(m_page).failedToDeleteAccount(),
                                              AppLocalizations::of(m_page)),
                              true);
    }
    // Reached after a refusal or an exception, so the sheet can be used for another try, and also
    // after success, where it may still exist while closing.
    if (self && mounted() && sheet)
        SheetOpeners::standard().setDeletionBusy(sheet, false);
}
