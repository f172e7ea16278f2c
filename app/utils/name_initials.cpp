#include "utils/name_initials.h"

#include <QStringList>

namespace name_initials {
namespace {

// The first letter of a word (a letter outside the BMP is two UTF-16 units), empty without one.
QString firstLetter(const QString& word) {
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c.isHighSurrogate() && i + 1 < word.size()) {
            if (QChar::isLetter(QChar::surrogateToUcs4(c, word.at(i + 1))))
                return word.mid(i, 2);
            ++i;
        } else if (c.isLetter()) {
            return QString(c);
        }
    }
    return {};
}

}  // namespace

QString initialsOf(const QString& name, const QString& fallback) {
    QStringList letters;
    for (const QString& word : name.split(u' ', Qt::SkipEmptyParts)) {
        const QString letter = firstLetter(word);
        if (!letter.isEmpty())
            letters << letter;
    }
    if (letters.isEmpty())
        return fallback;
    const QString initials = letters.size() == 1 ? letters.first() : letters.first() + letters.last();
    return initials.toUpper();
}

}  // namespace name_initials
