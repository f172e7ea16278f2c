/*
 * Holds the current account name, a generation counter and a list of cleanup callbacks in one
 * process-wide state. Features derive storage keys from the name or register a callback; end()
 * runs the callbacks, clears the name, raises the counter and then emits the signal.
 */
#include "services/account_scope.h"

#include <QList>
#include <utility>

namespace {

struct Clearer {
    int id;
    std::function<void()> fn;
};

struct ScopeState {
    QString account;
    quint64 generation = 0;
    int nextId = 1;
    QList<Clearer> clearers;
};

ScopeState& state() {
    static ScopeState s;
    return s;
}

} // namespace

AccountScope* AccountScope::instance() {
    static AccountScope* scope = new AccountScope;
    return scope;
}

QString AccountScope::current() { return state().account; }

quint64 AccountScope::generation() { return state().generation; }

// Normalised the same way as in keyFor, so " Anna " and "anna" lead to the same keys. The
// generation is left alone; only end() moves it.
void AccountScope::setCurrent(const QString& username) { state().account = username.trimmed().toLower(); }

std::optional<QString> AccountScope::keyFor(const QString& base) { return keyFor(base, state().account); }

std::optional<QString> AccountScope::keyFor(const QString& base, const QString& account) {
    const QString name = account.trimmed().toLower();
    if (name.isEmpty())
        return std::nullopt;
    return base + QLatin1Char('_') + name;
}

void AccountScope::end() {
    // A copy: a clearer may add or remove clearers.
    const QList<Clearer> clearers = state().clearers;
    for (const Clearer& c : clearers)
        if (c.fn)
            c.fn();
    // The name is cleared only after the clearers ran, so they can still build the account's keys.
    // Slots on ended() already see an empty account and the new generation.
    state().account.clear();
    ++state().generation;
    emit instance()->ended();
}

int AccountScope::addClearer(std::function<void()> clearer) {
    const int id = state().nextId++;
    state().clearers.append({id, std::move(clearer)});
    return id;
}

void AccountScope::removeClearer(int id) {
    state().clearers.removeIf([id](const Clearer& c) { return c.id == id; });
}

void AccountScope::resetForTesting() {
    state().account.clear();
    state().clearers.clear();
}
