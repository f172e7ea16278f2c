#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "messaging/values/conversations_store.h"
#include "toolkit/page_stack.h"

class QScrollArea;
class QVBoxLayout;

// The messages tab of a signed-in user: the assistant, one-to-one and group conversations, with
// pinning and hiding on this device and a 24-hour copy of the last list.
struct ChatOverviewPage {
    bool isDarkMode = false;
};

// The home page's Messages page: the conversation list for a signed-in user, otherwise the
// prompt to sign in first.
QWidget* buildMessagesPage(bool signedIn, bool dark, QWidget* parent = nullptr);

class ChatOverviewPageState : public QWidget {
    Q_OBJECT
public:
    explicit ChatOverviewPageState(ChatOverviewPage params, QWidget* parent = nullptr);
    ~ChatOverviewPageState() override;

    // ---- state ----------------------------------------------------------------------------
    QList<messages::ConversationRecord> conversations;
    bool isLoading = true;
    QString loadFailure;   // the last load's failure when nothing kept could be shown
    QString staleFailure;  // the last load's failure while the list from before is shown
    std::optional<QString> currentUsername;
    QSet<QString> pinnedConversationIds;
    QSet<QString> hiddenConversationIds;

    // ---- operations -----------------------------------------------------------------------
    QCoro::Task<void> loadConversations();
    QCoro::Task<QList<messages::ConversationRecord>> loadCachedConversations();
    QCoro::Task<void> cacheConversations(QList<messages::ConversationRecord> list);
    void sortConversations();
    QCoro::Task<void> loadPinnedAndHiddenConversations();
    QCoro::Task<void> togglePin(QString conversationId);
    QCoro::Task<void> hideConversation(QString conversationId);
    void openChat(const messages::ConversationRecord& conversation);
    void showAndroidOptionsMenu();
    void showDeletedChatsModal();
    void showBlockedUsersModal();
    void showUserSearchModal();
    QString formatLastMessageTime(const QDateTime& time) const;

    // ---- test seams -----------------------------------------------------------------------
    // false: construction starts no loading (tests call the operations themselves).
    static void setAutoLoadForTesting(bool enabled);
    // Scales the delay before a conversation found in the user search opens (1.0 = as shipped).
    static void setTimeScaleForTesting(double factor);
    static constexpr int startConversationDelayMs = 150;

    // ---- what is drawn, for tests -----------------------------------------------------------
    enum class Body { Loading, Empty, List, Failed };
    Body shownBody() const { return m_shownBody; }
    QList<QWidget*> rows() const { return m_rows; }
    QStringList rowTitles() const { return m_rowTitles; }

signals:
    void changed();

private:
    void render();
    QWidget* buildConversationItem(const messages::ConversationRecord& conversation);
    QWidget* buildChatbotItem(const messages::ConversationRecord& conversation);
    QWidget* buildStaleNotice();
    QCoro::Task<void> openChatAndReload(QString partnerId, QString partnerName, QString image);
    QCoro::Task<void> reloadAfter(QCoro::Task<toolkit::PageResult> sheet);

    // A shown conversation's row and what it was made from.
    struct ListRow {
        messages::ConversationRecord record;
        bool pinned = false;
        QWidget* widget = nullptr;
    };

    ChatOverviewPage m_params;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;
    QWidget* m_stateBox = nullptr;   // loading, failed or empty, in the list's place
    QWidget* m_staleBox = nullptr;   // a failed reload above the list from before
    QHash<QString, ListRow> m_rowById;
    Body m_shownBody = Body::Loading;
    QList<QWidget*> m_rows;
    QStringList m_rowTitles;
};
