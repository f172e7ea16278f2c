/*
 * Builds the Incoterms button and sheet and the radius sheet with its preset buttons. All of them
 * read the selection from the host's FeedState and write it back there or through the host. A
 * change follows one order: store the value, redraw the sheet, announce the change and filter the
 * products, though the Incoterms sheet announces before it redraws. Buttons listen to the state's
 * changed signal; the sheets are redrawn by their own handlers. Distances are kept in kilometres
 * and converted only for display.
 */
#include "feed/delivery_term_sheets.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QVBoxLayout>

#include "feed/filter_choice_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/nuvex_value_slider.h"
#include "l10n/app_localizations.h"
#include "feed/values/feed_host.h"
#include "toolkit/haptics.h"
#include "toolkit/scheduling.h"
#include "toolkit/text_scale.h"

namespace {

constexpr double kmToMiles = 0.621371;

QLabel* textLabel(const QString& text, qreal size, int weight, qreal opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // Only the strength is stored here; the colour itself is set by applyInk(), which has to run
    // after the labels exist and again whenever the theme changes.
    label->setProperty("inkOpacity", opacity);
    return label;
}

// Labels take the ink of the theme the sheet is drawn in, at their own strength.
void applyInk(QWidget* root) {
    // Searches at every depth below the root. A label without a stored strength gets the full ink.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const qreal opacity = label->property("inkOpacity").isValid() ? label->property("inkOpacity").toDouble() : 1.0;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, NuvexTheme::withOpacity(NuvexTheme::textColor(label), opacity));
        label->setPalette(palette);
    }
}

// Wide enough for the label in the button's own type (13 px, semi-bold) and its padding.
qreal fittedWidth(const QWidget* button, const QString& label, qreal minimum) {
    const QFont font = toolkit::scaledFont(button, toolkit::TextStyle{13, 600, -0.2});
    // Rounds the text width up so a fraction of a pixel cannot clip it, then adds 40 for both
    // sides together: text of 52.3 becomes 53 + 40 = 93, which beats a minimum of 88. The font
    // must match the one the button draws with.
    return std::max(minimum, std::ceil(QFontMetricsF(font).horizontalAdvance(label)) + 40);
}

const QObject* l10nContext(const FeedHost* host, const QObject* fallback) {
    return host && host->languageContext() ? host->languageContext() : fallback;
}

}  // namespace

namespace feed_filter_text {

QString incotermsButtonLabel(int chosen) {
    // Gives "Incoterms" for none, "Incoterm (1)" for one and "Incoterms (3)" for three.
    if (chosen <= 0)
        return QStringLiteral("Incoterms");
    return QStringLiteral("Incoterm%1 (%2)").arg(chosen >= 2 ? QStringLiteral("s") : QString()).arg(chosen);
}

int shownDistance(double km, const QString& unit) {
    // Cuts the fraction off instead of rounding: 25 km is 15.53 miles and shows as 15. Any unit
    // other than exactly "miles" is treated as kilometres.
    return int(std::trunc(unit == QLatin1String("miles") ? km * kmToMiles : km));
}

QString presetLabel(int km, const QString& unit) {
    // The preset itself stays a kilometre value; only its text is converted, so 100 reads "100km"
    // or "62mi".
    if (unit == QLatin1String("miles"))
        return QString::number(shownDistance(km, unit)) + QStringLiteral("mi");
    return QString::number(km) + QStringLiteral("km");
}

}  // namespace feed_filter_text

// ---------------------------------------------------------------------------------------------

IncotermsButton::IncotermsButton(FeedHost* host, bool dark, QWidget* parent)
    : NuvexButton(NuvexButtonParams{}, parent), m_host(host), m_dark(dark) {
    setObjectName(QStringLiteral("incotermsButton"));
    if (m_host)
        connect(&m_host->feedState(), &feed::FeedState::changed, this, &IncotermsButton::refresh);
    // The base class was given default parameters, so the label, size and tap handler come from
    // this first call.
    refresh();
}

NuvexButtonParams IncotermsButton::paramsFor(int chosen) const {
    NuvexButtonParams params;
    params.label = feed_filter_text::incotermsButtonLabel(chosen);
    params.onPressed = [s = m_host, dark = m_dark] {
        // Copies first: a redraw during the call may give the button new parameters.
        const FeedHostRef host = s;
        const bool isDark = dark;
        toolkit::Haptics::lightImpact();
        if (host)
            host->showIncotermsModal(isDark);
    };
    // Secondary style while nothing is chosen; an active filter gives the button its primary look.
    params.isSecondary = chosen == 0;
    params.width = fittedWidth(this, params.label, 88);
    params.height = 44;
    return params;
}

void IncotermsButton::refresh() {
    const int chosen = m_host ? int(m_host->feedState().selectedIncoterms.size()) : 0;
    const NuvexButtonParams next = paramsFor(chosen);
    // Replaces the parameters only when something visible differs. The tap handler needs no
    // comparison, as it holds just the host and the dark flag given at construction. The width is
    // compared separately because a change in text scale can alter it under the same label.
    if (next.label != params().label || next.isSecondary != params().isSecondary || next.width != params().width)
        setParams(next);
}

// ---------------------------------------------------------------------------------------------

IncotermsSheet::IncotermsSheet(FeedHost* host, QStringList available, QWidget* parent)
    : QWidget(parent), m_host(host), m_available(std::move(available)) {
    setObjectName(QStringLiteral("incotermsSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(6);
    column->addWidget(textLabel(QStringLiteral("Incoterms"), 22, 800, 1.0, this));
    column->addWidget(textLabel(AppLocalizations::of(this).t(QStringLiteral("filter_products_by_delivery_terms")), 13, 500, 0.55, this));
    column->addSpacing(14);

    // The offered terms are fixed when the sheet is built, so the choice between the message and
    // the chips is made once, here.
    if (m_available.isEmpty()) {
        m_empty = textLabel(AppLocalizations::of(this).t(QStringLiteral("no_incoterms_in_results")), 14, 500, 0.5, this);
        m_empty->setObjectName(QStringLiteral("incotermsEmpty"));
        column->addWidget(m_empty);
    } else {
        auto* chipRow = new QWidget(this);
        auto* wrap = new WrapRowLayout(10, 10, false, chipRow);
        for (const QString& term : std::as_const(m_available)) {
            auto* chip = new FilterChoiceTile({.shape = FilterChoiceTile::Shape::Chip,
                                               .emoji = {},
                                               .label = term,
                                               .marked = false,
                                               .showsCross = false,
                                               .onTap = {}},
                                              chipRow);
            chip->setObjectName(QStringLiteral("incotermChip"));
            // The choice is read as the chip was drawn, before the work runs after the tap.
            connect(chip, &toolkit::InteractiveWidget::tapped, this, [this, chip, term] {
                // Passing the mark along makes the tap do what the user saw: a chip shown as
                // chosen is removed, even if the selection changes before the scheduled call runs.
                const bool wasChosen = chip->isMarked();
                toolkit::Haptics::lightImpact();
                toolkit::scheduleAfterPointerUpdate(this, [this, term, wasChosen] { toggle(term, wasChosen); });
            });
            wrap->addWidget(chip);
            m_chips.append(chip);
        }
        column->addWidget(chipRow);
    }
    column->addSpacing(16);

    const AppLocalizations& l10n = AppLocalizations::of(l10nContext(m_host.get(), this));
    m_clear = new NuvexButton({.label = l10n.clearFilter(),
                               .onPressed =
                                   [this] {
                                       toolkit::Haptics::lightImpact();
                                       clearChoice();
                                   },
                               .backgroundColor = std::nullopt,
                               .foregroundColor = std::nullopt,
                               .icon = {},
                               .isLoading = false,
                               .isDestructive = false,
                               .isSecondary = true,
                               .width = NuvexButton::unboundedWidth,
                               .height = 48},
                              this);
    m_clear->setObjectName(QStringLiteral("incotermsClear"));
    column->addWidget(m_clear);
    column->addStretch(1);
    // The colours are written into each label's palette, so a new theme reaches them only by
    // writing them again.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { applyInk(this); });
    redraw();
}

FilterChoiceTile* IncotermsSheet::chip(const QString& term) const {
    // The label can serve as the key because a chip shows the term itself, untranslated.
    for (FilterChoiceTile* c : m_chips)
        if (c->label() == term)
            return c;
    return nullptr;
}

void IncotermsSheet::redraw() {
    if (!m_host)
        return;
    for (FilterChoiceTile* c : std::as_const(m_chips))
        c->setMarked(m_host->feedState().selectedIncoterms.contains(c->label()));
    // Looks at the whole selection, not at the chips: a chosen term that is not among the offered
    // ones has no chip, yet it still filters and can be cleared here.
    m_clear->setVisible(!m_host->feedState().selectedIncoterms.isEmpty());
    applyInk(this);
}

void IncotermsSheet::toggle(const QString& term, bool wasChosen) {
    if (!m_host)
        return;
    // Follows the mark read at the tap rather than asking the state again.
    if (wasChosen)
        m_host->feedState().selectedIncoterms.remove(term);
    else
        m_host->feedState().selectedIncoterms.insert(term);
    m_host->feedState().notifyChanged();
    redraw();
    m_host->filterProducts();
}

void IncotermsSheet::clearChoice() {
    if (!m_host)
        return;
    // Removes the terms without a chip as well, since the whole set is emptied.
    m_host->feedState().selectedIncoterms.clear();
    m_host->feedState().notifyChanged();
    redraw();
    m_host->filterProducts();
}

// ---------------------------------------------------------------------------------------------

RadiusPresetButton::RadiusPresetButton(FeedHost* host, int km, std::function<void()> redrawSheet, QWidget* parent)
    : NuvexButton(NuvexButtonParams{}, parent), m_host(host), m_km(km), m_redrawSheet(std::move(redrawSheet)) {
    setObjectName(QStringLiteral("radiusPreset%1").arg(km));
    if (m_host)
        connect(&m_host->feedState(), &feed::FeedState::changed, this, &RadiusPresetButton::refresh);
    refresh();
}

NuvexButtonParams RadiusPresetButton::paramsFor() const {
    NuvexButtonParams params;
    // Without a host, 50 km is assumed, which makes the 50 preset look chosen.
    const double radius = m_host ? m_host->feedState().radiusKm : 50.0;
    // The same class serves the numbered presets and the "all" button; a value of at least
    // everywhere selects the latter, which counts as chosen for any radius from that limit up.
    if (m_km >= everywhere) {
        params.label = AppLocalizations::of(l10nContext(m_host.get(), this)).all();
        params.isSecondary = radius < everywhere;
    } else {
        params.label = feed_filter_text::presetLabel(m_km, m_host ? m_host->resolveDistanceUnit() : QStringLiteral("km"));
        // Compares whole kilometres, because the slider can leave a fraction: 25.7 still marks the
        // 25 preset, while 24.9 marks none.
        params.isSecondary = int(std::trunc(radius)) != m_km;
    }
    params.onPressed = [this] {
        // The redraws below give this button new parameters, which replaces this very closure:
        // take what it holds first and touch only the copies afterwards.
        const FeedHostRef host = m_host;
        const int km = m_km;
        const std::function<void()> redrawSheet = m_redrawSheet;
        if (!host)
            return;
        // The radius has to be stored before the sheet is redrawn, since the redraw reads it back
        // from the state.
        host->setRadiusKm(km);
        if (redrawSheet)
            redrawSheet();
        // Checked again because the redraw runs outside code, after which the host may be gone;
        // the same holds after the notification.
        if (!host)
            return;
        host->feedState().notifyChanged();
        if (host)
            host->filterProducts();
        // Uses no member, so it is fine to run even after this closure has been replaced.
        toolkit::Haptics::selectionClick();
    };
    params.width = fittedWidth(this, params.label, 76);
    params.height = 48;
    return params;
}

void RadiusPresetButton::refresh() {
    const NuvexButtonParams next = paramsFor();
    // A missing tap handler marks the first call, when the parameters must be set whatever the
    // other comparisons say. A switch of distance unit shows up as a different label.
    if (next.label != params().label || next.isSecondary != params().isSecondary || !params().onPressed ||
        next.width != params().width)
        setParams(next);
}

// ---------------------------------------------------------------------------------------------

RadiusSheet::RadiusSheet(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("radiusSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(4);
    // Created empty; redraw() at the end of the constructor fills in the number and the caption.
    m_value = textLabel({}, 56, 800, 1.0, this);
    m_value->setObjectName(QStringLiteral("radiusValue"));
    column->addWidget(m_value);
    m_caption = textLabel({}, 14, 500, 0.55, this);
    m_caption->setObjectName(QStringLiteral("radiusCaption"));
    column->addWidget(m_caption);
    column->addSpacing(16);
    m_slider = new NuvexValueSlider(
        sliderMaxKm, [this](qreal km) { onSlider(km); }, sliderMinKm, sliderMaxKm, this);
    m_slider->setObjectName(QStringLiteral("radiusSlider"));
    column->addWidget(m_slider);
    column->addSpacing(16);

    auto* presetRow = new QWidget(this);
    auto* wrap = new WrapRowLayout(16, 8, true, presetRow);
    // The presets keep copies of this function and a running tap holds another, so it may be
    // called after the sheet is destroyed; the guarded pointer then turns it into a no-op.
    const auto redraw = [guard = QPointer<RadiusSheet>(this)] {
        if (guard)
            guard->redraw();
    };
    for (int km : {5, 25, 50, 100}) {
        auto* preset = new RadiusPresetButton(m_host.get(), km, redraw, presetRow);
        wrap->addWidget(preset);
        m_presets.append(preset);
    }
    auto* all = new RadiusPresetButton(m_host.get(), RadiusPresetButton::everywhere, redraw, presetRow);
    // Overrides the name the preset's constructor built from its number.
    all->setObjectName(QStringLiteral("radiusAll"));
    wrap->addWidget(all);
    m_presets.append(all);
    column->addWidget(presetRow);
    column->addStretch(1);
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { applyInk(this); });
    redraw();
}

QString RadiusSheet::valueText() const {
    return m_value->text();
}

QString RadiusSheet::captionText() const {
    return m_caption->text();
}

// Shows the stored radius in the number, the caption, the slider and the presets. The slider works
// in kilometres whatever the unit: at 25 km with "miles" the number reads 15 while the slider
// stands at 25.
void RadiusSheet::redraw() {
    if (!m_host)
        return;
    const double radius = m_host->feedState().radiusKm;
    const QString unit = m_host->resolveDistanceUnit();
    const bool everywhere = radius >= RadiusPresetButton::everywhere;
    m_value->setText(everywhere ? QStringLiteral("\u221E") : QString::number(feed_filter_text::shownDistance(radius, unit)));
    const AppLocalizations& l10n = AppLocalizations::of(l10nContext(m_host.get(), this));
    m_caption->setText(everywhere ? l10n.radiusEverywhere() : unit == QLatin1String("miles") ? l10n.miles() : l10n.kilometers());
    // An unlimited radius has no place on the scale, so the knob rests at the upper end.
    m_slider->setValue(everywhere ? sliderMaxKm : radius);
    // Called directly, because a new language or distance unit need not come with a changed signal
    // from the feed state.
    for (RadiusPresetButton* preset : std::as_const(m_presets))
        preset->refresh();
    applyInk(this);
}

// A new language reaches a sheet left open in its tab: the caption and the presets are said anew.
void RadiusSheet::changeEvent(QEvent* event) {
    // The base class handles every event first; only a language change needs more.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        redraw();
}

void RadiusSheet::onSlider(qreal km) {
    if (!m_host)
        return;
    // Redrawing straight after storing keeps the number and the presets in step with the knob
    // before listeners are told and the products are filtered.
    m_host->setRadiusKm(km);
    redraw();
    m_host->feedState().notifyChanged();
    m_host->filterProducts();
}
