#pragma once

#include <functional>

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "profile/profile_edit_icons.h"
#include "profile/values/group_records.h"

class NuvexButton;
class NuvexSlider;
class NuvexTextController;
class QLabel;
class QVBoxLayout;

// The views of the purchasing group sheet. They draw what the sheet hands them and call back for
// every action; only the create-or-join view keeps a state of its own (the chosen form).
namespace group_views {

// Title, subtitle and the refresh button.
class Header : public QWidget {
    Q_OBJECT
public:
    Header(std::function<void()> onRefresh, QWidget* parent = nullptr);
    NuvexButton* refreshButton() const { return m_refresh; }
    // In a group the header shows no invitation to create one.
    void setInGroup(bool inGroup);

private:
    NuvexButton* m_refresh = nullptr;
    QWidget* m_subtitle = nullptr;
};

// A failed first load, with "Retry".
class ErrorView : public QWidget {
    Q_OBJECT
public:
    ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    NuvexButton* retryButton() const { return m_retry; }

private:
    NuvexButton* m_retry = nullptr;
};

struct NoGroupViewParams {
    NuvexTextController* nameController = nullptr;
    NuvexTextController* descriptionController = nullptr;
    NuvexTextController* codeController = nullptr;
    bool creating = false;
    bool joining = false;
    std::function<void()> onCreate{};
    std::function<void()> onJoin{};
};

// The create form and the join form, one at a time.
class NoGroupView : public QWidget {
    Q_OBJECT
public:
    explicit NoGroupView(NoGroupViewParams params, QWidget* parent = nullptr);
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);
    // The busy flags changed; the chosen form stays.
    void setBusy(bool creating, bool joining);
    NuvexSlider* slider() const { return m_slider; }
    NuvexButton* createButton() const { return m_create; }
    NuvexButton* joinButton() const { return m_join; }

private:
    void build();

    NoGroupViewParams m_params;
    int m_selectedTab = 0;
    QVBoxLayout* m_formHolder = nullptr;
    NuvexSlider* m_slider = nullptr;
    NuvexButton* m_create = nullptr;
    NuvexButton* m_join = nullptr;
};

class ActionBtn : public QWidget {
    Q_OBJECT
public:
    ActionBtn(toolkit::Glyph icon, QColor color, std::function<void()> onPressed, const QString& accessibleName,
              QWidget* parent = nullptr);
    NuvexButton* button() const { return m_button; }

private:
    NuvexButton* m_button = nullptr;
};

class StatChip : public QWidget {
    Q_OBJECT
public:
    StatChip(ProfileIcon icon, const QString& value, const QString& label, QColor color, QWidget* parent = nullptr);
    QString value() const { return m_value; }
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_value, m_label;
    QColor m_color;
};

class HeroCard : public QWidget {
    Q_OBJECT
public:
    HeroCard(const profile::Group& group, bool isAdmin, QWidget* parent = nullptr);

    // What the card reads of the group.
    static int memberCount(const profile::Group& group);
    static int pendingCount(const profile::Group& group);
    static QString createdDate(const profile::Group& group);
    static QString avatarLetter(const profile::Group& group);
    // The description, else "Account Created: " and the date, else nothing.
    static QString subtitle(const profile::Group& group, const QString& accountCreatedText);

    QString titleText() const { return m_title; }
    QString subtitleText() const { return m_subtitle; }
    QString badgeText() const { return m_badge; }
    QList<StatChip*> chips() const { return m_chips; }

private:
    QString m_title, m_subtitle, m_badge;
    QList<StatChip*> m_chips;
};

class InviteCodeCard : public QWidget {
    Q_OBJECT
public:
    InviteCodeCard(const QString& inviteCode, bool pending, QWidget* parent = nullptr);
    // Two spaces between every two characters, none at either end.
    static QString spacedCode(const QString& code);
    static QString pendingPlaceholder() { return QStringLiteral("· · · · · · · ·"); }
    QString inviteCode() const { return m_code; }
    QString shownCode() const;
    NuvexButton* copyButton() const { return m_copy; }
    void copy();

private:
    QString m_code;
    QLabel* m_codeLabel = nullptr;
    NuvexButton* m_copy = nullptr;
};

class ApprovalRow : public QWidget {
    Q_OBJECT
public:
    ApprovalRow(const profile::PurchaseApproval& approval, std::function<void()> onApprove, std::function<void()> onReject,
                QWidget* parent = nullptr);
    static QString requesterName(const profile::PurchaseApproval& approval);
    static QString avatarLetter(const profile::PurchaseApproval& approval);
    static QString titleText(const profile::PurchaseApproval& approval);
    static QString amountText(const profile::PurchaseApproval& approval);
    // One chip per item of the first four, then "+n" for the rest.
    static QStringList itemChips(const profile::PurchaseApproval& approval);
    NuvexButton* approveButton() const { return m_approve ? m_approve->button() : nullptr; }
    NuvexButton* rejectButton() const { return m_reject ? m_reject->button() : nullptr; }

private:
    ActionBtn* m_approve = nullptr;
    ActionBtn* m_reject = nullptr;
};

struct GroupViewParams {
    profile::Group group{};
    QList<profile::PurchaseApproval> approvals{};
    bool creating = false;
    std::function<QCoro::Task<void>()> onRefresh{};
    std::function<void()> onOpenMessages{};
    std::function<void()> onDeleteOrLeave{};
    std::function<void(const profile::PurchaseApproval& approval, const QString& status)> onDecision{};
};

class GroupView : public QWidget {
    Q_OBJECT
public:
    explicit GroupView(GroupViewParams params, QWidget* parent = nullptr);
    HeroCard* heroCard() const { return m_hero; }
    InviteCodeCard* inviteCard() const { return m_invite; }
    NuvexButton* messagesButton() const { return m_messages; }
    QList<ApprovalRow*> approvalRows() const { return m_rows; }
    QWidget* deleteOrLeaveRow() const { return m_deleteOrLeave; }
    QString deleteOrLeaveTitle() const { return m_deleteOrLeaveTitle; }

private:
    HeroCard* m_hero = nullptr;
    InviteCodeCard* m_invite = nullptr;
    NuvexButton* m_messages = nullptr;
    QList<ApprovalRow*> m_rows;
    QWidget* m_deleteOrLeave = nullptr;
    QString m_deleteOrLeaveTitle;
};

} // namespace group_views
