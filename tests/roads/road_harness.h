// The road harness: drives the assembled program through its own window, as a user does, against
// a sandbox backend it starts itself. See README.md in this folder.
#pragma once

#include <functional>
#include <memory>

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "sandbox/sandbox_process.h"

class InMemoryCredentialStore;
namespace engine { class AppHost; }

namespace road {

// The caller's file and line. Clang 14 has no std::source_location with this standard library;
// both compilers have the builtins.
class Where {
public:
    static constexpr Where current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        return Where(file, line);
    }
    constexpr const char* file_name() const { return m_file; }
    constexpr int line() const { return m_line; }

private:
    constexpr Where(const char* file, int line) : m_file(file), m_line(line) {}
    const char* m_file;
    int m_line;
};

// Every helper that can fail records a test failure at the road's own line (Where) and returns
// false; once the current test has failed, every later step does nothing and returns false, so a
// road reads as a plain list of steps and stops at the first one that did not happen.
struct Options {
    QStringList sandboxArgs;          // extra sandbox arguments (a different --time-scale ...)
    QSize windowSize{1440, 900};
    // The user's real keyring (the Secret Service of the test's D-Bus session, started by
    // tests/services/run_with_keyring.sh) in place of the in-memory one.
    bool realKeyring = false;
};

class Road {
public:
    // name: the road's folder for screenshots and its HOME (empty: the test function's name).
    Road() : Road(QString(), Options()) {}
    explicit Road(const QString& name) : Road(name, Options()) {}
    Road(const QString& name, Options options);
    ~Road();
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // --- the program -----------------------------------------------------------------------
    // Starts the sandbox (first call only) and the program through its entry point, in a fresh
    // HOME; the window is shown offscreen.
    bool launch(Where where = Where::current());
    // The same with the program's command-line arguments, as the desktop starts it for a link:
    // the first link of ours among them is the program's start link.
    bool launch(const QStringList& arguments, Where where = Where::current());
    // Closes the program as a user quitting it: the window goes, the process-wide client state
    // goes; HOME and the credential store (the user's keyring) stay for the next launch().
    void quit();
    QWidget* window() const;           // the engine view holding the app root
    QString home() const { return m_home; }
    SandboxProcess& sandbox() { return *m_sandbox; }
    InMemoryCredentialStore* keyring() const { return m_keyring; }
    // A secret the program keeps in the keyring under its per-device key ("access_token" …).
    QString keyringValue(const QString& key) const;
    // The real keyring's login collection locked or unlocked, as the user's desktop does.
    bool lockKeyring(Where where = Where::current());
    bool unlockKeyring(Where where = Where::current());
    // Whether the real keyring's login collection is locked.
    bool keyringLocked() const;

    // --- acting as the user -----------------------------------------------------------------
    // A control named by its object name, its visible text or its accessible name: exact text
    // first, then a control whose text contains it. Searches the window and every open popup.
    QWidget* find(const QString& what) const;
    // Waits until the control shows and clicks its centre with a real mouse press and release.
    bool click(const QString& what, Where where = Where::current());
    bool click(QWidget* widget, Where where = Where::current());
    // For a control a screen may replace while it is awaited (a list that redraws): asks the
    // finder again on every try, and clicks what it gives once it stands still.
    bool click(const std::function<QWidget*()>& finder, const QString& awaited, Where where = Where::current());
    // Only a button answers (a label of the same text beside it is passed over), for a round
    // button whose caption is a label of its own.
    bool clickButton(const QString& what, Where where = Where::current());
    // Clicks a text field (by object name, hint text or label) and types as keys.
    bool type(const QString& field, const QString& text, Where where = Where::current());
    // Replaces a field's text: select all, then type.
    bool retype(const QString& field, const QString& text, Where where = Where::current());
    // A key to the widget that has the focus (the window when none has).
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Where where = Where::current());
    // Types to whatever has the focus, clicking nothing first (as a user types into the field a
    // sheet gave the focus to).
    bool typeKeys(const QString& text, Where where = Where::current());

    // --- waiting for what must appear ----------------------------------------------------------
    bool waitForText(const QString& text, int timeoutMs = 10000, Where where = Where::current());
    bool waitForGone(const QString& text, int timeoutMs = 10000, Where where = Where::current());
    // A widget by object name that is shown.
    bool waitForWidget(const QString& objectName, int timeoutMs = 10000, Where where = Where::current());
    // A banner whose message contains text (empty: any banner): the one on screen, or one shown
    // since the last banner waited for, even if a newer banner has replaced it since.
    bool waitForBanner(const QString& text = {}, int timeoutMs = 10000, Where where = Where::current());
    // Any condition, with what it stands for in the failure message.
    bool waitUntil(const std::function<bool()>& condition, const QString& awaited, int timeoutMs = 10000,
                   Where where = Where::current());
    QString bannerText() const;
    // For a helper that waits its own way: records "waited N ms for <awaited>" at the road's line.
    bool failWaiting(const QString& awaited, int timeoutMs, Where where = Where::current());

    // Shop steps several roads walk alike.
    // The home feed with every seller's products: a buyer whom the radius leaves with none (the
    // seed's sellers are far from Frankfurt, the apples farther than 50 km from Berlin) takes All.
    bool showEveryProduct(Where where = Where::current());
    // Searches, opens the product, types the quantity on the keypad as it reads ("120"), adds it
    // to the cart and clears the search.
    bool addToCart(const QString& search, const QString& product, const QString& quantity, Where where = Where::current());
    // Every banner the waits and clicks have seen so far, in order, each once while it showed.
    QStringList bannersSeen() const { return m_banners; }
    // What screen readers were told to read out since the launch: every banner announced, by the
    // name its accessible interface gave as it showed.
    static const QStringList& announced();
    bool isShown(const QString& what) const { return find(what) != nullptr; }
    // Every text on screen, one per control, in tree order (for failure messages and checks).
    QStringList visibleTexts() const;

    // --- steps, screenshots --------------------------------------------------------------------
    // Names a step: saves ${GRANIVO_SCREENSHOT_DIR}/roads/<road>/NN-<step>.png of the window, once no
    // entrance runs (at most 5 s).
    void step(const QString& name) const;

    // --- the server side ---------------------------------------------------------------------
    // What the sandbox holds for the account: cart, orders, payments, paymentMethods, wallet, messages.
    QJsonObject serverState(const QString& username);
    // The newest code of a kind ("login", "2fa", "verify", "reset") mailed to the account.
    QString mailedCode(const QString& username, const QString& kind);
    // How many codes of a kind the stand-in mail service has sent to the account.
    int mailCount(const QString& username, const QString& kind);
    // An outage: the server stops (a later launch() finds nobody at its address) and comes back
    // at the same address with its state.
    void stopServer();
    bool startServer(Where where = Where::current());
    // The next `count` requests to route (exact, or a prefix ending in '*') answer `status`.
    bool fault(const QString& route, const QString& method, int status, int count = 1,
               Where where = Where::current());

    // --- whole user steps ----------------------------------------------------------------------
    // The account page's form: user name and password, then the e-mailed code or the second
    // factor from the sandbox, until the account shows as signed in.
    bool signIn(const QString& username, const QString& password = {}, Where where = Where::current());
    // A sidebar page: "Home", "Orders", "Messages", "Favourites", "Account".
    bool openPage(const QString& page, Where where = Where::current());

    // The sandbox's password of a demo account ("anna" → "Anna-Demo-2024").
    static QString demoPassword(const QString& username);

private:
    bool failed() const;
    bool fail(const QString& message, const Where& where) const;
    QString screenDump() const;
    QList<QWidget*> roots() const;
    QWidget* findIn(const QString& what, bool exactOnly) const;
    QWidget* fieldFor(const QString& field) const;
    void resetProcessState();
    void noteBanner() const;
    bool clickNow(QWidget* widget);
    bool typeInto(const QString& field, const QString& text, bool clearFirst, Where where);
    bool clickFound(const std::function<QWidget*()>& finder, const QString& awaited, Where where);

    QString m_name;
    Options m_options;
    QString m_home;
    mutable int m_stepNo = 0;
    QString m_lastClickProblem;
    int m_stoppedPort = 0;   // the address of a stopped server
    mutable QStringList m_banners;   // every banner a wait has seen, for the failure message
    mutable qsizetype m_announcedMark = 0;   // announcements before it answered an earlier wait
    mutable qsizetype m_notedAnnouncements = 0;   // announcements already in m_banners
    std::unique_ptr<SandboxProcess> m_sandbox;
    InMemoryCredentialStore* m_keyring = nullptr;
    std::unique_ptr<QWidget> m_view;
    std::unique_ptr<engine::AppHost> m_host;
};

// Text of one control as the user reads it (label, button, field, banner); empty when none.
QString textOf(const QWidget* widget);

// Nothing is under way that would redraw the screen: no request of the program's runs, no
// entrance animation plays, no loading indicator shows.
bool quiet();
// What is under way ("GET /api/orders, 1 entrance(s) running"), empty when quiet.
QString underWay();

// Waits until the control is the same widget on two looks with the program quiet between them,
// so that the one found is the one clicked (a page redraws while its loads come in).
bool settled(Road& road, const QString& control);

// An order of the user's as the checkout leaves it (20 t of Malting Barley, $4,800, paid by card),
// carried by the delivery service; its id.
qint64 placeCarriedOrder(Road& road, const QString& username);

} // namespace road
