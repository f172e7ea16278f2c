#include "feed/values/load_failure.h"

#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/own_failure_texts.h"

namespace feed {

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

LoadFailure make(FailureKind kind, int status) {
    LoadFailure f{kind, status, {}};
    switch (kind) {
    case FailureKind::Unreachable:
        f.sentence = AppLocalizations::current().feedErrorUnreachable();
        break;
    case FailureKind::TimedOut:
        f.sentence = AppLocalizations::current().feedErrorTimeout();
        break;
    case FailureKind::RateLimited:
        f.sentence = AppLocalizations::current().feedErrorBusy();
        break;
    case FailureKind::ServerError:
        f.sentence = AppLocalizations::current().feedErrorServer();
        break;
    case FailureKind::Unreadable:
        f.sentence = AppLocalizations::current().feedErrorUnreadable();
        break;
    case FailureKind::Refused:
        f.sentence = AppLocalizations::current().feedErrorRefused();
        break;
    case FailureKind::Other:
        f.sentence = AppLocalizations::current().feedErrorOther();
        break;
    }
    return f;
}

}  // namespace

LoadFailure describeFailure(const std::exception& failure) {
    if (const auto* net = dynamic_cast<const NetworkException*>(&failure))
        return make(net->kind() == NetworkException::Kind::Timeout ? FailureKind::TimedOut : FailureKind::Unreachable, 0);
    if (dynamic_cast<const FormatException*>(&failure))
        return make(FailureKind::Unreadable, 0);
    const QString text = printableFailure(failure);
    int status = 0;
    if (const auto* refused = dynamic_cast<const ApiException*>(&failure))
        status = refused->status();
    if (status == 0)
        status = statusInText(text);
    if (status == 429 || text.contains(QLatin1String("Too many requests"), Qt::CaseInsensitive))
        return make(FailureKind::RateLimited, 429);
    if (text.contains(QLatin1String("Timeout")))
        return make(FailureKind::TimedOut, 0);
    if (text.contains(QLatin1String("No internet connection")) || text.contains(QLatin1String("SocketException")) ||
        text.contains(QLatin1String("ClientException")))
        return make(FailureKind::Unreachable, 0);
    if (text.contains(QLatin1String("FormatException")))
        return make(FailureKind::Unreadable, status);
    if (status >= 500) {
        // A 5xx that carries the server's own sentence says that sentence.
        const QString own = serverSentence(text);
        if (!own.isEmpty())
            return LoadFailure{FailureKind::ServerError, status, own};
        return make(FailureKind::ServerError, status);
    }
    if (status > 0) {
        LoadFailure f = make(FailureKind::Refused, status);
        if (const QString own = serverSentence(text); !own.isEmpty())
            f.sentence = own;
        return f;
    }
    const QString own = serverSentence(text);
    LoadFailure f = make(FailureKind::Other, 0);
    if (!own.isEmpty())
        f.sentence = own;
    else if (const auto clients = clientSentence(text))
        f.sentence = *clients;   // no reply was judged: what the client says failed ("Please login first")
    return f;
}

}  // namespace feed
