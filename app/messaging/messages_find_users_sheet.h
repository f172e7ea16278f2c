#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

#include "messaging/values/user_records.h"

class NuvexTextController;
class QTimer;

// Searches the platform's users as the user types and starts a conversation with one of them.
struct FindUsersModal {
    bool isDarkMode = false;
    // The partner's user name, the name to show (the user name as well) and the picture's
    // address (empty: none).
    std::function<void(const QString& username, const QString& displayName, const QString& picture)> onStartConversation;
};

class FindUsersModalState : public QWidget {
    Q_OBJECT
public:
    explicit FindUsersModalState(FindUsersModal params, QWidget* parent = nullptr);
    ~FindUsersModalState() override;

    QList<messages::FoundUser> searchResults;
    bool hasQuery = false;
    NuvexTextController* searchController() const { return m_searchController; }

    void onSearchChanged(const QString& text);
    QCoro::Task<void> performSearch(QString text);
    void startConversation(const QString& username);
    void setOnStartConversation(std::function<void(const QString&, const QString&, const QString&)> callback);

    static constexpr int debounceMs = 300;
    static void setTimeScaleForTesting(double factor);

    enum class Body { Start, Results, NoResults, Failed };
    Body shownBody() const { return m_shownBody; }
    QList<QWidget*> rows() const { return m_rows; }

signals:
    void changed();

private:
    void render();
    QWidget* buildUserCard(const messages::FoundUser& user);

    FindUsersModal m_params;
    NuvexTextController* m_searchController = nullptr;
    QTimer* m_debounceTimer = nullptr;
    quint64 m_searchSerial = 0;   // grows with each search; a reply of an older one is dropped
    std::optional<QString> m_answeredFor;   // the text the shown results answer
    QString m_searchFailure;                 // why the search for m_answeredFor failed; empty when it ran
    QWidget* m_body = nullptr;
    Body m_shownBody = Body::Start;
    QList<QWidget*> m_rows;
};
