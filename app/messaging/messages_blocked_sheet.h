#pragma once

#include <QList>
#include <QString>
#include <QDateTime>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "messaging/values/user_records.h"

// The users the signed-in user has blocked, each with an unblock button.
struct BlockedUsersModal {
    bool isDarkMode = false;
};

class BlockedUsersModalState : public QWidget {
    Q_OBJECT
public:
    explicit BlockedUsersModalState(BlockedUsersModal params, QWidget* parent = nullptr);

    QList<messages::BlockedUser> blockedUsers;
    bool isLoading = true;
    QString loadFailure;   // the last load's failure sentence, shown in the list's place

    QCoro::Task<void> loadBlockedUsers();
    QCoro::Task<void> unblockUser(QString username, QString displayName);
    QString formatBlockedTime(const QDateTime& blockedAt) const;

    static void setAutoLoadForTesting(bool enabled);
    QList<QWidget*> rows() const { return m_rows; }
    bool showsEmptyState() const { return !isLoading && loadFailure.isEmpty() && blockedUsers.isEmpty(); }

signals:
    void changed();

private:
    void render();
    QWidget* buildBlockedUserItem(const messages::BlockedUser& user);

    BlockedUsersModal m_params;
    QWidget* m_body = nullptr;
    QList<QWidget*> m_rows;
};
