/*
 * Paints the amount keys and lays out the on-screen keypad. NumberKeyboard builds a 4 × 4 grid of
 * NumberKey buttons whose clicks call the matching handler of its Config. It wraps that pad in a
 * HardwareKeys from amountKeys so typed keys reach the same handlers, and on each resize centres
 * the result at a capped size. retranslate sets the texts of the clear, enter and action keys. It
 * runs on language change and on every config change, since the action key's word and icon follow
 * pointsLabel.
 */
#include "features/pos/widgets/number_keyboard.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/hardware_keys.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>

#include "moc_number_keyboard.cpp"

namespace mirevo {

NumberKey::NumberKey(const QString &text, const QString &icon, Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_look(look)
{
    setText(text);
    // Reached with Tab and pressed with Enter or Space, showing the focus mark; a click
    // leaves the keys where they were.
    wt::keyboardReachable(this, 12, Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void NumberKey::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = AppColors::surface();
    QColor border = AppColors::cardBorder();
    QColor fg = AppColors::ink();
    // Each look starts from the neutral colours and changes only what differs, and a pressed key
    // gets its own fill so the press shows.
    switch (m_look) {
    case Look::plain:
        if (isDown())
            fill = AppColors::appBg();
        break;
    case Look::solid:
        fill = AppColors::ink();
        border = fill;
        fg = AppColors::surface();
        if (isDown())
            fill = AppColors::isDark() ? fill.darker(115) : fill.lighter(160);
        break;
    case Look::brand:
        fill = AppColors::lightPrimary();
        border = AppColors::primary();
        fg = AppColors::primary();
        if (isDown())
            fill = AppColors::buttonBackgroundDisable();
        break;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 12, 12);

    const bool hasText = !text().isEmpty();
    const bool hasIcon = !m_icon.isEmpty();
    // Keys with a word get a 20 px icon, icon-only keys 24 px.
    const int iconPx = hasText ? 20 : 24;
    // Icon and label keys use a smaller label; digits stay large.
    const TextStyle style = hasIcon ? AppTextStyles::labelSmall() : AppTextStyles::medium().withSize(m_px);
    const QFont font = style.font();
    const QFontMetrics fm(font);
    // The label is elided 8 px short of the key, leaving the 4 px padding on each side used by the
    // drawing below.
    const QString label = fm.elidedText(text(), Qt::ElideRight, int(r.width()) - 8);
    if (hasIcon && hasText) {
        // Icon above the label when the key is tall enough, else beside it.
        const qreal blockH = iconPx + 4 + fm.height();
        // With a 16 px font height the stacked block is 20 + 4 + 16 = 40 px, so the rect must be
        // 48 px high. A 48 px key, 47 after the half-pixel inset, falls through to the
        // side-by-side layout.
        if (r.height() >= blockH + 8) {
            const qreal top = r.center().y() - blockH / 2;
            MaterialIcon::paint(&p, QRectF(r.center().x() - iconPx / 2.0, top, iconPx, iconPx), m_icon, fg);
            p.setFont(font);
            p.setPen(fg);
            p.drawText(QRectF(r.left() + 4, top + iconPx + 4, r.width() - 8, fm.height()), Qt::AlignCenter, label);
        } else if (iconPx + 6 + fm.horizontalAdvance(text()) <= r.width() - 8) {
            const qreal w = iconPx + 6 + fm.horizontalAdvance(text());
            const qreal left = r.center().x() - w / 2;
            MaterialIcon::paint(&p, QRectF(left, r.center().y() - iconPx / 2.0, iconPx, iconPx), m_icon, fg);
            p.setFont(font);
            p.setPen(fg);
            p.drawText(QRectF(left + iconPx + 6, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        } else {
            // A short, narrow key: the word says more than the icon, so the icon gives way.
            p.setFont(font);
            p.setPen(fg);
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter, label);
        }
        return;
    }
    if (hasIcon) {
        MaterialIcon::paint(&p, QRectF(r.center().x() - iconPx / 2.0, r.center().y() - iconPx / 2.0, iconPx, iconPx),
                            m_icon, fg);
        return;
    }
    // Digits and "," are drawn in the medium style at m_px, which is 22 unless setTextPx changes
    // it.
    p.setFont(font);
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, label);
}

NumberKeyboard::NumberKeyboard(Config config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("numberKeyboard"));
    m_pad = new QWidget;
    m_pad->setObjectName(QStringLiteral("numberKeyboardPad"));
    auto *grid = new QGridLayout(m_pad);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(8); // 4 around every key
    // Each key is named numKey_<name> so key() can find it, then placed and wired to its action.
    auto add = [&](NumberKey *key, const QString &name, int row, int col, std::function<void()> action) {
        key->setObjectName(QStringLiteral("numKey_") + name);
        grid->addWidget(key, row, col);
        connect(key, &QAbstractButton::clicked, this, std::move(action));
    };
    auto digit = [&](const QString &d, int row, int col) {
        add(new NumberKey(d, {}, NumberKey::Look::plain), d, row, col, [this, d] {
            // Each handler is checked before the call, so a config with some handlers unset leaves
            // those keys doing nothing.
            if (m_config.onNumber)
                m_config.onNumber(d);
        });
    };
    // Rows run from 7-8-9 at the top down to 1-2-3. Row 3 holds 0, 00, "," and the action key;
    // column 3 holds clear, backspace, enter and action.
    const char *rows[3][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            digit(QString::fromLatin1(rows[r][c]), r, c);
    digit(QStringLiteral("0"), 3, 0);
    digit(QStringLiteral("00"), 3, 1);
    // The clear, enter and action keys start without text, and the action key without an icon;
    // retranslate fills these in at the end of the constructor.
    m_clear = new NumberKey({}, QStringLiteral("clear_all"), NumberKey::Look::plain);
    add(m_clear, QStringLiteral("clear"), 0, 3, [this] {
        if (m_config.onClear)
            m_config.onClear();
    });
    add(new NumberKey({}, QStringLiteral("backspace"), NumberKey::Look::plain), QStringLiteral("backspace"), 1, 3, [this] {
        if (m_config.onBackspace)
            m_config.onBackspace();
    });
    m_enter = new NumberKey({}, QStringLiteral("check"), NumberKey::Look::solid);
    add(m_enter, QStringLiteral("enter"), 2, 3, [this] {
        if (m_config.onEnter)
            m_config.onEnter();
    });
    add(new NumberKey(QStringLiteral(","), {}, NumberKey::Look::plain), QStringLiteral("decimal"), 3, 2, [this] {
        if (m_config.onDecimal)
            m_config.onDecimal();
    });
    m_action = new NumberKey({}, {}, NumberKey::Look::brand);
    add(m_action, QStringLiteral("action"), 3, 3, [this] {
        if (m_config.onAction)
            m_config.onAction();
    });
    // Equal stretch on every row and column gives all keys the same cell size.
    for (int r = 0; r < 4; ++r)
        grid->setRowStretch(r, 1);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);

    // The pad goes inside the HardwareKeys, and that object is what placePad sizes; the pad is
    // never placed directly.
    m_keys = amountKeys(m_pad, &m_config, this);
    m_keys->setObjectName(QStringLiteral("numberKeyboardKeys"));
    // Four 48 px keys, three 8 px gaps and 4 px margins top and bottom make 224 px.
    setMinimumHeight(4 * 48 + 3 * 8 + 8);
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { retranslate(); });
    retranslate();
}

void NumberKeyboard::setConfig(Config config)
{
    m_config = std::move(config);
    retranslate();
}

void NumberKeyboard::setPointsLabel(bool pointsLabel)
{
    m_config.pointsLabel = pointsLabel;
    retranslate();
}

NumberKey *NumberKeyboard::key(const QString &name) const
{
    // Names are the digit itself, "00", clear, backspace, enter, decimal or action; an unknown
    // name finds no child and gives nullptr.
    return findChild<NumberKey *>(QStringLiteral("numKey_") + name);
}

void NumberKeyboard::retranslate()
{
    m_clear->setText(t(QStringLiteral("pos.clear")));
    m_enter->setText(t(QStringLiteral("pos.enter")));
    m_action->setText(t(m_config.pointsLabel ? QStringLiteral("pos.pay_with_points") : QStringLiteral("pos.discount")));
    m_action->setIconName(m_config.pointsLabel ? QStringLiteral("star") : QStringLiteral("percent"));
}

void NumberKeyboard::placePad()
{
    // At most 560 x 440, at the top centre of the space.
    const int w = std::min(width(), kMaxWidth);
    // For an 800 × 600 keyboard the keys take 560 × 440 at x 120; a narrower keyboard gives them
    // its full width.
    const int h = std::min(height(), kMaxHeight);
    m_keys->setGeometry((width() - w) / 2, 0, w, h);
}

void NumberKeyboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePad();
}


HardwareKeys *NumberKeyboard::amountKeys(QWidget *child, const Config *config, QWidget *parent)
{
    HardwareKeys::Config k;
    k.onCharacter = [config](const QString &s) {
        // Only a single digit is forwarded, so "00" can come only from its on-screen key.
        if (s.size() == 1 && s[0].isDigit() && config->onNumber)
            config->onNumber(s);
    };
    k.onBackspace = [config] {
        if (config->onBackspace)
            config->onBackspace();
    };
    k.onClear = [config] {
        if (config->onClear)
            config->onClear();
    };
    k.onEnter = [config] {
        if (config->onEnter)
            config->onEnter();
    };
    k.allowed = QRegularExpression(QStringLiteral("[0-9.,]"));
    k.autofocus = true;
    k.scannerGuard = true;
    // Every lambda keeps the raw config pointer, so the config must live as long as the returned
    // object; both callers pass their own m_config.
    return new HardwareKeys(child, k, parent);
}

} // namespace mirevo
