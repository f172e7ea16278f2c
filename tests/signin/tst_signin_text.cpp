// Server and user text is text: markup in a name, an address or a business name shows as typed,
// never as bold words, links or pictures. And every text field has its limit.
#include "account/account_test_support.h"

#include <QClipboard>

#include "signin/registration_wizard.h"
#include "signin/sign_in_sheets.h"
#include "toolkit/plain_text_labels.h"

using namespace accounttest;

namespace {

// The labels under root that show exactly this text.
QList<QLabel*> labelsShowing(QWidget* root, const QString& text)
{
    QList<QLabel*> out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && l->text().contains(text)) out << l;
    return out;
}

// A label drawn as plain text: its size hint is the one of the raw characters, so markup adds
// width instead of vanishing (rich text would draw "<b>x</b>" as a short bold "x").
bool drawnAsTyped(QLabel* label)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label->font());
    plain.setText(label->text());
    QLabel rich;
    rich.setTextFormat(Qt::RichText);
    rich.setFont(label->font());
    rich.setText(label->text());
    return label->textFormat() == Qt::PlainText && plain.sizeHint().width() != rich.sizeHint().width();
}

} // namespace

class TstSigninText : public QObject {
    Q_OBJECT
private slots:
    void serverTextIsPlainText_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::newRow("bold") << QStringLiteral("<b><font color=red size=7>Boss</font></b>");
        QTest::newRow("link") << QStringLiteral("<a href=\"https://evil.example\">Click me</a>");
        QTest::newRow("image") << QStringLiteral("<img src=\"https://evil.example/x.png\" width=400>");
    }

    // Each label that shows a server's or a user's text: the account header (display name with
    // the business name, e-mail), the account rows (name, e-mail), the code sheet's address and
    // the restart sheet's user name.
    void serverTextIsPlainText()
    {
        QFETCH(QString, markup);
        AccountFixture f;
        f.state->session.edit([&](SignInSession& next) { next.userName = markup; });
        f.state->session.edit([&](SignInSession& next) { next.businessName = markup; });
        f.state->session.edit([&](SignInSession& next) { next.userEmail = markup; });
        emit f.state->changed();
        AccountPage* page = f.buildPage();
        QVERIFY(page);
        QTRY_VERIFY(labelsShowing(page, markup).size() >= 2);   // the header's name line and its e-mail
        for (QLabel* label : labelsShowing(page, markup)) {
            QVERIFY2(drawnAsTyped(label), qPrintable(label->objectName() + QLatin1Char(' ') + label->text()));
            QVERIFY(!label->openExternalLinks());
        }

        auto* code = new SignInEmailCodeSheet(markup, {}, f.window.get());
        code->show();
        QCOMPARE(labelsShowing(code, markup).size(), 1);
        QVERIFY(drawnAsTyped(labelsShowing(code, markup).first()));
        auto* password = new SignInPasswordSheet(markup, {}, f.window.get());
        password->show();
        QCOMPARE(labelsShowing(password, markup).size(), 1);
        QVERIFY(drawnAsTyped(labelsShowing(password, markup).first()));
    }

    // A label that asks for markup keeps it; only the automatic format becomes plain.
    void chosenRichTextStays()
    {
        QWidget host;
        auto* rich = new QLabel(&host);
        rich->setTextFormat(Qt::RichText);
        rich->setText(QStringLiteral("<b>@ada:</b> hi"));
        auto* automatic = new QLabel(QStringLiteral("<b>x</b>"), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(rich->textFormat(), Qt::RichText);
        QCOMPARE(automatic->textFormat(), Qt::PlainText);
        QVERIFY(toolkit::showsPlainText(automatic));
    }

    void fieldLimits_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("limit");
        using F = RegistrationWizard::Field;
        QTest::newRow("first name") << int(F::FirstName) << 50;
        QTest::newRow("last name") << int(F::LastName) << 50;
        QTest::newRow("e-mail") << int(F::Email) << 254;
        QTest::newRow("street") << int(F::Street) << 100;
        QTest::newRow("house number") << int(F::HouseNumber) << 20;
        QTest::newRow("postal code") << int(F::PostalCode) << 20;
        QTest::newRow("city") << int(F::City) << 100;
        QTest::newRow("business name") << int(F::BusinessName) << 100;
        QTest::newRow("website") << int(F::Website) << 200;
        QTest::newRow("description") << int(F::Description) << 1000;
        QTest::newRow("password") << int(F::Password) << 128;
        QTest::newRow("confirmation") << int(F::Confirmation) << 128;
    }

    // Typing or pasting past the limit stops at it (the server refuses longer texts).
    void fieldLimits()
    {
        QFETCH(int, field);
        QFETCH(int, limit);
        AccountFixture f(false);
        auto* wizard = new RegistrationWizard(f.window.get());
        wizard->show();
        NuvexTextField* input = wizard->field(RegistrationWizard::Field(field));
        QVERIFY(input);
        QCOMPARE(input->maxTextLength(), limit);
        QWidget* editor = input->focusProxy();
        QVERIFY(editor);
        editor->setFocus();
        QApplication::clipboard()->setText(QString(limit + 40, QLatin1Char('a')));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(input->text().size(), limit);
        QCOMPARE(wizard->controller(RegistrationWizard::Field(field))->text().size(), limit);
        // The cut is said under the field (and to a screen reader), not made without a word.
        const QString said = AppLocalizations::of(input).fieldLimitReached();
        QVERIFY(input->showsCounter());
        QCOMPARE(input->counterString(), said);
        QCOMPARE(editor->accessibleDescription(), said);
        // Shorter again: the sentence goes.
        QTest::keyClick(editor, Qt::Key_Backspace);
        QVERIFY(!input->showsCounter());
        QVERIFY(editor->accessibleDescription().isEmpty());
    }

    // A field its screen gave no limit still has one.
    void everyFieldHasALimit_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("limit");
        QTest::newRow("one line") << 1 << NuvexTextField::kDefaultLineLimit;
        QTest::newRow("text area") << 4 << NuvexTextField::kDefaultMultilineLimit;
    }
    void everyFieldHasALimit()
    {
        QFETCH(int, lines);
        QFETCH(int, limit);
        QWidget host;
        auto* controller = new NuvexTextController(QString(), &host);
        auto* input = new NuvexTextField({.controller = controller, .maxLines = lines}, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        input->focusProxy()->setFocus();
        QApplication::clipboard()->setText(QString(limit * 2, QLatin1Char('x')));
        QTest::keyClick(input->focusProxy(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(controller->text().size(), limit);
    }
};

QTEST_MAIN(TstSigninText)
#include "tst_signin_text.moc"
