#include "shared/widgets/device_code.h"

#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/widget_theme.h"

namespace mirevo {

DeviceCode::DeviceCode(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("deviceCode"));
    setTextFormat(Qt::PlainText);
    // The label lies over the page; presses go through to what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(AppTextStyles::body3().font());
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { refresh(); });
    wt::followTheme(this, [this] { refresh(); });
    refresh();
}

void DeviceCode::setDeviceLabel(const QString &label)
{
    m_label = label;
    refresh();
}

void DeviceCode::refresh()
{
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(wt::grayText().name()));
    if (m_label.isEmpty()) {
        clear();
        if (parentWidget())
            setVisible(false);
        return;
    }
    setText(t(QStringLiteral("auth.device")) + QLatin1Char(' ') + m_label);
    // The label lies over the page, outside any layout: its size follows its text, or a
    // longer text (another language) is cut to the size the shorter one had.
    adjustSize();
    if (parentWidget())
        setVisible(true);
}

} // namespace mirevo
