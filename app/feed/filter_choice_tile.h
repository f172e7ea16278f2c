#pragma once

#include <functional>

#include "kit/wrap_row_layout.h"
#include "toolkit/animation.h"
#include "toolkit/interactive_widget.h"

// A choice of the feed's filter sheets: a tile (emoji above a two-line label, as the category grid
// uses) or a chip (emoji, label and an optional cross on one line). A marked choice is filled with
// the ink colour and its label drawn bold in the background colour; the marking animates.
class FilterChoiceTile : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    enum class Shape { Tile, Chip };
    static constexpr int markAnimationMs = 180;
    static constexpr int tileHeight = 88;
    static constexpr int chipHeight = 36;

    struct Params {
        Shape shape = Shape::Chip;
        QString emoji{};
        QString label{};
        bool marked = false;
        bool showsCross = false;
        // Runs after the tap has been handled (after a light haptic), while the choice lives;
        // none: the owner listens to tapped().
        std::function<void()> onTap{};
    };

    explicit FilterChoiceTile(Params params, QWidget* parent = nullptr);

    QString label() const { return m_params.label; }
    QString emoji() const { return m_params.emoji; }
    bool isMarked() const { return m_params.marked; }
    void setMarked(bool marked);
    // The marking as drawn, 0 (plain) to 1 (marked).
    qreal markProgress() const { return m_mark.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A chip's label as drawn at its present width (ellipsised only when the chip lacks room).
    QString shownLabel() const;

protected:
    void paintEvent(QPaintEvent*) override;
    // Measured again where it is shown: a chip built before its sheet reached the panel took the
    // text size of elsewhere.
    void showEvent(QShowEvent*) override;
    void onTap() override;
    void onHoverChanged(bool) override { update(); }
    void onPressChanged(bool) override { update(); }

private:
    QFont labelFont(bool bold) const;
    QFont emojiFont() const;
    qreal labelWidth() const;

    Params m_params;
    toolkit::AnimatedValue<qreal> m_mark;
};

