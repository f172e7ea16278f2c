#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/glyph.h"

// Icons of the cart and the seller profile, as icons of the program's icon set.
namespace cart_icons {
toolkit::Glyph bag();
toolkit::Glyph photo();
toolkit::Glyph creditCard();
toolkit::Glyph building();
toolkit::Glyph sealCheck();
toolkit::Glyph calendar();
toolkit::Glyph chatBubble();
toolkit::Glyph personAdd();
toolkit::Glyph checkCircle();
}  // namespace cart_icons

// A rounded image tile: a data URL decoded in memory, an http(s) address loaded from the network,
// a glyph when there is no source (`emptyGlyph`) or the source fails (`brokenGlyph`).
class CartImageTile : public QWidget {
    Q_OBJECT
public:
    enum class DataUrlPayload { AfterFirstComma, AfterLastComma };

    struct Params {
        int size = 60;
        qreal radius = 12;
        toolkit::Glyph emptyGlyph{};
        toolkit::Glyph brokenGlyph{};
        DataUrlPayload payload = DataUrlPayload::AfterFirstComma;
        QColor background{};
    };

    CartImageTile(const QString& source, Params params, QWidget* parent = nullptr);

    enum class State { Empty, Loading, Shown, Broken };
    State state() const { return m_state; }
    const QImage& image() const { return m_image; }
    QSize sizeHint() const override { return {m_params.size, m_params.size}; }

    // The decoded image of a data URL ("data:...;base64,<payload>"); null when it does not decode.
    static QImage decodeDataUrl(const QString& source, DataUrlPayload payload);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> load(QString url);

    Params m_params;
    State m_state = State::Empty;
    QImage m_image;
};
