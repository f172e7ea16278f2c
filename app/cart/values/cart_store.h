#pragma once

#include <QObject>
#include <QStringList>

#include "cart/values/cart_line.h"

// The signed-in buyer's cart: how many items it holds as the server last counted them (or as the
// device remembered them when the server did not answer), and its lines as the cart sheet last
// read them. The one place that changes either, after the server's answer; the badge follows
// countChanged, the cart sheet follows linesChanged.
class CartStore : public QObject {
    Q_OBJECT
public:
    explicit CartStore(QObject* parent = nullptr);
    ~CartStore() override;

    // The store of the home page that lives now (none without one).
    static CartStore* current();

    int count() const { return m_count; }
    // Negative counts read as none. Says so only when the count differs.
    void setCount(int count);
    // No count and no lines (a buyer who signed out).
    void clear();

    const cart::CartLines& lines() const { return m_lines; }
    // The line with this id (CartLine::id), or none.
    const cart::CartLine* line(const QString& id) const;

    // The lines of a cart reply, in the server's order. Tells the lines that came, went or
    // changed, and those that moved.
    void setLines(cart::CartLines lines);
    // A line the server took: appended, or its quantity added to the line of the same id. Only
    // to lines a reply gave: before one (or after clear) the store holds no cart to add to.
    void addLine(const cart::CartLine& line);
    // A quantity the server took (above zero).
    void updateQuantity(const QString& id, double quantity);
    // A line the server removed.
    void removeLine(const QString& id);
    // The server emptied the cart.
    void clearLines();

signals:
    void countChanged(int count);
    // The ids of the lines that changed; the list holds what lines() holds now.
    void linesChanged(const QStringList& ids);

private:
    int m_count = 0;
    cart::CartLines m_lines;
    bool m_linesRead = false;   // a reply gave the lines
};
