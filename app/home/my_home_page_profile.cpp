// The account page's sheets for the profile, the password, the addresses and the purchasing group.
#include <QDebug>

#include "home/my_home_page.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "profile/values/user_profile.h"
#include "services/api_records.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/profile_image_pipeline.h"
#include "services/record_readers.h"
#include "sheet_openers.h"

QCoro::Task<void> MyHomePageState::showProfileEdit() {
    if (!mounted())
        co_return;
    QPointer<MyHomePageState> self(this);
    QCoro::Task<std::optional<profile::ProfileEdits>> sheet = SheetOpeners::standard().openProfileEdit(
        m_page, session->currentUser ? session->currentUser->profile : profile::UserProfile{});
    const std::optional<profile::ProfileEdits> result = co_await std::move(sheet);
    if (!self || !result)
        co_return;
    if (session->currentUser) {
        // What was sent shows at once, as one change; the reload below brings the server's record.
        session.edit([&](SignInSession& next) {
            next.currentUser->takeEdits(*result);
            next.userName = result->name;
            next.userEmail = result->email;
            // The saved picture replaces the session's at once; the reload below keeps it.
            if (result->profileImage && !result->profileImage->isEmpty()) {
                next.userProfileImage = *result->profileImage;
            }
        });   // told by the store
    }
    co_await reloadUserProfile();
}

// After a save: the page shows what was sent until the server's record is read back; a read that
// fails says so, as the page may not show what the server keeps.
QCoro::Task<void> MyHomePageState::reloadUserProfile() {
    QPointer<MyHomePageState> self(this);
    QString failure;
    try {
        const std::optional<api_records::ProfileAnswer> reply = co_await api_records::profile();
        if (!self || !reply)
            co_return;
        if (reply->user && !reply->userIsEmpty) {
            session.edit([&](SignInSession& next) { next.currentUser = reply->user->record; });
            co_return;
        }
        failure = AppLocalizations::of(m_page).errorLoadingUserData(AppLocalizations::of(m_page).anErrorOccurredPleaseTryAgain());
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Profile reload failed:" << printableFailure(e);
        if (!self)
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(m_page);
        failure = failureInWords(e, l10n, [&l10n](const QString& sentence) { return l10n.errorLoadingUserData(sentence); });
    }
    if (self && mounted())
        TopNotification::error(m_page, failure);
}

void MyHomePageState::showChangePasswordModal() {
    if (!mounted())
        return;
    if (session->accessToken.isEmpty()) {
        showBottomMessage(AppLocalizations::of(m_page).pleaseLoginFirst(), true);
        return;
    }
    SheetOpeners::standard().openChangePassword(m_page, session->accessToken);
}

void MyHomePageState::showAddresses() {
    if (!mounted())
        return;
    SheetOpeners::standard().openAddresses(m_page, session->accessToken, 0.8);
}

QCoro::Task<void> MyHomePageState::showGroups() {
    if (!mounted())
        co_return;
    QPointer<MyHomePageState> self(this);
    const QString displayName = session->currentUser ? session->currentUser->profile.name : QString();
    isGroupsSheetOpen = true;
    QCoro::Task<void> sheet = SheetOpeners::standard().openGroups(m_page, !NuvexTheme::isLight(m_page), displayName);
    co_await std::move(sheet);
    if (self && mounted())
        isGroupsSheetOpen = false;
}

std::optional<QString> MyHomePageState::encodeProfileImageForUpload(const QByteArray& bytes) {
    return profile_image::encodeForUpload(bytes);
}
