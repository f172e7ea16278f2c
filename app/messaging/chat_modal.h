#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "messaging/values/conversations_store.h"
#include "toolkit/page_stack.h"

class NuvexButton;
class NuvexEntrance;
class NuvexTextController;
class NuvexTextField;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class GranivoLoadingIndicator;

// One conversation with a user or a purchasing group ("group:" + the group's id).
struct ChatModal {
    QString partnerId;      // the partner's user name or the group key: every request path holds it
    QString partnerName;    // shown in the header and the block texts
    bool isDarkMode = false;
    QString profileImage;   // absolute URL, server path or data URL; empty: none

    // Opens the conversation as a sheet at 94 % of the window height on the root navigator.
    static QCoro::Task<toolkit::PageResult> show(QWidget* context, ChatModal params);
};

// The conversation screen with its data: messages, block status, files chosen for sending and
// the optimistic entries of what is being sent.
class ChatModalState : public QWidget {
    Q_OBJECT
public:
    explicit ChatModalState(ChatModal params, QWidget* parent = nullptr);
    ~ChatModalState() override;

    const ChatModal& params() const { return m_params; }
    // The conversation screens that exist now.
    static QList<ChatModalState*> openScreens();
    bool isGroupConversation() const;

    // A file chosen for sending.
    struct SelectedFile {
        QString file;   // its path
        QString name;   // the path's last segment
        QString type;   // "image" or "pdf"
        bool operator==(const SelectedFile&) const = default;
    };

    // ---- state ----------------------------------------------------------------------------
    // The conversation as the store holds it (its lines being sent at the end), read in place.
    const QList<messages::MessageRecord>& messages() const;
    QList<SelectedFile> selectedFiles;   // never more than maxFiles
    bool isLoading = true;
    bool isSending = false;   // lines are on their way to the server, one after another
    bool partnerBlocked = false;
    QString loadFailure;   // the last load's failure sentence; empty once messages loaded
    std::optional<QString> currentUsername;
    std::optional<QString> partnerImage;
    NuvexTextController* messageController() const { return m_messageController; }
    static constexpr int maxFiles = 2;

    struct UploadResult {
        QString fileUrl;
        qint64 messageId = 0;
    };

    // ---- operations -----------------------------------------------------------------------
    QCoro::Task<void> initializeChat();
    QCoro::Task<std::optional<QString>> resolveAuthToken();
    QCoro::Task<void> loadMessages();
    QCoro::Task<void> checkBlockStatus();
    QCoro::Task<void> loadPartnerInfo();
    QCoro::Task<void> blockUser();
    QCoro::Task<void> unblockUser();
    // The typed text and the chosen files become lines of their own at once, queued behind those
    // still being sent; each goes to the server once, in order.
    QCoro::Task<void> sendMessage();
    // The lines whose sending failed are queued again, in their order, under their own keys.
    QCoro::Task<void> retrySend();
    QCoro::Task<void> sendTextMessage(QString text, QString token, QString key);
    QCoro::Task<void> sendFileMessage(QString file, QString token, QString type, QString key);
    QCoro::Task<std::optional<UploadResult>> uploadChatFileViaBackend(QString file, QString fileName, QString type,
                                                                      QString token);
    QCoro::Task<void> addImageToPreview();
    QCoro::Task<void> addPdfToPreview();
    void removeFileFromPreview(int index);
    void scrollToBottom();
    void showErrorSnackBar(const QString& text);
    void showSuccessSnackBar(const QString& text);

    // Message views and attachments.
    QString normalizeFileUrl(const QString& reference) const;
    QStringList buildFileUrlCandidates(const QString& reference) const;
    QCoro::Task<void> downloadFile(QString url, QString fileName);
    QCoro::Task<void> openPdf(QString url);
    QCoro::Task<void> openImage(QString reference);
    void showPdfViewer(const QString& url, const QString& displayName);
    void showImageViewer(const QString& reference, const QString& displayName);
    void showOptionsBottomSheet();
    void showBlockDialog();
    void showAttachSheet();

    // ---- test seams -----------------------------------------------------------------------
    // The downloads folder (nullopt: the platform's; an empty text: none found).
    static void setDownloadsFolderForTesting(std::optional<QString> folder);
    // false: construction starts no loading (tests call initializeChat themselves).
    static void setAutoInitForTesting(bool enabled);

    // ---- what is drawn, for tests -----------------------------------------------------------
    enum class Body { Loading, Blocked, Messages, Empty, Failed };
    Body shownBody() const { return m_shownBody; }
    bool inputRowShown() const;
    NuvexButton* sendButton() const { return m_sendButton; }
    NuvexTextField* inputField() const { return m_input; }
    QWidget* messageList() const { return m_listBox; }
    // The message rows made so far: the newest, and older ones as the list is scrolled up.
    int madeRows() const { return int(m_rows.size()); }
    static constexpr int rowsPerPage = 40;
    QStringList chipTexts() const { return m_chipTexts; }
    QString fileStripTitle() const { return m_stripTitle; }

signals:
    void changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void renderHeader();
    void renderBody();
    void renderFileStrip();
    void updateSendButton();
    void syncRows();
    void showOlderRows();
    void dropRows();
    QCoro::Task<void> drainOutbox();
    QString rowSender(const messages::MessageRecord& message) const;
    QWidget* buildMessage(const messages::MessageRecord& message);
    QWidget* buildTextMessage(const messages::MessageRecord& message, bool own);
    QWidget* buildPdfMessage(const messages::MessageRecord& message, bool own);
    QWidget* buildImageMessage(const messages::MessageRecord& message, bool own);
    QWidget* buildOptionTile(const QString& label, std::function<void()> onTap, const QColor& color, QWidget* parent);
    QString downloadsFolder() const;
    QColor ink() const;

    ChatModal m_params;
    NuvexTextController* m_messageController = nullptr;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_bodyBox = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_stripBox = nullptr;
    QWidget* m_inputRow = nullptr;
    NuvexTextField* m_input = nullptr;
    NuvexButton* m_sendButton = nullptr;
    GranivoLoadingIndicator* m_sendSpinner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listBox = nullptr;
    Body m_shownBody = Body::Loading;
    bool m_followEnd = false;   // the list stays at its end until the user scrolls
    // One shown message: its row widget stays as long as the message is shown unchanged.
    struct ShownRow {
        QString key;
        messages::MessageRecord record;
        QWidget* widget = nullptr;
        QPointer<NuvexEntrance> entrance;
    };
    QList<ShownRow> m_rows;     // the tail of `messages` that has rows, in order
    int m_wantedRows = rowsPerPage;
    bool m_rowsEntered = false; // the first rows have played their entrance
    bool m_quietRows = false;   // rows made again (new language, new look) come without one
    QVBoxLayout* m_listColumn = nullptr;
    QWidget* m_stateBody = nullptr;   // loading, blocked, empty or failed, in the list's place
    QWidget* m_staleNotice = nullptr; // a failed reload above the messages from before
    QString m_headerKey;        // what the header was drawn from
    QString m_stripKey;         // what the file strip was drawn from
    QStringList m_outbox;       // keys of the lines still to send, in order
    bool m_pumping = false;
    QStringList m_chipTexts;
    QString m_stripTitle;
    bool m_languagePending = false;
};
