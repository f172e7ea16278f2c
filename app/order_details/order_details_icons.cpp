/*
 * Draws the order details icons and renders QR codes. Both icon paths, direct painting and QIcon
 * creation, go through one mapping to a toolkit glyph, and the icon widget paints through the same
 * function. QR rendering takes its two encoder functions from a library resolved at run time and
 * turns the resulting module matrix into an image. The QR widget does this once, on construction,
 * then only redraws the stored image, so its size and payload stay fixed.
 */
#include "order_details/order_details_icons.h"

#include "toolkit/glyph.h"

#include <cmath>

#include <QDebug>
#include <QLibrary>
#include <QtMath>

#include <qrencode.h>

namespace {
// Each icon of the screens, as an icon of the program's icon set.
toolkit::MaterialIcon materialFor(OrderDetailsIcon icon) {
    using M = toolkit::MaterialIcon;
    switch (icon) {
    case OrderDetailsIcon::Hourglass: return M::HourglassEmpty;
    case OrderDetailsIcon::Card: return M::CreditCard;
    case OrderDetailsIcon::Box: return M::Inventory2;
    case OrderDetailsIcon::CheckCircle: return M::CheckCircle;
    case OrderDetailsIcon::Check: return M::Check;
    case OrderDetailsIcon::Pin: return M::Place;
    case OrderDetailsIcon::House: return M::Home;
    case OrderDetailsIcon::Seal: return M::Verified;
    case OrderDetailsIcon::Bank: return M::AccountBalance;
    case OrderDetailsIcon::Dollar: return M::AttachMoney;
    case OrderDetailsIcon::Arrows: return M::SwapHoriz;
    case OrderDetailsIcon::Clock: return M::Schedule;
    case OrderDetailsIcon::Timer: return M::Timer;
    case OrderDetailsIcon::Calendar: return M::CalendarToday;
    case OrderDetailsIcon::Document: return M::Description;
    case OrderDetailsIcon::Warning: return M::WarningAmber;
    case OrderDetailsIcon::ErrorCircle: return M::ErrorOutline;
    case OrderDetailsIcon::Cross: return M::Close;
    case OrderDetailsIcon::NoEntry: return M::DoNotDisturbOn;
    case OrderDetailsIcon::Shield: return M::VerifiedUser;
    case OrderDetailsIcon::Building: return M::Business;
    case OrderDetailsIcon::Hash: return M::Tag;
    case OrderDetailsIcon::Mail: return M::MailOutline;
    case OrderDetailsIcon::Phone: return M::Phone;
    case OrderDetailsIcon::Person: return M::PersonOutline;
    case OrderDetailsIcon::Car: return M::DirectionsCar;
    case OrderDetailsIcon::Chat: return M::ChatBubbleOutline;
    case OrderDetailsIcon::Send: return M::Send;
    case OrderDetailsIcon::Bag: return M::ShoppingBag;
    case OrderDetailsIcon::Branch: return M::CallSplit;
    case OrderDetailsIcon::Copy: return M::ContentCopy;
    case OrderDetailsIcon::Download: return M::Download;
    case OrderDetailsIcon::Info: return M::InfoOutline;
    case OrderDetailsIcon::QrCode: return M::QrCode2;
    case OrderDetailsIcon::ArrowRight: return M::ArrowForward;
    case OrderDetailsIcon::ChevronRight: return M::ChevronRight;
    }
    // Reached only by a value that matches no case above, which then shows as the info icon.
    return M::InfoOutline;
}
} // namespace

void paintOrderDetailsIcon(QPainter& p, const QRectF& r, qreal size, OrderDetailsIcon icon, const QColor& color) {
    toolkit::Glyph(materialFor(icon)).paint(p, r, size, color);
}

QIcon orderDetailsQIcon(OrderDetailsIcon icon) { return toolkit::Glyph(materialFor(icon)).toIcon(48); }

OrderDetailsIconView::OrderDetailsIconView(OrderDetailsIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color) {
    // Needs m_size, which the initialiser list has already set.
    setFixedSize(sizeHint());
    // Clicks on the icon go to the widget beneath it, so an icon placed on a button or row does
    // not swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounds up so that a fractional size is not clipped: 17.5 gives an 18 by 18 widget, while the
// glyph is still painted at 17.5.
QSize OrderDetailsIconView::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void OrderDetailsIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintOrderDetailsIcon(p, rect(), m_size, m_icon, m_color);
}

namespace {
// The encoder is loaded when the first code is drawn, not with the program: start-up has no use
// for it.
struct QrEncoder {
    // decltype takes only the signatures from the header, so these members create no link-time
    // reference to the library.
    decltype(&QRcode_encodeString) encode = nullptr;
    decltype(&QRcode_free) free = nullptr;
};

// The static is initialised once, so a failed load is remembered too: the warning is logged once
// and later calls get null pointers without a retry.
const QrEncoder& qrEncoder() {
    static const QrEncoder encoder = [] {
        QrEncoder e;
        QLibrary library(QStringLiteral("qrencode"), 4);
        // The resolved pointers outlive the local QLibrary object, so the library has to stay
        // loaded.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        e.encode = reinterpret_cast<decltype(&QRcode_encodeString)>(library.resolve("QRcode_encodeString"));
        e.free = reinterpret_cast<decltype(&QRcode_free)>(library.resolve("QRcode_free"));
        if (!e.encode || !e.free) {
            qWarning().noquote() << "⚠️ QR codes cannot be drawn:" << library.errorString();
            // Clears both pointers if either is missing, which lets callers test encode alone.
            e = {};
        }
        return e;
    }();
    return encoder;
}
} // namespace

QImage renderQrCode(const QString& payload, int moduleSize, int quietModules) {
    const QByteArray utf8 = payload.toUtf8();
    if (utf8.isEmpty())
        return {};
    const QrEncoder& encoder = qrEncoder();
    if (!encoder.encode)
        return {};
    // Version 0 lets the encoder pick the smallest version that fits; the final 1 keeps upper and
    // lower case distinct.
    QRcode* code = encoder.encode(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return {};
    const int modules = code->width;
    // The quiet zone counts on both sides: 21 modules with the default arguments give (21 + 2 * 2)
    // * 6 = 150 pixels.
    const int side = (modules + 2 * quietModules) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // An outline would make each square a pixel larger than moduleSize and spill into its
    // neighbours.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The matrix is stored row by row, one byte per module, and only the lowest bit tells black
    // from white.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.drawRect((x + quietModules) * moduleSize, (y + quietModules) * moduleSize, moduleSize, moduleSize);
    p.end();
    // The code was allocated inside the library, so it goes back through the library's own free
    // function.
    encoder.free(code);
    return image;
}

OrderQrView::OrderQrView(const QString& payload, QWidget* parent)
    : QWidget(parent), m_payload(payload), m_image(renderQrCode(payload, 5, 0)) {
    setObjectName(QStringLiteral("orderQrCode"));
    setFixedSize(sizeHint());
}

QSize OrderQrView::sizeHint() const {
    // Without an image the widget is still a 32 by 32 white square; a 105-pixel code gives 137 by
    // 137.
    const int side = m_image.isNull() ? 0 : m_image.width();
    return QSize(side + 32, side + 32);
}

void OrderQrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    // The offset of 16 is half of the 32 added in sizeHint(), so the two must change together to
    // keep the code centred.
    if (!m_image.isNull())
        p.drawImage(QPoint(16, 16), m_image);
}
