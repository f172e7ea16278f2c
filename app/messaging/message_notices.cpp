/*
 * Turns the store's message signal into up to two notices. The signal runs a filter, then the
 * title and body are built once and shared by the banner and the desktop notice. The two are
 * decided separately, so one message can raise both, either or neither.
 */
#include "messaging/message_notices.h"

#include <QWidget>

#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "messaging/chat_modal.h"
#include "messaging/messages_records.h"
#include "messaging/values/conversations_store.h"
#include "services/api_service.h"
#include "services/desktop_notifier.h"

namespace {
// A preview as long as a notice shows it.
constexpr int kPreviewChars = 120;
}  // namespace

MessageNotices::MessageNotices(QWidget* page) : QObject(page), m_page(page) {
    connect(ConversationsStore::instance(), &ConversationsStore::messageArrived, this, &MessageNotices::announce);
}

bool MessageNotices::conversationInView(const QString& conversationId) {
    // A chat that is open but hidden does not count, so its messages still raise a banner.
    for (const ChatModalState* chat : ChatModalState::openScreens())
        if (chat->params().partnerId == conversationId && chat->isVisible()) return true;
    return false;
}

void MessageNotices::announce(const QString& conversationId, const QString& sender, const QString& preview) {
    if (!m_page) return;
    // The signed-in user's own lines are no news to them.
    const std::optional<QString> me = ApiService::currentUsername();
    if (!ApiService::hasToken() || (me && sender.compare(*me, Qt::CaseInsensitive) == 0)) return;
    const std::optional<messages::ConversationRecord> conversation = ConversationsStore::instance()->conversation(conversationId);
    // The chatbot's answers come to the open assistant page; they are not announced.
    if (conversation && conversation->chatbot) return;
    // The title falls back from the conversation's name to the sender, then to the id; a name of
    // spaces counts as missing.
    QString name = conversation && conversation->name && !conversation->name->trimmed().isEmpty() ? *conversation->name : sender;
    if (name.isEmpty()) name = conversationId;
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    const QString title = l10n.newMessageFrom(name);
    QString body = messages::rowPreview(preview).simplified();
    // The ellipsis counts towards the limit: 200 characters become 119 plus one, while exactly 120
    // stay whole.
    if (body.size() > kPreviewChars) body = body.left(kPreviewChars - 1) + QChar(0x2026);
    QWidget* window = m_page->window();
    const bool active = window && window->isActiveWindow();
    if (!conversationInView(conversationId)) TopNotification::show(m_page, body, NotificationType::info, title);
    if (!active) DesktopNotifier::notify(title, body);
}
