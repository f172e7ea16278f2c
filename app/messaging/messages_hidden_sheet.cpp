/*
 * Lists the conversations hidden on this device and puts them back on request. The preferences
 * hold only ids, so a load fetches the conversation list from the server and keeps the entries
 * whose id is stored as hidden. Restoring takes the entry off the sheet first and then rewrites
 * the stored ids. The body is rebuilt from the loading flag, the list and the failure text, which
 * therefore have to be set before a redraw.
 */
#include "messaging/messages_hidden_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "messaging/messages_records.h"
#include "messaging/messages_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "services/failure_text.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"

using messages_ui::label;

namespace {
// Read once, in the constructor, so a test has to switch it off before it builds the sheet.
bool& autoLoad() {
    static bool enabled = true;
    return enabled;
}
}  // namespace

void DeletedChatsModalState::setAutoLoadForTesting(bool enabled) {
    autoLoad() = enabled;
}

DeletedChatsModalState::DeletedChatsModalState(DeletedChatsModal params, QWidget* parent) : QWidget(parent), m_params(params) {
    setObjectName(QStringLiteral("deletedChatsModal"));
    NuvexTheme::setOverride(this, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->addWidget(new messages_ui::GlyphView(toolkit::Glyph::Trash, 24, ink, this));
    header->addWidget(label(AppLocalizations::of(this).deletedChats(), 20, 800, ink, this), 1);
    column->addLayout(header);
    m_count = label(QString(), 13, 400, NuvexTheme::withOpacity(ink, 0.5), this);
    m_count->setObjectName(QStringLiteral("deletedCount"));
    column->addWidget(m_count);
    m_body = new QWidget(this);
    column->addWidget(m_body, 1);
    // isLoading starts as true, so this first draw shows the loading indicator. With automatic
    // loading off it stays until loadDeletedChats() is called.
    render();
    if (autoLoad()) loadDeletedChats();
}

QString DeletedChatsModalState::countLine() const {
    // Counts the entries shown, not the ids stored: with three stored ids of which the server
    // lists two, the line says two.
    const auto n = hiddenConversations.size();
    return AppLocalizations::of(this).deletedChatsCount(n);
}

// Gathers its outcome in local variables and copies it to the members only at the end. Until then
// render() sees isLoading and draws the indicator, so a half-filled list is not shown.
QCoro::Task<void> DeletedChatsModalState::loadDeletedChats() {
    QPointer<DeletedChatsModalState> self(this);
    isLoading = true;
    render();
    QList<messages::ConversationRecord> found;
    QString failure;
    try {
        PrefsStore* prefs = co_await SafePrefs::getInstance();
        if (!self) co_return;
        if (!prefs) throw StorageError(QStringLiteral("the preferences store cannot be opened"));
        const QStringList stored = prefs->getStringList(messages::kHiddenKey).value_or(QStringList{});
        // A set, because every conversation of the reply is looked up in it below. A key that was
        // never written reads as an empty list.
        hiddenConversationIds = QSet<QString>(stored.begin(), stored.end());
        const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::All);
        if (!self) co_return;
        if (token) {
            using namespace std::chrono_literals;
            messaging::Request request1{.path = QStringLiteral("/messages/conversations"), .token = token, .timeout = 10s};
            const ApiReply reply =
                co_await messaging::send(std::move(request1));
            if (!self) co_return;
            if (reply.status != 200) messages_ui::throwRefused(reply);
            const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
            // Only a successful reply says nothing is hidden.
            if (!body.success) throw FormatException(QStringLiteral("success is not true"));
            for (const messages::ConversationRecord& entry : body.conversations())
                if (hiddenConversationIds.contains(entry.id)) found.append(entry);
        }
    } catch (const std::exception& e) {
        // Comes before the texts are fetched, since AppLocalizations::of(this) needs a sheet that
        // still exists.
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading deleted chats: " + printableFailure(e);
        // render() shows a failure only when the list is empty, so entries gathered before the
        // error are dropped.
        found.clear();
        failure = userFailureText(e, AppLocalizations::of(this).anErrorOccurredPleaseTryAgain(), AppLocalizations::of(this));
    }
    if (!self) co_return;
    // Also runs after a success, where the empty failure text wipes out that of an earlier load.
    hiddenConversations = found;
    loadFailure = failure;
    isLoading = false;
    render();
}

// The id is taken by value: render() below schedules the tapped button for deletion, and the
// coroutine needs the id after that.
QCoro::Task<void> DeletedChatsModalState::restoreChat(QString conversationId) {
    QPointer<DeletedChatsModalState> self(this);
    // Fetched before the first wait, while the sheet is known to exist.
    const QString restored = AppLocalizations::of(this).chatRestored();
    try {
        PrefsStore* prefs = co_await SafePrefs::getInstance();
        if (!self) co_return;
        if (!prefs) throw StorageError(QStringLiteral("the preferences store cannot be opened"));
        hiddenConversationIds.remove(conversationId);
        hiddenConversations.removeIf([&](const messages::ConversationRecord& e) { return e.id == conversationId; });
        render();
        // Reads the stored list again and takes out one id instead of writing
        // hiddenConversationIds back, so ids stored since the last load are kept. removeAll() also
        // removes duplicates of the id.
        QStringList stored = prefs->getStringList(messages::kHiddenKey).value_or(QStringList{});
        stored.removeAll(conversationId);
        // A write reported as failed is turned into an exception, which skips the success notice
        // and ends in the log.
        if (!co_await prefs->setStringList(messages::kHiddenKey, stored)) throw StorageError(QStringLiteral("the hidden list was not written"));
        if (!self) co_return;
        TopNotification::success(this, restored);
    } catch (const std::exception& e) {
        // Uses no member, so it needs no check that the sheet still exists.
        qDebug().noquote() << "❌ Error restoring chat: " + printableFailure(e);
    }
}

QString DeletedChatsModalState::formatLastMessageTime(const QDateTime& time) const {
    return messages::formatLastMessageTime(time, AppLocalizations::of(this).now(), MyApp::getCurrentDateFormat());
}

void DeletedChatsModalState::render() {
    // The count sits outside m_body and is not rebuilt with it, so it is refreshed here on each
    // redraw.
    m_count->setText(countLine());
    delete m_body->layout();
    for (QWidget* child : m_body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    // These pointers refer to buttons just scheduled for deletion. buildDeletedChatItem() fills
    // the list again.
    m_restoreButtons.clear();
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(10);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Loading comes before the other states, so a reload replaces the cards with the indicator
    // until it ends.
    if (isLoading) {
        column->addWidget(new GranivoLoadingIndicator(28, m_body), 1, Qt::AlignCenter);
    } else if (hiddenConversations.isEmpty() && !loadFailure.isEmpty()) {
        QPointer<DeletedChatsModalState> self(this);
        column->addWidget(messages_ui::failureState(l10n.errorLoadingData(), loadFailure,
                                                    [self] {
                                                        if (self) self->loadDeletedChats();
                                                    },
                                                    m_params.isDarkMode, m_body),
                          1);
    } else if (hiddenConversations.isEmpty()) {
        column->addWidget(messages_ui::emptyState(toolkit::Glyph::Trash, l10n.noDeletedChats(), l10n.deletedChatsWillAppearHere(),
                                                  m_params.isDarkMode, m_body),
                          1);
    } else {
        for (const messages::ConversationRecord& entry : std::as_const(hiddenConversations)) {
            QWidget* card = buildDeletedChatItem(entry);
            card->setParent(m_body);
            column->addWidget(card);
        }
        column->addStretch(1);
    }
    emit changed();
}

// Returns a card without a parent; render() gives it one. The restore button is also entered in
// m_restoreButtons here, so each call has to belong to a card that is shown.
QWidget* DeletedChatsModalState::buildDeletedChatItem(const messages::ConversationRecord& entry) {
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("deletedChat"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // Without a display name the card shows the user name, as the conversation list does.
    const QString& username = entry.username;
    const QString name = entry.name.value_or(QString());
    const QString shownName = name.trimmed().isEmpty() ? QStringLiteral("@") + username : name;
    // The name " anna" gives the initial "A"; a blank name gives "G", while the title falls back
    // to the user name with "@" in front.
    const QString initial = name.trimmed().isEmpty() ? QStringLiteral("G") : name.trimmed().left(1).toUpper();
    row->addWidget(messages_ui::avatar({}, initial, 56, NuvexTheme::withOpacity(QColor(0xFFFF3B30), 0.7), QColor(Qt::white), card));
    auto* texts = new QVBoxLayout;
    auto* first = new QHBoxLayout;
    auto* title = label(shownName, 15, 600, ink, card);
    // Ignoring the label's own width keeps a long name from widening the card; the title takes
    // whatever the time stamp leaves.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(title, 1);
    first->addWidget(label(formatLastMessageTime(entry.lastMessageTime), 12, 400,
                           NuvexTheme::withOpacity(ink, 0.45), card));
    texts->addLayout(first);
    texts->addWidget(label(QStringLiteral("@") + username, 12, 400, NuvexTheme::withOpacity(ink, 0.5), card));
    row->addLayout(texts, 1);
    // Copied, because entry refers into hiddenConversations, which a reload replaces while the
    // button can still be clicked.
    const QString id = entry.id;
    QPointer<DeletedChatsModalState> self(this);
    auto* restore = NuvexButton::icon(messages_ui::restart(), [self, id] { if (self) self->restoreChat(id); }, 48, false, card);
    restore->setAccessibleName(AppLocalizations::of(this).a11yRestoreChat());
    restore->setObjectName(QStringLiteral("restore:") + id);
    m_restoreButtons.append(restore);
    row->addWidget(restore);
    // The selector limits the fill to the card; a bare declaration would also apply to its
    // children. HexArgb keeps the 5% opacity, which the plain colour name would lose.
    card->setStyleSheet(QStringLiteral("#deletedChat{background:%1;border-radius:16px;}")
                            .arg(NuvexTheme::withOpacity(ink, 0.05).name(QColor::HexArgb)));
    card->setAttribute(Qt::WA_StyledBackground);
    return card;
}
