#pragma once

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "cart/values/cart_line.h"
#include "cart/values/cart_lines.h"
#include "services/api_service.h"

namespace cart {
// The server refused a change of the cart: its sentence when it sent one, else no text.
class ChangeRefused : public ApiException {
public:
    explicit ChangeRefused(const QString& sentence) : ApiException(sentence, 200, !sentence.isEmpty()) {}
    bool withoutSentence() const { return text().isEmpty(); }
};
}  // namespace cart

// The signed-in buyer's cart: how many items it holds as the server last counted them (or as the
// device remembered them when the server did not answer), and its lines as the cart sheet last
// read them. The one place that changes either, after the server's answer; the badge follows
// countChanged, the cart sheet follows linesChanged. Loads the cart and sends its changes: the
// replies are read here, once, into the lines.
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
    // A reply has given the lines (before one, lines() holds no cart to follow).
    bool linesRead() const { return m_linesRead; }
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
    // Lines that left the cart because they were ordered: removed as removeLine does; linesOrdered
    // tells the views that still show them (another checkout of them) why, before linesChanged.
    void markOrdered(const QStringList& ids);

    // Reads the server cart into the lines: each entry with its product's record. A line whose
    // product is gone (or lacks the line's variant) is removed from the server cart and the cart
    // read again, at most maxDropReloads times in a row; a line whose product did not load keeps
    // what the entry holds. A failure throws and leaves the lines as they were; refusedText is
    // the refusal's sentence when the server gives none. A read overtaken by a later one leaves
    // the lines too, and one whose lines changed after its cart reply reads the cart again.
    QCoro::Task<void> load(cart::LineTexts texts, QString refusedText);
    // The server's change of a line's quantity (in hundredths, above zero), of a line's removal
    // and of the whole cart's; what it took goes to the lines. A refusal throws ChangeRefused,
    // a failure its own.
    QCoro::Task<void> sendQuantity(qint64 productId, qint64 quantityHundredths, qint64 variantIdx);
    QCoro::Task<void> sendRemoval(qint64 productId, qint64 variantIdx);
    QCoro::Task<void> sendClear();

    // Reloads after dropping unknown products stop after this many rounds in a row, so that a
    // line whose removal keeps failing cannot reload forever.
    static constexpr int maxDropReloads = 3;

signals:
    void countChanged(int count);
    // The ids of the lines that changed; the list holds what lines() holds now.
    void linesChanged(const QStringList& ids);
    // These lines were ordered; lines() no longer holds them, linesChanged follows.
    void linesOrdered(const QStringList& ids);

private:
    int m_count = 0;
    cart::CartLines m_lines;
    bool m_linesRead = false;   // a reply gave the lines
    quint64 m_loadsStarted = 0;
    quint64 m_changes = 0;      // changes of the lines other than a read
};
