#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "orders/values/order_actions.h"

class OrdersViews;
class NuvexButton;
class NuvexListTile;

// "Select Month": All Months and the last twelve calendar months; the chosen one has a green check.
class OrdersMonthSheet : public QWidget {
    Q_OBJECT
public:
    OrdersMonthSheet(OrdersViews* views, bool dark, QWidget* parent = nullptr);
    QList<NuvexListTile*> rows() const { return m_rows; }
    QStringList values() const { return m_values; }
    int checkedRow() const { return m_checked; }

private:
    QList<NuvexListTile*> m_rows;
    QStringList m_values;
    int m_checked = -1;
};

// "Sort Orders": newest first, highest price, by status, and the awaiting-only switch row.
class OrdersSortSheet : public QWidget {
    Q_OBJECT
public:
    OrdersSortSheet(OrdersViews* views, bool dark, QWidget* parent = nullptr);
    QList<NuvexListTile*> sortRows() const { return m_rows; }
    QStringList values() const { return m_values; }
    int checkedRow() const { return m_checked; }
    NuvexListTile* awaitingRow() const { return m_awaiting; }

private:
    QList<NuvexListTile*> m_rows;
    QStringList m_values;
    int m_checked = -1;
    NuvexListTile* m_awaiting = nullptr;
};

// Shown while the backend checks the payment states; only code closes it.
class OrdersSyncProgressSheet : public QWidget {
    Q_OBJECT
public:
    explicit OrdersSyncProgressSheet(bool dark, QWidget* parent = nullptr);
};

// The counts of a finished check; OK closes it and redraws the page.
class OrdersSyncResultSheet : public QWidget {
    Q_OBJECT
public:
    OrdersSyncResultSheet(bool dark, const orders::SyncResult& reply, std::function<void()> onOk, QWidget* parent = nullptr);
    bool showsUpdates() const { return m_updates; }   // green check, else blue information icon
    QString messageText() const { return m_message; }
    QString updatedText() const { return m_updated; }
    QString totalText() const { return m_total; }
    QColor updatedColor() const;
    NuvexButton* okButton() const { return m_ok; }

private:
    bool m_updates = false;
    QString m_message, m_updated, m_total;
    NuvexButton* m_ok = nullptr;
    QWidget* m_updatedLabel = nullptr;
};

// Why the check failed; OK closes it.
class OrdersSyncFailedSheet : public QWidget {
    Q_OBJECT
public:
    OrdersSyncFailedSheet(bool dark, QString message, QWidget* parent = nullptr);
    QString messageText() const { return m_message; }
    NuvexButton* okButton() const { return m_ok; }

private:
    QString m_message;
    NuvexButton* m_ok = nullptr;
};
