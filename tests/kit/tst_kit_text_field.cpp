/*
 * Checks how a text field turns its parameters into what it shows, and how it handles typing,
 * focus, hover and validation. Part of the tests only read the effective values, such as font
 * size, padding, action and keyboard, from a field that is never shown. The others show a window
 * and send keys or mouse events to the inner editor, then compare the field, its controller and
 * its callbacks. Hover and theme changes take effect in a later turn of the event loop, so those
 * tests flush before they read colours.
 */
#include "kit/nuvex_text_field.h"
#include "kit_test_util.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

class TstKitTextField : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    // Brightness is set for the whole application, and the black text and fill colours expected
    // below hold for the light theme.
    void init() { NuvexTheme::setAppBrightness(NuvexBrightness::Light); }

    // The rows fit a factor of 0.72 from size 22 up, held between 18 and 26: 22 gives 15.84 and is
    // raised to 18, 30 gives 21.6, 40 gives 28.8 and is cut to 26. Size 21 stays as it is.
    void fontCompaction_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("shown");
        QTest::newRow("13") << 13.0 << 13.0;
        QTest::newRow("21") << 21.0 << 21.0;
        QTest::newRow("22") << 22.0 << 18.0;
        QTest::newRow("24") << 24.0 << 18.0;
        QTest::newRow("30") << 30.0 << 21.6;
        QTest::newRow("40") << 40.0 << 26.0;
    }
    void fontCompaction()
    {
        QFETCH(qreal, size);
        QFETCH(qreal, shown);
        // 21.6 has no exact binary form, so the sizes are compared with a small tolerance.
        QVERIFY(qAbs(NuvexTextField::compactFontSize(size) - shown) < 1e-9);
    }

    void hintCompactedOnItsOwn()
    {
        // Only the hint is given a size of 24, which compacts to 18. The typed text keeps its
        // default of 13, so the two styles must be worked out apart.
        NuvexTextField f({.hintText = "Code", .hintStyle = NuvexTextStyle{{24, 500, {}}, Qt::gray}});
        QCOMPARE(f.effectiveStyle().metrics.size, 13.0);
        QCOMPARE(f.effectiveHintStyle().metrics.size, 18.0);
        NuvexTextField plain({.hintText = "Name"});
        QCOMPARE(plain.effectiveHintStyle().color, NuvexTheme::hintColor(&plain, 0.3));
        QCOMPARE(plain.effectiveStyle().color, QColor(Qt::black));
    }

    void paddingCompaction_data()
    {
        QTest::addColumn<std::optional<QMarginsF>>("given");
        QTest::addColumn<QMarginsF>("shown");
        QTest::addColumn<bool>("dense");
        // Compaction goes by the combination of sides, not side by side: 18 shrinks to 12 when it
        // is on all four, yet a vertical 18 beside a horizontal 20 stays. A missing value is not
        // the same as zero margins: it selects the default and the dense layout.
        QTest::newRow("18 all") << std::optional<QMarginsF>(QMarginsF(18, 18, 18, 18)) << QMarginsF(12, 12, 12, 12) << false;
        QTest::newRow("v20") << std::optional<QMarginsF>(QMarginsF(0, 20, 0, 20)) << QMarginsF(0, 14, 0, 14) << false;
        QTest::newRow("h20 v18") << std::optional<QMarginsF>(QMarginsF(20, 18, 20, 18)) << QMarginsF(20, 18, 20, 18) << false;
        QTest::newRow("none") << std::optional<QMarginsF>() << QMarginsF(16, 14, 16, 14) << true;
    }
    void paddingCompaction()
    {
        QFETCH(std::optional<QMarginsF>, given);
        QFETCH(QMarginsF, shown);
        QFETCH(bool, dense);
        NuvexTextField f({.contentPadding = given});
        QCOMPARE(f.effectiveContentPadding(), shown);
        QCOMPARE(f.isDenseLayout(), dense);
    }

    void obscuredIsSingleLine()
    {
        NuvexTextField f({.obscureText = true, .maxLines = 5});
        // Obscuring wins over maxLines, because a password needs the single-line editor. The five
        // lines are kept in the parameters and come back when obscuring ends, with another editor
        // widget, so ask lineEdit() or textEdit() again after the switch.
        QCOMPARE(f.effectiveLines(), 1);
        QVERIFY(f.lineEdit());
        QCOMPARE(f.lineEdit()->echoMode(), QLineEdit::Password);
        f.setObscureText(false);
        QVERIFY(f.textEdit());   // five lines again: a text area
        QCOMPARE(f.effectiveAction(), NuvexInputAction::Newline);
    }

    void codeField()
    {
        NuvexTextController ctl;
        QStringList changes;
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        // A second focusable widget stands first in the layout, so the code field has to claim the
        // focus itself.
        auto* other = new QLineEdit(&host);
        lay->addWidget(other);
        NuvexTextField* f = NuvexTextField::code(&ctl, 6, QStringLiteral("• • • • • •"), [&](const QString& t) { changes << t; }, &host);
        lay->addWidget(f);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY(f->lineEdit()->hasFocus());
        QVERIFY(f->isFocused());
        // Letters and the space are dropped and the digits stop at six: 12, 34, 56, while 7 and 8
        // find no room.
        QTest::keyClicks(f->lineEdit(), "12a 34b5678");
        QCOMPARE(ctl.text(), QStringLiteral("123456"));
        QCOMPARE(changes.last(), QStringLiteral("123456"));
        QVERIFY(!f->showsCounter());
        QCOMPARE(f->effectiveAction(), NuvexInputAction::Done);
        QCOMPARE(f->effectiveKeyboard(), NuvexKeyboardType::Number);
        QCOMPARE(f->effectiveStyle().metrics.size, 18.0);
        QCOMPARE(f->effectiveContentPadding(), QMarginsF(0, 14, 0, 14));
        // Pasted text goes through the same filter.
        f->lineEdit()->clear();
        // The filter must run before the length limit. Cutting the raw text to six characters
        // first would leave "98-76 " and so only four digits, not 987654.
        f->lineEdit()->insert(QStringLiteral("98-76 54 32"));
        QCOMPARE(ctl.text(), QStringLiteral("987654"));
        // The field still has the focus, and 0.4 is the frame's opacity in that state.
        QCOMPARE(f->currentFrameColor(), NuvexTheme::fillColor(f, 0.4));
    }

    void controllerDrivesField()
    {
        // Declared before the field that is given its address, so it is destroyed after it.
        NuvexTextController ctl(QStringLiteral("start"));
        int changed = 0;
        NuvexTextField f({.controller = &ctl, .onChanged = [&](const QString&) { ++changed; }});
        QCOMPARE(f.text(), QStringLiteral("start"));
        ctl.setText(QStringLiteral("later"));
        QCOMPARE(f.lineEdit()->text(), QStringLiteral("later"));
        QCOMPARE(changed, 0);   // only the user's edits report
    }

    void submitAndMaxLengthCounter()
    {
        QString submitted;
        NuvexTextField f({.maxLength = 5, .onSubmitted = [&](const QString& t) { submitted = t; }});
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTest::keyClicks(f.lineEdit(), "abcdefg");
        QCOMPARE(f.text(), QStringLiteral("abcde"));
        QVERIFY(f.showsCounter());
        // Seven letters are typed and five are kept, so the counter reads length over limit at its
        // maximum.
        QCOMPARE(f.counterString(), QStringLiteral("5/5"));
        QTest::keyClick(f.lineEdit(), Qt::Key_Return);
        QCOMPARE(submitted, QStringLiteral("abcde"));
    }

    void disabledRefusesInputButHovers()
    {
        NuvexTextField f({.hintText = "Locked", .enabled = false});
        f.resize(240, 44);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.cursor().shape(), Qt::ArrowCursor);
        QTest::keyClicks(f.lineEdit(), "abc");
        QCOMPARE(f.text(), QString());
        kittest::hover(&f);
        QVERIFY(f.isHovered());
        // Hover still changes the frame of a disabled field; only input and the text cursor are
        // refused.
        QCOMPARE(f.currentFrameColor(), NuvexTheme::fillColor(&f, 0.2));
        NuvexTextField on{NuvexTextFieldParams{}};
        QCOMPARE(on.cursor().shape(), Qt::IBeamCursor);
    }

    void hoverInAndOutQuickly()
    {
        NuvexTextField f{NuvexTextFieldParams{}};
        f.resize(240, 44);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QEvent leave(QEvent::Leave);
        // Enter, leave and enter arrive in one turn of the event loop. The deferred step has to
        // follow the latest event, so the field ends up hovered, and a lone leave afterwards
        // clears it.
        QCoreApplication::sendEvent(&f, &enter);
        QCoreApplication::sendEvent(&f, &leave);
        QCoreApplication::sendEvent(&f, &enter);
        kittest::flush();
        QVERIFY(f.isHovered());
        QCoreApplication::sendEvent(&f, &leave);
        kittest::flush();
        QVERIFY(!f.isHovered());
        QCOMPARE(f.currentFrameColor(), f.targetFrameColor());
        QVERIFY(f.currentFrameColor() != NuvexTheme::fillColor(&f, 0.2));
        // Gone before its deferred step: nothing runs.
        auto* g = new NuvexTextField(NuvexTextFieldParams{});
        g->show();
        QCoreApplication::sendEvent(g, &enter);
        delete g;
        kittest::flush();
    }

    void clickOnPaddingFocusesText()
    {
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        auto* other = new QLineEdit(&host);
        // The prefix icon takes up the left side, so a click at x 10 hits the field itself and not
        // the inner editor. The field must pass the focus on.
        auto* f = new NuvexTextField(NuvexTextFieldParams{.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Search, {}, {}}}, &host);
        lay->addWidget(other);
        lay->addWidget(f);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // Focus is moved away first, so that only the click can have brought it back.
        other->setFocus();
        QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(10, f->height() / 2));   // on the icon
        QVERIFY(f->lineEdit()->hasFocus());
        QVERIFY(f->isFocused());
    }

    void surfaceColours()
    {
        QWidget host;
        auto* light = new NuvexTextField(NuvexTextFieldParams{}, &host);
        QCOMPARE(light->currentFillColor(), NuvexTheme::withOpacity(Qt::black, 0.05));
        // The override is set on the parent after the field was built, so the field has to pick up
        // the change; in the dark its fill is fully transparent.
        NuvexTheme::setOverride(&host, NuvexBrightness::Dark);
        kittest::flush();
        QCOMPARE(light->currentFillColor().alpha(), 0);
    }

    void variants()
    {
        NuvexTextController ctl;
        // The factory functions return a field without a parent here, so the test owns it through
        // the unique_ptr.
        std::unique_ptr<NuvexTextField> area(NuvexTextField::multiline(&ctl, "Comment"));
        QVERIFY(area->textEdit());
        QCOMPARE(area->effectiveContentPadding(), QMarginsF(12, 12, 12, 12));
        QCOMPARE(area->effectiveVerticalAlign(), NuvexVerticalAlign::Top);
        QCOMPARE(area->effectiveKeyboard(), NuvexKeyboardType::Multiline);
        std::unique_ptr<NuvexTextField> search(NuvexTextField::search("Search", {}));
        QCOMPARE(search->effectiveAction(), NuvexInputAction::Search);
        QVERIFY(search->params().prefixIcon.has_value());
        QVERIFY(!search->params().autofocus);
        std::unique_ptr<NuvexLabeledTextField> labeled(
            NuvexTextField::withLabel(&ctl, "you@example.com", {}, NuvexKeyboardType::Email, "E-mail", std::nullopt));
        QCOMPARE(labeled->labelWidget()->text(), QStringLiteral("E-mail"));
        QCOMPARE(NuvexLabeledTextField::labelStyle(labeled.get()).metrics.size, 11.0);
        QVERIFY(labeled->field()->isDenseLayout());
        // The visible label also becomes the accessible name, since a screen reader can't tie a
        // separate label to the editor by its position.
        QCOMPARE(labeled->field()->accessibleName(), QStringLiteral("E-mail"));
    }

    void formVariantShowsValidatorMessage()
    {
        // The validator returns a message for bad text and nullopt for good text; an empty message
        // would still count as an error in that scheme.
        NuvexTextField f({.validator = [](const QString& t) -> std::optional<QString> {
                              if (t.isEmpty()) return QStringLiteral("Required");
                              return std::nullopt;
                          },
                          .useFormField = true});
        // Validation runs on request. The first call stores the message, and the second, with text
        // in place, has to clear it again.
        QVERIFY(!f.validate());
        QCOMPARE(f.errorText(), QStringLiteral("Required"));
        f.setText("x");
        QVERIFY(f.validate());
        QCOMPARE(f.errorText(), QString());
    }
};

QTEST_MAIN(TstKitTextField)
#include "tst_kit_text_field.moc"
