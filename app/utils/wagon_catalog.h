#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The 13 canonical truck body types in catalogue order.
const QStringList& canonicalWagonTypeIds();

// Canonical id for a known identifier (aliases included), the trimmed lower-cased identifier
// for an unknown one, "" for none or blanks.
QString normalizeWagonTypeId(const std::optional<QString>& value);
// English label: the catalogue's for a canonical id, else built from the identifier's words.
QString wagonLabelFromType(const std::optional<QString>& value);
