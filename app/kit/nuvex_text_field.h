#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/glyph.h"
#include "utils/text_editing_value.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Holds the text of a field; owned by the screen, shared with the field.
class NuvexTextController : public QObject {
    Q_OBJECT
public:
    explicit NuvexTextController(QString text = {}, QObject* parent = nullptr) : QObject(parent), m_text(std::move(text)) {}
    QString text() const { return m_text; }
    void setText(const QString& text)
    {
        if (text == m_text) return;
        m_text = text;
        emit textChanged(m_text);
    }
    void clear() { setText({}); }

signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};

// An input filter: given the text before and after an edit, the text to keep.
using NuvexInputFormatter = std::function<QString(const QString& before, const QString& after)>;
// A value formatter: given the field's whole value before and after an edit (text, selection,
// composing range), the value to show, with the caret where the formatter puts it.
using NuvexValueFormatter = std::function<TextEditingValue(const TextEditingValue& oldValue, const TextEditingValue& newValue)>;
namespace NuvexInputFormatters {
NuvexInputFormatter digitsOnly();   // drops everything but 0 to 9, typed or pasted
}

enum class NuvexKeyboardType { Text, Multiline, Number, Phone, DateTime, Email, Url, VisiblePassword, Name, StreetAddress, None };
enum class NuvexInputAction { Done, Newline, Search, Next, Go, Send };
enum class NuvexCapitalization { None, Words, Sentences, Characters };
enum class NuvexVerticalAlign { Top, Center, Bottom };

struct NuvexPrefixIcon {
    toolkit::Glyph glyph{};
    std::optional<qreal> size{};
    std::optional<QColor> color{};
};

struct NuvexTextFieldParams {
    NuvexTextController* controller = nullptr;
    QString hintText{};
    std::optional<NuvexPrefixIcon> prefixIcon{};
    QWidget* suffixIcon = nullptr;                 // re-parented into the field
    bool obscureText = false;
    std::optional<NuvexKeyboardType> keyboardType{};
    QList<NuvexInputFormatter> inputFormatters{};
    QList<NuvexValueFormatter> valueFormatters{};   // run after inputFormatters, in order
    int maxLines = 1;
    std::optional<int> minLines{};
    std::optional<int> maxLength{};
    // Text cut at the limit is said below the field when no counter shows it (not for a code,
    // whose length is the point).
    bool saysLimit = true;
    bool autofocus = false;
    bool enabled = true;
    Qt::Alignment textAlign = Qt::AlignLeft;
    std::optional<NuvexVerticalAlign> textAlignVertical{};
    std::optional<NuvexInputAction> textInputAction{};
    NuvexCapitalization textCapitalization = NuvexCapitalization::None;
    std::function<void(const QString&)> onChanged{};
    std::function<void(const QString&)> onSubmitted{};
    std::function<std::optional<QString>(const QString&)> validator{};
    std::optional<NuvexTextStyle> style{};
    std::optional<NuvexTextStyle> hintStyle{};
    std::optional<QMarginsF> contentPadding{};
    bool isDense = false;
    std::optional<QString> counterText{};
    bool useFormField = false;
    QString accessibleName{};                      // defaults to the hint
};

// The text input of the kit: a filled rounded surface whose 1.5 frame shows focus and hover, an
// optional icon before and control after the text, and desktop compaction of large sizes.
class NuvexTextField : public QWidget {
    Q_OBJECT
public:
    explicit NuvexTextField(NuvexTextFieldParams params = {}, QWidget* parent = nullptr);
    ~NuvexTextField() override;

    static class NuvexLabeledTextField* withLabel(NuvexTextController* controller, const QString& hintText,
                                                  QList<NuvexInputFormatter> inputFormatters,
                                                  std::optional<NuvexKeyboardType> keyboardType, const QString& label,
                                                  std::optional<NuvexPrefixIcon> prefixIcon, bool obscureText = false,
                                                  std::function<void(const QString&)> onChanged = {}, QWidget* parent = nullptr);
    static NuvexTextField* code(NuvexTextController* controller, int length, const QString& hintText = QStringLiteral("• • • • • •"),
                                std::function<void(const QString&)> onChanged = {}, QWidget* parent = nullptr);
    static NuvexTextField* search(const QString& hintText, std::function<void(const QString&)> onChanged,
                                  NuvexTextController* controller = nullptr, QWidget* parent = nullptr);
    static NuvexTextField* multiline(NuvexTextController* controller, const QString& hintText, QWidget* parent = nullptr);

    const NuvexTextFieldParams& params() const { return m_params; }
    // The most characters the field takes: params().maxLength, else the default for its kind.
    int maxTextLength() const;
    static constexpr int kDefaultLineLimit = 256;
    static constexpr int kDefaultMultilineLimit = 5000;
    // A parent rebuild: only the obscure flag is taken over.
    void setObscureText(bool obscure);
    bool isObscured() const { return m_obscure; }

    QString text() const;
    void setText(const QString& text);
    // The form variant: runs the validator and shows its message under the field.
    bool validate();
    QString errorText() const;

    // Resolved look.
    static qreal compactFontSize(qreal size);
    static QMarginsF compactPadding(const std::optional<QMarginsF>& padding);
    NuvexTextStyle effectiveStyle() const;
    NuvexTextStyle effectiveHintStyle() const;
    QMarginsF effectiveContentPadding() const { return compactPadding(m_params.contentPadding); }
    bool isDenseLayout() const { return m_params.isDense || !m_params.contentPadding; }
    int effectiveLines() const { return m_obscure ? 1 : m_params.maxLines; }
    bool isSingleLine() const { return effectiveLines() == 1 && m_params.minLines.value_or(1) < 2; }
    NuvexVerticalAlign effectiveVerticalAlign() const;
    NuvexInputAction effectiveAction() const;
    NuvexKeyboardType effectiveKeyboard() const;
    bool showsCounter() const;
    QString counterString() const;

    bool isFocused() const { return m_focused; }
    bool isHovered() const { return m_hovered; }
    QColor targetFrameColor() const;
    QColor targetFillColor() const;
    QColor currentFrameColor() const { return m_frame.value(); }
    QColor currentFillColor() const { return m_fill.value(); }

    QWidget* editor() const;
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_area; }
    QRectF surfaceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void submitted(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;

private:
    void buildEditor();
    void applyLook();
    void layoutChildren();
    void onEdited(const QString& after);
    void setFocusedNow(bool focused);
    qreal editorLineHeight() const;
    QRectF textRect() const;

    NuvexTextFieldParams m_params;
    bool m_obscure = false;
    bool m_focused = false;
    bool m_hovered = false;
    bool m_autofocusDone = false;
    bool m_syncing = false;
    QString m_lastText;
    int m_lastBase = -1, m_lastExtent = -1;       // the selection of m_lastText
    int m_composingStart = -1, m_composingEnd = -1;   // an input method's pre-edit, where it stands
    QString m_error;
    bool m_limitSaid = false;   // the last edit was cut at the limit: the sentence shows below
    QPointer<NuvexTextController> m_controller;
    NuvexTextController* m_ownController = nullptr;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_area = nullptr;
    QPointer<QWidget> m_suffix;
    QLabel* m_errorLabel = nullptr;
    toolkit::AnimatedValue<QColor> m_fill;
    toolkit::AnimatedValue<QColor> m_frame;
};

// A text field with a small label above it.
class NuvexLabeledTextField : public QWidget {
    Q_OBJECT
public:
    NuvexLabeledTextField(const QString& label, NuvexTextFieldParams params, QWidget* parent = nullptr);
    NuvexTextField* field() const { return m_field; }
    QLabel* labelWidget() const { return m_label; }
    static NuvexTextStyle labelStyle(const QWidget* context);

private:
    void applyLook();
    QLabel* m_label;
    NuvexTextField* m_field;
};
