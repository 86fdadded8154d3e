/*
 * Shows the printers of a PureBitmapPrinter service: a card for the active printer, then the other
 * saved printers in a scroll area, or an empty state when none are saved. The body under the app
 * bar is thrown away and rebuilt whenever the service emits changed; the rebuild is queued to the
 * next loop turn, merged by m_rebuildPending, and keyboard focus is carried across by printer id.
 * Card buttons call the handler coroutines, which drive the service (make active, connect, test
 * print, disconnect, remove) and report through top banners, while forms and the delete
 * confirmation open as adaptive sheets. The saved printers are reloaded once, after the first
 * show.
 */
#include "features/settings/screens/printer_settings_screen.h"

#include "core/services/preferences.h"
#include "core/services/pure_bitmap_printer.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "features/settings/widgets/add_printer_modal.h"
#include "features/settings/widgets/printer_card.h"
#include "features/settings/widgets/printer_discovery_modal.h"
#include "features/settings/widgets/printer_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/unified_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mirevo {

namespace {

using printer_ui::label;

// Shared by the add, edit and discovery forms: a scroll-controlled sheet whose own background is
// transparent.
SheetOptions formSheet()
{
    SheetOptions o;
    o.isScrollControlled = true;
    o.backgroundColor = QColor(Qt::transparent);
    return o;
}

// The delete confirmation: closes with true on "delete", false on "cancel".
QWidget *confirmDeleteContent(const QString &name)
{
    // Both buttons close the sheet that holds w with their value, and _deletePrinter reads that
    // value as its optional bool.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("deletePrinterDialog"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(12);
    auto *title = label(t(QStringLiteral("printer.delete_printer")), AppTextStyles::sectionTitle());
    col->addWidget(title);
    // The printer's name fills placeholder "0" of the translated confirmation.
    auto *text = label(t(QStringLiteral("printer.delete_printer_confirmation"), {{QStringLiteral("0"), name}}), AppTextStyles::body2(),
                       AppColors::textBody());
    text->setObjectName(QStringLiteral("deleteConfirmationText"));
    text->setWordWrap(true);
    col->addWidget(text);
    col->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new CustomButton(t(QStringLiteral("printer.cancel")), [w] { AdaptiveSheet::close(w, false); },
                                    ButtonVariant::secondary);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    // Unlike the cancel button, this one gets its action through the clicked connection below, not
    // a constructor callback.
    auto *del = new printer_ui::TintButton(t(QStringLiteral("printer.delete")), QStringLiteral("delete"),
                                           AppColors::error());
    del->setObjectName(QStringLiteral("confirmDelete"));
    del->setMinimumHeight(44);
    QObject::connect(del, &QAbstractButton::clicked, w, [w] { AdaptiveSheet::close(w, true); });
    row->addWidget(cancel);
    row->addWidget(del);
    col->addLayout(row);
    return w;
}

} // namespace

// The app bar stays in m_layout for the screen's life; only the body under it is swapped by
// rebuild(). rebuild() runs here so the page has content before it is first shown.
PrinterSettingsScreen::PrinterSettingsScreen(PureBitmapPrinter &service, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_service(&service)
    , m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("printerSettingsScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_appBar = new UnifiedAppBar(t(QStringLiteral("printer.printer_settings")));
    // The back arrow is offered only when a back callback was given.
    m_appBar->setCanGoBack(bool(m_onBack));
    connect(m_appBar, &UnifiedAppBar::backRequested, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    m_layout->addWidget(m_appBar);
    // Every service change goes through the queued rebuild, never straight to rebuild().
    connect(m_service, &PureBitmapPrinter::changed, this, &PrinterSettingsScreen::scheduleRebuild);
    rebuild();
}

PrinterSettingsScreen::~PrinterSettingsScreen() = default;

PureBitmapPrinter *PrinterSettingsScreen::service() const
{
    return m_service;
}

void PrinterSettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_initialized limits the reload to the first show; later shows skip it.
    if (m_initialized)
        return;
    m_initialized = true;
    // After the first frame: reload the saved printers; a failure is not shown.
    QTimer::singleShot(0, this, [this] {
        if (!m_service)
            return;
        // The service is passed as a parameter, so it lives in the coroutine frame after this
        // temporary lambda is gone; the task is started and not awaited, and any exception from
        // initialize() is dropped.
        [](QPointer<PureBitmapPrinter> service) -> QCoro::Task<void> {
            try {
                co_await service->initialize();
            } catch (...) {
            }
        }(m_service);
    });
}

void PrinterSettingsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::screenBg());
}

void PrinterSettingsScreen::scheduleRebuild()
{
    // Cards are rebuilt on the next loop turn: the change may come from inside a card's
    // own button press, which must not delete the button under it.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Several changes in one loop turn queue only one rebuild.
    QTimer::singleShot(0, this, [this] {
        // A rebuild that ran in the meantime has already cleared the flag, so this queued call
        // then does nothing.
        if (m_rebuildPending)
            rebuild();
    });
}

// Returns nothing when no device is active and the saved record when there is one; else it makes a
// record from the device with 58 mm paper, receipts printed, auto printing off and the current
// time. Such a made-up record is not among the saved printers, which the card marks as unsaved and
// edit and delete handle apart.
std::optional<PrinterConfig> PrinterSettingsScreen::activeConfig() const
{
    if (!m_service || !m_service->activeDevice())
        return std::nullopt;
    if (auto saved = m_service->_getActiveConfig())
        return saved;
    const PrinterDevice &device = *m_service->activeDevice();
    PrinterConfig made;
    made.id = device.id;
    made.name = device.name;
    made.model = device.model;
    made.interface = device.interface;
    made.status = device.status;
    made.paperWidth = PaperWidth::mm58;
    made.printReceipts = true;
    made.autoPrintReceipts = false;
    made.createdAt = PrinterTimestamp::fromDateTime(Clock::instance().now());
    return made;
}

bool PrinterSettingsScreen::isSaved(const QString &id) const
{
    // With no service nothing counts as saved; otherwise it is a linear search of the saved list
    // by id.
    if (!m_service)
        return false;
    const QList<PrinterConfig> &saved = m_service->savedPrinters();
    return std::any_of(saved.begin(), saved.end(), [&id](const PrinterConfig &p) { return p.id == id; });
}

void PrinterSettingsScreen::rebuild()
{
    // Cleared first, so a change during the build below queues a fresh rebuild.
    m_rebuildPending = false;
    // The keys stay on the same control of the same printer (a connect, a test, an edit that
    // changed the list): the rebuilt one takes them back, else the page holds them.
    const std::optional<wt::FocusSpot> spot = wt::focusSpotIn(m_body, "printerId");
    QWidget *next = buildBody();
    if (m_body) {
        // The new body takes the old one's place in the layout, under the app bar.
        m_layout->replaceWidget(m_body, next);
        if (spot && !wt::restoreFocusSpot(next, *spot, "printerId"))
            setFocus(Qt::OtherFocusReason);
        // Hidden now so it is not seen, deleted later so a button of the old body whose press
        // caused this can finish its own handler.
        m_body->hide();
        m_body->deleteLater();
    } else {
        // On the first build the body gets stretch 1 and fills the height below the app bar.
        m_layout->addWidget(next, 1);
    }
    m_body = next;
}

QWidget *PrinterSettingsScreen::buildBody()
{
    // The buttons and the active printer stay in place; the saved printers below them (or the
    // empty state) fill the rest of the screen and scroll there.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("printerBody"));
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(24, 20, 24, 0);
    auto *column = new QWidget;
    column->setMaximumWidth(760);
    outer->addWidget(column, 1, Qt::AlignHCenter);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    // Button and card callbacks check this pointer, so a call arriving after the screen is gone
    // does nothing.
    QPointer<PrinterSettingsScreen> self(this);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *add = new CustomButton(t(QStringLiteral("printer.add_printer")), [self] {
        if (self)
            self->_showAddPrinterModal();
    }, ButtonVariant::primary, ButtonSize::medium, QStringLiteral("add"));
    add->setObjectName(QStringLiteral("addPrinterButton"));
    auto *find = new CustomButton(t(QStringLiteral("printer.discover_printers")), [self] {
        if (self)
            self->_showDiscoveryModal();
    }, ButtonVariant::secondary, ButtonSize::medium, QStringLiteral("search"));
    find->setObjectName(QStringLiteral("discoverPrintersButton"));
    buttons->addWidget(add, 1);
    buttons->addWidget(find, 1);
    col->addLayout(buttons);
    col->addSpacing(12);

    // Without a service only the two buttons are shown.
    if (!m_service) {
        col->addStretch(1);
        return body;
    }
    const std::optional<PrinterDevice> &activeDevice = m_service->activeDevice();
    const QList<PrinterConfig> &saved = m_service->savedPrinters();

    // Every card gets edit, test, connect, disconnect and delete; set-active is added only when
    // offerSetActive. Each action captures p by value, so the handler gets the record as it was
    // when this body was built.
    auto cardFor = [self](const PrinterConfig &p, bool active, bool offerSetActive, std::optional<PrinterStatus> shown,
                          bool unsaved = false) {
        PrinterCardActions a;
        a.unsaved = unsaved;
        a.onEdit = [self, p] { if (self) self->_editPrinter(p); };
        a.onTest = [self, p] { if (self) self->_testPrinter(p); };
        a.onConnect = [self, p] { if (self) self->_connectPrinter(p); };
        a.onDisconnect = [self] { if (self) self->_disconnectPrinter(); };
        a.onDelete = [self, p] { if (self) self->_deletePrinter(p); };
        if (offerSetActive)
            a.onSetActive = [self, p] { if (self) self->_setActivePrinter(p); };
        return new PrinterCard(p, active, std::move(a), shown);
    };

    // Decides both whether the active card is marked unsaved and which saved row the list below
    // skips.
    const std::optional<PrinterConfig> savedActive = m_service->_getActiveConfig();
    if (const auto active = activeConfig()) {
        auto *h = label(t(QStringLiteral("printer.active_printer")), AppTextStyles::labelStrong());
        h->setObjectName(QStringLiteral("activePrinterHeading"));
        col->addWidget(h);
        // The card tells the live connection; a saved record never holds it.
        const std::optional<PrinterStatus> shown = m_service->isConnected()
            ? std::optional<PrinterStatus>(PrinterStatus::connected) : std::nullopt;
        // The active card offers no set-active and is unsaved when the service has no saved record
        // for the active printer.
        auto *card = cardFor(*active, true, false, shown, !savedActive);
        card->setObjectName(QStringLiteral("activePrinterCard"));
        col->addWidget(card);
        col->addSpacing(12);
    }

    // Examples: no saved printers gives no heading; one saved and no active device gives
    // "available printers"; one saved with an active device gives none; two or more with an active
    // device give "other printers".
    if (saved.size() > 1 || (saved.size() == 1 && !activeDevice)) {
        auto *h = label(t(activeDevice ? QStringLiteral("printer.other_printers")
                                       : QStringLiteral("printer.available_printers")), AppTextStyles::labelStrong());
        h->setObjectName(QStringLiteral("listHeading"));
        col->addWidget(h);
    }

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("printerList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the scroll area itself is styled here, so the style does not spread to the cards
    // inside.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Transparent by leaving its background alone: with the translucent-background attribute
    // on this child, the page beneath was not repainted where a closed sheet had been, and
    // the sheet's image stayed on screen.
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 24);
    rows->setSpacing(8);
    // The empty state appears only when nothing is saved; when the one saved printer is the active
    // one, the loop skips it and the list stays empty with no empty state.
    if (!saved.isEmpty()) {
        for (const PrinterConfig &p : saved) {
            if (savedActive && p.id == savedActive->id)
                continue;
            rows->addWidget(cardFor(p, false, true, std::nullopt));
        }
    } else {
        rows->addWidget(buildEmptyState(), 0, Qt::AlignHCenter);
    }
    // Keeps the cards at the top when they are shorter than the view.
    rows->addStretch(1);
    scroll->setWidget(list);
    // Stretch 1 gives the scroll area all the height left under the buttons and the active card.
    col->addWidget(scroll, 1);
    return body;
}

QWidget *PrinterSettingsScreen::buildEmptyState()
{
    // Its own add button calls the same form as the add button above the list.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("printersEmptyState"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 48, 0, 24);
    col->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("print_disabled"), 64, AppColors::inactive()));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto *title = label(t(QStringLiteral("printer.no_printers_configured")), AppTextStyles::sectionTitle());
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto *hint = label(t(QStringLiteral("printer.add_printer_to_get_started")), AppTextStyles::body2(), AppColors::grayText());
    hint->setAlignment(Qt::AlignCenter);
    col->addWidget(hint);
    col->addSpacing(12);
    QPointer<PrinterSettingsScreen> self(this);
    auto *first = new CustomButton(t(QStringLiteral("printer.add_first_printer")), [self] {
        if (self)
            self->_showAddPrinterModal();
    }, ButtonVariant::primary, ButtonSize::medium, QStringLiteral("add"));
    first->setObjectName(QStringLiteral("addFirstPrinterButton"));
    col->addWidget(first, 0, Qt::AlignHCenter);
    return w;
}

// --- handlers -----------------------------------------------------------------------------

QCoro::Task<void> PrinterSettingsScreen::_showAddPrinterModal()
{
    QPointer<PureBitmapPrinter> service = m_service;
    // The sheet builds its content with this lambda; the coroutine waits until the sheet closes.
    auto builder = [service] { return new AddPrinterModal(*service); };
    co_await adaptive_sheet::showAdaptiveSheet(this, builder, formSheet());
}

QCoro::Task<void> PrinterSettingsScreen::_editPrinter(PrinterConfig printer)
{
    QPointer<PureBitmapPrinter> service = m_service;
    // A record that is not saved cannot be updated, so it opens as a draft for a new printer
    // instead.
    if (!isSaved(printer.id)) {
        // The active card made from the device is not saved, so there is nothing to
        // update: the form offers to save it as a new printer, with the device it stands for.
        if (service && service->activeDevice() && service->activeDevice()->id == printer.id)
            printer.device = *service->activeDevice();
        auto draft = [service, printer] { return AddPrinterModal::forNewFrom(*service, printer); };
        co_await adaptive_sheet::showAdaptiveSheet(this, draft, formSheet());
        co_return;
    }
    // A saved printer opens in the form preloaded with its record.
    auto builder = [service, printer] { return new AddPrinterModal(*service, printer); };
    co_await adaptive_sheet::showAdaptiveSheet(this, builder, formSheet());
}

QCoro::Task<void> PrinterSettingsScreen::_showDiscoveryModal()
{
    QPointer<PureBitmapPrinter> service = m_service;
    // The device the dialog may close with is not used here.
    auto builder = [service] { return new PrinterDiscoveryModal(*service); };
    co_await adaptive_sheet::showAdaptiveSheet(this, builder, formSheet());
}

QCoro::Task<void> PrinterSettingsScreen::_testPrinter(PrinterConfig printer)
{
    // Banners are shown from this screen; TopNotification shows nothing once it is gone.
    QPointer<PrinterSettingsScreen> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    try {
        // The printer is made active only when a different device, or none, is active; the check
        // is by id.
        if (!service->activeDevice() || service->activeDevice()->id != printer.id)
            co_await service->setActivePrinter(printer);
        // Each await may outlive the service, so it is checked again before use.
        if (!service)
            co_return;
        // With no device in the record, or already connected, it goes straight to the test print.
        if (!service->isConnected() && printer.device) {
            TopNotification::info(self, t(QStringLiteral("printer.connecting_to_printer")));
            const bool connected = co_await service->connectToPrinter(*printer.device);
            if (!connected) {
                TopNotification::error(self, t(QStringLiteral("printer.connection_failed")));
                co_return;
            }
            TopNotification::success(self, t(QStringLiteral("printer.connected_successfully")));
        }
        if (!service)
            co_return;
        TopNotification::info(self, t(QStringLiteral("printer.printing_test_receipt")));
        // Three outcomes: false shows the failure banner, true with a file path shows that path as
        // "0", and true without one shows success.
        const bool printed = co_await service->printTestReceipt();
        if (!printed)
            TopNotification::error(self, t(QStringLiteral("printer.test_print_failed")));
        else if (service && !service->lastTestReceiptFile().isEmpty())
            // A file is not a printed receipt: say where it went.
            TopNotification::info(self, t(QStringLiteral("printer.test_receipt_saved_to_file"),
                                          {{QStringLiteral("0"), service->lastTestReceiptFile()}}));
        else
            TopNotification::success(self, t(QStringLiteral("printer.test_print_successful")));
    } catch (...) {
        // An exception from any step ends in this one generic banner.
        TopNotification::error(self, t(QStringLiteral("printer.test_print_error")));
    }
}

QCoro::Task<void> PrinterSettingsScreen::_connectPrinter(PrinterConfig printer)
{
    QPointer<PrinterSettingsScreen> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    try {
        // The printer is made active before the device check, so a record without a device still
        // becomes active and then gets the error banner.
        if (!service->activeDevice() || service->activeDevice()->id != printer.id)
            co_await service->setActivePrinter(printer);
        if (!printer.device) {
            TopNotification::error(self, t(QStringLiteral("printer.no_device_configured")));
            co_return;
        }
        if (!service)
            co_return;
        TopNotification::info(self, t(QStringLiteral("printer.connecting_to_printer")));
        const bool connected = co_await service->connectToPrinter(*printer.device);
        // A false result and an exception get different banners: connection_failed here,
        // connection_error below.
        if (connected)
            TopNotification::success(self, t(QStringLiteral("printer.connected_successfully")));
        else
            TopNotification::error(self, t(QStringLiteral("printer.connection_failed")));
    } catch (...) {
        TopNotification::error(self, t(QStringLiteral("printer.connection_error")));
    }
}

QCoro::Task<void> PrinterSettingsScreen::_disconnectPrinter()
{
    QPointer<PrinterSettingsScreen> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    try {
        // The info banner comes first; success follows only when the await returns without
        // throwing.
        TopNotification::info(self, t(QStringLiteral("printer.disconnecting_printer")));
        co_await service->disconnectPrinter();
        TopNotification::success(self, t(QStringLiteral("printer.printer_disconnected")));
    } catch (...) {
        TopNotification::error(self, t(QStringLiteral("printer.disconnect_error")));
    }
}

QCoro::Task<void> PrinterSettingsScreen::_setActivePrinter(PrinterConfig printer)
{
    QPointer<PrinterSettingsScreen> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    try {
        // Success is reported as soon as the service returns; the list itself is updated by the
        // rebuild after the service's change.
        co_await service->setActivePrinter(printer);
        TopNotification::success(self, t(QStringLiteral("printer.active_printer_changed")));
    } catch (...) {
        TopNotification::error(self, t(QStringLiteral("printer.failed_to_set_active_printer")));
    }
}

QCoro::Task<void> PrinterSettingsScreen::_deletePrinter(PrinterConfig printer)
{
    QPointer<PrinterSettingsScreen> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    // An unsaved record has nothing to remove, so "delete" disconnects without asking.
    if (!isSaved(printer.id)) {
        // Nothing saved to delete: the card stands for the connected device, and taking it
        // away disconnects it.
        co_await _disconnectPrinter();
        co_return;
    }
    const QString name = printer.name;
    // The builder captures only the name, not the whole record.
    auto builder = [name] { return confirmDeleteContent(name); };
    SheetOptions options;
    // A plain dialog, unlike the form sheets above.
    options.plainDialog = true;
    const std::optional<bool> yes = co_await adaptive_sheet::showAdaptiveSheetFor<bool>(this, builder, options);
    // A dismissed sheet (no value), "cancel" (false) or a service gone while the dialog was open
    // all end here without removing anything.
    if (!yes || !*yes || !service)
        co_return;
    try {
        co_await service->removePrinter(printer.id);
        TopNotification::success(self, t(QStringLiteral("printer.printer_deleted")));
    } catch (const PreferencesWriteError &) {
        logCaught(lcUi, "the printer's removal could not be written to the preferences");
        TopNotification::error(self, t(QStringLiteral("printer.delete_not_saved")));
    } catch (...) {
        TopNotification::error(self, t(QStringLiteral("printer.failed_to_delete_printer")));
    }
}

} // namespace mirevo
