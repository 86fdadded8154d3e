#include "features/settings/widgets/settings_parts.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mirevo {

SettingsRow::SettingsRow(const QString &icon, const QString &title, const QString &description, QWidget *end,
                         std::function<void()> onTap, Style style, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_end(end)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("settingsRow"));
    setAttribute(Qt::WA_Hover);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    auto *iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("settingsRowIcon"));
    iconLabel->setFixedSize(24, 24);
    iconLabel->setPixmap(MaterialIcon::pixmap(icon, 24, style.iconColor.value_or(AppColors::ink())));
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("settingsRowTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    AppTextStyles::rowTitle().withColor(style.titleColor.value_or(AppColors::ink())).applyTo(m_title);
    m_description = new QLabel(description);
    m_description->setObjectName(QStringLiteral("settingsRowDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    AppTextStyles::caption().applyTo(m_description);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);
    if (end)
        row->addWidget(end, 0, Qt::AlignVCenter);
}

QString SettingsRow::title() const { return m_title->text(); }
QString SettingsRow::description() const { return m_description->text(); }

void SettingsRow::tap()
{
    if (m_onTap)
        m_onTap();
}

void SettingsRow::mousePressEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton) {
        event->accept(); // the release comes here
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The action may rebuild the page that holds this row: run it after the event.
        auto action = m_onTap;
        QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent *event)
{
    if (m_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        auto action = m_onTap;
        QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    if (!m_onTap)
        return;
    QPainter p(this);
    if (underMouse()) {
        QColor hover = AppColors::ink();
        hover.setAlphaF(0.04);
        p.fillRect(rect(), hover);
    }
    if (hasFocus()) {
        p.setPen(QPen(AppColors::primary(), 1, Qt::DashLine));
        p.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
}

// ---------------------------------------------------------------------------------------

SettingsBox::SettingsBox(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsBox"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);
}

void SettingsBox::addRow(QWidget *row)
{
    if (m_count++ > 0) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("settingsDivider"));
        line->setFixedHeight(1);
        wt::fillBackground(line, AppColors::cardBorder());
        m_column->addWidget(line);
    }
    m_column->addWidget(row);
}

void SettingsBox::addDivider()
{
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("settingsStrongDivider"));
    line->setFixedHeight(1);
    wt::fillBackground(line, AppColors::lineStrong());
    m_column->addWidget(line);
    m_count = 0; // the next row needs no second line
}

QList<SettingsRow *> SettingsBox::rows() const
{
    return findChildren<SettingsRow *>(QString(), Qt::FindDirectChildrenOnly);
}

void SettingsBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, AppColors::surface());
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.drawPath(path);
}

// ---------------------------------------------------------------------------------------

ChoiceBox::ChoiceBox(const QString &current, const QStringList &choices, const QString &keyPrefix,
                     std::function<void(const QString &)> onChange, QWidget *parent)
    : DropDown(parent)
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("choiceBox"));
    setCursor(Qt::PointingHandCursor);
    for (const QString &choice : choices)
        addItem(t(keyPrefix + u'.' + choice), choice);
    const int at = choices.indexOf(current);
    setCurrentIndex(at >= 0 ? at : 0);
    setMinimumWidth(130);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString value = itemData(index).toString();
        if (!value.isEmpty() && m_onChange)
            m_onChange(value);
    });
}

QString ChoiceBox::shownValue() const
{
    return currentData().toString();
}

void ChoiceBox::choose(const QString &value)
{
    const int at = findData(value);
    if (at < 0)
        return;
    setCurrentIndex(at);
    emit activated(at);
}

QLabel *settingsHeading(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("settingsHeading"));
    label->setTextFormat(Qt::PlainText);
    AppTextStyles::blockTitle().withColor(AppColors::ink()).applyTo(label);
    return label;
}

} // namespace mirevo
