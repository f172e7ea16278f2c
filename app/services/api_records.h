#pragma once

#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

#include "services/product_record.h"
#include "services/public_user.h"
#include "signin/values/sign_in_records.h"

// ApiService's replies read into records where they arrive.
namespace api_records {

// The product's record, read as the catalogue reads it; none when the server says no or sends no
// product. Fails as ApiService::getProduct does.
QCoro::Task<catalogue::ProductPtr> product(qint64 productId);

// The member's public record; none when the lookup failed, the server said no or sent no user.
QCoro::Task<std::optional<users::PublicUser>> publicUser(QString username);

// The signed-in user's profile as read back.
struct ProfileAnswer {
    bool hasUser = false;                     // "user" is there (even as null)
    std::optional<signin::SignInUser> user;   // when "user" is an object
    bool userIsEmpty = true;                  // that object has no members
};

// The signed-in user's profile; none when the read failed (ApiService::getUserProfile).
// nameFromParts: a user without a name is named by the first and last name.
QCoro::Task<std::optional<ProfileAnswer>> profile(bool nameFromParts = false);

}  // namespace api_records
