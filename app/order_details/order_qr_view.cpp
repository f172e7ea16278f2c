/*
 * Turns a payload into a QR image and shows it on a rounded white square. renderQrCode calls the
 * encoder through function pointers resolved on first use, and returns a null image when anything
 * on the way fails. OrderQrView renders once in its constructor, so repaints need no encoding.
 */
#include "order_details/order_qr_view.h"

#include <QDebug>
#include <QLibrary>
#include <QPainter>
#include <QtMath>

#include <qrencode.h>

namespace {
// The encoder is loaded when the first code is drawn, not with the program: start-up has no use
// for it.
struct QrEncoder {
    decltype(&QRcode_encodeString) encode = nullptr;
    decltype(&QRcode_free) free = nullptr;
};

const QrEncoder& qrEncoder() {
    static const QrEncoder encoder = [] {
        QrEncoder e;
        QLibrary library(QStringLiteral("qrencode"), 4);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        e.encode = reinterpret_cast<decltype(&QRcode_encodeString)>(library.resolve("QRcode_encodeString"));
        e.free = reinterpret_cast<decltype(&QRcode_free)>(library.resolve("QRcode_free"));
        if (!e.encode || !e.free) {
            qWarning().noquote() << "⚠️ QR codes cannot be drawn:" << library.errorString();
            // Both pointers or neither: the caller tests encode alone and later relies on free.
            // The static keeps this result, so a failed load is not tried again.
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
    // Version 0 lets the library pick the size, and the last argument keeps upper and lower case
    // distinct.
    QRcode* code = encoder.encode(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return {};
    const int modules = code->width;
    // 21 modules of 5 px without a quiet zone give 105 px; with 6 px and 2 quiet modules, (21 + 4)
    // * 6 = 150.
    const int side = (modules + 2 * quietModules) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.drawRect((x + quietModules) * moduleSize, (y + quietModules) * moduleSize, moduleSize, moduleSize);
    // The painter must let go of the image before it is returned.
    p.end();
    encoder.free(code);
    return image;
}

OrderQrView::OrderQrView(const QString& payload, QWidget* parent)
    : QWidget(parent), m_payload(payload), m_image(renderQrCode(payload, 5, 0)) {
    setObjectName(QStringLiteral("orderQrCode"));
    // What a block shows (sheetui::shownContent) includes the code it carries.
    setProperty("qr", payload);
    setFixedSize(sizeHint());
}

QSize OrderQrView::sizeHint() const {
    const int side = m_image.isNull() ? 0 : m_image.width();
    // 16 px of white on each side: a 105 px code makes a 137 px widget.
    return QSize(side + 32, side + 32);
}

void OrderQrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    if (!m_image.isNull())
        p.drawImage(QPoint(16, 16), m_image);
}
