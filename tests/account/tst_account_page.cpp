// The signed-in account page: its sections and rows, the texts it derives from the session, the
// quick actions, the profile picture and the photo change.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "account_test_support.h"
#include "l10n/app_localizations.h"
#include "utils/date_text.h"
#include "account/account_sheets_icons.h"
#include "profile/profile_edit_modal.h"
#include "sheet_openers.h"
#include "toolkit/completer.h"
#include "toolkit/haptics.h"

#include <QTimeZone>

using namespace accounttest;

Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

// The payment sheets as the test opens and closes them; the other screens are the program's.
class PaymentSheets final : public ProgramSheets {
public:
    // A test has to set the function behind a sheet before opening it, because calling an empty
    // std::function throws. The task it returns stands for the open sheet, which counts as closed
    // when the task finishes.
    std::function<QCoro::Task<void>(std::function<void()>)> methods, addMethod;
    std::function<QCoro::Task<void>(QString, double)> history;

    // Creating the object puts it in place of the program's openers, and destroying it takes it
    // out again. The tests declare it ahead of the AccountFixture, so it is destroyed after the
    // fixture and stays valid while the page exists.
    PaymentSheets() { SheetOpeners::replaceForTesting(this); }
    ~PaymentSheets() override { SheetOpeners::replaceForTesting(nullptr); }
    QCoro::Task<void> openPaymentMethods(QWidget*, std::function<void()> onAddMethod) override {
        return methods(std::move(onAddMethod));
    }
    QCoro::Task<void> openAddPaymentMethod(QWidget*, std::function<void()> onSaved) override {
        return addMethod(std::move(onSaved));
    }
    QCoro::Task<void> openTransactionHistory(QWidget*, QString numberFormat, double boxHeight) override {
        return history(std::move(numberFormat), boxHeight);
    }
};

// The same size gives the same bytes again within a run. pictureSource() relies on this when it
// compares decoded bytes with a fresh png(4, 4).
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The file picker answers with a file holding the bytes (or cancels when there are none).
void pickFile(QTemporaryDir& dir, const std::optional<QByteArray>& bytes) {
    // The path stays empty when there are no bytes, and the handler turns an empty path into a
    // null QVariant, which is the picker's answer for a cancel.
    QString path;
    if (bytes) {
        path = dir.filePath(QStringLiteral("picked.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
    }
    // The handler is called long after this function has returned, so it holds its own copy of the
    // path. The file lies in the caller's temporary directory, which must live until the picture
    // has been read.
    engine::MethodChannel(QStringLiteral("granivo/file_selector"))
        .setMethodCallHandler([path](const QString&, const QVariant&) -> QCoro::Task<QVariant> {
            co_return path.isEmpty() ? QVariant() : QVariant(path);
        });
}

// A 64 x 128 portrait: red top quarter, green bottom quarter, blue between.
QByteArray portraitPng() {
    // Rows 0 to 31 are red, 32 to 95 blue and 96 to 127 green. The blue band is 64 rows high and
    // 64 pixels wide, exactly the centred square that a crop to a square keeps.
    QImage image(64, 128, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x)
            if (y < 32 || y >= 96) image.setPixel(x, y, (y < 32 ? QColor(Qt::red) : QColor(Qt::green)).rgb());
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

}  // namespace

class TestAccountPage : public QObject {
    Q_OBJECT

private slots:
    // Every section with its rows; the last-login and creation rows only when they are known.
    // Cards and icon boxes stand out from a black page as much as from a white one: the dark
    // tint is a clearly visible grey, not rgb(8,8,8).
    void surfaceFillsShowOnBothThemes_data() {
        QTest::addColumn<double>("lightOpacity");
        QTest::newRow("card") << 0.03;
        QTest::newRow("icon box") << 0.06;
        QTest::newRow("card edge") << 0.08;
    }
    void surfaceFillsShowOnBothThemes() {
        QFETCH(double, lightOpacity);
        // Lays the tint over the page colour by its alpha and returns the red channel, which is
        // enough to compare shades of grey.
        const auto over = [](const QColor& tint, const QColor& page) {
            const qreal a = tint.alphaF();
            return qRound(tint.red() * a + page.red() * (1 - a));
        };
        const int onWhite = over(accountSurfaceFill(lightOpacity, true), Qt::white);
        const int onBlack = over(accountSurfaceFill(lightOpacity, false), Qt::black);
        // For 0.03 this is 255 * 0.97 = 247.35, rounded to 247, a step of 8 from white. On a light
        // page the fill therefore has to act as black at the given opacity.
        QCOMPARE(onWhite, qRound(255 * (1 - lightOpacity)));
        // The steps on white are 8, 15 and 20 for the three rows. The floor of 18 is thus the
        // stricter demand for the card and the icon box, while for the card edge it is the
        // comparison below, which asks for more than 20.
        QVERIFY2(onBlack >= 18, qPrintable(QString::number(onBlack)));
        QVERIFY(onBlack > 255 - onWhite);   // a stronger step on black than on white
    }

    void sectionsAndRows_data() {
        QTest::addColumn<bool>("lastLogin");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QStringList>("information");
        const QStringList base{"Name", "Username", "Email", "Phone", "Birth Date"};
        QTest::newRow("neither") << false << false << base;
        QTest::newRow("last login") << true << false << (base + QStringList{"Last Login"});
        QTest::newRow("both") << true << true << (base + QStringList{"Last Login", "Account Created"});
    }
    void sectionsAndRows() {
        QFETCH(bool, lastLogin);
        QFETCH(bool, created);
        AccountFixture f;
        if (lastLogin)
            f.state->session.edit([&](SignInSession& next) { next.userLastLogin = QDateTime::currentDateTime().addSecs(-120); });
        if (created)
            f.state->session.edit([&](SignInSession& next) { next.userCreatedAt = QDateTime(QDate(2024, 1, 2), QTime(8, 0)); });
        AccountPage* page = f.buildPage();
        QVERIFY(!page->showsSignInForm());
        QCOMPARE(page->rowTexts("My Addresses"), QStringList{"Manage Addresses"});
        QTEST(page->rowTexts("Account Information"), "information");
        QCOMPARE(page->rowTexts("Finance"), (QStringList{"Payment Methods", "Order History"}));
        QCOMPARE(page->rowTexts("Privacy & Security"),
                 (QStringList{"Two-Factor Authentication", "Biometric Authentication", "Change Password", "Delete Account"}));
        QCOMPARE(page->rowTexts("Settings"), (QStringList{"Edit Profile", "Settings"}));
        // A section that isn't on the page reads as an empty list, so this also says that no
        // account is connected yet.
        QCOMPARE(page->rowTexts("Connected Accounts"), QStringList());
        // A login that becomes known later shows its row without a rebuild.
        f.state->session.edit([&](SignInSession& next) { next.userLastLogin = QDateTime::currentDateTime().addSecs(-120); });
        // The page was built before this value was known. The signal is what the test relies on to
        // bring the row in, also in the data row that began without a last login.
        emit f.state->changed();
        QVERIFY(page->rowTexts("Account Information").contains("Last Login"));
        f.state->session.edit([&](SignInSession& next) { next.isGoogleConnected = true; });
        emit f.state->changed();
        QCOMPARE(page->rowTexts("Connected Accounts"), QStringList{"Google Account"});
        QCOMPARE(subtitle(page->row("Google Account")), QStringLiteral("Online"));
    }

    void informationValues() {
        AccountFixture f;
        f.state->session.edit([&](SignInSession& next) { next.userName.clear(); });
        f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("mia"); });
        // This optional holds a value, but an empty one. The page must show it as "Not set", just
        // like a missing phone number.
        f.state->session.edit([&](SignInSession& next) { next.userPhone = QString(); });
        f.state->session.edit([&](SignInSession& next) { next.userBirthDate = QDateTime(QDate(1990, 3, 5), QTime(0, 0)); });
        f.state->display.setDateFormat(QStringLiteral("dd.MM.yyyy"));
        AccountPage* page = f.buildPage();
        QCOMPARE(title(page->row("Name")), QStringLiteral("Not set"));
        QCOMPARE(title(page->row("Username")), QStringLiteral("@mia"));
        QCOMPARE(title(page->row("Email")), QStringLiteral("mia@farm.example"));
        QCOMPARE(title(page->row("Phone")), QStringLiteral("Not set"));
        QCOMPARE(title(page->row("Birth Date")), QStringLiteral("05.03.1990"));   // a day, without a time
        // The same page is used again with the values taken away, so a row must return to "Not
        // set" and not keep the text it showed before.
        f.state->session.edit([&](SignInSession& next) { next.userUsername.clear(); });
        f.state->session.edit([&](SignInSession& next) { next.userBirthDate.reset(); });
        emit f.state->changed();
        QCOMPARE(title(page->row("Username")), QStringLiteral("Not set"));
        QCOMPARE(title(page->row("Birth Date")), QStringLiteral("Not set"));
        // Without a name the avatar shows "U".
        QCOMPARE(page->avatar()->initial(), QStringLiteral("U"));
    }

    void displayLabel_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QVariant>("recordName");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("label");
        // The label is chosen in steps: the username of the session, else that of the record, then
        // the name, then the e-mail, and "Unknown User" if none is left. The rows below go through
        // these steps.
        QTest::newRow("from the record") << "" << QVariant("mia") << "" << "Mia" << "m@x" << "@mia";
        // The session's username is a single space and counts as missing, so " mia " from the
        // record is trimmed and used. The business name is trimmed as well and joined on, giving
        // "@mia · Farm Ltd".
        QTest::newRow("with business") << " " << QVariant(" mia ") << " Farm Ltd " << "Mia" << "m@x" << "@mia · Farm Ltd";
        QTest::newRow("field wins") << " ada " << QVariant("mia") << "" << "" << "" << "@ada";
        // The name is blank, so the trimmed e-mail is shown. The business name is present but left
        // out, as there is no username for it to follow.
        QTest::newRow("blank name, e-mail") << "" << QVariant() << "Farm Ltd" << "   " << " m@x " << "m@x";
        QTest::newRow("name") << "" << QVariant() << "" << " Mia " << "m@x" << "Mia";
        QTest::newRow("nothing") << "" << QVariant() << "" << "" << "" << "Unknown User";
    }
    void displayLabel() {
        QFETCH(QString, username);
        QFETCH(QVariant, recordName);
        QFETCH(QString, business);
        QFETCH(QString, name);
        QFETCH(QString, email);
        AccountFixture f;
        f.state->session.edit([&](SignInSession& next) { next.userUsername = username; });
        // An invalid recordName gives a record read from an empty map, which stands for a record
        // that has no username.
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(recordName.isValid() ? QVariantMap{{"username", recordName}} : QVariantMap{}); });
        f.state->session.edit([&](SignInSession& next) { next.businessName = business.isEmpty() ? std::nullopt : std::optional<QString>(business); });
        f.state->session.edit([&](SignInSession& next) { next.userName = name; });
        f.state->session.edit([&](SignInSession& next) { next.userEmail = email; });
        AccountPage* page = f.buildPage();
        QTEST(page->displayLabel()->text(), "label");
    }

    void paymentMethodCount_data() {
        QTest::addColumn<int>("methods");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "0 methods available";
        QTest::newRow("one") << 1 << "1 method available";
        QTest::newRow("two") << 2 << "2 methods available";
    }
    void paymentMethodCount() {
        QFETCH(int, methods);
        AccountFixture f;
        // Makes a list of as many equal entries as the row asks for; the text depends on their
        // number. Zero takes the plural wording, as in "0 methods available".
        f.state->payments.replaceMethods(QVariantList(methods, QVariantMap{{"type", "card"}}));
        AccountPage* page = f.buildPage();
        QTEST(subtitle(page->row("Payment Methods")), "text");
    }

    void lastLoginText_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // "Now" is Saturday 8 March 2025, 12:00 UTC.
        const QDateTime now(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC);
        // The first rows sit at the edges of the wording: 59 minutes is the last value told in
        // minutes, and 23 hours the last told in hours. In the second, 13:00 on the day before is
        // still "23h ago" and not yet "Yesterday".
        QTest::newRow("59 min") << now.addSecs(-59 * 60) << "11:01 (59 min ago)";
        QTest::newRow("23 h") << QDateTime(QDate(2025, 3, 7), QTime(13, 0), Qt::UTC) << "13:00 (23h ago)";
        // 30 hours is past the limit for hours and falls on the previous calendar day, hence
        // "Yesterday at". The two rows after it lie 3 and 6 days back and are named by their
        // weekday.
        QTest::newRow("30 h") << QDateTime(QDate(2025, 3, 7), QTime(6, 0), Qt::UTC) << "Yesterday at 06:00";
        QTest::newRow("3 days, a Wednesday") << QDateTime(QDate(2025, 3, 5), QTime(9, 5), Qt::UTC) << "Wed at 09:05";
        QTest::newRow("6 days") << QDateTime(QDate(2025, 3, 2), QTime(9, 5), Qt::UTC) << "Sun at 09:05";
        // A week back the day is written as every screen writes a day.
        QTest::newRow("7 days") << QDateTime(QDate(2025, 3, 1), QTime(9, 5), Qt::UTC) << date_text::day(QDate(2025, 3, 1)) + " 09:05";
        // A time 20 seconds ahead, as a slightly wrong clock would give, must read as 0 minutes
        // and not as a negative age.
        QTest::newRow("future") << now.addSecs(20) << "12:00 (0 min ago)";
        // Shown as stored: a time in another zone keeps its own clock.
        QTest::newRow("offset kept") << QDateTime(QDate(2025, 3, 8), QTime(12, 30), QTimeZone(3600)) << "12:30 (30 min ago)";
    }
    // In the last row 12:30 at one hour ahead of UTC is 11:30 UTC. The age is therefore 30
    // minutes, measured between instants, while the text keeps the 12:30 of the stored zone.
    void lastLoginText() {
        QFETCH(QDateTime, time);
        AccountFixture f;
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC); });
        QTEST(f.state->formatLastLoginDate(time), "text");
    }

    // The counts, ages and weekdays of the page in the language shown.
    void accountTextsInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("methods");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("login");
        const QDateTime wednesday(QDate(2025, 3, 5), QTime(9, 5), Qt::UTC);
        const QDateTime hourAgo(QDate(2025, 3, 8), QTime(11, 1), Qt::UTC);
        // German separates one from many, and Russian has further plural forms, so one and five
        // need different endings there. The last row shows that zero takes the plural in Greek.
        QTest::newRow("de, one") << "de" << 1 << wednesday << "1 Zahlungsart verfügbar" << "Mi. um 09:05";
        QTest::newRow("de, two") << "de" << 2 << hourAgo << "2 Zahlungsarten verfügbar" << "11:01 (vor 59 Min.)";
        QTest::newRow("ru, five") << "ru" << 5 << hourAgo << "Доступно 5 способов" << "11:01 (59 мин назад)";
        QTest::newRow("ru, one") << "ru" << 1 << QDateTime(QDate(2025, 3, 7), QTime(13, 0), Qt::UTC) << "1 способ доступен"
                                 << "13:00 (23 ч назад)";
        QTest::newRow("el, none") << "el" << 0 << wednesday << "0 διαθέσιμες μέθοδοι" << "Τετ στις 09:05";
    }
    void accountTextsInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(int, methods);
        QFETCH(QDateTime, time);
        // The language is set before the fixture and the page exist, so that their texts are made
        // in it from the start.
        AppLocalizations::setCurrentLocale(QLocale(language));
        AccountFixture f;
        f.state->payments.replaceMethods(QVariantList(methods, QVariantMap{{"type", "card"}}));
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC); });
        const QString login = f.state->formatLastLoginDate(time);
        AccountPage* page = f.buildPage();
        // Row titles are translated too, so the row is looked up by its title in the current
        // language.
        const QString method = subtitle(page->row(AppLocalizations::current().paymentMethods()));
        // English is restored before the comparisons, because a failing QTEST returns at once and
        // would leave the foreign language to the tests that follow.
        AppLocalizations::setCurrentLocale(QLocale(QLocale::English));
        QTEST(method, "method");
        QTEST(login, "login");
    }

    void pictureSource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<bool>("failed");
        // A hundred letters A are valid Base64 characters, yet the text is too short to be taken
        // for a picture and is treated as a file name.
        const QString shortBase64(100, QLatin1Char('A'));
        const QString longBase64 = QString::fromLatin1(png(4, 4).toBase64());
        // A stored name becomes an address in one of three ways: "uploads/p.jpg" is joined to the
        // origin as it is, a bare "p.jpg" gets "uploads/" put before it, and a path that starts
        // with a slash is kept from the root.
        QTest::newRow("uploads/") << "uploads/p.jpg" << "http://o.test/uploads/p.jpg" << false << false;
        QTest::newRow("file name") << "p.jpg" << "http://o.test/uploads/p.jpg" << false << false;
        QTest::newRow("rooted") << "/media/p.jpg" << "http://o.test/media/p.jpg" << false << false;
        QTest::newRow("address") << " https://cdn.test/p.png " << "https://cdn.test/p.png" << false << false;
        QTest::newRow("short Base64 is a name") << shortBase64 << "http://o.test/uploads/" + shortBase64 << false << false;
        // A line break and a space are put in after 60 characters. They must neither stop the text
        // from being seen as Base64 nor change the decoded bytes.
        QTest::newRow("bare Base64") << longBase64.left(60) + "\n " + longBase64.mid(60) << "" << true << false;
        QTest::newRow("data URL") << "data:image/png;base64," + longBase64 << "" << true << false;
        // The @ sign isn't part of the Base64 alphabet. The result is marked as failed and has
        // neither an address nor bytes.
        QTest::newRow("broken data URL") << "data:image/png;base64,@@@" << "" << false << true;
    }
    void pictureSource() {
        QFETCH(QString, source);
        const account_picture::Source s = account_picture::resolve(source, QStringLiteral("http://o.test"));
        // Across the rows a source ends in exactly one of three ways: an address to load, bytes
        // already decoded, or a failure.
        QTEST(s.url, "url");
        QTEST(s.bytes.has_value(), "bytes");
        QTEST(s.failed, "failed");
        if (s.bytes)
            QCOMPARE(*s.bytes, png(4, 4));
    }

    void pictureOriginDropsApi() {
        QVERIFY(!account_picture::backendOrigin().contains(QLatin1String("/api")));
        QVERIFY(account_picture::backendOrigin().startsWith(QLatin1String("http")));
    }

    // The avatar takes the session's picture, else the record's first usable key; an unreadable
    // source leaves an empty box.
    void avatarSource() {
        AccountFixture f;
        const QString data = "data:image/png;base64," + QString::fromLatin1(png(8, 8).toBase64());
        // The empty profileImage is passed over, and profilePic is usable, so the avatar key after
        // it isn't reached.
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(QVariantMap{{"profileImage", ""}, {"profilePic", data}, {"avatar", "a.jpg"}}); });
        AccountPage* page = f.buildPage();
        QCOMPARE(page->avatar()->source(), std::optional<QString>(data));
        QVERIFY(page->avatar()->picture()->showsPicture());
        // The session's picture goes before the record's even when it can't be read. The record
        // still holds a good one, but the avatar must not fall back to it.
        f.state->session.edit([&](SignInSession& next) { next.userProfileImage = QStringLiteral("data:image/png;base64,@@@"); });
        emit f.state->changed();
        QVERIFY(page->avatar()->picture()->isEmptyBox());
        QCOMPARE(page->avatar()->picture()->size(), QSize(0, 0));
    }

    // A portrait fills the avatar cropped, keeping its proportions: only its blue middle shows.
    void portraitIsCroppedToTheAvatar() {
        AccountFixture f;
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(QVariantMap{{"profilePic", "data:image/png;base64," + QString::fromLatin1(portraitPng().toBase64())}}); });
        AccountPage* page = f.buildPage();
        ProfilePicture* picture = page->avatar()->picture();
        QVERIFY(picture);
        QTRY_VERIFY(picture->showsPicture());
        // On a screen with a higher pixel ratio the grabbed image has more pixels than the widget
        // has points. Scaling it back lets the positions below be given in widget coordinates.
        const QImage drawn = picture->grab().toImage().scaled(picture->size());
        // Points near the top, the bottom and the left edge, and one in the middle. If the whole
        // portrait were squeezed into a box 72 high, its red quarter would fill rows 0 to 17 and
        // (36, 10) would come out red.
        for (const QPoint at : {QPoint(36, 10), QPoint(36, 62), QPoint(8, 36), QPoint(36, 36)}) {
            const QColor c(drawn.pixel(at));
            QVERIFY2(c.blue() > 180 && c.red() < 80 && c.green() < 80, qPrintable(QStringLiteral("(%1,%2) is %3").arg(at.x()).arg(at.y()).arg(c.name())));
        }
    }

    // A picture saved in the profile sheet shows on the page at once, before any new sign-in.
    void pictureSavedInTheProfileSheetShowsAtOnce() {
        AccountFixture f;
        const QString old = "data:image/png;base64," + QString::fromLatin1(png(8, 8).toBase64());
        const QString picked = "data:image/png;base64," + QString::fromLatin1(portraitPng().toBase64());
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(QVariantMap{{"username", "mia"}, {"firstname", "Mia"}, {"lastname", "Berg"}, {"email", "mia@farm.example"}, {"profilePic", old}}); });
        f.state->session.edit([&](SignInSession& next) { next.userProfileImage = old; });
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        // The profile read back after saving carries no picture. The new picture on the page must
        // therefore come from what was saved, and this answer must not wipe it out.
        f.api.server.on("GET", api("/users/profile"),
                        Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "mia"}, {"name", "Mia Berg"}})}})));
        AccountPage* page = f.buildPage();
        QCOMPARE(page->avatar()->source(), std::optional<QString>(old));
        // The flag is on the heap because the coroutine isn't tied to this function. If a check
        // fails and the test returns early, the coroutine may still write to the flag later.
        auto* done = new bool(false);
        // The state and the flag are passed as parameters, which are copied into the coroutine.
        // Captures would live in the temporary lambda, which is gone after this statement while
        // the coroutine is still suspended.
        [](MyHomePageState* s, bool* d) -> QCoro::Task<void> {
            co_await s->showProfileEdit();
            *d = true;
        }(f.state, done);
        auto* sheet = f.waitFor<ProfileEditModalState>();
        QVERIFY(sheet);
        sheet->profileImage = picked;   // as the picker leaves it
        press(sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        delete done;
        QCOMPARE(f.requests("GET", "/users/profile"), 1);
        QCOMPARE(f.state->session->userProfileImage, std::optional<QString>(picked));
        QTRY_COMPARE(page->avatar()->source(), std::optional<QString>(picked));
    }

    // Each quick action gives a light tick and opens its sheet; the four stay on the page while
    // any sheet is open (the group sheet, the payment list and the add-method sheet over it).
    void quickActions() {
        AccountFixture f;
        AccountPage* page = f.buildPage();
        QCOMPARE(page->quickActionButtons().size(), 4);
        QStringList names;
        for (NuvexButton* b : page->quickActionButtons())
            names << b->accessibleName();
        // The order matters beyond this check: the tests pick the buttons by position, at(1) for
        // Groups and at(2) for Payment.
        QCOMPARE(names, (QStringList{"Edit Profile", "Groups", "Payment", "History"}));
        QVERIFY(page->quickActions()->isVisibleTo(page));
        // The flag is set by hand, with no real sheet, to test the page's reaction to it alone.
        f.state->isSheetOpen = true;
        emit f.state->changed();
        QVERIFY(page->quickActions()->isVisibleTo(page));
        f.state->isSheetOpen = false;
        emit f.state->changed();
        press(page->quickActionButtons().at(1));
        QVERIFY(f.state->isGroupsSheetOpen);
        QTRY_COMPARE(f.openSheets(), 1);
        QVERIFY(page->quickActions()->isVisibleTo(page));
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        // The flag falls when the code that opened the sheet learns of its closing, which can take
        // some turns of the event loop.
        QTRY_VERIFY(!f.state->isGroupsSheetOpen);
        QVERIFY(page->quickActions()->isVisibleTo(page));
    }

    // The payment list and the add-method sheet opened from it mark their sheets open until each
    // closes, whichever closes first; the quick actions stay throughout.
    void paymentSheetsKeepQuickActions() {
        PaymentSheets sheets;
        AccountFixture f;
        AccountPage* page = f.buildPage();
        // Each completer stands for the closing of one sheet. The opener's task stays suspended
        // until the test completes it, so the order of closing is in the test's hands.
        toolkit::Completer<bool> listClosed, addClosed;
        std::function<void()> openAdd;
        sheets.methods = [&](std::function<void()> onAdd) -> QCoro::Task<void> {
            openAdd = onAdd;
            co_await listClosed.future();
        };
        sheets.addMethod = [&](std::function<void()>) -> QCoro::Task<void> { co_await addClosed.future(); };
        press(page->quickActionButtons().at(2));
        QVERIFY(f.state->isSheetOpen);
        QVERIFY(page->quickActions()->isVisibleTo(page));
        QVERIFY(openAdd);
        // Calls what the payment list would call from its own add button, while the list itself is
        // still open.
        openAdd();
        QVERIFY(f.state->isAddPaymentSheetOpen);
        // The list closes first, with the add-method sheet still open over it. The short wait lets
        // the waiting code run on before the page is looked at.
        listClosed.complete(true);
        QTest::qWait(20);
        QVERIFY(page->quickActions()->isVisibleTo(page));
        addClosed.complete(true);
        // isSheetOpen has to be off once both sheets have closed; its value between the two
        // closings isn't checked here.
        QTRY_VERIFY(!f.state->isSheetOpen);
        QVERIFY(!f.state->isAddPaymentSheetOpen);
        QVERIFY(page->quickActions()->isVisibleTo(page));
    }

    // The history gets the number format in force and three quarters of the window's height.
    void historyOpener() {
        PaymentSheets sheets;
        AccountFixture f;
        f.state->display.setNumberFormat(QStringLiteral("de"));
        AccountPage* page = f.buildPage();
        QString format;
        double height = 0;
        // This history sheet closes as soon as it opens. The opener runs within the tap, so the
        // two values can be compared right after it without a wait.
        sheets.history = [&](QString numberFormat, double box) -> QCoro::Task<void> {
            format = numberFormat;
            height = box;
            co_return;
        };
        tapRow(page->row("Order History"));
        QCOMPARE(format, QStringLiteral("de"));
        QCOMPARE(height, 0.75 * f.window->height());
    }

    void photoChange_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("sent");
        // The length is given because the data begins with zero bytes, which would end an ordinary
        // C string: 4 + 8 + 16 = 28. The literal is split after \x1c because the f of "ftyp" is a
        // hex digit and would be read as part of the escape.
        QByteArray avif("\0\0\0\x1c" "ftypavif" "rest of the file", 28);
        QTest::newRow("png") << png(600, 300) << 200 << "Profile photo updated" << true;
        QTest::newRow("avif") << avif << 200 << "Please select JPG or PNG (AVIF is not supported)." << false;
        // One byte short of the 4 + 8 = 12 needed to hold "ftypavif". It must not be taken for
        // AVIF, and ends in the general message because it can't be decoded as a picture either.
        QTest::newRow("11 bytes, not avif") << QByteArray("\0\0\0\x1c" "ftypavi", 11) << 200
                                            << "Image could not be processed. Please use a smaller JPG/PNG." << false;
        QTest::newRow("server refuses") << png(40, 40) << 500 << "Failed to update photo: Profile too large" << true;
    }
    void photoChange() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(bool, sent);
        AccountFixture f;
        QTemporaryDir dir;
        pickFile(dir, bytes);
        f.api.server.on("PUT", api("/users/profile"),
                        Reply::json(status, status == 200 ? obj({{"success", true}})
                                                          : obj({{"success", false}, {"message", "Profile too large"}})));
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(QVariantMap{{"username", "mia"}}); });
        AccountPage* page = f.buildPage();
        tap(page->avatar());
        QFETCH(QString, banner);
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.requests("PUT", "/users/profile"), sent ? 1 : 0);
        // A rejected file never leaves the device, so there is no request body to look at.
        if (!sent)
            return;
        const QVariantMap body = f.last("PUT", "/users/profile").jsonObject();
        // The photo travels alone: no other profile field may be sent along, where it could
        // overwrite what the server holds.
        QCOMPARE(body.keys(), QStringList{"profileImage"});
        const QString url = body.value("profileImage").toString();
        QVERIFY(url.startsWith(QLatin1String("data:image/jpeg;base64,")));
        // The prefix "data:image/jpeg;base64," is 23 characters long, and what follows is the
        // picture. The file picked was a PNG of up to 600 by 300, so it has been both converted
        // and reduced to at most 128 on its longer side.
        const QImage sentImage = QImage::fromData(QByteArray::fromBase64(url.mid(23).toLatin1()));
        QVERIFY(qMax(sentImage.width(), sentImage.height()) <= 128);
        if (status == 200) {
            // After a success the session's field, both places in the record and the avatar must
            // agree, or different screens could show different pictures.
            QCOMPARE(f.state->session->userProfileImage, std::optional<QString>(url));
            QCOMPARE(f.state->session->currentUser->profile.profileImage, std::optional<QString>(url));
            QCOMPARE(f.state->session->currentUser->picture, std::optional<QString>(url));
            QCOMPARE(page->avatar()->source(), std::optional<QString>(url));
        } else {
            // After a refusal nothing may have been set ahead of the answer, so all three places
            // are still without a picture.
            QVERIFY(!f.state->session->userProfileImage);
            QVERIFY(!f.state->session->currentUser->profile.profileImage);
            QVERIFY(!f.state->session->currentUser->picture);
        }
    }

    void photoPickerCancelled() {
        AccountFixture f;
        QTemporaryDir dir;
        pickFile(dir, std::nullopt);
        AccountPage* page = f.buildPage();
        tap(page->avatar());
        // A cancel gives no signal to wait for, so the test allows a moment in which a wrong
        // banner or request could appear.
        QTest::qWait(50);
        QCOMPARE(f.banner(), QString());
        QCOMPARE(f.requests("PUT", "/users/profile"), 0);
    }

    // Every navigation row ticks once before its action.
    void rowsTick() {
        AccountFixture f;
        AccountPage* page = f.buildPage();
        // The counter belongs to a shared instance, so it is set to zero after the page is built
        // and right before the tap. The 1 below is then this tap's own.
        toolkit::Haptics::instance()->resetCounts();
        tapRow(page->row("Payment Methods"));   // no sheet yet: a notice
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact), 1);
    }
};

QTEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
