#pragma once

#include <functional>

#include <QDateTime>
#include <QString>
#include <QList>

#include "orders/values/order_record.h"

class QWidget;

// What the Orders page and its sheets ask of the shell that shows them: where their sheets
// open, who is signed in, the clock, and the order's own sheet. The home page provides it.
class OrdersShell {
public:
    virtual ~OrdersShell() = default;

    // The widget the sheets open over and take their language from; none once it is gone.
    virtual QWidget* sheetContext() const = 0;
    virtual bool isSignedIn() const = 0;
    // The signed-in user's name as the account spells it, empty without one.
    virtual QString accountName() const = 0;
    virtual QDateTime currentTime() const = 0;
    // Opens the sheet of the order the orders store holds, with its split family as the list
    // shows it; onOrderUpdated runs after a change made there.
    virtual void openOrderDetails(qint64 orderId, const QList<orders::SplitMember>& splitFamily,
                                  std::function<void()> onOrderUpdated) = 0;
};
