#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Messages announce themselves as order changes do: a message of someone else that the store had
// not held gives a banner in the window when its conversation is not the one in view, and a
// desktop notification (sender and preview) while the window is not the active one.
class MessageNotices : public QObject {
    Q_OBJECT
public:
    // Announces in `page`'s window for as long as the page lives.
    explicit MessageNotices(QWidget* page);

    // Whether a conversation's screen is shown now (the open conversation needs no banner).
    static bool conversationInView(const QString& conversationId);

private:
    void announce(const QString& conversationId, const QString& sender, const QString& preview);

    QPointer<QWidget> m_page;
};
