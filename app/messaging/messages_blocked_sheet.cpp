/*
 * Shows the users someone has blocked and lets them be unblocked. Loading and unblocking are
 * coroutines on the sheet: loading changes the list, the failure text and the loading flag, then
 * calls render, which rebuilds the body from those three. A row's button starts an unblock, and
 * its success starts a fresh load instead of removing the row by hand. The sheet may be destroyed
 * while a coroutine waits, so each keeps a guarded pointer and tests it before touching members
 * again.
 */
#include "messaging/messages_blocked_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "messaging/messages_records.h"
#include "messaging/messages_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/messaging_api.h"
#include "services/failure_text.h"
#include "services/record_readers.h"

using messages_ui::label;

namespace {
// One switch shared by all sheets, read once in the constructor; changing it does not affect a
// sheet that already exists.
bool& autoLoad() {
    static bool enabled = true;
    return enabled;
}
const QColor kRed(0xFFFF3B30);
const QColor kBlue(0xFF007AFF);

// The spinner that covers the sheet while an unblock runs; the user cannot close it.
QWidget* busySheet() {
    // Built without a parent; unblockUser hands it to the bottom sheet and keeps just a guarded
    // pointer to it.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("unblockBusy"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(new GranivoLoadingIndicator(28, box), 0, Qt::AlignCenter);
    return box;
}
}  // namespace

void BlockedUsersModalState::setAutoLoadForTesting(bool enabled) {
    autoLoad() = enabled;
}

BlockedUsersModalState::BlockedUsersModalState(BlockedUsersModal params, QWidget* parent) : QWidget(parent), m_params(params) {
    setObjectName(QStringLiteral("blockedUsersModal"));
    NuvexTheme::setOverride(this, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(new messages_ui::GlyphView(messages_ui::blocked(), 24, ink, this));
    header->addWidget(label(AppLocalizations::of(this).blockedUsers(), 20, 800, ink, this), 1);
    column->addLayout(header);
    m_body = new QWidget(this);
    // This widget stays for the sheet's whole life; render replaces what is inside it, and the
    // header above is left alone.
    column->addWidget(m_body, 1);
    // Drawing here fills the body even when automatic loading is off.
    render();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    if (autoLoad()) loadBlockedUsers();
}

QCoro::Task<void> BlockedUsersModalState::loadBlockedUsers() {
    QPointer<BlockedUsersModalState> self(this);
    isLoading = true;
    render();
    // Fetched before the first wait, so the fallback text is at hand in both the refusal and the
    // catch below.
    const QString failed = AppLocalizations::of(this).failedToLoadBlockedUsers();
    QString failure;
    try {
        const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::All);
        if (!self) co_return;
        // Without a token the list and the failure text are both emptied, so render shows the
        // empty state and no retry.
        if (!token) {
            blockedUsers.clear();
            loadFailure.clear();
            isLoading = false;
            render();
            co_return;
        }
        messaging::Request request1{.path = QStringLiteral("/users/blocked"), .token = token};
        const ApiReply reply = co_await messaging::send(std::move(request1));
        if (!self) co_return;
        if (reply.status != 200) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        // Only a successful reply says the list is empty.
        if (!body.success) {
            const auto said = body.message;
            // The reply's own message wins over the general text, and the last argument records
            // whether there was one.
            throw ApiException(said.value_or(failed), reply.status, said.has_value());
        }
        blockedUsers = body.blockedUsers();
        loadFailure.clear();
        isLoading = false;
        render();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading blocked users: " + printableFailure(e);
        failure = userFailureText(e, failed, AppLocalizations::of(this));
    }
    // The text is still empty when the load succeeded, and that path has already rendered.
    if (failure.isEmpty()) co_return;
    // Old rows must go too: render shows the failure only when the list is empty, so a kept list
    // would hide it.
    blockedUsers.clear();
    loadFailure = failure;
    isLoading = false;
    render();
}

// The names are taken by value because the coroutine can outlive the button whose handler passed
// them.
QCoro::Task<void> BlockedUsersModalState::unblockUser(QString username, QString displayName) {
    QPointer<BlockedUsersModalState> self(this);
    const QString failed = AppLocalizations::of(this).failedToUnblockUser();
    const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::All);
    if (!self || !token) co_return;
    QPointer<QWidget> busy = busySheet();
    NuvexSheetOptions options;
    options.isDismissible = false;
    NuvexBottomSheet::show(busy, this, options);
    QString failureText;
    try {
        ApiReply reply;
        // The inner try exists to take the spinner down when sending throws. The user cannot close
        // it, so each way out of the request has to hide it while the sheet lives; the rethrow
        // leaves the message to the outer handler.
        try {
            messaging::Request request2{.verb = "DELETE",
                                              .path = QStringLiteral("/users/unblock/") + messaging::segment(username),
                                              .token = token};
            reply = co_await messaging::send(std::move(request2));
        } catch (...) {
            if (self && busy) NuvexBottomSheet::hide(busy);
            throw;
        }
        if (!self) co_return;
        // Hidden before the reply is judged, so a refusal and a success both leave the sheet
        // usable.
        if (busy) NuvexBottomSheet::hide(busy);
        if (reply.status != 200) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        // A refusal is a failure too, never a silent nothing.
        if (!body.success) {
            const auto said = body.message;
            throw ApiException(said.value_or(failed), reply.status, said.has_value());
        }
        TopNotification::success(this, AppLocalizations::of(this).userHasBeenUnblocked(displayName));
        loadBlockedUsers();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error unblocking user: " + printableFailure(e);
        const AppLocalizations& l10n = AppLocalizations::of(this);
        const QString said = userFailureText(e, failed, l10n);
        // The general text stands alone; a more specific reason is put inside the unblocking
        // message. Wrapping the general text as well would say the same thing twice.
        failureText = said == failed ? failed : l10n.errorUnblockingUser(said);
    }
    if (!failureText.isEmpty() && self) TopNotification::error(this, failureText);
}

QString BlockedUsersModalState::formatBlockedTime(const QDateTime& blockedAt) const {
    return messages::formatBlockedTime(blockedAt, AppLocalizations::of(this));
}

// Rebuilds the body from the current state. Loading comes first, then a failure with an empty
// list, then a plain empty list, then the rows; so a reload shows the spinner even while old users
// are still held.
void BlockedUsersModalState::render() {
    // A widget holds one layout at a time, so the old one must go before a new one can be
    // installed. Deleting it leaves the child widgets alive, hence the loop below.
    delete m_body->layout();
    // Deletion is deferred because render can run inside a click on one of these children: the
    // retry handler calls loadBlockedUsers, which renders before its first wait.
    for (QWidget* child : m_body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    // The stored pointers refer to rows now due for deletion.
    m_rows.clear();
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (isLoading) {
        column->addWidget(new GranivoLoadingIndicator(28, m_body), 1, Qt::AlignCenter);
    } else if (blockedUsers.isEmpty() && !loadFailure.isEmpty()) {
        QPointer<BlockedUsersModalState> self(this);
        column->addWidget(messages_ui::failureState(l10n.failedToLoadBlockedUsers(), loadFailure,
                                                    [self] {
                                                        if (self) self->loadBlockedUsers();
                                                    },
                                                    m_params.isDarkMode, m_body),
                          1);
    } else if (blockedUsers.isEmpty()) {
        column->addWidget(messages_ui::emptyState(messages_ui::blocked(), l10n.noBlockedUsers(), l10n.usersYouBlockWillAppearHere(),
                                                  m_params.isDarkMode, m_body),
                          1);
    } else {
        for (const messages::BlockedUser& user : std::as_const(blockedUsers)) {
            QWidget* row = buildBlockedUserItem(user);
            row->setParent(m_body);
            m_rows.append(row);
            column->addWidget(row);
        }
        // Takes up the spare height so that a short list stays at the top.
        column->addStretch(1);
    }
    // Sent after every render, including the one in the constructor, which runs before outside
    // code can connect.
    emit changed();
}

// Returns a row without a parent; render gives it one and records it in m_rows.
QWidget* BlockedUsersModalState::buildBlockedUserItem(const messages::BlockedUser& user) {
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    const QString username = user.username;
    const QString name = user.name;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("blocked:") + username);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    auto* avatarBox = new QLabel(row);
    avatarBox->setFixedSize(44, 44);
    // A radius of 22 on a 44 pixel box makes a circle, and the HexArgb form keeps the 0.12 opacity
    // in the style text.
    avatarBox->setStyleSheet(QStringLiteral("background:%1;border-radius:22px;").arg(NuvexTheme::withOpacity(kRed, 0.12).name(QColor::HexArgb)));
    auto* icon = new messages_ui::GlyphView(messages_ui::blocked(), 22, kRed, avatarBox);
    // The box has no layout, so the icon is centred by hand: (44 - 22) / 2 = 11.
    icon->move(11, 11);
    line->addWidget(avatarBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = label(name, 15, 600, ink, row);
    title->setObjectName(QStringLiteral("blockedName"));
    texts->addWidget(title);
    auto* handle = label(QStringLiteral("@") + username, 12, 400, NuvexTheme::withOpacity(ink, 0.5), row);
    handle->setObjectName(QStringLiteral("blockedHandle"));
    texts->addWidget(handle);
    // When the record gave no time, the line is left out instead of showing a meaningless one.
    if (user.blockedAtGiven) {
        auto* time = label(AppLocalizations::of(this).blockedTime(formatBlockedTime(user.blockedAt)), 11, 400,
                           NuvexTheme::withOpacity(ink, 0.45), row);
        time->setObjectName(QStringLiteral("blockedTime"));
        texts->addWidget(time);
    }
    line->addLayout(texts, 1);
    QPointer<BlockedUsersModalState> self(this);
    auto* unblock = new NuvexButton({.label = AppLocalizations::of(this).unblock(),
                                     .onPressed = [self, username, name] { if (self) self->unblockUser(username, name); },
                                     .backgroundColor = kBlue,
                                     .foregroundColor = QColor(Qt::white),
                                     .height = 40},
                                    row);
    unblock->setObjectName(QStringLiteral("unblockButton"));
    line->addWidget(unblock);
    return row;
}
