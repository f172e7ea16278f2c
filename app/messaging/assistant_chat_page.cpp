/*
 * Runs the assistant's chat page: it shows the conversation, sends questions to the server with a
 * local answer to fall back on, and keeps the history in the preferences under the account's key.
 * The state is the message list plus the flags isLoading, isTyping and hasText; methods change
 * these and then call render, which rebuilds the bubbles and sets the input row to match. Loading
 * and sending are coroutines, so after a wait they check through a QPointer that the page still
 * exists, and sending also compares the account generation before it shows an answer.
 */
#include "messaging/assistant_chat_page.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "services/account_scope.h"
#include "messaging/values/assistant_answers.h"
#include "messaging/messages_records.h"
#include "messaging/messages_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "kit/nuvex_entrance.h"
#include "toolkit/animation.h"
#include "toolkit/page_stack.h"

using messages_ui::label;

namespace {
// One flag shared by all pages. The constructor reads it once, so a change affects only pages
// created afterwards.
bool& autoLoad() {
    static bool enabled = true;
    return enabled;
}

// Local time with milliseconds and no zone suffix, so the text alone doesn't tell a reader which
// zone it was written in.
QString nowLocalIso() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

class Bubble : public QWidget {
public:
    Bubble(QColor fill, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        // Qt limits a corner radius to half the side, so a bubble 40 high is drawn with 20 instead
        // of 25 and ends in half circles. The corners outside the shape stay unpainted and show
        // the page.
        p.drawRoundedRect(QRectF(rect()), 25, 25);
    }

private:
    QColor m_fill;
};

// Three dots whose strength runs across them as a wave.
class TypingDots : public QWidget {
public:
    TypingDots(QColor ink, QVariantAnimation* driver, QWidget* parent) : QWidget(parent), m_ink(std::move(ink)) {
        // Three dots of 5 and two gaps of 4 make a width of 23, so the dots start at 0, 9 and 18,
        // the step of 9 used in paintEvent. The 3.5 there centres a dot of 5 in the height of 12.
        // These numbers have to change together.
        setFixedSize(3 * 5 + 2 * 4, 12);
        // The driver belongs to the page, not to the dots. Passing this as the context ends the
        // connection when the dots are destroyed.
        connect(driver, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_t = v.toReal();
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            // dotStrength stays between 0.3 and 1, so a dot's opacity runs from 0.18 to 0.6 and no
            // dot ever vanishes.
            p.setBrush(NuvexTheme::withOpacity(m_ink, 0.6 * ZentoChatPageState::dotStrength(m_t, i)));
            p.drawEllipse(QRectF(i * 9, 3.5, 5, 5));
        }
    }

private:
    QColor m_ink;
    qreal m_t = 0;
};
}  // namespace

void ZentoChatPageState::setAutoLoadForTesting(bool enabled) {
    autoLoad() = enabled;
}

// A triangle wave from 0.3 up to 1 and back, with each dot 0.2 of a cycle ahead of the one before.
// At t = 0.5 dot 0 has phase 0.5 and strength 1, dot 1 has phase 0.7 and strength 0.72, dot 2 has
// phase 0.9 and strength 0.44. Phase 0 and phase 1 both give 0.3, so the endless loop shows no
// jump where it starts again.
qreal ZentoChatPageState::dotStrength(qreal t, int index) {
    const qreal phase = std::fmod(t + 0.2 * index, 1.0);
    return std::clamp((1.0 - 2.0 * std::abs(phase - 0.5)) * 0.7 + 0.3, 0.3, 1.0);
}

// With no key there is no storage: loadChatHistory then begins with the greeting and
// saveChatHistory does nothing.
std::optional<QString> ZentoChatPageState::historyKeyFor(const QString& account) {
    return AccountScope::keyFor(historyKey, account);
}

// The key and the generation are taken once, at creation, which ties the page to the account that
// opened it. The order below matters: the text controller and the typing animation must exist
// before the builders that hand them on, and render may run only after the scroll area, the list,
// the typing row and the send button are made.
ZentoChatPageState::ZentoChatPageState(ZentoChatPage params, QWidget* parent)
    : QWidget(parent), m_params(params), m_historyKey(historyKeyFor(AccountScope::current())),
      m_accountGeneration(AccountScope::generation()) {
    setObjectName(QStringLiteral("zentoChatPage"));
    // The account ended: its conversation leaves the screen with it.
    connect(AccountScope::instance(), &AccountScope::ended, this, [this] {
        // Dropping the key comes with emptying the list: saveChatHistory returns at once without a
        // key, so a save begun after this can't write the emptied list over the stored
        // conversation.
        m_historyKey.reset();
        messages.clear();
        isLoading = false;
        isTyping = false;
        if (m_messageController)
            m_messageController->clear();
        render();
        // Pops only when this page, or a page that contains it, is on top. Otherwise the pop would
        // close some other page lying above it.
        if (toolkit::PageStack* stack = toolkit::PageStack::of(this);
            stack && stack->topPage() && (stack->topPage() == this || stack->topPage()->isAncestorOf(this)))
            stack->pop();
    });
    NuvexTheme::setOverride(this, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_params.isDarkMode ? QColor(Qt::black) : QColor(Qt::white));
    setPalette(pal);
    m_messageController = new NuvexTextController({}, this);
    connect(m_messageController, &NuvexTextController::textChanged, this, [this](const QString& text) {
        const bool now = !text.trimmed().isEmpty();
        // render rebuilds every bubble, so it runs only when the field changes between blank and
        // filled, not at each typed character. Text made of spaces counts as blank, as it does in
        // sendMessage.
        if (now == hasText) return;
        hasText = now;
        render();
    });
    m_typingAnimation = new QVariantAnimation(this);
    m_typingAnimation->setStartValue(0.0);
    m_typingAnimation->setEndValue(1.0);
    m_typingAnimation->setDuration(1200);
    // A loop count of -1 repeats without end. The animation isn't tied to isTyping; render only
    // shows or hides the row that holds the dots.
    m_typingAnimation->setLoopCount(-1);
    m_typingAnimation->start();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildAppBar());
    auto* centre = new QHBoxLayout;
    m_columnBox = new QWidget(this);
    auto* column = new QVBoxLayout(m_columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(m_columnBox);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(m_scroll);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_scroll->setWidget(m_list);
    // The scroll area turns the fill on; the page's background shows through instead, also while
    // the body fades in (a filled area inside a fade is drawn black).
    m_list->setAutoFillBackground(false);
    messages_ui::styleScrollBar(m_scroll, m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black));
    messages_ui::followEnd(m_scroll, &m_followEnd);
    // Qt emits actionTriggered for scroll actions such as dragging the slider, but not for
    // setValue. The page's own scrolling therefore leaves m_followEnd alone, while a reader who
    // moves the bar is no longer pulled to the end.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });
    column->addWidget(m_scroll, 1);
    m_typing = buildTypingIndicator();
    m_typing->setParent(m_columnBox);
    column->addWidget(m_typing);
    column->addWidget(buildInputArea());
    // The body rises by a twentieth of its height into place as it fades in, once, as the page opens.
    m_body = new NuvexEntrance(m_columnBox, {.durationMs = 350, .relativeOffset = QPointF(0, 0.05),
                                             .slideCurve = toolkit::curves::easeOutCubic(),
                                             .fadeCurve = toolkit::curves::easeOut()},
                               this);
    centre->addWidget(m_body);
    outer->addLayout(centre, 1);
    render();
    // A QCoro task starts at the call and goes on after its handle is dropped, so the constructor
    // doesn't wait for it. Until the preferences are open the list stays empty.
    if (autoLoad()) loadChatHistory();
}

ZentoChatPageState::~ZentoChatPageState() = default;

assistant::Entry ZentoChatPageState::entry(const QString& role, const QString& content) const {
    return {role, content, nowLocalIso()};
}

// ---- conversation -----------------------------------------------------------------------------

QCoro::Task<void> ZentoChatPageState::loadChatHistory() {
    QPointer<ZentoChatPageState> self(this);
    try {
        PrefsStore* prefs = co_await SafePrefs::getInstance();
        if (!self) co_return;
        if (!prefs) throw StorageError(QStringLiteral("the preferences store cannot be opened"));
        // The key is read after the wait, so if the account has ended meanwhile nothing is loaded.
        // What is found replaces the list instead of being added to it.
        if (const auto stored = m_historyKey ? prefs->getString(*m_historyKey) : std::nullopt) {
            messages = assistant::readStoredConversation(*stored);
        }
        // Covers a first opening, a page without a key and a stored text that yields no entries.
        // The greeting isn't written here; it reaches the store with the rest of the list when a
        // question is sent.
        if (messages.isEmpty()) addWelcomeMessage();
        render();
        scrollToBottom();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "Error loading chat history: " + printableFailure(e);
        addWelcomeMessage();
        render();
    }
}

void ZentoChatPageState::addWelcomeMessage() {
    messages.append(entry(QStringLiteral("assistant"), AppLocalizations::of(this).heyZentoGreeting()));
}

// Shows the question at once, saves it, waits for the answer, then shows and saves that too.
// isLoading stays true from the question until the answer or the error text is in the list, which
// keeps a second question from starting in between.
QCoro::Task<void> ZentoChatPageState::sendMessage() {
    QPointer<ZentoChatPageState> self(this);
    const QString text = m_messageController->text().trimmed();
    if (text.isEmpty() || isLoading) co_return;
    // The text was copied above, as clearing the controller empties the field and, through
    // textChanged, sets hasText to false and renders once before the question is in the list.
    m_messageController->clear();
    if (m_input && m_input->editor()) m_input->editor()->clearFocus();
    messages.append(entry(QStringLiteral("user"), text));
    isLoading = true;
    isTyping = true;
    render();
    scrollToBottom();
    // Saved before the request goes out, so the question can be kept even if the page is closed
    // while the answer is awaited.
    co_await saveChatHistory();
    if (!self) co_return;
    const QString errorText = AppLocalizations::of(this).anErrorOccurredPleaseTryAgain();
    bool failed = false;
    try {
        const QString answer = co_await getZentoResponse(text);
        // An answer that comes after the page is gone or the account has changed is dropped. The
        // flags need no reset on this path, since the handler for the ended account has already
        // cleared them.
        if (!self || AccountScope::generation() != m_accountGeneration) co_return;
        isTyping = false;
        messages.append(entry(QStringLiteral("assistant"), answer));
        isLoading = false;
        render();
        scrollToBottom();
        co_await saveChatHistory();
        co_return;
    } catch (const std::exception& e) {
        if (!self || AccountScope::generation() != m_accountGeneration) co_return;
        qDebug().noquote() << "Error getting Zento response: " + printableFailure(e);
        failed = true;
    }
    if (!failed) co_return;
    // Reached only after an exception. A failed request usually doesn't lead here, as
    // getZentoResponse catches it and returns the local answer. The error text isn't saved at this
    // point, but the next save writes the whole list and takes it along.
    isTyping = false;
    messages.append(entry(QStringLiteral("assistant"), errorText));
    isLoading = false;
    render();
    scrollToBottom();
}

// Gives the server's answer, or the local one when the request throws or the status isn't 200. The
// question is taken by value because the coroutine outlives the call expression that started it.
QCoro::Task<QString> ZentoChatPageState::getZentoResponse(QString question) {
    QPointer<ZentoChatPageState> self(this);
    const QString local = getLocalResponse(question);
    // The local answer and the request body are made before the first wait, since both read the
    // page. Nothing after the wait touches the page's members, so the request can finish after the
    // page has closed. By now sendMessage has already put the question into messages.
    const QByteArray body = assistant::questionBody(question, messages, historyLimit);
    try {
        const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::All);
        using namespace std::chrono_literals;
        messaging::Request request1{.verb = "POST", .path = QStringLiteral("/chat/zento"), .token = token, .jsonBody = body, .timeout = 30s};
        const ApiReply reply =
            co_await messaging::send(std::move(request1));
        if (reply.status != 200) co_return QString(local);
        const messaging::ReplyBody object = messaging::ReplyBody::read(reply);
        const std::optional<QString> answer = object.answer();
        // A 200 reply without an answer is told apart from a failure: it gives a text saying so,
        // not the local answer. The texts come from current() here, as the page may no longer
        // exist to be asked.
        if (!answer) co_return AppLocalizations::current().t(QStringLiteral("assistant_no_response"));
        co_return *answer;
    } catch (const std::exception& e) {
        qDebug().noquote() << "Error getting Zento response: " + printableFailure(e);
    }
    co_return QString(local);
}

QString ZentoChatPageState::getLocalResponse(const QString& question) const {
    return assistant::localAnswer(question, AppLocalizations::of(this));
}

QCoro::Task<void> ZentoChatPageState::saveChatHistory() {
    // Kept only for a signed-in account, under its own name.
    const std::optional<QString> key = m_historyKey;
    if (!key || AccountScope::generation() != m_accountGeneration)
        co_return;
    // The text is fixed before the wait, so what gets written is the conversation as it stood at
    // the call. From here on only local values are used, and the page may close while the write is
    // going on.
    const QString text = assistant::storedConversationText(messages);
    try {
        PrefsStore* prefs = co_await SafePrefs::getInstance();
        if (!prefs) throw StorageError(QStringLiteral("the preferences store cannot be opened"));
        if (!co_await prefs->setString(*key, text)) throw StorageError(QStringLiteral("the conversation was not written"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "Error saving chat history: " + printableFailure(e);
    }
}

// Setting m_followEnd first also keeps a later render from putting the old scroll position back.
void ZentoChatPageState::scrollToBottom() {
    m_followEnd = true;
    QPointer<ZentoChatPageState> self(this);
    // The delay lets the layout take in the new bubbles; right after render the bar's maximum may
    // still be that of the old list.
    QTimer::singleShot(100, this, [self] {
        if (!self || !self->m_scroll) return;
        QScrollBar* bar = self->m_scroll->verticalScrollBar();
        // The start is fixed, but the maximum is read at each step, so the target moves along if
        // the list grows meanwhile. From 100 with a maximum of 500, half way gives 300.
        toolkit::animate(self->m_scroll, 300, toolkit::curves::easeOut(), [bar, from = bar->value()](qreal t) {
            bar->setValue(int(from + (bar->maximum() - from) * t));
        });
    });
}

// Asks in a bottom sheet before anything is deleted. The two buttons close the sheet with true or
// false, and that value decides what happens after the wait.
QCoro::Task<void> ZentoChatPageState::confirmClearChat() {
    QPointer<ZentoChatPageState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("clearChatSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    column->addWidget(new messages_ui::GlyphView(toolkit::Glyph::Trash, 48, QColor(0xFFFF3B30), sheet), 0, Qt::AlignHCenter);
    auto* title = label(l10n.clearAll(), 20, 800, ink, sheet);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* warning = label(l10n.t(QStringLiteral("assistant_delete_conversation_warning")), 14, 400,
                          NuvexTheme::withOpacity(ink, 0.6), sheet);
    warning->setAlignment(Qt::AlignCenter);
    warning->setWordWrap(true);
    column->addWidget(warning);
    // The spare height goes below the texts, not between them.
    column->addStretch(1);
    auto* confirm = new NuvexButton({.label = l10n.textDelete(),
                                     .onPressed = [sheet] { toolkit::PageStack::popFrom(sheet, QVariant(true)); },
                                     .width = NuvexButton::unboundedWidth,
                                     .height = 48},
                                    sheet);
    confirm->setObjectName(QStringLiteral("clearConfirm"));
    column->addWidget(confirm);
    auto* cancel = new NuvexButton({.label = l10n.cancel(),
                                    .onPressed = [sheet] { toolkit::PageStack::popFrom(sheet, QVariant(false)); },
                                    .isSecondary = true,
                                    .width = NuvexButton::unboundedWidth,
                                    .height = 48},
                                   sheet);
    cancel->setObjectName(QStringLiteral("clearCancel"));
    column->addWidget(cancel);
    const std::optional<bool> confirmed = co_await NuvexBottomSheet::showAs<bool>(sheet, this, {});
    // A sheet closed without a value counts as a refusal, just like Cancel.
    if (!self || !confirmed || !*confirmed) co_return;
    co_await clearChatHistory();
}

QCoro::Task<void> ZentoChatPageState::clearChatHistory() {
    QPointer<ZentoChatPageState> self(this);
    try {
        if (PrefsStore* prefs = co_await SafePrefs::getInstance(); prefs && m_historyKey) co_await prefs->remove(*m_historyKey);
    } catch (const std::exception&) {
        // The page is cleared all the same.
    }
    if (!self) co_return;
    // The greeting put back here isn't stored. With the key removed, the next opening finds
    // nothing and adds a greeting of its own, so both ways lead to the same page.
    messages.clear();
    addWelcomeMessage();
    render();
}

QString ZentoChatPageState::formatTime(const QString& timestamp) const {
    // A timestamp that can't be parsed goes on as an invalid QDateTime instead of stopping the
    // drawing. buildMessageBubble leaves the time line out when the text comes back empty.
    return messages::formatAge(messages::parseInstant(timestamp).value_or(QDateTime()), AppLocalizations::of(this).now());
}

// ---- drawing ----------------------------------------------------------------------------------

void ZentoChatPageState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutColumn();
}

// Limits the conversation to columnMaxWidth in windows wider than wideWindow; at exactly that
// width there is no limit yet. The entrance wrapper and the column inside it get the same value,
// and QWIDGETSIZE_MAX lifts the limit again when the window narrows.
void ZentoChatPageState::layoutColumn() {
    for (QWidget* w : {static_cast<QWidget*>(m_columnBox), static_cast<QWidget*>(m_body)})
        w->setMaximumWidth(width() > wideWindow ? columnMaxWidth : QWIDGETSIZE_MAX);
}

QWidget* ZentoChatPageState::buildAppBar() {
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    QPointer<ZentoChatPageState> self(this);
    // Back hides the bottom sheet around the page instead of popping the page itself.
    auto* back = NuvexButton::icon(toolkit::Glyph::ChevronLeft, [self] { if (self) NuvexBottomSheet::hide(self); }, 40, true, bar);
    back->setAccessibleName(AppLocalizations::of(this).back());
    row->addWidget(back);
    auto* logo = new QLabel(bar);
    logo->setPixmap(messages_ui::zentoLogo(m_params.isDarkMode, 22));
    logo->setFixedSize(22, 22);
    logo->setObjectName(messages_ui::zentoLogoName(m_params.isDarkMode));
    row->addWidget(logo);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(label(QStringLiteral("Zento"), 16, 700, ink, bar));
    auto* ai = label(QStringLiteral("AI"), 10, 700, QColor(Qt::white), bar);
    ai->setContentsMargins(6, 1, 6, 1);
    ai->setStyleSheet(QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #007AFF,stop:1 #AF52DE);border-radius:6px;"));
    nameRow->addWidget(ai);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    texts->addWidget(label(AppLocalizations::of(this).alwaysOnline(), 11, 500, QColor(0xFF34C759), bar));
    row->addLayout(texts, 1);
    auto* clear = NuvexButton::icon(toolkit::Glyph::Trash, [self] { if (self) self->confirmClearChat(); }, 40, true, bar);
    clear->setAccessibleName(AppLocalizations::of(this).clearAll());
    clear->setObjectName(QStringLiteral("zentoClear"));
    row->addWidget(clear);
    return bar;
}

// Made without a parent; the constructor gives it one and adds it below the scroll area, so the
// dots stay in view while the conversation scrolls.
QWidget* ZentoChatPageState::buildTypingIndicator() {
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("typingIndicator"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(20, 4, 20, 4);
    auto* bubble = new Bubble(NuvexTheme::withOpacity(ink, m_params.isDarkMode ? 0.06 : 0.04), box);
    auto* inside = new QHBoxLayout(bubble);
    inside->setContentsMargins(16, 12, 16, 12);
    inside->addWidget(new TypingDots(ink, m_typingAnimation, bubble));
    row->addWidget(bubble);
    row->addStretch(1);
    return box;
}

QWidget* ZentoChatPageState::buildInputArea() {
    auto* area = new QWidget(m_columnBox);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new NuvexDivider(QMarginsF(0, 0, 0, 0), area));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 12);
    row->setSpacing(8);
    NuvexTextFieldParams field;
    field.controller = m_messageController;
    field.hintText = AppLocalizations::of(this).messageZento();
    field.keyboardType = NuvexKeyboardType::Multiline;
    field.maxLines = 4;
    field.minLines = 1;
    // Enter sends, Shift+Enter breaks the line.
    field.textInputAction = NuvexInputAction::Send;
    field.onSubmitted = [this](const QString&) {
        // The same condition under which the send button is visible and has a callback, so Enter
        // can't do more than the button.
        if (hasText && !isLoading) sendMessage();
    };
    m_input = new NuvexTextField(field, area);
    m_input->setObjectName(QStringLiteral("zentoInput"));
    row->addWidget(m_input, 1, Qt::AlignBottom);
    m_sendButton = messages_ui::sendButton(area);
    m_sendButton->setObjectName(QStringLiteral("zentoSend"));
    row->addWidget(m_sendButton, 0, Qt::AlignBottom);
    m_sendSpinner = new QWidget(area);
    // Takes the button's size, so the input row keeps its shape when render swaps one for the
    // other.
    m_sendSpinner->setFixedSize(m_sendButton->sizeHint());
    (new QVBoxLayout(m_sendSpinner))->addWidget(new GranivoLoadingIndicator(18, m_sendSpinner), 0, Qt::AlignCenter);
    row->addWidget(m_sendSpinner, 0, Qt::AlignBottom);
    column->addLayout(row);
    return area;
}

// Rebuilds the whole list from messages and sets the input row from the flags. Call it after each
// change of either, as nothing else brings the widgets up to date.
void ZentoChatPageState::render() {
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    // The old layout must go at once, because Qt doesn't install a new one on a widget that still
    // has one. The child widgets are only marked for deletion and die when control is back in the
    // event loop, so an event still running in one of them can finish. Direct children are enough,
    // as the nested ones go with their parents.
    delete m_list->layout();
    for (QWidget* child : m_list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    m_bubbles.clear();
    auto* column = new QVBoxLayout(m_list);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    for (int i = 0; i < messages.size(); ++i) {
        const bool own = messages[i].own();
        QWidget* bubble = buildMessageBubble(messages[i], own);
        m_bubbles.append(bubble);
        // A new entry rises into place, later ones a little slower, while its bubble comes in
        // from its own side; a render meanwhile goes on with both.
        if (m_entryEntrances.size() <= i) m_entryEntrances.resize(i + 1);
        // The entrance state is kept by index outside the widgets, because these are thrown away
        // at each render.
        auto& [rise, side] = m_entryEntrances[i];
        // Entries from m_enteredEntries upwards are new since the last render. With 3 shown before
        // and 4 now, only index 3 enters afresh. The count is set to the present size after the
        // loop, so it also falls when the list is cleared.
        const bool first = i >= m_enteredEntries;
        QWidget* slid = NuvexEntrance::forRow(bubble, {.durationMs = 300, .offset = QPointF(own ? 30 : -30, 0)}, first, side);
        // The rise takes 300 ms for the first entry and 50 more for each later one, so index 4
        // takes 500.
        column->addWidget(NuvexEntrance::forRow(slid, {.durationMs = 300 + 50 * i, .offset = QPointF(0, 20)}, first, rise, m_list));
    }
    m_enteredEntries = int(messages.size());
    column->addStretch(1);
    // Rebuilding can move the bar, so a reader who has scrolled away gets the old position back.
    // While the end is followed the old value would work against that.
    if (!m_followEnd) m_scroll->verticalScrollBar()->setValue(scrollValue);
    m_typing->setVisible(isTyping);
    m_sendButton->setVisible(!isLoading);
    m_sendSpinner->setVisible(isLoading);
    QPointer<ZentoChatPageState> self(this);
    // Without text the button gets an empty callback. It is set anew at each render, and a change
    // of hasText always brings one.
    m_sendButton->setOnPressed(hasText ? std::function<void()>([self] { if (self) self->sendMessage(); }) : std::function<void()>());
    emit changed();
}

QWidget* ZentoChatPageState::buildMessageBubble(const assistant::Entry& message, bool own) {
    const bool dark = m_params.isDarkMode;
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* row = new QWidget;
    row->setObjectName(own ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
    auto* line = new QHBoxLayout(row);
    // The 60 free on the far side keeps a long message from filling the row, so its side still
    // shows who wrote it.
    line->setContentsMargins(own ? 60 : 0, 0, own ? 0 : 60, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // Own messages use the ink colour as fill and its opposite for the text: white with black text
    // on a dark page, black with white text on a light one. The assistant's bubble is only a faint
    // tint, so its text keeps the ink colour.
    auto* bubble = new Bubble(own ? ink : NuvexTheme::withOpacity(ink, dark ? 0.06 : 0.04), row);
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(16, 12, 16, 12);
    auto* text = label(message.content, 15, 400, own ? (dark ? QColor(Qt::black) : QColor(Qt::white)) : ink,
                       bubble);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setObjectName(QStringLiteral("bubbleText"));
    // Takes off the list's side margins (2 x 20), the free side of 60 and the bubble's padding (2
    // x 16). A viewport 400 wide leaves 268 for the text. Changing one of those margins means
    // changing this sum.
    messages_ui::fitWrappedLabel(text, m_scroll->viewport()->width() - 40 - 60 - 32);
    if (!own) {
        // The assistant writes Markdown: shown as formatted text that links nowhere.
        text->setTextFormat(Qt::RichText);
        text->setOpenExternalLinks(false);
        text->setText(assistant::markdownToRichText(message.content));
    }
    inside->addWidget(text);
    column->addWidget(bubble, 0, own ? Qt::AlignRight : Qt::AlignLeft);
    const QString time = formatTime(message.timestamp);
    if (!time.isEmpty()) column->addWidget(label(time, 11, 400, NuvexTheme::withOpacity(ink, 0.4), row), 0, own ? Qt::AlignRight : Qt::AlignLeft);
    if (own) line->addStretch(1);
    line->addLayout(column);
    if (!own) line->addStretch(1);
    return row;
}
