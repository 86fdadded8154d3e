/*
 * Builds the parts of the till's phone layout: square icon buttons, the filled cart button, the
 * bottom action bar, the tab menu sheet and the full-screen cart page. The action bar turns each
 * button's click into a signal of its own, and setValues feeds it the games mode, the amount and
 * whether refresh is enabled. The menu sheet makes one card per tab, emits the chosen index and
 * then closes its adaptive sheet with that index. The cart page takes in a body widget, follows
 * its host's size through an event filter, and hands the body back, unparented, through takeBody.
 */
#include "features/pos/widgets/phone_parts.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/adaptive_sheet.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "moc_phone_parts.cpp"

namespace mirevo {

// The tooltip is also the accessible name. The spin timer turns the spinner 30 degrees every 80
// ms, so one full turn takes 12 ticks, which is 960 ms.
SquareIconButton::SquareIconButton(const QString &icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

// A busy button is disabled, so it cannot be pressed again while the work runs. The timer runs
// only while busy, so m_angle holds still otherwise.
void SquareIconButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void SquareIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A framed button always gets its outline and fill. An unframed one is filled only while
    // pressed, and then without an outline.
    if (m_framed || isDown()) {
        p.setPen(m_framed ? QPen(AppColors::cardBorder(), 1) : QPen(Qt::NoPen));
        p.setBrush(isDown() ? AppColors::lightPrimary() : AppColors::surface());
        p.drawRoundedRect(r, 12, 12);
    }
    if (m_busy) {
        QPen pen(AppColors::primary(), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt measures arc angles in sixteenths of a degree and counts positive angles
        // counter-clockwise. Negating m_angle therefore turns the 270-degree arc clockwise as the
        // timer raises the angle.
        p.drawArc(QRectF(r.center().x() - 9, r.center().y() - 9, 18, 18), -m_angle * 16, 270 * 16);
        // While busy, the spinner takes the icon's place, so the icon is not drawn.
        return;
    }
    QColor c = AppColors::ink();
    if (!isEnabled())
        c = AppColors::grayText();
    MaterialIcon::paint(&p, QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), m_icon, c);
}

CartButton::CartButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("phoneCartButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CartButton::setGames(bool games)
{
    m_games = games;
    update();
}

void CartButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = AppColors::primary();
    if (isDown())
        fill = fill.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A corner radius of half the height makes the ends fully round.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // On a games till the button shows only the person icon, and its text is ignored.
    if (m_games) {
        MaterialIcon::paint(&p, QRectF(r.center().x() - 12, r.center().y() - 12, 24, 24), QStringLiteral("person"),
                            AppColors::onPrimary());
        return;
    }
    const QFont f = AppTextStyles::statValue().font();
    const QFontMetricsF fm(f);
    // The label gets the width left after 32 px of padding, the 22 px icon and the 8 px gap. For
    // example, a 200 px button has r.width() 199, which leaves 137 px before the label is elided.
    const qreal room = r.width() - 32 - 22 - 8;
    const QString label = fm.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, room));
    // Icon, gap and label are centred as one group: w is 30 plus the label's rounded-up width, and
    // the group starts at w/2 left of the centre.
    const qreal w = 22 + 8 + std::ceil(fm.horizontalAdvance(label));
    const qreal left = r.center().x() - w / 2;
    MaterialIcon::paint(&p, QRectF(left, r.center().y() - 11, 22, 22), QStringLiteral("payments"), AppColors::onPrimary());
    p.setFont(f);
    p.setPen(AppColors::onPrimary());
    // One extra pixel keeps the label from being cut by rounding of the measured width.
    p.drawText(QRectF(left + 30, r.top(), w - 30 + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

PhoneActionBar::PhoneActionBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("phoneActionBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 10);
    row->setSpacing(8);
    // Each call creates one square button, with its tooltip translated from the key, and connects
    // its click to the given signal. Only the refresh button is kept, because setValues enables
    // and disables it.
    auto add = [&](const char *name, const QString &icon, const QString &key, void (PhoneActionBar::*signal)()) {
        auto *b = new SquareIconButton(icon, t(key));
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QAbstractButton::clicked, this, signal);
        row->addWidget(b);
        return b;
    };
    add("phoneScanButton", QStringLiteral("qr_code_scanner"), QStringLiteral("pos.scan_card"), &PhoneActionBar::scanPressed);
    add("phoneRegisterButton", QStringLiteral("person_add"), QStringLiteral("registerCustomer.button"),
        &PhoneActionBar::registerPressed);
    m_refresh = add("phoneRefreshButton", QStringLiteral("refresh"), QStringLiteral("pos.refresh"),
                    &PhoneActionBar::refreshPressed);
    add("phoneMenuButton", QStringLiteral("menu"), QStringLiteral("pos.menu"), &PhoneActionBar::menuPressed);
    m_cart = new CartButton;
    // Stretch factor 1 lets the cart button take all the width the four fixed 44 px buttons leave.
    row->addWidget(m_cart, 1);
    connect(m_cart, &QAbstractButton::clicked, this, &PhoneActionBar::cartPressed);
}

void PhoneActionBar::setValues(bool gamesTill, const QString &amountText, bool refreshEnabled)
{
    m_cart->setGames(gamesTill);
    // A games till clears the text, so the cart button paints its person icon alone.
    m_cart->setText(gamesTill ? QString() : amountText);
    m_refresh->setEnabled(refreshEnabled);
    m_refresh->update();
}

void PhoneActionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::surface());
    // Paints the bar's surface with a 1 px border line along its top edge.
    p.fillRect(QRect(0, 0, width(), 1), AppColors::cardBorder());
}

namespace {

// One tab card of the menu sheet.
class MenuCard : public QAbstractButton
{
public:
    MenuCard(const PosTab &tab, bool selected, bool enabled)
        : m_icon(tab.icon)
        , m_selected(selected)
    {
        setText(t(tab.labelKey));
        setEnabled(enabled);
        // Disabled cards get the arrow cursor, and paintEvent draws them at 40 % opacity.
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(60);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.4);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_selected ? AppColors::primary() : AppColors::cardBorder(), 1));
        p.setBrush(m_selected ? AppColors::lightPrimary() : AppColors::surface());
        p.drawRoundedRect(r, 14, 14);
        MaterialIcon::paint(&p, QRectF(r.left() + 16, r.center().y() - 12, 24, 24), m_icon, AppColors::ink());
        const QFont f = AppTextStyles::button().withWeight(m_selected ? 700 : 500).font();
        p.setFont(f);
        p.setPen(AppColors::ink());
        // The label runs from 56 px in, past the icon, and stops 48 px from the right edge, which
        // leaves room for the check mark of the selected card.
        const QRectF text(r.left() + 56, r.top(), r.width() - 56 - 48, r.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(this->text(), Qt::ElideRight, int(text.width())));
        if (m_selected)
            MaterialIcon::paint(&p, QRectF(r.right() - 40, r.center().y() - 12, 24, 24), QStringLiteral("check"),
                                AppColors::primary());
    }

private:
    QString m_icon;
    bool m_selected;
};

} // namespace

PosMenuSheet::PosMenuSheet(const QList<PosTab> &tabs, int selectedIndex, bool hasCustomer, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("posMenuSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 24);
    col->setSpacing(12);
    auto *handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setObjectName(QStringLiteral("dragHandle"));
    col->addWidget(handle, 0, Qt::AlignHCenter);
    auto *header = new QHBoxLayout;
    // The menu icon is only decoration: it has no frame and lets clicks pass through.
    auto *menuIcon = new SquareIconButton(QStringLiteral("menu"), QString());
    menuIcon->setFramed(false);
    menuIcon->setEnabled(true);
    menuIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(menuIcon);
    auto *title = new posui::ThemedLabel(QStringLiteral("Meniu"), [] { return AppTextStyles::heading5(); });
    header->addWidget(title, 1);
    auto *close = new SquareIconButton(QStringLiteral("close"), t(QStringLiteral("common.close")));
    close->setObjectName(QStringLiteral("menuSheetClose"));
    close->setFramed(false);
    // Closing this way passes no tab index to the sheet.
    connect(close, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    header->addWidget(close);
    col->addLayout(header);
    auto *list = new QWidget;
    auto *lc = new QVBoxLayout(list);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(8);
    for (const PosTab &tab : tabs) {
        // Without a customer, the cards of tab indices 1 and 2 are disabled. Every other tab stays
        // enabled.
        const bool enabled = hasCustomer || (tab.index != 1 && tab.index != 2);
        auto *card = new MenuCard(tab, tab.index == selectedIndex, enabled);
        // card() finds a card by this "menuTab_<index>" object name.
        card->setObjectName(QStringLiteral("menuTab_%1").arg(tab.index));
        const int index = tab.index;
        // The chosen signal fires before the sheet closes with the same index.
        connect(card, &QAbstractButton::clicked, this, [this, index] {
            emit chosen(index);
            AdaptiveSheet::close(this, index);
        });
        lc->addWidget(card);
    }
    lc->addStretch();
    QScrollArea *scroll = scrollColumn(list);
    // 68 px per tab is one 60 px card plus the 8 px spacing. For example, six tabs ask for at
    // least 408 px.
    scroll->setMinimumHeight(int(tabs.size()) * 68);
    col->addWidget(scroll, 1);
}

QAbstractButton *PosMenuSheet::card(int tabIndex) const
{
    return findChild<QAbstractButton *>(QStringLiteral("menuTab_%1").arg(tabIndex));
}

void PosMenuSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The handle is an empty placeholder widget. The sheet paints the rounded grey bar at its
    // geometry.
    if (auto *handle = findChild<QWidget *>(QStringLiteral("dragHandle"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::cardBorder());
        p.drawRoundedRect(QRectF(handle->geometry()), 2, 2);
    }
}

CartPage::CartPage(QWidget *host, bool gamesTill, QWidget *body)
    : QWidget(host)
    , m_host(host)
    , m_body(body)
{
    setObjectName(QStringLiteral("cartPage"));
    // Strong focus lets the page receive Escape in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_col = new QVBoxLayout(this);
    m_col->setContentsMargins(0, 0, 0, 0);
    m_col->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("cartPageBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    auto *close = new SquareIconButton(QStringLiteral("close"), t(QStringLiteral("common.close")));
    close->setObjectName(QStringLiteral("cartPageClose"));
    close->setFramed(false);
    connect(close, &QAbstractButton::clicked, this, &CartPage::closeRequested);
    row->addWidget(close);
    row->addStretch();
    m_titleIcon = new QWidget;
    m_titleIcon->setFixedSize(22, 22);
    m_titleIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_titleIcon);
    m_title = new posui::ThemedLabel(QString(), [] { return AppTextStyles::appBarTitle(); });
    m_title->setObjectName(QStringLiteral("cartPageTitle"));
    row->addWidget(m_title);
    row->addStretch();
    m_refresh = new SquareIconButton(QStringLiteral("refresh"), t(QStringLiteral("pos.refresh")));
    m_refresh->setObjectName(QStringLiteral("cartPageRefresh"));
    m_refresh->setFramed(false);
    connect(m_refresh, &QAbstractButton::clicked, this, &CartPage::refreshPressed);
    row->addWidget(m_refresh);
    m_col->addWidget(bar);
    if (body) {
        // The body is reparented into the page and fills the space under the 56 px bar. takeBody
        // undoes this.
        body->setParent(this);
        m_col->addWidget(body, 1);
        body->show();
    }
    // The title icon has no paint code of its own; eventFilter draws it.
    m_titleIcon->installEventFilter(this);
    setGamesTill(gamesTill);
    // With a host, the page takes the host's whole rect and follows each of its resizes. With a
    // null host, the page keeps its default geometry.
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
}

void CartPage::setGamesTill(bool gamesTill)
{
    m_games = gamesTill;
    m_title->setText(t(gamesTill ? QStringLiteral("pos.customer") : QStringLiteral("pos.cart")));
    // The title icon repaints so eventFilter draws the person or cart icon for the new mode.
    m_titleIcon->update();
}

void CartPage::setLoading(bool loading)
{
    m_refresh->setBusy(loading);
}

// The body is taken out of the layout, hidden and unparented, so deleting the page does not delete
// it, and the caller owns it from here. Because m_body is a QPointer, a body that was already
// destroyed comes back as null.
QWidget *CartPage::takeBody()
{
    QWidget *b = m_body;
    if (b) {
        m_col->removeWidget(b);
        b->hide();
        b->setParent(nullptr);
    }
    m_body = nullptr;
    return b;
}

void CartPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::screenBg());
    // The page background is painted first, then the 56 px bar in the surface colour and a 1 px
    // border line under it.
    p.fillRect(QRect(0, 0, width(), 56), AppColors::surface());
    p.fillRect(QRect(0, 56, width(), 1), AppColors::cardBorder());
}

bool CartPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    if (watched == m_titleIcon && event->type() == QEvent::Paint) {
        QPainter p(m_titleIcon);
        p.setRenderHint(QPainter::Antialiasing);
        MaterialIcon::paint(&p, QRectF(0, 0, 22, 22), m_games ? QStringLiteral("person") : QStringLiteral("shopping_cart"),
                            AppColors::ink());
        // Returning true stops the icon widget's own paint handling after the icon is drawn.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CartPage::keyPressEvent(QKeyEvent *event)
{
    // Escape does the same as the close button. Every other key goes on to the base class.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace mirevo
