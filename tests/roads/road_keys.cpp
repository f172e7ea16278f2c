#include "roads/road_keys.h"

#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

namespace road::keys {

namespace {
int g_pressed = 0;

// With a screen reader listening, Qt's accessibility bridge holds every key back, asks the
// reader whether it takes it, and only then delivers it (a D-Bus round trip later): a key has
// been pressed once its target has seen it. A filter on the target runs after the application's.
class Delivery : public QObject {
public:
    Delivery(QWidget* target, int releases) : m_target(target), m_wanted(releases) { target->installEventFilter(this); }
    ~Delivery() override
    {
        if (m_target) m_target->removeEventFilter(this);
    }
    // Waits (bounded) until every release has reached the target, or the target is gone.
    void wait()
    {
        QElapsedTimer clock;
        clock.start();
        while (m_target && m_seen < m_wanted && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyRelease) ++m_seen;
        return false;
    }

private:
    QPointer<QWidget> m_target;
    int m_wanted;
    int m_seen = 0;
};

QString shownAs(QWidget* w)
{
    if (!w) return QStringLiteral("(none)");
    const QString name = nameOf(w);
    return name.isEmpty() ? QStringLiteral("[%1 %2]").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName()) : name;
}
} // namespace

QString nameOf(QWidget* widget)
{
    QAccessibleInterface* i = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
}

bool focusWithin(const QString& objectName)
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w->objectName() == objectName) return true;
    return false;
}

void key(Qt::Key k, Qt::KeyboardModifiers modifiers)
{
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!to) {
        qWarning("no window has the keyboard");
        return;
    }
    ++g_pressed;
    Delivery delivery(to, 1);
    QTest::keyClick(to, k, modifiers);
    delivery.wait();
}

bool keyTo(Qt::Key k, const std::function<bool()>& reached, const QString& what, int steps)
{
    QStringList passed;
    for (int i = 0; i < steps; ++i) {
        if (reached()) return true;
        key(k);
        passed << shownAs(QApplication::focusWidget());
    }
    if (reached()) return true;
    qWarning().noquote() << "the keys did not reach" << what << "; passed:" << passed.mid(0, 60).join(QStringLiteral(" | "));
    return false;
}

bool tabToName(const QString& name)
{
    return keyTo(Qt::Key_Tab, [&] { return nameOf(QApplication::focusWidget()) == name; }, name);
}

bool tabToObject(const QString& objectName)
{
    return keyTo(Qt::Key_Tab, [&] { return focusWithin(objectName); }, objectName);
}

void typeKeys(const QString& text)
{
    QWidget* to = QApplication::focusWidget();
    if (!to) {
        qWarning("no control has the keyboard");
        return;
    }
    g_pressed += int(text.size());
    Delivery delivery(to, int(text.size()));
    QTest::keyClicks(to, text);
    delivery.wait();
}

int pressed() { return g_pressed; }
void resetCount() { g_pressed = 0; }

} // namespace road::keys
