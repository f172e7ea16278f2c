#include "services/catalogue_reply.h"

namespace catalogue {

std::optional<bool> successOf(const Snapshot& snapshot) {
    const auto it = snapshot.rest.constFind(QStringLiteral("success"));
    if (it == snapshot.rest.constEnd())
        return std::nullopt;
    return *it == QVariant(true);
}

}  // namespace catalogue
