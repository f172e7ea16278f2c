#pragma once
// Small helpers and data-row types that tests of several areas use. They live here, once, so that
// tests compiled together in one program's batch share one definition instead of clashing.
#include <QJsonDocument>
#include <QLabel>
#include <QMetaType>
#include <QVariantMap>
#include <QWidget>

#include <initializer_list>
#include <optional>
#include <utility>

namespace testfx {

// A JSON text as the map a reply reader takes.
inline QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).toVariant().toMap(); }

// A map from key-value pairs: obj({{"id", 1}, {"name", "Anna"}}).
inline QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}

// The text of the label named `name` under `in`, or an empty text when there is none.
inline QString labelText(QWidget* in, const QString& name) {
    auto* l = in ? in->findChild<QLabel*>(name) : nullptr;
    return l ? l->text() : QString();
}

} // namespace testfx

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<quint32>)
