#pragma once
// The sign-in screen ("/login"): a staff card's barcode typed, scanned by a keyboard
// wedge, entered on the on-screen keys or read by the camera. After a successful sign-in
// the screen stays put: the session holder notifies and the router's redirect moves on.
#include "core/models/api_response.h"
#include "features/auth/auth_widgets.h"

#include <QCoroTask>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace mirevo {

class CustomButton;
class QrCameraSource;
class ResponsiveNumberKeyboard;

class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAutoLoginMs = 2000;
    static constexpr int kAutoLoginMinLength = 3;
    static constexpr int kCardMaxWidth = 440;

    using HealthCheck = std::function<QCoro::Task<ApiResponse>()>;

    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

    // The router wiring sets where links go.
    void setNavigate(Navigate navigate) { m_navigate = std::move(navigate); }
    // The backend probe; ApiService::checkHealth unless replaced (tests).
    void setHealthCheck(HealthCheck check) { m_healthCheck = std::move(check); }

    // Health level 0..4 from a response time in whole milliseconds.
    static int levelFor(int responseMs);
    static QString _getSignalText(int level, bool checking);
    static QColor _getSignalColor(int level, bool checking);
    static QString _getWifiIcon(int level, bool checking);

    // State, read by tests.
    bool isBusy() const { return m_busy; }
    std::optional<QString> inlineError() const { return m_inlineError; }
    int healthLevel() const { return m_level; }
    std::optional<int> responseTime() const { return m_responseTime; }
    bool isChecking() const { return m_checking; }
    bool isScannerShown() const { return m_scannerShown; }
    bool isKeyboardShown() const { return m_keyboardShown; }
    const QTimer &autoLoginTimer() const { return m_autoTimer; }
    QLineEdit *barcodeField() const { return m_field; }
    QString healthText() const;
    QrCameraSource *camera() const { return m_camera.get(); }

    // Where the till's information bar and the staging strip go.
    QWidget *infoBarSlot() const { return m_infoBarSlot; }
    QWidget *stagingBannerSlot() const { return m_stagingSlot; }

    QCoro::Task<void> _handleBarcodeLogin();
    QCoro::Task<void> _checkApiHealth();
    void _handleBarcodeScan(const QStringList &codes);
    void _handleCloseBarcodeScanner();
    // Asks the camera permission first; the camera page opens once it is granted.
    void _openBarcodeScanner();
    void _toggleKeyboard();
    void _onKeyboardCharacter(const QString &character);
    void _onKeyboardBackspace();
    void _onKeyboardClear();
    void _onKeyboardEnter();

public slots:
    // The automatic sign-in timer's slot; tests call it directly.
    void _onAutoLoginTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildForm();
    QWidget *_buildHeader();
    QWidget *_buildLoginOptions();
    QWidget *_buildHelpLink();
    QWidget *_buildSignalIndicator();
    QWidget *_buildCameraPage();
    QWidget *_buildBusyOverlay();
    void _setupAutoLoginListener();
    void _showExitConfirmation();
    void _showOnboarding();
    void _showLanguage();
    void _openHelpCenter();

    void setBusy(bool busy);
    void setInlineError(std::optional<QString> error);
    void refreshHealth();
    void refreshKeyboard();
    ResponsiveNumberKeyboard *_buildAppKeyboard();
    // Beside the form on a window wide enough, else under it (scrolled into view).
    void placeKeyboard();
    int cardMargin() const;
    void refreshScanner();
    void retranslate();
    void retranslateCameraPage();
    void restyle();
    void fireAndForget(QCoro::Task<void> task);
    QCoro::Task<void> openScannerWhenAllowed();

    Navigate m_navigate;
    HealthCheck m_healthCheck;

    bool m_busy = false;
    std::optional<QString> m_inlineError;
    bool m_scannerShown = false;
    bool m_keyboardShown = false;
    QTimer m_autoTimer;
    QString m_lastAutoText;
    int m_level = 0;
    std::optional<int> m_responseTime;
    bool m_checking = false;
    bool m_opened = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_cameraPage = nullptr;
    QWidget *m_stagingSlot = nullptr;
    QWidget *m_infoBarSlot = nullptr;
    QToolButton *m_exitButton = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_languageButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QBoxLayout *m_formRow = nullptr;
    QWidget *m_formColumn = nullptr;
    QWidget *m_optionsColumn = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    QWidget *m_barcodeBox = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_keyboardButton = nullptr;
    QToolButton *m_cameraButton = nullptr;
    CustomButton *m_loginButton = nullptr;
    QWidget *m_errorArea = nullptr;
    QLabel *m_errorBox = nullptr;
    QWidget *m_keyboardArea = nullptr;
    ResponsiveNumberKeyboard *m_keyboard = nullptr;
    QWidget *m_helpLink = nullptr;
    QLabel *m_healthIcon = nullptr;
    QLabel *m_healthLabel = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QLabel *m_cameraTitle = nullptr;
    QLabel *m_cameraHint = nullptr;
    QWidget *m_preview = nullptr;
    QWidget *m_busyOverlay = nullptr;
    QLabel *m_busyLabel = nullptr;
    std::unique_ptr<QrCameraSource> m_camera;
};

} // namespace mirevo
