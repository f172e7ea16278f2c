// Clicks go through the window, as the platform delivers them: to whatever lies on top at the point.
#define QTEST_QPA_MOUSE_HANDLING
#include "roads/road_harness.h"

#include <algorithm>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "config/app_config.h"
#include "deep_links/deep_links_plugin.h"
#include "engine/app_host.h"
#include "engine/method_channel.h"
#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_entrance.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "my_app.h"
#include "services/address_search_service.h"
#include "services/api_service.h"
#include "services/credential_store.h"
#include "services/device_storage.h"
#include "services/routing_service.h"
#include "services/safe_prefs.h"
#include "signin/session_flows.h"
#include "support/in_memory_credential_store.h"

#include <QCoro/QCoroTask>
#include "toolkit/elided_label.h"
#include "toolkit/interactive_widget.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace road {

namespace {

QString simplified(const QString& text) { return text.simplified(); }

bool isUnder(const QWidget* w, const QWidget* ancestor)
{
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// Shown and not clipped away by a parent; the content of a scroll area counts as shown, since the
// user can scroll to it.
bool onScreen(const QWidget* w)
{
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
        return false;
    QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const auto* scroll = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (scroll && scroll->viewport() == p)
            return true;
        r &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
        if (r.isEmpty())
            return false;
    }
    return true;
}

void collect(QWidget* root, QList<QWidget*>& out)
{
    if (!root->isVisible())
        return;
    out << root;
    for (QObject* child : root->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            collect(w, out);
}

void scrollIntoView(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            if (isUnder(w, scroll->widget()))
                scroll->ensureWidgetVisible(w, 8, 8);
        }
}

QString libraryPath() { return QStringLiteral(GRANIVO_OUT_DIR "/data/app.so"); }

// The widget, or the control it is part of (a tile's title, a button's caption), answers a click.
bool takesClick(const QWidget* w)
{
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const toolkit::InteractiveWidget*>(p) || qobject_cast<const QAbstractButton*>(p) ||
            qobject_cast<const QLineEdit*>(p) || qobject_cast<const QTextEdit*>(p) || qobject_cast<const QPlainTextEdit*>(p) ||
            qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSlider*>(p) || qobject_cast<const QAbstractItemView*>(p))
            return true;
        if (p->testAttribute(Qt::WA_SetCursor) && p->cursor().shape() == Qt::PointingHandCursor)
            return true;
        // A page's scroll area takes the wheel, not the click: the search stops at its viewport.
        if (const auto* scroll = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); scroll && scroll->viewport() == p)
            return false;
    }
    return false;
}

} // namespace

QString textOf(const QWidget* w)
{
    if (const auto* banner = qobject_cast<const TopNotificationWidget*>(w))
        return banner->message();
    if (const auto* button = qobject_cast<const NuvexButton*>(w))
        return button->params().label.isEmpty() ? button->accessibleName() : button->params().label;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const QString t = label->text();
        return Qt::mightBeRichText(t) ? QTextDocumentFragment::fromHtml(t).toPlainText() : t;
    }
    if (const auto* elided = qobject_cast<const toolkit::ElidedLabel*>(w))
        return elided->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return line->echoMode() == QLineEdit::Normal ? line->text() : QString();   // never a password
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return edit->toPlainText();
    if (const auto* edit = qobject_cast<const QTextEdit*>(w))
        return edit->toPlainText();
    if (qobject_cast<const NuvexTextField*>(w))
        return {};   // its editor carries the text, its hint is the accessible name
    return w->accessibleName();
}

Road::Road(const QString& name, Options options) : m_name(name), m_options(std::move(options))
{
    if (m_name.isEmpty())
        m_name = QString::fromLatin1(QTest::currentTestFunction());
    // A fresh HOME of the road's own, inside the test's HOME (the build tree keeps it for a look).
    const QString base = qEnvironmentVariable("HOME", QDir::tempPath());
    m_home = QDir(base).filePath(QStringLiteral("road-") + m_name);
    QDir(m_home).removeRecursively();
    QDir().mkpath(m_home);
    qputenv("HOME", m_home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (m_home + QStringLiteral("/.local/state")).toUtf8());
    // No road reaches the machine's system bus: a bus that does not exist, so fprintd and the
    // like read as absent.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(m_home) + "/no-system-bus");
    QDir(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/roads/") + m_name).removeRecursively();
    m_sandbox = std::make_unique<SandboxProcess>();
    if (m_options.realKeyring) {
        // The test's keyring outlives a road: what an earlier road kept goes first.
        CredentialStore::setInstanceForTesting(nullptr);
        if (keyringLocked())
            unlockKeyring();
        KeychainCredentialStore store;
        for (const QString& key : DeviceStorage::secretKeys)
            QCoro::waitFor(store.remove(key + QStringLiteral("_desktop_unknown")));
    }
}

Road::~Road()
{
    // A failed road shows what the server did last, beside what was on screen.
    if (failed() && m_sandbox) {
        const QList<QByteArray> lines = m_sandbox->output().split('\n');
        qInfo().noquote() << "the sandbox's last lines:\n" + QString::fromUtf8(lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join('\n'));
    }
    quit();
    NuvexAccessibility::setAnnouncementObserverForTesting(nullptr);
    CredentialStore::setInstanceForTesting(nullptr);
    m_keyring = nullptr;
    ApiService::setBaseUrlForTesting(QString());
    m_sandbox->stop();
}

bool Road::failed() const { return QTest::currentTestFailed(); }

bool Road::fail(const QString& message, const Where& where) const
{
    if (!failed()) {
        step(QStringLiteral("failed"));   // the screen at the failure, for a look
        const QString text = message + QStringLiteral("\n  on screen: ") + screenDump();
        QTest::qFail(qPrintable(text), where.file_name(), int(where.line()));
    }
    return false;
}

QString Road::screenDump() const
{
    QStringList texts = visibleTexts();
    texts.removeDuplicates();
    if (texts.size() > 80)
        texts = texts.mid(0, 80) << QStringLiteral("…");
    return QStringLiteral("[") + texts.join(QStringLiteral(" | ")) + QStringLiteral("]") +
           (m_banners.isEmpty() ? QString() : QStringLiteral("\n  banners so far: ") + m_banners.join(QStringLiteral(" | ")));
}

namespace {

// Waits for the condition as an event loop does: events (a screen reader's questions to the
// window over D-Bus among them) are handled the moment they come, not after a sleep; a timer
// wakes the loop to look at the condition again.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setInterval(10);
    wake.start();
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QStringList& announcements()
{
    static QStringList list;
    return list;
}

// A banner replaced within the same turn of the event loop is never on screen when a wait looks;
// its announcement is kept.
void listen(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::Alert) return;
    QAccessibleInterface* i = event->accessibleInterface();
    if (i && i->role() == QAccessible::Notification) announcements() << i->text(QAccessible::Name);
}

} // namespace

bool Road::launch(Where where)
{
    return launch(QStringList(), where);
}

bool Road::launch(const QStringList& arguments, Where where)
{
    if (failed())
        return false;
    if (m_sandbox->port() == 0 && m_stoppedPort == 0) {
        if (!m_sandbox->start(true, m_options.sandboxArgs))
            return fail(QStringLiteral("the sandbox did not start: ") + QString::fromUtf8(m_sandbox->output()), where);
    }
    const int port = m_stoppedPort != 0 ? m_stoppedPort : m_sandbox->port();
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    ApiService::resetForTesting();
    ApiService::setBaseUrlForTesting(origin + QStringLiteral("/api"));
    // The sandbox runs under the sanitizers beside other roads, on as few as two cores: far slower
    // than the platform, so the program's time-outs are three times theirs here.
    ApiService::setTimeoutScaleForTesting(3);
    // Nothing leaves the machine: map, route and address look-ups go to the sandbox's stand-ins,
    // through the program's own run-time settings.
    AppConfig::useSandboxMapServices(origin);
    AddressSearchService::setBaseUrlForTesting(QString());
    routing::Endpoints::setRoutingOriginForTesting(QString());
    routing::Endpoints::setGeocodingOriginForTesting(QString());
    routing::Endpoints::setTileOriginForTesting(QString());
    if (m_options.realKeyring)
        CredentialStore::setInstanceForTesting(nullptr);   // the QtKeychain store, on the test's bus
    else if (!m_keyring)
        m_keyring = InMemoryCredentialStore::install();
    SafePrefs::resetForTesting();   // the default place, inside this road's HOME
    announcements().clear();
    m_announcedMark = 0;
    m_notedAnnouncements = 0;
    NuvexAccessibility::setAnnouncementObserverForTesting(listen);

    QLibrary library(libraryPath());
    if (!library.load())
        return fail(QStringLiteral("cannot load the program: ") + library.errorString(), where);
    auto entry = reinterpret_cast<GranivoAppMainFn>(library.resolve("granivo_app_main"));
    if (!entry)
        return fail(QStringLiteral("the program has no entry point"), where);

    m_view = std::make_unique<QWidget>();
    m_view->setObjectName(QStringLiteral("EngineView"));
    m_view->resize(m_options.windowSize);
    m_host = std::make_unique<engine::AppHost>(m_view.get(), arguments);
    // The links plug-in's answer, without its claim on the user's link socket.
    const std::optional<QString> startLink = DeepLinksFindLink(arguments);
    engine::MethodChannel(QStringLiteral("granivo/deep_links"))
        .setMethodCallHandler([startLink](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("getInitialLink") || method == QLatin1String("getLatestLink"))
                co_return startLink ? QVariant(*startLink) : QVariant();
            co_return QVariant();
        });
    if (entry(m_host.get()) != 0)
        return fail(QStringLiteral("the program's entry point refused to start"), where);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return fail(QStringLiteral("the window was not shown"), where);
    return waitUntil([this] { return m_view->findChild<MyApp*>() != nullptr; }, QStringLiteral("the app root"), 10000, where);
}

void Road::resetProcessState()
{
    TopNotification::resetForTesting();
    if (auto* nam = ApiService::networkAccessManager()) {
        // The requests of a program that quit die with it; none is left running into the next launch.
        for (QNetworkReply* reply : nam->findChildren<QNetworkReply*>())
            if (reply->isRunning())
                reply->abort();
        nam->clearConnectionCache();
    }
    ApiService::resetForTesting();
    SafePrefs::resetForTesting();
    DesktopSheetContent::resetProcessStateForTesting();
    engine::MethodChannel(QStringLiteral("granivo/deep_links")).setMethodCallHandler({});
}

void Road::quit()
{
    // A sign-in still being kept in the keyring is waited for, so that the next start finds it
    // (or, failed, finds nothing of it) rather than half of it.
    if (!QTest::qWaitFor([] { return SignInFlow::signInsBeingKept() == 0; }, 20000))
        qWarning("a sign-in was still being kept in the keyring when the program quit");
    if (m_view) {
        m_view->close();
        m_view.reset();
        m_host.reset();
        // Let the deferred deletions and the cancelled requests run out.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    resetProcessState();
}

QWidget* Road::window() const { return m_view.get(); }

QString Road::keyringValue(const QString& key) const
{
    if (m_options.realKeyring) {
        KeychainCredentialStore store;
        try {
            return QCoro::waitFor(store.read(key + QStringLiteral("_desktop_unknown"))).value_or(QString());
        } catch (const std::exception& e) {
            return QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
        }
    }
    if (!m_keyring)
        return {};
    for (const QString& stored : m_keyring->keys())
        if (stored.startsWith(key + QLatin1Char('_')))
            return m_keyring->value(stored);
    return {};
}

QList<QWidget*> Road::roots() const
{
    QList<QWidget*> out;
    if (m_view)
        out << m_view.get();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != m_view.get() && top->isVisible())
            out << top;
    return out;
}

QStringList Road::visibleTexts() const
{
    QStringList out;
    for (QWidget* root : roots()) {
        QList<QWidget*> all;
        collect(root, all);
        for (QWidget* w : std::as_const(all)) {
            const QString t = simplified(textOf(w));
            if (!t.isEmpty() && onScreen(w))
                out << t;
        }
    }
    return out;
}

QWidget* Road::findIn(const QString& what, bool exactOnly) const
{
    const QString wanted = simplified(what);
    QList<QWidget*> byName, exact, leading, partial;
    for (QWidget* root : roots()) {
        QList<QWidget*> all;
        collect(root, all);
        for (QWidget* w : std::as_const(all)) {
            if (!onScreen(w))
                continue;
            if (w->objectName() == what) {
                byName << w;
                continue;
            }
            const QString t = simplified(textOf(w));
            if (t.isEmpty())
                continue;
            if (t == wanted || simplified(w->accessibleName()) == wanted)
                exact << w;
            else if (!exactOnly && t.startsWith(wanted, Qt::CaseInsensitive))
                leading << w;
            else if (!exactOnly && t.contains(wanted, Qt::CaseInsensitive))
                partial << w;
        }
    }
    // Of several, the one the user sees on top: the last in tree order that a click would reach.
    const auto onTop = [](const QList<QWidget*>& list) -> QWidget* {
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            QWidget* w = *it;
            QWidget* top = w->window();
            QWidget* hit = top->childAt(w->mapTo(top, w->rect().center()));
            if (hit && (isUnder(hit, w) || isUnder(w, hit)))
                return w;
        }
        return list.isEmpty() ? nullptr : list.last();
    };
    // A control before a text that takes no click: a section's heading "Settings" in view does
    // not stand for the row "Settings" below it that a scroll brings into view.
    const auto pick = [&onTop](const QList<QWidget*>& list) -> QWidget* {
        QList<QWidget*> controls;
        for (QWidget* w : list)
            if (takesClick(w))
                controls << w;
        return controls.isEmpty() ? onTop(list) : onTop(controls);
    };
    if (QWidget* w = pick(byName))
        return w;
    if (QWidget* w = pick(exact))
        return w;
    // A text that begins with what is asked for before one that only holds it: the card
    // "Gala Apples, $1.10/kg" before its heart "Favorite, Gala Apples".
    if (QWidget* w = pick(leading))
        return w;
    return pick(partial);
}

QWidget* Road::find(const QString& what) const { return findIn(what, false); }

bool Road::failWaiting(const QString& awaited, int timeoutMs, Where where)
{
    return fail(QStringLiteral("waited %1 ms for %2").arg(timeoutMs).arg(awaited), where);
}

bool Road::waitUntil(const std::function<bool()>& condition, const QString& awaited, int timeoutMs, Where where)
{
    if (failed())
        return false;
    const auto sampled = [&] {
        noteBanner();
        return condition();
    };
    if (waitFor(sampled, timeoutMs))
        return true;
    return fail(QStringLiteral("waited %1 ms for %2").arg(timeoutMs).arg(awaited), where);
}

bool Road::click(const QString& what, Where where)
{
    return clickFound([&] { return find(what); }, QStringLiteral("\"%1\" to click").arg(what), where);
}

bool Road::clickButton(const QString& what, Where where)
{
    const QString wanted = simplified(what);
    const auto finder = [&]() -> QWidget* {
        QWidget* found = nullptr;
        for (QWidget* root : roots()) {
            QList<QWidget*> all;
            collect(root, all);
            for (QWidget* w : std::as_const(all))
                if ((qobject_cast<NuvexButton*>(w) || qobject_cast<QAbstractButton*>(w)) && onScreen(w) &&
                    (simplified(textOf(w)) == wanted || simplified(w->accessibleName()) == wanted))
                    found = w;   // the last one: the sheet on top
        }
        return found;
    };
    return clickFound(finder, QStringLiteral("the button \"%1\" to click").arg(what), where);
}

bool Road::clickFound(const std::function<QWidget*()>& finder, const QString& awaited, Where where)
{
    if (failed())
        return false;
    // A screen that redraws between finding and pressing replaces its controls, and a sheet that
    // slides in moves them: find again, and press only what stands still inside the window.
    QPointer<QWidget> last;
    QPoint lastPos;
    const auto attempt = [&] {
        noteBanner();
        QWidget* target = finder();
        if (!target)
            return false;
        const QPoint pos = target->mapToGlobal(target->rect().center());
        const bool still = last == target && lastPos == pos;
        last = target;
        lastPos = pos;
        if (!still) {
            m_lastClickProblem = QStringLiteral("it was still moving");
            return false;
        }
        return clickNow(target);
    };
    m_lastClickProblem.clear();
    if (QTest::qWaitFor(attempt, 10000))
        return true;
    return fail(QStringLiteral("waited 10000 ms for %1").arg(awaited) +
                    (m_lastClickProblem.isEmpty() ? QString() : QStringLiteral(" (") + m_lastClickProblem + QStringLiteral(")")),
                where);
}

bool Road::click(QWidget* widget, Where where)
{
    if (failed())
        return false;
    if (!widget)
        return fail(QStringLiteral("no control to click"), where);
    // A banner that shows up over the control, or a page still sliding, passes: wait for it as a
    // found control is waited for.
    const QString name = textOf(widget).isEmpty() ? widget->objectName() : textOf(widget);
    QPointer<QWidget> target = widget;
    return clickFound([target] { return target.data(); }, QStringLiteral("\"%1\" to click").arg(name), where);
}

bool Road::click(const std::function<QWidget*()>& finder, const QString& awaited, Where where)
{
    return clickFound(finder, awaited, where);
}

bool Road::clickNow(QWidget* widget)
{
    QPointer<QWidget> w = widget;
    const QString name = textOf(widget).isEmpty() ? widget->objectName() : textOf(widget);
    m_lastClickProblem.clear();
    scrollIntoView(widget);
    QTest::qWait(0);
    if (!w) {
        m_lastClickProblem = QStringLiteral("\"%1\" went away before the click").arg(name);
        return false;
    }
    // Events run between here and the press; the control may move to another window meanwhile.
    QPointer<QWidget> top = w->window();
    QPointer<QWindow> handle = top->windowHandle();
    if (!handle) {
        m_lastClickProblem = QStringLiteral("\"%1\" has no window").arg(name);
        return false;
    }
    const QPoint inTop = w->mapTo(top, w->rect().center());
    if (!top->rect().contains(inTop)) {
        m_lastClickProblem = QStringLiteral("\"%1\" lies outside the window").arg(name);
        return false;
    }
    // The control itself answers at the point, not one that lies over it. A control whose
    // centre its parents clip away (a page still sliding in) is not there yet: the press would
    // go to the parent.
    const auto underPointer = [&] {
        if (!w) {
            m_lastClickProblem = QStringLiteral("\"%1\" went away before the click").arg(name);
            return false;
        }
        if (!top || !handle || w->window() != top) {
            m_lastClickProblem = QStringLiteral("\"%1\" moved to another window").arg(name);
            return false;
        }
        QRect shown(w->mapTo(top, QPoint(0, 0)), w->size());
        for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
            shown &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
        if (!shown.contains(inTop)) {
            m_lastClickProblem = QStringLiteral("the centre of \"%1\" is not shown (still moving in)").arg(name);
            return false;
        }
        QWidget* hit = top->childAt(inTop);
        if (hit && !isUnder(hit, w) && !isUnder(w, hit)) {
            m_lastClickProblem = QStringLiteral("\"%1\" is covered by %2 \"%3\"")
                                     .arg(name, QString::fromLatin1(hit->metaObject()->className()), hit->objectName());
            return false;
        }
        return true;
    };
    if (!underPointer())
        return false;
    const QPoint inWindow = handle->mapFromGlobal(top->mapToGlobal(inTop));
    QTest::mouseMove(handle, inWindow);
    // The move lets pending events run, a sliding page's next frame among them: the press goes
    // only to a control still under the pointer, or it lands on whatever slid there instead.
    if (!underPointer())
        return false;
    // A reply that lands in the same turn as the press can redraw the screen first: a press that
    // would land where the control no longer stands is held back, and the control found again.
    struct PressGuard : QObject {
        QPointer<QWidget> target;
        QPointer<QWidget> top;
        QPoint at;
        bool missed = false;
        bool eventFilter(QObject*, QEvent* e) override {
            const QEvent::Type t = e->type();
            if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
                return false;
            if (t == QEvent::MouseButtonPress && !missed)
                missed = !target || !top || target->window() != top || !target->isVisible() ||
                         !QRect(target->mapTo(top, QPoint(0, 0)), target->size()).contains(at);
            return missed;
        }
    } guard;
    guard.target = w;
    guard.top = top;
    guard.at = inTop;
    handle->installEventFilter(&guard);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, inWindow);
    if (handle)
        handle->removeEventFilter(&guard);
    if (guard.missed) {
        m_lastClickProblem = QStringLiteral("\"%1\" was redrawn just before the press").arg(name);
        return false;
    }
    QTest::qWait(0);
    return true;
}

QWidget* Road::fieldFor(const QString& field) const
{
    const QString wanted = simplified(field);
    for (QWidget* root : roots()) {
        QList<QWidget*> all;
        collect(root, all);
        QWidget* found = nullptr;
        for (QWidget* w : std::as_const(all)) {
            if (!onScreen(w))
                continue;
            QWidget* editor = nullptr;
            if (auto* f = qobject_cast<NuvexTextField*>(w))
                editor = f->editor();
            else if (auto* l = qobject_cast<NuvexLabeledTextField*>(w))
                editor = l->findChild<NuvexTextField*>() ? l->findChild<NuvexTextField*>()->editor() : nullptr;
            else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
                editor = w;
            if (!editor)
                continue;
            const auto* line = qobject_cast<QLineEdit*>(editor);
            const bool matches = w->objectName() == field || simplified(w->accessibleName()) == wanted ||
                                 (line && simplified(line->placeholderText()) == wanted) ||
                                 (qobject_cast<NuvexLabeledTextField*>(w) &&
                                  simplified(static_cast<NuvexLabeledTextField*>(w)->labelWidget()->text()) == wanted);
            if (matches)
                found = editor;   // the last one: the sheet on top
        }
        if (found)
            return found;
    }
    return nullptr;
}

bool Road::type(const QString& field, const QString& text, Where where)
{
    return typeInto(field, text, false, where);
}

bool Road::retype(const QString& field, const QString& text, Where where)
{
    return typeInto(field, text, true, where);
}

bool Road::typeInto(const QString& field, const QString& text, bool clearFirst, Where where)
{
    if (failed())
        return false;
    QWidget* editor = nullptr;
    QPointer<QWidget> guard;
    // A form that fills itself in as its data comes replaces its fields: a click on the one it
    // dropped gives no focus, so the field is found and clicked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!clickFound([&] { return editor = fieldFor(field); }, QStringLiteral("the field \"%1\"").arg(field), where))
            return false;
        guard = editor;
        if (QTest::qWaitFor([&] { return !guard || guard->hasFocus(); }, 5000) && guard && guard->hasFocus())
            break;
    }
    if (!waitUntil([&] { return guard && guard->hasFocus(); }, QStringLiteral("the focus in \"%1\"").arg(field), 1000, where))
        return false;
    if (clearFirst) {
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
    }
    QTest::keyClicks(editor, text);
    QTest::qWait(0);
    return true;
}

bool Road::press(Qt::Key key, Qt::KeyboardModifiers modifiers, Where where)
{
    if (failed())
        return false;
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = m_view.get();
    if (!target)
        return fail(QStringLiteral("no window for the key"), where);
    QTest::keyClick(target, key, modifiers);
    QTest::qWait(0);
    return true;
}

bool Road::typeKeys(const QString& text, Where where)
{
    if (failed())
        return false;
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return fail(QStringLiteral("nothing has the focus to type \"%1\" into").arg(text), where);
    QTest::keyClicks(target, text);
    QTest::qWait(0);
    return true;
}

namespace {

const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

} // namespace

bool Road::keyringLocked() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), kLoginCollection,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return !reply.arguments().isEmpty() && qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

bool Road::lockKeyring(Where where)
{
    if (failed())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLoginCollection)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return fail(QStringLiteral("the keyring did not lock: ") + reply.errorMessage(), where);
    return waitUntil([this] { return keyringLocked(); }, QStringLiteral("the keyring locked"), 5000, where);
}

bool Road::unlockKeyring(Where where)
{
    if (failed())
        return false;
    // As the desktop does at login: gnome-keyring takes the user's password ("pw", as
    // run_with_keyring.sh created it) over a plain session and unlocks the login keyring. The
    // daemon stays the same, so the program's own link to it stays good.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage open = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open, QDBus::Block, 5000);
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() < 2)
        return fail(QStringLiteral("no session with the keyring: ") + opened.errorMessage(), where);
    const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusArgument master;
    master.beginStructure();
    master << session << QByteArray() << QByteArray("pw") << QStringLiteral("text/plain");
    master.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(kLoginCollection)) << QVariant::fromValue(master);
    const QDBusMessage unlocked = bus.call(unlock, QDBus::Block, 5000);
    if (unlocked.type() == QDBusMessage::ErrorMessage)
        return fail(QStringLiteral("the keyring did not unlock: ") + unlocked.errorMessage(), where);
    return waitUntil([this] { return !keyringLocked(); }, QStringLiteral("the keyring unlocked"), 10000, where);
}

bool Road::waitForText(const QString& text, int timeoutMs, Where where)
{
    return waitUntil([&] { return find(text) != nullptr || bannerText().contains(text, Qt::CaseInsensitive); },
                     QStringLiteral("the text \"%1\"").arg(text), timeoutMs, where);
}

bool Road::waitForGone(const QString& text, int timeoutMs, Where where)
{
    return waitUntil([&] { return find(text) == nullptr; }, QStringLiteral("\"%1\" to go").arg(text), timeoutMs, where);
}

bool Road::waitForWidget(const QString& objectName, int timeoutMs, Where where)
{
    return waitUntil(
        [&] {
            QWidget* w = find(objectName);
            return w && w->objectName() == objectName;
        },
        QStringLiteral("the control \"%1\"").arg(objectName), timeoutMs, where);
}


const QStringList& Road::announced() { return announcements(); }

void Road::noteBanner() const
{
    // Those replaced before a wait could look count too, in the order they were said.
    for (; m_notedAnnouncements < announcements().size(); ++m_notedAnnouncements)
        if (m_banners.isEmpty() || m_banners.last() != announcements().at(m_notedAnnouncements))
            m_banners << announcements().at(m_notedAnnouncements);
    const QString shown = bannerText();
    if (!shown.isEmpty() && (m_banners.isEmpty() || m_banners.last() != shown))
        m_banners << shown;
}

QString Road::bannerText() const
{
    TopNotificationWidget* banner = TopNotification::current();
    return banner ? banner->message() : QString();
}

bool Road::showEveryProduct(Where where)
{
    if (!openPage(QStringLiteral("home"), where) ||
        !waitUntil([this] { return find(QStringLiteral("ProductCard")) || find(QStringLiteral("FeedRadiusAll")); },
                   QStringLiteral("the feed or its radius note"), 10000, where))
        return false;
    if (!isShown(QStringLiteral("50 km")))
        return true;
    return click(QStringLiteral("50 km"), where) && click(QStringLiteral("All"), where) &&
           waitForText(QStringLiteral("All Locations"), 10000, where);
}

bool Road::addToCart(const QString& search, const QString& product, const QString& quantity, Where where)
{
    if (!retype(QStringLiteral("Search products..."), search, where) || !click(product, where) ||
        !waitForText(QStringLiteral("Add to Cart"), 10000, where) || !click(QStringLiteral("productActionButton"), where) ||
        !waitForWidget(QStringLiteral("quantityKeypad"), 10000, where))
        return false;
    for (const QChar key : quantity)
        if (!click(QString(key), where))
            return false;
    return waitUntil([&] { return textOf(find(QStringLiteral("keypadDisplay"))) == quantity; },
                     quantity + QStringLiteral(" on the keypad"), 10000, where) &&
           click(QStringLiteral("keypadAddButton"), where) && waitForBanner(QStringLiteral("Added to cart"), 10000, where) &&
           waitForGone(QStringLiteral("quantityKeypad"), 10000, where) && click(QStringLiteral("Clear search"), where);
}

bool Road::waitForBanner(const QString& text, int timeoutMs, Where where)
{
    const auto matches = [&](const QString& shown) {
        return !shown.isEmpty() && (text.isEmpty() || shown.contains(text, Qt::CaseInsensitive));
    };
    const bool seen = waitUntil(
        [&] {
            if (matches(bannerText())) return true;
            const QStringList& said = announcements();
            for (qsizetype i = std::min(m_announcedMark, said.size()); i < said.size(); ++i)
                if (matches(said.at(i))) return true;
            return false;
        },
        text.isEmpty() ? QStringLiteral("a banner") : QStringLiteral("a banner saying \"%1\"").arg(text), timeoutMs, where);
    if (seen) m_announcedMark = announcements().size();
    return seen;
}

void Road::step(const QString& name) const
{
    if (!m_view || (failed() && name != QLatin1String("failed")))
        return;
    const QString dir = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/roads/") + m_name;
    QDir().mkpath(dir);
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("-"));
    const QString base = QStringLiteral("%1/%2-%3").arg(dir).arg(++m_stepNo, 2, 10, QLatin1Char('0')).arg(file);
    // A screen that is still entering would show half faded.
    if (!QTest::qWaitFor([] { return NuvexEntrance::runningCount() == 0; }, 5000))
        qWarning("step %s: an entrance still runs after 5 s", qPrintable(name));
    m_view->grab().save(base + QStringLiteral(".png"));
    int extra = 0;
    for (QWidget* top : roots())
        if (top != m_view.get() && top->width() > 1 && top->height() > 1)
            top->grab().save(QStringLiteral("%1-popup%2.png").arg(base).arg(++extra));
}

QJsonObject Road::serverState(const QString& username)
{
    return m_sandbox->get("/__sandbox/state?username=" + QUrl::toPercentEncoding(username).toStdString()).json;
}

QString Road::mailedCode(const QString& username, const QString& kind)
{
    return m_sandbox->code(QString::fromLatin1(QUrl::toPercentEncoding(username)), kind);
}

int Road::mailCount(const QString& username, const QString& kind)
{
    const auto reply = m_sandbox->get("/__sandbox/mail?username=" + QUrl::toPercentEncoding(username).toStdString());
    int count = 0;
    for (const QJsonValue& mail : reply.json.value(QStringLiteral("mails")).toArray())
        count += mail.toObject().value(QStringLiteral("kind")).toString() == kind ? 1 : 0;
    return count;
}

void Road::stopServer()
{
    if (m_sandbox->port() == 0)
        return;
    m_stoppedPort = m_sandbox->port();
    m_sandbox->stop();
}

bool Road::startServer(Where where)
{
    if (failed())
        return false;
    if (m_stoppedPort == 0)
        return fail(QStringLiteral("no server was stopped"), where);
    if (!m_sandbox->start(false, m_options.sandboxArgs, m_stoppedPort))
        return fail(QStringLiteral("the sandbox did not start again: ") + QString::fromUtf8(m_sandbox->output()), where);
    m_stoppedPort = 0;
    return true;
}

bool Road::fault(const QString& route, const QString& method, int status, int count, Where where)
{
    if (failed())
        return false;
    const auto reply = m_sandbox->post("/__sandbox/faults", QJsonObject{{"route", route}, {"method", method},
                                                                         {"status", status}, {"count", count}});
    if (reply.status != 200)
        return fail(QStringLiteral("the sandbox refused the fault: ") + QString::fromStdString(reply.body), where);
    return true;
}

QString Road::demoPassword(const QString& username)
{
    if (username.isEmpty())
        return {};
    QString name = username;
    name[0] = name[0].toUpper();
    return name + QStringLiteral("-Demo-2024");
}

bool Road::openPage(const QString& page, Where where)
{
    return click(QStringLiteral("sidebar_") + page.toLower(), where);
}

bool Road::signIn(const QString& username, const QString& password, Where where)
{
    if (failed())
        return false;
    if (!find(QStringLiteral("SignInForm")) && !openPage(QStringLiteral("profile"), where))
        return false;
    if (!waitForWidget(QStringLiteral("SignInForm"), 10000, where))
        return false;
    step(QStringLiteral("sign-in-form"));
    // The form may hold the name remembered from an earlier sign-in: typed over, as a person does.
    if (!retype(QStringLiteral("loginIdField"), username, where) ||
        !type(QStringLiteral("loginPasswordField"), password.isEmpty() ? demoPassword(username) : password, where) ||
        !click(QStringLiteral("signInButton"), where))
        return false;
    // The further step: the e-mailed code, or the second factor when the account has one.
    if (!waitUntil([this] { return find(QStringLiteral("signInEmailCodeSheet")) || find(QStringLiteral("securityVerificationModal")); },
                   QStringLiteral("the sign-in code sheet"), 10000, where))
        return false;
    step(QStringLiteral("sign-in-code"));
    const bool secondFactor = find(QStringLiteral("securityVerificationModal")) != nullptr;
    const QString code = mailedCode(username, secondFactor ? QStringLiteral("2fa") : QStringLiteral("login"));
    if (code.isEmpty())
        return fail(QStringLiteral("the sandbox mailed no code to %1").arg(username), where);
    if (!type(secondFactor ? QStringLiteral("securityCodeField") : QStringLiteral("signInEmailCodeField"), code, where))
        return false;
    if (!waitForWidget(QStringLiteral("sidebar_orders"), 15000, where))
        return false;
    step(QStringLiteral("signed-in"));
    return true;
}

QString underWay()
{
    QStringList out;
    if (const int n = NuvexEntrance::runningCount())
        out << QStringLiteral("%1 entrance(s) running").arg(n);
    int spinning = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (const GranivoLoadingIndicator* w : top->findChildren<GranivoLoadingIndicator*>())
                spinning += w->isVisible() ? 1 : 0;
    if (spinning)
        out << QStringLiteral("%1 loading indicator(s) shown").arg(spinning);
    if (QNetworkAccessManager* nam = ApiService::networkAccessManager())
        for (const QNetworkReply* reply : nam->findChildren<QNetworkReply*>())
            if (reply->isRunning())
                out << QString::fromLatin1(reply->operation() == QNetworkAccessManager::GetOperation ? "GET " : "request ") +
                           reply->url().path();
    return out.join(QStringLiteral(", "));
}

bool quiet() { return underWay().isEmpty(); }

qint64 placeCarriedOrder(Road& road, const QString& username)
{
    const QJsonObject data{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                            {"quantity", 20}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                           {"total_amount", 4800.0}, {"subtotal", 4800.0}, {"payment_status", "paid"}, {"payment_method_type", "card"},
                           {"movanta", true}, {"shipping_type", "movanta"}, {"incoterm", "EXW"}, {"buyer_pays_shipping", true},
                           {"total_quantity", 20}, {"quantity_unit", "t"}, {"pickup_lat", 48.21}, {"pickup_lng", 16.37},
                           {"delivery_lat", 52.529}, {"delivery_lng", 13.401}};
    const SandboxReply reply = road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", username}, {"data", data}});
    return qint64(reply.json.value("id").toDouble());
}

bool settled(Road& road, const QString& control)
{
    // The same control on two looks with nothing under way between them: the replies that would
    // redraw the screen are in and drawn.
    if (QTest::currentTestFailed())
        return false;
    QPointer<QWidget> last;
    QString busy;
    const auto same = [&] {
        QWidget* now = road.find(control);
        busy = underWay();
        const bool still = now && now == last && busy.isEmpty();
        last = now;
        return still;
    };
    if (waitFor(same, 20000))
        return true;
    // The failure names what was still under way at the end.
    return road.failWaiting(QStringLiteral("\"%1\" to settle (%2)")
                                .arg(control, busy.isEmpty() ? (last ? QStringLiteral("it was redrawn") : QStringLiteral("not shown"))
                                                             : QStringLiteral("still under way: ") + busy),
                            20000);
}

} // namespace road
