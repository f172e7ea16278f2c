#pragma once

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "payments/values/payment_records.h"
#include "utils/money.h"

// The signed-in user's orders as read-only cards: number, total, status chip, date, first items.
class TransactionHistoryModal {
public:
    // Opens the history on the root navigator inside a box of boxHeight px; resolves when it
    // closes. numberFormat is "de" or "en".
    static QCoro::Task<void> open(QWidget* context, QString numberFormat, double boxHeight);
};

class TransactionHistoryModalState : public QWidget {
    Q_OBJECT
public:
    explicit TransactionHistoryModalState(QString numberFormat, QWidget* parent = nullptr);

    const QString numberFormat;
    QList<payments::HistoryOrder> orders;
    bool loading = true;
    // The last load failed: the sentence its view shows where the orders would be.
    std::optional<QString> loadFailure;

    QCoro::Task<void> loadOrders();

    struct StatusChip {
        QString label;
        QColor color;
    };
    // The status as the other screens name it; a cancelled order whose payment went back reads
    // "Refunded".
    StatusChip statusChip(const QString& status, const QString& paymentStatus = {}) const;
    // "Today, 09:05", "Yesterday, 09:05" or the date in the user's pattern and the time; a text
    // that is no ISO 8601 date is returned unchanged.
    QString formatDate(const QString& text) const;
    QString formatCurrency(const Money& amount) const;
    static QByteArray decodeBase64Image(const QString& text);
    // The date line's source: created_at, else order_date, else now.
    static QString orderDateText(const payments::HistoryOrder& order);
    // Replaces the clock of formatDate (tests); nullptr restores it.
    static void setClockForTesting(std::function<QDateTime()> now);

    QWidget* buildLoadingState();
    QWidget* buildEmptyState();
    QWidget* buildLoadFailure();
    QWidget* buildOrderItem(const payments::HistoryOrder& order, bool dark);

    QWidget* body() const { return m_body; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* buildItemRow(const payments::HistoryItem& item, QWidget* parent);

    bool m_setUp = false;
    QWidget* m_body = nullptr;
};
