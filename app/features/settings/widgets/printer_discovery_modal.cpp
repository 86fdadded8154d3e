/*
 * Runs a printer search through the shared PureBitmapPrinter service and shows its progress as one
 * of three stacked pages: a spinner while scanning, a scrollable list of device cards, or an empty
 * state with a scan-again button. The service owns all search state, and each changed() signal
 * calls rebuild(). rebuild() reads isScanning() and discoveryResult() again and remakes the search
 * and refresh controls and the cards. Discovery first starts just after the sheet is shown and
 * starts again when the interface chip changes. A queued stop follows when the sheet is destroyed.
 * A tapped card goes either to the selection callback or closes the sheet with the device as its
 * result.
 */
#include "features/settings/widgets/printer_discovery_modal.h"

#include "core/services/pure_bitmap_printer.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/settings/widgets/printer_ui.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/focus_mark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirevo {

namespace {

using printer_ui::label;

// Maps a strength percentage to a colour band: 70 and up (e.g. 85) is the accent, 40 to 69 (e.g.
// 55) is the warning colour, and anything lower (e.g. 20) is the error colour.
QColor signalColor(qint64 strength)
{
    if (strength >= 70)
        return AppColors::primaryFixed();
    if (strength >= 40)
        return AppColors::warning();
    return AppColors::error();
}

// A found device: the whole card is one tap target.
class DeviceCard : public QWidget
{
public:
    // Builds the row once from the device: an interface icon tile, the name, the optional address
    // and signal line, and on the right either a "connected" chip for a device already linked or a
    // chevron.
    DeviceCard(const PrinterDevice &device, std::function<void()> onTap)
        : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("deviceCard"));
        // rebuild() keys focus on the deviceId property, so keyboard focus can return to the card
        // for the same device after the list is remade.
        setProperty("deviceId", device.id);
        setCursor(Qt::PointingHandCursor);
        // Chosen with Enter or Space as with a tap.
        wt::keyboardReachable(
            this,
            [this] {
                if (m_onTap)
                    m_onTap();
            },
            AppDimensions::borderRadiusMdAll());
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        auto *tile = new QLabel;
        tile->setFixedSize(44, 44);
        tile->setAlignment(Qt::AlignCenter);
        QColor tint = AppColors::primaryFixed();
        tint.setAlphaF(0.1);
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(AppColors::css(tint)));
        tile->setPixmap(MaterialIcon::pixmap(printer_ui::interfaceIcon(device.interface), 24, AppColors::primaryFixed()));
        row->addWidget(tile);
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(label(device.name, AppTextStyles::labelStrong()));
        if (device.address)
            col->addWidget(label(*device.address, AppTextStyles::caption(), AppColors::grayText()));
        if (device.signalStrength) {
            const QColor c = signalColor(*device.signalStrength);
            auto *sig = new QHBoxLayout;
            sig->setSpacing(4);
            auto *icon = new QLabel;
            icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("signal_cellular_alt"), 14, c));
            sig->addWidget(icon);
            auto *value = label(QString::number(*device.signalStrength) + u'%', AppTextStyles::caption(), c);
            value->setObjectName(QStringLiteral("signalValue"));
            // The chosen band colour is also kept as a property on the value label, so it can be
            // read back from the widget.
            value->setProperty("signalColor", c);
            sig->addWidget(value);
            sig->addStretch(1);
            col->addLayout(sig);
        }
        row->addLayout(col, 1);
        if (device.isConnected) {
            auto *chip = label(t(QStringLiteral("printer.connected")), AppTextStyles::caption(), AppColors::primaryFixed());
            chip->setObjectName(QStringLiteral("connectedChip"));
            QColor bg = AppColors::primaryFixed();
            bg.setAlphaF(0.12);
            chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 2px 8px;")
                                    .arg(AppColors::css(bg)));
            row->addWidget(chip);
        } else {
            auto *chevron = new QLabel;
            chevron->setObjectName(QStringLiteral("chevron"));
            chevron->setPixmap(MaterialIcon::pixmap(QStringLiteral("chevron_right"), 22, AppColors::inactive()));
            row->addWidget(chevron);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::cardBorder(), 1));
        // Hovered cards take the muted surface. The rect is inset half a pixel so the 1px border
        // falls on whole pixels and is not clipped at the edges.
        p.setBrush(underMouse() ? AppColors::surfaceMuted() : AppColors::surface());
        const qreal r = AppDimensions::borderRadiusMdAll();
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A tap counts only for a left button released inside the card, so pressing and dragging
        // off the card cancels the selection.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Wraps the parts in a column with equal stretch above and below, which centres them vertically;
// each part is also centred horizontally. The object name lets the page be found by name.
QWidget *centred(std::initializer_list<QWidget *> parts, const char *name)
{
    auto *w = new QWidget;
    w->setObjectName(QLatin1String(name));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 24, 16, 24);
    col->setSpacing(8);
    col->addStretch(1);
    for (QWidget *p : parts)
        col->addWidget(p, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return w;
}

} // namespace

// With no interface given, chips are offered and the search starts on Bluetooth. With one given,
// that interface is fixed and no chips are built.
PrinterDiscoveryModal::PrinterDiscoveryModal(PureBitmapPrinter &service, std::optional<PrinterInterface> interface,
                                             QWidget *parent)
    : QWidget(parent)
    , m_service(&service)
    , m_offerInterfaces(!interface)
    , m_interface(interface.value_or(PrinterInterface::bluetooth))
{
    setObjectName(QStringLiteral("printerDiscoveryModal"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    // The timer dies with the sheet, so a refresh after closing starts nothing.
    connect(&m_refreshTimer, &QTimer::timeout, this, &PrinterDiscoveryModal::_startDiscovery);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SheetSurface;
    surface->setMinimumHeight(420);
    outer->addWidget(surface);
    auto *root = new QVBoxLayout(surface);
    root->setContentsMargins(24, 10, 24, 16);
    root->setSpacing(14);

    auto *bar = new QWidget;
    bar->setFixedSize(40, 4);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(AppColors::css(AppColors::lineStrong())));
    root->addWidget(bar, 0, Qt::AlignHCenter);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("search"), 24, AppColors::primaryFixed()));
    head->addWidget(icon);
    head->addWidget(label(t(QStringLiteral("printer.discover_printers")), AppTextStyles::dialogTitle()), 1);
    auto *close = new IconButton(QStringLiteral("close"), 22);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    head->addWidget(close);
    root->addLayout(head);

    if (m_offerInterfaces) {
        root->addWidget(label(t(QStringLiteral("printer.select_interface")), AppTextStyles::hint().withColor(AppColors::textBody()), AppColors::textBody()));
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // rebuild() relies on this order, Bluetooth then USB, when it maps chip indices 0 and 1
        // back to interfaces.
        for (PrinterInterface v : {PrinterInterface::bluetooth, PrinterInterface::usb}) {
            printer_ui::ChoiceChip *b = _buildInterfaceButton(v);
            m_interfaceButtons << b;
            row->addWidget(b, 1);
        }
        root->addLayout(row);
    }

    m_controlsHost = new QVBoxLayout;
    root->addLayout(m_controlsHost);

    // Page indices follow insertion order: 0 scanning, 1 devices, 2 empty. Both rebuild() and
    // shownState() depend on this order.
    m_results = new QStackedWidget;
    m_results->setObjectName(QStringLiteral("discoveryResults"));
    m_results->addWidget(_buildScanningState());
    m_results->addWidget(_buildDevicesList());
    m_results->addWidget(_buildEmptyState());
    root->addWidget(m_results, 1);

    // Every service change redraws the sheet. rebuild() also runs once now, so the controls and a
    // page exist before the first signal arrives.
    connect(m_service, &PureBitmapPrinter::changed, this, &PrinterDiscoveryModal::rebuild);
    rebuild();
}

printer_ui::ChoiceChip *PrinterDiscoveryModal::_buildInterfaceButton(PrinterInterface v)
{
    auto *b = new printer_ui::ChoiceChip(interfaceLabel(v), printer_ui::interfaceIcon(v));
    b->setObjectName(QStringLiteral("interfaceButton_") + toJsonText(v));
    connect(b, &QAbstractButton::clicked, this, [this, v] { setInterface(v); });
    return b;
}

QWidget *PrinterDiscoveryModal::_buildScanningState()
{
    auto *progress = new BusySpinner(40, AppColors::primaryFixed());
    progress->setObjectName(QStringLiteral("scanningProgress"));
    return centred(
        {progress, label(t(QStringLiteral("printer.scanning_for_printers")), AppTextStyles::labelStrong()),
         label(t(QStringLiteral("printer.make_sure_printer_is_on")), AppTextStyles::hint(), AppColors::grayText())},
        "scanningState");
}

QWidget *PrinterDiscoveryModal::_buildDevicesList()
{
    // The cards are put in at every change of the search (rebuild()).
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    return sheetScrollArea(m_list, QStringLiteral("devicesList"));
}

QWidget *PrinterDiscoveryModal::_buildEmptyState()
{
    auto *emptyIcon = new QLabel;
    emptyIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("devices"), 56, AppColors::inactive()));
    // Scan again starts a search directly, without the refresh delay.
    auto *again = new CustomButton(t(QStringLiteral("printer.scan_again")), [this] { _startDiscovery(); },
                                   ButtonVariant::primary, ButtonSize::medium, QStringLiteral("search"));
    again->setObjectName(QStringLiteral("scanAgainButton"));
    return centred(
        {emptyIcon, label(t(QStringLiteral("printer.no_printers_found")), AppTextStyles::labelStrong()),
         label(t(QStringLiteral("printer.check_printer_connection")), AppTextStyles::hint(), AppColors::grayText()),
         again},
        "emptyState");
}

QWidget *PrinterDiscoveryModal::_buildDeviceCard(const PrinterDevice &device)
{
    // The QPointer guard drops a tap that lands after the sheet is gone. The device is copied into
    // the closure, so the card does not depend on the snapshot it came from.
    QPointer<PrinterDiscoveryModal> self(this);
    return new DeviceCard(device, [self, device] {
        if (self)
            self->_selectDevice(device);
    });
}

PrinterDiscoveryModal::~PrinterDiscoveryModal()
{
    // Closing ends the search; queued so the service is not told mid-teardown.
    if (QPointer<PureBitmapPrinter> service = m_service) {
        // The service is the context object of the queued call, so the call is dropped if the
        // service is destroyed before it runs. The QPointer check covers the same case inside the
        // lambda.
        QTimer::singleShot(0, service, [service] {
            if (service)
                service->stopDiscovery();
        });
    }
}

void PrinterDiscoveryModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the sheet again after a hide does not start a second search.
    if (m_started)
        return;
    m_started = true;
    // After the first frame.
    QTimer::singleShot(0, this, &PrinterDiscoveryModal::_startDiscovery);
}

QString PrinterDiscoveryModal::shownState() const
{
    switch (m_results->currentIndex()) {
    case 0: return QStringLiteral("scanning");
    case 1: return QStringLiteral("devices");
    default: return QStringLiteral("empty");
    }
}

// rebuild() runs first, so the chips show the new choice even while the new search is still
// starting or if it fails.
void PrinterDiscoveryModal::setInterface(PrinterInterface v)
{
    m_interface = v;
    rebuild();
    _startDiscovery();
}

void PrinterDiscoveryModal::_startDiscovery()
{
    if (!m_service)
        return;
    QPointer<PrinterDiscoveryModal> self(this);
    // The coroutine is a captureless lambda called at once. Its arguments are copied into the
    // coroutine frame and outlive this call, whereas a capturing lambda's captures would live in
    // the temporary lambda object, which is gone after this statement. The task is not awaited: a
    // failure only shows an error notice, and only while the sheet still exists.
    [](QPointer<PrinterDiscoveryModal> self, QPointer<PureBitmapPrinter> service,
       PrinterInterface iface) -> QCoro::Task<void> {
        try {
            co_await service->startDiscovery(iface);
        } catch (...) {
            if (self)
                TopNotification::error(self, t(QStringLiteral("printer.discovery_failed")));
        }
    }(self, m_service, m_interface);
}

void PrinterDiscoveryModal::_stopDiscovery()
{
    if (m_service)
        m_service->stopDiscovery();
}

// Stops the current search and starts a new one kRefreshDelayMs (500 ms) later through the
// single-shot timer. Pressing refresh again within that time restarts the countdown, so only one
// new search starts.
void PrinterDiscoveryModal::_refreshDiscovery()
{
    _stopDiscovery();
    m_refreshTimer.start();
}

void PrinterDiscoveryModal::_selectDevice(const PrinterDevice &device)
{
    if (m_onSelected) {
        m_onSelected(device);
        return;
    }
    // The device travels as the sheet's result inside a QVariant.
    AdaptiveSheet::close(this, QVariant::fromValue(device));
}

void PrinterDiscoveryModal::rebuild()
{
    // Chip i stands for Bluetooth when i is 0 and USB when i is 1, matching the construction
    // order. With a fixed interface the list is empty and nothing here runs.
    for (int i = 0; i < m_interfaceButtons.size(); ++i)
        m_interfaceButtons[i]->setChecked((i == 0 ? PrinterInterface::bluetooth : PrinterInterface::usb) == m_interface);

    // A vanished service counts as not scanning, so the sheet falls through to an empty default
    // snapshot and shows the empty page.
    const bool scanning = m_service && m_service->isScanning();
    // The keys stay where they were: on the search button (start or stop), the refresh, or
    // the same device's card, each built anew below.
    std::optional<wt::FocusSpot> spot = wt::focusSpotIn(this, "deviceId");
    if (spot && (spot->name == u"startScanButton" || spot->name == u"stopScanButton"))
        spot->name = scanning ? QStringLiteral("stopScanButton") : QStringLiteral("startScanButton");
    // The controls are made anew: the search button changes label, icon and style.
    if (m_controls) {
        // The old row is hidden at once, so the old and new rows never show together before
        // deleteLater removes the old one.
        m_controls->hide();
        m_controls->deleteLater();
    }
    m_controls = new QWidget;
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QPointer<PrinterDiscoveryModal> self(this);
    CustomButton *search = scanning
        ? new CustomButton(t(QStringLiteral("printer.stop_scan")), [self] { if (self) self->_stopDiscovery(); },
                           ButtonVariant::secondary, ButtonSize::medium, QStringLiteral("stop"))
        : new CustomButton(t(QStringLiteral("printer.start_scan")), [self] { if (self) self->_startDiscovery(); },
                           ButtonVariant::primary, ButtonSize::medium, QStringLiteral("search"));
    search->setObjectName(scanning ? QStringLiteral("stopScanButton") : QStringLiteral("startScanButton"));
    auto *refresh = new CustomButton(t(QStringLiteral("printer.refresh")), [self] { if (self) self->_refreshDiscovery(); },
                                     ButtonVariant::secondary, ButtonSize::medium, QStringLiteral("refresh"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    row->addWidget(search, 1);
    row->addWidget(refresh, 1);
    m_controlsHost->addWidget(m_controls);
    // The guard runs on every return below, after the new controls, the page and the cards exist,
    // so the saved focus is matched against the fresh widgets. When no match is found, focus goes
    // to the sheet itself and is not left on a deleted widget.
    const auto giveKeysBack = qScopeGuard([this, &spot] {
        if (spot && !wt::restoreFocusSpot(this, *spot, "deviceId"))
            setFocus(Qt::OtherFocusReason);
    });

    // While scanning, the old cards stay in place behind the spinner page. They are replaced only
    // when a result is shown.
    if (scanning) {
        m_results->setCurrentIndex(0);
        return;
    }
    const PrinterDiscoveryResult snapshot = m_service ? m_service->discoveryResult() : PrinterDiscoveryResult();
    // Takes out every item, including the trailing stretch added last time. The layout item is
    // deleted now, but widgets are hidden and deleted through deleteLater, so a card whose handler
    // led here is not destroyed while that handler is still running.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // No devices shows the empty page, for example after a search that found nothing.
    if (snapshot.devices.isEmpty()) {
        m_results->setCurrentIndex(2);
        return;
    }
    for (const PrinterDevice &d : snapshot.devices)
        m_listLayout->addWidget(_buildDeviceCard(d));
    // The stretch keeps a short list packed at the top of the scroll area.
    m_listLayout->addStretch(1);
    m_results->setCurrentIndex(1);
}

} // namespace mirevo
