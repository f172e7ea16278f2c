#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include "profile/values/address.h"
#include "profile/values/group_records.h"
#include "profile/values/user_profile.h"

// The profile screens' requests, each answered with its records: the screens never hold a reply.
// A failure to reach the server is thrown as ApiService's requests throw it.
namespace profile {

// The saved addresses; loudly: a reply that says it failed throws rather than reading as none.
QCoro::Task<QList<Address>> fetchAddresses(bool loudly = false);

// Throw FormatException when the reply's list is not a list of objects.
QCoro::Task<GroupsReply> fetchGroups();
QCoro::Task<ApprovalsReply> fetchApprovals();

QCoro::Task<PasswordChangeAnswer> changePassword(QString token, QString currentPassword, QString newPassword);

// A null description is sent as JSON null.
QCoro::Task<GroupAnswer> createGroup(QString description, QString name);
QCoro::Task<GroupAnswer> joinGroup(QString inviteCode);
// status: "approved" or "rejected".
QCoro::Task<GroupAnswer> answerApproval(qint64 groupId, qint64 approvalId, QString status);
QCoro::Task<GroupAnswer> deleteGroup(qint64 groupId);
QCoro::Task<GroupAnswer> leaveGroup(qint64 groupId);

}  // namespace profile
