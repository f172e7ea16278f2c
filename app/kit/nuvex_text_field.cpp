/*
 * Draws a themed text input around a stock Qt editor, either a QLineEdit or a QPlainTextEdit, and
 * keeps that editor, a text controller and the caller's callbacks in step. A user's edit runs
 * through onEdited: text filters, length limit, value formatters, then back into the editor, on to
 * the controller and out through onChanged and textChanged. A change made in the controller takes
 * the other way, through setText into the editor. The flag m_syncing marks writes made by the
 * field itself, so that the signals they raise are not taken for new edits. Height follows
 * content: whatever alters lines, counter or error text has to reach layoutChildren, which fixes
 * the height from sizeHint. The labelled variant stacks a caption over such a field.
 */
#include "kit/nuvex_text_field.h"
#include "l10n/app_localizations.h"

#include "toolkit/callback.h"

#include "toolkit/painting.h"
#include "toolkit/scheduling.h"
#include "toolkit/text_fit.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kSurfaceMs = 200;
constexpr qreal kFrameWidth = 1.5;
// The prefix icon gets this width in place of the left padding; a suffix gets at least this much
// on the right.
constexpr qreal kIconBox = 40;
// Reserved under the text in sizeHint and cut off again in textRect; the two must agree or the
// text loses room.
constexpr qreal kCounterHeight = 16;
const QColor kErrorColour(0xFF, 0x3B, 0x30);

// Obscured text shows "•" for every character whatever the platform style prefers.
class BulletStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return 0x2022;
        // With no delay a typed character is masked at once instead of being readable for a
        // moment.
        if (hint == QStyle::SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// One instance serves every obscured or plain line editor, because QWidget::setStyle does not take
// ownership. The application object owns it, and the QPointer turns null when that is destroyed,
// so a later call builds a new one instead of using a dangling pointer.
QStyle* bulletStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new BulletStyle;
        style->setParent(qApp);
    }
    return style;
}

NuvexTextStyle compacted(NuvexTextStyle s)
{
    s.metrics.size = NuvexTextField::compactFontSize(s.metrics.size);
    return s;
}

// Combines three independent choices into one set of flags: the keyboard kind picks at most one
// group, then capitalisation and obscuring add theirs. An obscured field also turns prediction
// off, so that the input method does not suggest or learn what is typed.
Qt::InputMethodHints hintsFor(NuvexKeyboardType k, NuvexCapitalization cap, bool obscure)
{
    Qt::InputMethodHints h = Qt::ImhNone;
    switch (k) {
    case NuvexKeyboardType::Number: h |= Qt::ImhFormattedNumbersOnly; break;
    case NuvexKeyboardType::Phone: h |= Qt::ImhDialableCharactersOnly; break;
    case NuvexKeyboardType::DateTime: h |= Qt::ImhDate | Qt::ImhTime; break;
    case NuvexKeyboardType::Email: h |= Qt::ImhEmailCharactersOnly; break;
    case NuvexKeyboardType::Url: h |= Qt::ImhUrlCharactersOnly; break;
    case NuvexKeyboardType::VisiblePassword: h |= Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase; break;
    case NuvexKeyboardType::Multiline: h |= Qt::ImhMultiLine; break;
    default: break;
    }
    if (cap == NuvexCapitalization::Characters) h |= Qt::ImhUppercaseOnly;
    if (cap == NuvexCapitalization::None) h |= Qt::ImhNoAutoUppercase;
    if (obscure) h |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    return h;
}

} // namespace

// Keeps ASCII digits and ignores the text before the edit: "12-34-56" becomes "123456".
// QChar::isDigit would also let through the digits of other scripts.
NuvexInputFormatter NuvexInputFormatters::digitsOnly()
{
    return [](const QString&, const QString& after) {
        QString out;
        out.reserve(after.size());
        for (QChar c : after)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
        return out;
    };
}

// --- NuvexTextField ------------------------------------------------------------------------------

NuvexTextField::NuvexTextField(NuvexTextFieldParams params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_obscure(m_params.obscureText),
      m_fill(this, kSurfaceMs, toolkit::curves::easeOut(), QColor(Qt::transparent), [this] { update(); }),
      m_frame(this, kSurfaceMs, toolkit::curves::easeOut(), QColor(Qt::transparent), [this] { update(); })
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_controller = m_params.controller;
    // Without a caller's controller the field makes one as its own child, so the rest of the code
    // can use m_controller without a null check.
    if (!m_controller) m_controller = m_ownController = new NuvexTextController({}, this);
    m_lastText = m_controller->text();
    connect(m_controller, &NuvexTextController::textChanged, this, [this](const QString& t) {
        // Two stops against an echo: m_syncing is up while the field itself writes to the
        // controller, and equal text needs no work. Raising the flag around setText tells it not
        // to write the same text back.
        if (m_syncing || t == text()) return;
        m_syncing = true;
        setText(t);
        m_syncing = false;
    });
    if (m_params.suffixIcon) {
        m_suffix = m_params.suffixIcon;
        m_suffix->setParent(this);
    }
    if (m_params.useFormField) {
        m_errorLabel = new QLabel(this);
        m_errorLabel->hide();
    }
    // The controller has to be in place before this call, since the editor is filled from its
    // text, and applyLook below needs the editor to exist.
    buildEditor();
    NuvexTheme::watch(this, [this] { applyLook(); });
    connect(toolkit::TextScale::instance(), &toolkit::TextScale::changed, this, [this] { applyLook(); });
    applyLook();
    // applyLook has set these colours as animation targets; jumping there lets a new field appear
    // in its final colours instead of fading in from transparent.
    m_fill.jumpTo(targetFillColor());
    m_frame.jumpTo(targetFrameColor());
}

NuvexTextField::~NuvexTextField()
{
    // The editor outlives this part of the field and signals its focus loss while the base class
    // destroys it: nothing may reach the field's members by then.
    if (QWidget* ed = editor()) {
        ed->removeEventFilter(this);
        ed->disconnect(this);
    }
}

// At most one of the two pointers is set at a time; buildEditor clears both before it makes a
// replacement.
QWidget* NuvexTextField::editor() const
{
    if (m_line) return m_line;
    return m_area;
}

// Makes the editor that fits isSingleLine() and wires it up. Also run later by setObscureText when
// the kind of editor changes, so everything an editor needs must be set here or in applyLook, not
// in the constructor.
void NuvexTextField::buildEditor()
{
    const QString current = m_controller->text();
    if (QWidget* old = editor()) {
        old->removeEventFilter(this);
        // Deletion waits for the event loop, because a rebuild may be started from inside one of
        // the old editor's own signals.
        old->deleteLater();
        m_line = nullptr;
        m_area = nullptr;
    }
    QWidget* ed;
    if (isSingleLine()) {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setStyle(bulletStyle());
        m_line->setEchoMode(m_obscure ? QLineEdit::Password : QLineEdit::Normal);
        // The length limit is applied after the input filters (see onEdited), so that a pasted
        // "12-34-56" still fills a six-digit code field.
        m_line->setText(current);
        // textEdited fires for the user's edits but not for setText, so programmatic changes do
        // not come back as edits here.
        connect(m_line, &QLineEdit::textEdited, this, &NuvexTextField::onEdited);
        // The selection of the text as it stands, for the next edit's old value.
        const auto noteSelection = [this] {
            // While an edit is under way the editor already holds the new text and m_lastText
            // still the old one. Skipping that moment keeps m_lastBase and m_lastExtent at the
            // selection from before the edit, which the value formatters receive as the old value.
            if (m_syncing || !m_line || m_line->text() != m_lastText) return;
            const int caret = m_line->cursorPosition();
            m_lastExtent = caret;
            // The extent is the end where the caret stands, the base the opposite one. With
            // characters 1 to 4 selected and the caret at 1, the extent is 1 and the base 4; with
            // the caret at 4 they swap.
            m_lastBase = m_line->hasSelectedText()
                             ? (m_line->selectionStart() == caret ? m_line->selectionEnd() : m_line->selectionStart())
                             : caret;
        };
        connect(m_line, &QLineEdit::cursorPositionChanged, this, noteSelection);
        connect(m_line, &QLineEdit::selectionChanged, this, noteSelection);
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            const QString t = text();
            // The handler may delete the field, for example by closing its dialog, so the text is
            // copied first and the signal is sent only if the field still exists.
            QPointer<NuvexTextField> self(this);
            toolkit::invokeHandler(m_params.onSubmitted, t);
            if (self) emit submitted(t);
        });
        ed = m_line;
    } else {
        m_area = new QPlainTextEdit(this);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The field supplies the padding itself through textRect; the document's default margin
        // would come on top of it.
        m_area->document()->setDocumentMargin(0);
        m_area->setPlainText(current);
        // Tab moves on to the next control instead of typing a tab character.
        m_area->setTabChangesFocus(true);
        connect(m_area, &QPlainTextEdit::textChanged, this, [this] {
            // Unlike QLineEdit::textEdited, this signal also fires for setPlainText, so the flag
            // is what tells a user's edit from the field's own write.
            if (!m_syncing) onEdited(m_area->toPlainText());
        });
        ed = m_area;
    }
    ed->installEventFilter(this);
    ed->setAutoFillBackground(false);
    ed->setInputMethodHints(hintsFor(effectiveKeyboard(), m_params.textCapitalization, m_obscure));
    ed->setEnabled(true);
    // A field that is switched off keeps an enabled but read-only editor that takes no focus.
    if (!m_params.enabled) {
        if (m_line) m_line->setReadOnly(true);
        if (m_area) m_area->setReadOnly(true);
        ed->setFocusPolicy(Qt::NoFocus);
        ed->setCursor(Qt::ArrowCursor);
    }
    // The hint stands in as the accessible name when the caller gives none. Both the field and its
    // editor carry the name, since focus lands on the editor.
    const QString name = m_params.accessibleName.isEmpty() ? m_params.hintText : m_params.accessibleName;
    ed->setAccessibleName(name);
    setAccessibleName(name);
    setFocusProxy(ed);
    setCursor(m_params.enabled ? Qt::IBeamCursor : Qt::ArrowCursor);
    ed->show();
}

// Turns the editor's raw text into the accepted text and publishes it. The order matters: filters
// first, so that characters they drop do not use up the limit, then the cut, then the value
// formatters, which see text that is already filtered and short enough.
void NuvexTextField::onEdited(const QString& after)
{
    QString result = after;
    // The filters form a chain: each gets the last accepted text as the old value and the previous
    // filter's output as the new one.
    for (const NuvexInputFormatter& f : m_params.inputFormatters)
        if (f) result = f(m_lastText, result);
    const int limit = maxTextLength();
    // Text cut at the limit is said under the field, not dropped without a word.
    const bool cut = result.size() > limit;
    if (cut) result.truncate(limit);
    std::optional<TextEditingValue> formatted;
    if (m_line && !m_params.valueFormatters.isEmpty()) {
        // The value after the edit: the caret (or selection) as the editor has it, moved back by
        // what the text filters took out, and the input method's pre-edit if one is open.
        TextEditingValue oldValue{m_lastText, m_lastBase, m_lastExtent, -1, -1};
        // For "12-34-56" pasted into an empty digits field, 8 characters became 6, so the shift is
        // 2 and a caret at 8 moves to 6. The clamp keeps offsets inside the shortened text.
        const int shift = int(after.size() - result.size());
        const auto clampTo = [&](int offset) { return std::clamp(offset - shift, 0, int(result.size())); };
        const int caret = m_line->cursorPosition();
        int base = caret;
        if (m_line->hasSelectedText())
            base = m_line->selectionStart() == caret ? m_line->selectionEnd() : m_line->selectionStart();
        TextEditingValue value{result, clampTo(base), clampTo(caret), m_composingStart, m_composingEnd};
        for (const NuvexValueFormatter& f : m_params.valueFormatters)
            if (f) value = f(oldValue, value);
        // A formatter may add characters, such as separators, so the limit is applied a second
        // time.
        if (value.text.size() > limit) value.text.truncate(limit);
        result = value.text;
        formatted = value;
    }
    if (formatted) {
        const int size = int(result.size());
        // A formatter can return offsets beyond its own text, or beyond text that was just cut;
        // they are brought back into 0 to size before the editor sees them.
        const int base = std::clamp(formatted->selectionBase, 0, size);
        const int extent = std::clamp(formatted->selectionExtent, 0, size);
        m_syncing = true;
        // Unchanged text is not written back, because QLineEdit::setText clears the undo history.
        if (result != after) m_line->setText(result);
        // A selection is set from base towards extent, and the length may be negative: base 4 and
        // extent 1 give -3, which leaves the caret at 1, where the user had it.
        if (base == extent) m_line->setCursorPosition(extent);
        else m_line->setSelection(base, extent - base);
        m_syncing = false;
        // Set by hand, because the selection listener returns early while m_syncing is up.
        m_lastBase = base;
        m_lastExtent = extent;
    } else if (result != after) {
        m_syncing = true;
        if (m_line) {
            // Typing "a" into "1234" after the 2 gives "12a34" with the caret at 3; a digits
            // filter returns "1234", one shorter, so the caret goes back to 2. Without this it
            // would jump to the end, where setText puts it.
            const int pos = std::min<int>(int(result.size()), m_line->cursorPosition() - int(after.size() - result.size()));
            m_line->setText(result);
            m_line->setCursorPosition(std::max(0, pos));
        } else if (m_area) {
            m_area->setPlainText(result);
            m_area->moveCursor(QTextCursor::End);
        }
        m_syncing = false;
    }
    // A counter text that is set but empty means that no counter is shown, even if there is a
    // maximum length.
    const bool counted = m_params.counterText ? !m_params.counterText->isEmpty() : m_params.maxLength.has_value();
    // The note appears when text was cut and stays while the text still fills the limit; deleting
    // one character removes it. A field with a visible counter shows the limit there and gets no
    // note.
    const bool sayLimit = m_params.saysLimit && !counted && (cut || (m_limitSaid && result.size() >= limit));
    if (sayLimit != m_limitSaid) {
        // The flag has to change before the layout calls, because showsCounter reads it to decide
        // whether the strip under the text takes up height.
        m_limitSaid = sayLimit;
        if (QWidget* ed = editor()) ed->setAccessibleDescription(m_limitSaid ? AppLocalizations::of(this).fieldLimitReached() : QString());
        updateGeometry();
        layoutChildren();
        update();
    }
    // A rejected edit ends here: a letter typed into a digits field has already been taken out of
    // the editor again, and neither the controller nor the callbacks hear of it.
    if (result == m_lastText) return;
    m_lastText = result;
    m_syncing = true;
    m_controller->setText(result);
    m_syncing = false;
    // A multi-line field grows and shrinks with its lines, so its height is worked out again after
    // an accepted edit.
    if (m_area) layoutChildren();
    // onChanged may delete the field; nothing below may touch a member unless it is still there.
    QPointer<NuvexTextField> self(this);
    toolkit::invokeHandler(m_params.onChanged, result);
    if (!self) return;
    emit textChanged(result);
    update();
}

QString NuvexTextField::text() const
{
    if (m_line) return m_line->text();
    if (m_area) return m_area->toPlainText();
    return {};
}

// Replaces the text from code. Filters, limit and onChanged are not involved. The caller's value
// of m_syncing is restored rather than cleared, so a call from the controller's listener stays
// marked as such and does not write back to the controller.
void NuvexTextField::setText(const QString& t)
{
    const bool wasSyncing = m_syncing;
    m_syncing = true;
    if (m_line) m_line->setText(t);
    else if (m_area) m_area->setPlainText(t);
    m_syncing = wasSyncing;
    // Read back from the editor and not taken from t, since the editor may normalise what it is
    // given, line breaks for instance. The next edit is compared with this value.
    m_lastText = text();
    if (m_line) m_lastBase = m_lastExtent = m_line->cursorPosition();
    if (!wasSyncing) m_controller->setText(m_lastText);
    if (m_area) layoutChildren();
    update();
}

void NuvexTextField::setObscureText(bool obscure)
{
    if (obscure == m_obscure) return;
    // isSingleLine() is asked before and after the flag changes; a different answer calls for the
    // other kind of editor. Focus is noted first, because it is lost with the replaced editor.
    const bool wasSingle = isSingleLine();
    const bool hadFocus = editor() && editor()->hasFocus();
    m_obscure = obscure;
    if (wasSingle != isSingleLine()) buildEditor();
    if (m_line) m_line->setEchoMode(m_obscure ? QLineEdit::Password : QLineEdit::Normal);
    editor()->setInputMethodHints(hintsFor(effectiveKeyboard(), m_params.textCapitalization, m_obscure));
    applyLook();
    if (hadFocus) editor()->setFocus();
}

// Runs the validator on the current text and returns true when there is no message; without a
// validator that is the case as well. The message is kept for errorText() even if the field has no
// error label.
bool NuvexTextField::validate()
{
    m_error.clear();
    if (m_params.validator) {
        if (auto msg = m_params.validator(text())) m_error = *msg;
    }
    if (m_errorLabel) {
        m_errorLabel->setText(m_error);
        m_errorLabel->setVisible(!m_error.isEmpty());
    }
    // This has to follow setVisible, since sizeHint and surfaceRect count the error label only
    // while it is visible.
    updateGeometry();
    layoutChildren();
    return m_error.isEmpty();
}

QString NuvexTextField::errorText() const { return m_error; }

qreal NuvexTextField::compactFontSize(qreal size)
{
    if (size < 22) return size;
    return std::clamp<qreal>(size * 0.72, 18, 26);
}

// Two particular paddings, the ones multiline() and code() ask for, are made tighter; other values
// pass unchanged, and no value gives the default.
QMarginsF NuvexTextField::compactPadding(const std::optional<QMarginsF>& p)
{
    if (!p) return QMarginsF(16, 14, 16, 14);
    if (*p == QMarginsF(18, 18, 18, 18)) return QMarginsF(12, 12, 12, 12);
    if (*p == QMarginsF(0, 20, 0, 20)) return QMarginsF(0, 14, 0, 14);
    return *p;
}

NuvexTextStyle NuvexTextField::effectiveStyle() const
{
    return compacted(m_params.style ? *m_params.style : NuvexTheme::inputStyle(this));
}

NuvexTextStyle NuvexTextField::effectiveHintStyle() const
{
    if (m_params.hintStyle) return compacted(*m_params.hintStyle);
    // The default hint takes the metrics of the chosen input style.
    NuvexTextStyle hint = NuvexTheme::inputHintStyle(this);
    // The raw input style is read here, not effectiveStyle(), so that the size is compacted once:
    // 40 becomes 26, while a second pass would bring it down to 18.72 and the hint would no longer
    // match the text.
    const NuvexTextStyle input = m_params.style ? *m_params.style : NuvexTheme::inputStyle(this);
    hint.metrics.size = input.metrics.size;
    hint.metrics.weight = input.metrics.weight;
    hint.metrics.letterSpacing = input.metrics.letterSpacing;
    return compacted(hint);
}

NuvexVerticalAlign NuvexTextField::effectiveVerticalAlign() const
{
    if (m_params.textAlignVertical) return *m_params.textAlignVertical;
    return isSingleLine() ? NuvexVerticalAlign::Center : NuvexVerticalAlign::Top;
}

// Decides what Enter does in the multi-line editor: with Newline the key goes to the editor, with
// another action eventFilter submits. Number, phone and date keyboards count as Done even with
// several lines.
NuvexInputAction NuvexTextField::effectiveAction() const
{
    if (m_params.textInputAction) return *m_params.textInputAction;
    const auto k = m_params.keyboardType;
    if (m_params.maxLines == 1 ||
        (k && (*k == NuvexKeyboardType::Number || *k == NuvexKeyboardType::Phone || *k == NuvexKeyboardType::DateTime)))
        return NuvexInputAction::Done;
    return NuvexInputAction::Newline;
}

NuvexKeyboardType NuvexTextField::effectiveKeyboard() const
{
    if (m_params.keyboardType) return *m_params.keyboardType;
    return effectiveLines() == 1 ? NuvexKeyboardType::Text : NuvexKeyboardType::Multiline;
}

int NuvexTextField::maxTextLength() const
{
    // Every field has a limit: the caller's, else a sane one, so that no paste of a book reaches
    // a request (the server refuses longer texts anyway).
    if (m_params.maxLength) return *m_params.maxLength;
    return m_params.maxLines > 1 ? kDefaultMultilineLimit : kDefaultLineLimit;
}

// The order of the tests is the rule: the limit note wins over everything, then the caller's
// counter text, where empty means hidden, then a maximum length. counterString follows the same
// order and must be changed together with this.
bool NuvexTextField::showsCounter() const
{
    if (m_limitSaid) return true;
    if (m_params.counterText) return !m_params.counterText->isEmpty();
    return m_params.maxLength.has_value();
}

QString NuvexTextField::counterString() const
{
    if (m_limitSaid) return AppLocalizations::of(this).fieldLimitReached();
    if (m_params.counterText) return *m_params.counterText;
    if (!m_params.maxLength) return {};
    // Reads like "3/6". Both the count and the limit are in UTF-16 units, so an emoji outside the
    // basic plane counts as two.
    return QStringLiteral("%1/%2").arg(text().size()).arg(*m_params.maxLength);
}

QColor NuvexTextField::targetFillColor() const
{
    return NuvexTheme::isLight(this) ? NuvexTheme::fillColor(this, 0.05) : QColor(Qt::transparent);
}

// Focus outranks hover. At rest the frame is the ink at opacity 0, so it is invisible without
// being switched off.
QColor NuvexTextField::targetFrameColor() const
{
    if (m_focused) return NuvexTheme::fillColor(this, 0.4);
    if (m_hovered) return NuvexTheme::fillColor(this, 0.2);
    return NuvexTheme::withOpacity(NuvexTheme::ink(this), 0);
}

// Puts fonts and colours into the editor and error label, then lays out again, because a new font
// changes the line height. Called on theme, text scale and parent changes, so it must stay
// repeatable.
void NuvexTextField::applyLook()
{
    const NuvexTextStyle s = effectiveStyle();
    QFont f = s.font(this);
    for (QWidget* w : {static_cast<QWidget*>(m_line), static_cast<QWidget*>(m_area)}) {
        if (!w) continue;
        w->setFont(f);
        QPalette pal = w->palette();
        // The same colours go into all three groups, so the text does not change when the window
        // loses focus. Transparent Base and Window let the surface drawn in paintEvent show
        // through.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(group, QPalette::Text, s.color);
            pal.setColor(group, QPalette::Base, Qt::transparent);
            pal.setColor(group, QPalette::Window, Qt::transparent);
            pal.setColor(group, QPalette::Highlight, NuvexTheme::fillColor(this, 0.2));
            pal.setColor(group, QPalette::HighlightedText, s.color);
        }
        w->setPalette(pal);
    }
    if (m_line) {
        Qt::Alignment v = Qt::AlignVCenter;
        m_line->setAlignment((m_params.textAlign & Qt::AlignHorizontal_Mask) | v);
    }
    if (m_area) m_area->viewport()->setAutoFillBackground(false);
    if (m_errorLabel) {
        m_errorLabel->setFont(toolkit::scaledFont(this, {12, 500, {}}));
        QPalette pal = m_errorLabel->palette();
        pal.setColor(QPalette::WindowText, kErrorColour);
        m_errorLabel->setPalette(pal);
    }
    m_fill.setTarget(targetFillColor());
    m_frame.setTarget(targetFrameColor());
    updateGeometry();
    layoutChildren();
    update();
}

// The taller of the text and hint fonts counts, so either fits without a change of height. A
// height of 18.4 is rounded up to 19 and gets 2 more, 21 in all.
qreal NuvexTextField::editorLineHeight() const
{
    const QFontMetricsF fm(effectiveStyle().font(this));
    const QFontMetricsF hm(effectiveHintStyle().font(this));
    return std::ceil(std::max(fm.height(), hm.height())) + 2;
}

// The height is built up from padding, text lines, counter strip and error label. In a multi-line
// field the laid-out lines are counted between minLines and the maximum; beyond that the editor
// scrolls.
QSize NuvexTextField::sizeHint() const
{
    const QMarginsF pad = effectiveContentPadding();
    qreal textHeight = editorLineHeight();
    if (!isSingleLine()) {
        const int minL = m_params.minLines.value_or(1);
        const int maxL = std::max(minL, effectiveLines());
        // The laid-out lines are measured: a line that falls back to another family (emoji)
        // is taller than the font's own metrics say.
        qreal line = editorLineHeight();
        qreal laid = 0;
        int used = 0;
        if (m_area) {
            for (QTextBlock b = m_area->document()->begin(); b.isValid(); b = b.next()) {
                const QTextLayout* layout = b.layout();
                const int count = layout ? layout->lineCount() : 0;
                // A block that has not been laid out yet reports no lines; it is counted as one
                // line of the tallest height met so far.
                if (count == 0) {
                    if (used++ < maxL) laid += line;
                    continue;
                }
                for (int i = 0; i < count; ++i) {
                    // The same 2 px as editorLineHeight: the editor shows a line whole only
                    // with a pixel to spare.
                    const qreal height = std::ceil(layout->lineAt(i).height()) + 2;
                    line = std::max(line, height);
                    // used goes on counting past the maximum while laid stops growing, so a long
                    // text cannot be taken for one that needs filling up below.
                    if (used++ < maxL) laid += std::max(editorLineHeight(), height);
                }
            }
        } else {
            used = 1;
            laid = line;
        }
        // Missing lines are added up to the minimum: with minLines 3 and two lines of 20 the
        // height is 40 + 1 * 20 = 60. With more lines than the minimum the difference is negative
        // and counts as 0.
        textHeight = laid + std::max(0, minL - used) * line;
    }
    qreal h = pad.top() + pad.bottom() + textHeight;
    if (showsCounter()) h += kCounterHeight;
    // Taken before the error label is added, so that a tall suffix stretches the surface and not
    // the room for the message.
    h = std::max<qreal>(h, m_suffix ? m_suffix->sizeHint().height() : 0);
    if (m_errorLabel && m_errorLabel->isVisible()) h += 4 + m_errorLabel->sizeHint().height();
    return QSize(240, int(std::ceil(h)));
}

QSize NuvexTextField::minimumSizeHint() const { return QSize(80, sizeHint().height()); }

QRectF NuvexTextField::surfaceRect() const
{
    qreal h = height();
    // Takes off exactly what sizeHint adds for the error label, the 4 of gap included; the message
    // stands below the surface.
    if (m_errorLabel && m_errorLabel->isVisible()) h -= 4 + m_errorLabel->sizeHint().height();
    return QRectF(0, 0, width(), h);
}

QRectF NuvexTextField::textRect() const
{
    const QRectF s = surfaceRect();
    const QMarginsF pad = effectiveContentPadding();
    // An icon box replaces the padding on its side and does not add to it. At a width of 240, with
    // a prefix icon, no suffix and a right padding of 16, the text gets 240 - 40 - 16 = 184.
    const qreal left = m_params.prefixIcon ? kIconBox : pad.left();
    const qreal right = m_suffix ? std::max<qreal>(kIconBox, m_suffix->sizeHint().width()) : pad.right();
    QRectF r(s.left() + left, s.top() + pad.top(), s.width() - left - right, s.height() - pad.top() - pad.bottom());
    if (showsCounter()) r.setBottom(r.bottom() - kCounterHeight);
    return r;
}

void NuvexTextField::layoutChildren()
{
    // The height comes first, because the rectangles below are derived from height(). This can
    // re-enter through resizeEvent, but the nested call asks for the same height and goes no
    // deeper.
    setFixedHeight(sizeHint().height());
    const QRectF tr = textRect();
    if (m_line) {
        const qreal lh = editorLineHeight();
        qreal y = tr.top() + (tr.height() - lh) / 2;
        if (effectiveVerticalAlign() == NuvexVerticalAlign::Top) y = tr.top();
        if (effectiveVerticalAlign() == NuvexVerticalAlign::Bottom) y = tr.bottom() - lh;
        m_line->setGeometry(QRectF(tr.left(), y, tr.width(), lh).toRect());
    } else if (m_area) {
        m_area->setGeometry(tr.toRect());
    }
    if (m_suffix) {
        const QRectF s = surfaceRect();
        const QSize sh = m_suffix->sizeHint();
        const qreal box = std::max<qreal>(kIconBox, sh.width());
        // The suffix is centred in its box at the right edge: one 24 wide in a box of 40 keeps 8
        // free on both sides. The box is the same width that textRect leaves out.
        m_suffix->setGeometry(QRectF(s.right() - box + (box - sh.width()) / 2, s.center().y() - sh.height() / 2.0, sh.width(),
                                     sh.height()).toRect());
    }
    if (m_errorLabel && m_errorLabel->isVisible()) {
        const int eh = m_errorLabel->sizeHint().height();
        m_errorLabel->setGeometry(4, height() - eh, width() - 8, eh);
    }
}

void NuvexTextField::resizeEvent(QResizeEvent*) { layoutChildren(); }

void NuvexTextField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF s = surfaceRect();
    const qreal radius = NuvexTheme::inputSurfaceBorderRadius().topLeft;
    toolkit::fillRoundedRect(p, s, radius, m_fill.value());
    toolkit::strokeRoundedRect(p, s, radius, kFrameWidth, m_frame.value());
    const QColor ink = NuvexTheme::ink(this);
    if (m_params.prefixIcon) {
        const NuvexPrefixIcon& icon = *m_params.prefixIcon;
        const QColor c = icon.color ? *icon.color : NuvexTheme::withOpacity(ink, 0.5);
        icon.glyph.paint(p, QRectF(s.left(), s.top(), kIconBox, s.height()), icon.size.value_or(20), c);
    }
    const QRectF tr = textRect();
    if (text().isEmpty() && !m_params.hintText.isEmpty()) {
        // The hint is drawn here, not by the editor, so that it keeps a style of its own.
        const NuvexTextStyle h = effectiveHintStyle();
        // The hint follows the editor's real geometry, so it starts where typed text will start.
        const QRectF ed = editor() ? QRectF(editor()->geometry()) : tr;
        const qreal inset = m_line ? 2 : 0;   // the line edit's own text margin
        const Qt::Alignment ha = m_params.textAlign & Qt::AlignHorizontal_Mask;
        const Qt::Alignment va = m_line ? Qt::AlignVCenter : Qt::AlignTop;
        // A long hint (another language, a large text size) is set smaller or wrapped over the
        // height of the surface before it is cut.
        const QRectF room = m_line ? QRectF(ed.left() + inset, s.top() + 2, ed.width() - 2 * inset, s.height() - 4)
                                   : ed.adjusted(inset, 0, -inset, 0);
        const toolkit::FittedText hint = toolkit::fitText(m_params.hintText, h.font(this), room.size(), m_line ? 3 : 100);
        p.setPen(h.color);
        toolkit::drawFittedText(p, room, hint, (ha ? ha : Qt::AlignLeft) | va);
    }
    if (showsCounter()) {
        const NuvexTextStyle cs = NuvexTheme::bodySmall(this);
        toolkit::drawElidedText(p, QRectF(tr.left(), tr.bottom(), tr.width(), kCounterHeight), counterString(),
                                toolkit::scaledFont(this, {11, 500, {}}), cs.color, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void NuvexTextField::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    // The flag is tested when the delayed call runs, not when the event arrives, so a repeated
    // enter does not set the frame's target again.
    toolkit::scheduleAfterPointerUpdate(this, [this] {
        if (m_hovered) return;
        m_hovered = true;
        m_frame.setTarget(targetFrameColor());
    });
}

void NuvexTextField::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    toolkit::scheduleAfterPointerUpdate(this, [this] {
        if (!m_hovered) return;
        m_hovered = false;
        m_frame.setTarget(targetFrameColor());
    });
}

void NuvexTextField::setFocusedNow(bool focused)
{
    if (m_focused == focused) return;
    m_focused = focused;
    m_frame.setTarget(targetFrameColor());
}

// Watches the editor for what its signals do not tell: focus, the input method's pre-edit, and
// Enter in the multi-line editor. The single-line editor reports Enter through returnPressed
// instead.
bool NuvexTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor()) {
        if (event->type() == QEvent::FocusIn) {
            // The control after the text (a show-password eye) comes next with Tab; it may have
            // become focusable only after the field was built.
            if (m_suffix && (m_suffix->focusPolicy() & Qt::TabFocus)) QWidget::setTabOrder(editor(), m_suffix);
            setFocusedNow(true);
        }
        else if (event->type() == QEvent::FocusOut) {
            setFocusedNow(false);
            // Pre-edit offsets mean nothing once focus has gone; -1 stands for no open pre-edit.
            m_composingStart = m_composingEnd = -1;
        } else if (event->type() == QEvent::InputMethod && m_line) {
            // Where the pre-edit stands once this event is applied; Qt keeps it out of the text.
            const auto* im = static_cast<QInputMethodEvent*>(event);
            if (im->preeditString().isEmpty()) {
                m_composingStart = m_composingEnd = -1;
            } else {
                // The filter runs before the editor applies the event, so the position is worked
                // out ahead: a selection will be replaced, and committed text comes before the
                // pre-edit. With the caret at 2, "x" committed and "ka" still open, the range is 3
                // to 5.
                const int at = (m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition()) +
                               int(im->commitString().size());
                m_composingStart = at;
                m_composingEnd = at + int(im->preeditString().size());
            }
        }
        else if (event->type() == QEvent::KeyPress && m_area) {
            auto* ke = static_cast<QKeyEvent*>(event);
            const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
            if (enter && (ke->modifiers() & Qt::ShiftModifier) && effectiveAction() != NuvexInputAction::Newline) {
                // Shift+Enter breaks the line where Enter submits, as desktop chats do.
                m_area->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            if (enter && effectiveAction() != NuvexInputAction::Newline) {
                const QString t = text();
                QPointer<NuvexTextField> self(this);
                toolkit::invokeHandler(m_params.onSubmitted, t);
                if (self) emit submitted(t);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool NuvexTextField::event(QEvent* e)
{
    // Theme and font lookups take this widget as their context, so they are repeated when it gets
    // another parent.
    if (e->type() == QEvent::ParentChange) applyLook();
    return QWidget::event(e);
}

void NuvexTextField::mousePressEvent(QMouseEvent* e)
{
    // A click on the surface's padding or icon focuses the text as well.
    if (m_params.enabled && editor()) editor()->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(e);
}

void NuvexTextField::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_params.autofocus && !m_autofocusDone && m_params.enabled) {
        // Focus is claimed once; hiding and showing the field again must not pull it away from
        // another control. The timer waits until the current show has been handled, and having the
        // field as its context it does not fire after the field's deletion.
        m_autofocusDone = true;
        QTimer::singleShot(0, this, [this] {
            if (editor()) editor()->setFocus(Qt::OtherFocusReason);
        });
    }
}

// --- factories ---------------------------------------------------------------------------------

NuvexLabeledTextField* NuvexTextField::withLabel(NuvexTextController* controller, const QString& hintText,
                                                 QList<NuvexInputFormatter> inputFormatters,
                                                 std::optional<NuvexKeyboardType> keyboardType, const QString& label,
                                                 std::optional<NuvexPrefixIcon> prefixIcon, bool obscureText,
                                                 std::function<void(const QString&)> onChanged, QWidget* parent)
{
    NuvexTextFieldParams p;
    p.controller = controller;
    p.hintText = hintText;
    p.inputFormatters = std::move(inputFormatters);
    p.keyboardType = keyboardType;
    p.prefixIcon = std::move(prefixIcon);
    p.obscureText = obscureText;
    p.onChanged = std::move(onChanged);
    // Without this, buildEditor would fall back to the hint as the accessible name, although the
    // visible label says what the field is for.
    p.accessibleName = label;
    return new NuvexLabeledTextField(label, std::move(p), parent);
}

NuvexTextField* NuvexTextField::code(NuvexTextController* controller, int length, const QString& hintText,
                                     std::function<void(const QString&)> onChanged, QWidget* parent)
{
    NuvexTextFieldParams p;
    p.controller = controller;
    p.hintText = hintText;
    p.inputFormatters = {NuvexInputFormatters::digitsOnly()};
    p.keyboardType = NuvexKeyboardType::Number;
    p.maxLength = length;
    p.saysLimit = false;
    p.autofocus = true;
    p.textAlign = Qt::AlignHCenter;
    // The colour stays unset here, because looking it up takes a widget and the field does not
    // exist yet. The size of 24 is compacted to 18 when the style is used.
    const NuvexTextStyle big{{24, 700, 8}, QColor()};
    p.style = big;
    p.hintStyle = big;
    p.contentPadding = QMarginsF(0, 20, 0, 20);
    // Set but empty: this hides the counter that maxLength would otherwise bring up.
    p.counterText = QString();
    p.onChanged = std::move(onChanged);
    auto* f = new NuvexTextField(std::move(p), parent);
    // Colours follow the theme: fill them in from the tokens at this place.
    NuvexTextFieldParams& own = f->m_params;
    own.style->color = NuvexTheme::textColor(f);
    own.hintStyle->color = NuvexTheme::hintColor(f, 0.3);
    // The constructor's watcher calls applyLook too, but does not know these two colours. Since
    // this one applies the look after renewing them, the result does not depend on which of the
    // two runs first.
    NuvexTheme::watch(f, [f] {
        f->m_params.style->color = NuvexTheme::textColor(f);
        f->m_params.hintStyle->color = NuvexTheme::hintColor(f, 0.3);
        f->applyLook();
    });
    // The constructor has already applied the look once, with the colours still unset.
    f->applyLook();
    return f;
}

NuvexTextField* NuvexTextField::search(const QString& hintText, std::function<void(const QString&)> onChanged,
                                       NuvexTextController* controller, QWidget* parent)
{
    NuvexTextFieldParams p;
    p.controller = controller;
    p.hintText = hintText;
    p.onChanged = std::move(onChanged);
    // Size and colour are left empty, so paintEvent uses 20 and the ink at half opacity.
    p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Search, {}, {}};
    p.textInputAction = NuvexInputAction::Search;
    return new NuvexTextField(std::move(p), parent);
}

NuvexTextField* NuvexTextField::multiline(NuvexTextController* controller, const QString& hintText, QWidget* parent)
{
    NuvexTextFieldParams p;
    p.controller = controller;
    p.hintText = hintText;
    // More than one line also selects the larger default limit and, with no action or keyboard
    // given, makes Enter break the line instead of submitting. The field starts three lines high
    // and scrolls after the fourth.
    p.maxLines = 4;
    p.minLines = 3;
    p.textCapitalization = NuvexCapitalization::Sentences;
    p.contentPadding = QMarginsF(18, 18, 18, 18);
    return new NuvexTextField(std::move(p), parent);
}

// --- NuvexLabeledTextField -----------------------------------------------------------------------

NuvexLabeledTextField::NuvexLabeledTextField(const QString& label, NuvexTextFieldParams params, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_field(new NuvexTextField(std::move(params), this))
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    lay->addWidget(m_label);
    lay->addWidget(m_field);
    m_label->setContentsMargins(4, 0, 0, 0);
    m_label->setWordWrap(true);   // a label longer than the field's width takes a second line
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus is passed on twice: from here to the field, and from the field to its editor.
    setFocusProxy(m_field);
    NuvexTheme::watch(this, [this] { applyLook(); });
    connect(toolkit::TextScale::instance(), &toolkit::TextScale::changed, this, [this] { applyLook(); });
    applyLook();
}

NuvexTextStyle NuvexLabeledTextField::labelStyle(const QWidget* context)
{
    return {{11, 600, -0.2}, NuvexTheme::hintColor(context, 0.6)};
}

// Styles the caption only; the field inside watches theme and text scale for itself.
void NuvexLabeledTextField::applyLook()
{
    const NuvexTextStyle s = labelStyle(this);
    m_label->setFont(s.font(this));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, s.color);
    m_label->setPalette(pal);
}
