/*
 * Reads the common members of an action reply into one record. Only a real JSON flag counts as
 * success or refusal; with a 1, a text or nothing, both succeeded and refused stay false, so a
 * caller must not take "not succeeded" for "refused".
 */
#include "services/action_answer.h"

#include "services/record_readers.h"

ActionAnswer ActionAnswer::read(const QVariantMap& reply) {
    ActionAnswer a;
    const QVariant success = reply.value(QStringLiteral("success"));
    a.successIsFlag = success.typeId() == QMetaType::Bool;
    a.succeeded = a.successIsFlag && success.toBool();
    a.refused = a.successIsFlag && !success.toBool();
    a.message = records::text(reply, {QStringLiteral("message")});
    a.sentence = records::text(reply, {QStringLiteral("message"), QStringLiteral("error")});
    const QVariant favourite = reply.value(QStringLiteral("isFavorite"));
    if (favourite.typeId() == QMetaType::Bool)
        a.isFavorite = favourite.toBool();
    return a;
}
