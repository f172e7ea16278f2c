/*
 * Finds the day of a creation time: "2024-05-01T23:30:00-02:00" is 01:30 UTC the next morning, so
 * it gives 2 May. Text that cannot be read gives an invalid date.
 */
#include "payments/values/payment_records.h"

#include <QDateTime>

#include "services/record_readers.h"

namespace payments {

QDate WalletTransaction::dayOf(const QVariant& createdAt) {
    const std::optional<QString> text = records::textOf(createdAt);
    if (!text)
        return {};
    QString t = text->trimmed();
    if (t.size() > 10 && t[10] == u' ')
        t[10] = u'T';
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (dt.isValid())
        return dt.timeSpec() == Qt::LocalTime ? dt.date() : dt.toUTC().date();
    return QDate::fromString(t, Qt::ISODate);
}

}  // namespace payments
