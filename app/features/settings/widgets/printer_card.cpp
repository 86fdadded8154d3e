/*
 * Builds the card for one printer: an icon tile tinted by status, the name with an "active" badge,
 * the model, chips for interface, paper and status, an optional device line and a row of buttons.
 * The shown status is the one passed in when given, else the record's own. Clicking the card, by
 * mouse or keyboard, calls onEdit; the test and connect/disconnect buttons call their callbacks
 * only when set. The overflow button opens CardMenu in an adaptive sheet, and openMenu maps the
 * value the sheet closes with back to setActive, edit or delete.
 */
#include "features/settings/widgets/printer_card.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/settings/widgets/printer_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/keypad_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mirevo {

namespace {

using printer_ui::label;

// A tinted pill: optional icon and a short text in one colour.
class Chip : public QWidget
{
public:
    Chip(const QString &text, const QColor &color, const QString &icon = {}, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_text(text)
        , m_color(color)
        , m_icon(icon)
    {
        m_font = AppTextStyles::caption().font();
        // A fixed size policy keeps the chip at its sizeHint width instead of letting the row
        // stretch it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // 14 for the icon plus a 4 gap. With text 40 px wide and an icon the chip is 40 + 18 + 16
        // = 74 by 24; the 16 is the 8 px padding on each side that paintEvent starts from.
        const int iconW = m_icon.isEmpty() ? 0 : 14 + 4;
        return QSize(QFontMetrics(m_font).horizontalAdvance(m_text) + iconW + 16, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        // Only the background is faded to 12 %; the icon and text below use the full colour.
        fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // A radius of half the height gives fully round ends: 12 for the 24 px chip.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        qreal x = 8;
        if (!m_icon.isEmpty()) {
            // The 14 px icon is centred vertically: (24 − 14) / 2 = 5.
            MaterialIcon::paint(&p, QRectF(x, (height() - 14) / 2.0, 14, 14), m_icon, m_color);
            // Moves past the icon and its gap (14 + 4), matching the extra width in sizeHint.
            x += 18;
        }
        p.setFont(m_font);
        p.setPen(m_color);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
    QColor m_color;
    QString m_icon;
    QFont m_font;
};

// The interface icon on a faint square of the status colour.
class IconTile : public QWidget
{
public:
    IconTile(const QString &icon, const QColor &color, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_icon(icon)
        , m_color(color)
    {
        // The 24 px icon drawn at (12, 12) sits centred in this 48 px square: (48 − 24) / 2 = 12.
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), AppDimensions::borderRadiusMdAll(), AppDimensions::borderRadiusMdAll());
        MaterialIcon::paint(&p, QRectF(12, 12, 24, 24), m_icon, m_color);
    }

private:
    QString m_icon;
    QColor m_color;
};

// A compact text button with an icon in one colour (test, connect, disconnect).
printer_ui::TintButton *actionButton(const QString &text, const QString &icon, const QColor &color,
                                     std::function<void()> action, const char *name)
{
    auto *b = new printer_ui::TintButton(text, icon, color);
    b->setObjectName(QLatin1String(name));
    // The callback is moved into the lambda, and the button is the connection's context, so the
    // connection ends when the button goes.
    QObject::connect(b, &QAbstractButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// The card's menu: the printer's name, a close button and the entries.
class CardMenu : public QWidget
{
public:
    // Each entry closes the sheet with its value string; the close button closes it with no value,
    // so openMenu then runs nothing.
    CardMenu(const QString &title, bool offerSetActive, bool unsaved)
    {
        setObjectName(QStringLiteral("printerCardMenu"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(20, 16, 20, 20);
        col->setSpacing(4);
        auto *head = new QHBoxLayout;
        head->addWidget(label(title, AppTextStyles::sectionTitle()), 1);
        auto *close = new IconButton(QStringLiteral("close"), 22);
        close->setObjectName(QStringLiteral("menuClose"));
        QObject::connect(close, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
        head->addWidget(close);
        col->addLayout(head);
        col->addSpacing(8);
        // "Set as active" is listed only when openMenu decides to offer it.
        if (offerSetActive)
            addEntry(col, QStringLiteral("setActive"), QStringLiteral("star"), t(QStringLiteral("printer.set_as_active")),
                     AppColors::ink());
        // A card not saved offers to save it, and to disconnect it: there is nothing to
        // edit or delete.
        if (unsaved) {
            // Unsaved cards reuse the "edit" and "delete" values, so openMenu routes "save" to
            // onEdit and "disconnect" to onDelete; only icon and label differ.
            addEntry(col, QStringLiteral("edit"), QStringLiteral("save"), t(QStringLiteral("printer.save_printer")),
                     AppColors::ink());
            addEntry(col, QStringLiteral("delete"), QStringLiteral("link_off"), t(QStringLiteral("printer.disconnect")),
                     AppColors::error());
            return;
        }
        addEntry(col, QStringLiteral("edit"), QStringLiteral("edit"), t(QStringLiteral("printer.edit_printer")),
                 AppColors::ink());
        addEntry(col, QStringLiteral("delete"), QStringLiteral("delete"), t(QStringLiteral("printer.delete_printer")),
                 AppColors::error());
    }

private:
    void addEntry(QVBoxLayout *col, const QString &value, const QString &icon, const QString &text, const QColor &color)
    {
        auto *row = new QPushButtonLike(icon, text, color);
        // The object name is "menu_" plus the same value the sheet returns, e.g. "menu_delete".
        row->setObjectName(QStringLiteral("menu_") + value);
        QObject::connect(row, &QAbstractButton::clicked, this, [this, value] { AdaptiveSheet::close(this, value); });
        col->addWidget(row);
    }

    // A full-width row with an icon and a label.
    class QPushButtonLike : public QAbstractButton
    {
    public:
        QPushButtonLike(const QString &icon, const QString &text, const QColor &color)
            : m_icon(icon)
            , m_color(color)
        {
            setText(text);
            setCursor(Qt::PointingHandCursor);
            wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
            setFont(AppTextStyles::label().font());
            setMinimumHeight(48);
        }
        QSize sizeHint() const override { return QSize(260, 48); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The muted background is drawn only on hover or press; otherwise only the icon and
            // text show.
            if (underMouse() || isDown()) {
                p.setPen(Qt::NoPen);
                p.setBrush(AppColors::surfaceMuted());
                p.drawRoundedRect(QRectF(rect()), 10, 10);
            }
            MaterialIcon::paint(&p, QRectF(12, (height() - 22) / 2.0, 22, 22), m_icon, m_color);
            p.setPen(m_color);
            p.setFont(font());
            // Text starts at 48, past the 22 px icon placed at 12, and width − 56 leaves an 8 px
            // right margin.
            p.drawText(QRectF(48, 0, width() - 56, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        }

    private:
        QString m_icon;
        QColor m_color;
    };
};

} // namespace

PrinterCard::PrinterCard(PrinterConfig printer, bool isActive, PrinterCardActions actions,
                         std::optional<PrinterStatus> shownStatus, QWidget *parent)
    : QFrame(parent)
    , m_printer(std::move(printer))
    , m_active(isActive)
    , m_actions(std::move(actions))
    , m_status(shownStatus.value_or(m_printer.status))
{
    setObjectName(QStringLiteral("printerCard"));
    // The printer id is exposed as a dynamic property, so the card can be found by id through
    // property().
    setProperty("printerId", m_printer.id);
    setCursor(Qt::PointingHandCursor);
    // The card's body opens the printer as a click does, from the keyboard too.
    wt::keyboardReachable(
        this,
        [this] {
            // The callback may be unset; a click or key on the card then does nothing.
            if (m_actions.onEdit)
                m_actions.onEdit();
        },
        AppDimensions::borderRadiusLgAll());
    // One colour tints both the icon tile and the status chip.
    const QColor statusColor = printer_ui::statusColor(m_status);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 12);
    col->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new IconTile(printer_ui::interfaceIcon(m_printer.interface), statusColor), 0, Qt::AlignTop);
    auto *info = new QVBoxLayout;
    info->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *name = label(m_printer.name, AppTextStyles::labelStrong());
    name->setObjectName(QStringLiteral("printerName"));
    nameRow->addWidget(name);
    if (m_active) {
        auto *badge = new Chip(t(QStringLiteral("printer.active")), AppColors::primaryFixed());
        badge->setObjectName(QStringLiteral("activeBadge"));
        nameRow->addWidget(badge);
    }
    nameRow->addStretch(1);
    info->addLayout(nameRow);
    auto *model = label(m_printer.modelLabel(), AppTextStyles::hint(), AppColors::grayText());
    model->setObjectName(QStringLiteral("modelLabel"));
    info->addWidget(model);
    top->addLayout(info, 1);
    col->addLayout(top);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    auto *ifaceChip = new Chip(interfaceLabel(m_printer.interface), AppColors::textBody());
    ifaceChip->setObjectName(QStringLiteral("interfaceChip"));
    auto *paperChip = new Chip(paperWidthLabel(m_printer.paperWidth), AppColors::textBody());
    paperChip->setObjectName(QStringLiteral("paperChip"));
    auto *statusChip = new Chip(t(statusTextKey(m_status)), statusColor, printer_ui::statusIcon(m_status));
    statusChip->setObjectName(QStringLiteral("statusChip"));
    // Chip has no Q_OBJECT, so this adds a dynamic "text" property mirroring the chip's text for
    // lookups by property.
    statusChip->setProperty("text", t(statusTextKey(m_status)));
    chips->addWidget(ifaceChip);
    chips->addWidget(paperChip);
    chips->addWidget(statusChip);
    chips->addStretch(1);
    col->addLayout(chips);

    // Shown only when the record has a device; an address, when present, is appended after a
    // middle dot, as "name · address".
    if (m_printer.device) {
        QString line = m_printer.device->name;
        if (m_printer.device->address)
            line += QStringLiteral(" · ") + *m_printer.device->address;
        auto *device = label(line, AppTextStyles::caption(), AppColors::grayText());
        device->setObjectName(QStringLiteral("deviceLine"));
        col->addWidget(device);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The test button is always present, whatever the status.
    buttons->addWidget(actionButton(t(QStringLiteral("printer.test")), QStringLiteral("print"),
                                    AppColors::primaryFixed(), [this] { if (m_actions.onTest) m_actions.onTest(); },
                                    "testButton"));
    // Only a connected printer gets Disconnect; every other status gets Connect.
    if (m_status == PrinterStatus::connected) {
        buttons->addWidget(actionButton(t(QStringLiteral("printer.disconnect")), QStringLiteral("link_off"),
                                        AppColors::warning(),
                                        [this] { if (m_actions.onDisconnect) m_actions.onDisconnect(); },
                                        "disconnectButton"));
    } else {
        buttons->addWidget(actionButton(t(QStringLiteral("printer.connect")), QStringLiteral("link"),
                                        AppColors::primaryFixed(),
                                        [this] { if (m_actions.onConnect) m_actions.onConnect(); }, "connectButton"));
    }
    buttons->addStretch(1);
    // Empty text gives an icon-only button.
    auto *more = new printer_ui::TintButton(QString(), QStringLiteral("more_vert"), AppColors::grayText());
    more->setObjectName(QStringLiteral("moreButton"));
    connect(more, &QAbstractButton::clicked, this, &PrinterCard::openMenu);
    buttons->addWidget(more);
    col->addLayout(buttons);
}

void PrinterCard::openMenu()
{
    // Offered only when the card is not already active and a setActive callback exists.
    const bool offerSetActive = !m_active && bool(m_actions.onSetActive);
    const QString title = m_printer.name;
    // A guarded pointer is handed on instead of this, so the sheet code receives null rather than
    // a dangling pointer if the card is destroyed while the menu is open.
    QPointer<PrinterCard> self(this);
    // The actions are copied: picking "delete" may take this card away before they run.
    const PrinterCardActions actions = m_actions;
    // Everything the coroutine needs is passed as parameters, not captured: parameters are copied
    // into the coroutine frame, while captures live in the lambda object, which is gone at the end
    // of this statement. The task is started and not awaited, so openMenu returns while the sheet
    // is still open.
    [](QPointer<PrinterCard> self, QString title, bool offerSetActive, PrinterCardActions actions) -> QCoro::Task<void> {
        const bool unsaved = actions.unsaved;
        auto builder = [title, offerSetActive, unsaved] { return new CardMenu(title, offerSetActive, unsaved); };
        const auto choice = co_await adaptive_sheet::showAdaptiveSheetFor<QString>(self, builder);
        // An empty result (closed or dismissed) runs no action.
        if (!choice)
            co_return;
        // Each value runs its callback only if that callback is set; a value with no matching
        // callback does nothing.
        if (*choice == u"setActive" && actions.onSetActive)
            actions.onSetActive();
        else if (*choice == u"edit" && actions.onEdit)
            actions.onEdit();
        else if (*choice == u"delete" && actions.onDelete)
            actions.onDelete();
    }(self, title, offerSetActive, actions);
}

void PrinterCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The active card gets a 2 px primary border, others 1 px. The rect is inset by half the pen
    // width so the stroke stays inside the widget: at 2 px it shrinks by 1 on each side.
    const qreal w = m_active ? 2 : 1;
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(QPen(m_active ? AppColors::primaryFixed() : AppColors::printerCardBorder(), w));
    p.setBrush(AppColors::surface());
    const qreal radius = AppDimensions::borderRadiusLgAll();
    p.drawRoundedRect(r, radius, radius);
}

void PrinterCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the card counts, so pressing and then dragging off cancels
    // the click; the event is still passed to QFrame either way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_actions.onEdit)
        m_actions.onEdit();
    QFrame::mouseReleaseEvent(event);
}

} // namespace mirevo
