#pragma once
// One saved printer with its actions. Holds no state: every action goes to the callbacks
// the printer settings screen hands in.
#include "core/models/printer_models.h"

#include <QFrame>

#include <functional>
#include <optional>

namespace mirevo {

struct PrinterCardActions
{
    std::function<void()> onEdit;
    std::function<void()> onTest;
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::function<void()> onDelete;
    std::function<void()> onSetActive; // none: no set-active entry in the menu
    // The card stands for a device that is not saved: its menu offers to save it and to
    // disconnect it in place of edit and delete.
    bool unsaved = false;
};

class PrinterCard : public QFrame
{
    Q_OBJECT
public:
    // shownStatus: what the status chip says, when it differs from the record's own (the
    // printer connected right now shows "connected"; saved records never hold that).
    PrinterCard(PrinterConfig printer, bool isActive, PrinterCardActions actions,
                std::optional<PrinterStatus> shownStatus = std::nullopt, QWidget *parent = nullptr);

    const PrinterConfig &printer() const { return m_printer; }
    bool isActive() const { return m_active; }
    PrinterStatus shownStatus() const { return m_status; }

    // Opens the card's menu sheet (the "more" button).
    void openMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PrinterConfig m_printer;
    bool m_active;
    PrinterCardActions m_actions;
    PrinterStatus m_status;
};

} // namespace mirevo
