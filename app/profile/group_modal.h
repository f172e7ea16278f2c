#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "profile/values/group_records.h"

class NuvexTextController;
class QVBoxLayout;

// What the group conversation is opened with.
struct GroupConversation {
    QString partnerId;     // "group:" followed by the group id
    QString partnerName;
    bool isDarkMode = false;
    QString profileImage;
};

// The purchasing group of the signed-in user: create or join one, see it, answer the purchase
// approvals (admin), open its conversation, delete it (admin) or leave it.
class GroupsModal {
public:
    // Opens the sheet on the root navigator at most 85 % of the window height; resolves when it closes.
    static QCoro::Task<void> open(QWidget* context, bool isDarkMode, QString displayName);

    // Replaces the opener of the group conversation (empty: the conversation sheet, ChatModal).
    using ConversationOpener = std::function<void(QWidget* context, const GroupConversation& conversation)>;
    static void setConversationOpener(ConversationOpener opener);
    static const ConversationOpener& conversationOpener();
};

class GroupsModalState : public QWidget {
    Q_OBJECT
public:
    GroupsModalState(bool isDarkMode, QString displayName, QWidget* parent = nullptr);
    ~GroupsModalState() override;

    const bool isDarkMode;
    const QString displayName;

    // ---- the process-wide cache: the last known group and approvals ---------------------------
    static std::optional<profile::Group> sGroup;
    static QList<profile::PurchaseApproval> sApprovals;
    static bool sLoaded;
    static bool sInFlight;
    static std::optional<QDateTime> sLastChange;
    // A create, delete or leave that began less than this long ago keeps the local state.
    static constexpr qint64 gracePeriodMicroseconds = 120'000'000;
    static bool inGracePeriod();
    static void resetCacheForTesting();
    // The account ended: its group, approvals and grace period go; answers still on their way
    // for it change nothing.
    static void forgetAccount();
    // Replaces the clock of the grace period (empty function: the real clock).
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();

    // ---- this sheet ---------------------------------------------------------------------------
    std::optional<profile::Group> group;
    QList<profile::PurchaseApproval> approvals;
    bool loading = true;
    std::optional<QString> errorMessage;
    NuvexTextController* nameController = nullptr;
    NuvexTextController* descriptionController = nullptr;
    NuvexTextController* codeController = nullptr;
    bool creating = false;
    bool joining = false;

    QCoro::Task<void> load();
    QCoro::Task<void> createGroup();
    QCoro::Task<void> joinGroup();
    QCoro::Task<void> approveOrReject(profile::PurchaseApproval approval, QString status);
    QCoro::Task<void> deleteOrLeave();
    void openGroupMessages();
    void setGroup(std::optional<profile::Group> newGroup, QList<profile::PurchaseApproval> newApprovals);
    void notify(const QString& message, bool error = false);

    // The body as drawn now (spinner, error view, create-or-join view or group view).
    QWidget* body() const { return m_body; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();

    bool m_setUp = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_body = nullptr;
};

// "Delete Group?" or "Leave Group?": closes with true for the action, false for Cancel.
class GroupLeaveConfirmSheet : public QWidget {
    Q_OBJECT
public:
    GroupLeaveConfirmSheet(bool isAdmin, QWidget* parent = nullptr);
    class NuvexButton* confirmButton() const { return m_confirm; }
    class NuvexButton* cancelButton() const { return m_cancel; }

private:
    class NuvexButton* m_confirm = nullptr;
    class NuvexButton* m_cancel = nullptr;
};
