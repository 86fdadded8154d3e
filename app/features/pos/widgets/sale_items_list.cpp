#include "features/pos/widgets/sale_items_list.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/tabular_figures.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "moc_sale_items_list.cpp"

namespace mirevo {

namespace {
constexpr int kPadH = 12;
constexpr int kPadV = 8;
constexpr int kSwipeSlop = 8;
TextStyle titleStyle() { return AppTextStyles::rowTitle(); }
TextStyle detailStyle() { return AppTextStyles::caption(); }
TextStyle amountStyle() { return AppTextStyles::rowTitle(); }
} // namespace

SaleItemRowWidget::SaleItemRowWidget(const SaleItemRow &row, bool selected, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_selected(selected)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    switch (row.kind) {
    case SaleItemRow::Kind::line:
        setObjectName(QStringLiteral("itemLine_%1").arg(row.index));
        setCursor(Qt::PointingHandCursor);
        m_remove = new IconButton(QStringLiteral("close"), 16, AppColors::error(), this);
        m_remove->setObjectName(QStringLiteral("itemLineRemove_%1").arg(row.index));
        m_remove->setToolTip(t(QStringLiteral("pos.line_remove")));
        connect(m_remove, &QAbstractButton::clicked, this, &SaleItemRowWidget::removeClicked);
        break;
    case SaleItemRow::Kind::manualAmount:
        setObjectName(QStringLiteral("itemManualAmount"));
        break;
    case SaleItemRow::Kind::cart:
        setObjectName(row.identity);
        break;
    }
}

QString SaleItemRowWidget::title() const
{
    return m_row.kind == SaleItemRow::Kind::manualAmount ? t(m_row.title) : m_row.title;
}

QSize SaleItemRowWidget::sizeHint() const
{
    const QFontMetrics tm(titleStyle().font()), dm(detailStyle().font());
    int h = tm.height() + 2 * kPadV;
    if (!m_row.detailLine().isEmpty())
        h += dm.height() + 2;
    return {240, std::max(h, m_remove ? 44 : 40)};
}

void SaleItemRowWidget::resizeEvent(QResizeEvent *)
{
    if (m_remove)
        m_remove->move(width() - m_remove->width() - 2, (height() - m_remove->height()) / 2);
}

void SaleItemRowWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF full = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_offset < 0) {
        // What lies under a cart row being swiped away.
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::error());
        p.drawRoundedRect(full, 10, 10);
        const QFont f = AppTextStyles::labelSmall().font();
        const QString label = t(QStringLiteral("pos.remove"));
        const int lw = QFontMetrics(f).horizontalAdvance(label);
        const qreal right = full.right() - 14;
        p.setFont(f);
        p.setPen(AppColors::white());
        p.drawText(QRectF(right - lw, full.top(), lw + 1, full.height()), Qt::AlignVCenter | Qt::AlignRight, label);
        MaterialIcon::paint(&p, QRectF(right - lw - 26, full.center().y() - 10, 20, 20), QStringLiteral("delete"),
                            AppColors::white());
    }
    const QRectF r = full.translated(m_offset, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(m_selected ? AppColors::lightPrimary() : AppColors::surface());
    p.drawRoundedRect(r, 10, 10);
    if (m_selected) {
        p.setPen(QPen(AppColors::primary(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 10, 10);
    }

    const QFont af = amountStyle().font();
    const int removeW = m_remove ? m_remove->width() + 2 : 0;
    const qreal amountRight = r.right() - kPadH - removeW + (m_remove ? kPadH - 4 : 0);
    const qreal aw = tabular::width(af, m_row.amountText);
    p.setFont(af);
    p.setPen(AppColors::ink());
    tabular::draw(p, QRectF(amountRight - aw, r.top(), aw, r.height()), Qt::AlignVCenter | Qt::AlignRight, m_row.amountText);

    const QFont tf = titleStyle().font();
    const QFont df = detailStyle().font();
    const QFontMetrics tm(tf), dm(df);
    const QString detail = m_row.detailLine();
    const qreal textW = amountRight - aw - 12 - (r.left() + kPadH);
    const qreal blockH = tm.height() + (detail.isEmpty() ? 0 : dm.height() + 2);
    qreal y = r.center().y() - blockH / 2;
    p.setFont(tf);
    p.setPen(AppColors::ink());
    p.drawText(QRectF(r.left() + kPadH, y, textW, tm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               tm.elidedText(title(), Qt::ElideRight, int(textW)));
    if (!detail.isEmpty()) {
        y += tm.height() + 2;
        p.setFont(df);
        p.setPen(detailStyle().color);
        p.drawText(QRectF(r.left() + kPadH, y, textW, dm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   dm.elidedText(detail, Qt::ElideRight, int(textW)));
    }
}

void SaleItemRowWidget::mousePressEvent(QMouseEvent *event)
{
    if (m_row.kind == SaleItemRow::Kind::line) {
        if (event->button() == Qt::RightButton) {
            emit menuRequested(event->globalPosition().toPoint());
            return;
        }
        if (event->button() == Qt::LeftButton)
            emit tapped();
        return;
    }
    if (m_row.kind == SaleItemRow::Kind::cart && event->button() == Qt::LeftButton) {
        m_pressX = int(event->position().x());
        m_dragging = false;
    }
}

void SaleItemRowWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressX)
        return;
    const int dx = int(event->position().x()) - *m_pressX;
    if (!m_dragging && dx < -kSwipeSlop)
        m_dragging = true;
    if (m_dragging) {
        // Only towards the start (to the left in a left-to-right layout).
        m_offset = std::min(0, dx);
        update();
    }
}

void SaleItemRowWidget::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_pressX)
        return;
    const bool away = m_dragging && -m_offset > width() * 0.4;
    m_pressX.reset();
    m_dragging = false;
    if (away) {
        m_offset = -width();
        update();
        emit swiped();
        return;
    }
    m_offset = 0;
    update();
}

SaleItemsList::SaleItemsList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("saleItemsList"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("itemsEmpty"));
    auto *ec = new QVBoxLayout(m_empty);
    ec->setContentsMargins(0, 0, 0, 0);
    ec->addStretch();
    auto *icon = new QLabel;
    m_emptyIcon = icon;
    icon->setAlignment(Qt::AlignCenter);
    icon->setProperty("iconName", QStringLiteral("shopping_cart"));
    ec->addWidget(icon);
    auto *text = new posui::ThemedLabel(t(QStringLiteral("pos.no_items")), [] { return AppTextStyles::body2().withColor(AppColors::grayText()); });
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    m_emptyText = text;
    ec->addWidget(text);
    ec->addStretch();
    col->addWidget(m_empty, 1);

    m_body = new QWidget;
    m_rows = new QVBoxLayout(m_body);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    m_rows->addStretch();
    m_scroll = scrollColumn(m_body);
    m_scroll->setObjectName(QStringLiteral("itemsScroll"));
    col->addWidget(m_scroll, 1);
    // A line added is a line the cashier wants to see: the list follows its end until the
    // rows fit, and a selected line is scrolled into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_followEnd)
            m_scroll->verticalScrollBar()->setValue(max);
    });
    setRows({}, std::nullopt, true);
}

bool SaleItemsList::setRows(const QList<SaleItemRow> &rows, std::optional<int> selectedLine, bool emptyNotice)
{
    // The cart icon follows the theme; drawn again only when its colour changed, as the
    // rows are set on every change of the till.
    if (const QColor ink = AppColors::grayText(); ink != m_emptyIconInk) {
        m_emptyIconInk = ink;
        m_emptyIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("shopping_cart"), 40, ink));
    }
    const bool noticeChanged = m_empty->isHidden() == emptyNotice;
    m_empty->setVisible(emptyNotice);
    m_scroll->setVisible(!emptyNotice);
    if (rows == m_shown && selectedLine == m_selected && m_rows->count() == rows.size() + 1)
        return noticeChanged;
    const bool added = rows.size() > m_shown.size();
    const bool selectionMoved = selectedLine && selectedLine != m_selected;
    m_shown = rows;
    m_selected = selectedLine;
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    int at = 0;
    for (const SaleItemRow &row : rows) {
        const bool selected = row.kind == SaleItemRow::Kind::line && selectedLine && *selectedLine == row.index;
        auto *w = new SaleItemRowWidget(row, selected, m_body);
        const int index = row.index;
        const QString identity = row.identity;
        connect(w, &SaleItemRowWidget::tapped, this, [this, index] { emit lineTapped(index); });
        connect(w, &SaleItemRowWidget::menuRequested, this, [this, index](QPoint pos) { emit lineMenuRequested(index, pos); });
        connect(w, &SaleItemRowWidget::removeClicked, this, [this, index] { emit lineRemoveClicked(index); });
        connect(w, &SaleItemRowWidget::swiped, this, [this, index, identity] { emit cartLineSwiped(index, identity); });
        m_rows->insertWidget(at++, w);
    }
    if (added || selectionMoved) {
        m_followEnd = added;
        QPointer<SaleItemsList> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (!self)
                return;
            self->m_rows->activate();
            QScrollBar *bar = self->m_scroll->verticalScrollBar();
            for (SaleItemRowWidget *w : self->rowWidgets())
                if (w->isSelected()) {
                    self->m_followEnd = false;
                    self->m_scroll->ensureWidgetVisible(w, 0, 0);
                    return;
                }
            if (self->m_followEnd)
                bar->setValue(bar->maximum());
        }, Qt::QueuedConnection);
    }
    return true;
}

void SaleItemsList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Squeezed, the empty notice keeps its words and drops its picture.
    m_emptyIcon->setVisible(height() >= m_emptyIcon->sizeHint().height() + m_emptyText->sizeHint().height() + 12);
}

int SaleItemsList::heightForLastRows(int count) const
{
    if (showsEmptyNotice())
        return m_emptyText->sizeHint().height();
    const QList<SaleItemRowWidget *> rows = rowWidgets();
    int h = 0;
    for (int i = rows.size() - 1, n = 0; i >= 0 && n < count; --i, ++n)
        h += rows[i]->sizeHint().height() + (n > 0 ? m_rows->spacing() : 0);
    return h;
}

QList<SaleItemRowWidget *> SaleItemsList::rowWidgets() const
{
    QList<SaleItemRowWidget *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *w = qobject_cast<SaleItemRowWidget *>(m_rows->itemAt(i)->widget()))
            out.append(w);
    return out;
}

SaleItemRowWidget *SaleItemsList::cartRow(const QString &identity) const
{
    for (SaleItemRowWidget *w : rowWidgets())
        if (w->row().kind == SaleItemRow::Kind::cart && w->row().identity == identity)
            return w;
    return nullptr;
}

bool SaleItemsList::showsEmptyNotice() const { return !m_empty->isHidden(); }

} // namespace mirevo
