/*
 * Shows a sheet for adding or editing a receipt printer: a name and model, interface chips, the
 * device (an IP address and port for network interfaces, or a discovered device otherwise), paper
 * width, the two receipt switches, and the density, speed and character set settings. Each control
 * writes into a member value, and refresh() copies those values back onto the widgets, so every
 * setter ends by calling refresh(). The constructors load the printer first, then build the
 * widgets, then refresh. Saving validates the fields, builds a PrinterConfig and writes it through
 * the PureBitmapPrinter service. QPointer guards are used because the sheet can be closed while a
 * save or a discovery is waiting.
 */
#include "features/settings/widgets/add_printer_modal.h"

#include "core/services/preferences.h"
#include "core/services/pure_bitmap_printer.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "features/settings/widgets/printer_discovery_modal.h"
#include "features/settings/widgets/printer_ui.h"
#include "features/settings/widgets/settings_parts.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/drop_down.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace mirevo {

namespace {

using printer_ui::ChoiceChip;
using printer_ui::label;

// Starts empty and hidden, and showError() fills it in later. The object name lets the field's
// error be found by that name.
QLabel *errorLabel(const char *name)
{
    auto *l = label(QString(), AppTextStyles::caption(), AppColors::error());
    l->setObjectName(QLatin1String(name));
    l->hide();
    return l;
}

// Validators return a translation key, and an empty key means the field is valid. An empty key
// clears and hides the label; any other key shows its translated text.
void showError(QLabel *l, const QString &key)
{
    l->setText(key.isEmpty() ? QString() : t(key));
    l->setVisible(!key.isEmpty());
}

// A text field at least 44 high. When focused, its border becomes the thicker primaryFixed line.
QLineEdit *field(const QString &placeholder, const char *name)
{
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(placeholder);
    e->setMinimumHeight(44);
    AppTextStyles::input().applyTo(e);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 12px;"
                                    " background: %2; color: %3; }"
                                    "QLineEdit:focus { border: 1.5px solid %4; }")
                         .arg(AppColors::css(AppColors::lineStrong()), AppColors::css(AppColors::surface()),
                              AppColors::css(AppColors::ink()), AppColors::css(AppColors::primaryFixed())));
    return e;
}

// A DropDown returned as a plain QComboBox, styled to match field().
QComboBox *dropDown(const char *name)
{
    auto *c = new DropDown;
    c->setObjectName(QLatin1String(name));
    c->setMinimumHeight(44);
    c->setFont(AppTextStyles::input().font());
    c->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 10px; padding: 0 12px;"
                                    " background: %2; color: %3; }")
                         .arg(AppColors::css(AppColors::lineStrong()), AppColors::css(AppColors::surface()),
                              AppColors::css(AppColors::ink())));
    return c;
}

// Puts the caption above the control, with 6 between them, and the error label below when one is
// given.
QWidget *labelled(const QString &caption, QWidget *control, QLabel *error = nullptr)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(label(caption, AppTextStyles::hint().withColor(AppColors::textBody()), AppColors::textBody()));
    col->addWidget(control);
    if (error)
        col->addWidget(error);
    return w;
}

// A rounded box drawn behind its children (the device boxes).
class Box : public QWidget
{
public:
    // With accent set, the box draws a 1.5 primaryFixed border over a 6% tint of the same colour;
    // this is the selected-device box. Without accent, it draws a 1px lineStrong border over
    // surfaceMuted.
    explicit Box(bool accent)
        : m_accent(accent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the path, so a 0.75 inset keeps half of a 1.5 pen inside the
        // widget instead of clipping it at the edges.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(m_accent ? AppColors::primaryFixed() : AppColors::lineStrong(), m_accent ? 1.5 : 1));
        QColor fill = m_accent ? AppColors::primaryFixed() : AppColors::surfaceMuted();
        if (m_accent)
            fill.setAlphaF(0.06);
        p.setBrush(fill);
        const qreal radius = AppDimensions::borderRadiusMdAll();
        p.drawRoundedRect(r, radius, radius);
    }

private:
    bool m_accent;
};

// Each pair is the value stored in the printer's advanced settings and the caption the drop-down
// shows. The list is built once and kept for the life of the program.
const QList<std::pair<QString, QString>> &characterSets()
{
    static const QList<std::pair<QString, QString>> sets = {
        {QStringLiteral("CP1257"), QStringLiteral("CP1257 (Baltic)")},
        {QStringLiteral("CP852"), QStringLiteral("CP852 (Latin 2)")},
        {QStringLiteral("CP1250"), QStringLiteral("CP1250 (CE)")},
        {QStringLiteral("CP1252"), QStringLiteral("CP1252 (Western)")},
    };
    return sets;
}

} // namespace

// Any existing printer is copied into the members before build(), because build() reads them: the
// model index, the slider values, the selected character set and the IP/port text. refresh() comes
// last because it touches widgets that only build() creates.
AddPrinterModal::AddPrinterModal(PureBitmapPrinter &service, std::optional<PrinterConfig> printer, QWidget *parent)
    : QWidget(parent)
    , m_service(&service)
    , m_printer(std::move(printer))
{
    setObjectName(QStringLiteral("addPrinterModal"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_printer)
        _loadExistingPrinter();
    build();
    refresh();
}

// Always loads the draft into the form; asNew is stored in m_asNew. This constructor has no parent
// and is reached through forNewFrom().
AddPrinterModal::AddPrinterModal(PureBitmapPrinter &service, PrinterConfig draft, bool asNew)
    : QWidget(nullptr)
    , m_service(&service)
    , m_printer(std::move(draft))
    , m_asNew(asNew)
{
    setObjectName(QStringLiteral("addPrinterModal"));
    setAttribute(Qt::WA_TranslucentBackground);
    _loadExistingPrinter();
    build();
    refresh();
}

// When the form sits inside another window, its preferred height is 90% of that window's height.
// For example, an 800 tall window gives 720. On its own it uses the default hint.
QSize AddPrinterModal::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (const QWidget *top = window(); top && top != this)
        hint.setHeight(top->height() * 9 / 10);
    return hint;
}

// Opens the form prefilled from a draft printer, with asNew set to true.
AddPrinterModal *AddPrinterModal::forNewFrom(PureBitmapPrinter &service, PrinterConfig draft)
{
    return new AddPrinterModal(service, std::move(draft), true);
}

// Requires m_printer to be set. Advanced settings are copied only when the printer has them;
// otherwise the members keep their initial density, speed and character set. A missing custom
// model name becomes an empty string.
void AddPrinterModal::_loadExistingPrinter()
{
    const PrinterConfig &p = *m_printer;
    m_model = p.model;
    m_customModelName = p.customModelName.value_or(QString());
    m_interface = p.interface;
    m_paperWidth = p.paperWidth;
    m_printReceipts = p.printReceipts;
    m_autoPrintReceipts = p.autoPrintReceipts;
    m_selectedDevice = p.device;
    if (p.advancedSettings) {
        m_printDensity = int(p.advancedSettings->printDensity);
        m_printSpeed = int(p.advancedSettings->printSpeed);
        m_characterSet = p.advancedSettings->characterSet;
    }
}

// Leaves out the heading when the title is empty.
QWidget *AddPrinterModal::section(const QString &title, QWidget *body)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    if (!title.isEmpty())
        col->addWidget(printer_ui::heading(title));
    col->addWidget(body);
    return w;
}

// The form sits in a scroll area with stretch 1 between the fixed header and the fixed bottom bar,
// so only the sections scroll.
void AddPrinterModal::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SheetSurface;
    outer->addWidget(surface);
    auto *root = new QVBoxLayout(surface);
    root->setContentsMargins(0, 10, 0, 16);
    root->setSpacing(0);

    // Drag bar and header.
    auto *bar = new QWidget;
    bar->setFixedSize(40, 4);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(AppColors::css(AppColors::lineStrong())));
    root->addWidget(bar, 0, Qt::AlignHCenter);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(24, 12, 16, 8);
    auto *title = label(t(_isEditing() ? QStringLiteral("printer.edit_printer") : QStringLiteral("printer.add_printer")), AppTextStyles::dialogTitle());
    title->setObjectName(QStringLiteral("formTitle"));
    head->addWidget(title, 1);
    auto *close = new IconButton(QStringLiteral("close"), 22);
    close->setObjectName(QStringLiteral("closeButton"));
    // Closes the sheet without saving anything.
    connect(close, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    head->addWidget(close);
    root->addLayout(head);

    auto *form = new QWidget;
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(24, 8, 24, 16);
    col->setSpacing(22);
    root->addWidget(sheetScrollArea(form, QStringLiteral("formScroll")), 1);

    // Basic information.
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(12);
        m_name = field(t(QStringLiteral("printer.enter_printer_name")), "nameField");
        // When editing, the name field starts with the saved name.
        if (m_printer)
            m_name->setText(m_printer->name);
        // The form opens with the keys in its first field: letters typed must not go to the
        // till's scanner path behind it.
        wt::focusWhenShown(m_name);
        m_nameError = errorLabel("nameError");
        b->addWidget(labelled(t(QStringLiteral("printer.printer_name")), m_name, m_nameError));
        m_modelBox = dropDown("modelBox");
        // Item positions follow allPrinterModels(), and the index handler below maps a position
        // back through the same list.
        for (PrinterModel m : allPrinterModels())
            m_modelBox->addItem(modelFormLabel(m), int(m));
        // If m_model is not in the list, indexOf gives -1 and the box opens with nothing selected.
        m_modelBox->setCurrentIndex(int(allPrinterModels().indexOf(m_model)));
        connect(m_modelBox, &QComboBox::currentIndexChanged, this, [this](int i) {
            // Ignores -1, which a cleared selection reports.
            if (i >= 0)
                m_model = allPrinterModels().at(i);
        });
        b->addWidget(labelled(t(QStringLiteral("printer.printer_model")), m_modelBox));
        col->addWidget(section(t(QStringLiteral("printer.basic_information")), body));
    }

    // Connection interface.
    {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("interfaceChips"));
        // One row that wraps when the sheet is narrow.
        auto *row = new FlowLayout(body, 8);
        // The chips are added in allPrinterInterfaces() order; refresh() relies on that order to
        // check chip i for interface i.
        for (PrinterInterface v : allPrinterInterfaces()) {
            auto *chip = new ChoiceChip(interfaceLabel(v), printer_ui::interfaceIcon(v));
            chip->setObjectName(QStringLiteral("interface_") + toJsonText(v));
            // setInterface() also clears a discovered device when the form is not editing.
            connect(chip, &QAbstractButton::clicked, this, [this, v] { setInterface(v); });
            m_interfaceChips << chip;
            row->addWidget(chip);
        }
        col->addWidget(section(t(QStringLiteral("connection_interface")), body));
    }

    // Device selection.
    {
        auto *w = new QWidget;
        auto *b = new QVBoxLayout(w);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(10);
        auto *head = new QHBoxLayout;
        head->addWidget(printer_ui::heading(t(QStringLiteral("device_selection"))), 1);
        m_discoverButton = new CustomButton(t(QStringLiteral("printer.discover")), [this] { _showDeviceDiscovery(); },
                                            ButtonVariant::secondary, ButtonSize::small, QStringLiteral("search"));
        m_discoverButton->setObjectName(QStringLiteral("discoverButton"));
        head->addWidget(m_discoverButton);
        b->addLayout(head);

        // The IP and port fields are shown only for network interfaces. The IP field takes three
        // parts of the width and the port field one.
        m_networkFields = new QWidget;
        auto *grid = new QHBoxLayout(m_networkFields);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        m_ip = field(QStringLiteral("192.168.1.100"), "ipField");
        m_ipError = errorLabel("ipError");
        m_port = field(QStringLiteral("9100"), "portField");
        // The port starts as 9100 rather than empty, so a new network printer passes the port
        // check unless someone changes it.
        m_port->setText(QStringLiteral("9100"));
        m_port->setInputMethodHints(Qt::ImhDigitsOnly);
        m_portError = errorLabel("portError");
        grid->addWidget(labelled(t(QStringLiteral("printer.ip_address")), m_ip, m_ipError), 3, Qt::AlignTop);
        grid->addWidget(labelled(t(QStringLiteral("printer.port")), m_port, m_portError), 1, Qt::AlignTop);
        b->addWidget(m_networkFields);
        if (m_printer && isNetworkInterface(m_interface) && m_printer->device && m_printer->device->address) {
            const QStringList parts = m_printer->device->address->split(u':');
            if (parts.size() == 2) {
                m_ip->setText(parts[0]);
                m_port->setText(parts[1]);
            } else {
                m_ip->setText(*m_printer->device->address);
            }
        }

        // Shown for non-network interfaces while no device is chosen; refreshDevice() switches
        // between this box and the device box.
        m_noDeviceBox = new Box(false);
        m_noDeviceBox->setObjectName(QStringLiteral("noDeviceBox"));
        auto *nb = new QVBoxLayout(m_noDeviceBox);
        nb->setContentsMargins(16, 18, 16, 18);
        nb->setSpacing(4);
        auto *devIcon = new QLabel;
        devIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("devices"), 32, AppColors::inactive()));
        devIcon->setAlignment(Qt::AlignCenter);
        nb->addWidget(devIcon);
        auto *none = label(t(QStringLiteral("printer.no_device_selected")), AppTextStyles::label(), AppColors::textBody());
        none->setAlignment(Qt::AlignCenter);
        nb->addWidget(none);
        auto *tap = label(t(QStringLiteral("printer.tap_discover_to_find_devices")), AppTextStyles::caption(), AppColors::grayText());
        tap->setAlignment(Qt::AlignCenter);
        nb->addWidget(tap);
        b->addWidget(m_noDeviceBox);

        // Shows the chosen device's icon, name and address, plus a button that clears it.
        m_deviceBox = new Box(true);
        m_deviceBox->setObjectName(QStringLiteral("selectedDeviceBox"));
        auto *db = new QHBoxLayout(m_deviceBox);
        db->setContentsMargins(14, 12, 8, 12);
        db->setSpacing(12);
        m_deviceIcon = new QLabel;
        db->addWidget(m_deviceIcon);
        auto *dtext = new QVBoxLayout;
        dtext->setSpacing(2);
        m_deviceName = label(QString(), AppTextStyles::labelStrong());
        m_deviceName->setObjectName(QStringLiteral("selectedDeviceName"));
        m_deviceAddress = label(QString(), AppTextStyles::caption(), AppColors::grayText());
        dtext->addWidget(m_deviceName);
        dtext->addWidget(m_deviceAddress);
        db->addLayout(dtext, 1);
        auto *clear = new IconButton(QStringLiteral("close"), 20, AppColors::grayText());
        clear->setObjectName(QStringLiteral("clearDevice"));
        connect(clear, &QAbstractButton::clicked, this, &AddPrinterModal::clearDevice);
        db->addWidget(clear);
        b->addWidget(m_deviceBox);
        col->addWidget(w);
    }

    // Paper.
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(8);
        b->addWidget(label(t(QStringLiteral("printer.paper_width")), AppTextStyles::hint().withColor(AppColors::textBody()), AppColors::textBody()));
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // Tile 0 is 58 mm and tile 1 is 80 mm; refresh() checks them by these positions.
        for (PaperWidth v : {PaperWidth::mm58, PaperWidth::mm80}) {
            auto *tile = new ChoiceChip(paperWidthLabel(v));
            tile->setMinimumHeightHint(52);
            tile->setObjectName(QStringLiteral("paper_") + toJsonText(v));
            // A click records the width and refreshes, so exactly one tile shows as checked.
            connect(tile, &QAbstractButton::clicked, this, [this, v] {
                m_paperWidth = v;
                refresh();
            });
            m_paperTiles << tile;
            row->addWidget(tile, 1);
        }
        b->addLayout(row);
        col->addWidget(section(t(QStringLiteral("paper_settings")), body));
    }

    // Printing switches.
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(12);
        // Builds a title and hint on the left and the switch on the right. The auto-print row
        // passes out its labels so refresh() can grey them when printing is off.
        auto switchRow = [&](const QString &titleKey, const QString &hintKey, ToggleSwitch *sw,
                             QLabel **titleOut, QLabel **hintOut) {
            auto *row = new QHBoxLayout;
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *tl = label(t(titleKey), AppTextStyles::label());
            auto *hl = label(t(hintKey), AppTextStyles::caption(), AppColors::grayText());
            texts->addWidget(tl);
            texts->addWidget(hl);
            row->addLayout(texts, 1);
            row->addWidget(sw);
            b->addLayout(row);
            if (titleOut)
                *titleOut = tl;
            if (hintOut)
                *hintOut = hl;
        };
        m_printSwitch = new ToggleSwitch(false);
        m_printSwitch->setObjectName(QStringLiteral("printReceiptsSwitch"));
        // clicked is emitted only for a user's press, not for setChecked(), so refresh() setting
        // the switch does not call back into the setter.
        connect(m_printSwitch, &QAbstractButton::clicked, this, [this](bool on) { setPrintReceipts(on); });
        switchRow(QStringLiteral("printer.print_receipts"), QStringLiteral("printer.enable_receipt_printing"),
                  m_printSwitch, nullptr, nullptr);
        m_autoSwitch = new ToggleSwitch(false);
        m_autoSwitch->setObjectName(QStringLiteral("autoPrintSwitch"));
        connect(m_autoSwitch, &QAbstractButton::clicked, this, [this](bool on) { setAutoPrintReceipts(on); });
        switchRow(QStringLiteral("printer.auto_print_receipts"), QStringLiteral("printer.automatically_print_after_payment"),
                  m_autoSwitch, &m_autoTitle, &m_autoHint);
        col->addWidget(section(t(QStringLiteral("print_settings")), body));
    }

    // Advanced: density and speed sliders, character set.
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(12);
        auto *row = new QHBoxLayout;
        row->setSpacing(20);
        // Writes each move straight into the target member and the value label beside the slider,
        // without calling refresh().
        auto slider = [&](const QString &captionKey, int min, int max, int value, QSlider **out, QLabel **valueOut,
                          const char *name, int *target) {
            auto *w = new QWidget;
            auto *c = new QVBoxLayout(w);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(4);
            auto *top = new QHBoxLayout;
            top->addWidget(label(t(captionKey), AppTextStyles::hint().withColor(AppColors::textBody()), AppColors::textBody()), 1);
            auto *v = label(QString::number(value), AppTextStyles::hint().withColor(AppColors::textBody()), AppColors::primaryFixed());
            v->setObjectName(QLatin1String(name) + QStringLiteral("Value"));
            top->addWidget(v);
            c->addLayout(top);
            auto *s = new QSlider(Qt::Horizontal);
            s->setObjectName(QLatin1String(name));
            s->setRange(min, max);
            s->setSingleStep(1);
            s->setPageStep(1);
            // Set before the valueChanged connection, so the initial value does not write back
            // into the member.
            s->setValue(value);
            s->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                                            "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                                            "QSlider::handle:horizontal { background: %2; width: 18px; height: 18px;"
                                            " margin: -7px 0; border-radius: 9px; }")
                                 .arg(AppColors::css(AppColors::lineStrong()), AppColors::css(AppColors::primaryFixed())));
            connect(s, &QSlider::valueChanged, this, [v, target](int value) {
                *target = value;
                v->setText(QString::number(value));
            });
            c->addWidget(s);
            row->addWidget(w, 1);
            *out = s;
            *valueOut = v;
        };
        // Density runs from 0 to 15 and speed from 1 to 9, starting from the loaded or initial
        // values.
        slider(QStringLiteral("printer.print_density"), 0, 15, m_printDensity, &m_density, &m_densityValue,
               "densitySlider", &m_printDensity);
        slider(QStringLiteral("printer.print_speed"), 1, 9, m_printSpeed, &m_speed, &m_speedValue, "speedSlider",
               &m_printSpeed);
        b->addLayout(row);
        m_charsetBox = dropDown("charsetBox");
        int current = 0;
        for (const auto &[value, caption] : characterSets()) {
            // count() before addItem() is the index the new item will get, so current ends up at
            // the stored set's position.
            if (value == m_characterSet)
                current = m_charsetBox->count();
            m_charsetBox->addItem(caption, value);
        }
        // A stored set this form does not list stays as it is until someone picks another.
        if (!std::any_of(characterSets().begin(), characterSets().end(),
                         [this](const auto &e) { return e.first == m_characterSet; })) {
            // A stored value that is not among the four gets its own item, labelled with the raw
            // value, at index 4, and that item is selected.
            m_charsetBox->addItem(m_characterSet, m_characterSet);
            current = m_charsetBox->count() - 1;
        }
        m_charsetBox->setCurrentIndex(current);
        // The member takes the item's data, which is the stored value, not the caption shown.
        connect(m_charsetBox, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (i >= 0)
                m_characterSet = m_charsetBox->itemData(i).toString();
        });
        b->addWidget(m_charsetBox);
        col->addWidget(section(t(QStringLiteral("printer.advanced_settings")), body));
    }
    // Keeps the sections packed at the top when the form is shorter than the scroll area.
    col->addStretch(1);

    // Bottom bar.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(24, 12, 24, 0);
    bottom->setSpacing(12);
    auto *cancel = new CustomButton(t(QStringLiteral("printer.cancel")), [this] { AdaptiveSheet::close(this); },
                                    ButtonVariant::secondary);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The label depends on whether the form is editing. The press starts _savePrinter(), whose
    // task is not awaited here.
    m_saveButton = new CustomButton(
        t(_isEditing() ? QStringLiteral("printer.update_printer") : QStringLiteral("printer.add_printer")),
        [this] { _savePrinter(); }, ButtonVariant::primary);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    bottom->addWidget(cancel, 1);
    bottom->addWidget(m_saveButton, 1);
    root->addLayout(bottom);
}

QString AddPrinterModal::nameText() const { return m_name->text(); }
QString AddPrinterModal::ipText() const { return m_ip->text(); }
QString AddPrinterModal::portText() const { return m_port->text(); }

void AddPrinterModal::setInterface(PrinterInterface v)
{
    // Sets the interface, then redraws the chips, fields and device boxes through refresh().
    m_interface = v;
    // A device found for one interface means nothing to another; an edit keeps its device.
    if (!_isEditing())
        m_selectedDevice.reset();
    refresh();
}

void AddPrinterModal::setPrintReceipts(bool on)
{
    m_printReceipts = on;
    // Turning receipt printing off also turns automatic printing off, so the pair never reads auto
    // on with print off.
    if (!on)
        m_autoPrintReceipts = false;
    refresh();
}

void AddPrinterModal::setAutoPrintReceipts(bool on)
{
    // Auto printing can only be on while printing is on. Asking for true while printing is off
    // leaves it false.
    m_autoPrintReceipts = on && m_printReceipts;
    refresh();
}

void AddPrinterModal::selectDevice(const PrinterDevice &device)
{
    m_selectedDevice = device;
    // The device name fills the name field only for a new printer whose name is still blank
    // (spaces count as blank), so typed names are kept.
    if (!_isEditing() && m_name->text().trimmed().isEmpty())
        m_name->setText(device.name);
    refresh();
}

void AddPrinterModal::clearDevice()
{
    // The form then shows the empty device box again for non-network interfaces.
    m_selectedDevice.reset();
    refresh();
}

// Copies every member value onto the widgets, and can be called any number of times.
void AddPrinterModal::refresh()
{
    for (int i = 0; i < m_interfaceChips.size(); ++i)
        m_interfaceChips[i]->setChecked(allPrinterInterfaces().at(i) == m_interface);
    m_paperTiles[0]->setChecked(m_paperWidth == PaperWidth::mm58);
    m_paperTiles[1]->setChecked(m_paperWidth == PaperWidth::mm80);
    const bool network = isNetworkInterface(m_interface);
    m_discoverButton->setVisible(!network);
    m_networkFields->setVisible(network);
    // Hides IP and port errors left from an earlier network choice, since those fields are now
    // hidden.
    if (!network) {
        m_ipError->hide();
        m_portError->hide();
    }
    refreshDevice();
    m_printSwitch->setChecked(m_printReceipts);
    m_autoSwitch->setChecked(m_autoPrintReceipts);
    // Auto printing is disabled and greyed, title and hint alike, while receipt printing is off.
    m_autoSwitch->setEnabled(m_printReceipts);
    const QColor autoColor = m_printReceipts ? AppColors::ink() : AppColors::inactive();
    AppTextStyles::label().withColor(autoColor).applyTo(m_autoTitle);
    AppTextStyles::caption().withColor(m_printReceipts ? AppColors::grayText() : AppColors::inactive())
        .applyTo(m_autoHint);
    // Disabled while a save is running, so a second press cannot start another write.
    m_saveButton->setEnabled(!m_saving);
}

// The device boxes appear only for non-network interfaces. The device details are filled in
// whenever a device is set, even while the boxes are hidden.
void AddPrinterModal::refreshDevice()
{
    const bool network = isNetworkInterface(m_interface);
    m_noDeviceBox->setVisible(!network && !m_selectedDevice);
    m_deviceBox->setVisible(!network && m_selectedDevice);
    if (m_selectedDevice) {
        m_deviceIcon->setPixmap(MaterialIcon::pixmap(printer_ui::interfaceIcon(m_interface), 24, AppColors::primaryFixed()));
        m_deviceName->setText(m_selectedDevice->name);
        m_deviceAddress->setText(m_selectedDevice->address.value_or(QString()));
        // The address line is hidden when the device has none.
        m_deviceAddress->setVisible(m_selectedDevice->address.has_value());
    }
}

QString AddPrinterModal::validateName(const QString &text)
{
    // Checks the text as typed, so any character, a space included, counts as a name.
    return text.isEmpty() ? QStringLiteral("printer.printer_name_required") : QString();
}

QString AddPrinterModal::validateIp(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("printer.ip_address_required");
    // Checks only the shape: four dot-separated groups of one to three digits.
    static const QRegularExpression ip(QStringLiteral(R"(^(\d{1,3}\.){3}\d{1,3}$)"));
    return ip.match(text).hasMatch() ? QString() : QStringLiteral("printer.invalid_ip_address");
}

QString AddPrinterModal::validatePort(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("printer.port_required");
    bool ok = false;
    // toInt fails on anything but a whole number. The port must then lie between 1 and 65535, so
    // "0" and "70000" both give invalid_port.
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? QString() : QStringLiteral("printer.invalid_port");
}

// Runs every validator before combining the results, so all the field errors appear at once
// instead of stopping at the first. IP and port are checked only for network interfaces.
bool AddPrinterModal::runValidators()
{
    const QString nameKey = validateName(m_name->text());
    showError(m_nameError, nameKey);
    bool ok = nameKey.isEmpty();
    if (isNetworkInterface(m_interface)) {
        const QString ipKey = validateIp(m_ip->text());
        const QString portKey = validatePort(m_port->text());
        showError(m_ipError, ipKey);
        showError(m_portError, portKey);
        ok = ok && ipKey.isEmpty() && portKey.isEmpty();
    }
    return ok;
}

// The interface is captured when discovery opens. The pick callback checks that both this form and
// the discovery sheet still exist before setting the device here and closing the discovery sheet.
QCoro::Task<void> AddPrinterModal::_showDeviceDiscovery()
{
    QPointer<AddPrinterModal> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    const PrinterInterface iface = m_interface;
    SheetOptions o;
    o.isScrollControlled = true;
    o.backgroundColor = QColor(Qt::transparent);
    auto builder = [self, service, iface] {
        auto *dialog = new PrinterDiscoveryModal(*service, iface);
        QPointer<PrinterDiscoveryModal> d(dialog);
        dialog->setOnDeviceSelected([self, d](const PrinterDevice &device) {
            if (self)
                self->selectDevice(device);
            if (d)
                AdaptiveSheet::close(d);
        });
        return dialog;
    };
    co_await adaptive_sheet::showAdaptiveSheet(this, builder, o);
}

// Validates, builds the config, writes it, and for a new printer tries to connect. Any failure
// leaves the sheet open with what was typed.
QCoro::Task<void> AddPrinterModal::_savePrinter()
{
    // One save at a time: a second press while the first waits would add the printer twice.
    if (m_saving)
        co_return;
    if (!runValidators())
        co_return;
    // Non-network interfaces need a discovered device, and the reason is shown as a banner.
    if (!isNetworkInterface(m_interface) && !m_selectedDevice) {
        TopNotification::error(this, t(QStringLiteral("please_select_device")));
        co_return;
    }
    QPointer<AddPrinterModal> self(this);
    QPointer<PureBitmapPrinter> service = m_service;
    // Set before any await and reset on every path that ends with the form still open.
    m_saving = true;
    refresh();
    try {
        PrinterDevice device;
        if (isNetworkInterface(m_interface)) {
            const QString address = m_ip->text() + u':' + m_port->text();
            device.id = address;
            device.address = address;
            device.name = QStringLiteral("Network Printer");
            device.interface = m_interface;
            device.isConnected = false;
            device.model = PrinterModel::other;
            device.status = PrinterStatus::ready;
        } else {
            device = *m_selectedDevice;
        }
        PrinterConfig c;
        // An edit keeps the printer's id and creation time; a new printer takes the device's id,
        // which for network printers is the address.
        c.id = _isEditing() ? m_printer->id : device.id;
        c.name = m_name->text().trimmed();
        c.model = m_model;
        if (m_model == PrinterModel::custom)
            c.customModelName = m_customModelName.trimmed();
        c.interface = m_interface;
        c.device = device;
        c.paperWidth = m_paperWidth;
        c.printReceipts = m_printReceipts;
        c.autoPrintReceipts = m_autoPrintReceipts;
        c.status = PrinterStatus::disconnected;
        c.createdAt = _isEditing() ? m_printer->createdAt : PrinterTimestamp::fromDateTime(Clock::instance().now());
        PrinterAdvancedSettings a;
        a.printDensity = m_printDensity;
        a.printSpeed = m_printSpeed;
        a.characterSet = m_characterSet;
        c.advancedSettings = a;

        // Falls through to the general catch, which shows failed_to_save_printer.
        if (!service)
            throw std::runtime_error("no printer service");
        if (_isEditing()) {
            const QString id = c.id;
            // Once this resumes, the saved list must still hold this id, or the update is treated
            // as a failure.
            co_await service->updatePrinter(c);
            // The printer may have been deleted while the form was open: then nothing was
            // saved, and the form says so instead of "updated".
            if (!service || std::none_of(service->savedPrinters().begin(), service->savedPrinters().end(),
                                         [&id](const PrinterConfig &p) { return p.id == id; }))
                throw std::runtime_error("the printer is no longer saved");
            // Shown only when the saved list still holds the id.
            TopNotification::success(self, t(QStringLiteral("printer_updated")));
        } else {
            // Once added, the printer stays saved even when the connection attempt below fails or
            // throws; that failure is swallowed.
            co_await service->addPrinter(c);
            TopNotification::success(self, t(QStringLiteral("printer_added")));
            // The banner outlives this sheet when the connection takes a while.
            QPointer<QWidget> context = self ? self->window() : nullptr;
            bool connected = false;
            try {
                if (service)
                    connected = co_await service->connectToPrinter(device);
            } catch (...) {
                connected = false;
            }
            // Not reachable now: the saved printer's card shows it as not connected.
            if (connected)
                TopNotification::success(context, t(QStringLiteral("printer.connected")));
        }
        // m_saving is reset before closing, in case the widget outlives the sheet.
        if (self) {
            self->m_saving = false;
            AdaptiveSheet::close(self);
        }
    } catch (const PreferencesWriteError &) {
        // Not on disk: the printers are as they were, and the form keeps what was typed.
        logCaught(lcUi, "the printer could not be written to the preferences");
        // The form stays open with the save button enabled again, so the same values can be saved
        // again.
        if (self) {
            self->m_saving = false;
            self->refresh();
            TopNotification::error(self, t(QStringLiteral("printer.not_saved_on_device")));
        }
    } catch (...) {
        // Every other failure ends here, including a missing service and an edited printer that is
        // no longer saved.
        if (self) {
            self->m_saving = false;
            self->refresh();
            TopNotification::error(self, t(QStringLiteral("failed_to_save_printer")));
        }
    }
}

} // namespace mirevo
