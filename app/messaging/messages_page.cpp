/*
 * Draws the overview of conversations and keeps it current. The rows come from a filtered, sorted
 * copy of a shared store: a server load fills the store, and the store's change signal refreshes
 * the copy between loads. A successful load is also cached in the preferences, and a failed one
 * falls back to that cache or to the rows on screen. Pins and hidden ids are kept in the
 * preferences, apart from the server's list. Redrawing reuses the widget of a row whose data is
 * unchanged, and closing a conversation loads the list again.
 */
#include "messaging/messages_page.h"
#include "messaging/values/conversations_store.h"
#include "services/live_poller.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "messaging/assistant_chat_page.h"
#include "messaging/chat_modal.h"
#include "messaging/messages_blocked_sheet.h"
#include "messaging/messages_find_users_sheet.h"
#include "messaging/messages_hidden_sheet.h"
#include "messaging/messages_records.h"
#include "messaging/messages_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_swipe_action.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "my_app.h"
#include "services/device_storage.h"
#include "services/failure_text.h"
#include "services/load_failure.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "kit/kit_accessibility.h"
#include "services/waiting.h"

using messages_ui::label;

namespace {
// Read once, in the constructor, so tests have to set it before they build the page.
bool& autoLoad() {
    static bool enabled = true;
    return enabled;
}
// Scales the pause between closing the user search and opening the chat. It is read when the pause
// starts, so it can be changed after the page is built.
double& timeScale() {
    static double factor = 1.0;
    return factor;
}

const QColor kBlue(0xFF007AFF);
const QColor kOrange(0xFFFF9500);
const QColor kGreen(0xFF34C759);
const QColor kRed(0xFFFF3B30);

// A load that ended in a failure the banner tells apart.
struct AuthenticationFailure : std::runtime_error {
    AuthenticationFailure() : std::runtime_error("authentication failed (401)") {}
};

// Turns a store that cannot be opened into an exception. Callers get a usable pointer or land in
// their catch block, and need no null check of their own.
QCoro::Task<PrefsStore*> openPrefs() {
    PrefsStore* prefs = co_await SafePrefs::getInstance();
    if (!prefs) throw StorageError(QStringLiteral("the preferences store cannot be opened"));
    co_return prefs;
}

// A name that cannot be read counts as no name: the error is logged and the conversation load goes
// on without it.
QCoro::Task<std::optional<QString>> storedUsername() {
    try {
        co_return co_await DeviceStorage::getString(QStringLiteral("username"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Could not read the user name: " + printableFailure(e);
    }
    co_return std::nullopt;
}

// Duplicates in the stored list collapse here: "a", "b", "a" becomes two ids.
QSet<QString> toSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

// The order of a QSet is unspecified and can differ between runs. Sorting makes the same pins
// always produce the same stored list.
QStringList toList(const QSet<QString>& set) {
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

// A small coloured label with rounded ends.
QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
    auto* l = label(text, 10, 700, color, parent);
    l->setContentsMargins(6, 1, 6, 1);
    l->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;").arg(NuvexTheme::withOpacity(color, 0.15).name(QColor::HexArgb)));
    return l;
}

// The green mark of unread messages over an avatar.
class UnreadDot : public QWidget {
public:
    UnreadDot(QColor ring, QWidget* parent) : QWidget(parent), m_ring(std::move(ring)) {
        setFixedSize(16, 16);
        // Lets clicks on the dot pass through to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("unreadDot"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_ring, 2));
        p.setBrush(kGreen);
        // The 2 px pen is centred on the outline and reaches 1 px beyond it, so a circle of 14 px
        // inset by 1 fills the 16 px widget without being cut off.
        p.drawEllipse(QRectF(1, 1, 14, 14));
    }

private:
    QColor m_ring;
};
}  // namespace

// Decides once, when the page is built: the prompt does not watch the sign-in, so the caller has
// to build the page again after it changes.
QWidget* buildMessagesPage(bool signedIn, bool dark, QWidget* parent) {
    if (signedIn) return new ChatOverviewPageState({dark}, parent);
    auto* prompt = new QWidget(parent);
    prompt->setObjectName(QStringLiteral("messagesSignInPrompt"));
    NuvexTheme::setOverride(prompt, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    const AppLocalizations& l10n = AppLocalizations::of(prompt);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* column = new QVBoxLayout(prompt);
    column->addStretch(1);
    auto* title = label(l10n.pleaseSignIn(), 18, 600, ink, prompt);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* text = label(l10n.toViewYourMessagesYouNeedToSignInFirst(), 14, 400, NuvexTheme::withOpacity(ink, 0.6), prompt);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    // With the stretch of 1 above, this places the text in the upper part: of 300 px to spare, 100
    // go above it and 200 below.
    column->addStretch(2);
    return prompt;
}

void ChatOverviewPageState::setAutoLoadForTesting(bool enabled) {
    autoLoad() = enabled;
}

void ChatOverviewPageState::setTimeScaleForTesting(double factor) {
    timeScale() = factor;
}

ChatOverviewPageState::ChatOverviewPageState(ChatOverviewPage params, QWidget* parent)
    : QWidget(parent), m_params(params) {
    setObjectName(QStringLiteral("chatOverviewPage"));
    NuvexTheme::setOverride(this, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    GranivoDesktopLayout::applyScrollPhysics(scroll, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(scroll);
    messages_ui::styleScrollBar(scroll, m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black));
    // Has no parent at first; setWidget() below hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(GranivoDesktopLayout::pageContentPadding(this));
    m_column->setSpacing(0);

    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new messages_ui::GlyphView(messages_ui::chatBubble(), 26, ink, content));
    auto* title = label(l10n.messages(), 24, 800, ink, content);
    NuvexAccessibility::markHeading(title);
    header->addWidget(title, 1);
    auto* options = NuvexButton::icon(messages_ui::ellipsisVertical(), [this] { showAndroidOptionsMenu(); }, 48, true, content);
    options->setAccessibleName(l10n.messageOptions());
    options->setObjectName(QStringLiteral("messagesOptions"));
    header->addWidget(options);
    m_column->addLayout(header);
    m_body = new QWidget(content);
    m_column->addWidget(m_body);
    m_column->addSpacing(120);
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // page.
    m_column->addStretch(1);
    scroll->setWidget(content);
    // setWidget turns the fill on; the page lies on the workspace's own background (a fill here
    // drew the application's window colour, rgb(5,5,6), as a panel on the dark workspace).
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // The list may have changed while the application was in the background, so it is loaded again
    // when it becomes active. Passing this as the context ends the connection with the page.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) loadConversations();
    });
    // The rows are a view of the store: the poller's list and a message read in an open
    // conversation (the row's preview) redraw them.
    connect(ConversationsStore::instance(), &ConversationsStore::conversationsChanged, this, [this] {
        const ConversationsStore* store = ConversationsStore::instance();
        // loadConversations() hands its reply to the store while isLoading is set. A signal raised
        // by that is ignored here, because the load finishes its own update of the rows.
        if (isLoading || !store->hasList()) return;
        const QList<messages::ConversationRecord> next = messages::filterServerList(store->conversations(), hiddenConversationIds);
        // The comparison includes the order and comes before the pins are applied, so a mere
        // difference in order also goes on to the sort. render() then still reuses the rows whose
        // entries are equal.
        if (next == conversations) return;
        conversations = next;
        loadFailure.clear();
        sortConversations();
        render();
    });
    LivePoller::watch(LivePoller::Feed::Conversations, {}, this, [this] { return isVisible(); });
    render();
    if (autoLoad()) {
        // The two coroutines run interleaved and neither waits for the other. loadConversations()
        // reads the hidden ids itself, so its filter does not depend on the first one having
        // finished.
        loadPinnedAndHiddenConversations();
        loadConversations();
    }
}

ChatOverviewPageState::~ChatOverviewPageState() = default;

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<void> ChatOverviewPageState::loadConversations() {
    // Asks the server first and falls back to the kept list. The handlers below only note the
    // sentence to show and the outcome; the fallback follows after them, for every kind of
    // failure. self tells after a wait whether the page still exists.
    QPointer<ChatOverviewPageState> self(this);
    // A reload keeps the rows shown while it runs.
    const bool first = conversations.isEmpty();
    isLoading = true;
    if (first) render();
    // The fallback has to wait for the cache, and C++ does not allow co_await inside a catch
    // handler. So the handlers leave a mark here that is read after the try block.
    enum class Outcome { Done, UseCache };
    Outcome outcome = Outcome::Done;
    std::optional<QString> banner;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    try {
        PrefsStore* prefs = co_await openPrefs();
        if (!self) co_return;
        const QStringList stored = prefs->getStringList(messages::kHiddenKey).value_or(QStringList{});
        const QStringList clean = messages::cleanHiddenList(stored);
        hiddenConversationIds = toSet(clean);
        // The list is written back only if cleaning removed something, so an ordinary load does
        // not write it.
        if (clean.size() < stored.size()) {
            co_await prefs->setStringList(messages::kHiddenKey, clean);
            if (!self) co_return;
        }
        const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::InMemoryOnly);
        if (!self) co_return;
        currentUsername = co_await storedUsername();
        if (!self) co_return;
        // Having no token ends the load here: the rows are cleared and the cache is not read,
        // unlike after a failed request.
        if (!token) {
            qDebug().noquote() << "❌ No auth token found";
            conversations.clear();
            isLoading = false;
            render();
            co_return;
        }
        using namespace std::chrono_literals;
        messaging::Request request11{.path = QStringLiteral("/messages/conversations"), .token = token, .username = currentUsername, .timeout = 10s};
        const ApiReply reply = co_await messaging::send(std::move(request11));
        if (!self) co_return;
        // The shape only: the list carries names and message texts.
        qDebug().noquote() << "📥 Conversations status:" << reply.status << "-" << reply.body.size() << "bytes";
        if (reply.status == 200) {
            const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
            if (!body.success) throw FormatException(QStringLiteral("success is not true"));
            // A reply of another shape is a failure, never an empty list.
            if (!body.hasDataList()) throw FormatException(QStringLiteral("data is not a list"));
            // The store gets the whole list, and the filter then works on what the store holds,
            // just as the change handler in the constructor does. Hidden conversations are left
            // out of the page's copy only.
            ConversationsStore::instance()->takeConversations(body.conversations());
            const QList<messages::ConversationRecord> filtered =
                messages::filterServerList(ConversationsStore::instance()->conversations(), hiddenConversationIds);
            // isLoading is still set during this wait, so a change of the store cannot redraw the
            // rows before the new list is in place.
            co_await cacheConversations(filtered);
            if (!self) co_return;
            conversations = filtered;
            loadFailure.clear();
            staleFailure.clear();
            isLoading = false;
            sortConversations();
            qDebug().noquote() << "✅ Loaded" << conversations.size() << "conversations";
            render();
            co_return;
        }
        if (reply.status == 401) {
            // A token that cannot be removed is only logged. Otherwise that error would replace
            // the authentication failure thrown below, and the banner would give the wrong reason.
            try {
                co_await DeviceStorage::remove(QStringLiteral("auth_token"));
            } catch (const std::exception& e) {
                qDebug().noquote() << "❌ Could not remove the stored token: " + printableFailure(e);
            }
            if (!self) co_return;
            throw AuthenticationFailure();
        }
        messages_ui::throwRefused(reply);
    } catch (const NetworkException& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading conversations: " + e.toString();
        banner = failures::describe(e).sentence;
        outcome = Outcome::UseCache;
    } catch (const AuthenticationFailure&) {
        // This handler has to stay above the one for std::exception, which would also match
        // AuthenticationFailure and lose the signed-out sentence.
        if (!self) co_return;
        banner = failures::sentence(failures::Kind::SignedOut, l10n);
        outcome = Outcome::UseCache;
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error loading conversations: " + printableFailure(e);
        banner = failures::describe(e).sentence;
        outcome = Outcome::UseCache;
    }
    // Past this line the load has failed, and the rest decides what to show in place of a fresh
    // list.
    if (outcome != Outcome::UseCache) co_return;
    QList<messages::ConversationRecord> cached = co_await loadCachedConversations();
    if (!self) co_return;
    // Without a stored copy, the list already on screen is the one from before.
    if (cached.isEmpty()) cached = conversations;
    // With no cached copy and five rows on screen, those five stay; with neither, the list is
    // empty and the failure takes its place.
    conversations = cached;
    // Kept conversations are shown with the failure named above them, as a list from before;
    // without any, the failure takes the list's place, never the "no conversations" of a server
    // that said so.
    const QString failure = banner.value_or(l10n.anErrorOccurredPleaseTryAgain());
    // At most one of the two texts is set: loadFailure when there is nothing to show, staleFailure
    // when kept rows need a notice above them. Both are assigned each time, so neither keeps a
    // sentence from an earlier attempt.
    loadFailure = cached.isEmpty() ? failure : QString();
    staleFailure = cached.isEmpty() ? QString() : failure;
    isLoading = false;
    render();
    // Only with rows on screen; without them the failure state already shows the sentence in full.
    if (banner && !cached.isEmpty()) TopNotification::error(this, *banner);
}

// Returns an empty list when there is no copy, when it is too old and when it cannot be read, so
// the caller has one case to handle. It touches no member and so needs no check that the page
// still exists after the wait.
QCoro::Task<QList<messages::ConversationRecord>> ChatOverviewPageState::loadCachedConversations() {
    QList<messages::ConversationRecord> out;
    try {
        PrefsStore* prefs = co_await openPrefs();
        // A copy without a time reads as written in 1970 and counts as too old.
        const qint64 written = prefs->getInt(messages::kCacheTimeKey).value_or(0);
        if (messages::now().toMSecsSinceEpoch() - written > messages::kCacheMaxAgeMs) co_return out;
        for (const QString& text : prefs->getStringList(messages::kCacheKey).value_or(QStringList{})) {
            // An entry that cannot be parsed is skipped by itself and does not spoil the rest of
            // the copy.
            const std::optional<messages::ConversationRecord> entry = messages::ConversationRecord::readCached(text);
            if (entry && !entry->deliveryService()) out.append(*entry);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error reading cached conversations: " + printableFailure(e);
        // An error halfway drops what was read so far, so a partial list is not taken for the
        // whole copy.
        out.clear();
    }
    co_return out;
}

// Takes the list by value, so the texts are built from a copy that nothing can change during the
// wait.
QCoro::Task<void> ChatOverviewPageState::cacheConversations(QList<messages::ConversationRecord> list) {
    try {
        PrefsStore* prefs = co_await openPrefs();
        QStringList texts;
        for (const messages::ConversationRecord& entry : list)
            texts.append(QString::fromUtf8(entry.toJson()));
        co_await prefs->setStringList(messages::kCacheKey, texts);
        // The time is written after the list. If the work stops between the two, the new list
        // carries the old time and expires early; the other order could make an old list look
        // fresh.
        const qint64 writtenAt = messages::now().toMSecsSinceEpoch();
        co_await prefs->setInt(messages::kCacheTimeKey, writtenAt);
    } catch (const std::exception&) {
        // A cache that cannot be written is no failure of the load.
    }
}

// render() follows the order of the list, so this has to run after the list or the pins change and
// before the redraw that should show it.
void ChatOverviewPageState::sortConversations() {
    messages::sortConversations(conversations, pinnedConversationIds);
}

QCoro::Task<void> ChatOverviewPageState::loadPinnedAndHiddenConversations() {
    QPointer<ChatOverviewPageState> self(this);
    try {
        PrefsStore* prefs = co_await openPrefs();
        if (!self) co_return;
        pinnedConversationIds = toSet(prefs->getStringList(messages::kPinnedKey).value_or(QStringList{}));
        hiddenConversationIds = toSet(prefs->getStringList(messages::kHiddenKey).value_or(QStringList{}));
        // Rows already on screen whose pin state differs from the loaded set are built again by
        // this call, which adds or removes their pin mark.
        render();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading pinned/hidden conversations: " + printableFailure(e);
    }
}

// Redraws twice: first with the pin mark changed, and after the write with the row moved to its
// new place. The id is a copy, because the first redraw schedules the swiped row for deletion.
QCoro::Task<void> ChatOverviewPageState::togglePin(QString conversationId) {
    QPointer<ChatOverviewPageState> self(this);
    try {
        PrefsStore* prefs = co_await openPrefs();
        if (!self) co_return;
        if (pinnedConversationIds.contains(conversationId))
            pinnedConversationIds.remove(conversationId);
        else
            pinnedConversationIds.insert(conversationId);
        render();
        // Built before the wait, so the stored list matches the set as it was at this toggle.
        const QStringList pinned = toList(pinnedConversationIds);
        co_await prefs->setStringList(messages::kPinnedKey, pinned);
        if (!self) co_return;
        sortConversations();
        render();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error toggling pin: " + printableFailure(e);
    }
}

QCoro::Task<void> ChatOverviewPageState::hideConversation(QString conversationId) {
    QPointer<ChatOverviewPageState> self(this);
    // Groups cannot be hidden. Their rows offer no delete swipe either, so this check guards
    // against other callers.
    if (conversationId.startsWith(QLatin1String("group:"))) co_return;
    // Fetched before the first wait, while the page is known to exist.
    const QString deletedText = AppLocalizations::of(this).chatDeletedLocally();
    try {
        PrefsStore* prefs = co_await openPrefs();
        if (!self) co_return;
        // The id has to be in the set as well as gone from the list: the next change of the store
        // filters by this set and would otherwise bring the row back.
        hiddenConversationIds.insert(conversationId);
        conversations.removeIf([&](const messages::ConversationRecord& e) { return e.id == conversationId; });
        render();
        // Adds one id to the list as stored now instead of writing the whole set, which keeps ids
        // stored elsewhere in the meantime. The check keeps a repeated hide from storing the id
        // twice.
        QStringList stored = prefs->getStringList(messages::kHiddenKey).value_or(QStringList{});
        if (!stored.contains(conversationId)) stored.append(conversationId);
        co_await prefs->setStringList(messages::kHiddenKey, stored);
        if (!self) co_return;
        TopNotification::success(this, deletedText);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error hiding conversation: " + printableFailure(e);
    }
}

// ---- opening ----------------------------------------------------------------------------------

QCoro::Task<void> ChatOverviewPageState::reloadAfter(QCoro::Task<toolkit::PageResult> sheet) {
    // The page can be destroyed while the sheet is open, so it is checked before the reload. The
    // task is taken by value and lives in this coroutine until the sheet is done.
    QPointer<ChatOverviewPageState> self(this);
    co_await std::move(sheet);
    if (self) co_await loadConversations();
}

QCoro::Task<void> ChatOverviewPageState::openChatAndReload(QString partnerId, QString partnerName, QString image) {
    ChatModal params{partnerId, partnerName, m_params.isDarkMode, image};
    QCoro::Task<toolkit::PageResult> sheet = ChatModal::show(this, std::move(params));
    co_await reloadAfter(std::move(sheet));
}

void ChatOverviewPageState::openChat(const messages::ConversationRecord& conversation) {
    if (conversation.chatbot) {
        // A sheet like every conversation: the sidebar and the tabs stay in view.
        auto* page = new ZentoChatPageState(ZentoChatPage{m_params.isDarkMode});
        page->setWindowTitle(QStringLiteral("Zento"));
        NuvexSheetOptions options;
        // Limits the sheet to 94% of the window: 752 px in a window of 800. A window without a
        // height yet leaves the default in force.
        if (QWidget* w = window(); w && w->height() > 0) options.maxHeight = w->height() * 0.94;
        options.useRootNavigator = true;
        options.recordKey = QStringLiteral("conversation:zento");
        // The returned task is dropped; the coroutine runs on by itself and loads the list again
        // after the sheet has closed.
        reloadAfter(NuvexBottomSheet::show(page, this, options));
        return;
    }
    // A row without a user name or display name still opens: the conversation key and the
    // row's title stand in for them.
    const QString name = conversation.name.value_or(messages::conversationTitle(conversation, AppLocalizations::of(this).groups()));
    openChatAndReload(conversation.partner, name, conversation.profileImage.value_or(QString()));
}

void ChatOverviewPageState::showAndroidOptionsMenu() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("messageOptionsSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    auto* header = new QHBoxLayout;
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    header->addWidget(new messages_ui::GlyphView(messages_ui::chatBubbles(), 24, ink, sheet));
    header->addWidget(label(l10n.messageOptions(), 18, 700, ink, sheet), 1);
    column->addLayout(header);
    QPointer<ChatOverviewPageState> self(this);
    // This helper captures by reference because it is used only while this method runs. The tile's
    // handler runs later and therefore holds copies of the page pointer, the sheet and the action.
    auto row = [&](toolkit::Glyph icon, const QString& text, std::function<void(ChatOverviewPageState*)> action) {
        auto* tile = NuvexListTile::navigation(std::move(icon), [self, sheet, action] {
            // The menu is closed before the action runs, since most of the actions open a sheet of
            // their own.
            NuvexBottomSheet::hide(sheet);
            if (self) action(self);
        }, text);
        tile->setParent(sheet);
        tile->setObjectName(QStringLiteral("menu:") + text);
        column->addWidget(tile);
    };
    // The actions capture nothing and receive the page as an argument, so the check that it still
    // exists sits in one place, in the helper above.
    row(toolkit::Glyph::Search, l10n.findUsers(), [](ChatOverviewPageState* s) { s->showUserSearchModal(); });
    row(messages_ui::blocked(), l10n.blockedUsers(), [](ChatOverviewPageState* s) { s->showBlockedUsersModal(); });
    row(toolkit::Glyph::Trash, l10n.deletedChats(), [](ChatOverviewPageState* s) { s->showDeletedChatsModal(); });
    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), sheet));
    row(toolkit::Glyph::Refresh, l10n.refresh(), [](ChatOverviewPageState* s) { s->loadConversations(); });
    NuvexBottomSheet::show(sheet, this, {});
}

void ChatOverviewPageState::showDeletedChatsModal() {
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    // Restoring a chat there changes the stored hidden ids. The reload after closing reads them
    // again and so brings the restored conversation back into the list.
    reloadAfter(NuvexBottomSheet::show(new DeletedChatsModalState(DeletedChatsModal{m_params.isDarkMode}), this, options));
}

void ChatOverviewPageState::showBlockedUsersModal() {
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    NuvexBottomSheet::show(new BlockedUsersModalState(BlockedUsersModal{m_params.isDarkMode}), this, options);
}

void ChatOverviewPageState::showUserSearchModal() {
    QPointer<ChatOverviewPageState> self(this);
    // Created with an empty callback, because the callback has to close this very sheet and needs
    // its pointer first.
    auto* sheet = new FindUsersModalState(FindUsersModal{m_params.isDarkMode, {}});
    QPointer<QWidget> sheetGuard(sheet);
    const bool dark = m_params.isDarkMode;
    sheet->setOnStartConversation([self, sheetGuard, dark](const QString& username, const QString& name, const QString& picture) {
        qDebug().noquote() << "💬 Starting a conversation with" << username;
        if (sheetGuard) NuvexBottomSheet::hide(sheetGuard);
        // Everything the coroutine needs is passed as a parameter, since parameters are copied
        // into its frame. Captures would live in this lambda object, which is gone when the
        // callback returns, long before the pause is over.
        auto open = [](QPointer<ChatOverviewPageState> page, QString user, QString shown, QString image,
                       bool isDark) -> QCoro::Task<void> {
            // Ends with the page.
            waiting::Pause delay(std::chrono::milliseconds(int(ChatOverviewPageState::startConversationDelayMs * timeScale())),
                                 page.data());
            co_await delay;
            // The page may have been closed during the pause; then no chat is opened.
            if (!page) co_return;
            ChatModal params{user, shown, isDark, image};
            QCoro::Task<toolkit::PageResult> sheet = ChatModal::show(page, std::move(params));
            co_await page->reloadAfter(std::move(sheet));
        };
        open(self, username, name, picture, dark);
    });
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    NuvexBottomSheet::show(sheet, this, options);
}

QString ChatOverviewPageState::formatLastMessageTime(const QDateTime& time) const {
    return messages::formatLastMessageTime(time, AppLocalizations::of(this).now(), MyApp::getCurrentDateFormat());
}

// ---- drawing ----------------------------------------------------------------------------------

void ChatOverviewPageState::render() {
    // Created once and kept, because the row widgets stay in it from one redraw to the next.
    if (!m_bodyColumn) {
        m_bodyColumn = new QVBoxLayout(m_body);
        m_bodyColumn->setContentsMargins(0, 12, 0, 0);
        m_bodyColumn->setSpacing(4);
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Rows always win: while conversations has entries the list is shown, even during a reload or
    // after a failure. Only an empty list is told apart, first as loading, then as failed, then as
    // really empty.
    Body body = Body::List;
    if (isLoading && conversations.isEmpty())
        body = Body::Loading;
    else if (conversations.isEmpty() && !loadFailure.isEmpty())
        body = Body::Failed;
    else if (conversations.isEmpty())
        body = Body::Empty;
    // Takes the pointer by reference and clears it, so later checks see that the widget is gone.
    // It leaves the column at once, because a widget that is only waiting for deletion would still
    // be counted in the row positions.
    const auto dropWidget = [this](QWidget*& w) {
        if (!w) return;
        m_bodyColumn->removeWidget(w);
        w->deleteLater();
        w = nullptr;
    };
    if (body != Body::List) {
        // No row survives the change to another state; when conversations come back, their rows
        // are all built anew.
        for (ListRow& row : m_rowById)
            dropWidget(row.widget);
        m_rowById.clear();
        m_rows.clear();
        m_rowTitles.clear();
        dropWidget(m_staleBox);
        dropWidget(m_stateBox);
        m_shownBody = body;
        m_stateBox = new QWidget(m_body);
        auto* column = new QVBoxLayout(m_stateBox);
        column->setContentsMargins(0, 0, 0, 0);
        if (body == Body::Loading) {
            column->addSpacing(120);
            column->addWidget(new GranivoLoadingIndicator(28, m_stateBox), 0, Qt::AlignHCenter);
        } else if (body == Body::Failed) {
            column->addSpacing(80);
            QPointer<ChatOverviewPageState> self(this);
            column->addWidget(messages_ui::failureState(l10n.errorLoadingData(), loadFailure,
                                                        [self] {
                                                            if (self) self->loadConversations();
                                                        },
                                                        m_params.isDarkMode, m_stateBox));
        } else {
            column->addSpacing(80);
            column->addWidget(messages_ui::emptyState(messages_ui::chatBubbles(), l10n.noConversations(),
                                                      l10n.startANewChatToGetStarted(), m_params.isDarkMode, m_stateBox));
        }
        m_bodyColumn->addWidget(m_stateBox);
        emit changed();
        return;
    }
    dropWidget(m_stateBox);
    m_shownBody = Body::List;
    // The notice carries its sentence as a property, so it is replaced only when the sentence
    // changes. An empty staleFailure differs from any shown sentence and so removes the notice.
    if (m_staleBox && m_staleBox->property("failure").toString() != staleFailure) dropWidget(m_staleBox);
    if (!staleFailure.isEmpty() && !m_staleBox) {
        m_staleBox = buildStaleNotice();
        m_staleBox->setProperty("failure", staleFailure);
        m_bodyColumn->insertWidget(0, m_staleBox);
    }
    // Rows by conversation: one whose entry (or pin) is as it was stays the widget it was, with
    // its focus; only the rows a change names are made again, and the order follows the list.
    QHash<QString, ListRow> had = std::exchange(m_rowById, {});
    m_rows.clear();
    m_rowTitles.clear();
    const int offset = m_staleBox ? 1 : 0;
    for (const messages::ConversationRecord& entry : std::as_const(conversations)) {
        const bool pinned = pinnedConversationIds.contains(entry.id);
        // Taking the row out of the old map marks it as still in use; what is left there after the
        // loop belongs to conversations that have gone.
        ListRow row = had.take(entry.id);
        // Clears row.widget when the entry or its pin changed, which makes the next check build a
        // new one.
        if (row.widget && (row.record != entry || row.pinned != pinned)) dropWidget(row.widget);
        if (!row.widget) {
            row.widget = entry.chatbot ? buildChatbotItem(entry) : buildConversationItem(entry);
            row.widget->setParent(m_body);
            row.record = entry;
            row.pinned = pinned;
        }
        // With the notice at position 0 the third row belongs at 2 + 1 = 3. A row already there is
        // not touched, so an unchanged list causes no moves.
        const int at = int(m_rows.size()) + offset;
        if (m_bodyColumn->indexOf(row.widget) != at) {
            m_bodyColumn->removeWidget(row.widget);
            m_bodyColumn->insertWidget(at, row.widget);
        }
        // A child added to a parent that is already visible stays hidden until it is shown.
        row.widget->show();
        m_rows.append(row.widget);
        m_rowTitles.append(entry.chatbot ? QStringLiteral("@zento") : messages::conversationTitle(entry, l10n.groups()));
        m_rowById.insert(entry.id, row);
    }
    // These rows are no longer in the list.
    for (ListRow& gone : had)
        dropWidget(gone.widget);
    emit changed();
}

// Above a list that could not be loaded again (it is the list from before): the failure, why,
// and a retry.
QWidget* ChatOverviewPageState::buildStaleNotice() {
    QPointer<ChatOverviewPageState> self(this);
    return messages_ui::staleNotice(AppLocalizations::of(this).errorLoadingData(), staleFailure,
                                    [self] {
                                        if (self) self->loadConversations();
                                    },
                                    m_params.isDarkMode, m_body);
}

// Reads the entry, the pin state and the theme once and does not update itself; render() replaces
// the row when its entry or pin changes. The result has no parent until render() sets one.
QWidget* ChatOverviewPageState::buildConversationItem(const messages::ConversationRecord& entry) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_params.isDarkMode;
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QString id = entry.id;
    const bool pinned = pinnedConversationIds.contains(id);
    const bool group = entry.group;
    const bool unread = entry.unread;

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    QStringList sources;
    if (const QString image = entry.profileImage.value_or(QString()); !image.isEmpty()) sources = {image};
    const QString name = entry.name.value_or(QString());
    const QString initial = name.trimmed().isEmpty() ? QStringLiteral("G") : name.left(1).toUpper();
    auto* avatarBox = new QWidget(content);
    avatarBox->setFixedSize(48, 48);
    QWidget* avatar = messages_ui::avatar(sources, initial, 48, kBlue, QColor(Qt::white), avatarBox);
    avatar->move(0, 0);
    // Created after the avatar, so it is stacked above it.
    if (unread) (new UnreadDot(dark ? QColor(Qt::black) : QColor(Qt::white), avatarBox))->move(48 - 15, -1);
    row->addWidget(avatarBox);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    if (pinned) {
        auto* pin = new messages_ui::GlyphView(toolkit::Glyph::Pin, 12, NuvexTheme::withOpacity(ink, 0.6), content);
        pin->setObjectName(QStringLiteral("pinMark"));
        first->addWidget(pin);
    }
    const QString titleText = messages::conversationTitle(entry, l10n.groups());
    auto* title = label(titleText, 15, unread ? 800 : 600, ink, content);
    title->setObjectName(QStringLiteral("conversationTitle"));
    title->setMinimumWidth(40);
    // The title's own width is ignored, so a long one gives way to the badge and the time stamp,
    // down to the minimum of 40 px set above.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(title, 1);
    // A group shows the group badge whatever its role says. For the others, a role besides
    // "driver" and "buyer" gets the seller badge, and a record without a role gets none.
    if (group) {
        first->addWidget(badge(::l10n::upperCase(l10n.groupBadge(), l10n.lang()), kBlue, content));
    } else if (const std::optional<QString>& role = entry.role) {
        const QString& r = *role;
        if (r == QLatin1String("driver"))
            first->addWidget(badge(l10n.driver(), kOrange, content));
        else if (r == QLatin1String("buyer"))
            first->addWidget(badge(l10n.buyer(), kGreen, content));
        else
            first->addWidget(badge(l10n.seller(), kBlue, content));
    }
    const QString time = formatLastMessageTime(entry.lastMessageTime);
    auto* stamp = label(time, 12, unread ? 700 : 400, unread ? kBlue : NuvexTheme::withOpacity(ink, 0.45), content);
    stamp->setObjectName(QStringLiteral("conversationTime"));
    first->addWidget(stamp);
    texts->addLayout(first);
    if (const auto handle = messages::conversationHandle(entry)) {
        auto* h = label(*handle, 12, 400, NuvexTheme::withOpacity(ink, 0.5), content);
        h->setObjectName(QStringLiteral("conversationHandle"));
        texts->addWidget(h);
    }
    // The label renders rich text to make the sender bold, so the sender and the message are both
    // escaped. A message "1 < 2" is set as "1 &lt; 2" and reads as typed. Escaping comes after
    // rowPreview(), which therefore works on plain text.
    QString preview;
    if (const std::optional<QString>& sender = entry.lastMessageSender)
        preview = QStringLiteral("<b>@") + sender->toHtmlEscaped() + QStringLiteral(": </b>");
    preview += messages::rowPreview(entry.lastMessage.value_or(l10n.tapToStartConversation())).toHtmlEscaped();
    auto* previewLabel = new QLabel(content);
    previewLabel->setTextFormat(Qt::RichText);
    previewLabel->setText(preview);
    previewLabel->setFont(toolkit::scaledFont(content, toolkit::TextStyle{13, 400, {}}));
    messages_ui::setColor(previewLabel, NuvexTheme::withOpacity(ink, 0.6));
    previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    previewLabel->setObjectName(QStringLiteral("conversationPreview"));
    texts->addWidget(previewLabel);
    row->addLayout(texts, 1);
    row->addWidget(new messages_ui::GlyphView(toolkit::Glyph::ChevronRight, 16, NuvexTheme::withOpacity(ink, 0.35), content));

    QPointer<ChatOverviewPageState> self(this);
    NuvexSwipeActionParams swipe;
    // Which of the two labels applies is fixed when the row is built; togglePin() redraws, and the
    // row made then offers the opposite action.
    swipe.leading = NuvexSwipeSpec{.icon = toolkit::Glyph::Pin,
                                   .label = l10n.pinLabel(),
                                   .alternateIcon = toolkit::Glyph(toolkit::Glyph::PinOff),
                                   .alternateLabel = l10n.unpinLabel(),
                                   .useAlternate = pinned,
                                   .onTriggered = [self, id] { if (self) self->togglePin(id); },
                                   .color = kBlue};
    if (!group)
        swipe.trailing = NuvexSwipeSpec{.icon = toolkit::Glyph::Trash,
                                        .label = AppLocalizations::of(this).textDelete(),
                                        .onTriggered = [self, id] { if (self) self->hideConversation(id); },
                                        .color = kRed};
    // Holds a copy of the entry, because the list it comes from can be replaced while the row
    // stays on screen.
    swipe.onTap = [self, entry] { if (self) self->openChat(entry); };
    swipe.borderRadius = 16;
    // On the light theme a pinned row is a little darker: black at 18 of 255 is about 7%, against
    // about 3% for 8 of 255.
    swipe.backgroundColor = dark ? QColor(Qt::transparent) : (pinned ? QColor(0, 0, 0, 18) : QColor(0, 0, 0, 8));
    auto* item = new NuvexSwipeAction(content, swipe);
    item->setObjectName(QStringLiteral("conversation:") + id);
    return item;
}

// The assistant's row has a fixed title and only a tap action. Without the swipe wrapper of the
// other rows it offers neither pinning nor deleting.
QWidget* ChatOverviewPageState::buildChatbotItem(const messages::ConversationRecord& entry) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* logo = new QLabel(content);
    logo->setPixmap(messages_ui::zentoLogo(m_params.isDarkMode, 48));
    logo->setFixedSize(48, 48);
    logo->setObjectName(messages_ui::zentoLogoName(m_params.isDarkMode));
    row->addWidget(logo);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(label(QStringLiteral("@zento"), 15, 600, ink, content));
    first->addWidget(badge(QStringLiteral("AI"), kBlue, content));
    first->addStretch(1);
    texts->addLayout(first);
    auto* preview = label(messages::rowPreview(entry.lastMessage.value_or(l10n.yourAiAssistant())), 13, 400,
                          NuvexTheme::withOpacity(ink, 0.6), content);
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(preview);
    row->addLayout(texts, 1);
    row->addWidget(new messages_ui::GlyphView(toolkit::Glyph::ChevronRight, 16, NuvexTheme::withOpacity(ink, 0.35), content));
    QPointer<ChatOverviewPageState> self(this);
    // openChat() tells this entry apart by its chatbot flag and opens the assistant's page instead
    // of a normal chat.
    auto* tap = new NuvexTap(content, {.onTap = [self, entry] { if (self) self->openChat(entry); }});
    tap->setObjectName(QStringLiteral("chatbotRow"));
    return tap;
}
