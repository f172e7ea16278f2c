/*
 * Exercises a stack of pages and a completer through their visible effects. A page is opened with
 * push(), whose future goes to watch(), and the record that comes back tells whether an answer has
 * arrived and what it was. Depth, visibility and signals are checked straight after a call, while
 * answers are checked only after drainEvents(), because they are delivered through the event loop.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "toolkit/completer.h"
#include "toolkit/page_stack.h"

#include "sheet_fixture.h"

using toolkit::PageResult;
using toolkit::PageStack;

class TstSheetsPageStack : public QObject {
    Q_OBJECT
private slots:
    void resultArrivesLaterWithThePoppedValue_data();
    void resultArrivesLaterWithThePoppedValue();
    void rootStackKeepsItsLastPage();
    void sheetStackMayPopItsLastPage();
    void onlyPagesFromTheTopOpaqueOneAreShown();
    void lookupFindsNearestAndRootStacks();
    void destroyedStackAnswersPendingPagesWithNothing();
    void completerCompletesOnceForEveryAwaiter();
};

void TstSheetsPageStack::resultArrivesLaterWithThePoppedValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("withValue");
    QTest::newRow("text") << QVariant(QStringLiteral("picked")) << true;
    QTest::newRow("number") << QVariant(42) << true;
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("id"), 7}}) << true;
    // A pop without a value has to arrive as an empty result, not as a result that holds an
    // invalid QVariant, so withValue picks between PageResult(value) and PageResult().
    QTest::newRow("nothing") << QVariant() << false;
}

void TstSheetsPageStack::resultArrivesLaterWithThePoppedValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, withValue);
    TestWindow w;
    auto* page = new QLabel(QStringLiteral("second"));
    auto result = watch(w.root->push(page));
    QCOMPARE(w.root->depth(), 2);
    QCOMPARE(w.root->topPage(), page);

    QVERIFY(w.root->pop(withValue ? PageResult(value) : PageResult()));
    QCOMPARE(w.root->depth(), 1);
    // Must stay ahead of drainEvents(): the depth has already dropped from 2 to 1, yet the opener
    // is still waiting.
    QVERIFY2(!result->done, "the opener must not resume inside the pop");
    drainEvents();
    QVERIFY(result->done);
    QCOMPARE(result->value.has_value(), withValue);
    if (withValue) {
        QCOMPARE(*result->value, value);
    }
}

void TstSheetsPageStack::rootStackKeepsItsLastPage()
{
    TestWindow w;
    QSignalSpy popped(w.root, &PageStack::popped);
    QVERIFY(!w.root->canPop());
    // A refused pop returns false, leaves the page in place and emits nothing.
    QVERIFY(!w.root->pop(QVariant(1)));
    QVERIFY(!PageStack::popFrom(w.home));
    QCOMPARE(w.root->depth(), 1);
    QCOMPARE(w.root->topPage(), w.home);
    QCOMPARE(popped.count(), 0);
}

void TstSheetsPageStack::sheetStackMayPopItsLastPage()
{
    PageStack stack;
    // Lets pop() take the depth from 1 to 0, which w.root refuses in the test above.
    stack.setAllowsPoppingLastPage(true);
    auto* only = new QLabel;
    auto result = watch(stack.push(only));
    QSignalSpy last(&stack, &PageStack::lastPagePopped);
    QVERIFY(stack.pop(QVariant(QStringLiteral("done"))));
    QCOMPARE(stack.depth(), 0);
    QCOMPARE(last.count(), 1);
    // The first index picks the emission, the second its argument.
    QCOMPARE(last.at(0).at(0).value<PageResult>(), PageResult(QVariant(QStringLiteral("done"))));
    // Even with the flag set, an empty stack has nothing to pop and returns false.
    QVERIFY(!stack.pop());
    drainEvents();
    QVERIFY(result->done);
    QCOMPARE(*result->value, QVariant(QStringLiteral("done")));
}

namespace {
class Translucent : public toolkit::Route {
public:
    bool isOpaque() const override { return false; }
};
} // namespace

void TstSheetsPageStack::onlyPagesFromTheTopOpaqueOneAreShown()
{
    TestWindow w;
    // isVisible() is true only when the window is shown as well, so the checks below depend on
    // this call.
    w.show();
    auto* second = new QLabel(QStringLiteral("second"));
    w.root->pushPage(second);
    QVERIFY(!w.home->isVisible());
    QVERIFY(second->isVisible());

    // With home, second and overlay stacked, second is the topmost opaque page, so it stays
    // visible under the overlay and home stays hidden.
    auto* overlay = new Translucent;
    w.root->pushPage(overlay);
    QVERIFY(second->isVisible());
    QVERIFY(overlay->isVisible());
    QVERIFY(!w.home->isVisible());
    QCOMPARE(overlay->geometry(), w.root->rect());

    QVERIFY(w.root->pop());
    QVERIFY(w.root->pop());
    QVERIFY(w.home->isVisible());
    // Built from the raw pointer after the pops, so the page must still be alive here; it is
    // deleted while the events drain, which clears the QPointer.
    QPointer<QWidget> gone(second);
    drainEvents();
    QVERIFY(gone.isNull());
}

void TstSheetsPageStack::lookupFindsNearestAndRootStacks()
{
    TestWindow w;
    // The inner stack is itself a page of w.root, so from leaf the nearest stack is inner and the
    // outermost is w.root.
    auto* inner = new PageStack;
    w.root->pushPage(inner);
    auto* leaf = new QLabel;
    inner->pushPage(leaf);
    QCOMPARE(PageStack::of(leaf), inner);
    QCOMPARE(PageStack::rootOf(leaf), w.root);
    QCOMPARE(PageStack::of(w.home), w.root);
    QCOMPARE(PageStack::rootOf(w.home), w.root);
    QLabel stray;
    QCOMPARE(PageStack::of(&stray), nullptr);
    QVERIFY(!PageStack::popFrom(&stray));
}

void TstSheetsPageStack::destroyedStackAnswersPendingPagesWithNothing()
{
    auto stack = std::make_unique<PageStack>();
    stack->pushPage(new QLabel);
    auto result = watch(stack->push(new QLabel));
    // The second page is still open here, and its opener gets an empty answer instead of waiting
    // forever.
    stack.reset();
    drainEvents();
    QVERIFY(result->done);
    QVERIFY(!result->value.has_value());
}

void TstSheetsPageStack::completerCompletesOnceForEveryAwaiter()
{
    toolkit::Completer<PageResult> completer;
    auto first = watch(completer.future());
    auto second = watch(completer.future());
    QVERIFY(completer.complete(QVariant(1)));
    // The first value wins: 2 is rejected and both awaiters receive 1.
    QVERIFY(!completer.complete(QVariant(2)));
    QVERIFY(!first->done);
    drainEvents();
    QVERIFY(first->done && second->done);
    QCOMPARE(*first->value, QVariant(1));
    QCOMPARE(*second->value, QVariant(1));
    auto late = watch(completer.future());
    QVERIFY(late->done);   // already delivered: answers at once
    QCOMPARE(*late->value, QVariant(1));
}

QTEST_MAIN(TstSheetsPageStack)
#include "tst_sheets_page_stack.moc"
