#pragma once

// Finds English left on a screen shown in another language: the reverse of the text table
// (English text -> the keys that hold it) with, per key, whether the language has its own text,
// and a reader of texts that come from no key at all (a literal in a screen's code) that are made
// of the table's English words and none of the language's own.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "l10n/app_localizations.h"
#include "support/painted_texts.h"
#include "toolkit/elided_label.h"

namespace english {

class KeyTexts {
public:
    explicit KeyTexts(const QString& code) : m_code(code) {
        const TranslationTable& table = AppLocalizations::translations();
        m_english = table.language(QStringLiteral("en"));
        m_own = table.language(code);
        for (auto it = m_own.cbegin(); it != m_own.cend(); ++it)
            for (const QString& w : words(it.value()))
                m_ownWords.insert(w);
        for (auto it = m_english.cbegin(); it != m_english.cend(); ++it) {
            for (const QString& w : words(it.value()))
                m_englishWords.insert(w);
            m_keysByText[folded(it.value())].append(it.key());
            // A text with placeholders shows filled: "Today, 16:28" is "Today, {time}".
            if (it.value().contains(QLatin1Char('{'))) {
                QString pattern = QRegularExpression::escape(folded(it.value()));
                // Filled with a number, a time, an amount or a date (words may be names or reasons).
                pattern.replace(QRegularExpression(QStringLiteral(R"(\\\{[A-Za-z0-9]+\\\})")),
                                QStringLiteral("[^a-z]*[0-9][^a-z]*"));
                m_patterns.append({QRegularExpression(QRegularExpression::anchoredPattern(pattern)), it.key()});
            }
        }
    }

    // The key behind an English text (in any case) that the language has its own text for; empty
    // when the text is no key's English text, or when one of its keys stays English in this
    // language (a screen may show that one).
    QString keyOf(const QString& text) const {
        const auto found = m_keysByText.constFind(folded(text));
        if (found == m_keysByText.cend()) {
            for (const auto& [pattern, key] : m_patterns)
                if (pattern.match(folded(text)).hasMatch() && hasOwnText(key))
                    return key;
            return {};
        }
        for (const QString& key : *found)
            if (!hasOwnText(key))
                return {};
        return found->first();
    }

    // A text no key holds that reads as English: Latin letters only, every word of three letters
    // or more one of the English table's and none of them one of the language's own texts.
    bool looksEnglish(const QString& text) const {
        if (m_code == QLatin1String("en") || !keyOf(text).isEmpty())
            return false;
        const QString plain = text.simplified();
        // Greek or Cyrillic letters: the language's own script.
        static const QRegularExpression otherScript(QStringLiteral("[\\x{0370}-\\x{04FF}]"));
        if (plain.contains(otherScript))
            return false;
        const QStringList found = words(plain);
        if (found.isEmpty())
            return false;
        for (const QString& w : found)
            if (!m_englishWords.contains(w) || m_ownWords.contains(w))
                return false;
        return true;
    }

    bool hasOwnText(const QString& key) const {
        const auto own = m_own.constFind(key);
        return own != m_own.cend() && folded(*own) != folded(m_english.value(key));
    }

private:
    // Cards write some texts in capitals ("SHIPPED"): those count as the key's text too.
    static QString folded(const QString& text) { return text.simplified().toCaseFolded(); }
    static QStringList words(const QString& text) {
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        QStringList out;
        QString bare = text;
        bare.remove(QRegularExpression(QStringLiteral("\\{[A-Za-z0-9]+\\}")));
        for (auto it = word.globalMatch(bare); it.hasNext();)
            out << it.next().captured().toCaseFolded();
        return out;
    }
    QString m_code;
    QSet<QString> m_englishWords, m_ownWords;
    QHash<QString, QString> m_english, m_own;
    QHash<QString, QStringList> m_keysByText;
    QList<std::pair<QRegularExpression, QString>> m_patterns;   // texts with placeholders
};

// The texts that the widgets under root paint themselves, line by line (labels, buttons and fields
// are read from their properties).
inline QStringList paintedTexts(QWidget* root) {
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : std::as_const(all)) {
        if (!w->isVisible() || w->size().isEmpty() || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QAbstractButton*>(w))
            continue;
        // Each widget alone: its children are read in their own turn.
        for (const QString& line : painted::lines(painted::textsOf(w, QWidget::RenderFlags())))
            out << line.simplified();
    }
    return out;
}

// What the controls under root show as their own text: labels, buttons, field hints and
// placeholders (what a user typed or a record holds is left out).
inline QStringList controlTexts(QWidget* root) {
    QStringList out;
    const auto add = [&](const QString& text) {
        if (!text.trimmed().isEmpty())
            out << text.simplified();
    };
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible())
            add(Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text());
    for (const toolkit::ElidedLabel* label : root->findChildren<toolkit::ElidedLabel*>())
        if (label->isVisible())
            add(label->text());
    for (const NuvexButton* button : root->findChildren<NuvexButton*>())
        if (button->isVisible())
            add(button->params().label);
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->isVisible())
            add(button->text());
    for (const NuvexTextField* field : root->findChildren<NuvexTextField*>())
        if (field->isVisible())
            add(field->params().hintText);
    for (const QLineEdit* line : root->findChildren<QLineEdit*>())
        if (line->isVisible())
            add(line->placeholderText());
    for (const QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>())
        if (edit->isVisible())
            add(edit->placeholderText());
    // What a screen reader says of the controls.
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisible())
            add(w->accessibleName());
    return out;
}

}  // namespace english
