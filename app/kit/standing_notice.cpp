/*
 * Keeps a registry from topic to a lasting notice box drawn at the bottom of a window. Showing a
 * topic finds the window of the given widget, reuses or builds the topic's box there, fills in
 * sentence and action, then raises, places and announces it. The box watches its window through an
 * event filter, to place itself again on a resize and stay above children added later. Closing
 * takes the topic out of the registry before the box is deleted.
 */
#include "kit/standing_notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "kit/kit_accessibility.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"

namespace {

// The window owns its notices as a Qt parent, so an entry may outlive its notice. The QPointer
// then reads as null and the next show overwrites the entry.
QMap<QString, QPointer<StandingNotice>>& notices() {
    static QMap<QString, QPointer<StandingNotice>> map;
    return map;
}

QWidget* hostOf(QWidget* place) {
    return place ? place->window() : nullptr;
}

} // namespace

StandingNotice* StandingNotice::find(const QString& topic) {
    return notices().value(topic).data();
}

StandingNotice* StandingNotice::show(QWidget* place, const QString& topic, const QString& message,
                                     std::optional<Action> action) {
    QWidget* host = hostOf(place);
    if (!host) return nullptr;
    StandingNotice* notice = find(topic);
    // A notice is tied to the window it was built on, so a topic shown from another window gets a
    // new one, whose insert below overwrites the old entry.
    if (notice && notice->m_host != host) {
        notice->deleteLater();
        notice = nullptr;
    }
    const bool fresh = notice == nullptr;
    if (fresh) {
        notice = new StandingNotice(host, topic);
        notices().insert(topic, notice);
    }
    // Compared before set() overwrites the label. A change of the action alone is not announced.
    const bool changed = fresh || notice->message() != message;
    notice->set(message, std::move(action));
    // Qualified because the static show() of this class hides the inherited one.
    notice->QWidget::show();
    notice->raise();
    notice->place();
    // Read out when it comes up or says something new, like a banner.
    if (changed) NuvexAccessibility::announce(notice);
    return notice;
}

void StandingNotice::close(const QString& topic) {
    if (StandingNotice* notice = find(topic)) {
        // Unregistered first, so that a show() before the deferred deletion builds a new notice
        // instead of reusing the dying one.
        notices().remove(topic);
        notice->hide();
        notice->deleteLater();
    }
}

StandingNotice::StandingNotice(QWidget* host, const QString& topic) : QWidget(host), m_topic(topic), m_host(host) {
    setObjectName(QStringLiteral("standingNotice_") + topic);
    setAttribute(Qt::WA_StyledBackground, false);
    NuvexAccessibility::setRole(this, QAccessible::AlertMessage);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(10);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("standingNoticeText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_text->setPalette(palette);
    row->addWidget(m_text, 1);
    // Light on the dark box, so that the way out reads at once.
    m_action = new NuvexButton({.label = QString(), .backgroundColor = QColor(Qt::white), .foregroundColor = QColor(0x1C, 0x1C, 0x22), .height = 36}, this);
    m_action->setObjectName(QStringLiteral("standingNoticeAction"));
    m_action->hide();
    row->addWidget(m_action);
    QPointer<StandingNotice> self(this);
    // close() receives a reference to this notice's own m_topic, which stays valid during the call
    // because the deletion is deferred.
    m_close = NuvexButton::icon(toolkit::Glyph(toolkit::Glyph::Close), [self] {
        if (self) StandingNotice::close(self->m_topic);
    }, 32, true, this);
    m_close->setObjectName(QStringLiteral("standingNoticeClose"));
    m_close->setAccessibleName(AppLocalizations::of(host).keyringNoticeClose());
    row->addWidget(m_close);
    host->installEventFilter(this);
}

QString StandingNotice::message() const { return m_text->text(); }

void StandingNotice::set(const QString& message, std::optional<Action> action) {
    m_text->setText(message);
    setAccessibleName(message);
    if (action) {
        m_onAction = std::move(action->onPressed);
        QPointer<StandingNotice> self(this);
        m_action->setLabel(action->label);
        m_action->setOnPressed([self] {
            if (!self) return;
            // The action may close or replace this notice: it runs after the press is over.
            std::function<void()> run = self->m_onAction;
            QTimer::singleShot(0, self, [run] { if (run) run(); });
        });
        m_action->show();
    } else {
        // Dropping the callback also releases whatever it captured.
        m_onAction = {};
        m_action->hide();
    }
}

// The width leaves 16 pixels on each side up to a cap of 640: a window 500 wide gives 468 at x 16,
// one 1000 wide gives 640 at x 180.
void StandingNotice::place() {
    if (!m_host) return;
    const int width = std::min(640, m_host->width() - 32);
    const int height = std::max(56, layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height());
    // Above the other notices' places: one topic per row, newest lowest.
    int below = 16;
    for (const QPointer<StandingNotice>& other : notices())
        if (other && other != this && other->isVisible() && other->m_host == m_host && other->y() > 0 &&
            other->geometry().top() < m_host->height() && other->m_topic < m_topic)
            below += other->height() + 8;
    setGeometry((m_host->width() - width) / 2, m_host->height() - height - below, width, height);
}

bool StandingNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        place();
        raise();
    }
    if (watched == m_host && event->type() == QEvent::ChildAdded) raise();
    return QWidget::eventFilter(watched, event);
}

void StandingNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, QColor(0x33, 0x33, 0x3A));
}
