// The net terms sheet: its frame, step indicator, overview and business form pages and the
// country selector. The review page and the registry check are in net_terms_review.cpp.

#include "net_terms/net_terms_sheet.h"
#include "l10n/language_names.h"

#include <algorithm>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "kit/checkout_ui.h"
#include "net_terms/net_terms_ui.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "net_terms/values/net_terms_requests.h"
#include "toolkit/animation.h"
#include "services/api_service.h"
#include "utils/phone_taxid_formatters.h"

using namespace checkout_ui;

namespace {

// Three steps: done ones carry a check mark, the current one its number, later ones are faint.
// Fill, border and line colours move from the previous page's over 250 ms.
class StepIndicator : public QWidget {
public:
    // With equal pages m_t keeps its default of 1 and the indicator is drawn in its final state at
    // once. With different pages it starts at 0, showing the old page's colours, and the animation
    // carries it to 1.
    StepIndicator(int previous, int current, bool dark, QWidget* parent)
        : QWidget(parent), m_previous(previous), m_current(current), m_dark(dark) {
        setObjectName(QStringLiteral("netTermsStepIndicator"));
        setFixedHeight(36);
        if (previous != current) {
            m_t = 0;
            // Each rebuild of the sheet discards the indicator, possibly in the middle of its
            // animation, so the callback checks that the widget still exists.
            QPointer<StepIndicator> self(this);
            toolkit::animate(this, 250, toolkit::curves::easeInOutCubic(), [self](qreal t) {
                if (!self)
                    return;
                self->m_t = t;
                self->update();
            });
        }
    }
    int current() const { return m_current; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor main = ink(m_dark);
        const QColor back = m_dark ? QColor(Qt::black) : QColor(Qt::white);
        const QColor faint = NuvexTheme::withOpacity(main, 0.25);
        // The main colour with zero alpha, not a plain transparent: mixing then changes the
        // opacity alone and the circle fades in without passing through another hue.
        const QColor clear = NuvexTheme::withOpacity(main, 0);
        const qreal column = width() / 3.0;
        const qreal d = 28;
        for (int i = 0; i < 3; ++i) {
            // The circle is 1.5 smaller than d and shifted by half of that, so the 1.5 wide
            // outline stays inside the 28 pixels. At a width of 360 each column is 120, and the
            // first circle runs from 0.75 to 27.25.
            const QRectF circle(i * column + 0.75, (height() - d) / 2, d - 1.5, d - 1.5);
            const bool done = i < m_current, now = i == m_current;
            // The old state is worked out from m_previous just as the new one is from m_current.
            // Going from page 0 to 1, circle 1 was not reached and is now current, so its fill
            // goes from clear to main, while circle 0 was already filled and keeps its colour.
            const bool wasReached = i <= m_previous, wasDone = i < m_previous;
            // Only the first two circles have a line to a successor. In the example of 120 wide
            // columns it starts at 33.25 and is 80 long, ending at 113.25, shortly before the next
            // circle at 120.75.
            if (i < 2) {
                p.setPen(Qt::NoPen);
                p.setBrush(mix(wasDone ? main : faint, done ? main : faint));
                p.drawRect(QRectF(circle.right() + 6, height() / 2.0 - 0.75, column - d - 12, 1.5));
            }
            p.setPen(QPen(mix(wasReached ? main : faint, done || now ? main : faint), 1.5));
            p.setBrush(mix(wasReached ? main : clear, done || now ? main : clear));
            p.drawEllipse(circle);
            // Mark and number switch at once and do not take part in the colour change. Both are
            // drawn in the background colour on a filled circle; the number of a later step is
            // faint, as its circle has no fill.
            if (done) {
                toolkit::Glyph(toolkit::Glyph::Check).paint(p, circle, 14, back);
                continue;
            }
            p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{13, 700, {}}));
            p.setPen(now ? back : faint);
            p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
        }
    }

private:
    // Moves each channel, alpha included, in a straight line from one colour to the other. With
    // m_t at 0.5, an alpha going from 0.25 to 1 is 0.625. At 0 the result is from, at 1 it is to.
    QColor mix(const QColor& from, const QColor& to) const {
        const qreal t = m_t;
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
                                float(from.blueF() + (to.blueF() - from.blueF()) * t),
                                float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
    }

    int m_previous, m_current;
    bool m_dark;
    // The default is the finished state, so an indicator that does not animate is painted right
    // from its first frame.
    qreal m_t = 1;
};

// Rounded bar of the usage fraction.
class UsageBar : public QWidget {
public:
    UsageBar(double fraction, const QColor& color, bool dark, QWidget* parent)
        : QWidget(parent), m_fraction(fraction), m_color(color), m_dark(dark) {
        setObjectName(QStringLiteral("netTermsUsageBar"));
        setProperty("fillColor", color);
        setFixedHeight(6);
    }
    double fraction() const { return m_fraction; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(ink(m_dark), 0.1));
        p.drawRoundedRect(rect(), 3, 3);
        // Without usage only the pale track is drawn; a fill of no width is skipped.
        if (m_fraction <= 0)
            return;
        p.setBrush(m_color);
        // The fill is the fraction of the widget's width: 0.5 of 300 pixels is 150. The fraction
        // is not limited here, so anything above 1 would look the same as a full bar. The radius
        // of 3 is half the fixed height and gives round ends.
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 3, 3);
    }

private:
    double m_fraction;
    QColor m_color;
    bool m_dark;
};

// The label takes the spare width and may wrap, while the value stays on one line at the right
// edge, so amounts and dates are not broken. The object name goes to the value label, not to the
// row.
QWidget* overviewRow(const QString& labelText, const QString& value, const QColor& labelColor, const QColor& valueColor,
                     bool valueBold, const QString& objectName) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(label(labelText, 14, 500, labelColor, box), 1);
    QLabel* v = label(value, 14, valueBold ? 700 : 500, valueColor, box);
    v->setObjectName(objectName);
    v->setWordWrap(false);
    row->addWidget(v);
    return box;
}

QWidget* howItWorksStep(const toolkit::Glyph& glyph, const QString& stepLabel, const QString& text, const QColor& main,
                        const QColor& muted) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* circle = new QWidget(box);
    circle->setFixedSize(36, 36);
    circle->setObjectName(QStringLiteral("howItWorksIcon"));
    circle->setAttribute(Qt::WA_StyledBackground, true);
    // HexArgb keeps the alpha in the colour's name; the default format would drop it and paint the
    // circle opaque. Black at 0.08 becomes #14000000. The id selector limits the rule to the
    // circle, so the icon inside it is not given a background too, and the radius of 18 is half of
    // its 36 pixels.
    circle->setStyleSheet(QStringLiteral("#howItWorksIcon { background: %1; border-radius: 18px; }")
                              .arg(NuvexTheme::withOpacity(main, 0.08).name(QColor::HexArgb)));
    // Margins of 8 on both sides of the 20 pixel icon add up to the fixed size of 36. A different
    // icon size needs other margins to stay centred.
    auto* c = new QVBoxLayout(circle);
    c->setContentsMargins(8, 8, 8, 8);
    c->addWidget(new NuvexIcon(glyph, 20, main, circle));
    row->addWidget(circle, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* l = label(stepLabel, 14, 700, main, box);
    l->setObjectName(QStringLiteral("howItWorksLabel"));
    texts->addWidget(l);
    QLabel* t = label(text, 13, 400, muted, box);
    t->setObjectName(QStringLiteral("howItWorksText"));
    texts->addWidget(t);
    row->addLayout(texts, 1);
    return box;
}

QWidget* lateFeeRow(const QString& day, const QString& text, const QString& value, const QColor& accent, const QColor& textColor) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("lateFeeRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(8);
    QLabel* d = label(day, 13, 700, accent, box);
    d->setObjectName(QStringLiteral("lateFeeDay"));
    // A fixed width for the day column lets the texts of the separate rows start at the same
    // place, although each row has a layout of its own.
    d->setFixedWidth(58);
    row->addWidget(d);
    row->addWidget(label(text, 13, 500, textColor, box), 1);
    QLabel* v = label(value, 13, 700, accent, box);
    v->setObjectName(QStringLiteral("lateFeeValue"));
    v->setWordWrap(false);
    row->addWidget(v);
    return box;
}

QWidget* sectionLabel(const toolkit::Glyph& glyph, const QString& name, bool dark) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 12, 0, 6);
    row->setSpacing(6);
    row->addWidget(new NuvexIcon(glyph, 14, hint(dark), box));
    row->addWidget(label(l10n::upperCase(name, AppLocalizations::current().lang()), 12, 700, hint(dark), box), 1);
    return box;
}

QWidget* sectionCard(QWidget* content, bool dark) {
    return netterms_ui::tintedBox(content, ink(dark), dark, 0.04, QStringLiteral("netTermsSectionCard"));
}

}  // namespace

// The layout has to exist before build(), which adds the content to it. The sheet is shown with
// empty or typed fields first; prefillFromAccount() then runs up to its first wait and finishes
// later, and its returned task is not kept.
NetPaymentSheetContentState::NetPaymentSheetContentState(NetPaymentSheetContent params, QWidget* parent)
    : QWidget(parent), m_p(std::move(params)) {
    setObjectName(QStringLiteral("netPaymentSheet"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    build();
    prefillFromAccount();
}

// Fetches the registered business and fills the form from it, then opens the review if nothing is
// missing. Since nobody awaits this task, a failed request is caught inside and simply ends the
// prefill.
QCoro::Task<void> NetPaymentSheetContentState::prefillFromAccount() {
    QPointer<NetPaymentSheetContentState> self(this);
    const QList<NuvexTextController*> fields{m_p.businessNameController, m_p.taxIdController,   m_p.businessEmailController,
                                             m_p.businessPhoneController, m_p.streetController, m_p.houseNumberController,
                                             m_p.postalCodeController,    m_p.cityController,   m_p.countryController};
    // What was typed in this checkout stays as it is.
    for (NuvexTextController* c : fields)
        if (!c || !c->text().isEmpty())
            co_return;
    netterms::RegisteredBusiness business;
    try {
        business = co_await netterms::fetchRegisteredBusiness();
    } catch (const std::exception&) {
        co_return;   // nothing known: the form stays empty for the user to fill
    }
    // The request may outlast the sheet, so existence is tested before any member is read.
    if (!self || m_closed)
        co_return;
    if (business.isEmpty())
        co_return;
    // Fields are tested once more because the user may have typed while the request was running;
    // such text wins over the stored value. Empty stored values are skipped, and shape, where
    // given, lays the value out the way the form's own formatter would.
    const auto take = [](NuvexTextController* c, const QString& value, const std::function<QString(QString)>& shape = {}) {
        if (c && c->text().isEmpty() && !value.isEmpty())
            c->setText(shape ? shape(value) : value);
    };
    // A country the form does not list is left for the user to pick.
    const QString& country = business.country;
    // The stored country may be a name or a code in any letter case: "de" and "GERMANY" would both
    // match an entry with code DE and name Germany. The list's own spelling goes into the field,
    // since the country selector finds the chosen row by exact name.
    for (const netterms::FormCountry& known : netterms::formCountries())
        if (known.name.compare(country, Qt::CaseInsensitive) == 0 || known.code.compare(country, Qt::CaseInsensitive) == 0) {
            if (m_p.countryController->text().isEmpty())
                m_p.countryController->setText(known.name);
            break;
        }
    // Read from the field and not from the stored business, and only after the country was filled
    // in. If the user picked a country during the request, the tax number is laid out for that
    // one.
    const QString code = netterms::formCountryCode(m_p.countryController->text());
    take(m_p.businessNameController, business.businessName);
    take(m_p.taxIdController, business.taxId, [code](QString v) { return TaxIdFormatter::format(code, v); });
    take(m_p.businessEmailController, business.email);
    take(m_p.businessPhoneController, business.phone, [](QString v) { return PhoneNumberFormatter::format(v); });
    take(m_p.streetController, business.street);
    take(m_p.houseNumberController, business.houseNumber);
    take(m_p.postalCodeController, business.postalCode);
    take(m_p.cityController, business.city);
    // A stored settlement type is only a default: a choice already made in this sheet is kept.
    if (business.settlementType && !settlementType)
        settlementType = business.settlementType;
    // A known business whose details are all on file is not asked again: it opens on the review,
    // one press from the order, the form still one link away.
    const bool complete = std::all_of(fields.begin(), fields.end(), [](NuvexTextController* c) { return !c->text().isEmpty(); });
    // The D-U-N-S number is not among the fields, so its absence does not count as incomplete. The
    // jump is made only from the first page; a user who has moved on meanwhile is left where they
    // are.
    if (complete && currentPage == 0) {
        knownCustomer = true;
        // Set directly and not through goToPage(), so the review appears without a slide. The
        // build() below shows it.
        currentPage = 2;
    }
    // Needed even when the page stays the same: the country tile, the tax number's formatter and
    // the review rows are read from the controllers only while building.
    build();
}

NetPaymentSheetContentState::~NetPaymentSheetContentState() { dispose(); }

// Marks the sheet as closed and deletes nothing. The coroutines test the mark after each wait and
// stop there. The destructor calls this too, so it has to stay harmless when run twice.
void NetPaymentSheetContentState::dispose() { m_closed = true; }

// Counts full days of 24 hours from the present moment and keeps the date: 30 days are 2,592,000
// seconds. It is worked out anew on each call, so a sheet rebuilt after midnight shows the
// following day.
QString NetPaymentSheetContentState::dueDateText() const {
    return netterms::sheetDateText(QDateTime::currentDateTime().addSecs(qint64(termDays()) * 24 * 3600).date());
}

// Index 0 is the overview, 1 the form and 2 the review, in the order build() adds them. The result
// is null before the first build or for an index outside that range, and the pointer is only good
// until the next build().
QWidget* NetPaymentSheetContentState::page(int index) const { return m_pages ? m_pages->widget(index) : nullptr; }

// Only the 30 and 60 day terms ask for ACH or SEPA. For other payment types the review shows no
// choice, and settlementType may reach the submission unset.
bool NetPaymentSheetContentState::needsSettlementChoice() const {
    return m_p.paymentType == QLatin1String("payment_30_days") || m_p.paymentType == QLatin1String("payment_60_days");
}

// Rebuilds the sheet on the given page, with a sideways slide if the page changes while visible. A
// target outside 0 to 2 is ignored; the current page as target only rebuilds.
void NetPaymentSheetContentState::goToPage(int target) {
    if (target < 0 || target > 2)
        return;
    const bool forward = target > currentPage;
    QPixmap before;
    QRect area;
    // The picture and its place must be taken before build(), which replaces m_pages. An invisible
    // sheet gives no picture, and the page then changes without a slide.
    if (m_pages && m_pages->isVisible() && target != currentPage) {
        before = m_pages->grab();
        area = m_pages->geometry();
    }
    currentPage = target;
    build();
    if (before.isNull() || !m_pages || !m_content)
        return;
    // The pages slide sideways: a picture of the old page moves out over the new one.
    m_root->activate();
    m_content->layout()->activate();
    auto* outgoing = new QLabel(m_content);
    outgoing->setPixmap(before);
    // The picture lies over the new page, so without this it would swallow clicks until the slide
    // ends.
    outgoing->setAttribute(Qt::WA_TransparentForMouseEvents);
    outgoing->setAutoFillBackground(true);
    outgoing->setGeometry(area);
    outgoing->show();
    outgoing->raise();
    // Another build() during the slide discards m_content together with this label, so the
    // animation holds a guarded pointer.
    QPointer<QLabel> out(outgoing);
    const QPoint origin = area.topLeft();
    const int w = area.width();
    toolkit::animate(outgoing, pageMoveMs, toolkit::curves::easeInOutCubic(), [out, origin, w, forward](qreal t) {
        if (!out)
            return;
        // Forward moves the old page to the left, back moves it to the right. With a width of 400
        // and t at 0.5 it stands 200 pixels off its origin; at 1 it has left the area and is
        // deleted.
        out->move(origin + QPoint(int((forward ? -w : w) * t), 0));
        if (t >= 1.0)
            out->deleteLater();
    });
}

// Replaces the whole content with newly built pages. Callers set currentPage, settlementType and
// the verify state first and call this afterwards. Typed text survives because it lives in the
// controllers, but scroll positions and pointers to the old widgets do not.
void NetPaymentSheetContentState::build() {
    // The figures as they stand now (the usage may have loaded since the sheet opened), so the
    // fee shown is the fee the order run computes.
    if (m_p.refreshFigures)
        m_p.refreshFigures(m_p);
    // Calls often come from the press handler of a button inside the old content. Deleting it at
    // once would destroy that button while its handler is still running, so it is hidden now and
    // deleted from the event loop.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    column->addWidget(buildStepIndicator());
    m_pages = new QStackedWidget(m_content);
    m_pages->setObjectName(QStringLiteral("netTermsPages"));
    // All three pages are built each time, including the hidden ones, so the order of these calls
    // fixes the indices that goToPage() and page() use. The current index can be set only after
    // the pages are there.
    m_pages->addWidget(buildOverviewPage());
    m_pages->addWidget(buildBusinessFormPage());
    m_pages->addWidget(buildReviewPage());
    m_pages->setCurrentIndex(currentPage);
    column->addWidget(m_pages, 1);
    m_root->addWidget(m_content);
    // A child created under a parent that is already visible stays hidden until it is shown, which
    // is the case for every rebuild of an open sheet.
    m_content->show();
}

// Hands the page of the last build to the new indicator and then remembers the current one. Going
// from 0 to 1 animates once; a further build on page 1 gets 1 and 1 and stands still.
QWidget* NetPaymentSheetContentState::buildStepIndicator() {
    const int previous = m_indicatorFrom;
    m_indicatorFrom = currentPage;
    return new StepIndicator(previous, currentPage, m_p.isDark, nullptr);
}

QWidget* NetPaymentSheetContentState::buildOverviewPage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_p.isDark;
    const QColor main = ink(dark), muted = hint(dark);
    const int n = termDays();
    // Worked out once for the page, so the summary row and the "pay by" step name the same date.
    const QString due = dueDateText();
    auto* pageBox = new QWidget;
    pageBox->setObjectName(QStringLiteral("netTermsOverview"));
    auto* outer = new QVBoxLayout(pageBox);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(10);
    QLabel* title = label(m_p.title, 26, 800, main, inner);
    title->setObjectName(QStringLiteral("netTermsTitle"));
    column->addWidget(title);
    column->addWidget(label(m_p.subtitle, 14, 400, muted, inner));

    auto* summary = new QWidget;
    auto* s = new QVBoxLayout(summary);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(0);
    s->addWidget(overviewRow(l10n.orderTotal(), m_p.formatCurrency(m_p.orderTotal), muted, main, true,
                             QStringLiteral("netTermsOrderTotal")));
    s->addWidget(overviewRow(l10n.paymentDue(), due, muted, main, true, QStringLiteral("netTermsDueDate")));
    // The fee row exists only for an order over the limit. Its percentage is printed without
    // decimals, so 5.0 reads as 5.
    if (m_p.isOverLimit)
        s->addWidget(overviewRow(l10n.overLimitFeePercent(QString::number(m_p.overLimitFeePercent, 'f', 0)),
                                 QStringLiteral("+") + m_p.formatCurrency(m_p.overLimitFee), muted, orange(), true,
                                 QStringLiteral("netTermsOverLimitFee")));
    column->addWidget(sectionCard(summary, dark));

    auto* credit = new QWidget;
    auto* c = new QVBoxLayout(credit);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(label(l10n.creditLimit(), 14, 700, main, credit), 1);
    // Past the limit the figure is what the account is over it by, not a negative "available".
    QLabel* available = label(m_p.remainingLimit.isNegative() ? l10n.amountOverLimit(m_p.formatCurrency(-m_p.remainingLimit))
                                                     : m_p.formatCurrency(m_p.remainingLimit) + QLatin1Char(' ') + l10n.available(),
                              14, 600, m_p.remainingLimit.isNegative() ? orange() : main, credit);
    available->setObjectName(QStringLiteral("netTermsAvailable"));
    available->setWordWrap(false);
    head->addWidget(available);
    c->addLayout(head);
    const double fraction = netterms::usageFraction(m_p.weeklyUsage, m_p.weeklyLimit);
    // The bar turns orange above four fifths of the limit: 0.8 exactly is still in the ink colour,
    // 0.81 is orange.
    c->addWidget(new UsageBar(fraction, fraction > 0.8 ? orange() : main, dark, credit));
    // The backend reports the usage of the current month.
    QLabel* used = label(m_p.usageKnown ? l10n.usageOfLimitThisMonth(m_p.formatCurrency(m_p.weeklyUsage), m_p.formatCurrency(m_p.weeklyLimit))
                                        : l10n.usageNotLoaded(),
                         12, 400, m_p.usageKnown ? muted : orange(), credit);
    used->setObjectName(QStringLiteral("netTermsUsed"));
    c->addWidget(used);
    column->addWidget(sectionCard(credit, dark));

    column->addWidget(label(l10n.howItWorks(), 16, 700, main, inner));
    column->addWidget(howItWorksStep(toolkit::Glyph(toolkit::Glyph::Cart), l10n.orderToday(),
                                     l10n.orderTodayStep(), main, muted));
    column->addWidget(howItWorksStep(netterms_ui::icon(netterms_ui::Icon::Document), l10n.invoiceIssued(),
                                     l10n.invoiceDueInDays(int(n)),
                                     main, muted));
    column->addWidget(howItWorksStep(icon(Icon::Seal), l10n.payBy(due),
                                     l10n.transferWithinPeriod(), main, muted));

    column->addWidget(label(l10n.latePaymentConsequences(), 16, 700, main, inner));
    auto* fees = new QWidget;
    auto* f = new QVBoxLayout(fees);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(0);
    // Days count from the order. With terms of 30 days the reminder is on day 30, and the other
    // two rows add their offsets to 30. In the fee text only %1 is replaced and the second percent
    // sign is printed, so a fee of 5 reads "+5%".
    f->addWidget(lateFeeRow(l10n.dayNumber(n), l10n.paymentReminder(),
                            QStringLiteral("+%1%").arg(netterms::firstReminderFeePercent), orange(), main));
    f->addWidget(netterms_ui::thinDivider(dark, fees));
    f->addWidget(lateFeeRow(l10n.dayNumber(n + netterms::suspensionOffsetDays), l10n.accountSuspended(),
                            QStringLiteral("+%1%").arg(netterms::suspensionFeePercent), netterms_ui::red(), main));
    f->addWidget(netterms_ui::thinDivider(dark, fees));
    f->addWidget(lateFeeRow(l10n.dayNumber(n + netterms::legalActionOffsetDays), l10n.legalAction(),
                            l10n.lawsuitFiled(), netterms_ui::darkRed(), main));
    column->addWidget(sectionCard(fees, dark));
    column->addStretch(1);
    outer->addWidget(scrollArea(inner, QStringLiteral("netTermsOverviewScroll")), 1);

    QLabel* agree = label(l10n.byContinuingYouAgreeToTheseTerms(), 12, 400, muted, pageBox);
    agree->setAlignment(Qt::AlignCenter);
    outer->addWidget(agree);
    // The overview has nothing to validate, so this goes straight to the form; the form's own
    // button does the checking.
    auto* next = new NuvexButton({.label = l10n.continueButton(), .onPressed = [this] { goToPage(1); },
                                  .width = NuvexButton::unboundedWidth, .height = 56},
                                 pageBox);
    next->setObjectName(QStringLiteral("netTermsOverviewContinue"));
    outer->addWidget(next);
    return pageBox;
}

// Builds the form around controllers owned outside the page, so a rebuild shows what was typed
// before. The country is read once at the start and decides the tax number's hint and format,
// which is why a change of country has to be followed by build().
QWidget* NetPaymentSheetContentState::buildBusinessFormPage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_p.isDark;
    const QColor main = ink(dark), muted = hint(dark);
    auto* pageBox = new QWidget;
    pageBox->setObjectName(QStringLiteral("netTermsBusinessForm"));
    auto* outer = new QVBoxLayout(pageBox);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* back = NuvexButton::icon(toolkit::Glyph(toolkit::Glyph::ArrowBack), [this] { goToPage(0); }, 36, true, pageBox);
    back->setAccessibleName(l10n.back());
    back->setObjectName(QStringLiteral("netTermsFormBack"));
    head->addWidget(back);
    head->addWidget(label(l10n.businessInformation(), 20, 700, main, pageBox), 1);
    outer->addLayout(head);

    // A shorthand for the fields below. It captures by reference and may be used only inside this
    // method; the formatters handed to it live on with the fields and therefore capture by value
    // or not at all.
    auto field = [&](NuvexTextController* c, const QString& lbl, const QString& hintText, const toolkit::Glyph& glyph,
                     std::optional<NuvexKeyboardType> keyboard, QList<NuvexInputFormatter> formatters, const QString& name) {
        return m_p.buildTextField(BusinessTextFieldArgs{.controller = c,
                                                        .label = lbl,
                                                        .hint = hintText,
                                                        .icon = glyph,
                                                        .isDark = dark,
                                                        .maxLines = 1,
                                                        .keyboardType = keyboard,
                                                        .inputFormatters = std::move(formatters),
                                                        .objectName = name});
    };
    const QString countryName = m_p.countryController->text();
    const QString taxCountry = netterms::formCountryCode(countryName);
    // Holds a copy of the country code from this build. It gets the text before and after the edit
    // and uses only the latter.
    const NuvexInputFormatter taxFormatter = [taxCountry](const QString&, const QString& after) {
        return TaxIdFormatter::format(taxCountry, after);
    };
    const NuvexInputFormatter phoneFormatter = [](const QString&, const QString& after) { return PhoneNumberFormatter::format(after); };

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);

    column->addWidget(sectionLabel(icon(Icon::Building), l10n.sectionCompany(), dark));
    {
        auto* box = new QWidget;
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(12);
        b->addWidget(field(m_p.businessNameController, l10n.businessName(), l10n.enterYourRegisteredBusinessName(),
                           icon(Icon::Building), std::nullopt, {}, QStringLiteral("netTermsBusinessName")));
        b->addWidget(field(m_p.taxIdController, l10n.taxIdEin(), netterms::taxIdHint(countryName),
                           netterms_ui::icon(netterms_ui::Icon::Document), NuvexKeyboardType::Text, {taxFormatter},
                           QStringLiteral("netTermsTaxId")));
        column->addWidget(sectionCard(box, dark));
    }
    column->addWidget(sectionLabel(toolkit::Glyph(toolkit::Glyph::Mail), l10n.sectionContact(), dark));
    {
        auto* box = new QWidget;
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(12);
        b->addWidget(field(m_p.businessEmailController, l10n.businessEmail(), QStringLiteral("accounts@acme-foods.example"),
                           toolkit::Glyph(toolkit::Glyph::Mail), NuvexKeyboardType::Email, {},
                           QStringLiteral("netTermsBusinessEmail")));
        b->addWidget(field(m_p.businessPhoneController, l10n.businessPhone(), QStringLiteral("+1 (555) 123-4567"),
                           toolkit::Glyph(toolkit::Glyph::Phone), NuvexKeyboardType::Phone, {phoneFormatter},
                           QStringLiteral("netTermsBusinessPhone")));
        column->addWidget(sectionCard(box, dark));
    }
    column->addWidget(sectionLabel(toolkit::Glyph(toolkit::Glyph::Pin), l10n.sectionAddress(), dark));
    {
        auto* box = new QWidget;
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(12);
        // One address field a row: side by side, the house number and postal code fields were
        // too narrow for their labels and hints in longer languages.
        b->addWidget(field(m_p.streetController, l10n.street(), l10n.enterStreetName(), toolkit::Glyph(toolkit::Glyph::Pin),
                           std::nullopt, {}, QStringLiteral("netTermsStreet")));
        b->addWidget(field(m_p.houseNumberController, l10n.houseNumber1(), l10n.enterHouseNumber(),
                           toolkit::Glyph(toolkit::Glyph::Pin), std::nullopt, {}, QStringLiteral("netTermsHouseNumber")));
        b->addWidget(field(m_p.postalCodeController, l10n.postalCode(), l10n.enterPostalCode(), toolkit::Glyph(toolkit::Glyph::Pin),
                           NuvexKeyboardType::Number, {}, QStringLiteral("netTermsPostalCode")));
        b->addWidget(field(m_p.cityController, l10n.city(), l10n.enterCity(), toolkit::Glyph(toolkit::Glyph::Pin), std::nullopt,
                           {}, QStringLiteral("netTermsCity")));
        b->addWidget(label(l10n.country(), 18, 600, main, box));
        // The country is picked from a list and cannot be typed, so the names compared and turned
        // into codes elsewhere come from the form's own countries. The tile shows the translated
        // name, while the controller keeps the untranslated one.
        auto* countryTile = NuvexListTile::navigation(toolkit::Glyph(toolkit::Glyph::Globe), [this] { showCountrySelector(); },
                                                      countryName.isEmpty() ? l10n.selectCountry() : netterms::shownCountryName(l10n, countryName));
        countryTile->setObjectName(QStringLiteral("netTermsCountryTile"));
        b->addWidget(countryTile);
        column->addWidget(sectionCard(box, dark));
    }
    column->addWidget(sectionLabel(icon(Icon::Shield), l10n.sectionVerification(), dark));
    {
        auto* box = new QWidget;
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(8);
        auto* headRow = new QHBoxLayout;
        headRow->addWidget(new NuvexIcon(icon(Icon::Shield), 22, main, box));
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(l10n.dunsLabel(), 15, 700, main, box));
        texts->addWidget(label(l10n.dunsSubtitle(), 12, 500, muted, box));
        headRow->addLayout(texts, 1);
        b->addLayout(headRow);
        // Keeps ASCII digits only and cuts after nine: "12-345-6789" becomes "123456789", and a
        // tenth digit is dropped. The test against 128 is needed because isDigit() also accepts
        // the digits of other scripts.
        const NuvexInputFormatter nineDigits = [](const QString&, const QString& after) {
            QString digits;
            for (QChar ch : after)
                if (ch.isDigit() && ch.unicode() < 128)
                    digits.append(ch);
            return digits.left(9);
        };
        b->addWidget(field(m_p.dunsController, l10n.dunsFieldLabel(), QStringLiteral("123456789"), icon(Icon::Shield),
                           NuvexKeyboardType::Number, {nineDigits}, QStringLiteral("netTermsDuns")));
        b->addWidget(label(l10n.dunsDescription(), 12, 400, muted, box));
        column->addWidget(netterms_ui::tintedBox(box, main, dark, 0.04, QStringLiteral("netTermsVerificationCard")));
    }
    {
        auto* box = new QWidget;
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(4);
        b->addWidget(label(l10n.termsConditions(), 14, 700, main, box));
        for (const QString& line : {l10n.termsInfoVerified(), l10n.termsInfoDue(termDays()), l10n.termsInfoLate(), l10n.termsInfoSubject()}) {
            QLabel* l = label(line, 12, 400, muted, box);
            l->setObjectName(QStringLiteral("netTermsTermsLine"));
            b->addWidget(l);
        }
        column->addSpacing(12);
        column->addWidget(sectionCard(box, dark));
    }
    column->addStretch(1);
    outer->addWidget(scrollArea(inner, QStringLiteral("netTermsFormScroll")), 1);
    auto* next = new NuvexButton({.label = l10n.continueButton(),
                                  .onPressed = [this] {
                                      // The review opens only if a validator is set and accepts
                                      // the form. Without a validator the button does nothing.
                                      if (m_p.onValidate && m_p.onValidate())
                                          goToPage(2);
                                  },
                                  .width = NuvexButton::unboundedWidth,
                                  .height = 56},
                                 pageBox);
    next->setObjectName(QStringLiteral("netTermsFormContinue"));
    outer->addWidget(next);
    return pageBox;
}

// Stores the chosen country and fits the phone and tax fields to it. The final build() renews the
// tile, the tax hint and the formatter, which still hold the previous country.
void NetPaymentSheetContentState::chooseCountry(const netterms::FormCountry& country) {
    m_p.countryController->setText(country.name);
    QString phone;
    // Only digits and plus signs count, so brackets and spaces do not make a bare prefix look like
    // a number. "+49 " leaves 3 characters and is replaced by the new country's prefix; "+1 (555)
    // 123" leaves 8 and stays.
    for (QChar c : m_p.businessPhoneController->text())
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            phone.append(c);
    if (phone.size() < 5)
        m_p.businessPhoneController->setText(country.phonePrefix);
    // What was typed stays: laid out by the chosen country's pattern where it has one for it.
    m_p.taxIdController->setText(TaxIdFormatter::format(netterms::formCountryCode(country.name), m_p.taxIdController->text()));
    build();
}

// Opens the country list as a sheet of its own above this one. The rows hold what they need
// themselves, since the method returns while the list is still open.
void NetPaymentSheetContentState::showCountrySelector() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_p.isDark;
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("netTermsCountrySelector"));
    auto* outer = new QVBoxLayout(list);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(8);
    outer->addWidget(label(l10n.selectCountry(), 18, 700, ink(dark), list));
    outer->addWidget(netterms_ui::thinDivider(dark, list));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QString current = m_p.countryController->text();
    // Either sheet can be gone when a row is tapped, so both are held by guarded pointers and
    // tested separately.
    QPointer<NetPaymentSheetContentState> self(this);
    QPointer<QWidget> selector(list);
    for (const netterms::FormCountry& country : netterms::formCountries()) {
        const bool chosen = country.name == current;
        // The handler captures a copy of the country, not the loop's reference, so it does not
        // depend on the list lasting. It applies the choice first and then closes the selector.
        NuvexListTileParams tile{.title = country.flag + QLatin1Char(' ') + netterms::shownCountryName(l10n, country.name),
                                 .onTap = [self, selector, country] {
                                     if (self)
                                         self->chooseCountry(country);
                                     if (selector)
                                         NuvexBottomSheet::hide(selector);
                                 }};
        if (chosen) {
            // The chosen row is filled with the ink and carries a check in the background colour.
            tile.trailing = new NuvexIcon(toolkit::Glyph(toolkit::Glyph::Check), 20, dark ? QColor(Qt::black) : QColor(Qt::white));
            tile.titleColor = dark ? QColor(Qt::black) : QColor(Qt::white);
            tile.backgroundColor = ink(dark);
        }
        auto* row = new NuvexListTile(tile, inner);
        row->setObjectName(QStringLiteral("netTermsCountryRow"));
        column->addWidget(row);
    }
    column->addStretch(1);
    outer->addWidget(scrollArea(inner, QStringLiteral("netTermsCountryScroll")), 1);
    m_countrySelector = list;
    NuvexSheetOptions options;
    // Limits the list to 70 percent of the window's height, 560 pixels in a window of 800; the
    // scroll area takes care of the rows that do not fit.
    if (QWidget* w = window())
        options.maxHeight = w->height() * 0.7;
    options.sheetTitle = l10n.selectCountry();
    // The small coroutine takes the task as a parameter, so the task lives in its frame until the
    // selector closes, and the result is ignored. The lambda captures nothing, which matters
    // because the lambda object itself is gone after this statement.
    [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
        NuvexBottomSheet::show(list, this, options));
}
