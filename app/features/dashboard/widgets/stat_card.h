#pragma once
// One figure of the dashboard: an icon in its accent colour, a title and the value, in a
// card whose sizes follow the window's size class (icon beside the texts on the smallest
// windows, above them otherwise).
#include "core/theme/responsive_utils.h"

#include <QColor>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace mirevo {

class StatCard : public QWidget
{
    Q_OBJECT
public:
    // value: a whole number (shown with thousands commas) or a text (shown unchanged).
    StatCard(const QString &title, const QVariant &value, const QString &icon, const QColor &accent,
             QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString icon() const { return m_icon; }
    QColor accent() const { return m_accent; }
    // The value as the card shows it.
    QString valueText() const { return _formatValue(m_value); }

    static QString _formatValue(const QVariant &value);

    struct Metrics
    {
        int iconSize;
        int inset;
        int valuePx;
        int titlePx;
        bool iconBeside; // small windows: icon left, texts stacked beside it
    };
    static Metrics metricsFor(DeviceSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont _getResponsiveValueStyle(const Metrics &m) const;
    QFont _getResponsiveTitleStyle(const Metrics &m) const;

    QString m_title;
    QVariant m_value;
    QString m_icon;
    QColor m_accent;
};

} // namespace mirevo
