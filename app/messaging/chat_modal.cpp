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
#include "services/load_failure.h"

namespace {
// The id goes through messaging::segment and the callers append the rest: "/messages" to load and
// send, "/messages/file" to upload, "/messages/url" to save a stored file. A group key such as
// "group:7" takes the same routes as a user name.
QString convo(const QString& partnerId) {
    return QStringLiteral("/messages/conversations/") + messaging::segment(partnerId);
}

// Pictures larger than this are scaled down and stored as JPEG before they are offered.
constexpr int kMaxImageWidth = 1920;
constexpr int kMaxImageHeight = 1080;
constexpr int kJpegQuality = 85;

QStringList pdfExtensions() {
    return {QStringLiteral("pdf")};
}

// The shown name comes from the path given here, so a picture has to pass through boundedPicture
// first: photo.png scaled down is then listed and sent as photo.jpg.
ChatModalState::SelectedFile selectedEntry(const QString& path, const QString& type) {
    return {path, messages::fileNameOf(path), type};
}

// What the user sent, shown as their own until the server confirms it under the key (its own
// request key: its confirmation finds it by this, never by its words, and a retry after a failed
// connection repeats the request under the same key).
messages::MessageRecord optimisticEntry(const QString& me, const QString& content, const QString& type, const QString& key) {
    messages::MessageRecord m;
    // A number from the local clock, used until the server's id arrives through confirmOutgoing.
    // The line is looked up by requestKey in the meantime, so nothing in the send queue depends on
    // this value.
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
    // The whole picture is decoded to learn its size. A file Qt can't read gives a null image and
    // its path comes back unchanged. One side over its bound is enough to scale: 1000 x 3000
    // exceeds the height, shrinks by 1080/3000 = 0.36 and becomes 360 x 1080.
    QImage image(path);
    if (image.isNull() || (image.width() <= kMaxImageWidth && image.height() <= kMaxImageHeight)) return path;
    const QString folder = QDir::tempPath() + QStringLiteral("/granivo-chat");
    QDir().mkpath(folder);
    // completeBaseName drops the last suffix alone, so "trip.day1.png" becomes "trip.day1.jpg".
    const QString target =
        folder + QLatin1Char('/') + QFileInfo(messages::fileNameOf(path)).completeBaseName() + QStringLiteral(".jpg");
    QImageWriter writer(target, QByteArrayLiteral("jpeg"));
    writer.setQuality(kJpegQuality);
    // If the JPEG can't be written, the picture is still offered, in its original size and format.
    if (!writer.write(image.scaled(kMaxImageWidth, kMaxImageHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)))
        return path;
    return target;
}

}  // namespace

QCoro::Task<toolkit::PageResult> ChatModal::show(QWidget* context, ChatModal params) {
    // The title is worked out before params is moved into the sheet, as the moved-from strings
    // can't be relied on afterwards. A name made of blanks counts as missing and the partner's id
    // is shown instead.
    const QString title = params.partnerName.trimmed().isEmpty() ? params.partnerId : params.partnerName;
    auto* sheet = new ChatModalState(std::move(params));
    sheet->setWindowTitle(title);   // the panel tab's title
    // Without a context or its window the height stays 0, which becomes nullopt below: no limit is
    // passed on. A window 1000 high gives a limit of 940.
    const qreal height = context && context->window() ? context->window()->height() * 0.94 : 0;
    NuvexSheetOptions options;
    options.maxHeight = height > 0 ? std::optional<qreal>(height) : std::nullopt;
    options.useRootNavigator = true;
    options.recordKey = QStringLiteral("conversation:") + sheet->params().partnerId;
    return NuvexBottomSheet::show(sheet, context, options);
}

// The list belongs to the store and is keyed by partner, so this screen keeps no copy. Loading,
// sending and confirming change the store, and a render afterwards picks the result up from here.
const QList<messages::MessageRecord>& ChatModalState::messages() const {
    return ConversationsStore::instance()->messages(m_params.partnerId);
}

// Compared in lower case, so "Group:12" is a group as well. The answer decides whether the block
// status and the partner's picture are requested at all.
bool ChatModalState::isGroupConversation() const {
    return m_params.partnerId.toLower().startsWith(QLatin1String("group:"));
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ChatModalState::resolveAuthToken() {
    return messaging::resolveToken(messaging::TokenSteps::All);
}

// The steps build on each other: the user name is stored before the first request, since the
// requests carry it, and messages are loaded before the block status and picture, which are
// extras. A group has no block status, so the flag is simply cleared.
QCoro::Task<void> ChatModalState::initializeChat() {
    // The widget can be destroyed while a coroutine waits. The QPointer then turns null, so it has
    // to be checked after each co_await before any member is touched; the other coroutines of this
    // class that use members after a wait follow the same pattern.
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
    // A missing name is logged and loading goes on; the requests are then made without a user
    // name.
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
    // A reload keeps the messages shown while it runs.
    if (messages().isEmpty()) {
        // The loading state is entered only for a conversation with nothing to show. A reload over
        // existing messages, such as the one after unblocking, leaves them in view.
        isLoading = true;
        render();
    }
    const std::optional<QString> token = co_await resolveAuthToken();
    if (!self) co_return;
    if (!token) {
        isLoading = false;
        render();
        showErrorSnackBar(AppLocalizations::of(this).pleaseLoginAgain());
        co_return;
    }
    // Both values are taken before the request, so the reply is stored under the partner it was
    // asked for and the fallback sentence is ready when a refusal has to be reported.
    const QString partnerId = m_params.partnerId;
    const QString fallback = AppLocalizations::of(this).failedToLoadMessages();
    try {
        messaging::Request request11{.path = convo(partnerId) + QStringLiteral("/messages"), .token = token, .username = currentUsername};
        const ApiReply reply = co_await messaging::send(std::move(request11));
        if (!self) co_return;
        if (reply.status != 200) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) {
            // has_value() travels with the exception to record whether the sentence came from the
            // server or is the screen's own fallback.
            const auto said = body.message;
            throw ApiException(said.value_or(fallback), reply.status, said.has_value());
        }
        // A reply of another shape is a failure, never an empty conversation.
        if (!body.hasDataList()) throw FormatException(QStringLiteral("data is not a list"));
        // The store is filled before render, because render reads the messages from it, and
        // scrolling comes last so that it works on the list with the new rows.
        ConversationsStore::instance()->takeMessages(partnerId, body.messages());
        loadFailure.clear();
        isLoading = false;
        render();
        scrollToBottom();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading messages: " + printableFailure(e);
        // Said with a retry; what was shown before stays under it (an empty list would read as
        // "no messages yet").
        // The sentence every screen says for this kind of failure.
        loadFailure = failures::describe(e).sentence;
        isLoading = false;
        render();
    }
}

// The result is optional for the screen, so failures are logged and no banner appears. No token,
// another status or a reply without success leaves partnerBlocked as it was, while an exception
// resets it to false and redraws.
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

// The picture is found by fetching the conversation list and searching it for an entry whose id
// equals partnerId exactly. Without a match or a picture, partnerImage stays as it is; failures
// are logged without a banner, since the conversation works without a picture.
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
        // This banner announces the attempt, before the request is made. The confirming banner and
        // the change of partnerBlocked wait for a successful reply, so a refusal leaves the screen
        // in its previous state.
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
        // userFailureText is given the screen's own sentence as its fallback. If the same sentence
        // comes back, there is nothing more specific to tell and it is shown alone; otherwise the
        // returned text is put into the longer "error blocking" sentence. Without the comparison
        // the own sentence could end up wrapped in another one.
        const QString own = l10n.couldNotBlockUser();
        const QString said = userFailureText(e, own, l10n);
        showErrorSnackBar(said == own ? own : l10n.errorBlockingUser(said));
    }
}

// Mirrors blockUser with a DELETE request whose path names the partner, so it has no body. Here
// 200 is the one accepted status, while blocking also takes 201.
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
        // Not awaited: the reload runs on by itself while this coroutine ends. It checks for the
        // widget on its own and reports its failures through loadFailure, so they don't reach the
        // catch below and can't be mistaken for a failed unblocking.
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
    // Checked before the dialog opens, so nobody picks a file that is then turned down. Pictures
    // and PDFs share the limit: with maxFiles at 2, one of each already fills it.
    if (selectedFiles.size() >= maxFiles) {
        showErrorSnackBar(l10n.maximumFilesAllowed());
        co_return;
    }
    // Fetched before the wait, so the catch needs nothing from l10n after the coroutine has been
    // suspended.
    const QString failure = l10n.errorSelectingImage();
    try {
        // As a named local the list lives in the coroutine frame for as long as the dialog is
        // open, whichever way pickFile takes its argument.
        const QStringList extensions = pictureExtensions();
        const std::optional<QString> picked = co_await native::pickFile(extensions);
        QString path = picked.value_or(QString());
        // No path means nothing was picked; that ends quietly and is not treated as an error.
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

// Same course as for pictures, except that the file is offered as it is, with no scaling or copy.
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
    // An index outside the list is ignored, for instance one from a strip drawn before the list
    // became shorter.
    if (index < 0 || index >= selectedFiles.size()) return;
    selectedFiles.removeAt(index);
    render();
}

// ---- sending --------------------------------------------------------------------------------

QCoro::Task<void> ChatModalState::sendMessage() {
    const QString text = m_messageController->text().trimmed();
    // The text is already trimmed, so blanks alone count as empty. Chosen files can be sent
    // without any text.
    if (text.isEmpty() && selectedFiles.isEmpty()) {
        qDebug().noquote() << "❌ Returning early - empty message";
        co_return;
    }
    ConversationsStore* store = ConversationsStore::instance();
    const QString me = currentUsername.value_or(QString());
    // The field is free at once: the line is a bubble of its own from here on, and the next
    // line can be typed while this one is on its way.
    if (!text.isEmpty()) {
        m_messageController->clear();
        const QString key = QString::fromLatin1(ApiService::newIdempotencyKey());
        // The store holds the line's content and the outbox only its key. The line must be in the
        // store before the queue runs, because drainOutbox drops a key it can't find there. A text
        // with two files makes three lines with three keys, the text first.
        store->addOutgoing(m_params.partnerId, optimisticEntry(me, text, QStringLiteral("text"), key));
        m_outbox.append(key);
    }
    // The selection is emptied in the same step that reads it, so the redraw shows no chosen files
    // and a second tap can't queue them again.
    const QList<SelectedFile> files = std::exchange(selectedFiles, {});
    for (const SelectedFile& file : files) {
        // Two files of one name are two lines: each is confirmed or kept by its own key.
        const QString key = QString::fromLatin1(ApiService::newIdempotencyKey());
        messages::MessageRecord entry = optimisticEntry(me, file.name, file.type, key);
        // For a file the content is just its name. The path kept here is what drainOutbox uploads,
        // also on a retry long after the selection was emptied.
        entry.localFilePath = file.file;
        store->addOutgoing(m_params.partnerId, entry);
        m_outbox.append(key);
    }
    // Drawn before the first wait, so the new bubbles appear without waiting for the network.
    render();
    scrollToBottom();
    co_await drainOutbox();
}

QCoro::Task<void> ChatModalState::retrySend() {
    ConversationsStore* store = ConversationsStore::instance();
    for (const messages::MessageRecord& m : store->outgoing(m_params.partnerId)) {
        // Lines still waiting in the queue are skipped, which keeps a key from being queued twice.
        // With k1 and k2 failed and k3 queued, the outbox goes from k3 to k3, k1, k2.
        if (!m.sendFailed || m_outbox.contains(m.requestKey)) continue;
        store->markOutgoing(m_params.partnerId, m.requestKey, false);
        m_outbox.append(m.requestKey);
    }
    co_await drainOutbox();
}

// Sends the queued lines one after another. One runs at a time: a line queued meanwhile is taken
// by the run that is going on. A failure stops the queue: that line and those after it keep their
// words and their order, marked as not sent, until a retry.
QCoro::Task<void> ChatModalState::drainOutbox() {
    // There is no co_await between this check and setting m_pumping, so a second call on the same
    // thread can't slip in and start a parallel run. It returns at once, and the loop below picks
    // up what it had queued.
    if (m_pumping || m_outbox.isEmpty()) co_return;
    QPointer<ChatModalState> self(this);
    const QString partnerId = m_params.partnerId;
    ConversationsStore* store = ConversationsStore::instance();
    m_pumping = true;
    isSending = true;
    const QString failure = AppLocalizations::of(this).errorSendingMessage();
    const std::optional<QString> token = co_await resolveAuthToken();
    if (!self) co_return;
    // A missing token counts as a failure: the loop is skipped and the whole queue is marked as
    // not sent below.
    bool failed = !token;
    if (!token) qDebug().noquote() << "❌ No auth token found for sending";
    while (!failed && !m_outbox.isEmpty()) {
        // The key stays at the head while its line is being sent and leaves after success.
        // sendMessage and retrySend append at the end, so the first element is still this key
        // after the wait.
        const QString key = m_outbox.constFirst();
        // The record is copied out, because the store's list may change while the request is
        // running.
        std::optional<messages::MessageRecord> entry;
        for (const messages::MessageRecord& m : store->outgoing(partnerId))
            if (m.requestKey == key) entry = m;
        if (!entry) {
            // A line no longer among the outgoing ones has nothing left to send; its key is
            // dropped and the run goes on without counting it as a failure.
            m_outbox.removeFirst();
            continue;
        }
        bool sent = false;
        try {
            if (entry->type == QLatin1String("image") || entry->type == QLatin1String("pdf"))
                co_await sendFileMessage(entry->localFilePath, *token, entry->type, key);
            else
                co_await sendTextMessage(entry->content, *token, key);
            sent = true;
        } catch (const std::exception& e) {
            qDebug().noquote() << "❌ Error sending message: " + printableFailure(e);
        }
        // Must come before sent is used: the send methods also return normally when the widget has
        // gone, so without this check the flag could be true for a line that was never confirmed
        // and the outbox of a destroyed object would be touched.
        if (!self) co_return;
        if (sent)
            m_outbox.removeFirst();
        else
            failed = true;
    }
    if (failed) {
        // What is left in the queue is the failed line and those behind it. If k1 went through and
        // k2 failed, k2 and k3 are marked; the cleared outbox then lets retrySend queue them
        // again.
        for (const QString& key : std::as_const(m_outbox))
            store->markOutgoing(partnerId, key, true);
        m_outbox.clear();
        showErrorSnackBar(failure);
    } else {
        qDebug().noquote() << "✅ Message sent successfully";
    }
    // Both flags are reset before render, so the screen is drawn as idle and the next call can
    // start a run.
    m_pumping = false;
    isSending = false;
    render();
}

// The arguments are taken by value so that the coroutine owns them across its wait. Returning
// without an exception tells drainOutbox that the line was sent; a refusal has to be thrown.
QCoro::Task<void> ChatModalState::sendTextMessage(QString text, QString token, QString key) {
    QPointer<ChatModalState> self(this);
    const QString partnerId = m_params.partnerId;
    messaging::Request request4{.verb = "POST",
                                .path = convo(partnerId) + QStringLiteral("/messages"),
                                .token = token,
                                .username = currentUsername,
                                .jsonBody = textBody(text),
                                .idempotencyKey = key.toLatin1()};
    const ApiReply reply = co_await messaging::send(std::move(request4));
    if (!self) co_return;
    // Only 201 counts as sent; even a 200 is thrown as a failure and stops the queue.
    if (reply.status != 201)
        throw ApiException(QStringLiteral("Failed to send message - Status: %1").arg(reply.status), reply.status);
    const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
    if (!body.success)
        throw ApiException(AppLocalizations::current().t(QStringLiteral("message_refused")).replace(QStringLiteral("{message}"), body.message.value_or(QString())));
    // Confirms the optimistic line under its key. If the reply names no message id, 0 is passed.
    ConversationsStore::instance()->confirmOutgoing(partnerId, key, body.sentMessageId().value_or(0));
}

// Failures of this route, exceptions included, end as nullopt and not as an error, because the
// caller then tries the storage route. A successful upload also creates the message, so its id
// comes back along with the URL.
QCoro::Task<std::optional<ChatModalState::UploadResult>> ChatModalState::uploadChatFileViaBackend(QString file, QString fileName,
                                                                                                  QString type, QString token) {
    try {
        const QString path = convo(m_params.partnerId) + QStringLiteral("/messages/file");
        // Members are read before the wait and none is used after it, which is why this coroutine
        // does without the QPointer check. Keep it that way or add the check.
        const std::optional<QString> username = currentUsername;
        const ApiReply reply = co_await messaging::uploadFile(path, file, fileName, type, token, username);
        qDebug().noquote() << "📤 Backend file upload:" << reply.status << "-" << reply.body.size() << "bytes";
        if (reply.status != 201) co_return std::nullopt;
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        if (!body.success) co_return std::nullopt;
        const std::optional<qint64> id = body.fileMessageId();
        const std::optional<QString> url = body.uploadedFileUrl();
        // Both parts are needed to confirm the line; with one missing the upload counts as failed.
        if (!id || !url) co_return std::nullopt;
        co_return UploadResult{messages::absoluteUploadUrl(*url, messaging::serverOrigin()), *id};
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Backend file upload error: " + printableFailure(e);
    }
    co_return std::nullopt;
}

// Tries the backend first, where one request stores the file and makes the message. If that gives
// no result, the file goes to StorageService and a second request saves a message with its URL. A
// failure of this second route is thrown and stops the queue in drainOutbox.
QCoro::Task<void> ChatModalState::sendFileMessage(QString file, QString token, QString type, QString key) {
    QPointer<ChatModalState> self(this);
    const QString name = messages::fileNameOf(file);
    const QString me = currentUsername.value_or(QString());
    const QString partnerId = m_params.partnerId;
    std::optional<UploadResult> uploaded = co_await uploadChatFileViaBackend(file, name, type, token);
    if (!self) co_return;
    if (!uploaded) {
        // For the user "anna" and the partner "ben" the folder is "chat/anna_ben"; without a user
        // name it starts with "chat/_".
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
        // A saved message without an id is treated as a failure here, while sendTextMessage
        // accepts a missing id as 0.
        if (!id) throw FormatException(QStringLiteral("messageId is missing"));
        uploaded = UploadResult{*stored, *id};
    }
    // Both routes meet here with a URL and an id, so the line is confirmed the same way whichever
    // of them stored the file.
    ConversationsStore::instance()->confirmOutgoing(partnerId, key, uploaded->messageId, uploaded->fileUrl);
}

// ---- banners and scrolling --------------------------------------------------------------------

void ChatModalState::showErrorSnackBar(const QString& text) {
    TopNotification::error(this, text);
}

void ChatModalState::showSuccessSnackBar(const QString& text) {
    TopNotification::success(this, text);
}
