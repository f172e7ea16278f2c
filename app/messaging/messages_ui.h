#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/glyph.h"

class NuvexButton;

class QAbstractScrollArea;
class QVBoxLayout;
struct ApiReply;

// Shared pieces of the messaging screens: icons, labels, avatars, the assistant's logo and an
// image view that tries its addresses in turn.
namespace messages_ui {

toolkit::Glyph chatBubble();
toolkit::Glyph chatBubbles();
toolkit::Glyph ellipsis();
toolkit::Glyph ellipsisVertical();
toolkit::Glyph paperclip();
toolkit::Glyph document();
toolkit::Glyph picture();
toolkit::Glyph blocked();
toolkit::Glyph personPlus();
toolkit::Glyph personCross();
toolkit::Glyph people();
toolkit::Glyph building();
toolkit::Glyph arrowUp();
// The send button of the conversation and the assistant: a filled button with its word and arrow.
::NuvexButton* sendButton(QWidget* parent);
toolkit::Glyph download();
toolkit::Glyph openExternal();
toolkit::Glyph warning();
toolkit::Glyph fullscreen();
toolkit::Glyph restart();

// A thin scroll bar without arrows in the ink's faint tint.
void styleScrollBar(QAbstractScrollArea* area, const QColor& ink);
// Keeps a list at its end while `pinned` says so, also when its content grows after a redraw.
void followEnd(QAbstractScrollArea* area, const bool* pinned);

// A wrapped text takes the width of its longest line, up to `available`, instead of the narrow
// width a word-wrapping label asks for by itself.
void fitWrappedLabel(QLabel* label, int available);

QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent);

// A reply whose status the screen does not accept, thrown as its failure: the server's own
// sentence in the body where it sent one (ApiException::isServerText), else "Server error: N"
// for the log only; screens show their own words then.
[[noreturn]] void throwRefused(const ApiReply& reply);

// A load that failed, said where its data would be: the screen's title, the failure's sentence
// and a retry ("loadFailureTitle", "loadFailureText", "loadFailureRetry").
QWidget* failureState(const QString& title, const QString& sentence, std::function<void()> onRetry, bool dark,
                      QWidget* parent);
// Above a list that could not be loaded again (the list from before stays under it): the
// failure, why, and a retry ("staleListNotice", "staleListTitle", "staleListText",
// "staleListRetry"); read by a screen reader as one sentence.
QWidget* staleNotice(const QString& title, const QString& sentence, std::function<void()> onRetry, bool dark,
                     QWidget* parent);
void setColor(QLabel* label, const QColor& color);

// A glyph drawn at a fixed size.
class GlyphView : public QWidget {
public:
    GlyphView(toolkit::Glyph glyph, int size, QColor color, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    toolkit::Glyph m_glyph;
    QColor m_color;
};

// The assistant's logo ("logo/zento_dark.png" / "logo/zento_light.png"), drawn by us.
QPixmap zentoLogo(bool dark, int size);
QString zentoLogoName(bool dark);

// The centred empty state of a list: icon, title, subtitle.
QWidget* emptyState(toolkit::Glyph icon, const QString& title, const QString& subtitle, bool dark, QWidget* parent);

// An image from the first of its addresses that loads (data URLs decode in memory, local files
// are read from disk). Cover fills the box and crops; otherwise the image fits inside it.
class CandidateImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Shown, Failed };
    CandidateImage(QStringList candidates, QSize box, qreal radius, bool cover, QWidget* parent = nullptr);
    static CandidateImage* fromFile(const QString& localPath, QSize box, qreal radius, QWidget* parent = nullptr);

    State state() const { return m_state; }
    const QImage& image() const { return m_image; }
    QSize sizeHint() const override { return m_box; }
    // Drawn over the image area while loading or after every address failed.
    void setPlaceholders(QWidget* loading, QWidget* failed);
    // The circle of an avatar is drawn empty on failure.
    void setCircle(bool circle) { m_circle = circle; }

    // Decodes the payload after the first comma of a data URL; a null image when it is none.
    static QImage decodeDataUrl(const QString& source);

signals:
    void stateChanged(State state);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QCoro::Task<void> load();
    void setState(State state);
    void placeChildren();

    QStringList m_candidates;
    QSize m_box;
    qreal m_radius;
    bool m_cover;
    bool m_circle = false;
    State m_state = State::Empty;
    QImage m_image;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
};

// A round avatar: the picture when one is given, else the initial on a coloured circle.
QWidget* avatar(const QStringList& candidates, const QString& initial, int diameter, const QColor& fill,
                const QColor& ink, QWidget* parent);

}  // namespace messages_ui
