/*
 * A Fusion proxy style that paints check boxes and radio buttons itself, sizes their indicators,
 * turns off focus frames and lays item views out again after polishing. The colours and radius
 * come from a ThemeData through setTheme. Until setTheme is called, the colours are
 * default-constructed QColor values and the radius is 4.
 */
#include "core/theme/app_style.h"

#include "core/theme/app_theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace mirevo {

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("mirevo"));
}

void AppStyle::setTheme(const ThemeData &theme)
{
    // Only copies are kept, so a later theme shows here only after setTheme is called again.
    m_on = theme.checkbox.fillOn;
    m_check = theme.checkbox.check;
    m_off = theme.checkbox.borderOff;
    m_disabled = theme.filledButton.disabledBackground;
    m_radius = theme.checkbox.radius;
}

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // A list that laid out its rows before it got the style sheet (e.g. after
    // setCurrentRow on a hidden list) keeps the old row heights; lay it out again.
    if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        // The guard turns the queued call into a no-op if the view is destroyed before the event
        // loop reaches it. Queuing lets the style sheet apply before the rows are laid out.
        QPointer<QAbstractItemView> guard(view);
        QMetaObject::invokeMethod(view, [guard] {
            if (guard)
                guard->doItemsLayout();
        }, Qt::QueuedConnection);
    }
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        // Both kinds of indicator are 18 pixels, with 10 pixels to their label.
        return 18;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 10;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    // Touch tills: no dotted focus frames on buttons.
    if (hint == SH_FocusFrame_AboveWidget)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // NoChange counts as on, so a partially checked box gets the filled square with a dash instead
    // of a tick.
    const bool on = option->state & (State_On | State_NoChange);
    // A one-pixel inset keeps the 2-pixel pen from being clipped at the edge of the rect.
    const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Disabled indicators take the filled button's disabled background as their accent.
    const QColor accent = enabled ? m_on : m_disabled;

    if (element == PE_IndicatorRadioButton) {
        painter->setPen(QPen(on ? accent : m_off, 2));
        painter->setBrush(Qt::NoBrush);
        // The ring sits one more pixel in, and the dot 5 pixels further in on each side: an
        // 18-pixel rect gives a 14-pixel ring and a 6-pixel dot.
        painter->drawEllipse(r.adjusted(1, 1, -1, -1));
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawEllipse(r.adjusted(5, 5, -5, -5));
        }
        painter->restore();
        return;
    }

    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(r, m_radius, m_radius);
        QPen pen(m_check, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        if (option->state & State_NoChange) {
            painter->drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y()),
                              QPointF(r.right() - r.width() * 0.25, r.center().y()));
        } else {
            QPainterPath tick;
            // The tick's points are fractions of the box (22/52, 42/72 and 78/30 percent of width
            // and height), so it scales with the indicator.
            tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
            tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
            tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
            painter->drawPath(tick);
        }
    } else {
        painter->setPen(QPen(enabled ? m_off : m_disabled, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }
    painter->restore();
}

} // namespace mirevo
