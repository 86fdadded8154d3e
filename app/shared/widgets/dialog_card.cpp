/*
 * Lays out the card behind the app's sheets as one vertical column: an optional title row, then
 * content rows, then a right-aligned action row created on the first action. It also defines two
 * small painted widgets the card uses: a flat text action in one colour and a rounded icon tile.
 * Content is always inserted above the action row once it exists, so addContent and addAction may
 * be called in any order. addTextAction ties its button to closing the enclosing adaptive sheet
 * with a given result.
 */
#include "shared/widgets/dialog_card.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/widget_theme.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mirevo {

TextActionButton::TextActionButton(const QString &text, QColor color, QWidget *parent)
    : QAbstractButton(parent), m_color(color)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Every question answers the keyboard: Tab reaches its actions, Enter or Space presses one.
    setFocusPolicy(Qt::TabFocus);
}

void TextActionButton::focusInEvent(QFocusEvent *event)
{
    wt::noteFocusIn(this, event);
    QAbstractButton::focusInEvent(event);
}

void TextActionButton::keyPressEvent(QKeyEvent *event)
{
    if (!wt::clickOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

QSize TextActionButton::sizeHint() const
{
    // Measured with the same font paintEvent draws with, plus spacingMd on each side; the height
    // is always 40.
    const QFontMetrics fm(AppTextStyles::buttonSmall().withWeight(600).font());
    return {fm.horizontalAdvance(text()) + 2 * AppDimensions::spacingMd(), 40};
}

void TextActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint is the action's own colour at 8% alpha on hover and 16% while pressed.
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withAlpha(m_color, isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(QRectF(rect()), AppDimensions::borderRadiusSmAll(), AppDimensions::borderRadiusSmAll());
    }
    // Drawn after the tint so the ring stays on top of it.
    if (wt::showsFocusRing(this))
        wt::drawFocusRing(p, QRectF(rect()), AppDimensions::borderRadiusSmAll());
    p.setPen(m_color);
    p.setFont(AppTextStyles::buttonSmall().withWeight(600).font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

IconTile::IconTile(const QString &icon, QColor tile, QColor color, int side, int iconPx, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_tile(tile), m_color(color), m_iconPx(iconPx)
{
    // A fixed square, so no layout stretches the tile.
    setFixedSize(side, side);
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_tile);
    p.drawRoundedRect(QRectF(rect()), AppDimensions::borderRadiusSmAll(), AppDimensions::borderRadiusSmAll());
    wt::drawIcon(p, QRectF(rect()), m_icon, m_color, m_iconPx);
}

DialogCard::DialogCard(const QString &title, QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    const auto &pad = AppDimensions::dialogPadding;
    m_column->setContentsMargins(pad[0], pad[1], pad[2], pad[3]);
    m_column->setSpacing(AppDimensions::spacingLg());
    // Without a title, m_titleRow and m_title stay null: setTitleIcon then does nothing and
    // titleLabel returns null.
    if (!title.isEmpty()) {
        m_titleRow = new QHBoxLayout;
        m_titleRow->setSpacing(AppDimensions::spacingMd());
        m_title = wt::textLabel(title, AppTextStyles::dialogTitle(), this, true);
        m_title->setObjectName(QStringLiteral("dialogTitle"));
        m_titleRow->addWidget(m_title, 1);
        m_column->addLayout(m_titleRow);
    }
}

void DialogCard::setTitleIcon(const QString &icon, QColor tile, QColor color)
{
    // Inserted at index 0, before the title; a second call adds a second tile.
    if (m_titleRow)
        m_titleRow->insertWidget(0, new IconTile(icon, tile, color, 40, 22, this));
}

void DialogCard::addContent(QWidget *widget, int stretch)
{
    // Content goes above the action row once that exists.
    const int at = m_actions ? m_column->count() - 1 : m_column->count();
    m_column->insertWidget(at, widget, stretch);
}

void DialogCard::addContent(QLayout *layout)
{
    const int at = m_actions ? m_column->count() - 1 : m_column->count();
    m_column->insertLayout(at, layout);
}

void DialogCard::setSpacing(int spacing) { m_column->setSpacing(spacing); }

void DialogCard::setPadding(int left, int top, int right, int bottom)
{
    m_column->setContentsMargins(left, top, right, bottom);
}

void DialogCard::addAction(QWidget *button)
{
    // Built lazily with a leading stretch that pushes every action to the right.
    if (!m_actions) {
        m_actions = new QHBoxLayout;
        m_actions->setSpacing(AppDimensions::spacingSm());
        m_actions->addStretch(1);
        m_column->addLayout(m_actions);
    }
    m_actions->addWidget(button);
}

TextActionButton *DialogCard::addTextAction(const QString &label, QColor color, std::optional<QVariant> result)
{
    auto *button = new TextActionButton(label, color, this);
    // The connection's context is the button, so it ends with the button; a nullopt result means
    // the sheet was dismissed.
    connect(button, &QAbstractButton::clicked, button, [button, result] { AdaptiveSheet::close(button, result); });
    addAction(button);
    return button;
}

} // namespace mirevo
