/*
 * Shows a customer's loyalty tier and birthday flag as chips, with a collapsible list of tier
 * benefits, and opens a details sheet from the tier chip. ClientTierInfo reads the customer JSON
 * once, in its constructor, through static helpers. These helpers turn loosely typed values into
 * names, colours, numbers and text with fallbacks. TierDetailsSheet reuses the same helpers for
 * its discount, multiplier, progress, expiry and next-tier rows, and adds a TierProgressBar toward
 * the next threshold. With neither a tier name nor a birthday, the widget shrinks to zero size.
 */
#include "features/pos/widgets/client_tier_info.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "moc_client_tier_info.cpp"

namespace mirevo {

namespace {

// The same award icon is used by the tier chip and the sheet header.
const QString kAwardIcon = QStringLiteral("workspace_premium");

QLabel *plain(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false)
{
    QLabel *l = wt::textLabel(text, style, parent, wrap);
    // Plain text makes server-provided names and benefits show exactly as typed, never read as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QString currentLanguage()
{
    return Localization::instance().language();
}

// The tier chip: a rounded outline in the tier colour with an award icon, the text and a
// chevron, all in that colour.
class TierChip : public QAbstractButton
{
public:
    TierChip(const QString &text, QColor color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QColor color() const { return m_color; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppTextStyles::labelStrong().font());
        // Width is left inset 10 + icon 18 + gap 6 + text + gap 4 + chevron 18 + right inset 8;
        // height is fixed at 34.
        return {10 + 18 + 6 + fm.horizontalAdvance(text()) + 4 + 18 + 8, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_color, 1.5));
        // The fill is the tier colour at 8% alpha under the mouse and 4% otherwise.
        p.setBrush(underMouse() ? AppColors::withAlpha(m_color, 0.08) : AppColors::withAlpha(m_color, 0.04));
        // The 1.5 px pen with a 0.75 inset keeps the whole stroke inside the widget; a radius of
        // half the height gives round ends.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), height() / 2.0, height() / 2.0);
        wt::drawIcon(p, QRectF(10, (height() - 18) / 2.0, 18, 18), kAwardIcon, m_color, 18);
        const QFont font = AppTextStyles::labelStrong().font();
        p.setFont(font);
        p.setPen(m_color);
        // The text starts after the icon at x 34 and stops 26 px from the right to leave the
        // chevron room. When the chip is narrower than its hint, the text is elided.
        const QRectF textRect(34, 0, width() - 34 - 26, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textRect.width())));
        wt::drawIcon(p, QRectF(width() - 26, (height() - 18) / 2.0, 18, 18), QStringLiteral("chevron_right"), m_color, 18);
    }

private:
    QColor m_color;
};

class BirthdayChip : public QWidget
{
public:
    explicit BirthdayChip(QWidget *parent)
        : QWidget(parent)
        , m_text(t(QStringLiteral("pos.birthday_this_month")))
    {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppTextStyles::label().font());
        // There is no chevron, so the text is followed only by a 12 px right inset.
        return {10 + 18 + 6 + fm.horizontalAdvance(m_text) + 12, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Theme colours: the fixed pale tile glared on the dark panel.
        p.setBrush(AppColors::lightPrimary());
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QColor green = AppColors::primary();
        wt::drawIcon(p, QRectF(10, (height() - 18) / 2.0, 18, 18), QStringLiteral("cake"), green, 18);
        p.setFont(AppTextStyles::label().font());
        p.setPen(green);
        p.drawText(QRectF(34, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
};

// A row of chips that wraps onto the next line when the panel is narrow.
class ChipRow : public QWidget
{
public:
    explicit ChipRow(QWidget *parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget *chip)
    {
        chip->setParent(this);
        m_chips << chip;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Height for a width comes from a dry run of the layout that moves no chips.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override
    {
        int w = 0;
        for (QWidget *c : m_chips)
            w += c->sizeHint().width() + kGap;
        // The width is the sum of the chip hints with 8 px between them; the height is then one
        // line, since all chips fit at that width.
        return {std::max(0, w - kGap), place(std::max(1, w), false)};
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    static constexpr int kGap = 8;
    int place(int width, bool apply) const
    {
        int x = 0, y = 0, line = 0;
        for (QWidget *c : m_chips) {
            QSize s = c->sizeHint();
            // A chip wider than the row is narrowed to it, so it fills a line on its own.
            s.setWidth(std::min(s.width(), width));
            // Wrapping only happens when the line already holds a chip. For example, at width 200,
            // chips of 150 and 120 give x 158 after the first. 158 + 120 > 200, so the second chip
            // goes to y 34 + 8 = 42, and the height is 76.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + kGap;
                line = 0;
            }
            if (apply)
                c->setGeometry(x, y, s.width(), s.height());
            x += s.width() + kGap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget *> m_chips;
};

QWidget *benefitRow(const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The check icon is top-aligned so it stays beside the first line when the benefit wraps.
    h->addWidget(wt::iconLabel(QStringLiteral("check_circle"), 18, AppColors::primaryFixed(), row), 0, Qt::AlignTop);
    QLabel *label = plain(text, AppTextStyles::body3().withColor(AppColors::textBody()), row, true);
    label->setObjectName(QStringLiteral("tierBenefit"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The 1 px top margin lines the text up with the 18 px icon.
    label->setContentsMargins(0, 1, 0, 0);
    h->addWidget(label, 1);
    return row;
}

// The section heading that opens and closes the benefits.
class SectionToggle : public QAbstractButton
{
public:
    SectionToggle(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        // Being checkable gives the open/closed state; it picks the chevron and, through toggled,
        // the body's visibility.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {200, 30}; }

private:
    static constexpr int kInset = 10;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(AppTextStyles::label().font());
        p.setPen(AppColors::textBody());
        // Inset like the chips' content above, so the focus mark has room around the text.
        p.drawText(QRectF(kInset, 0, width() - kInset - 24 - kInset, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        wt::drawIcon(p, QRectF(width() - 22 - kInset, (height() - 20) / 2.0, 20, 20),
                     isChecked() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), AppColors::grayText(), 20);
    }
};

} // namespace

double ClientTierInfo::_toDouble(const Json &value, double fallback)
{
    // JSON numbers are taken as they are. Anything else is read as trimmed text; text that is not
    // a number, or that gives an infinite or NaN value, returns the fallback. For example, " 12.5
    // " gives 12.5 and "abc" gives the fallback.
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double v = jsonText(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

std::optional<QString> ClientTierInfo::_tierName(const Json &tier, const QString &language)
{
    // A tier without an id counts as no tier, whatever its name.
    if (!tier.is_object() || jsonAt(tier, "id").is_null())
        return std::nullopt;
    const Json &name = jsonAt(tier, "name");
    QString out;
    if (name.is_object()) {
        const Json *found = nullptr;
        // Names by language are tried in order: the current language, then "lt", then "en",
        // skipping null entries. For example, {"en":"Gold"} with language "lt" gives "Gold".
        for (const std::string &key : {language.toStdString(), std::string("lt"), std::string("en")}) {
            auto it = name.find(key);
            if (it != name.end() && !it->is_null()) {
                found = &*it;
                break;
            }
        }
        // When none of those keys is there, the object's first entry is used.
        if (!found && !name.empty())
            found = &name.begin().value();
        if (found && !found->is_null())
            out = jsonText(*found);
    } else if (!name.is_null()) {
        out = jsonText(name);
    }
    // An empty name, from any branch, means no tier.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QStringList ClientTierInfo::_benefits(const Json &tier)
{
    QStringList out;
    const Json &list = jsonAt(tier, "benefits");
    if (!list.is_array())
        return out;
    for (const Json &b : list) {
        // Null and blank benefits are dropped; a missing or non-array list gives none.
        const QString text = b.is_null() ? QString() : jsonText(b).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

QColor ClientTierInfo::_tierColor(const Json &tier)
{
    const Json &value = jsonAt(tier, "color");
    QString text = value.is_null() ? QString() : jsonText(value);
    // A leading # is optional, so "#1A2B3C" and "1A2B3C" read the same.
    if (text.startsWith(u'#'))
        text.remove(0, 1);
    // Six hexadecimal digits and nothing else: a number reader would also take a sign, blanks
    // or a "0x" in front.
    const bool sixDigits = text.size() == 6 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    // Anything else, such as a three-digit "#abc" or a missing colour, falls back to the primary
    // colour.
    if (!sixDigits)
        return AppColors::primaryFixed();
    // The 0xFF000000 mask makes the colour fully opaque, since six digits carry no alpha.
    return QColor::fromRgb(text.toUInt(nullptr, 16) | 0xFF000000u);
}

double ClientTierInfo::_tierDiscount(const Json &tier)
{
    return _toDouble(jsonAt(tier, "discount_percent"), 0);
}

QString ClientTierInfo::_formatPercent(double percent)
{
    // Whole values show no decimals and others show one: 10.0 gives "10" and 12.34 gives "12.3".
    if (percent == std::floor(percent))
        return QString::number(static_cast<long long>(percent));
    return QString::number(percent, 'f', 1);
}

QString ClientTierInfo::_metricValue(const QString &metric, double value)
{
    // Amounts spent show a euro sign and grouped money; any other metric goes on to the count
    // texts.
    if (metric == u"amount_spent")
        return QStringLiteral("€") + money::grouped(value);
    // Counts are rounded up before pluralising, so 4.2 visits shows as 5. Any metric that is not
    // visits is shown as points.
    const double whole = std::ceil(value);
    if (metric == u"visits")
        return plural(QStringLiteral("pos.visits_count"), whole);
    return plural(QStringLiteral("pos.points_count"), whole);
}

QString ClientTierInfo::chipText(const QString &name, double discount)
{
    // A discount of 10 gives "Gold · -10%"; a zero or negative discount shows the name alone.
    if (discount > 0)
        return name + QStringLiteral(" · -") + _formatPercent(discount) + u'%';
    return name;
}

ClientTierInfo::ClientTierInfo(Json customer, QWidget *parent)
    : QWidget(parent)
    , m_customer(std::move(customer))
{
    setObjectName(QStringLiteral("clientTierInfo"));
    const Json &tier = jsonAt(m_customer, "tier");
    const std::optional<QString> name = _tierName(tier, currentLanguage());
    // Benefits are only read when the tier has a usable name, so a nameless tier shows neither
    // chip nor toggle.
    const QStringList benefits = name ? _benefits(tier) : QStringList();
    // Only a value equal to JSON true turns the birthday chip on.
    const bool birthday = jsonAt(jsonAt(m_customer, "owner"), "birthday_this_month") == true;
    m_empty = !name && !birthday;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(AppDimensions::spacingSm());
    if (m_empty) {
        // The empty widget keeps no children and a fixed 0×0 size, so it takes no room in its
        // parent's layout; sizeHint agrees.
        setFixedSize(0, 0);
        return;
    }

    auto *chips = new ChipRow(this);
    if (name) {
        auto *chip = new TierChip(chipText(*name, _tierDiscount(tier)), _tierColor(tier), chips);
        chip->setObjectName(QStringLiteral("tierChip"));
        wt::keyboardReachable(chip, chip->sizeHint().height() / 2.0, Qt::TabFocus);
        connect(chip, &QAbstractButton::clicked, this, [this] { _showTierDetails(); });
        chips->add(chip);
        m_tierChip = chip;
    }
    if (birthday) {
        auto *chip = new BirthdayChip(chips);
        chip->setObjectName(QStringLiteral("birthdayChip"));
        chips->add(chip);
        m_birthdayChip = chip;
    }
    col->addWidget(chips);

    // The benefits start collapsed; the toggle's toggled signal drives the body's visibility
    // directly.
    if (!benefits.isEmpty()) {
        auto *toggle = new SectionToggle(
            t(QStringLiteral("pos.tier_benefits")) + QStringLiteral(" (") + QString::number(benefits.size()) + u')', this);
        toggle->setObjectName(QStringLiteral("tierBenefitsToggle"));
        wt::keyboardReachable(toggle, 8, Qt::TabFocus);
        col->addWidget(toggle);
        m_benefitsToggle = toggle;
        m_benefitsBody = new QWidget(this);
        m_benefitsBody->setObjectName(QStringLiteral("tierBenefits"));
        auto *list = new QVBoxLayout(m_benefitsBody);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(6);
        // The toggle's label carries the count of benefits, for example three entries give "(3)".
        for (const QString &b : benefits)
            list->addWidget(benefitRow(b, m_benefitsBody));
        m_benefitsBody->hide();
        col->addWidget(m_benefitsBody);
        connect(toggle, &QAbstractButton::toggled, m_benefitsBody, &QWidget::setVisible);
    }
}

QSize ClientTierInfo::sizeHint() const
{
    return m_empty ? QSize(0, 0) : QWidget::sizeHint();
}

void ClientTierInfo::_showTierDetails()
{
    const Json &tier = jsonAt(m_customer, "tier");
    SheetOptions options;
    // The background is transparent because TierDetailsSheet paints its own card.
    options.isScrollControlled = true;
    options.backgroundColor = QColor(Qt::transparent);
    // Nothing comes back from the sheet, so nothing waits for it.
    adaptive_sheet::openAdaptiveSheet(this, new TierDetailsSheet(tier, _tierName(tier, currentLanguage()).value_or(QString())),
                                      options);
}

// ---------------------------------------------------------------------------------------

TierProgressBar::TierProgressBar(std::optional<double> share, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_share(share)
    , m_color(color)
{
    setObjectName(QStringLiteral("tierProgress"));
    setFixedHeight(6);
    // A known share is clamped to 0–1, so progress past the threshold draws a full bar and a
    // negative share draws none.
    if (m_share)
        m_share = std::clamp(*m_share, 0.0, 1.0);
    else {
        // With no share, the phase steps by 2 every 30 ms and wraps at 200. One sweep therefore
        // takes 100 ticks, about 3 s.
        m_move.setInterval(30);
        connect(&m_move, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 2) % 200;
            update();
        });
        m_move.start();
    }
}

void TierProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withAlpha(m_color, 0.18));
    const QRectF track(rect());
    p.drawRoundedRect(track, 3, 3);
    p.setBrush(m_color);
    if (m_share) {
        p.drawRoundedRect(QRectF(0, 0, track.width() * *m_share, track.height()), 3, 3);
    } else {
        // A third of the track sweeping across while the goal is unknown.
        const double w = track.width() / 3;
        // The band runs from x = −w at phase 0 to just short of the track's right edge, entering
        // and leaving past the ends.
        const double x = (track.width() + w) * m_phase / 200.0 - w;
        // Clipping to the track hides the parts of the band outside it.
        p.setClipRect(track);
        p.drawRoundedRect(QRectF(x, 0, w, track.height()), 3, 3);
    }
}

// ---------------------------------------------------------------------------------------

TierDetailsSheet::TierDetailsSheet(const Json &tier, const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tierDetailsSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    const QString language = currentLanguage();
    const Json &metricValue = jsonAt(tier, "metric");
    // A metric that is missing or not a string counts as points earned.
    const QString metric = metricValue.is_string() ? QString::fromStdString(metricValue.get<std::string>())
                                                   : QStringLiteral("points_earned");
    const double progress = ClientTierInfo::_toDouble(jsonAt(tier, "progress_value"));
    // A missing or unreadable points multiplier shows as × 1.
    const double multiplier = ClientTierInfo::_toDouble(jsonAt(tier, "points_multiplier"), 1);
    std::optional<QDateTime> validUntil;
    // expires_at is read as ISO time with milliseconds first, then without; if neither is valid,
    // there is no valid-until row.
    if (const Json &e = jsonAt(tier, "expires_at"); e.is_string()) {
        QDateTime d = QDateTime::fromString(QString::fromStdString(e.get<std::string>()), Qt::ISODateWithMs);
        if (!d.isValid())
            d = QDateTime::fromString(QString::fromStdString(e.get<std::string>()), Qt::ISODate);
        if (d.isValid())
            validUntil = d;
    }
    const Json &next = jsonAt(tier, "next_tier");
    // There is a next tier only when next_tier is an object with a usable name; otherwise the
    // sheet shows the top-tier text and no bar.
    const std::optional<QString> nextName = next.is_object() ? ClientTierInfo::_tierName(next, language) : std::nullopt;
    const double threshold = ClientTierInfo::_toDouble(jsonAt(next, "threshold"));
    const QColor color = ClientTierInfo::_tierColor(tier);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 32, 24, 24);
    col->setSpacing(AppDimensions::spacingMd());

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(wt::iconLabel(kAwardIcon, 36, color, this), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(plain(t(QStringLiteral("pos.tier")), AppTextStyles::hint(), this));
    QLabel *title = plain(name, AppTextStyles::heading4().withWeight(700).withColor(color), this);
    title->setObjectName(QStringLiteral("tierDetailsName"));
    titles->addWidget(title);
    header->addLayout(titles, 1);
    header->addWidget(sheetCloseButton(this, QStringLiteral("tierDetailsClose")), 0, Qt::AlignTop);
    col->addLayout(header);

    // Lithuanian formatting uses a decimal comma, so a multiplier of 1.5 shows as "× 1,5" in
    // Lithuanian and "× 1.5" otherwise. FloatingPointShortest prints no trailing zeros.
    const QLocale numbers(language == u"lt" ? QLocale::Lithuanian : QLocale::English);
    col->addWidget(_buildDetailRow(QStringLiteral("pos.tier_discount"),
                                   ClientTierInfo::_formatPercent(ClientTierInfo::_tierDiscount(tier)) + u'%'));
    col->addWidget(_buildDetailRow(QStringLiteral("pos.tier_points_multiplier"),
                                   QStringLiteral("× ") + numbers.toString(multiplier, 'g', QLocale::FloatingPointShortest)));
    col->addWidget(_buildDetailRow(QStringLiteral("pos.tier_progress"), ClientTierInfo::_metricValue(metric, progress)));
    if (validUntil)
        col->addWidget(_buildDetailRow(QStringLiteral("pos.tier_valid_until"),
                                       validUntil->toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))));
    if (jsonAt(tier, "is_manual") == true) {
        QLabel *manual = plain(t(QStringLiteral("pos.tier_manual")), AppTextStyles::hint(), this, true);
        manual->setObjectName(QStringLiteral("tierManual"));
        col->addWidget(manual);
    }

    if (!nextName) {
        m_next = plain(t(QStringLiteral("pos.tier_top")), AppTextStyles::labelStrong(), this, true);
    } else {
        const double remaining = ClientTierInfo::_toDouble(jsonAt(next, "remaining"));
        m_next = plain(t(QStringLiteral("pos.tier_next"),
                         {{QStringLiteral("tier"), *nextName},
                          {QStringLiteral("remaining"), ClientTierInfo::_metricValue(metric, remaining)}}),
                       AppTextStyles::labelStrong(), this, true);
    }
    m_next->setObjectName(QStringLiteral("tierNext"));
    col->addWidget(m_next);
    if (nextName) {
        // A threshold of 1000 with progress 300 gives a share of 0.3. A threshold of zero or less
        // leaves the goal unknown, so the bar sweeps.
        m_bar = new TierProgressBar(threshold > 0 ? std::optional<double>(progress / threshold) : std::nullopt, color, this);
        col->addWidget(m_bar);
    }

    const QStringList benefits = ClientTierInfo::_benefits(tier);
    if (!benefits.isEmpty()) {
        col->addSpacing(4);
        col->addWidget(plain(t(QStringLiteral("pos.tier_benefits")), AppTextStyles::labelStrong(), this));
        for (const QString &b : benefits)
            col->addWidget(benefitRow(b, this));
    }
}

QSize TierDetailsSheet::sizeHint() const
{
    // Width is fixed at 420; height follows the layout.
    return {420, QWidget::sizeHint().height()};
}

QWidget *TierDetailsSheet::_buildDetailRow(const QString &labelKey, const QString &value)
{
    auto *row = new QWidget(this);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(plain(t(labelKey), AppTextStyles::body2().withColor(AppColors::textBody()), row), 1);
    QLabel *v = plain(value, AppTextStyles::labelStrong(), row);
    v->setObjectName(QStringLiteral("detailValue"));
    // Each value label stores its label key, which is how rowValue finds it again.
    v->setProperty("labelKey", labelKey);
    h->addWidget(v);
    return row;
}

QString TierDetailsSheet::rowValue(const QString &labelKey) const
{
    // Value labels are searched by object name and matched on their key; an unknown key gives an
    // empty string.
    for (QLabel *l : findChildren<QLabel *>(QStringLiteral("detailValue")))
        if (l->property("labelKey").toString() == labelKey)
            return l->text();
    return QString();
}

QString TierDetailsSheet::nextText() const
{
    return m_next ? m_next->text() : QString();
}

void TierDetailsSheet::paintEvent(QPaintEvent *)
{
    // The widget is translucent, so the sheet card is all that gets painted.
    paintSheetCard(this);
}

} // namespace mirevo
