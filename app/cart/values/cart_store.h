#pragma once

#include <QObject>

// The cart as the shell shows it: how many items the signed-in buyer's cart holds, as the server
// last counted them (or as the device remembered them when the server did not answer). The one
// place that changes the count; the badge and the tabs follow countChanged.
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
    void clear() { setCount(0); }

signals:
    void countChanged(int count);

private:
    int m_count = 0;
};
