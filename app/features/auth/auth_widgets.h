#pragma once
// What the sign-in and staff switch screens share: where they go, and the parts other
// areas supply.
#include <QString>

#include <functional>

class QWidget;

namespace mirevo {

// Where the sign-in and switch screens go: set by the router wiring ("/login?code=1").
using Navigate = std::function<void(const QString &location)>;

// Parts of the sign-in and switch screens that other areas supply: the till's
// information bar, the staging strip and the onboarding pages. Set once by the app.
struct AuthScreenParts
{
    static inline std::function<QWidget *()> infoBar;
    static inline std::function<QWidget *()> stagingBanner;
    static inline std::function<void(QWidget *context)> showOnboarding;
};

} // namespace mirevo
