#pragma once
// The sheet that runs a device search of the printer service and lets staff pick a found
// device. The search state belongs to the service; the sheet only shows it.
#include "core/models/printer_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace mirevo {

class CustomButton;
class PureBitmapPrinter;

namespace printer_ui {
class ChoiceChip;
}

class PrinterDiscoveryModal : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshDelayMs = 500;

    // Without an interface the sheet offers Bluetooth and USB buttons (Bluetooth first).
    explicit PrinterDiscoveryModal(PureBitmapPrinter &service, std::optional<PrinterInterface> interface = std::nullopt,
                                   QWidget *parent = nullptr);
    ~PrinterDiscoveryModal() override;

    // With a callback a picked device goes to it and the sheet stays open (the caller closes
    // it); without one the sheet closes with the device.
    void setOnDeviceSelected(std::function<void(const PrinterDevice &)> callback) { m_onSelected = std::move(callback); }

    PrinterInterface currentInterface() const { return m_interface; }
    // "scanning", "devices" or "empty".
    QString shownState() const;
    QTimer &refreshTimer() { return m_refreshTimer; }

    void _startDiscovery();
    void _stopDiscovery();
    void _refreshDiscovery();
    void _selectDevice(const PrinterDevice &device);
    void setInterface(PrinterInterface v);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    printer_ui::ChoiceChip *_buildInterfaceButton(PrinterInterface v);
    QWidget *_buildScanningState();
    QWidget *_buildDevicesList();
    QWidget *_buildEmptyState();
    QWidget *_buildDeviceCard(const PrinterDevice &device);

    QPointer<PureBitmapPrinter> m_service;
    bool m_offerInterfaces;
    PrinterInterface m_interface;
    std::function<void(const PrinterDevice &)> m_onSelected;
    QTimer m_refreshTimer;
    bool m_started = false;

    QList<printer_ui::ChoiceChip *> m_interfaceButtons;
    QVBoxLayout *m_controlsHost = nullptr;
    QWidget *m_controls = nullptr;
    QStackedWidget *m_results = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};

} // namespace mirevo
