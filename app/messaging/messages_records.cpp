/*
 * Turns conversation and message records into what the messaging screens display: which rows
 * appear and in what order, their titles and previews, their ages, and the URLs and paths of
 * attached files. The functions work on their arguments and return plain values; the one piece of
 * shared state is the replaceable clock behind now(), which the age texts read. Each age text has
 * an overload for the server's raw value, which parses it and hands the instant to the overload
 * that does the arithmetic. File references go through normalizeFileUrl first, and
 * buildFileUrlCandidates then derives a second address from its result.
 */
#include "messaging/messages_records.h"

#include <algorithm>
#include <functional>

#include <QFileInfo>
#include <QUrl>

#include "l10n/app_localizations.h"
#include "my_app.h"

namespace messages {

namespace {
// A function-local static is built on first use, so the clock can be read or set regardless of the
// order in which other globals are initialised.
std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> c;
    return c;
}

// Dividing by these drops the remainder: 119,999 ms / kMinuteMs is 1, so a unit counts only once
// it has fully passed.
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;
}  // namespace

QDateTime now() {
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setClockForTesting(std::function<QDateTime()> c) {
    clock() = std::move(c);
}

std::optional<QDateTime> parseInstant(const QVariant& value) {
    const QDateTime parsed = readInstant(value);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

// ---- conversation entries -------------------------------------------------------------------

QList<ConversationRecord> filterServerList(const QList<ConversationRecord>& data, const QSet<QString>& hidden) {
    // A hidden id is ignored when it starts with "group:", so groups stay listed. The
    // delivery-service test comes after it and applies to groups as well.
    QList<ConversationRecord> out;
    for (const ConversationRecord& entry : data) {
        if (!entry.id.startsWith(QLatin1String("group:")) && hidden.contains(entry.id)) continue;
        if (entry.deliveryService()) continue;
        out.append(entry);
    }
    return out;
}

bool conversationBefore(const ConversationRecord& a, const ConversationRecord& b, const QSet<QString>& pinned) {
    // The chatbot flag outranks pins and times. Only when both entries agree on it are the pins
    // compared, and only when those agree too, the times.
    if (a.chatbot != b.chatbot) return a.chatbot;
    const bool pinA = pinned.contains(a.id), pinB = pinned.contains(b.id);
    if (pinA != pinB) return pinA;
    if (!a.lastMessageTime.isValid() || !b.lastMessageTime.isValid()) return false;
    // Strictly greater, so that two entries with the same time are equal and the stable sort
    // leaves them in their incoming order.
    return a.lastMessageTime.toMSecsSinceEpoch() > b.lastMessageTime.toMSecsSinceEpoch();
}

void sortConversations(QList<ConversationRecord>& list, const QSet<QString>& pinned) {
    // Entries without a time compare equal to everything; a stable sort keeps that consistent.
    std::stable_sort(list.begin(), list.end(), [&pinned](const ConversationRecord& a, const ConversationRecord& b) {
        return conversationBefore(a, b, pinned);
    });
}

QString conversationTitle(const ConversationRecord& entry, const QString& groupsText) {
    if (entry.group) return entry.name.value_or(groupsText);
    // With the name "ana" and the username "ana" the title is "@ana". conversationHandle tests the
    // same condition and then returns nothing, so the handle is not shown twice; change both
    // together.
    if (!entry.name || *entry.name == entry.username) return QStringLiteral("@") + entry.username;
    return *entry.name;
}

QString rowPreview(const QString& message) {
    // A view finds the line and the cut without copying, so a very long message costs only the
    // copy of its short preview.
    QStringView line(message);
    const qsizetype end = line.indexOf(QLatin1Char('\n'));
    if (end >= 0) line = line.first(end);
    if (line.size() > kPreviewChars) {
        qsizetype cut = kPreviewChars;
        // Sizes count UTF-16 units. If the 200th unit opens a surrogate pair, 199 units are kept,
        // and the ellipsis is added after them.
        if (line.at(cut - 1).isHighSurrogate()) --cut;   // never half a character
        return line.first(cut).toString() + QChar(0x2026);
    }
    return line.toString();
}

std::optional<QString> conversationHandle(const ConversationRecord& entry) {
    if (entry.group) return std::nullopt;
    if (!entry.name || *entry.name == entry.username) return std::nullopt;
    return QStringLiteral("@") + entry.username;
}

QStringList cleanHiddenList(const QStringList& stored) {
    // Group ids are dropped because filterServerList never hides a group, so keeping them would
    // have no effect there.
    QStringList out;
    for (const QString& id : stored)
        if (!id.startsWith(QLatin1String("group:")) && !out.contains(id)) out.append(id);
    return out;
}

// ---- relative times ---------------------------------------------------------------------------

QString formatLastMessageTime(const QVariant& time, const QString& nowText, const QString& datePattern) {
    // Text that does not parse becomes an invalid QDateTime, which the other overload turns into
    // an empty string.
    return formatLastMessageTime(parseInstant(time).value_or(QDateTime()), nowText, datePattern);
}

QString formatLastMessageTime(const QDateTime& time, const QString& nowText, const QString& datePattern) {
    if (!time.isValid()) return {};
    const QDateTime* instant = &time;
    // A time ahead of the clock gives a negative span. It fails each test below and ends as
    // nowText.
    const qint64 elapsed = instant->msecsTo(now());
    const qint64 days = elapsed / kDayMs;
    // 7 days and 23 hours is still "7d"; the date appears from 8 whole days on.
    if (days > 7) return MyApp::formatDateGlobally(*instant, datePattern);
    if (days >= 1) return QString::number(days) + QLatin1Char('d');
    if (elapsed / kHourMs >= 1) return QString::number(elapsed / kHourMs) + QLatin1Char('h');
    if (elapsed / kMinuteMs >= 1) return QString::number(elapsed / kMinuteMs) + QLatin1Char('m');
    return nowText;
}

QString formatAge(const QVariant& time, const QString& nowText) {
    return formatAge(parseInstant(time).value_or(QDateTime()), nowText);
}

QString formatAge(const QDateTime& time, const QString& nowText) {
    if (!time.isValid()) return {};
    const QDateTime* instant = &time;
    const qint64 elapsed = instant->msecsTo(now());
    // The largest unit that has fully passed wins: 90 minutes gives "1h", and 400 days stays
    // "400d".
    if (elapsed / kDayMs >= 1) return QString::number(elapsed / kDayMs) + QLatin1Char('d');
    if (elapsed / kHourMs >= 1) return QString::number(elapsed / kHourMs) + QLatin1Char('h');
    if (elapsed / kMinuteMs >= 1) return QString::number(elapsed / kMinuteMs) + QLatin1Char('m');
    return nowText;
}

QString formatBlockedTime(const QVariant& time, const AppLocalizations& l10n) {
    return formatBlockedTime(parseInstant(time).value_or(QDateTime()), l10n);
}

QString formatBlockedTime(const QDateTime& time, const AppLocalizations& l10n) {
    if (!time.isValid()) return {};
    const QDateTime* instant = &time;
    const qint64 elapsed = instant->msecsTo(now());
    const qint64 days = elapsed / kDayMs;
    // A month counts as 30 days: 30 days still reads as days, 31 / 30 gives 1 month and 65 / 30
    // gives 2. There is no minutes step, so 59 minutes reads as just now.
    if (days > 30) return l10n.monthsAgo(int(days / 30));
    if (days >= 1) return l10n.daysAgo(int(days));
    if (elapsed / kHourMs >= 1) return l10n.hoursAgo(int(elapsed / kHourMs));
    return l10n.justNow();
}

// ---- messages and files ----------------------------------------------------------------------

QString fileNameOf(const QString& path) {
    // lastIndexOf gives -1 for a missing separator, so the maximum is the last separator of either
    // kind, or -1 when there is none. A path ending in a separator yields an empty name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString chipName(const QString& name) {
    // A 21-character name becomes 17 + 3 = 20 characters, so the result never exceeds the limit.
    return name.size() > 20 ? name.left(17) + QStringLiteral("...") : name;
}

QString displayNameOf(const MessageRecord& message) {
    if (message.hasContent) return message.content;
    const AppLocalizations& l10n = AppLocalizations::current();
    return message.type == QLatin1String("pdf") ? l10n.fileDocument() : l10n.fileImage();
}

bool showsImageCaption(const QString& content) {
    // Content that ends in one of these extensions, in any letter case, is taken for a file name
    // and gets no caption.
    if (content.isEmpty()) return false;
    const QString lower = content.toLower();
    for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"})
        if (lower.endsWith(QLatin1String(ext))) return false;
    return true;
}

QString normalizeFileUrl(const QString& reference, const QString& origin) {
    QString text = reference.trimmed();
    if (text.isEmpty()) return {};
    const qsizetype marker = text.indexOf(QLatin1String("@granivo_app/"));
    // Only a marker with text before it cuts the reference; what precedes it is kept and trimmed.
    if (marker > 0) text = text.left(marker).trimmed();
    if (text.isEmpty()) return {};
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url.toString(QUrl::FullyEncoded);
    // The join below supplies its own slash, so "/uploads/a.png" and "uploads/a.png" give the same
    // URL.
    if (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
    return origin + QLatin1Char('/') + text;
}

QStringList buildFileUrlCandidates(const QString& reference, const QString& origin) {
    const QString first = normalizeFileUrl(reference, origin);
    if (first.isEmpty()) return {};
    QStringList raw{first};
    QUrl url(first);
    if (url.isValid()) {
        QString path = url.path(QUrl::FullyEncoded);
        const QString backend = QStringLiteral("/backend/uploads/"), plain = QStringLiteral("/uploads/");
        bool twin = false;
        // The longer prefix must be tested first because it contains the shorter one. Otherwise
        // "/backend/uploads/a" would match "/uploads/" and become "/backend/backend/uploads/a".
        if (const qsizetype at = path.indexOf(backend); at >= 0) {
            path.replace(at, backend.size(), plain);
            twin = true;
        } else if (const qsizetype at2 = path.indexOf(plain); at2 >= 0) {
            path.replace(at2, plain.size(), backend);
            twin = true;
        }
        if (twin) {
            // The path was read fully encoded, and TolerantMode accepts its percent sequences as
            // they are; DecodedMode would encode the percent signs again.
            url.setPath(path, QUrl::TolerantMode);
            raw.append(url.toString(QUrl::FullyEncoded));
        }
    }
    QStringList out;
    for (const QString& candidate : raw) {
        const QString trimmed = candidate.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed)) out.append(trimmed);
    }
    return out;
}

QString absoluteUploadUrl(const QString& fileUrl, const QString& origin) {
    // Unlike normalizeFileUrl, this neither trims nor re-encodes, and the scheme test is
    // case-sensitive.
    if (fileUrl.startsWith(QLatin1Char('/'))) return origin + fileUrl;
    if (fileUrl.startsWith(QLatin1String("http://")) || fileUrl.startsWith(QLatin1String("https://"))) return fileUrl;
    return origin + QLatin1Char('/') + fileUrl;
}

QString uniqueTargetPath(const QString& folder, const QString& fileName) {
    // Directory parts are stripped, so the target lies directly in the folder.
    QString name = fileNameOf(fileName);
    // A name that would point at the folder itself or its parent is no file name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("download");
    QString target = folder + QLatin1Char('/') + name;
    for (int n = 1; QFileInfo::exists(target); ++n) {
        // The suffix is added to the original name in each round, giving "a_1.pdf" and then
        // "a_2.pdf". Only the last dot counts: "x.tar.gz" becomes "x.tar_1.gz", and "report."
        // becomes "report_1".
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        QString candidate;
        if (dot < 0)
            candidate = name + QLatin1Char('_') + QString::number(n);
        else if (dot == name.size() - 1)
            candidate = name.left(dot) + QLatin1Char('_') + QString::number(n);
        else
            candidate = name.left(dot) + QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + name.mid(dot + 1);
        target = folder + QLatin1Char('/') + candidate;
    }
    return target;
}

QString shownDownloadLocation(const QString& savedPath) {
    // Folders below Download are left out of the text; only the file name follows "Downloads/".
    if (savedPath.contains(QLatin1String("/Download/"))) return QStringLiteral("Downloads/") + fileNameOf(savedPath);
    const QStringList parts = savedPath.split(QLatin1Char('/'));
    // Keeps the last folder and the name: "/home/docs/a.pdf" gives "docs/a.pdf". A bare name is
    // returned unchanged.
    return parts.size() >= 2 ? parts.mid(parts.size() - 2).join(QLatin1Char('/')) : savedPath;
}

}  // namespace messages
