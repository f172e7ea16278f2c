#include "services/load_failure.h"

#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/own_failure_texts.h"

namespace failures {

namespace {

// The status the backend client put into its text ("Server returned status 503").
int statusInText(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("status (\\d{3})"));
    const QRegularExpressionMatch m = pattern.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The server's own message, when the text is one: no exception names, no client prefixes, and
// not one of the client's own stand-ins for a reply without a message ("Error loading cart",
// "Server returned status 500", "Server error (502). Please try again later.").
QString serverSentence(const QString& text) {
    QString s = text.trimmed();
    static const QRegularExpression chain(QStringLiteral("^(?:[A-Za-z]*Exception: |Network error: |Unknown network error: )+"));
    s.remove(chain);
    static const QRegularExpression standIn(
        QStringLiteral("^(?:Error [a-z]+ing\\b.*|Server returned status \\d+|Server error(?: \\(\\d+\\)\\. Please try again later\\.|: \\d+))$"));
    // The client's own words for what failed are no sentence of the server's.
    if (standIn.match(s).hasMatch() || ownFailureSentence(s, AppLocalizations::current()))
        return {};
    // A quoted body gives way to its sentence; a developer's text is no sentence for the buyer.
    s = cleanFailureText(s).trimmed();
    if (s.isEmpty() || standIn.match(s).hasMatch())
        return {};
    if (!s.endsWith(QLatin1Char('.')) && !s.endsWith(QLatin1Char('!')) && !s.endsWith(QLatin1Char('?')))
        s += QLatin1Char('.');
    return s;
}

// The table's sentence for the client's own words, when the text is those.
std::optional<QString> clientSentence(const QString& text) {
    static const QRegularExpression chain(QStringLiteral("^(?:[A-Za-z]*Exception: )+"));
    QString s = text.trimmed();
    s.remove(chain);
    std::optional<QString> sentence = ownFailureSentence(s, AppLocalizations::current());
    if (sentence && !sentence->endsWith(u'.') && !sentence->endsWith(u'!') && !sentence->endsWith(u'?'))
        *sentence += u'.';
    return sentence;
}

LoadFailure make(Kind kind, int status) { return LoadFailure{kind, status, sentence(kind)}; }

}  // namespace

QString sentence(Kind kind) { return sentence(kind, AppLocalizations::current()); }

QString sentence(Kind kind, const AppLocalizations& l10n) {
    switch (kind) {
    case Kind::Unreachable:
        return l10n.feedErrorUnreachable();
    case Kind::TimedOut:
        return l10n.feedErrorTimeout();
    case Kind::RateLimited:
        return l10n.feedErrorBusy();
    case Kind::ServerError:
        return l10n.feedErrorServer();
    case Kind::Unreadable:
        return l10n.feedErrorUnreadable();
    case Kind::Refused:
        return l10n.feedErrorRefused();
    case Kind::SignedOut:
        return l10n.pleaseLoginAgain();
    case Kind::Other:
        break;
    }
    return l10n.feedErrorOther();
}

LoadFailure wrongShape(const QString& serverMessage) {
    LoadFailure f = make(Kind::Unreadable, 200);
    if (const QString own = serverSentence(serverMessage); !own.isEmpty())
        f.sentence = own;
    return f;
}

LoadFailure describe(const std::exception& failure) {
    if (const auto* net = dynamic_cast<const NetworkException*>(&failure))
        return make(net->kind() == NetworkException::Kind::Timeout ? Kind::TimedOut : Kind::Unreachable, 0);
    if (const auto* unreadable = dynamic_cast<const FormatException*>(&failure))
        return unreadable->status() >= 500 ? make(Kind::ServerError, unreadable->status()) : make(Kind::Unreadable, 0);
    const QString text = printableFailure(failure);
    int status = 0;
    if (const auto* refused = dynamic_cast<const ApiException*>(&failure))
        status = refused->status();
    if (status == 0)
        status = statusInText(text);
    // A 200 reply the client could not take (no success, no list) is a reply of the wrong shape;
    // the server's own sentence in it stays.
    if (const auto* refused = dynamic_cast<const ApiException*>(&failure); refused && refused->status() == 200) {
        if (refused->isServerText())
            if (const QString own = serverSentence(refused->text()); !own.isEmpty())
                return LoadFailure{Kind::Unreadable, 200, own};
        return make(Kind::Unreadable, 200);
    }
    if (status == 401)
        return make(Kind::SignedOut, 401);
    if (status == 429 || text.contains(QLatin1String("Too many requests"), Qt::CaseInsensitive))
        return make(Kind::RateLimited, 429);
    if (text.contains(QLatin1String("Timeout")))
        return make(Kind::TimedOut, 0);
    if (text.contains(QLatin1String("No internet connection")) || text.contains(QLatin1String("SocketException")) ||
        text.contains(QLatin1String("ClientException")))
        return make(Kind::Unreachable, 0);
    if (text.contains(QLatin1String("FormatException")))
        return make(Kind::Unreadable, status);
    if (status >= 500) {
        // A 5xx that carries the server's own sentence says that sentence.
        const QString own = serverSentence(text);
        if (!own.isEmpty())
            return LoadFailure{Kind::ServerError, status, own};
        return make(Kind::ServerError, status);
    }
    if (status > 0) {
        LoadFailure f = make(Kind::Refused, status);
        if (const QString own = serverSentence(text); !own.isEmpty())
            f.sentence = own;
        return f;
    }
    const QString own = serverSentence(text);
    LoadFailure f = make(Kind::Other, 0);
    if (!own.isEmpty())
        f.sentence = own;
    else if (const auto clients = clientSentence(text))
        f.sentence = *clients;   // no reply was judged: what the client says failed ("Please login first")
    return f;
}

}  // namespace failures
