#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "messaging/values/assistant_answers.h"

class NuvexButton;
class NuvexEntrance;
class NuvexTextController;
class NuvexTextField;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

// The chat with the assistant Zento: each question goes to the backend with the context text and
// the start of the conversation; without an answer from there the local answers reply.
struct ZentoChatPage {
    bool isDarkMode = false;
};

class ZentoChatPageState : public QWidget {
    Q_OBJECT
public:
    explicit ZentoChatPageState(ZentoChatPage params, QWidget* parent = nullptr);
    ~ZentoChatPageState() override;

    // Oldest first.
    QList<assistant::Entry> messages;
    bool isLoading = false;
    bool isTyping = false;
    bool hasText = false;
    NuvexTextController* messageController() const { return m_messageController; }

    // The conversation is stored per account: historyKey + "_" + the user name in lower case.
    static inline const QString historyKey = QStringLiteral("zento_chat_history");
    static std::optional<QString> historyKeyFor(const QString& account);
    static constexpr int historyLimit = 10;
    static constexpr int columnMaxWidth = 820;
    static constexpr int wideWindow = 900;

    QCoro::Task<void> loadChatHistory();
    void addWelcomeMessage();
    QCoro::Task<void> sendMessage();
    QCoro::Task<QString> getZentoResponse(QString question);
    QString getLocalResponse(const QString& question) const;
    QCoro::Task<void> saveChatHistory();
    void scrollToBottom();
    QCoro::Task<void> confirmClearChat();
    QCoro::Task<void> clearChatHistory();
    QString formatTime(const QString& timestamp) const;

    // Strength of typing dot i at phase t (0..1 over one cycle).
    static qreal dotStrength(qreal t, int index);

    static void setAutoLoadForTesting(bool enabled);

    NuvexButton* sendButton() const { return m_sendButton; }
    NuvexTextField* inputField() const { return m_input; }
    QWidget* contentColumn() const { return m_columnBox; }
    NuvexEntrance* bodyEntrance() const { return m_body; }
    QList<QWidget*> bubbles() const { return m_bubbles; }

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void layoutColumn();
    QWidget* buildAppBar();
    QWidget* buildMessageBubble(const assistant::Entry& message, bool own);
    QWidget* buildTypingIndicator();
    QWidget* buildInputArea();
    assistant::Entry entry(const QString& role, const QString& content) const;

    ZentoChatPage m_params;
    NuvexTextController* m_messageController = nullptr;
    QWidget* m_columnBox = nullptr;
    NuvexEntrance* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_typing = nullptr;
    NuvexTextField* m_input = nullptr;
    NuvexButton* m_sendButton = nullptr;
    QWidget* m_sendSpinner = nullptr;
    QVariantAnimation* m_typingAnimation = nullptr;
    QList<QWidget*> m_bubbles;
    int m_enteredEntries = 0;   // entries already shown once: they do not play their entrance again
    QList<std::pair<QPointer<NuvexEntrance>, QPointer<NuvexEntrance>>> m_entryEntrances;   // rise, side
    bool m_followEnd = true;   // the list stays at its end until the user scrolls
    // The account the page was opened for; none while signed out (nothing is stored then).
    std::optional<QString> m_historyKey;
    quint64 m_accountGeneration = 0;
};
