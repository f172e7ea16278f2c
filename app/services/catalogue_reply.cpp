/*
 * Judges a parsed reply by its members beside the product list, so that well-formed JSON can still
 * count as a failed load.
 */
#include "services/catalogue_reply.h"

namespace catalogue {

std::optional<bool> successOf(const Snapshot& snapshot) {
    const auto it = snapshot.rest.constFind(QStringLiteral("success"));
    if (it == snapshot.rest.constEnd())
        return std::nullopt;
    return *it == QVariant(true);
}

std::optional<failures::LoadFailure> shapeFailureOf(const Snapshot& snapshot) {
    const std::optional<bool> success = successOf(snapshot);
    const bool notAList = !snapshot.listed && snapshot.rest.contains(QStringLiteral("products"));
    // A missing success counts as true, so {"products": []} passes and {"success": false} does
    // not.
    if (success.value_or(true) && !notAList)
        return std::nullopt;
    const QVariant message = snapshot.rest.value(QStringLiteral("message"));
    return failures::wrongShape(message.typeId() == QMetaType::QString ? message.toString() : QString());
}

}  // namespace catalogue
