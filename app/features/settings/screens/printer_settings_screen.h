#pragma once
// Where staff manage the till's receipt printers: the active printer, the other saved ones,
// and the actions add, find, connect, disconnect, test, edit, delete and set active. Shows
// only what the printer service holds and rebuilds on its every change.
#include "core/models/printer_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace mirevo {

class PureBitmapPrinter;
class UnifiedAppBar;

class PrinterSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    // onBack: the back arrow (the router pops the page); none hides the arrow.
    explicit PrinterSettingsScreen(PureBitmapPrinter &service, std::function<void()> onBack = {},
                                   QWidget *parent = nullptr);
    ~PrinterSettingsScreen() override;

    PureBitmapPrinter *service() const;
    // The active printer's record: the saved one of the active device, else one made from
    // the device (not saved); none without an active device.
    std::optional<PrinterConfig> activeConfig() const;

    // The handlers of the cards and buttons (awaitable for tests).
    QCoro::Task<void> _showAddPrinterModal();
    QCoro::Task<void> _showDiscoveryModal();
    QCoro::Task<void> _editPrinter(PrinterConfig printer);
    QCoro::Task<void> _testPrinter(PrinterConfig printer);
    QCoro::Task<void> _connectPrinter(PrinterConfig printer);
    QCoro::Task<void> _disconnectPrinter();
    QCoro::Task<void> _setActivePrinter(PrinterConfig printer);
    QCoro::Task<void> _deletePrinter(PrinterConfig printer);

    // Rebuilds the body now (otherwise it follows the service on the next loop turn).
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    // Whether a saved printer has this id.
    bool isSaved(const QString &id) const;
    QWidget *buildBody();
    QWidget *buildEmptyState();

    QPointer<PureBitmapPrinter> m_service;
    std::function<void()> m_onBack;
    UnifiedAppBar *m_appBar = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    bool m_rebuildPending = false;
    bool m_initialized = false;
};

} // namespace mirevo
