/*
 * Checks the path of a chosen photo from its raw bytes to the JPEG data URL that is uploaded.
 * Pictures are made in memory, encoded, passed to the pipeline and decoded again to compare format
 * and size. Other tests cover the averaging, the messages for files that can't be used and the
 * limit on the URL's length.
 */
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include "services/profile_image_pipeline.h"

namespace {
// The buffer writes straight into bytes, which is declared first so that it outlives the buffer.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Expects a URL whose prefix the caller has already checked; the prefix is cut off by length
// alone. The format is detected from the data, not taken from the URL.
QImage fromDataUrlBytes(const QString& url, QByteArray* formatOut)
{
    const QByteArray jpeg = QByteArray::fromBase64(url.mid(int(strlen(profile_image::dataUrlPrefix))).toLatin1());
    QBuffer b;
    b.setData(jpeg);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b);
    *formatOut = reader.format();
    return reader.read();
}
} // namespace

class TstRegistrationPhoto : public QObject {
    Q_OBJECT
private slots:
    void scaledToTarget_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        // The longer side becomes 128 and the other follows: 1500 * 128 / 3000 = 64.
        QTest::newRow("wide PNG") << QSize(3000, 1500) << QSize(128, 64);
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(32, 128);
        QTest::newRow("square") << QSize(500, 500) << QSize(128, 128);
        QTest::newRow("small kept") << QSize(100, 80) << QSize(100, 80);
        // 10 * 128 / 4000 is 0.32, which would leave no rows at all, so a side never goes below 1.
        QTest::newRow("thin") << QSize(4000, 10) << QSize(128, 1);
    }
    void scaledToTarget()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QImage image(source, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        const auto url = profile_image::encodeForUpload(encoded(image, "PNG"));
        QVERIFY(url);
        QVERIFY(url->startsWith(QStringLiteral("data:image/jpeg;base64,")));
        QVERIFY(url->size() <= profile_image::maxDataUrlLength);
        QByteArray format;
        const QImage back = fromDataUrlBytes(*url, &format);
        QCOMPARE(format, QByteArray("jpeg"));
        QCOMPARE(back.size(), target);
        QCOMPARE(profile_image::decodeDataUrl(*url).size(), target);
    }

    void averagingMixesColours()
    {
        // Alternating black and white columns average to grey, never to one of them.
        QImage stripes(256, 2, QImage::Format_RGB32);
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 2; ++y)
                stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QImage out = profile_image::scaleByAverage(stripes, {128, 1});
        QCOMPARE(out.size(), QSize(128, 1));
        // Each result pixel covers two black and two white ones, so the mean is 127.5. Either way
        // of rounding is accepted; picking a single source pixel would give 0 or 255.
        for (int x = 0; x < 128; ++x)
            QVERIFY(qAbs(qGray(out.pixel(x, 0)) - 128) <= 1);
    }

    void avifRefusedBeforeDecoding()
    {
        // The length is given because the data contains zero bytes. The literal is split because
        // the "f" would otherwise be read as another digit of \x1c.
        QByteArray avif("\x00\x00\x00\x1c" "ftypavif" "\x00\x00\x00\x00", 16);
        QVERIFY(profile_image::isAvif(avif));
        const auto prepared = profile_image::prepare(avif);
        QVERIFY(!prepared.dataUrl);
        QCOMPARE(prepared.error, QStringLiteral("Please select JPG or PNG (AVIF is not supported)."));
        // The marker counts only after the four leading bytes, not at the very start.
        QVERIFY(!profile_image::isAvif(QByteArray("ftypavif")));
    }

    void undecodableGivesMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a picture at all");
        QTest::newRow("cut PNG") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10);
    }
    void undecodableGivesMessage()
    {
        QFETCH(QByteArray, bytes);
        const auto prepared = profile_image::prepare(bytes);
        QVERIFY(!prepared.dataUrl);
        QCOMPARE(prepared.error, QStringLiteral("Image could not be processed. Please use a smaller JPG/PNG."));
    }

    void tooLongDataUrlRefused()
    {
        QImage noise(128, 128, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                // The fixed seed and the wrapping 32-bit arithmetic give the same noise in every
                // run. Noise compresses badly, which makes for a long URL.
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, seed);
            }
        const QByteArray png = encoded(noise, "PNG");
        const auto url = profile_image::encodeForUpload(png);
        QVERIFY(url);
        // The limit is inclusive: one character less refuses the picture and doesn't shrink it
        // further, while the exact length passes.
        QVERIFY(!profile_image::encodeForUpload(png, int(url->size()) - 1));
        QVERIFY(profile_image::encodeForUpload(png, int(url->size())));
    }
};

// Images can be coded and decoded without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TstRegistrationPhoto)
#include "tst_registration_photo.moc"
