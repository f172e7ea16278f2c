#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class NuvexButton;
class QLabel;

// A notice that stays until the user closes it (or its cause is gone): a sentence, an optional
// action ("Retry") and a close button, at the bottom of the window, where no banner covers it.
// One per topic: showing a topic again replaces its sentence and action.
class StandingNotice : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    // The notice of topic on the window of place, shown or updated.
    static StandingNotice* show(QWidget* place, const QString& topic, const QString& message,
                                std::optional<Action> action = std::nullopt);
    // Closes the topic's notice, if one is shown.
    static void close(const QString& topic);
    static StandingNotice* find(const QString& topic);

    QString topic() const { return m_topic; }
    QString message() const;
    NuvexButton* actionButton() const { return m_action; }
    NuvexButton* closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    StandingNotice(QWidget* host, const QString& topic);
    void set(const QString& message, std::optional<Action> action);
    void place();

    QString m_topic;
    QPointer<QWidget> m_host;
    QLabel* m_text = nullptr;
    NuvexButton* m_action = nullptr;
    NuvexButton* m_close = nullptr;
    std::function<void()> m_onAction;
};
