/*
 * Draws the group sheet and carries out its operations as coroutines that start from a button or
 * from the first showing. build() picks the body from the sheet's own fields, and setGroup()
 * writes those fields together with a static cache that outlives the sheet, so a sheet opened
 * later starts from the last known group. Creating, deleting and leaving change the screen before
 * the server answers and open a grace period in which load() leaves that local state alone. After
 * each await an operation has to check that the sheet still exists before touching it, and the
 * operations that write the cache after a reply also compare the account generation taken before
 * the request.
 */
#include "profile/group_modal.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "messaging/chat_modal.h"
#include "profile/group_views.h"
#include "profile/profile_edit_icons.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/account_scope.h"
#include "services/api_service.h"
#include "services/profile_api.h"
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"

namespace {

// The function-local static is constructed on first use, so the override can be set or read at any
// moment, whatever the order in which other statics are initialised.
std::function<QDateTime()>& clockOverride() {
    static std::function<QDateTime()> clock;
    return clock;
}

GroupsModal::ConversationOpener& openerSlot() {
    static GroupsModal::ConversationOpener opener;
    return opener;
}

// The size is passed through the text scale of the parent, so the parent must be the widget whose
// scaling should apply. QLabel draws its text in the WindowText role, which is why only that
// palette entry changes.
QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// Ids and counts the answers and decrements take: integers only.
qint64 strictInteger(const profile::SentInteger& v, const char* what) {
    if (const std::optional<qint64> n = v.strict())
        return *n;
    // The name passed by the caller leads the message, so a bad group id reads "group_id is not an
    // integer".
    throw FormatException(QStringLiteral("%1 is not an integer").arg(QLatin1String(what)));
}

const QColor kRed(0xE5, 0x39, 0x35);

} // namespace

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> GroupsModal::open(QWidget* context, bool isDarkMode, QString displayName) {
    auto* sheet = new GroupsModalState(isDarkMode, std::move(displayName));
    NuvexSheetOptions options;
    // A window 800 high gives a limit of 680. Without a window the limit keeps the default of the
    // options.
    if (QWidget* window = context ? context->window() : nullptr)
        options.maxHeight = window->height() * 0.85;
    options.sheetTitle = AppLocalizations::of(context).groups();
    options.useRootNavigator = true;
    co_await NuvexBottomSheet::show(sheet, context, options);
}

void GroupsModal::setConversationOpener(ConversationOpener opener) { openerSlot() = std::move(opener); }

const GroupsModal::ConversationOpener& GroupsModal::conversationOpener() { return openerSlot(); }

// ---------------------------------------------------------------------------------------------
// Cache and grace period

std::optional<profile::Group> GroupsModalState::sGroup;
QList<profile::PurchaseApproval> GroupsModalState::sApprovals;
// Set once the server has answered or a create, delete or leave has settled the state locally.
// From then on load() works without the spinner, and a failure becomes a notice instead of
// replacing the body.
bool GroupsModalState::sLoaded = false;
// True from the start of a create, delete or leave until its answer. It holds the grace period
// open and makes deleteOrLeave() refuse to start a second change.
bool GroupsModalState::sInFlight = false;
// The moment the last local change began, not the moment it was answered. A refused change clears
// it, so the next load() asks the server again.
std::optional<QDateTime> GroupsModalState::sLastChange;

// Only the shared state is cleared: an open sheet keeps its own copies of the group and approvals,
// and a replaced clock stays in place.
void GroupsModalState::resetCacheForTesting() {
    sGroup.reset();
    sApprovals.clear();
    sLoaded = false;
    sInFlight = false;
    sLastChange.reset();
}

// Clearing the statics does not stop a running request. Its late answer is turned away by the
// comparison of AccountScope::generation() after the await, so the two work as a pair.
void GroupsModalState::forgetAccount() {
    resetCacheForTesting();
}

void GroupsModalState::setClockForTesting(std::function<QDateTime()> clock) { clockOverride() = std::move(clock); }

// An empty std::function tests false, so clearing the override brings the system clock back.
QDateTime GroupsModalState::now() { return clockOverride() ? clockOverride()() : QDateTime::currentDateTime(); }

// A running request counts as grace however long it takes. Otherwise milliseconds are scaled to
// microseconds: 119.999 s after the change gives 119,999,000, below 120,000,000 and still inside,
// while exactly 120 s is outside.
bool GroupsModalState::inGracePeriod() {
    if (sInFlight)
        return true;
    if (!sLastChange)
        return false;
    return sLastChange->msecsTo(now()) * 1000 < gracePeriodMicroseconds;
}

// ---------------------------------------------------------------------------------------------
// Set-up

GroupsModalState::GroupsModalState(bool dark, QString name, QWidget* parent)
    : QWidget(parent), isDarkMode(dark), displayName(std::move(name)),
      nameController(new NuvexTextController({}, this)), descriptionController(new NuvexTextController({}, this)),
      codeController(new NuvexTextController({}, this)) {
    setObjectName(QStringLiteral("groupsModal"));
    // The sheet works on copies of the cache, so it can draw the last known group at once, before
    // any request is made.
    group = sGroup;
    approvals = sApprovals;
    // The spinner is only for a first load. Inside the grace period showEvent() starts no load, so
    // a spinner set here would have nothing to end it.
    loading = inGracePeriod() ? false : !sLoaded;
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_root->addWidget(new group_views::Header([this] { load(); }, this));
    m_root->addWidget(new NuvexDivider(QMarginsF(0, 0, 0, 0), this));
    build();
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        // The header and body take the new colours.
        while (m_root->count() > 0) {
            // takeAt() hands over the layout item but not the widget it holds, so the two are
            // disposed of separately.
            QLayoutItem* item = m_root->takeAt(0);
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        // build() must not see the old body, which is already on its way to deletion. With the
        // pointer left set, a create-or-join view would be taken for reusable, build() would
        // return early and the emptied layout would get no body.
        m_body = nullptr;
        m_root->addWidget(new group_views::Header([this] { load(); }, this));
        m_root->addWidget(new NuvexDivider(QMarginsF(0, 0, 0, 0), this));
        build();
    });
}

GroupsModalState::~GroupsModalState() = default;

void GroupsModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times; only the first showing may start the load.
    if (m_setUp)
        return;
    m_setUp = true;
    // The returned task is dropped and the coroutine runs on by itself, possibly beyond the life
    // of the sheet. That is why load() holds a QPointer to it.
    if (!inGracePeriod())
        load();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void GroupsModalState::build() {
    enum class Kind { Spinner, Error, NoGroup, Group };
    // The order decides when several states hold at once: loading hides an error, and an error
    // hides the group. Callers must therefore clear loading and errorMessage before the group can
    // show.
    const Kind kind = loading ? Kind::Spinner : errorMessage ? Kind::Error : !group ? Kind::NoGroup : Kind::Group;
    // The create-or-join view keeps its chosen form while only its busy flags change.
    if (kind == Kind::NoGroup && m_body) {
        if (auto* view = qobject_cast<group_views::NoGroupView*>(m_body)) {
            view->setBusy(creating, joining);
            return;
        }
    }
    if (m_body) {
        m_root->removeWidget(m_body);
        // build() can run from a handler of a button inside this very body, such as the retry of
        // the error view, so the widget must outlive the current call. It is hidden at once
        // because deleteLater() waits for the event loop and the old body would stay visible until
        // then.
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
    }
    QPointer<GroupsModalState> self(this);
    switch (kind) {
    case Kind::Spinner: {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("groupsLoading"));
        auto* v = new QVBoxLayout(box);
        v->addStretch(1);
        v->addWidget(new GranivoLoadingIndicator(80, box), 0, Qt::AlignCenter);
        v->addStretch(1);
        m_body = box;
        break;
    }
    case Kind::Error:
        m_body = new group_views::ErrorView(*errorMessage, [this] { load(); }, this);
        break;
    case Kind::NoGroup:
        // The controllers belong to the sheet, not to this view, so typed text survives when the
        // body is replaced and rebuilt.
        m_body = new group_views::NoGroupView({.nameController = nameController,
                                               .descriptionController = descriptionController,
                                               .codeController = codeController,
                                               .creating = creating,
                                               .joining = joining,
                                               .onCreate = [this] { createGroup(); },
                                               .onJoin = [this] { joinGroup(); }},
                                              this);
        break;
    case Kind::Group:
        // The view gets the group and approvals as they are now. A later change reaches the screen
        // through a new build(), which replaces the whole view.
        m_body = new group_views::GroupView(
            {.group = *group,
             .approvals = approvals,
             .creating = creating,
             .onRefresh = [self]() -> QCoro::Task<void> {
                 if (self)
                     co_await self->load();
             },
             .onOpenMessages = [this] { openGroupMessages(); },
             .onDeleteOrLeave = [this] { deleteOrLeave(); },
             .onDecision = [this](const profile::PurchaseApproval& approval, const QString& status) {
                 approveOrReject(approval, status);
             }},
            this);
        break;
    }
    m_root->addWidget(m_body, 1);
    if (auto* header = findChild<group_views::Header*>())
        header->setInGroup(kind == Kind::Group);
}

// The one place that changes cache and sheet together. The cache is copied first because the moves
// that follow empty the parameters; in the other order it would store moved-from values. Taking
// the arguments by value also lets callers pass the sheet's own fields.
void GroupsModalState::setGroup(std::optional<profile::Group> newGroup, QList<profile::PurchaseApproval> newApprovals) {
    sGroup = newGroup;
    sApprovals = newApprovals;
    group = std::move(newGroup);
    approvals = std::move(newApprovals);
    build();
}

void GroupsModalState::notify(const QString& message, bool error) {
    if (error)
        TopNotification::error(this, message);
    else
        TopNotification::success(this, message);
}

// ---------------------------------------------------------------------------------------------
// Operations

QCoro::Task<void> GroupsModalState::load() {
    QPointer<GroupsModalState> self(this);
    // Taken before the requests and compared after them, so a reply fetched for one account never
    // lands in the cache of the next.
    const quint64 account = AccountScope::generation();
    // The server may not yet reflect a change just made here, so a reload now could bring back a
    // group the user has left. The local state is redrawn instead.
    if (inGracePeriod()) {
        loading = false;
        build();
        co_return;
    }
    if (!sLoaded) {
        loading = true;
        errorMessage.reset();
        build();
    }
    // Both calls are made before the first await, so the approvals request does not have to wait
    // for the group reply.
    auto groupsTask = profile::fetchGroups();
    auto approvalsTask = profile::fetchApprovals();
    // Both are awaited; a reply that does not read is held as its failure until it matters.
    std::optional<profile::GroupsReply> groups;
    std::optional<profile::ApprovalsReply> approvals;
    QString groupsUnread;
    QString approvalsUnread;
    try {
        groups = co_await std::move(groupsTask);
    } catch (const std::exception& e) {
        groupsUnread = printableFailure(e);
    }
    try {
        approvals = co_await std::move(approvalsTask);
    } catch (const std::exception& e) {
        approvalsUnread = printableFailure(e);
    }
    // Past this point the members and the cache are touched, so both checks come first. Ending
    // here leaves everything as it was.
    if (!self || AccountScope::generation() != account)
        co_return;
    std::optional<QString> failure;
    // Asked a second time because a create, delete or leave may have begun while the replies were
    // on their way. Their content is then older than the local state and is dropped, failures
    // included.
    if (!inGracePeriod()) {
        if (!groups) {
            failure = groupsUnread;
        } else if (groups->ok) {
            std::optional<profile::Group> first;
            // The sheet shows one group, the first in the reply. An empty list is a valid answer
            // and leads to the create-or-join view.
            if (!groups->groups.isEmpty())
                first = groups->groups.first();
            QList<profile::PurchaseApproval> pending;
            // Only an admin answers approvals: a member's sheet does not depend on that reply.
            const bool admin = first && first->isAdmin();
            // This branch takes the case of a missing reply, which is what makes the dereference
            // in the next one valid. A reply that reads but is not ok leaves the pending list
            // empty, and the group still shows.
            if (admin && !approvals)
                failure = approvalsUnread;
            else if (admin && approvals->ok)
                pending = approvals->approvals;
            if (!failure) {
                // These flags are settled before setGroup(), because it calls build(), which would
                // otherwise still choose the spinner or the error view.
                sLoaded = true;
                errorMessage.reset();
                loading = false;
                setGroup(first, pending);
            }
        } else {
            failure = groups->message;
        }
    }
    loading = false;
    if (failure) {
        const QString notice = failureNotice(AppLocalizations::of(this).errorLoadingData(), *failure);
        // A first load says so where the group would be; a reload keeps the group on screen and
        // says that it could not be refreshed.
        if (!sLoaded)
            errorMessage = notice;
        else
            notify(notice, true);
    }
    // Needed for the paths that did not go through setGroup(): a failure, or replies dropped
    // because a local change came in between.
    build();
}

QCoro::Task<void> GroupsModalState::createGroup() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString name = nameController->text().trimmed();
    const QString descriptionText = descriptionController->text().trimmed();
    const std::optional<QString> description = descriptionText.isEmpty() ? std::nullopt : std::optional<QString>(descriptionText);
    if (name.isEmpty()) {
        notify(l10n.pleaseEnterAGroupName(), true);
        co_return;
    }
    nameController->clear();
    descriptionController->clear();
    const QString createdAt = now().toString(Qt::ISODateWithMs);
    // What the new group is known to be until the server answers; the answer's group takes the
    // same settings for its creator.
    const auto asCreated = [&createdAt](profile::Group g) {
        g.myRole = QStringLiteral("admin");
        g.memberCount = 1;
        g.pendingApprovals = profile::SentInteger::fromInteger(0);
        g.createdAt = createdAt;
        g.requiresMyApproval = false;
        g.canApprove = true;
        g.approvalForAll = false;
        g.approvalThreshold.reset();
        return g;
    };
    profile::Group optimistic;
    // The placeholder id -1 cannot reach the server: deleteOrLeave() and openGroupMessages() both
    // turn away ids below 1.
    optimistic.id = profile::SentInteger::fromInteger(-1);
    optimistic.name = name;
    optimistic.description = description;
    optimistic.inviteCode = QStringLiteral("--------");
    optimistic.ownerUsername = displayName;
    optimistic = asCreated(optimistic);
    // The shared flags are set before the first await, so a load() that is already waiting for its
    // replies sees the grace period and does not overwrite the optimistic group.
    sInFlight = true;
    sLoaded = true;
    sLastChange = now();
    creating = true;
    setGroup(optimistic, {});
    QPointer<GroupsModalState> self(this);
    const quint64 account = AccountScope::generation();
    // Texts are fetched now because they are looked up through the sheet, which may be gone once
    // the answer arrives.
    const QString fallback = l10n.errorCreatingGroup();
    const QString createdText = l10n.groupCreatedSuccessfully();
    std::optional<profile::Group> created;
    QString failure;
    try {
        // Without a description the backend gets JSON null, never an empty text.
        auto task = profile::createGroup(description.value_or(QString()), name);
        const profile::GroupAnswer answer = co_await std::move(task);
        if (answer.ok) {
            created = asCreated(answer.group);
        } else {
            failure = answer.message.isEmpty() ? fallback : failureNotice(fallback, answer.message);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Creating the group failed:" << printableFailure(e);
        failure = failureNotice(fallback, printableFailure(e));
    }
    // The answer belongs to an account that has signed out: nothing of it is kept.
    if (AccountScope::generation() != account)
        co_return;
    // Reached only for the same account. After an account change the flag is left alone, since it
    // may by then belong to a request of the new one.
    sInFlight = false;
    if (!created) {
        // The optimistic group never existed: the cache and the grace period forget it.
        sGroup.reset();
        sApprovals.clear();
        sLastChange.reset();
    } else {
        // The cache is written before the check for the sheet, so a group created while the sheet
        // was being closed is there when it is opened again. sLastChange stays, and the grace
        // period goes on counting from the start of the request.
        sGroup = created;
        sApprovals.clear();
    }
    if (!self)
        co_return;
    creating = false;
    if (created) {
        setGroup(created, {});
        notify(createdText);
    } else {
        setGroup(std::nullopt, {});
        notify(failure, true);
    }
}

QCoro::Task<void> GroupsModalState::joinGroup() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Spaces around the code and its letter case do not matter: " ab12 " is sent as "AB12".
    const QString code = codeController->text().trimmed().toUpper();
    if (code.isEmpty()) {
        notify(l10n.pleaseEnterAnInviteCode(), true);
        co_return;
    }
    QPointer<GroupsModalState> self(this);
    // Nothing is shown in advance here, as the group is unknown until the server answers. The flag
    // stays set through the reload that follows a success, and build() passes it to the existing
    // form without replacing it.
    joining = true;
    build();
    const QString joined = l10n.successfullyJoined();
    const QString invalid = l10n.invalidCode();
    try {
        auto task = profile::joinGroup(code);
        const profile::GroupAnswer answer = co_await std::move(task);
        if (self) {
            if (answer.ok) {
                codeController->clear();
                notify(joined);
                co_await load();
            } else {
                notify(answer.message.isEmpty() ? invalid : failureNotice(QString(), answer.message), true);
            }
        }
    } catch (const std::exception& e) {
        if (self)
            notify(failureNotice(QString(), printableFailure(e)), true);
    }
    if (self) {
        joining = false;
        build();
    }
}

QCoro::Task<void> GroupsModalState::approveOrReject(profile::PurchaseApproval approval, QString status) {
    // Both parameters are taken by value: the approval may come from the list that setGroup()
    // replaces below, and both are needed again after the await.
    QPointer<GroupsModalState> self(this);
    const quint64 account = AccountScope::generation();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString doneText = status == QLatin1String("approved") ? l10n.approved() : l10n.rejected();
    std::optional<QString> failure;
    try {
        const profile::SentInteger id = approval.id;
        QList<profile::PurchaseApproval> remaining;
        // The request leaves the list before the server is asked, so the admin sees the decision
        // at once. A refusal puts it back further down.
        for (const profile::PurchaseApproval& entry : std::as_const(approvals))
            if (entry.id != id)
                remaining.append(entry);
        std::optional<profile::Group> updated = group;
        if (updated) {
            const profile::SentInteger& raw = updated->pendingApprovals;
            // An absent count is taken as 0. A value that is present but not an integer throws
            // before setGroup(), so the list still holds the request and the recovery below does
            // not add it twice.
            const qint64 count = raw.isPresent() ? strictInteger(raw, "pending_approvals") : 0;
            // The count follows the list: 3 becomes 2, and 0 stays 0 because the clamp catches the
            // -1.
            updated->pendingApprovals = profile::SentInteger::fromInteger(std::clamp<qint64>(count - 1, 0, 9999));
        }
        setGroup(updated, remaining);
        const qint64 groupId = strictInteger(approval.groupId, "group_id");
        const qint64 approvalId = strictInteger(id, "id");
        auto task = profile::answerApproval(groupId, approvalId, status);
        const profile::GroupAnswer answer = co_await std::move(task);
        if (!self || AccountScope::generation() != account)
            co_return;
        if (answer.ok) {
            notify(doneText);
            co_return;
        }
        failure = failureNotice(QString(), answer.message);
    } catch (const std::exception& e) {
        failure = failureNotice(QString(), printableFailure(e));
    }
    // Repeated here because an exception jumps over the same check inside the try block.
    if (!self || AccountScope::generation() != account)
        co_return;
    // Refused or failed: the request shows again (a reload during the grace period would not
    // bring it back), then the server's state follows with a reload.
    bool present = false;
    // The list is searched rather than assumed, since a reload during the await may already have
    // brought the request back.
    for (const profile::PurchaseApproval& entry : std::as_const(approvals))
        present = present || entry.id == approval.id;
    if (!present) {
        QList<profile::PurchaseApproval> restored = approvals;
        // The request returns at the end of the list, not at its former position.
        restored.append(approval);
        std::optional<profile::Group> updated = group;
        if (updated) {
            const std::optional<qint64> count = updated->pendingApprovals.value;
            // The reverse of the earlier step: 2 goes back to 3, and an unreadable or absent count
            // becomes 1.
            updated->pendingApprovals = profile::SentInteger::fromInteger(std::clamp<qint64>(count.value_or(0) + 1, 0, 9999));
        }
        setGroup(updated, restored);
    }
    notify(*failure, true);
    co_await load();
}

QCoro::Task<void> GroupsModalState::deleteOrLeave() {
    // A group still being created has no id on the server yet.
    if (!group || creating || sInFlight)
        co_return;
    QPointer<GroupsModalState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool admin = group->isAdmin();
    // The id is copied before the confirmation opens, so the request goes out for the group the
    // user was asked about.
    const std::optional<qint64> id = group->id.value;
    if (!id || *id < 1)
        co_return;
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    options.sheetTitle = admin ? l10n.deleteGroup1() : l10n.leaveGroup1();
    QCoro::Task<std::optional<bool>> confirm = NuvexBottomSheet::showAs<bool>(new GroupLeaveConfirmSheet(admin), this, options);
    const std::optional<bool> confirmed = co_await std::move(confirm);
    // The state is tested again because the user may have taken any time to answer. No result
    // counts as Cancel, and a group that has vanished or another running change ends the
    // operation.
    if (!self || !confirmed || !*confirmed || !group || sInFlight)
        co_return;
    const quint64 account = AccountScope::generation();
    // Full copies for a refusal, taken before setGroup() empties both the fields and the cache.
    const std::optional<profile::Group> before = group;
    const QList<profile::PurchaseApproval> approvalsBefore = approvals;
    const QString doneText = admin ? l10n.groupDeletedSuccessfully() : l10n.leftGroupSuccessfully();
    sInFlight = true;
    sLoaded = true;
    sLastChange = now();
    setGroup(std::nullopt, {});
    std::optional<QString> failure;
    try {
        auto request = admin ? profile::deleteGroup(*id) : profile::leaveGroup(*id);
        const profile::GroupAnswer answer = co_await std::move(request);
        if (!answer.ok)
            failure = failureNotice(QString(), answer.message);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Leaving the group failed:" << printableFailure(e);
        failure = failureNotice(QString(), printableFailure(e));
    }
    if (AccountScope::generation() != account)
        co_return;
    // From here until the check for the sheet only statics are written, so a refusal restores the
    // cache even when the sheet has been closed meanwhile.
    sInFlight = false;
    if (failure) {
        // Refused: the user is still in the group, as the server says.
        sGroup = before;
        sApprovals = approvalsBefore;
        // Without this a reload would be held off for the rest of the 120 s, although nothing has
        // changed on the server.
        sLastChange.reset();
    }
    if (!self)
        co_return;
    if (failure) {
        setGroup(before, approvalsBefore);
        notify(*failure, true);
    } else {
        // The group was already removed from cache and fields before the request, so a redraw is
        // enough. sLastChange stays set and keeps a reload from bringing the group back too early.
        build();
        notify(doneText);
    }
}

void GroupsModalState::openGroupMessages() {
    if (!group)
        return;
    const std::optional<qint64> id = group->id.value;
    if (!id || *id < 1) {
        notify(AppLocalizations::current().t(QStringLiteral("invalid_group")), true);
        return;
    }
    const QString& name = group->name;
    // Group 42 gets the partner id "group:42". A name of only spaces is replaced by the general
    // title, while any other name is passed on untrimmed.
    GroupConversation conversation{QStringLiteral("group:") + QString::number(*id),
                                   name.trimmed().isEmpty() ? AppLocalizations::of(this).groups() : name, isDarkMode,
                                   group->imageUrl};
    // A replaced opener takes over completely, and the chat sheet below is not opened as well.
    if (GroupsModal::conversationOpener()) {
        GroupsModal::conversationOpener()(this, conversation);
        return;
    }
    // The conversation opens above the group sheet, which does not wait for it.
    ChatModal::show(this, ChatModal{.partnerId = conversation.partnerId,
                                    .partnerName = conversation.partnerName,
                                    .isDarkMode = conversation.isDarkMode,
                                    .profileImage = conversation.profileImage});
}

// ---------------------------------------------------------------------------------------------

GroupLeaveConfirmSheet::GroupLeaveConfirmSheet(bool isAdmin, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupLeaveConfirm"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(12);
    auto* badge = new QWidget(this);
    badge->setFixedSize(64, 64);
    auto* bl = new QVBoxLayout(badge);
    bl->setContentsMargins(0, 0, 0, 0);
    const toolkit::Glyph icon = isAdmin ? toolkit::Glyph(toolkit::Glyph::Trash) : profileGlyph(ProfileIcon::Exit);
    bl->addWidget(new NuvexIcon(icon, 30, kRed, badge), 0, Qt::AlignCenter);
    badge->setAutoFillBackground(false);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = textLabel(isAdmin ? l10n.deleteGroup1() : l10n.leaveGroup1(), 20, 800, NuvexTheme::textColor(this), this);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    auto* text = textLabel(isAdmin ? l10n.thisWillPermanentlyDeleteTheGroupForAllMem() : l10n.youWillBeRemovedFromThisGroup(),
                           14, 500, NuvexTheme::hintColor(this, 0.7), this);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    v->addWidget(text);
    // The button only closes the sheet with its answer; the request itself is made by
    // deleteOrLeave(), which waits for this value.
    m_confirm = new NuvexButton({.label = isAdmin ? l10n.deleteGroup() : l10n.leaveGroup(),
                                 .onPressed = [this] { toolkit::PageStack::popFrom(this, QVariant(true)); },
                                 .backgroundColor = kRed, .foregroundColor = QColor(Qt::white), .icon = icon,
                                 .width = NuvexButton::unboundedWidth, .height = 48},
                                this);
    v->addWidget(m_confirm);
    m_cancel = new NuvexButton({.label = l10n.cancel(), .onPressed = [this] { toolkit::PageStack::popFrom(this, QVariant(false)); },
                                .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 48},
                               this);
    v->addWidget(m_cancel);
    v->addStretch(1);
}
