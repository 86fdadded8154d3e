/*
 * Lets staff choose how many loyalty points to redeem, with a keypad, hardware keys or
 * quick-amount chips. The typed text m_text is the only state. Each input path edits it and then
 * calls refresh, which redraws the figure, the money badge and the chip checks from that text.
 * Money values come from the rules object (points_per_currency_redemption,
 * currency_amount_redemption, min_points_for_redemption), which falls back to 10 points per 1 when
 * a value is missing. _onApplyPressed validates the typed points and hands them to onApply.
 * showSheet builds the panel around the screen and wires onApply to close the sheet with the
 * points, so awaiting the sheet yields the points, or none when it is closed.
 */
#include "features/pos/screens/points_redemption_screen.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/top_notification.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

#include "moc_points_redemption_screen.cpp"

namespace mirevo {

namespace {

// The sheet's panel asks for 90 % of the window; the sheet may give it less (a centred
// dialog keeps a margin), and then the scrolling part above the keypad gives way, never the
// keypad with its apply button.
class PointsSheetPanel : public QWidget
{
public:
    explicit PointsSheetPanel(int height)
        : m_height(height)
    {
    }
    // Only the height is fixed; the width stays whatever the layout asks for.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), m_height}; }

private:
    int m_height;
};

// The green money badge under the typed points: painted, not styled, so no style sheet of
// a parent can wash it out.
class MoneyBadge : public posui::ThemedLabel
{
public:
    using posui::ThemedLabel::ThemedLabel;

protected:
    // The painter lives in its own block, so it is finished before the label's own paint opens
    // another painter on the same widget.
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::primary());
            const QRectF r = rect();
            // The radius is capped at half the height, so a short badge becomes a pill. Example: a
            // 16 px high badge gets radius 8, and a 28 px one gets 10.
            p.drawRoundedRect(r, std::min(10.0, r.height() / 2), std::min(10.0, r.height() / 2));
        }
        posui::ThemedLabel::paintEvent(event);
    }
};

// One quick amount; filled green while its amount is the typed one.
class QuickChip : public QAbstractButton
{
public:
    QuickChip(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // No focus, so a tapped chip does not take the focus from the hardware-key wrapper that
        // receives typed digits.
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
    }
    QSize sizeHint() const override
    {
        // The text is measured in the same font paintEvent uses, plus 16 px of padding on each
        // side, at a fixed 36 px height.
        return {QFontMetrics(AppTextStyles::buttonSmall().font()).horizontalAdvance(text()) + 32, 36};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1 px border on whole pixels, so it is not blurred.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = AppDimensions::effectiveRadius(AppDimensions::borderRadiusRoundAll(), r.width(), r.height());
        p.setPen(isChecked() ? Qt::NoPen : QPen(AppColors::lineStrong(), 1));
        p.setBrush(isChecked() ? AppColors::primaryFixed() : AppColors::surface());
        p.drawRoundedRect(r, radius, radius);
        const TextStyle style = AppTextStyles::buttonSmall().withColor(isChecked() ? AppColors::white() : AppColors::ink());
        p.setFont(style.font());
        p.setPen(style.color);
        p.drawText(r, Qt::AlignCenter, text());
    }
};

// Chips laid out left to right, wrapping into rows 8 apart.
class ChipFlow : public QWidget
{
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // The same walk runs without moving anything, so the layout can ask for a height before any
    // resize.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Walks the child widgets in creation order, placing each at its size hint, and returns the
    // height used.
    int place(int width, bool apply) const
    {
        const int gap = 8;
        int x = 0, y = 0, rowH = 0;
        for (QObject *o : children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w)
                continue;
            const QSize s = w->sizeHint();
            // A chip starts a new row only when it is not already first on its row, so a chip
            // wider than the flow still gets a row of its own. Example: width 200 and three chips
            // 90 wide. The first goes at x 0 and the second at 98, since 98 + 90 = 188 fits. The
            // third would end at 286, so it wraps to y 44 (36 + 8), and the flow reports 80.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowH + gap;
                rowH = 0;
            }
            if (apply)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + gap;
            rowH = std::max(rowH, s.height());
        }
        return y + rowH;
    }
};

QLabel *label(const QString &text, std::function<TextStyle()> style)
{
    return new posui::ThemedLabel(text, std::move(style));
}

// The plural form is picked from the count, and the number is passed in as its text.
QString pointsCount(std::int64_t n) { return plural(QStringLiteral("pos.points_count"), double(n), {{QStringLiteral("count"), QString::number(n)}}); }

} // namespace

PointsRedemptionScreen::PointsRedemptionScreen(std::int64_t pointsBalance, Json pointsRules,
                                               std::function<void(std::int64_t)> onApply, double moneyLimit,
                                               std::int64_t initialPoints, QWidget *parent)
    : QWidget(parent)
    , m_balance(pointsBalance)
    , m_rules(pointsRules.is_object() ? std::move(pointsRules) : Json::object())
    , m_onApply(std::move(onApply))
    , m_limit(moneyLimit)
    , m_text(initialPoints > 0 ? QString::number(initialPoints) : QString())
{
    setObjectName(QStringLiteral("pointsRedemption"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(20, 16, 20, 12);
    contentColumn->setSpacing(16);
    contentColumn->addWidget(_buildInfoBar());
    contentColumn->addWidget(_buildAmountDisplay());
    m_quick = new QWidget;
    m_quick->setObjectName(QStringLiteral("pointsQuickSelection"));
    contentColumn->addWidget(m_quick);
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(_buildNumberKeyboard());

    // The chips are built after m_quick exists. refresh runs last because it reads the labels, the
    // badge and the chips that the builders create.
    _buildQuickSelectionButtons();
    refresh();
}

double PointsRedemptionScreen::rateValue(const char *key, double fallback) const
{
    const Json &v = jsonAt(m_rules, key);
    // A value that is not a JSON number, even the text "10", gives the fallback.
    return v.is_number() ? v.get<double>() : fallback;
}

QString PointsRedemptionScreen::rateText() const
{
    const Json &per = jsonAt(m_rules, "points_per_currency_redemption");
    const Json &money = jsonAt(m_rules, "currency_amount_redemption");
    // Written as sent: an integer without decimals, a real with its own text (1.0).
    const QString perText = per.is_number() ? jsonText(per) : QStringLiteral("10");
    const QString moneyText = money.is_number() ? jsonText(money) : QStringLiteral("1");
    return perText + QStringLiteral(" = €") + moneyText;
}

double PointsRedemptionScreen::_calculateDiscountAmount(std::int64_t points) const
{
    const double per = rateValue("points_per_currency_redemption", 10);
    // A zero or negative rate gives no money instead of a division by zero.
    if (per <= 0)
        return 0;
    // Example: at 10 points per €1, 250 points are worth 25.0.
    return double(points) / per * rateValue("currency_amount_redemption", 1);
}

std::int64_t PointsRedemptionScreen::_calculatePointsForDiscount(double money) const
{
    const double currency = rateValue("currency_amount_redemption", 1);
    if (currency <= 0)
        return 0;
    // Inverse of the money rule, rounded to the nearest point. Example: a €12.34 limit at 10 per
    // €1 gives 123.4, which becomes 123 points.
    return wholePoints(std::round(money * rateValue("points_per_currency_redemption", 10) / currency));
}

std::int64_t PointsRedemptionScreen::_minPoints() const
{
    return wholePoints(rateValue("min_points_for_redemption", 0));
}

std::int64_t PointsRedemptionScreen::typedPoints() const
{
    // toLongLong gives 0 for a text it cannot read.
    return m_text.isEmpty() ? 0 : m_text.toLongLong();
}

QList<std::int64_t> PointsRedemptionScreen::_getQuickSelectionAmounts() const
{
    // A std::set drops duplicates and sorts, so the chips come out in ascending order.
    std::set<std::int64_t> amounts;
    const std::int64_t minimum = _minPoints();
    const bool limited = m_limit > 0;
    const auto fits = [&](std::int64_t p) { return !limited || _calculateDiscountAmount(p) <= m_limit; };
    for (double fraction : {0.25, 0.5, 0.75, 1.0}) {
        // With a money limit the candidates are quarters of the limit turned into points; without
        // one they are quarters of the balance.
        const std::int64_t candidate = limited ? _calculatePointsForDiscount(m_limit * fraction)
                                               : std::int64_t(std::round(double(m_balance) * fraction));
        // Example, no limit, balance 300 and minimum 100: the candidates are 75, 150, 225 and 300.
        // 75 falls below the minimum and the balance duplicates 300, leaving 150, 225 and 300.
        if (candidate > 0 && candidate >= minimum && candidate <= m_balance && fits(candidate))
            amounts.insert(candidate);
    }
    // The full balance is offered too when it fits. Example: a €10 limit at 10 per €1 gives chips
    // 25, 50, 75 and 100, while a balance of 300 (€30) is left out.
    if (m_balance > 0 && m_balance >= minimum && fits(m_balance))
        amounts.insert(m_balance);
    return QList<std::int64_t>(amounts.begin(), amounts.end());
}

QString PointsRedemptionScreen::chipText(std::int64_t points) const
{
    // The percent is the share of the money limit, rounded. Example: 50 points at 10 per €1 with a
    // €10 limit is 50%. Without a limit it stays 0.
    const long long percent = m_limit > 0 ? std::llround(_calculateDiscountAmount(points) / m_limit * 100) : 0;
    return QString::number(percent) + QStringLiteral("% \u00B7 ") + pointsCount(points);
}

void PointsRedemptionScreen::_onNumberPressed(const QString &digit)
{
    const QString candidate = m_text + digit;
    // The check is on the number the text would become. Example: balance 300, typed "30", pressing
    // 5 would give 305, so nothing changes.
    const std::int64_t n = candidate.toLongLong();
    // Digits that would pass the balance or the money limit are refused without a word.
    if (n > m_balance || (m_limit > 0 && _calculateDiscountAmount(n) > m_limit))
        return;
    m_text = candidate;
    refresh();
}

void PointsRedemptionScreen::_onBackspacePressed()
{
    if (m_text.isEmpty())
        return;
    m_text.chop(1);
    refresh();
}

void PointsRedemptionScreen::_onClearPressed()
{
    m_text.clear();
    refresh();
}

void PointsRedemptionScreen::_onApplyPressed()
{
    // The checks run in a fixed order (positive, within the balance, at least the minimum, within
    // the limit), and only the first failure is shown.
    const std::int64_t points = typedPoints();
    if (points <= 0) {
        TopNotification::warning(this, t(QStringLiteral("pos.enter_valid_points")));
        return;
    }
    if (points > m_balance) {
        TopNotification::error(this, t(QStringLiteral("pos.points_exceed_available")));
        return;
    }
    if (points < _minPoints()) {
        TopNotification::error(this, t(QStringLiteral("pos.points_below_minimum"), {{QStringLiteral("0"), pointsCount(_minPoints())}}));
        return;
    }
    if (m_limit > 0 && _calculateDiscountAmount(points) > m_limit) {
        TopNotification::error(this, t(QStringLiteral("pos.points_discount_over_limit"), {{QStringLiteral("0"), money::grouped(m_limit)}}));
        return;
    }
    // With no callback the press does nothing more once the checks pass.
    if (m_onApply)
        m_onApply(points);
}

QWidget *PointsRedemptionScreen::_buildInfoBar()
{
    auto *bar = new posui::Card(nullptr, AppDimensions::borderRadiusMdAll());
    bar->setObjectName(QStringLiteral("pointsInfoBar"));
    bar->setColors([] { return AppColors::surfaceMuted(); });
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(8);
    auto *star = new QLabel;
    star->setPixmap(MaterialIcon::pixmap(QStringLiteral("star"), 20, AppColors::warning()));
    auto *available = label(t(QStringLiteral("pos.points_available"), {{QStringLiteral("0"), pointsCount(m_balance)}}),
                            [] { return AppTextStyles::body2().withWeight(600); });
    available->setObjectName(QStringLiteral("pointsAvailable"));
    auto *rate = label(rateText(), [] { return AppTextStyles::caption().withColor(AppColors::secondary()).withWeight(600); });
    rate->setObjectName(QStringLiteral("pointsRate"));
    rate->setContentsMargins(10, 4, 10, 4);
    rate->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(AppColors::css(AppColors::lightPrimary())));
    row->addWidget(star);
    row->addWidget(available, 1);
    row->addWidget(rate);
    return bar;
}

QWidget *PointsRedemptionScreen::_buildAmountDisplay()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    auto *caption = label(t(QStringLiteral("pos.points_to_redeem")), [] { return AppTextStyles::body2().withColor(AppColors::grayText()); });
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_amount = label(QString(), [] { return AppTextStyles::figureLarge(); });
    m_amount->setObjectName(QStringLiteral("pointsTyped"));
    m_word = label(QString(), [] { return AppTextStyles::body1().withColor(AppColors::grayText()); });
    row->addStretch(1);
    // Both labels sit on the text baseline, so the large figure and the smaller word line up.
    row->addWidget(m_amount, 0, Qt::AlignBaseline);
    row->addWidget(m_word, 0, Qt::AlignBaseline);
    row->addStretch(1);
    column->addLayout(row);
    m_money = new MoneyBadge(QString(), [] { return AppTextStyles::body2().withWeight(600).withColor(AppColors::white()); });
    m_money->setObjectName(QStringLiteral("pointsMoney"));
    m_money->setContentsMargins(12, 4, 12, 4);
    column->addWidget(m_money, 0, Qt::AlignHCenter);
    return box;
}

void PointsRedemptionScreen::_buildQuickSelectionButtons()
{
    const QList<std::int64_t> amounts = _getQuickSelectionAmounts();
    // With no amounts to offer, the whole quick section is hidden, including its caption.
    if (amounts.isEmpty()) {
        m_quick->hide();
        return;
    }
    auto *column = new QVBoxLayout(m_quick);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(t(QStringLiteral("pos.quick_selection")), [] { return AppTextStyles::caption().withColor(AppColors::grayText()); }));
    auto *flow = new ChipFlow;
    for (std::int64_t points : amounts) {
        // Chips are children of the flow, so its layout walk finds them. The points property is
        // what refresh compares.
        auto *chip = new QuickChip(chipText(points), flow);
        chip->setObjectName(QStringLiteral("pointsQuick_") + QString::number(points));
        chip->setProperty("points", QVariant::fromValue<qint64>(points));
        // The amount goes straight into the text. It skips _onNumberPressed, since
        // _getQuickSelectionAmounts already kept only amounts within the balance, the minimum and
        // the limit.
        connect(chip, &QAbstractButton::clicked, this, [this, points] {
            m_text = QString::number(points);
            refresh();
        });
    }
    column->addWidget(flow);
}

QWidget *PointsRedemptionScreen::_buildNumberKeyboard()
{
    auto *pad = new QWidget;
    auto *column = new QVBoxLayout(pad);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    const auto key = [this](const QString &name, const QString &text, const QString &icon, std::function<void()> action) {
        auto *k = new KeypadKey(text, icon, 22);
        k->setObjectName(QStringLiteral("pointsKey_") + name);
        k->setMinimumHeight(52);
        k->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(k, &QAbstractButton::clicked, this, std::move(action));
        return k;
    };
    for (int d = 1; d <= 9; ++d) {
        const QString digit = QString::number(d);
        // Digits fill three columns from the top. Example: 5 sits at row (5−1)/3 = 1 and column
        // (5−1)%3 = 1, the centre.
        grid->addWidget(key(digit, digit, {}, [this, digit] { _onNumberPressed(digit); }), (d - 1) / 3, (d - 1) % 3);
    }
    auto *clear = key(QStringLiteral("clear"), t(QStringLiteral("pos.clear")), {}, [this] { _onClearPressed(); });
    clear->setTextPx(16);
    grid->addWidget(clear, 3, 0);
    grid->addWidget(key(QStringLiteral("0"), QStringLiteral("0"), {}, [this] { _onNumberPressed(QStringLiteral("0")); }), 3, 1);
    grid->addWidget(key(QStringLiteral("backspace"), {}, QStringLiteral("backspace"), [this] { _onBackspacePressed(); }), 3, 2);
    column->addLayout(grid);
    auto *apply = new KeypadActionButton(t(QStringLiteral("pos.apply_discount")));
    apply->setObjectName(QStringLiteral("pointsApply"));
    apply->setFixedHeight(48);
    connect(apply, &QAbstractButton::clicked, this, [this] { _onApplyPressed(); });
    column->addWidget(apply);

    HardwareKeys::Config config;
    config.onCharacter = [this](const QString &c) { _onNumberPressed(c); };
    config.onBackspace = [this] { _onBackspacePressed(); };
    config.onClear = [this] { _onClearPressed(); };
    config.onEnter = [this] { _onApplyPressed(); };
    config.autofocus = true;
    config.scannerGuard = true;
    // The returned widget is this wrapper around the pad, so the column places the keys wrapper,
    // not the bare pad.
    m_keys = new HardwareKeys(pad, config);
    m_keys->setObjectName(QStringLiteral("pointsKeys"));
    return m_keys;
}

void PointsRedemptionScreen::refresh()
{
    const std::int64_t points = typedPoints();
    m_amount->setText(m_text.isEmpty() ? QStringLiteral("0") : m_text);
    auto *amountLabel = static_cast<posui::ThemedLabel *>(m_amount);
    // The style function captures this call's count, so the figure turns green from 1 point up and
    // grey at 0.
    amountLabel->setStyleFn([points] {
        return AppTextStyles::figureLarge().withColor(points >= 1 ? AppColors::primary() : AppColors::grayText());
    });
    m_word->setText(plural(QStringLiteral("pos.points_word"), double(points)));
    m_money->setVisible(points > 0);
    // The badge text is set even while it is hidden, so it is current when it shows again.
    m_money->setText(QStringLiteral("\u2212€") + money::grouped(_calculateDiscountAmount(points)));

    for (QAbstractButton *chip : m_quick->findChildren<QAbstractButton *>())
        chip->setChecked(chip->property("points").toLongLong() == points && QString::number(points) == m_text);
}

QCoro::Task<std::optional<std::int64_t>> PointsRedemptionScreen::showSheet(QWidget *context, std::int64_t pointsBalance,
                                                                          Json pointsRules, double moneyLimit,
                                                                          std::int64_t initialPoints)
{
    // Without a window to measure, the panel asks for 90% of an assumed height of 800.
    const int windowHeight = context && context->window() ? context->window()->height() : 800;
    auto *panel = new PointsSheetPanel(int(windowHeight * 0.9));
    panel->setObjectName(QStringLiteral("pointsSheet"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    auto *handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(AppColors::css(AppColors::lineStrong())));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 12, 8);
    auto *star = new QLabel;
    star->setPixmap(MaterialIcon::pixmap(QStringLiteral("star"), 24, AppColors::primary()));
    auto *title = label(t(QStringLiteral("pos.discount")), [] { return AppTextStyles::heading5(); });
    auto *close = new IconButton(QStringLiteral("close"), 24);
    close->setObjectName(QStringLiteral("pointsClose"));
    // Closing here passes no value, so showSheet returns none.
    QObject::connect(close, &QAbstractButton::clicked, panel, [panel] { AdaptiveSheet::close(panel); });
    header->addWidget(star);
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(AppColors::cardBorder())));
    column->addWidget(divider);
    auto *screen = new PointsRedemptionScreen(
        pointsBalance, std::move(pointsRules),
        [panel](std::int64_t points) { AdaptiveSheet::close(panel, QVariant::fromValue<qint64>(points)); }, moneyLimit,
        initialPoints);
    column->addWidget(screen, 1);
    // A typed digit, a chip or key hovered repaint the panel alone, not the till beneath.
    paintOverCard(panel);

    SheetOptions options;
    options.isScrollControlled = true;
    // The sheet takes the focus when it opens; the keypad takes it back right after, so
    // typed digits reach the panel at once.
    QTimer::singleShot(0, screen, [screen] {
        if (screen->keys())
            screen->keys()->setFocus(Qt::OtherFocusReason);
    });
    // The builder hands back the panel already built above rather than making a new one.
    const std::function<QWidget *()> builder = [panel] { return panel; };
    const auto value = co_await adaptive_sheet::showAdaptiveSheet(context, builder, options);
    // A close without a value, or a value that is not a number, gives no points.
    if (!value || !value->canConvert<qint64>())
        co_return std::nullopt;
    co_return std::int64_t(value->toLongLong());
}

} // namespace mirevo
