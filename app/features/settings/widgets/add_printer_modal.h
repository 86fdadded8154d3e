#pragma once
// The sheet in which staff add a receipt printer or edit a saved one. Nothing reaches the
// printer service before saving; a save replaces the whole record.
#include "core/models/printer_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace mirevo {

class CustomButton;
class PureBitmapPrinter;

class ToggleSwitch;

namespace printer_ui {
class ChoiceChip;
}

class AddPrinterModal : public QWidget
{
    Q_OBJECT
public:
    explicit AddPrinterModal(PureBitmapPrinter &service, std::optional<PrinterConfig> printer = std::nullopt,
                             QWidget *parent = nullptr);
    // A form filled from a record that is not saved (the active printer made from its
    // device): it adds a new printer rather than updating one.
    static AddPrinterModal *forNewFrom(PureBitmapPrinter &service, PrinterConfig draft);

    bool _isEditing() const { return m_printer.has_value() && !m_asNew; }

    // The sheet takes 90 % of the window's height; the form scrolls inside it.
    QSize sizeHint() const override;

    // The form's state (read by tests and by the save).
    QString nameText() const;
    QString ipText() const;
    QString portText() const;
    PrinterModel model() const { return m_model; }
    PrinterInterface interface() const { return m_interface; }
    PaperWidth paperWidth() const { return m_paperWidth; }
    bool printReceipts() const { return m_printReceipts; }
    bool autoPrintReceipts() const { return m_autoPrintReceipts; }
    const std::optional<PrinterDevice> &selectedDevice() const { return m_selectedDevice; }
    int printDensity() const { return m_printDensity; }
    int printSpeed() const { return m_printSpeed; }
    QString characterSet() const { return m_characterSet; }
    QString customModelNameText() const { return m_customModelName; }
    bool isSaving() const { return m_saving; }

    void setInterface(PrinterInterface v);
    void setPrintReceipts(bool on);
    void setAutoPrintReceipts(bool on);
    // A device picked in the discovery sheet.
    void selectDevice(const PrinterDevice &device);
    void clearDevice();

    // Each validator's message key, or empty when the value passes.
    static QString validateName(const QString &text);
    static QString validateIp(const QString &text);
    static QString validatePort(const QString &text);

    QCoro::Task<void> _showDeviceDiscovery();
    QCoro::Task<void> _savePrinter();

private:
    AddPrinterModal(PureBitmapPrinter &service, PrinterConfig draft, bool asNew);
    void build();
    void _loadExistingPrinter();
    void refresh();
    void refreshDevice();
    bool runValidators();
    QWidget *section(const QString &title, QWidget *body);

    QPointer<PureBitmapPrinter> m_service;
    std::optional<PrinterConfig> m_printer;
    bool m_asNew = false;

    QString m_customModelName;
    PrinterModel m_model = PrinterModel::epsonTmT88;
    PrinterInterface m_interface = PrinterInterface::bluetooth;
    PaperWidth m_paperWidth = PaperWidth::mm80;
    bool m_printReceipts = true;
    bool m_autoPrintReceipts = false;
    std::optional<PrinterDevice> m_selectedDevice;
    int m_printDensity = 10;
    int m_printSpeed = 7;
    QString m_characterSet = QStringLiteral("CP1257");
    bool m_saving = false;

    QLineEdit *m_name = nullptr;
    QLabel *m_nameError = nullptr;
    QComboBox *m_modelBox = nullptr;
    QList<printer_ui::ChoiceChip *> m_interfaceChips;
    CustomButton *m_discoverButton = nullptr;
    QWidget *m_networkFields = nullptr;
    QLineEdit *m_ip = nullptr;
    QLabel *m_ipError = nullptr;
    QLineEdit *m_port = nullptr;
    QLabel *m_portError = nullptr;
    QWidget *m_noDeviceBox = nullptr;
    QWidget *m_deviceBox = nullptr;
    QLabel *m_deviceName = nullptr;
    QLabel *m_deviceAddress = nullptr;
    QLabel *m_deviceIcon = nullptr;
    QList<printer_ui::ChoiceChip *> m_paperTiles;
    ToggleSwitch *m_printSwitch = nullptr;
    ToggleSwitch *m_autoSwitch = nullptr;
    QLabel *m_autoTitle = nullptr;
    QLabel *m_autoHint = nullptr;
    QSlider *m_density = nullptr;
    QLabel *m_densityValue = nullptr;
    QSlider *m_speed = nullptr;
    QLabel *m_speedValue = nullptr;
    QComboBox *m_charsetBox = nullptr;
    CustomButton *m_saveButton = nullptr;
};

} // namespace mirevo
