#pragma once

#include <functional>
#include <initializer_list>
#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Readers for backend records (string-keyed maps of loosely typed JSON values). Each takes the
// keys in order of preference; a key whose value is JSON null counts as absent.
namespace records {

using Keys = std::initializer_list<QString>;

// Flags: Strict accepts true and the number 1; Lenient also the texts "1", "true" and "yes".
enum class FlagForms { Strict, Lenient };

bool isNull(const QVariant& value);   // invalid or JSON null
// The first present, non-null value, else an invalid QVariant.
QVariant value(const QVariantMap& record, Keys keys);
bool has(const QVariantMap& record, Keys keys);

// Text form of a scalar: text as is, integers in decimal, other numbers in shortest form,
// flags "true"/"false"; nullopt for null, lists and objects.
std::optional<QString> textOf(const QVariant& value);
std::optional<QString> optText(const QVariantMap& record, Keys keys);
QString text(const QVariantMap& record, Keys keys, const QString& fallback = {});

// A JSON number (integral or floating), not text and not a flag.
bool isNumber(const QVariant& value);

// Numbers given as JSON numbers or numeric text ("12", " 2.5 ").
std::optional<double> numberOf(const QVariant& value);
std::optional<double> optNumber(const QVariantMap& record, Keys keys);
double number(const QVariantMap& record, Keys keys, double fallback = 0);

// Integers (ids, counts) given as integral numbers or integer text ("17", "17.0").
std::optional<qint64> integerOf(const QVariant& value);
std::optional<qint64> optInteger(const QVariantMap& record, Keys keys);
qint64 integer(const QVariantMap& record, Keys keys, qint64 fallback = 0);

bool flagOf(const QVariant& value, FlagForms forms = FlagForms::Strict);
bool flag(const QVariantMap& record, Keys keys, FlagForms forms = FlagForms::Strict);

QVariantList list(const QVariantMap& record, Keys keys);   // empty when absent or not a list
QVariantMap map(const QVariantMap& record, Keys keys);     // empty when absent or not an object

// Parses JSON text straight into QVariant records (objects → QVariantMap, arrays →
// QVariantList, integers → qint64, other numbers → double, null → std::nullptr_t). Keys are
// shared between records, which keeps large catalogue replies small in memory. Returns false
// and sets error (with the byte offset) when the text is not one JSON value.
bool parseJson(const QByteArray& utf8, QVariant* out, QString* error);

// Reads a JSON list, or an object whose member listKey is a list, and hands each element of that
// list to each as soon as it is read (with its text in the document), so that a long list is never
// held whole. The object's other members go to rest (listKey too when it holds neither a list nor null); found
// tells whether there was such a list.
// Returns false and sets error when the text is not one JSON value or is neither an object nor a
// list.
bool forEachListItem(const QByteArray& utf8, const QString& listKey,
                     const std::function<void(QVariant&& item, QByteArrayView text)>& each, QVariantMap* rest,
                     bool* found, QString* error);

// As forEachListItem, but hands each element's text unread: the element is only told apart from
// the next (its brackets and strings followed), and each reads it and says whether it took it.
// Returns false when the text is no such document or each refused an element; error then says
// only that, as the document is meant to be read again by forEachListItem.
bool forEachListItemText(const QByteArray& utf8, const QString& listKey,
                         const std::function<bool(QByteArrayView text)>& each, QVariantMap* rest, bool* found,
                         QString* error);

}  // namespace records
