#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "messaging/values/conversations_store.h"

class AppLocalizations;

// Rules on the conversation and message records of the messaging screens, free of widgets.
namespace messages {

// Preference keys of the messages tab.
inline const QString kPinnedKey = QStringLiteral("pinned_conversations");
inline const QString kHiddenKey = QStringLiteral("hidden_conversations");
inline const QString kCacheKey = QStringLiteral("cached_conversations");
inline const QString kCacheTimeKey = QStringLiteral("conversations_cache_time");
inline constexpr qint64 kCacheMaxAgeMs = 86'400'000;

// The clock every relative time reads (tests set a fixed one; empty: the device clock).
QDateTime now();
void setClockForTesting(std::function<QDateTime()> clock);

// An ISO-8601 instant, with or without a zone (without one it is local time); nothing when the
// text is absent or does not parse.
std::optional<QDateTime> parseInstant(const QVariant& text);

// ---- conversation entries -------------------------------------------------------------------
// The server's list less hidden one-to-one entries and delivery-service conversations.
QList<ConversationRecord> filterServerList(const QList<ConversationRecord>& data, const QSet<QString>& hidden);
// Assistant first, then pinned, then newest; entries without a readable time compare equal.
bool conversationBefore(const ConversationRecord& a, const ConversationRecord& b, const QSet<QString>& pinned);
void sortConversations(QList<ConversationRecord>& list, const QSet<QString>& pinned);
// Row texts.
QString conversationTitle(const ConversationRecord& entry, const QString& groupsText);
std::optional<QString> conversationHandle(const ConversationRecord& entry);   // the second line
// A row's one-line preview of a message: its first line, at most kPreviewChars characters (a
// row shows far fewer, and laying out a megabyte of rich text stalls the window).
inline constexpr int kPreviewChars = 200;
QString rowPreview(const QString& message);
// The hidden list as kept: no "group:" ids, each once, in stored order.
QStringList cleanHiddenList(const QStringList& stored);

// ---- relative times ---------------------------------------------------------------------------
// Each takes the instant as read (invalid: none) or the server's text (parseInstant).
// "3d", "5h", "12m" or nowText; the date in datePattern once more than 7 whole days passed; ""
// when the time does not parse.
QString formatLastMessageTime(const QDateTime& time, const QString& nowText, const QString& datePattern);
QString formatLastMessageTime(const QVariant& time, const QString& nowText, const QString& datePattern);
// Whole days, hours or minutes followed by d, h or m (no upper limit), else nowText; "" when
// the time does not parse.
QString formatAge(const QDateTime& time, const QString& nowText);
QString formatAge(const QVariant& time, const QString& nowText);
// "1 month ago", "3 days ago", "5 hours ago" or "Just now" in the language of l10n; "" when the
// time does not parse.
QString formatBlockedTime(const QDateTime& time, const AppLocalizations& l10n);
QString formatBlockedTime(const QVariant& time, const AppLocalizations& l10n);

// ---- messages and files ----------------------------------------------------------------------
// The last segment of a path, after the last "/" or "\".
QString fileNameOf(const QString& path);
// A chip's label: names longer than 20 characters keep 17 and "...".
QString chipName(const QString& name);
QString displayNameOf(const MessageRecord& message);    // content, else "Document"/"Image"
bool showsImageCaption(const QString& content);
// A stored file reference as an absolute URL ("" when it is empty).
QString normalizeFileUrl(const QString& reference, const QString& origin);
// Up to two URLs to try: the normalised one and its /uploads/ ↔ /backend/uploads/ twin.
QStringList buildFileUrlCandidates(const QString& reference, const QString& origin);
// The backend upload's fileUrl made absolute against the origin.
QString absoluteUploadUrl(const QString& fileUrl, const QString& origin);
// A free name in the folder: name, then name_1.ext, name_2.ext …
QString uniqueTargetPath(const QString& folder, const QString& fileName);
// How a saved download's place is told to the user.
QString shownDownloadLocation(const QString& savedPath);

}  // namespace messages
