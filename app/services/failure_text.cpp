#include "services/failure_text.h"

#include <optional>
#include <stdexcept>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/load_failure.h"
#include "services/own_failure_texts.h"

namespace {

// "Exception: ", "FormatException: ", "SocketException: " … at the start of a link of the chain,
// or ending it where the failure carried no text at all ("Exception:" of an empty failure).
const QRegularExpression& exceptionLink() {
    static const QRegularExpression re(QStringLiteral("(?:^|(?<=[\\s:]))[A-Za-z_]*(?:Exception|Error):(?: |$)"));
    return re;
}

// A reply the connection cut after the server had begun to answer: the same sentence the
// catalogue gives for it, on every screen.
bool cutOff(const QString& detail) {
    return detail.startsWith(QLatin1String("the reply was cut off"));
}

QString transportSentence(NetworkException::Kind kind, const AppLocalizations& l10n, const QString& detail = {}) {
    // A refused connection, a broken one and a cut reply read alike: the program cannot tell the
    // user's network from the server's. The same sentences as every screen's failed load.
    if (kind == NetworkException::Kind::Timeout && !cutOff(detail))
        return failures::sentence(failures::Kind::TimedOut, l10n);
    return failures::sentence(failures::Kind::Unreachable, l10n);
}

// The kind a printable transport failure names ("TimeoutException: …", "SocketException: …").
std::optional<NetworkException::Kind> transportKindOf(const QString& text) {
    if (text.startsWith(QLatin1String("TimeoutException")))
        return NetworkException::Kind::Timeout;
    if (text.startsWith(QLatin1String("SocketException")))
        return NetworkException::Kind::NoConnection;
    if (text.startsWith(QLatin1String("ClientException")))
        return NetworkException::Kind::Other;
    return std::nullopt;
}

// "Error downloading invoice" + ": " + sentence, or whichever of the two is there; a context that
// is a whole sentence itself is followed by the next one.
QString joined(QString context, const QString& sentence) {
    context = context.trimmed();
    while (context.endsWith(u':'))
        context.chop(1);
    context = context.trimmed();
    if (context.isEmpty())
        return sentence;
    if (sentence.isEmpty() || sentence == context)
        return context;
    if (context.endsWith(u'.') || context.endsWith(u'!') || context.endsWith(u'?'))
        return context + u' ' + sentence;
    return context + QStringLiteral(": ") + sentence;
}

// The client's own words for a failure become the table's sentence; any other text stays.
QString ownOr(const QString& text, const AppLocalizations& l10n) {
    if (text.trimmed().isEmpty())
        return text;
    return ownFailureSentence(text, l10n).value_or(text);
}

// A reply body quoted into a text ("… - Status: 500, Body: {"message":"Warehouse offline"}", or
// the body alone): the server's sentence in it, and the words before it without the status.
struct QuotedBody {
    QString before;
    QString sentence;
};
std::optional<QuotedBody> quotedBody(const QString& text) {
    const qsizetype start = text.indexOf(u'{');
    if (start < 0)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(start).trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QuotedBody out;
    const QJsonObject body = doc.object();
    for (const char* key : {"message", "error", "detail"}) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty()) {
            out.sentence = value.toString().trimmed();
            break;
        }
    }
    static const QRegularExpression statusTail(
        QStringLiteral("\\s*(?:[-,:]\\s*)*(?:Status:?\\s*\\d+)?\\s*(?:[-,:]\\s*)*(?:Body:?)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    out.before = text.left(start);
    out.before.remove(statusTail);
    return out;
}

} // namespace

bool isDeveloperText(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("not implemented|on channel|MissingPlugin|PlatformException|no user named|Instance of '|"
                       "Null check|is not a subtype|NoSuchMethod|Bad state|RangeError|Unhandled|std::|"
                       "nullptr|null pointer|assert|Q[A-Z][A-Za-z]+::|#[0-9]+ +0x|\\bat [A-Za-z_.]+\\(|"
                       "expected a JSON|unexpected end of|illegal value|garbage at the end|SQLSTATE|Traceback|"
                       "Cannot read propert|is not a function|\\bundefined\\b|ECONNREFUSED|<html|<!DOCTYPE|"
                       // a reply of the wrong shape, as the client names it ("bid is not a map")
                       "^[A-Za-z_]+(?: [a-z]+)?(?: of [a-z]+ \\S+)? (?:is|are) not (?:an? )?(?:map|list|object|text|integer|whole number|flag|true)$|"
                       // the client's own refusal of an id that is no integer (nothing was sent)
                       "^Invalid order or bid ID$|"
                       // the client's stand-ins for a refusal without a sentence: a bare status code
                       "^(?:Server error:? \\(?\\d{3}\\)?(?:\\. Please try again later\\.)?|"
                       "Server returned status \\d{3}|[A-Za-z ]+ error: \\d{3})$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

QString cleanFailureText(const QString& text) { return cleanFailureText(text, AppLocalizations::current()); }

QString cleanFailureText(const QString& text, const AppLocalizations& l10n) {
    QString out = text.trimmed();
    if (const auto own = ownFailureSentence(out, l10n))
        return *own;
    // Style M's wrapper around a failure's printable form.
    static const QString networkPrefix = QStringLiteral("Network error: ");
    const bool wrapped = out.startsWith(networkPrefix);
    if (wrapped)
        out = out.mid(networkPrefix.size());
    // The screen's own words come before the first exception link; the failure after it.
    const QRegularExpressionMatch link = exceptionLink().match(out);
    const QString context = ownOr(link.hasMatch() ? out.left(link.capturedStart()) : QString(), l10n);
    QString failure = link.hasMatch() ? out.mid(link.capturedStart()) : out;
    if (const auto own = ownFailureSentence(failure, l10n))
        return joined(context, *own);
    if (const auto kind = transportKindOf(failure))
        return joined(context, transportSentence(*kind, l10n, failure.mid(failure.indexOf(QLatin1String(": ")) + 2)));
    const bool unreadable = failure.startsWith(QLatin1String("FormatException"));
    failure.replace(exceptionLink(), QString());
    failure = failure.trimmed();
    if (const auto own = ownFailureSentence(failure, l10n))
        return joined(context, *own);
    // "Virtual account generation failed: <the server's words>": the client's words before them
    // read as the table's sentence too.
    if (const qsizetype colon = failure.indexOf(QLatin1String(": ")); colon > 0)
        if (const auto own = ownFailureSentence(failure.left(colon), l10n))
            return joined(joined(context, *own), cleanFailureText(failure.mid(colon + 2), l10n));
    // A quoted reply body gives way to the server's sentence in it, else to the words before it.
    if (const auto body = quotedBody(failure)) {
        const QString sentence = body->sentence.isEmpty() ? QString() : cleanFailureText(body->sentence, l10n);
        const QString before = cleanFailureText(body->before, l10n);
        if (!sentence.isEmpty())
            return joined(context, sentence);
        failure = before;
    }
    // A banner carries a sentence: a text of pages (a reply that quoted itself, a hostile one) is none.
    constexpr qsizetype kLongestSentence = 500;
    if (unreadable || failure.size() > kLongestSentence || isDeveloperText(failure))
        failure.clear();
    // An unreadable reply inside the wrapper came over a working connection: not a network failure.
    if (failure.isEmpty() && wrapped && context.isEmpty() && !unreadable)
        return transportSentence(NetworkException::Kind::Other, l10n);
    // The server's sentence in the user's language where the table holds it.
    if (const auto translated = tableSentence(failure, l10n))
        failure = *translated;
    return joined(context, failure);
}

QString failureNotice(const QString& context, const QString& text) {
    const AppLocalizations& l10n = AppLocalizations::current();
    QString clean = cleanFailureText(text, l10n).trimmed();
    while (clean.endsWith(u':'))
        clean.chop(1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        return l10n.anErrorOccurredPleaseTryAgain();
    return joined(context, clean);
}

QString failureNotice(const QString& context, const std::exception& failure, const QString& fallback) {
    if (const auto* wrapped = dynamic_cast<const WrappedApiException*>(&failure); wrapped && wrapped->cause())
        return failureNotice(context, wrapped->cause(), fallback);
    const AppLocalizations& l10n = AppLocalizations::current();
    QString sentence;
    if (const auto* network = dynamic_cast<const NetworkException*>(&failure))
        sentence = transportSentence(network->kind(), l10n, network->detail());
    else if (const auto* api = dynamic_cast<const ApiException*>(&failure); api && api->isServerText())
        sentence = cleanFailureText(api->text(), l10n).trimmed();
    while (sentence.endsWith(u':'))
        sentence.chop(1);
    sentence = sentence.trimmed();
    if (!sentence.isEmpty())
        return joined(context, sentence);
    if (!fallback.trimmed().isEmpty())
        return fallback.trimmed();
    const QString own = joined(context, QString());
    return own.isEmpty() ? l10n.anErrorOccurredPleaseTryAgain() : own;
}

QString failureNotice(const QString& context, const std::exception_ptr& failure, const QString& fallback) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failureNotice(context, e, fallback);
    } catch (...) {
    }
    return failureNotice(context, std::runtime_error(""), fallback);
}

QString userFailureText(const std::exception& failure, const QString& fallback) {
    return userFailureText(failure, fallback, AppLocalizations::current());
}

QString userFailureText(const std::exception& failure, const QString& fallback, const AppLocalizations& l10n) {
    if (const auto* wrapped = dynamic_cast<const WrappedApiException*>(&failure); wrapped && wrapped->cause()) {
        try {
            std::rethrow_exception(wrapped->cause());
        } catch (const std::exception& inner) {
            return userFailureText(inner, fallback, l10n);
        } catch (...) {
        }
    }
    if (const auto* network = dynamic_cast<const NetworkException*>(&failure))
        return transportSentence(network->kind(), l10n, network->detail());
    if (const auto* api = dynamic_cast<const ApiException*>(&failure)) {
        // The server's own sentence, word for word; the operation's default text gives way to
        // the caller's, which is in the user's language.
        if (api->isServerText() || fallback.isEmpty()) {
            const QString clean = cleanFailureText(api->text(), l10n);
            if (!clean.isEmpty())
                return clean;
        }
        return fallback.isEmpty() ? l10n.anErrorOccurredPleaseTryAgain() : fallback;
    }
    if (dynamic_cast<const FormatException*>(&failure))
        return fallback.isEmpty() ? l10n.anErrorOccurredPleaseTryAgain() : fallback;
    const QString clean = cleanFailureText(QString::fromUtf8(failure.what()), l10n);
    if (!fallback.isEmpty())
        return fallback;
    return clean.isEmpty() ? l10n.anErrorOccurredPleaseTryAgain() : clean;
}

QString failureInWords(const std::exception& failure, const AppLocalizations& l10n,
                       const std::function<QString(const QString&)>& words) {
    const QString general = l10n.anErrorOccurredPleaseTryAgain();
    const QString sentence = userFailureText(failure, QString(), l10n);
    return sentence == general || !words ? sentence : words(sentence);
}
