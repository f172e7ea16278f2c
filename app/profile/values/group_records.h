#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "profile/values/sent_forms.h"
#include "utils/money.h"

// The purchasing group sheet's records, read once from the backend's replies at the API seam
// (services/profile_api.cpp).
namespace profile {

// The user's purchasing group (GET /groups, the first of groups).
struct Group {
    SentInteger id;
    QString name;                         // text form of name; empty when absent
    std::optional<QString> description;   // a JSON text only
    QString inviteCode;
    QString ownerUsername;
    QString myRole;                       // "admin" only as a JSON text
    std::optional<qint64> memberCount;    // integer or integer text
    SentInteger pendingApprovals;         // the answer's decrement takes only a JSON integer
    QString createdAt;                    // text form of created_at
    QString imageUrl;
    bool requiresMyApproval = false;      // i_require_approval: true or 1
    bool canApprove = false;              // i_can_approve
    bool approvalForAll = false;          // require_approval_for_all
    std::optional<Money> approvalThreshold;   // none when absent, null or not an amount

    static Group read(const QVariant& value);
    bool isAdmin() const { return myRole == QLatin1String("admin"); }
    bool operator==(const Group&) const = default;
};

// One line of a purchase asking for approval.
struct ApprovalItem {
    QString productName;   // text form; empty when absent
    QString quantity;      // text form as sent ("2.5"); "1" when absent
    bool operator==(const ApprovalItem&) const = default;
};

// A purchase waiting for the admin's answer (GET /groups/my-pending-approvals).
struct PurchaseApproval {
    SentInteger id;         // the answer takes only a JSON integer
    SentInteger groupId;    // group_id, likewise
    QString requesterFirstname;   // requester_firstname: a non-empty JSON text only
    QString requesterLastname;
    QString requesterUsername;    // text form
    std::optional<Money> totalAmount;    // a number or numeric text; none otherwise
    std::optional<Money> shippingCost;
    QList<ApprovalItem> items;           // cart_items

    static PurchaseApproval read(const QVariant& value);
    bool operator==(const PurchaseApproval&) const = default;
};

// The groups reply: success true and its groups (the first is the user's).
struct GroupsReply {
    bool ok = false;        // success reads as true (true, 1, or the text "true" or "1")
    QString message;        // message as text, when not ok
    QList<Group> groups;

    // Throws FormatException when groups is not a list of objects.
    static GroupsReply read(const QVariant& reply);
};

// The pending approvals reply.
struct ApprovalsReply {
    bool ok = false;        // as GroupsReply's
    QList<PurchaseApproval> approvals;

    // Throws FormatException when approvals is not a list of objects.
    static ApprovalsReply read(const QVariant& reply);
};

// Create, join, answer, delete and leave: did the server take it, and what it said.
struct GroupAnswer {
    bool ok = false;         // as GroupsReply's
    QString message;         // message as text (empty when none)
    Group group;             // the reply's group (read from an empty record when it names none)

    static GroupAnswer read(const QVariant& reply);
};

}  // namespace profile
