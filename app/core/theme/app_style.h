#pragma once
// Fusion with the few indicators a style sheet cannot draw well: rounded check boxes with
// a drawn tick and radio rings in the theme's colours.
#include <QColor>
#include <QProxyStyle>

namespace mirevo {

struct ThemeData;

class AppStyle : public QProxyStyle
{
    Q_OBJECT
public:
    AppStyle();
    void setTheme(const ThemeData &theme);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

private:
    QColor m_on, m_off, m_check, m_disabled;
    qreal m_radius = 4;
};

} // namespace mirevo
