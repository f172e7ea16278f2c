/*
 * Builds the sheets the orders page opens over itself: one picks a month, one picks the sort and
 * the awaiting filter, and three report the payment sync as running, finished or failed. Each
 * constructor reads the current state once and lays out its whole widget tree, so an open sheet
 * does not follow later changes. A tapped row hands its value to OrdersViews, which keeps the
 * choice and announces the change, and then asks NuvexBottomSheet to hide the sheet. The sync
 * sheets know nothing of OrdersViews; they get their reply, message and callback from whoever
 * opens them. Tap handlers hold QPointers, because they can run when the sheet or the views object
 * is already gone.
 */
#include "orders/orders_page_sheets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "orders/order_card.h"
#include "orders/order_card_icons.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "orders/orders_views.h"
#include "services/record_readers.h"
#include "toolkit/painting.h"

namespace {
toolkit::TextStyle textStyle(qreal size, int weight, std::optional<qreal> letterSpacing = std::nullopt) {
    return toolkit::TextStyle{size, weight, letterSpacing, 0};
}

// An icon drawn in the ink, or in a fixed colour.
class SheetIcon : public QWidget {
public:
    SheetIcon(OrderIcon icon, qreal size, std::optional<QColor> color, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
        setFixedSize(int(size), int(size));
        // Lets the mouse through to the widget underneath, so a press on an icon inside a row
        // counts as a press on the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The ink is looked up at each paint and not stored, so an icon without a fixed colour
        // follows a theme change at its next repaint.
        paintOrderIcon(p, QRectF(rect()), m_size, m_icon, m_color.value_or(NuvexTheme::textColor(this)));
    }

private:
    OrderIcon m_icon;
    qreal m_size;
    std::optional<QColor> m_color;
};

// A 1 px line in the ink at 10 %.
class ThinDivider : public QWidget {
public:
    explicit ThinDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), NuvexTheme::withOpacity(NuvexTheme::textColor(this), 0.1));
    }
};

// Icon, 12 px and a title at 28 px extra bold.
QHBoxLayout* headerRow(OrderIcon icon, const QString& title, QWidget* parent) {
    // The layout has no parent yet; the caller must add it to its own column, which then owns it.
    // The widgets already belong to parent. Stretch 1 gives the title all the width the icon
    // leaves.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new SheetIcon(icon, 32, std::nullopt, parent));
    row->addWidget(new OrdersText(title, textStyle(28, 800, -0.5), OrdersText::ink(), parent), 1);
    return row;
}

QColor checkGreen() { return OrderCard::green(); }

// Equal stretches on both sides keep the child in the middle at its own width. The child is moved
// under the new row, so it may arrive without a parent, as the loading indicator does, and is
// deleted with the row.
QWidget* centred(QWidget* child, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    child->setParent(row);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

// A count of the sync as text; a reply without a number (the rate-limited answer) shows a dash.
QString countText(const std::optional<qint64>& count) {
    // Only a missing count gives the dash; a count of 0 is a real answer and prints as "0".
    return count ? QString::number(*count) : QStringLiteral("–");
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Month sheet

OrdersMonthSheet::OrdersMonthSheet(OrdersViews* views, bool dark, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(dark)
    setObjectName(QStringLiteral("OrdersMonthSheet"));
    // The sheet is created without a parent and before it is shown, so its language is taken from
    // the widget the page lives in. The sheet itself is only the fallback.
    const AppLocalizations& l10n = AppLocalizations::of(views && views->context() ? views->context() : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(0);
    setWindowTitle(l10n.selectMonth());   // its tab's name
    column->addLayout(headerRow(OrderIcon::Calendar, l10n.selectMonth(), this));
    column->addSpacing(16);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list holds thirteen rows, "all" and twelve months, so it scrolls inside a fixed height
    // and does not stretch the sheet.
    area->setFixedHeight(300);
    area->viewport()->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(area);
    auto* list = new QWidget(area);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Each pair is the text shown and the value stored. The value must be spelled exactly as
    // ordersMonth() returns it ("all" or a key such as "2025-03"), or the chosen row is not
    // recognised below.
    QList<std::pair<QString, QString>> options{{l10n.allMonths(), QStringLiteral("all")}};
    options += views->recentOrderMonths();
    QPointer<OrdersViews> guard = views;
    for (const auto& [label, value] : options) {
        const bool chosen = value == views->ordersMonth();
        // The row is appended further down, so the present size is the index it will get: with two
        // rows already there, the third option gives 2. If no option matches, for instance when
        // the chosen month has dropped out of the last twelve, m_checked stays -1.
        if (chosen)
            m_checked = int(m_rows.size());
        NuvexListTileParams params;
        params.title = label;
        params.trailing = chosen ? new SheetIcon(OrderIcon::CheckCircleFilled, 22, checkGreen(), list) : nullptr;
        QPointer<QWidget> sheet = this;
        // The lambda outlives this constructor, while value is only a view into the local options
        // list, so the text is copied first.
        const QString chosenValue = value;
        // The choice goes out first and makes OrdersViews emit changed(), so its listeners run
        // before the sheet hides. The sheet pointer is therefore tested after that call and not
        // before it.
        params.onTap = [guard, sheet, chosenValue] {
            if (guard)
                guard->chooseOrdersMonth(chosenValue);
            if (sheet)
                NuvexBottomSheet::hide(sheet);
        };
        auto* row = new NuvexListTile(params, list);
        m_rows << row;
        m_values << value;
        rows->addWidget(row);
    }
    rows->addStretch(1);
    // QScrollArea needs the widget's layout to be in place before setWidget(); a layout added
    // later would leave the list invisible.
    area->setWidget(list);
    column->addWidget(area);
    column->addSpacing(16);
    column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
// Sort sheet

OrdersSortSheet::OrdersSortSheet(OrdersViews* views, bool dark, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(dark)
    setObjectName(QStringLiteral("OrdersSortSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(views && views->context() ? views->context() : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    setWindowTitle(l10n.sortOrders());   // its tab's name
    column->addLayout(headerRow(OrderIcon::SortArrows, l10n.sortOrders(), this));
    column->addSpacing(16);
    struct Option {
        QString label;
        QString value;
        OrderIcon icon;
    };
    // These values are compared as plain text in OrdersViews::sortRefsByOption(), so a new row
    // needs a matching branch there. That method also knows "date_asc" and "price_asc", which have
    // no row here; with one of those set, no row is checked and m_checked stays -1.
    const QList<Option> options{{l10n.newestFirst(), QStringLiteral("date_desc"), OrderIcon::Clock},
                                {l10n.highestPrice(), QStringLiteral("price_desc"), OrderIcon::ChartSquare},
                                {l10n.byStatus(), QStringLiteral("status"), OrderIcon::Flag}};
    QPointer<OrdersViews> guard = views;
    QPointer<QWidget> sheet = this;
    for (const Option& option : options) {
        const bool chosen = option.value == views->ordersSortOption();
        if (chosen)
            m_checked = int(m_rows.size());
        NuvexListTileParams params;
        params.title = option.label;
        params.leading = new SheetIcon(option.icon, 20, std::nullopt, this);
        params.trailing = chosen ? new SheetIcon(OrderIcon::CheckCircleFilled, 22, checkGreen(), this) : nullptr;
        const QString value = option.value;
        params.onTap = [guard, sheet, value] {
            if (guard)
                guard->chooseOrdersSortOption(value);
            if (sheet)
                NuvexBottomSheet::hide(sheet);
        };
        params.padding = QMarginsF(12, 12, 12, 12);
        auto* row = new NuvexListTile(params, this);
        m_rows << row;
        m_values << option.value;
        column->addWidget(row);
    }
    // The line parts the sort rows, where one choice replaces another, from the awaiting row,
    // which is switched on and off by itself.
    column->addSpacing(12);
    column->addWidget(new ThinDivider(this));
    column->addSpacing(12);
    const bool awaiting = views->showAwaitingOnly();
    const QColor orange = OrderCard::orange();
    NuvexListTileParams params;
    params.title = l10n.showAwaitingOnly();
    // Without a colour the hourglass falls back to the ink, so orange appears only while the
    // filter is on.
    params.leading = new SheetIcon(OrderIcon::Hourglass, 20, awaiting ? std::optional<QColor>(orange) : std::nullopt, this);
    params.trailing = awaiting ? new SheetIcon(OrderIcon::CheckCircleFilled, 22, orange, this) : nullptr;
    // This flips the state OrdersViews has at the moment of the tap, not the one read when the
    // sheet was built.
    params.onTap = [guard, sheet] {
        if (guard)
            guard->toggleAwaitingOnly();
        if (sheet)
            NuvexBottomSheet::hide(sheet);
    };
    params.padding = QMarginsF(12, 12, 12, 12);
    // Only the active filter gets the orange title and the tint behind it; otherwise the tile
    // keeps its own default colours.
    if (awaiting) {
        params.titleColor = orange;
        params.backgroundColor = NuvexTheme::withOpacity(orange, 0.1);
        params.borderRadius = NuvexBorderRadius::circular(12);
    }
    // Kept outside m_rows, so that sortRows(), values() and checkedRow() share one index over the
    // sort options alone.
    m_awaiting = new NuvexListTile(params, this);
    column->addWidget(m_awaiting);
    column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
// Sync sheets

OrdersSyncProgressSheet::OrdersSyncProgressSheet(bool dark, QWidget* parent) : QWidget(parent) {
    Q_UNUSED(dark)
    setObjectName(QStringLiteral("OrdersSyncProgressSheet"));
    // No page object is passed to the sync sheets, so they use the application's current language.
    const AppLocalizations& l10n = AppLocalizations::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(0);
    // The sheet offers no button and never hides itself; the code that started the sync has to
    // close it. The indicator is created without a parent and gets one in centred().
    column->addWidget(centred(new GranivoLoadingIndicator(80), this));
    column->addSpacing(20);
    column->addWidget(new OrdersText(l10n.syncingWithStripe(), textStyle(16, 600), OrdersText::ink(), this, true, Qt::AlignHCenter));
    column->addSpacing(8);
    column->addWidget(
        new OrdersText(l10n.checkingPaymentStatuses(), textStyle(14, 400), OrdersText::hint(0.55), this, true, Qt::AlignHCenter));
    column->addSpacing(20);
    column->addStretch(1);
}

OrdersSyncResultSheet::OrdersSyncResultSheet(bool dark, const orders::SyncResult& reply, std::function<void()> onOk,
                                             QWidget* parent)
    : QWidget(parent) {
    Q_UNUSED(dark)
    setObjectName(QStringLiteral("OrdersSyncResultSheet"));
    const AppLocalizations& l10n = AppLocalizations::current();
    // A missing count is treated as 0 here but shown as a dash below. So 3 gives the green check
    // and "3", 0 gives the blue icon and "0", and no number gives the blue icon and "–".
    m_updates = reply.updated.value_or(0) > 0;
    // The general sentence stands in only when the reply has no message at all; a message that is
    // present but empty is kept as it is.
    m_message = reply.message.value_or(l10n.synchronizationCompleted());
    m_updated = countText(reply.updated);
    m_total = countText(reply.total);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    // The message can be of any length, so the whole content, button included, sits in a scroll
    // area and stays reachable when the sheet's height is limited.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(area);
    auto* content = new QWidget(area);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(centred(new SheetIcon(m_updates ? OrderIcon::CheckCircle : OrderIcon::Info, 48,
                                            m_updates ? OrderCard::green() : OrderCard::blue(), content),
                              content));
    column->addSpacing(16);
    column->addWidget(new OrdersText(l10n.syncComplete(), textStyle(20, 700), OrdersText::ink(), content, true, Qt::AlignHCenter));
    column->addSpacing(8);
    column->addWidget(new OrdersText(m_message, textStyle(14, 400), OrdersText::hint(0.55), content, true, Qt::AlignHCenter));
    column->addSpacing(16);

    // The counts in a tinted box.
    class CountsBox : public QWidget {
    public:
        // A class declared inside a function cannot carry Q_OBJECT, so this box can have no
        // signals or slots of its own. It only needs to paint.
        explicit CountsBox(QWidget* parent) : QWidget(parent) {}

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            toolkit::fillRoundedRect(p, QRectF(rect()), 25, NuvexTheme::withOpacity(NuvexTheme::textColor(this), 0.05));
        }
    };
    auto* box = new CountsBox(content);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    // Returns the row and its number label. The labels belong to box at once, but the row layout
    // has no owner until the caller adds it to rows. The stretch on the label pushes the number to
    // the right edge.
    const auto countRow = [box](const QString& label, const QString& value, OrdersText::Tone tone) {
        auto* row = new QHBoxLayout;
        row->addWidget(new OrdersText(label, textStyle(14, 400), OrdersText::ink(), box), 1);
        auto* number = new OrdersText(value, textStyle(14, 600), std::move(tone), box, false, Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(number);
        return std::pair{row, number};
    };
    auto [updatedRow, updatedLabel] =
        countRow(l10n.ordersUpdated(), m_updated, m_updates ? OrdersText::fixed(OrderCard::green()) : OrdersText::ink());
    // Kept so that updatedColor() can report the colour; the number label of the total row is not
    // needed later and is dropped.
    m_updatedLabel = updatedLabel;
    rows->addLayout(updatedRow);
    rows->addLayout(countRow(l10n.totalChecked(), m_total, OrdersText::ink()).first);
    column->addWidget(box);
    column->addSpacing(20);
    QPointer<QWidget> sheet = this;
    // The sheet is hidden before onOk runs, so the page is redrawn after the sheet was told to
    // close. onOk is held by copy, runs even if the sheet is gone, and may be empty. The named
    // fields must stay in the order NuvexButton's parameter struct declares them.
    m_ok = new NuvexButton({.label = l10n.ok(),
                            .onPressed = [sheet, onOk] {
                                if (sheet)
                                    NuvexBottomSheet::hide(sheet);
                                if (onOk)
                                    onOk();
                            },
                            .backgroundColor = OrderCard::blue(),
                            .foregroundColor = QColor(Qt::white),
                            .width = NuvexButton::unboundedWidth,
                            .height = 48},
                           content);
    column->addWidget(m_ok);
    column->addSpacing(16);
    column->addStretch(1);
    area->setWidget(content);
    outer->addWidget(area);
}

// The member is a plain QWidget pointer so the header need not know OrdersText. The cast is
// unchecked and holds only because the constructor stores nothing but an OrdersText there.
QColor OrdersSyncResultSheet::updatedColor() const {
    return static_cast<OrdersText*>(m_updatedLabel)->color();
}

// The argument is moved into m_message, so the body must read the member; the parameter no longer
// holds the text by then.
OrdersSyncFailedSheet::OrdersSyncFailedSheet(bool dark, QString message, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)) {
    Q_UNUSED(dark)
    setObjectName(QStringLiteral("OrdersSyncFailedSheet"));
    const AppLocalizations& l10n = AppLocalizations::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(area);
    auto* content = new QWidget(area);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(centred(new SheetIcon(OrderIcon::ErrorCircle, 48, OrderCard::red(), content), content));
    column->addSpacing(16);
    column->addWidget(new OrdersText(l10n.syncFailed(), textStyle(20, 700), OrdersText::ink(), content, true, Qt::AlignHCenter));
    column->addSpacing(8);
    column->addWidget(new OrdersText(m_message, textStyle(14, 400), OrdersText::hint(0.55), content, true, Qt::AlignHCenter));
    column->addSpacing(20);
    QPointer<QWidget> sheet = this;
    // Unlike the result sheet, this one has no callback: a failed sync brought nothing to redraw,
    // so OK only hides it.
    m_ok = new NuvexButton({.label = l10n.ok(),
                            .onPressed = [sheet] {
                                if (sheet)
                                    NuvexBottomSheet::hide(sheet);
                            },
                            .width = NuvexButton::unboundedWidth,
                            .height = 48},
                           content);
    column->addWidget(m_ok);
    column->addSpacing(16);
    column->addStretch(1);
    area->setWidget(content);
    outer->addWidget(area);
}
