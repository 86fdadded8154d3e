/*
 * Builds the till's customer header row and the purchases entry button. CompactClientHeader paints
 * an avatar letter and shows the customer's name, the scanned card number, a refresh button and a
 * clear button. The refresh button swaps its icon for a spinner while coupons or games load. The
 * header re-reads everything from PosScreenState on each change signal and on a language change.
 * OutlinedIconButton and CardNumberLabel are small painted parts it uses. PurchasesHeader is a
 * separate painted button that opens the purchase history through the state.
 */
#include "features/pos/widgets/customer_header.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/pos/state/pos_dialogs.h"
#include "shared/widgets/busy_spinner.h"
#include "features/pos/state/pos_screen_state.h"
#include "shared/widgets/widget_theme.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/tabular_figures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "moc_customer_header.cpp"

namespace mirevo {

// A fixed 36-pixel square without focus, so it is reached by pointer only. The 20-pixel icon drawn
// at offset 8 sits centred, since 8 + 20 + 8 = 36.
OutlinedIconButton::OutlinedIconButton(const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void OutlinedIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(underMouse() && isEnabled() ? AppColors::surfaceMuted() : AppColors::surface());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // m_iconShown lets the refresh button drop its icon while a spinner child fills the same
    // square.
    if (!m_icon.isEmpty() && m_iconShown)
        wt::drawIcon(p, QRectF(8, 8, 20, 20), m_icon, isEnabled() ? AppColors::textBody() : AppColors::grayText(), 20);
}

void OutlinedIconButton::setIconShown(bool shown)
{
    // An unchanged value does nothing, because refresh calls this on every state change.
    if (shown == m_iconShown)
        return;
    m_iconShown = shown;
    update();
}

namespace {

// One line, cut with an ellipsis where it does not fit (a plain label clips).
class OneLineLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Elides to the contents width at paint time. The label's stored text stays whole, so nameText
    // returns the full name.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

} // namespace

CardNumberLabel::CardNumberLabel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("customerCardNumber"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardNumberLabel::setNumber(const QString &number, bool placeholder)
{
    // The same text and mode is a no-op, which avoids a relayout on every header refresh.
    if (number == m_text && placeholder == m_placeholder)
        return;
    m_text = number;
    m_placeholder = placeholder;
    updateGeometry();
    update();
}

QSize CardNumberLabel::sizeHint() const
{
    // The width is the tabular text width plus 4 pixels. The height follows the branch paintEvent
    // takes: plain font metrics for a placeholder, tabular line height for a number.
    const QFont font = AppTextStyles::body3().font();
    return {int(std::ceil(tabular::width(font, m_text))) + 4,
            m_placeholder ? QFontMetrics(font).height() : tabular::lineHeight(font)};
}

void CardNumberLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const TextStyle style = AppTextStyles::body3().withColor(AppColors::grayText());
    p.setFont(style.font());
    p.setPen(style.color);
    const QFontMetrics fm(style.font());
    // Placeholder words use ordinary elision. A real number goes through the tabular helpers so
    // its digits keep equal widths.
    if (m_placeholder) {
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(m_text, Qt::ElideRight, width()));
        return;
    }
    tabular::draw(p, rect(), Qt::AlignLeft | Qt::AlignVCenter, tabular::elided(style.font(), m_text, width()));
}

QString CompactClientHeader::avatarLetter(const QString &name)
{
    const QString trimmed = name.trimmed();
    // An empty or blank name gives "K". Otherwise the first character is upper-cased, so " ana"
    // gives "A".
    return trimmed.isEmpty() ? QStringLiteral("K") : trimmed.left(1).toUpper();
}

CompactClientHeader::CompactClientHeader(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("compactClientHeader"));
    auto *row = new QHBoxLayout(this);
    // 44 is the avatar circle's diameter drawn in paintEvent, and 12 is the gap after it.
    row->setContentsMargins(44 + 12, 4, 0, 4); // the avatar is painted in the left margin
    row->setSpacing(8);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new OneLineLabel(this);
    m_name->setObjectName(QStringLiteral("customerName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(40);
    // The Ignored horizontal policy lets the name shrink below its text width. OneLineLabel then
    // elides it rather than pushing the buttons out.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    AppTextStyles::heading6().applyTo(m_name);
    texts->addWidget(m_name);
    m_card = new CardNumberLabel(this);
    texts->addWidget(m_card);
    row->addLayout(texts, 1);

    m_refresh = new OutlinedIconButton(QStringLiteral("refresh"), this);
    m_refresh->setObjectName(QStringLiteral("customerRefresh"));
    // An 18-pixel spinner with 9-pixel margins on every side fills the 36-pixel button, centred.
    auto *spinLayout = new QHBoxLayout(m_refresh);
    spinLayout->setContentsMargins(9, 9, 9, 9);
    m_refreshSpinner = new BusySpinner(18, AppColors::primaryFixed(), m_refresh);
    spinLayout->addWidget(m_refreshSpinner);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_state._refreshPOSData(); });
    row->addWidget(m_refresh);

    m_clear = new OutlinedIconButton(QStringLiteral("close"), this);
    m_clear->setObjectName(QStringLiteral("customerClear"));
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // On a narrow till the customer panel is a page of its own: it closes with the customer.
        auto run = [](QPointer<PosScreenState> state) -> QCoro::Task<void> {
            if (!state || !state->dialogs())
                co_return;
            const bool couldClose = state->dialogs()->canCloseTopRoute();
            co_await state->_clearSelectedClient();
            // The clear waits for the customer's app to hear of it: the page goes only with
            // the customer, and only while it can still be closed.
            if (state && couldClose && !state->_hasCustomerData() && state->dialogs() && state->dialogs()->canCloseTopRoute())
                state->dialogs()->closeTopRoute();
        };
        // The task is started, not awaited, so the click handler returns at once.
        run(QPointer<PosScreenState>(&m_state));
    });
    row->addWidget(m_clear);

    connect(&state, &PosScreenState::changed, this, &CompactClientHeader::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &CompactClientHeader::refresh);
    refresh();
}

QString CompactClientHeader::nameText() const
{
    return m_name->text();
}

QString CompactClientHeader::cardText() const
{
    return m_card->text();
}

void CompactClientHeader::refresh()
{
    const QString name = m_state._customerName();
    // The header is refreshed on every change of the till: what did not change is not
    // repainted (the setters below keep what they have).
    const QString letter = avatarLetter(name);
    if (letter != m_letter) {
        m_letter = letter;
        update();
    }
    m_name->setText(name.trimmed().isEmpty() ? t(QStringLiteral("pos.unregistered_customer")) : name);
    const Json &number = jsonAt(jsonAt(m_state._currentScanData(), "card"), "card_number");
    // A null card_number shows the localized placeholder in plain style. Any other value is drawn
    // as a number through jsonText.
    if (number.is_null())
        m_card->setNumber(t(QStringLiteral("pos.no_card_number")), true);
    else
        m_card->setNumber(jsonText(number), false);
    // The button stays disabled while either coupons or games are loading.
    const bool loading = m_state._couponsLoading || m_state._gamesLoading;
    m_refresh->setEnabled(!loading);
    // Tooltips are set on every refresh, so a language change updates them too.
    m_refresh->setToolTip(t(QStringLiteral("pos.refresh")));
    m_clear->setToolTip(t(QStringLiteral("pos.clearClient")));
    m_refreshSpinner->setVisible(loading);
    m_refresh->setIconShown(!loading); // the ring in place of the icon, not over it
}

void CompactClientHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle is vertically centred in the 44-pixel left margin that the layout leaves free.
    const QRectF circle(0, (height() - 44) / 2.0, 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::primaryFixed());
    p.drawEllipse(circle);
    p.setFont(AppTextStyles::heading5().withWeight(700).font());
    p.setPen(AppColors::white());
    p.drawText(circle, Qt::AlignCenter, m_letter);
}

PurchasesHeader::PurchasesHeader(PosScreenState &state, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("purchasesHeader"));
    setCursor(Qt::PointingHandCursor);
    // Unlike the outlined icon buttons, this one can be reached with the Tab key.
    wt::keyboardReachable(this, 12, Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightFor(false));
    setText(t(QStringLiteral("pos.purchases")));
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { setText(t(QStringLiteral("pos.purchases"))); });
    // If the state is destroyed before the button, a click does nothing.
    QPointer<PosScreenState> guard(&state);
    connect(this, &QAbstractButton::clicked, this, [guard] {
        if (guard)
            guard->_openPurchasesHistory();
    });
}

int PurchasesHeader::heightFor(bool compact)
{
    constexpr int kHeight = 48;
    constexpr int kHeightCompact = 36;
    // Compact mode is 36 pixels high and normal mode 48. setCompact only changes the fixed height.
    return compact ? kHeightCompact : kHeight;
}

void PurchasesHeader::setCompact(bool compact) { setFixedHeight(heightFor(compact)); }

void PurchasesHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(underMouse() ? AppColors::surfaceMuted() : AppColors::surface());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    wt::drawIcon(p, QRectF(14, (height() - 22) / 2.0, 22, 22), QStringLiteral("history"), AppColors::primaryFixed(), 22);
    const TextStyle style = AppTextStyles::body2().withWeight(600).withColor(AppColors::ink());
    p.setFont(style.font());
    p.setPen(style.color);
    // The text starts at 46, after the icon at 14 and 22 wide, and stops 40 pixels short of the
    // right edge, where the chevron sits at width - 34.
    p.drawText(QRectF(46, 0, width() - 46 - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    wt::drawIcon(p, QRectF(width() - 34, (height() - 22) / 2.0, 22, 22), QStringLiteral("chevron_right"),
                 AppColors::grayText(), 22);
}

} // namespace mirevo
