// The profile picture: picked, refused or prepared, and shown in the profile sheet.

#include <QBuffer>
#include <QImageWriter>

#include "support/settle.h"
#include "profile_test_support.h"

#include "profile/profile_edit_modal.h"
#include "services/profile_image_pipeline.h"

using namespace profiletest;

namespace {

// The buffer writes straight into `bytes`, so the array holds the whole encoded file once the
// write returns, and no temporary file is needed.
QByteArray encoded(const QImage& image, const char* format, std::optional<QImageIOHandler::Transformations> turn = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (turn)
        writer.setTransformation(*turn);
    writer.write(image);
    return bytes;
}

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x3A, 0x7B, 0xD5));
    return image;
}

// A JPEG with an EXIF block whose orientation tag holds `orientation` (6: turn a quarter clockwise).
QByteArray withOrientation(const QByteArray& jpeg, char orientation) {
    // The length 28 is passed because the literal contains zero bytes, at the first of which a
    // plain C string would end. The segment's own length field, 0x22 = 34, counts itself and the
    // payload but not the two marker bytes: 28 + 1 + 7 = 36 = 2 + 34. Adding or dropping a byte
    // means changing both numbers.
    const QByteArray exif = QByteArray("\xFF\xE1\x00\x22" "Exif\x00\x00" "II\x2A\x00\x08\x00\x00\x00"
                                       "\x01\x00" "\x12\x01\x03\x00\x01\x00\x00\x00", 28) +
                            QByteArray(1, orientation) + QByteArray(7, '\0');
    // A JPEG opens with a two-byte start marker, and the EXIF segment has to come directly after
    // it, so the file is cut there and joined again.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

// The literal is split after \x1C because a hex escape takes in every hex digit that follows, and
// the `f` of `ftyp` is one.
QByteArray avif() { return QByteArray("\x00\x00\x00\x1C" "ftypavif" "\x00\x00\x00\x00mif1", 20); }

}  // namespace

class TestProfileImage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, failed ones included, so a
    // picker set by one case does not answer in the next.
    void cleanup() { ProfileEditModal::setImagePickerForTesting({}); }

    // A quarter turn recorded in the file's metadata is applied before the picture is scaled.
    void orientationIsApplied() {
        const QByteArray bytes = withOrientation(encoded(picture(400, 300), "jpeg"), 6);
        const std::optional<QString> url = profile_image::encodeForUpload(bytes);
        QVERIFY(url);
        // Turned, 400x300 becomes 300x400, and fitting that into 128 gives 300 * 128 / 400 = 96 by
        // 128. Without the turn the result would be 128x96, so the sides show whether it was
        // applied.
        QCOMPARE(profile_image::decodeDataUrl(*url).size(), QSize(96, 128));
    }

    void picked_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("png becomes a jpeg data url") << encoded(picture(300, 300), "png") << "" << true;
        QTest::newRow("avif refused before decoding") << avif() << "Please select JPG or PNG (AVIF is not supported)." << false;
        QTest::newRow("heif brand passes the signature test")
            << QByteArray("\x00\x00\x00\x1C" "ftypheic" "\x00\x00\x00\x00", 16)
            << "Image could not be processed. Please use a smaller JPG/PNG." << false;
        // These 8 bytes hold the AVIF brand but at the wrong offset, so the general message is
        // expected and not the AVIF one.
        QTest::newRow("fewer than 12 bytes") << QByteArray("ftypavif") << "Image could not be processed. Please use a smaller JPG/PNG."
                                             << false;
    }
    void picked() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, banner);
        QFETCH(bool, replaced);
        ProfileFixture f;
        // The bytes are captured by value, and the coroutine returns without suspending, so it
        // reads its capture during the call itself.
        ProfileEditModal::setImagePickerForTesting([bytes](QWidget*) -> QCoro::Task<std::optional<QByteArray>> {
            co_return std::optional<QByteArray>(bytes);
        });
        ProfileFixture::start(ProfileEditModal::open(f.page, profile::UserProfile::read(obj({{"profilePic", "https://cdn.example/old.png"}}))));
        auto* sheet = f.waitFor<ProfileEditModalState>();
        QVERIFY(sheet);
        click(sheet->avatar());
        // The sheet opens with an old picture, so a filled `profileImage` proves nothing; the new
        // one is known by its `data:` prefix. A refusal is known by its banner.
        QTRY_VERIFY2(replaced ? sheet->profileImage && sheet->profileImage->startsWith(QStringLiteral("data:")) : !f.banner().isEmpty(),
                     "the picked image replaced or refused");
        // Settling before the comparison lets a banner that comes after a successful replacement
        // still fail the row.
        testfx::settle();
        QCOMPARE(f.banner(), banner);
        QVERIFY(sheet->profileImage);
        if (replaced) {
            QVERIFY(sheet->profileImage->startsWith(QStringLiteral("data:image/jpeg;base64,")));
            QCOMPARE(sheet->avatarImage().size(), QSize(128, 128));
        } else {
            // A refused file leaves the picture the sheet was opened with.
            QCOMPARE(*sheet->profileImage, QStringLiteral("https://cdn.example/old.png"));
        }
    }

    void cancelledPickerChangesNothing() {
        ProfileFixture f;
        ProfileEditModal::setImagePickerForTesting([](QWidget*) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
        ProfileFixture::start(ProfileEditModal::open(f.page, profile::UserProfile()));
        auto* sheet = f.waitFor<ProfileEditModalState>();
        click(sheet->avatar());
        // Nothing is expected to change, so there is no condition to wait for; the events are left
        // to run out before the checks.
        testfx::settle();
        QVERIFY(!sheet->profileImage);
        QCOMPARE(f.banner(), QString());
    }

    // The prepared picture is what the next save sends.
    void savedPictureIsTheDataUrl() {
        ProfileFixture f;
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        const QByteArray bytes = encoded(picture(1000, 500), "png");
        ProfileEditModal::setImagePickerForTesting([bytes](QWidget*) -> QCoro::Task<std::optional<QByteArray>> {
            co_return std::optional<QByteArray>(bytes);
        });
        auto result = ProfileFixture::start(
            ProfileEditModal::open(f.page, profile::UserProfile::read(obj({{"username", "u"}, {"name", "A B"}, {"email", "a@b.c"}}))));
        auto* sheet = f.waitFor<ProfileEditModalState>();
        click(sheet->avatar());
        // The profile has no picture here, so any value means the picked one is ready. Saving
        // earlier could send the request without it.
        QVERIFY(QTest::qWaitFor([&] { return sheet->profileImage.has_value(); }, 5000));
        // Fitted into 128, 1000x500 keeps its ratio of two to one: 128x64.
        QCOMPARE(sheet->avatarImage().size(), QSize(128, 64));
        click(sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return result->has_value(); }, 5000));
        const QString sent = f.last("PUT", api("/users/profile")).jsonObject().value("profileImage").toString();
        QVERIFY(sent.startsWith(QStringLiteral("data:image/jpeg;base64,")));
        // The limit covers the whole text, prefix and base64 included, not the smaller JPEG inside
        // it.
        QVERIFY(sent.size() <= 60000);
    }
};

QTEST_MAIN(TestProfileImage)
#include "tst_profile_image.moc"
