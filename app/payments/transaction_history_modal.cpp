/*
 * Shows the user's past orders in a bottom sheet and loads them when the sheet first appears. The
 * body is one widget at a time, chosen by rebuild() from three shared fields: loading, loadFailure
 * and orders. loadOrders() sets those fields around the network call and then calls rebuild(), and
 * the failure view's retry button leads back into loadOrders(). A theme change only rebuilds the
 * body from the same fields and fetches nothing. Dates are compared with a clock shared by the
 * whole process, which tests can replace.
 */
#include "payments/transaction_history_modal.h"

#include <cmath>

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "toolkit/image_loader.h"
#include "payments/payment_methods_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "services/api_service.h"
#include "services/payments_api.h"
#include "services/record_readers.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"

namespace {

// Held in a function, so it is created on first use. It is empty until a test sets it, and an
// empty one makes now() read the system clock.
std::function<QDateTime()>& historyClock() {
    static std::function<QDateTime()> now;
    return now;
}

QDateTime now() { return historyClock() ? historyClock()() : QDateTime::currentDateTime(); }

// A text with "Z" or an offset is turned into local time; one without is local already.
std::optional<QDateTime> parseIso(const QString& raw) {
    QString t = raw.trimmed();
    // A space between date and time becomes the "T" of ISO 8601: "2024-05-01 09:05:00" turns into
    // "2024-05-01T09:05:00". The size check comes first because index 10 exists only in a text of
    // 11 characters or more.
    if (t.size() > 10 && t[10] == u' ')
        t[10] = u'T';
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        // The last attempt reads a date alone and places it at midnight local time. If this fails
        // as well, nullopt tells formatDate to show the raw text.
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid())
            return std::nullopt;
        return QDateTime(d, QTime(0, 0));
    }
    // A time with a zone ("Z" or an offset) is shown as the user's own wall time.
    if (dt.timeSpec() != Qt::LocalTime)
        return dt.toLocalTime();
    return dt;
}

// The 40 px round picture of an item: from memory, from the network, else a photo icon.
class ItemPicture : public QWidget {
public:
    // An empty source leaves the image null, and paintEvent then draws the photo icon. Pictures
    // are asked for at 80 by 80, twice the widget's side, so they have pixels to spare on dense
    // screens.
    ItemPicture(const QString& source, QWidget* parent) : QWidget(parent), m_source(source) {
        setFixedSize(40, 40);
        setObjectName(QStringLiteral("orderItemPicture"));
        if (source.isEmpty())
            return;
        // The picture itself is in the text here, either behind a "data:image" header or as bare
        // base64, so it is decoded on the spot and the loader is not involved.
        if (source.startsWith(QLatin1String("data:image")) || source.startsWith(QLatin1String("/9j/"))) {
            m_image = ImageLoader::decodeCovering(TransactionHistoryModalState::decodeBase64Image(source), QSize(80, 80));
            m_fromMemory = true;
            return;
        }
        ImageLoader* loader = ImageLoader::instance();
        const QSize size(80, 80);
        m_image = loader->cached(source, size);
        // A source that has already failed at this size is not requested again. The icon stays in
        // its place, and rebuilding the list does not repeat the request.
        if (m_image.isNull() && !loader->hasFailed(source, size)) {
            const QString key = ImageLoader::keyFor(source, size);
            // Connected before the request, so a load that finishes at once is not missed. The
            // signal is shared by all pictures, hence the comparison of keys, and passing this as
            // context ends the connection when the row is deleted.
            connect(loader, &ImageLoader::finished, this, [this, key, size](const QString& done) {
                if (done != key)
                    return;
                m_image = ImageLoader::instance()->cached(m_source, size);
                update();
            });
            loader->request(source, size);
        }
    }
    bool showsPicture() const { return !m_image.isNull(); }
    bool fromMemory() const { return m_fromMemory; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(QRectF(rect()));
        p.setClipPath(clip);
        if (!m_image.isNull()) {
            // The image is scaled to cover the circle and centered, and the clip cuts off the
            // rest. An 80 by 40 image in the 40 px widget stays 80 by 40 and is drawn from x =
            // -20.
            const QSize s = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), m_image);
            return;
        }
        p.fillRect(rect(), payui::ink(this, 0.08));
        paintPaymentIcon(p, QRectF(rect()), 20, PaymentIcon::Photo, payui::ink(this, 0.4));
    }

private:
    QString m_source;
    QImage m_image;
    bool m_fromMemory = false;
};

}  // namespace

// Builds the sheet's content and suspends until the sheet is closed. The format is taken by value
// and moved into the content, so it does not depend on the caller's string during the wait.
QCoro::Task<void> TransactionHistoryModal::open(QWidget* context, QString numberFormat, double boxHeight) {
    auto* sheet = new TransactionHistoryModalState(std::move(numberFormat));
    sheet->setMaximumHeight(int(boxHeight));
    NuvexSheetOptions options;
    options.maxHeight = boxHeight;
    options.sheetTitle = AppLocalizations::of(context).orderHistory();
    options.useRootNavigator = true;
    co_await NuvexBottomSheet::show(sheet, context, options);
}

void TransactionHistoryModalState::setClockForTesting(std::function<QDateTime()> n) { historyClock() = std::move(n); }

TransactionHistoryModalState::TransactionHistoryModalState(QString format, QWidget* parent)
    : QWidget(parent), numberFormat(std::move(format)) {
    setObjectName(QStringLiteral("transactionHistoryModal"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new payui::IconView(PaymentIcon::Document, 26, payui::ink(this), this));
    header->addWidget(payui::text(AppLocalizations::of(this).orderHistory(), 24, 800, payui::ink(this), this), 1);
    column->addLayout(header);
    // An empty placeholder: rebuild() swaps the new body for whatever m_body holds in the layout,
    // so something must be there before its first call.
    m_body = new QWidget(this);
    column->addWidget(m_body, 1);
    // loading starts as true, so this first call puts up the loading view before any request is
    // made.
    rebuild();
    // Labels and panels keep the colors they were built with, so the body has to be made anew when
    // the theme changes.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { rebuild(); });
}

// A widget can be shown many times, for example after being hidden, so the flag lets only the
// first show start a load. The returned task is not awaited; loadOrders() reports its outcome
// through the fields and rebuild().
void TransactionHistoryModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_setUp)
        return;
    m_setUp = true;
    loadOrders();
}

QCoro::Task<void> TransactionHistoryModalState::loadOrders() {
    // The sheet can be closed and deleted while the request is running. After the wait, self has
    // to be checked before a member is touched, both on the normal path and in the catch block.
    QPointer<TransactionHistoryModalState> self(this);
    // On the first load the loading view is already up, so this runs on a retry, where it replaces
    // the failure view.
    if (!loading) {
        loading = true;
        rebuild();
    }
    std::optional<QString> failure;
    try {
        auto request = payments::fetchOrderHistory();
        payments::HistoryReply reply = co_await std::move(request);
        if (!self)
            co_return;
        // A reply that arrived but was refused is treated like a thrown error: both end as one
        // sentence in failure.
        if (reply.ok)
            orders = std::move(reply.orders);
        else
            failure = payui::failureSentence(reply.failure);
    } catch (const std::exception& e) {
        // Logged before the check of self because it uses only the exception, so the error is
        // recorded even if the sheet is gone.
        qDebug().noquote() << "❌ Error loading order history:" << printableFailure(e);
        if (!self)
            co_return;
        failure = payui::failureSentence(e, this);
    }
    // "No Orders" only when the server listed none.
    loadFailure = failure;
    // Orders from an earlier load are dropped, so the fields never hold a failure together with a
    // list.
    if (failure)
        orders.clear();
    loading = false;
    rebuild();
}

// The order of the tests matters. During a retry loadFailure still holds the old sentence, and
// loading has to win over it; the empty state is reached only when nothing is loading, nothing
// failed and the list is empty.
void TransactionHistoryModalState::rebuild() {
    QWidget* next = nullptr;
    const bool dark = !NuvexTheme::isLight(this);
    if (loading) {
        next = buildLoadingState();
    } else if (loadFailure) {
        next = buildLoadFailure();
    } else if (!orders.isEmpty()) {
        auto* area = new QScrollArea;
        area->setObjectName(QStringLiteral("orderHistoryList"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        GranivoDesktopLayout::applyScrollPhysics(area, GranivoDesktopLayout::adaptiveScrollPhysics(this));
        DesktopScrollBehavior::apply(area);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 4, 8);
        column->setSpacing(12);
        for (const payments::HistoryOrder& o : std::as_const(orders)) {
            QWidget* card = buildOrderItem(o, dark);
            // buildOrderItem() returns a card without a parent, and this hands it to the list's
            // content, which then owns it.
            card->setParent(content);
            column->addWidget(card);
        }
        // Takes up the spare height, so a short list keeps its cards at the top instead of
        // spreading them out.
        column->addStretch(1);
        area->setWidget(content);
        area->viewport()->setAutoFillBackground(false);
        next = area;
    } else {
        next = buildEmptyState();
    }
    next->setParent(this);
    // The layout hands back the old widget's item, which is ours to delete.
    delete layout()->replaceWidget(m_body, next);
    // Hidden right away, because deleteLater() removes the old body only once control is back in
    // the event loop.
    m_body->hide();
    // The deletion must wait: a press on "Try Again" reaches this line through loadOrders(), while
    // the button inside the old body is still running its handler.
    m_body->deleteLater();
    m_body = next;
    m_body->show();
}

QWidget* TransactionHistoryModalState::buildLoadingState() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("orderHistoryLoading"));
    auto* l = new QVBoxLayout(box);
    l->addStretch(1);
    l->addWidget(new GranivoLoadingIndicator(80, box), 0, Qt::AlignCenter);
    l->addStretch(1);
    return box;
}

// The button's callback holds a QPointer, so a press does nothing once the sheet is gone.
// Otherwise it starts a full load again and lets the task run on its own.
QWidget* TransactionHistoryModalState::buildLoadFailure() {
    QPointer<TransactionHistoryModalState> self(this);
    return payui::loadFailure(AppLocalizations::of(this).errorLoadingOrders(), loadFailure.value_or(QString()),
                              [self] {
                                  if (self)
                                      self->loadOrders();
                              },
                              QStringLiteral("orderHistoryLoadFailed"));
}

QWidget* TransactionHistoryModalState::buildEmptyState() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("orderHistoryEmptyState"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(payui::iconTile(PaymentIcon::Bag, 80, 36, payui::ink(this, 0.5), payui::ink(this, 0.06), 22, box), 0,
                      Qt::AlignHCenter);
    column->addSpacing(14);
    QLabel* title = payui::text(l10n.noOrders(), 18, 800, payui::ink(this), box);
    title->setAlignment(Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("orderHistoryEmptyTitle"));
    column->addWidget(title);
    QLabel* hint = payui::text(l10n.yourOrderHistoryWillAppearHereWhenYouMake(), 14, 400, payui::ink(this, 0.55), box, true);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    column->addStretch(1);
    return box;
}

// ---------------------------------------------------------------------------------------------
// Readings

TransactionHistoryModalState::StatusChip TransactionHistoryModalState::statusChip(const QString& status,
                                                                                 const QString& paymentStatus) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Only status is lowercased, so "Shipped" and "shipped" give the same chip, while
    // paymentStatus has to be exactly "refunded" to count.
    const QString s = status.toLower();
    const QColor green(0x34, 0xC7, 0x59), blue(0x00, 0x7A, 0xFF), purple(0x58, 0x56, 0xD6), orange(0xFF, 0x95, 0x00),
        red(0xFF, 0x3B, 0x30);
    if (s == u"delivered" || s == u"completed") return {l10n.delivered(), green};
    if (s == u"accepted") return {l10n.accepted(), green};
    if (s == u"succeeded") return {l10n.paymentSuccessful(), green};
    if (s == u"shipped") return {l10n.shipped(), blue};
    if (s == u"picked_up") return {l10n.pickedUp(), blue};
    if (s == u"confirmed") return {l10n.confirmed(), purple};
    if (s == u"processing") return {l10n.processing(), orange};
    if (s == u"pending") return {l10n.pending(), orange};
    if (s == u"awaiting") return {l10n.awaitingPayment(), orange};
    if (s == u"buyer_check_in") return {l10n.driverArrived(), blue};
    // Has to stand before the plain cancelled case, which would otherwise catch these orders.
    // "canceled" with payment status "refunded" gives the purple refunded chip; with another
    // payment status it falls through to the red one.
    if (s == u"refunded" || ((s == u"cancelled" || s == u"canceled") && paymentStatus == u"refunded"))
        return {l10n.statusRefunded(), purple};
    if (s == u"cancelled" || s == u"canceled") return {l10n.cancelled(), red};
    if (s == u"failed") return {l10n.failed(), red};
    if (s == u"requires_payment_method") return {l10n.paymentRequired(), orange};
    if (s == u"requires_confirmation") return {l10n.confirmationRequired(), orange};
    if (s == u"requires_action") return {l10n.actionRequired(), orange};
    if (s == u"requires_capture") return {l10n.captureRequired(), orange};
    // A status not listed above is still shown, in gray, with its words split and capitalized:
    // "on_hold" reads "On Hold". Two underscores in a row give an empty part, which has no first
    // letter to change, hence the check.
    QStringList parts = status.split(u'_');
    for (QString& part : parts)
        if (!part.isEmpty())
            part[0] = part[0].toUpper();
    return {parts.join(u' '), QColor(0x8E, 0x8E, 0x93)};
}

QString TransactionHistoryModalState::formatDate(const QString& text) const {
    const std::optional<QDateTime> parsed = parseIso(text);
    if (!parsed)
        return text;
    // Today and the order's day are both cut to midnight, so the comparison looks at the day and
    // not at the hour. An order from 09:05 equals today even when the clock says 18:00.
    const QDateTime today(now().date(), QTime(0, 0));
    const QDateTime yesterday = today.addSecs(-86400);
    const QDateTime day(parsed->date(), QTime(0, 0));
    const QString time = parsed->time().toString(QStringLiteral("HH:mm"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (day == today)
        return l10n.todayAtTime(time);
    if (day == yesterday)
        return l10n.yesterdayAtTime(time);
    return MyApp::formatDateGlobally(parsed->date(), MyApp::getCurrentDateFormat()) + QStringLiteral(", ") + time;
}

// An empty format falls back to "en", so the money display gets a named format either way.
QString TransactionHistoryModalState::formatCurrency(const Money& amount) const {
    return MoneyDisplay::current().show(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QByteArray TransactionHistoryModalState::decodeBase64Image(const QString& text) {
    QString data = text;
    if (text.startsWith(QLatin1String("data:image"))) {
        const qsizetype comma = text.indexOf(u',');
        // Everything up to the first comma is the header and is dropped. A "data:image" text
        // without a comma has no data part and ends as an empty array.
        data = comma >= 0 ? text.mid(comma + 1) : QString();
    }
    // Decoding stops at the first invalid character and gives an empty array, so a damaged text
    // does not yield half a picture.
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Without a date the current time is written out as ISO text, so formatDate() can read it like a
// server's date. Both use the same clock, so such an order reads as today under a test clock as
// well.
QString TransactionHistoryModalState::orderDateText(const payments::HistoryOrder& order) {
    return order.placedAt.value_or(now().toString(Qt::ISODateWithMs));
}

// ---------------------------------------------------------------------------------------------
// Card

QWidget* TransactionHistoryModalState::buildItemRow(const payments::HistoryItem& item, QWidget* parent) {
    const QString name = item.name.value_or(AppLocalizations::of(this).unknownItem());
    const qint64 quantity = item.quantity;
    const QString& source = item.picture;
    // Logs where the picture came from and not the source, which for an inline picture can be a
    // very long base64 text.
    qDebug().noquote() << "🧾 Order item:" << name << "x" << quantity << "- picture from" << item.pictureKey;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("orderItemRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new ItemPicture(source, row));
    // "6 t × Winter Rye": the quantity in its unit, as the cart and the order sheet give it.
    const QString text = item.unit.isEmpty() ? QString::number(quantity) + QStringLiteral("× ") + name
                                             : QString::number(quantity) + u' ' + item.unit + QStringLiteral(" × ") + name;
    QLabel* label = payui::text(text, 13, 500, payui::ink(this, 0.8), row);
    label->setObjectName(QStringLiteral("orderItemText"));
    label->setToolTip(text);
    label->setMinimumWidth(60);
    // The label's wish for width is ignored, so a long name cannot widen the card. It is cut at
    // the space left over, down to 60 px, and the tooltip holds the full text.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(label, 1);
    return row;
}

// Stacks the card from top to bottom: number and total, then chip and date, then the first items.
// The card has no parent yet; the caller must give it one.
QWidget* TransactionHistoryModalState::buildOrderItem(const payments::HistoryOrder& order, bool dark) {
    Q_UNUSED(dark);
    auto* card = new payui::Panel(payui::ink(this, 0.04), payui::ink(this, 0.08), 16);
    card->setObjectName(QStringLiteral("orderHistoryCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    QLabel* number = payui::text(QStringLiteral("#") + order.number, 15, 700, payui::ink(this), card);
    number->setObjectName(QStringLiteral("orderNumber"));
    top->addWidget(number, 1);
    QLabel* total = payui::text(formatCurrency(order.total), 18, 800, payui::ink(this), card);
    total->setObjectName(QStringLiteral("orderTotal"));
    top->addWidget(total);
    column->addLayout(top);
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    const StatusChip chip = statusChip(order.status, order.paymentStatus);
    QColor tint = chip.color;
    // The chip's background is its own color at 8 percent, while the label keeps the full color.
    // chip.color itself stays unchanged for the label and the property below.
    tint.setAlphaF(0.08f);
    // The radius is far above half the chip's height, and Panel limits it to that half, which
    // makes the ends fully round.
    auto* chipBox = new payui::Panel(tint, Qt::transparent, 100, card);
    chipBox->setObjectName(QStringLiteral("orderStatusChip"));
    chipBox->setProperty("chipColor", chip.color);
    auto* chipLine = new QHBoxLayout(chipBox);
    chipLine->setContentsMargins(10, 4, 10, 4);
    QLabel* chipLabel = payui::text(chip.label, 12, 700, chip.color, chipBox);
    chipLabel->setObjectName(QStringLiteral("orderStatusLabel"));
    chipLine->addWidget(chipLabel);
    second->addWidget(chipBox);
    QLabel* date = payui::text(formatDate(orderDateText(order)), 12, 500, payui::ink(this, 0.5), card);
    date->setObjectName(QStringLiteral("orderDate"));
    second->addWidget(date, 1);
    column->addLayout(second);
    const QList<payments::HistoryItem>& items = order.items;
    // At most two items get a row, and the rest are only counted: five items give two rows and a
    // line for 3 more. An order without items gets neither.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, items.size()); ++i)
        column->addWidget(buildItemRow(items[i], card));
    if (items.size() > 2) {
        QLabel* more = payui::text(AppLocalizations::of(this).moreItemsCount(int(items.size() - 2)), 12, 600, payui::ink(this, 0.5), card);
        more->setObjectName(QStringLiteral("orderMoreItems"));
        column->addWidget(more);
    }
    return card;
}
