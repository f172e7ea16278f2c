/*
 * Turns labels with automatic text format into plain text through one event filter on the
 * application. A startup hook installs it while the application object is constructed, so it is in
 * place before labels are polished.
 */
#include "toolkit/plain_text_labels.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace toolkit {

namespace {

class PlainTextLabels : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Polish comes before the first size hint is used for drawing and before the first paint.
        if (event->type() == QEvent::Polish) {
            // Only the automatic format is replaced; a format chosen explicitly before polishing
            // is kept.
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        }
        return false;
    }
};

QPointer<PlainTextLabels>& installed()
{
    // Becomes null when the application that owns the filter is destroyed.
    static QPointer<PlainTextLabels> filter;
    return filter;
}

} // namespace

void installPlainTextLabels()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || installed())
        return;
    installed() = new PlainTextLabels(app);
    app->installEventFilter(installed());
}

bool showsPlainText(const QLabel* label)
{
    // An automatic label counts as plain once the filter exists, since polishing will convert it.
    return label && (label->textFormat() == Qt::PlainText || (label->textFormat() == Qt::AutoText && installed()));
}

} // namespace toolkit

namespace {
void installOnStart() { toolkit::installPlainTextLabels(); }
} // namespace

Q_COREAPP_STARTUP_FUNCTION(installOnStart)
