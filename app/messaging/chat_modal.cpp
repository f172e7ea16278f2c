// The conversation screen's data side: loading, block status, choosing files and sending.
#include "messaging/chat_modal.h"
#include "messaging/values/conversations_store.h"

#include <cmath>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "messaging/messages_records.h"
#include "messaging/messages_ui.h"
#include "services/native_calls.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"
#include "services/storage_service.h"
#include "services/failure_text.h"

namespace {
QString convo(const QString& partnerId) {
    return QStringLiteral("/messages/conversations/") + messaging::segment(partnerId);
}

// An entry's own request key: its confirmation finds it by this, never by its words, and a
// second press after a failed connection repeats the request under the same key.
qsizetype findByRequest(const QList<messages::MessageRecord>& list, const QString& key) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].requestKey == key) return i;
    return -1;
}

// Pictures larger than this are scaled down and stored as JPEG before they are offered.
constexpr int kMaxImageWidth = 1920;
constexpr int kMaxImageHeight = 1080;
constexpr int kJpegQuality = 85;

QStringList pdfExtensions() {
    return {QStringLiteral("pdf")};
}

ChatModalState::SelectedFile selectedEntry(const QString& path, const QString& type) {
    return {path, messages::fileNameOf(path), type};
}

// What the user sent, shown as their own until the server confirms it under the key.
messages::MessageRecord optimisticEntry(const QString& me, const QString& content, const QString& type, const QString& key) {
    messages::MessageRecord m;
    m.id = QDateTime::currentMSecsSinceEpoch();
    m.senderId = me;
    m.content = content;
    m.hasContent = true;
    m.type = type;
    m.createdAt = QDateTime::currentDateTime();
    m.own = true;
    m.pending = true;
    m.requestKey = key;
    return m;
}

QByteArray blockBody(const QString& partnerId) {
    return messaging::orderedObject({{QStringLiteral("blocked_user_id"), partnerId}});
}

QByteArray textBody(const QString& text) {
    return messaging::orderedObject({{QStringLiteral("message_text"), text}, {QStringLiteral("message_type"), QStringLiteral("text")}});
}

QByteArray urlBody(const QString& type, const QString& url, const QString& name) {
    return messaging::orderedObject(
        {{QStringLiteral("message_type"), type}, {QStringLiteral("file_url"), url}, {QStringLiteral("file_name"), name}});
}

QStringList pictureExtensions() {
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
            QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
}

// The desktop dialog neither scales nor re-encodes: a picture above the bounds is scaled down and
// stored as JPEG under the same base name; any other picture is sent as it is.
QString boundedPicture(const QString& path) {
    QImage image(path);
    if (image.isNull() || (image.width() <= kMaxImageWidth && image.height() <= kMaxImageHeight)) return path;
    const QString folder = QDir::tempPath() + QStringLiteral("/granivo-chat");
    QDir().mkpath(folder);
    const QString target =
        folder + QLatin1Char('/') + QFileInfo(messages::fileNameOf(path)).completeBaseName() + QStringLiteral(".jpg");
    QImageWriter writer(target, QByteArrayLiteral("jpeg"));
    writer.setQuality(kJpegQuality);
    if (!writer.write(image.scaled(kMaxImageWidth, kMaxImageHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)))
        return path;
    return target;
}

}  // namespace

QCoro::Task<toolkit::PageResult> ChatModal::show(QWidget* context, ChatModal params) {
    const QString title = params.partnerName.trimmed().isEmpty() ? params.partnerId : params.partnerName;
    auto* sheet = new ChatModalState(std::move(params));
    sheet->setWindowTitle(title);   // the panel tab's title
    const qreal height = context && context->window() ? context->window()->height() * 0.94 : 0;
    NuvexSheetOptions options;
    options.maxHeight = height > 0 ? std::optional<qreal>(height) : std::nullopt;
    options.useRootNavigator = true;
    options.recordKey = QStringLiteral("conversation:") + sheet->params().partnerId;
    return NuvexBottomSheet::show(sheet, context, options);
}

bool ChatModalState::isGroupConversation() const {
    return m_params.partnerId.toLower().startsWith(QLatin1String("group:"));
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ChatModalState::resolveAuthToken() {
    return messaging::resolveToken(messaging::TokenSteps::All);
}

QCoro::Task<void> ChatModalState::initializeChat() {
    QPointer<ChatModalState> self(this);
    const std::optional<QString> token = co_await resolveAuthToken();
    if (!self) co_return;
    if (!token) {
        qDebug().noquote() << "❌ No auth token found during chat init";
        isLoading = false;
        render();
        showErrorSnackBar(AppLocalizations::of(this).pleaseLoginAgain());
        co_return;
    }
    const std::optional<QString> name = co_await messaging::resolveCurrentUsername(token);
    if (!self) co_return;
    currentUsername = name;
    if (!name || name->isEmpty()) qDebug().noquote() << "❌ No current username found";
    co_await loadMessages();
    if (!self) co_return;
    if (isGroupConversation()) {
        partnerBlocked = false;
    } else {
        co_await checkBlockStatus();
        if (!self) co_return;
    }
    co_await loadPartnerInfo();
}

QCoro::Task<void> ChatModalState::loadMessages() {
    QPointer<ChatModalState> self(this);
    isLoading = true;
    render();
    const std::optional<QString> token = co_await resolveAuthToken();
    if (!self) co_return;
    if (!token) {
        isLoading = false;
        render();
        showErrorSnackBar(AppLocalizations::of(this).pleaseLoginAgain());
        co_return;
    }
    const QString partnerId = m_params.partnerId;
    const QString fallback = AppLocalizations::of(this).failedToLoadMessages();
    try {
        messaging::Request request11{.path = convo(partnerId) + QStringLiteral("/messages"), .token = token, .username = currentUsername};
        const ApiReply reply = co_await messaging::send(std::move(request11));
        if (!self) co_return;
        if (reply.status != 200) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) {
            const auto said = body.message;
            throw ApiException(said.value_or(fallback), reply.status, said.has_value());
        }
        ConversationsStore::instance()->takeMessages(partnerId, body.messages());
        messages = ConversationsStore::instance()->messages(partnerId);
        loadFailure.clear();
        isLoading = false;
        render();
        scrollToBottom();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading messages: " + printableFailure(e);
        // Said in the list's place with a retry: an empty list would read as "no messages yet".
        messages.clear();
        loadFailure = userFailureText(e, fallback, AppLocalizations::of(this));
        isLoading = false;
        render();
    }
}

QCoro::Task<void> ChatModalState::checkBlockStatus() {
    QPointer<ChatModalState> self(this);
    const std::optional<QString> token = co_await resolveAuthToken();
    if (!self) co_return;
    if (!token) {
        qDebug().noquote() << "❌ No auth token found for the block status";
        co_return;
    }
    try {
        messaging::Request request1{.path = QStringLiteral("/users/blocked/") +
                                                                 messaging::segment(m_params.partnerId),
                                                         .token = token,
                                                         .username = currentUsername};
        const ApiReply reply = co_await messaging::send(std::move(request1));
        if (!self) co_return;
        if (reply.status != 200) {
            qDebug().noquote() << "⚠️ Block status answered" << reply.status;
            co_return;
        }
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) {
            qDebug().noquote() << "⚠️ Block status without success";
            co_return;
        }
        partnerBlocked = body.blocked();
        render();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error checking block status: " + printableFailure(e);
        partnerBlocked = false;
        render();
    }
}

QCoro::Task<void> ChatModalState::loadPartnerInfo() {
    QPointer<ChatModalState> self(this);
    if (isGroupConversation()) co_return;
    const std::optional<QString> token = co_await resolveAuthToken();
    if (!self) co_return;
    if (!token) {
        qDebug().noquote() << "❌ No auth token found for the partner's picture";
        co_return;
    }
    try {
        messaging::Request request2{.path = QStringLiteral("/messages/conversations"), .token = token, .username = currentUsername};
        const ApiReply reply =
            co_await messaging::send(std::move(request2));
        if (!self) co_return;
        if (reply.status != 200) {
            qDebug().noquote() << "⚠️ Partner lookup answered" << reply.status;
            co_return;
        }
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) co_return;
        for (const messages::ConversationRecord& entry : body.conversations()) {
            if (entry.id != m_params.partnerId) continue;
            if (entry.profileImage) {
                partnerImage = *entry.profileImage;
                render();
            }
            break;
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading partner info: " + printableFailure(e);
    }
}

// ---- blocking -------------------------------------------------------------------------------

QCoro::Task<void> ChatModalState::blockUser() {
    QPointer<ChatModalState> self(this);
    const QString name = m_params.partnerName;
    try {
        const std::optional<QString> token = co_await resolveAuthToken();
        if (!self) co_return;
        if (!token) throw ApiException(QStringLiteral("No auth token found"));
        showSuccessSnackBar(AppLocalizations::of(this).t(QStringLiteral("blocking_user")).replace(QStringLiteral("{name}"), name));
        messaging::Request request{.verb = "POST", .path = QStringLiteral("/users/block"), .token = token, .username = currentUsername};
        request.jsonBody = blockBody(m_params.partnerId);
        const ApiReply reply = co_await messaging::send(request);
        if (!self) co_return;
        if (reply.status != 200 && reply.status != 201) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) {
            const auto said = body.message;
            throw ApiException(said.value_or(QStringLiteral("Failed to block user")), reply.status, said.has_value());
        }
        partnerBlocked = true;
        render();
        showSuccessSnackBar(AppLocalizations::of(this).userHasBeenBlocked(name));
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error blocking user: " + printableFailure(e);
        // The server's sentence after the screen's words; without one the screen's own sentence.
        const AppLocalizations& l10n = AppLocalizations::of(this);
        const QString own = l10n.couldNotBlockUser();
        const QString said = userFailureText(e, own, l10n);
        showErrorSnackBar(said == own ? own : l10n.errorBlockingUser(said));
    }
}

QCoro::Task<void> ChatModalState::unblockUser() {
    QPointer<ChatModalState> self(this);
    const QString name = m_params.partnerName;
    try {
        const std::optional<QString> token = co_await resolveAuthToken();
        if (!self) co_return;
        if (!token) throw ApiException(QStringLiteral("No auth token found"));
        showSuccessSnackBar(AppLocalizations::of(this).t(QStringLiteral("unblocking_user")).replace(QStringLiteral("{name}"), name));
        messaging::Request request3{.verb = "DELETE",
                                                         .path = QStringLiteral("/users/unblock/") + messaging::segment(m_params.partnerId),
                                                         .token = token,
                                                         .username = currentUsername};
        const ApiReply reply = co_await messaging::send(std::move(request3));
        if (!self) co_return;
        if (reply.status != 200) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) {
            const auto said = body.message;
            throw ApiException(said.value_or(QStringLiteral("Failed to unblock user")), reply.status, said.has_value());
        }
        partnerBlocked = false;
        render();
        showSuccessSnackBar(AppLocalizations::of(this).userHasBeenUnblocked(name));
        loadMessages();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error unblocking user: " + printableFailure(e);
        const AppLocalizations& l10n = AppLocalizations::of(this);
        const QString own = l10n.failedToUnblockUser();
        const QString said = userFailureText(e, own, l10n);
        showErrorSnackBar(said == own ? own : l10n.errorUnblockingUser(said));
    }
}

// ---- choosing files -------------------------------------------------------------------------

QCoro::Task<void> ChatModalState::addImageToPreview() {
    QPointer<ChatModalState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (selectedFiles.size() >= maxFiles) {
        showErrorSnackBar(l10n.maximumFilesAllowed());
        co_return;
    }
    const QString failure = l10n.errorSelectingImage();
    try {
        const QStringList extensions = pictureExtensions();
        const std::optional<QString> picked = co_await native::pickFile(extensions);
        QString path = picked.value_or(QString());
        if (!self || path.isEmpty()) co_return;
        path = boundedPicture(path);
        selectedFiles.append(selectedEntry(path, QStringLiteral("image")));
        render();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error selecting image: " + printableFailure(e);
        showErrorSnackBar(failure);
    }
}

QCoro::Task<void> ChatModalState::addPdfToPreview() {
    QPointer<ChatModalState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (selectedFiles.size() >= maxFiles) {
        showErrorSnackBar(l10n.maximumFilesAllowed());
        co_return;
    }
    const QString failure = l10n.errorSelectingPdfFile();
    try {
        const QStringList extensions = pdfExtensions();
        const std::optional<QString> picked = co_await native::pickFile(extensions);
        const QString path = picked.value_or(QString());
        if (!self || path.isEmpty()) co_return;
        selectedFiles.append(selectedEntry(path, QStringLiteral("pdf")));
        render();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error selecting PDF file: " + printableFailure(e);
        showErrorSnackBar(failure);
    }
}

void ChatModalState::removeFileFromPreview(int index) {
    if (index < 0 || index >= selectedFiles.size()) return;
    selectedFiles.removeAt(index);
    render();
}

// ---- sending --------------------------------------------------------------------------------

QCoro::Task<void> ChatModalState::sendMessage() {
    QPointer<ChatModalState> self(this);
    const QString text = m_messageController->text().trimmed();
    if ((text.isEmpty() && selectedFiles.isEmpty()) || isSending) {
        qDebug().noquote() << "❌ Returning early - empty message or already sending";
        co_return;
    }
    isSending = true;
    render();
    const QList<SelectedFile> files = selectedFiles;
    const QString failure = AppLocalizations::of(this).errorSendingMessage();
    try {
        const std::optional<QString> token = co_await resolveAuthToken();
        if (!self) co_return;
        if (!token) throw ApiException(QStringLiteral("No auth token found"));
        if (!text.isEmpty()) {
            co_await sendTextMessage(text, *token);
            if (!self) co_return;
            // Stored: a retry after a failed file must not send the text again.
            if (m_messageController->text().trimmed() == text) m_messageController->clear();
            render();
        }
        for (const SelectedFile& file : files) {
            co_await sendFileMessage(file.file, *token, file.type);
            if (!self) co_return;
            // Sent: only the files still waiting stay selected for a retry.
            const qsizetype at = selectedFiles.indexOf(file);
            if (at >= 0) selectedFiles.removeAt(at);
            render();
        }
        qDebug().noquote() << "✅ Message sent successfully";
        scrollToBottom();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error sending message: " + printableFailure(e);
        showErrorSnackBar(failure);
    }
    isSending = false;
    render();
}

QCoro::Task<void> ChatModalState::sendTextMessage(QString text, QString token) {
    QPointer<ChatModalState> self(this);
    const QString me = currentUsername.value_or(QString());
    // The same text still waiting after a failed connection is sent again as that entry, under its
    // key: the server stores it once and the screen shows one bubble.
    QString key;
    for (const messages::MessageRecord& m : std::as_const(messages)) {
        if (m.pending && !m.requestKey.isEmpty() && m.type == QLatin1String("text") && m.content == text) {
            key = m.requestKey;
            break;
        }
    }
    if (key.isEmpty()) {
        key = QString::fromLatin1(ApiService::newIdempotencyKey());
        messages.append(optimisticEntry(me, text, QStringLiteral("text"), key));
        render();
    }
    scrollToBottom();
    messaging::Request request4{.verb = "POST",
                                .path = convo(m_params.partnerId) + QStringLiteral("/messages"),
                                .token = token,
                                .username = currentUsername,
                                .jsonBody = textBody(text),
                                .idempotencyKey = key.toLatin1()};
    const ApiReply reply = co_await messaging::send(std::move(request4));
    if (!self) co_return;
    const auto drop = [this, &key] {
        const qsizetype at = findByRequest(messages, key);
        if (at >= 0) messages.removeAt(at);
        render();
    };
    if (reply.status == 201) {
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) {
            // Refused: the entry goes, the text stays in the input for another try.
            drop();
            throw ApiException(AppLocalizations::current().t(QStringLiteral("message_refused")).replace(QStringLiteral("{message}"), body.message.value_or(QString())));
        }
        const qsizetype at = findByRequest(messages, key);
        if (at < 0) co_return;
        messages[at].pending = false;
        messages[at].requestKey.clear();
        messages[at].id = body.sentMessageId().value_or(0);
        render();
        co_return;
    }
    drop();
    throw ApiException(QStringLiteral("Failed to send message - Status: %1, Body: %2").arg(reply.status).arg(reply.text()));
}

QCoro::Task<std::optional<ChatModalState::UploadResult>> ChatModalState::uploadChatFileViaBackend(QString file, QString fileName,
                                                                                                  QString type, QString token) {
    try {
        const QString path = convo(m_params.partnerId) + QStringLiteral("/messages/file");
        const std::optional<QString> username = currentUsername;
        const ApiReply reply = co_await messaging::uploadFile(path, file, fileName, type, token, username);
        qDebug().noquote() << "📤 Backend file upload:" << reply.status << "-" << reply.body.size() << "bytes";
        if (reply.status != 201) co_return std::nullopt;
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) co_return std::nullopt;
        const std::optional<qint64> id = body.fileMessageId();
        const std::optional<QString> url = body.uploadedFileUrl();
        if (!id || !url) co_return std::nullopt;
        co_return UploadResult{messages::absoluteUploadUrl(*url, messaging::serverOrigin()), *id};
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Backend file upload error: " + printableFailure(e);
    }
    co_return std::nullopt;
}

QCoro::Task<void> ChatModalState::sendFileMessage(QString file, QString token, QString type) {
    QPointer<ChatModalState> self(this);
    const QString name = messages::fileNameOf(file);
    const QString me = currentUsername.value_or(QString());
    const QString partnerId = m_params.partnerId;
    // Two files of one name are two entries: each is confirmed or removed by its own key.
    const QString key = QString::fromLatin1(ApiService::newIdempotencyKey());
    messages::MessageRecord entry = optimisticEntry(me, name, type, key);
    entry.localFilePath = file;
    messages.append(entry);
    render();
    scrollToBottom();
    try {
        std::optional<UploadResult> uploaded = co_await uploadChatFileViaBackend(file, name, type, token);
        if (!self) co_return;
        if (!uploaded) {
            const QString folder = QStringLiteral("chat/") + me + QLatin1Char('_') + partnerId;
            const std::optional<QString> stored = co_await StorageService::uploadImage(file, folder);
            if (!self) co_return;
            if (!stored) throw ApiException(QStringLiteral("Failed to upload file (server and Firebase)"));
            messaging::Request request12{.verb = "POST",
                 .path = convo(partnerId) + QStringLiteral("/messages/url"),
                 .token = token,
                 .username = currentUsername,
                 .jsonBody = urlBody(type, *stored, name)};
            const ApiReply reply = co_await messaging::send(std::move(request12));
            if (!self) co_return;
            if (reply.status != 201) {
                qDebug().noquote() << "❌ Failed to save message - Status:" << reply.status;
                throw ApiException(AppLocalizations::current().t(QStringLiteral("message_not_saved")));
            }
            const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
            if (!body.success)
                throw ApiException(AppLocalizations::current().t(QStringLiteral("message_not_saved")) + QStringLiteral(": ") +
                                   body.message.value_or(QString()));
            const std::optional<qint64> id = body.fileMessageId();
            if (!id) throw FormatException(QStringLiteral("messageId is missing"));
            uploaded = UploadResult{*stored, *id};
        }
        const qsizetype at = findByRequest(messages, key);
        if (at < 0) {
            qDebug().noquote() << "❌ Could not find optimistic message to update";
        } else {
            messages::MessageRecord& sent = messages[at];
            sent.pending = false;
            sent.localFilePath.clear();
            sent.requestKey.clear();
            sent.id = uploaded->messageId;
            sent.fileUrl = uploaded->fileUrl;
            render();
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error sending file message: " + printableFailure(e);
        if (self) {
            const qsizetype at = findByRequest(messages, key);
            if (at >= 0) messages.removeAt(at);
            render();
        }
        throw;
    }
}

// ---- banners and scrolling --------------------------------------------------------------------

void ChatModalState::showErrorSnackBar(const QString& text) {
    TopNotification::error(this, text);
}

void ChatModalState::showSuccessSnackBar(const QString& text) {
    TopNotification::success(this, text);
}
