#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

class AppLocalizations;

// The operator's published contacts and legal data that the assistant names. They are settings
// of the build, kept here in one place.
struct AssistantOperatorInfo {
    QString legalEntity;
    QString supportEmail;
    QString legalEmail;
    QString disputesEmail;
    QString privacyEmail;
    QString website;        // shown as typed, e.g. "www.granivo.com"
    QString employerId;     // EIN
    QString paymentTermsUrl;
    QString paymentPrivacyUrl;

    static const AssistantOperatorInfo& current();
};

namespace assistant {

// One entry of the conversation with the assistant, as kept on the device and sent back with a
// question.
struct Entry {
    QString role;        // "user" or "assistant"
    QString content;
    QString timestamp;   // local ISO-8601 time of writing, as stored

    bool own() const { return role == u"user"; }
    // Nothing when the stored value is not an object (read at services/messaging_records.cpp).
    static std::optional<Entry> read(const QVariant& value);
    QJsonObject toJson() const;
    bool operator==(const Entry&) const = default;
};

// A question as the assistant's request body: the question, the instruction text and the last
// `historyLimit` entries of the conversation it follows.
QByteArray questionBody(const QString& question, const QList<Entry>& conversation, qsizetype historyLimit);

// The conversation as the device keeps it: a JSON list of entries, and that text read back.
// Reading throws FormatException when the text is no list or an entry no object.
QString storedConversationText(const QList<Entry>& conversation);
QList<Entry> readStoredConversation(const QString& text);

// The assistant's answer from the local keyword rules: the first rule with a keyword inside the
// lower-cased question decides, else the default answer.
QString localAnswer(const QString& question, const AppLocalizations& l10n,
                    const AssistantOperatorInfo& info = AssistantOperatorInfo::current());

// The fixed English instruction text sent with every question.
QString contextText(const AssistantOperatorInfo& info = AssistantOperatorInfo::current());

// An answer's Markdown as rich text for a label: bold, italics, inline code, headings as bold
// lines, list items with bullets. Everything else is shown as the text it is: HTML in the answer is
// escaped and a link keeps only its words, so an answer never links anywhere.
QString markdownToRichText(const QString& markdown);

}  // namespace assistant
