#pragma once

// The drivers' bids on the order's auction: header, split notice, sort chips and one large card
// per bid. It lists the order sheet's bids as last loaded and never changes them.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "auction/values/auction_records.h"
#include "kit/sheet_icons.h"

#include "auction/auction_host.h"
class QVBoxLayout;

class BidsSheet : public QWidget {
    Q_OBJECT
public:
    BidsSheet(AuctionHost* order, bool dark, QWidget* parent = nullptr);

    QString sortKey() const { return m_sortKey; }
    bool ascending() const { return m_ascending; }
    // Applies a new sort and redraws.
    void setSort(const QString& key, bool ascending);
    void rebuild();

    // A chip: tapping the chip of the current key flips the direction; another key starts
    // descending for rating and deliveries (best first), ascending for price.
    QWidget* buildSortChip(const QString& label, const QString& key, SheetIcon icon);
    QWidget* buildBidCardExpanded(const auction::Bid& bid, bool first, int position);

private:
    QWidget* buildSplitNotice();

    AuctionHostPtr m_order;
    bool m_dark;
    QString m_sortKey = QStringLiteral("price");
    bool m_ascending = true;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_body = nullptr;
};
