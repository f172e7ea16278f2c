#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QDateTime>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "messaging/values/conversations_store.h"

class QLabel;
class QVBoxLayout;

// "Deleted Chats": the one-to-one conversations hidden on this device, each with a restore
// button. Hiding and restoring only change the stored hidden list.
struct DeletedChatsModal {
    bool isDarkMode = false;
};

class DeletedChatsModalState : public QWidget {
    Q_OBJECT
public:
    explicit DeletedChatsModalState(DeletedChatsModal params, QWidget* parent = nullptr);

    QSet<QString> hiddenConversationIds;
    QList<messages::ConversationRecord> hiddenConversations;
    bool isLoading = true;
    QString loadFailure;   // the last load's failure sentence, shown in the list's place

    QCoro::Task<void> loadDeletedChats();
    QCoro::Task<void> restoreChat(QString conversationId);
    QString formatLastMessageTime(const QDateTime& time) const;

    static void setAutoLoadForTesting(bool enabled);
    QString countLine() const;
    QList<QWidget*> restoreButtons() const { return m_restoreButtons; }
    bool showsEmptyState() const { return !isLoading && loadFailure.isEmpty() && hiddenConversations.isEmpty(); }

signals:
    void changed();

private:
    void render();
    QWidget* buildDeletedChatItem(const messages::ConversationRecord& conversation);

    DeletedChatsModal m_params;
    QLabel* m_count = nullptr;
    QWidget* m_body = nullptr;
    QList<QWidget*> m_restoreButtons;
};
