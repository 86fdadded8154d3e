#pragma once
// The look and language the GUI tests read their texts and colours against.
#include "temp_env.h"

#include "core/theme/app_theme.h"
#include "core/utils/localization.h"

#include <QApplication>

namespace mirevo::test {

// The light theme and English texts. The language choice is saved, so it is made inside a
// throw-away settings folder, out of the real preferences.
inline void useLightThemeInEnglish()
{
    AppTheme::apply(qApp, AppTheme::lightTheme());
    TempEnv env;
    Localization::instance().setLanguage(QStringLiteral("en"));
}

} // namespace mirevo::test
