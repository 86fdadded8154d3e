/*
 * Runs one card sign-in through the auth provider and turns the outcome into banners and page
 * text. Success shows the arrival notice. A refusal shows the provider's message. Any exception
 * shows one generic failure text, both as the banner and under the field.
 */
#include "features/auth/card_sign_in.h"

#include "core/models/user_credentials.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/utils/localization.h"

namespace mirevo {

QCoro::Task<CardSignIn> signInWithCard(QString code)
{
    NotificationProvider &notifications = NotificationProvider::instance();
    try {
        UserCredentials credentials;
        credentials.barcode = code;
        const LoginResult result = co_await AuthProvider::instance().login(credentials);
        if (result.success) {
            notifications.showArrival(t(QStringLiteral("auth.login_successful")));
            co_return CardSignIn{true, std::nullopt};
        }
        notifications.showError(result.message);
        // When the device refused, the page stays blank. Any other refusal adds the
        // invalid-credentials text.
        if (result.deviceRefused)
            co_return CardSignIn{false, std::nullopt};
        co_return CardSignIn{false, t(QStringLiteral("auth.invalidCredentials"))};
    } catch (...) {
        const QString text = t(QStringLiteral("auth.loginFailed"));
        notifications.showError(text);
        co_return CardSignIn{false, text};
    }
}

} // namespace mirevo
