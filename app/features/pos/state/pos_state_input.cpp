// The till's keyboard: shortcuts, scanner bursts, the amount entry's keys, and what a
// scanned text turns out to be (a catalogue product, a coupon, a customer's card).
#include "features/pos/state/pos_screen_state.h"

#include "core/models/api_response.h"
#include "core/services/coupon_service.h"
#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
#include "core/services/offline_service.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/phone_utils.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/scan_codes.h"
#include "features/pos/state/pos_dialogs.h"
#include "features/pos/state/scan_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace mirevo {

namespace {

// Diagnostics only; scanned codes pass through scan_codes::forLog, which keeps them out of
// a release build's output.
#define SCAN_LOG qCDebug(lcScanner).noquote() << "POS_SCANNER:"

bool isDigitKey(int key) { return key >= Qt::Key_1 && key <= Qt::Key_9; }

} // namespace

void PosScreenState::_setupKeyboardListener()
{
    if (m_scanInput)
        return;
    ScanInput::Hooks hooks;
    hooks.keysBlocked = [this] { return _registrationOpen || _discountSheetOpen; };
    // A field reads a scanner's code itself (the catalogue search hands it to the scan
    // handler): what a focused field takes is never also collected here.
    hooks.typingInTextField = [this] { return _typingInTextField(); };
    hooks.shortcut = [this](QKeyEvent *e) { return _handleShortcut(e); };
    hooks.forwardToAmountKeys = [this](QKeyEvent *e) { return _forwardToAmountKeys(e); };
    hooks.scanned = [this](const QString &code) {
        // The code's keys went past the amount entry too, which saw them as a burst; its
        // closing Enter stays here, so the entry is told the burst is over.
        if (PosDialogs *view = dialogs())
            view->endAmountKeysBurst();
        _handleScannedInput(code);
    };
    m_scanInput = std::make_unique<ScanInput>(
        hooks, ScanInput::Fields{&_scanBuffer, &_lastKeyTime, &_lastScanText, &_lastScanTime, &_scanFlushTimer});
}

bool PosScreenState::_handleKeyEvent(QKeyEvent *event)
{
    if (!m_mounted || !m_scanInput)
        return false;
    return m_scanInput->handleKeyEvent(event);
}

bool PosScreenState::_typingInTextField() const
{
    return dialogs() && dialogs()->typingInTextField();
}

bool PosScreenState::_forwardToAmountKeys(QKeyEvent *event)
{
    PosDialogs *view = dialogs();
    // Amount keys are typed at a till someone sees: with another tab in front they go nowhere
    // here, or an amount nobody sees would build up behind it (a scan still goes through).
    if (!view || !view->tillRouteIsCurrent() || !view->tillIsShown() || _typingInTextField())
        return false;
    const int key = event->key();
    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (view->offerToAmountKeys(event, isEnter && _amountAwaitsEnter()))
        return true;
    // Enter and Space the amount entry left (the Enter after a burst too short to be a
    // code) belong to the till while it is in front: they must not press a header button
    // the focus fell on, such as the staff switch, which parks the sale and locks.
    const bool presses = isEnter || key == Qt::Key_Space;
    return presses && view->focusStrayedFromTill();
}

bool PosScreenState::_amountAwaitsEnter() const
{
    if (!(_grossAmount().value_or(_saleAmount()) > 0))
        return false;
    // With parts, Enter over the lines' shown sum books nothing.
    return !_hasParts() || _typingNewLine() || _lines().isEmpty();
}

bool PosScreenState::_claimsShellKey(const QKeyEvent *event) const
{
    if (!event || event->key() != Qt::Key_F2 || _posType != u"full" || !m_mounted || !m_scanInput)
        return false;
    if (_registrationOpen || _discountSheetOpen)
        return false;
    PosDialogs *view = dialogs();
    return view && view->tillRouteIsCurrent() && view->tillIsShown();
}

bool PosScreenState::_handleShortcut(QKeyEvent *event)
{
    PosDialogs *view = dialogs();
    if (!view || !view->tillRouteIsCurrent() || !view->tillIsShown())
        return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();

    // Digits of the main row only: the keypad's digits type amounts.
    if ((mods & Qt::AltModifier) && isDigitKey(key) && !(mods & Qt::KeypadModifier)) {
        const int index = key - Qt::Key_1;
        // The key is the till's even without such a quick key; pressing the key books its
        // amount (the quick-key row's operation), and its digit must not type.
        if (_quickKeys.is_array() && index < int(_quickKeys.size())) {
            _lastQuickKeyTime = Clock::instance().monotonicMs();
            _quickKeyPressed(_quickKeys[std::size_t(index)]);
        }
        return true;
    }

    const int lineCount = int(_lines().size());
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && lineCount > 0 && !_typingNewLine()) {
        setState([&] {
            if (!_selectedLine())
                m_sale->selectLine(key == Qt::Key_Down ? 0 : lineCount - 1);
            else
                m_sale->selectLine(std::clamp(*_selectedLine() + (key == Qt::Key_Down ? 1 : -1), 0, lineCount - 1));
        });
        return true;
    }
    if (key == Qt::Key_Delete && lineCount > 0 && !_typingNewLine() && _selectedLine() && *_selectedLine() < lineCount) {
        _removeAmountLine(*_selectedLine());
        return true;
    }
    switch (key) {
    case Qt::Key_F1:
        _showShortcutsHelp();
        return true;
    case Qt::Key_F2:
        if (_posType != u"full")
            return false;
        _showProductSearch();
        return true;
    case Qt::Key_F3:
        _showManualInputBottomSheet();
        return true;
    case Qt::Key_F4:
        _showPointsRedemptionDialog();
        return true;
    case Qt::Key_F8:
        _parkSale();
        return true;
    case Qt::Key_F6: {
        // The sale-discount key of a simple till; without rules the key is not the till's.
        if (_posType != u"simple")
            return false;
        const std::vector<SaleDiscount> rules = _visibleDiscounts();
        if (rules.empty())
            return false;
        if (rules.size() == 1)
            _runDiscountStep([this, rule = rules.front()] { return _toggleDiscount(rule); });
        else
            _runDiscountStep([this] { return _showDiscounts(); });
        return true;
    }
    case Qt::Key_F9:
        _showParkedSales();
        return true;
    case Qt::Key_F12:
        // Payment opens only with something to pay; the key is taken either way.
        _payShortcut();
        return true;
    case Qt::Key_V:
        if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) && !_typingInTextField()) {
            _pasteCustomerPhone();
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods & Qt::ControlModifier) {
            _payShortcut();
            return true;
        }
        return false;
    default:
        return false;
    }
}


QCoro::Task<void> PosScreenState::_handleScannedInput(QString raw)
{
    QPointer<PosScreenState> self(this);
    try {
        SCAN_LOG << "scanned" << scan_codes::forLog(raw) << "length" << raw.size();
        if (!m_scanInput)
            co_return;
        // A product, coupon or card scanned onto a sale being sent or paid is refused whole,
        // and is no last scan: scanned again once the sale allows it, it is taken.
        const std::optional<QString> admitted =
            m_scanInput->admitScan(raw, [this] { return _refuses(SaleChange::customer); });
        if (!admitted)
            co_return;
        const QString text = *admitted;

        // The code was read for the sale held now. A full till asks its catalogue first,
        // which may take a while (the worker busy with a sync, or the backend's search); a
        // card or coupon that is no product must not then go to a sale that came meanwhile.
        const std::uint64_t readFor = m_customerGeneration;
        if (_posType == u"full") {
            const std::optional<Json> product = co_await _productByBarcode(text);
            if (!self || !m_mounted)
                co_return;
            if (product) {
                _addToCart(*product);
                co_return;
            }
        }

        const std::optional<QString> code = scan_codes::couponCodeIn(text);
        const bool isCoupon = code && !scan_codes::isUuid(text);
        if (!_answerStillCurrent(readFor, isCoupon ? "scan.answer_customer_changed" : "scan.customer_changed"))
            co_return;
        if (code && !isCoupon)
            SCAN_LOG << "a UUID is no coupon";
        if (isCoupon) {
            SCAN_LOG << "coupon code" << scan_codes::forLog(*code);
            // Neither its customer nor the card read after it goes to a sale that came meanwhile.
            const ApiResponse answer = co_await CouponService::verifyCoupon(*code, shopId);
            if (!self || !m_mounted || !_answerStillCurrent(readFor) || _refuses(SaleChange::customer))
                co_return;
            if (answer.success && answer.data && !answer.data->is_null()) {
                const Json verified = scan_codes::verificationAnswer(*answer.data);
                const Json &user = jsonAt(verified, "user");
                const Json &coupon = jsonAt(verified, "coupon");
                if (user.is_object() && !user.empty() && scan_codes::couponOwnerIsHeld(_currentScanData(), verified)) {
                    // Her own coupon: her full record stays (the verification's is partial:
                    // no tier, games or coupons) and the coupon opens for her. Not awaited:
                    // it opens on its own clock, as after a change of customer.
                    auto opening = _autoOpenCouponDetails(coupon.is_object() ? coupon : Json::object());
                } else if (user.is_object() && !user.empty()) {
                    _updatePOSWithScanData(scan_codes::couponCustomerMap(verified, *code), true);
                } else {
                    _showCouponModalWithoutCustomer(verified); // a coupon without an owner opens on its own
                }
                _showTopSnackBar(t(QStringLiteral("pos.coupon_verified"), {{QStringLiteral("code"), *code}}));
                co_return;
            }
            SCAN_LOG << "coupon not verified, trying the card";
        }

        SCAN_LOG << "card scan";
        co_await _handleCardScan(text);
    } catch (...) {
        SCAN_LOG << "scan failed";
        if (self && m_mounted)
            _showError(t(QStringLiteral("scan.scanFailed")));
    }
}

QCoro::Task<std::optional<Json>> PosScreenState::_productByBarcode(QString text)
{
    try {
        // An exact look-up by the barcode index: a scan must not cost a search of the
        // whole catalogue. Away from the store (empty, or the backend's answer) the exact
        // barcode is still required below.
        const ApiResponse answer = co_await OfflineService::instance().productsByBarcode(text);
        if (!answer.success || !answer.data)
            co_return std::nullopt;
        const Json &products = jsonAt(jsonAt(*answer.data, "data"), "products");
        if (!products.is_array())
            co_return std::nullopt;
        for (const Json &p : products) {
            if (!p.is_object())
                continue;
            const Json &barcode = jsonAt(p, "barcode");
            if (!barcode.is_null() && jsonText(barcode) == text)
                co_return p;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> PosScreenState::_pasteCustomerPhone()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    if (m_mounted && looksLikePhone(text))
        co_await _showManualInputBottomSheet(text);
}

QCoro::Task<void> PosScreenState::_showManualInputBottomSheet(std::optional<QString> phone)
{
    if (!m_mounted || !dialogs() || _refuses(SaleChange::customer))
        co_return;
    QPointer<PosScreenState> self(this);
    ManualInputRequest request;
    request.phoneMode = phone ? true : Preferences::orDefault(&DevicePreferences::customerByPhone, false);
    request.phone = phone;
    request.busy = _scanInProgress;
    request.shopId = shopId;
    request.cardText = [self] { return self ? self->_cardController.text : QString(); };
    request.setCardText = [self](const QString &text) {
        if (self)
            self->_cardController.text = text;
    };
    // A phone look-up answers for the customer held when the sheet asked it.
    auto askedFor = std::make_shared<std::uint64_t>(m_customerGeneration);
    request.onAsking = [self, askedFor] {
        if (self)
            *askedFor = self->m_customerGeneration;
    };
    request.onResult = [self, askedFor](Json record, QString message) -> QCoro::Task<void> {
        if (self && self->_answerStillCurrent(*askedFor))
            co_await self->_applyScanResult(std::move(record), self->shopId, message);
    };
    request.onSubmitCard = [self] {
        if (self)
            self->_handleManualInput();
    };
    request.onRegister = [self, askedFor](QString phoneNumber, CustomerState state) -> QCoro::Task<void> {
        if (self && self->_answerStillCurrent(*askedFor))
            co_await self->_showRegisterCustomerSheet(std::nullopt, phoneNumber, state);
    };
    request.onScanned = [self](const QString &code) {
        if (self && self->m_mounted)
            self->_handleScannedInput(code);
    };
    co_await dialogs()->showManualInput(std::move(request));
}

QCoro::Task<void> PosScreenState::_handleManualInput()
{
    const QString text = _cardController.text.trimmed();
    if (text.isEmpty())
        co_return;
    setState([&] { _cardController.clear(); });
    co_await _handleCardScan(text, QStringLiteral("manual"));
}

QCoro::Task<void> PosScreenState::_showQRScannerBottomSheet()
{
    if (!m_mounted || !dialogs() || _refuses(SaleChange::customer))
        co_return;
    QPointer<PosScreenState> self(this);
    auto onScanned = [self](const QString &code) {
        if (self)
            self->_handleCardScan(code, QStringLiteral("scanner"));
    };
    co_await dialogs()->showQrScanner(_scanInProgress, onScanned);
}

void PosScreenState::_showShortcutsHelp()
{
    if (dialogs())
        dialogs()->showShortcutsHelp(shortcutHelpRows());
}

QList<QPair<QString, QString>> PosScreenState::shortcutHelpRows()
{
    return {
        {QStringLiteral("F1"), QString::fromLatin1(L10nKey("pos.shortcut_help"))},
        {QStringLiteral("F2"), QString::fromLatin1(L10nKey("pos.shortcut_search"))},
        {QStringLiteral("F3"), QString::fromLatin1(L10nKey("pos.shortcut_customer"))},
        {QStringLiteral("F4"), QString::fromLatin1(L10nKey("pos.shortcut_discount"))},
        {QStringLiteral("F6"), QString::fromLatin1(L10nKey("pos.shortcut_sale_discount"))},
        {QStringLiteral("Ctrl+V / ⌘V"), QString::fromLatin1(L10nKey("pos.shortcut_paste_phone"))},
        {QStringLiteral("Alt+1…9"), QString::fromLatin1(L10nKey("pos.shortcut_quick"))},
        {QStringLiteral("F8"), QString::fromLatin1(L10nKey("pos.shortcut_park"))},
        {QStringLiteral("F9"), QString::fromLatin1(L10nKey("pos.shortcut_parked"))},
        {QStringLiteral("F12 / Ctrl+Enter"), QString::fromLatin1(L10nKey("pos.shortcut_pay"))},
        {QStringLiteral("↑ ↓  Delete"), QString::fromLatin1(L10nKey("pos.shortcut_lines"))},
        {QStringLiteral("0–9  ,  Enter"), QString::fromLatin1(L10nKey("pos.shortcut_amount"))},
        {QStringLiteral("Esc"), QString::fromLatin1(L10nKey("pos.shortcut_close"))},
    };
}

} // namespace mirevo
