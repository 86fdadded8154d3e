/*
 * Shows a sale's items as a scrolling column of painted rows, or an empty notice in their place.
 * SaleItemsList::setRows takes the row list and the selected line, keeps each SaleItemRowWidget
 * that still stands for the same thing, makes the others through makeRow, deletes the rest and
 * orders the layout to match, then queues a scroll to the selected row or to the end. Each row
 * paints its title, detail and amount, gives purchase lines a remove button, and turns a leftward
 * drag on a cart row into a swipe. The list forwards row signals with the row's current index, and
 * hands its compact flag to every row.
 */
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

#include <algorithm>
#include <utility>

#include "moc_sale_items_list.cpp"

namespace mirevo {

namespace {
constexpr int kPadH = 12;
constexpr int kPadV = 8;
constexpr int kPadVCompact = 4;
// The least height of a row, with its remove button or without; lower on a short window.
constexpr int kRowMin = 40;
constexpr int kRowMinRemove = 44;
constexpr int kRowMinCompact = 30;
constexpr int kRowMinRemoveCompact = 34;
// Pixels a cart row must be dragged towards the start before it follows the pointer; a shorter
// drag and release leaves it in place.
constexpr int kSwipeSlop = 8;
TextStyle titleStyle() { return AppTextStyles::rowTitle(); }
TextStyle detailStyle() { return AppTextStyles::caption(); }
TextStyle amountStyle() { return AppTextStyles::rowTitle(); }
} // namespace

// Only purchase lines get the remove button and the hand cursor; m_remove stays null for other
// kinds, and heightFor, resizeEvent and paintEvent check for that.
SaleItemRowWidget::SaleItemRowWidget(const SaleItemRow &row, bool selected, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_selected(selected)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (row.kind == SaleItemRow::Kind::line) {
        setCursor(Qt::PointingHandCursor);
        m_remove = new IconButton(QStringLiteral("close"), 16, AppColors::error(), this);
        m_remove->setToolTip(t(QStringLiteral("pos.line_remove")));
        connect(m_remove, &QAbstractButton::clicked, this, &SaleItemRowWidget::removeClicked);
    }
    nameAfterRow();
}

// The line case uses m_remove, which every line row has: setRows reuses a widget only for a row of
// the same kind, so a row's kind never changes.
void SaleItemRowWidget::nameAfterRow()
{
    switch (m_row.kind) {
    case SaleItemRow::Kind::line:
        setObjectName(QStringLiteral("itemLine_%1").arg(m_row.index));
        m_remove->setObjectName(QStringLiteral("itemLineRemove_%1").arg(m_row.index));
        break;
    case SaleItemRow::Kind::manualAmount:
        setObjectName(QStringLiteral("itemManualAmount"));
        break;
    case SaleItemRow::Kind::cart:
        setObjectName(m_row.identity);
        break;
    }
}

// Returns true only when the detail line appears or disappears, as that alone changes heightFor
// and the list must lay out again; a repaint is asked only when something painted differs.
bool SaleItemRowWidget::setRow(const SaleItemRow &row, bool selected)
{
    const QString detail = row.detailLine();
    const QString shownDetail = m_row.detailLine();
    // A row swiped away whose line stayed (the removal was refused) comes back, as a row
    // made anew would.
    const bool swipedBack = !m_pressX && m_offset != 0;
    if (swipedBack)
        m_offset = 0;
    const bool looksSame = !swipedBack && selected == m_selected && row.title == m_row.title && row.amountText == m_row.amountText &&
                           detail == shownDetail;
    const bool otherHeight = detail.isEmpty() != shownDetail.isEmpty();
    const bool renamed = row.index != m_row.index || row.identity != m_row.identity;
    m_row = row;
    m_selected = selected;
    if (renamed)
        nameAfterRow();
    if (otherHeight)
        updateGeometry();
    if (!looksSame)
        update();
    return otherHeight;
}

QString SaleItemRowWidget::title() const
{
    // For a manual amount the title is a translation key.
    return m_row.kind == SaleItemRow::Kind::manualAmount ? t(m_row.title) : m_row.title;
}

// Two text lines plus padding, raised to a floor: with a 20 px title and no detail, compact gives
// 20 + 2*4 = 28, raised to 34 for a line row with its button, or 30 without.
int SaleItemRowWidget::heightFor(bool compact) const
{
    const QFontMetrics tm(titleStyle().font()), dm(detailStyle().font());
    int h = tm.height() + 2 * (compact ? kPadVCompact : kPadV);
    if (!m_row.detailLine().isEmpty())
        h += dm.height() + 2;
    const int least = compact ? (m_remove ? kRowMinRemoveCompact : kRowMinCompact) : (m_remove ? kRowMinRemove : kRowMin);
    return std::max(h, least);
}

void SaleItemRowWidget::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
}

// 240 is only the preferred width; the Expanding policy set in the constructor lets the row take
// the list's width.
QSize SaleItemRowWidget::sizeHint() const { return {240, heightFor(m_compact)}; }

// Keeps the remove button 2 px from the right edge and centred in height after every resize.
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
    // Only a swiped cart row has a negative offset, so only it shows this layer.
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
    // The row's face moves with the drag and uncovers the layer painted above.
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
    // With a button the two kPadH cancel: the amount ends removeW + 4 from the right, e.g. 30 px
    // for a 24 px button; without one it ends kPadH in.
    const qreal amountRight = r.right() - kPadH - removeW + (m_remove ? kPadH - 4 : 0);
    const qreal aw = tabular::width(af, m_row.amountText);
    p.setFont(af);
    p.setPen(AppColors::ink());
    tabular::draw(p, QRectF(amountRight - aw, r.top(), aw, r.height()), Qt::AlignVCenter | Qt::AlignRight, m_row.amountText);

    const QFont tf = titleStyle().font();
    const QFont df = detailStyle().font();
    const QFontMetrics tm(tf), dm(df);
    const QString detail = m_row.detailLine();
    // The title and detail get the width from the left padding to 12 px before the amount, and are
    // elided to it.
    const qreal textW = amountRight - aw - 12 - (r.left() + kPadH);
    const qreal blockH = tm.height() + (detail.isEmpty() ? 0 : dm.height() + 2);
    // Centres the title, plus the detail when there is one, as one block in the row.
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

// A line row acts at the press: right button asks for the menu, left emits tapped. A cart row only
// starts tracking a possible swipe; a manual amount row ignores presses.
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
    // m_pressX is set only by a left press on a cart row.
    if (!m_pressX)
        return;
    const int dx = int(event->position().x()) - *m_pressX;
    // The drag starts only past the slop to the left; afterwards the offset follows the pointer
    // but is clamped at 0, so moving back right past the start leaves the row in place.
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
    // Past 40% of the width counts as swiped: a 300 px row released at -130 goes (130 > 120), one
    // at -100 springs back. A swiped row stays off to the left until setRow brings it back.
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

// The empty notice and the scroll area share the column, each with stretch 1; setRows shows at
// most one of them.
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
    // Starts with the empty notice and no rows.
    setRows({}, std::nullopt, true);
}

// Returns whether the list's shape changed: notice shown or hidden, row count, a row made, a row's
// height changed, or a row moved in the layout.
bool SaleItemsList::setRows(const QList<SaleItemRow> &rows, std::optional<int> selectedLine, bool emptyNotice)
{
    // The cart icon follows the theme; drawn again only when its colour changed, as the
    // rows are set on every change of the till.
    if (const QColor ink = AppColors::grayText(); ink != m_emptyIconInk) {
        m_emptyIconInk = ink;
        m_emptyIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("shopping_cart"), 40, ink));
    }
    // Read before setVisible: hidden equal to emptyNotice means the visibility is about to flip.
    const bool noticeChanged = m_empty->isHidden() == emptyNotice;
    m_empty->setVisible(emptyNotice);
    // Without rows (an amount being typed) nothing is shown: the first key paints the
    // notice away and no empty list in its place.
    m_scroll->setVisible(!emptyNotice && !rows.isEmpty());
    // The layout holds one widget per row plus the trailing stretch, hence rows.size() + 1.
    if (rows == m_shown && selectedLine == m_selected && m_rows->count() == rows.size() + 1)
        return noticeChanged;
    // Only growth of the list starts following its end; a newly selected line is scrolled to even
    // without growth.
    const bool added = rows.size() > m_shown.size();
    const bool selectionMoved = selectedLine && selectedLine != m_selected;
    m_shown = rows;
    m_selected = selectedLine;
    // A row keeps its widget while it stands for the same thing (a purchase line its place,
    // a cart line its product, the one manual amount): a scan into a long cart makes one row
    // and sets another's quantity, and the rows around keep their widgets, focus and paint.
    const auto sameThing = [](const SaleItemRow &a, const SaleItemRow &b) {
        if (a.kind != b.kind)
            return false;
        // There is only one manual amount row, so any two match.
        return a.kind == SaleItemRow::Kind::line ? a.index == b.index
                                                 : a.kind == SaleItemRow::Kind::manualAmount || a.identity == b.identity;
    };
    QList<SaleItemRowWidget *> shown = rowWidgets();
    QList<SaleItemRowWidget *> wanted;
    wanted.reserve(rows.size());
    bool reshaped = noticeChanged || rows.size() != shown.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SaleItemRow &row = rows[i];
        const bool selected = row.kind == SaleItemRow::Kind::line && selectedLine && *selectedLine == row.index;
        // Mostly in the same place; else anywhere among those not yet taken.
        auto kept = i < shown.size() && shown[i] && sameThing(shown[i]->row(), row)
                        ? shown.begin() + i
                        : std::find_if(shown.begin(), shown.end(), [&](SaleItemRowWidget *w) { return w && sameThing(w->row(), row); });
        if (kept == shown.end()) {
            wanted << makeRow(row, selected);
            reshaped = true;
            continue;
        }
        // The slot is nulled so a widget is taken once; the search, the lookup by place and the
        // deletion loop all skip null slots.
        SaleItemRowWidget *w = std::exchange(*kept, nullptr);
        reshaped |= w->setRow(row, selected);
        wanted << w;
    }
    // Widgets left untaken stand for rows no longer there; deleteLater rather than delete lets a
    // row still inside its own event handler finish first.
    for (SaleItemRowWidget *gone : std::as_const(shown)) {
        if (!gone)
            continue;
        m_rows->removeWidget(gone);
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    // The layout holds them in the rows' order; those already in place are not touched.
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (m_rows->itemAt(int(i))->widget() == wanted[i])
            continue;
        m_rows->removeWidget(wanted[i]);
        m_rows->insertWidget(int(i), wanted[i]);
        reshaped = true;
    }
    // Queued so the layout has run first; activate() makes the scroll range current. A selected
    // row wins over following the end and turns following off.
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
    return reshaped;
}

SaleItemRowWidget *SaleItemsList::makeRow(const SaleItemRow &row, bool selected)
{
    // A new row takes the list's current compact setting; setCompact covers rows already shown.
    auto *w = new SaleItemRowWidget(row, selected, m_body);
    w->setCompact(m_compact);
    // The row's index and identity as it shows them when the signal comes: a kept widget
    // may stand for another index by then.
    connect(w, &SaleItemRowWidget::tapped, this, [this, w] { emit lineTapped(w->row().index); });
    connect(w, &SaleItemRowWidget::menuRequested, this, [this, w](QPoint pos) { emit lineMenuRequested(w->row().index, pos); });
    connect(w, &SaleItemRowWidget::removeClicked, this, [this, w] { emit lineRemoveClicked(w->row().index); });
    connect(w, &SaleItemRowWidget::swiped, this, [this, w] { emit cartLineSwiped(w->row().index, w->row().identity); });
    return w;
}

void SaleItemsList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Squeezed, the empty notice keeps its words and drops its picture.
    m_emptyIcon->setVisible(height() >= m_emptyIcon->sizeHint().height() + m_emptyText->sizeHint().height() + 12);
}

// Sums the last count rows from the bottom with the layout spacing between: three 44 px rows give
// 44*3 + 2*4 = 140. With the notice shown or no rows, the height of the notice's text.
int SaleItemsList::heightForLastRows(int count, bool compact) const
{
    const QList<SaleItemRowWidget *> rows = rowWidgets();
    if (showsEmptyNotice() || rows.isEmpty())
        return m_emptyText->sizeHint().height();
    int h = 0;
    for (int i = rows.size() - 1, n = 0; i >= 0 && n < count; --i, ++n)
        h += rows[i]->heightFor(compact) + (n > 0 ? m_rows->spacing() : 0);
    return h;
}

void SaleItemsList::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    for (SaleItemRowWidget *w : rowWidgets())
        w->setCompact(compact);
}

// Layout order; the stretch item has no widget, so the cast fails and it is skipped.
QList<SaleItemRowWidget *> SaleItemsList::rowWidgets() const
{
    QList<SaleItemRowWidget *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *w = qobject_cast<SaleItemRowWidget *>(m_rows->itemAt(i)->widget()))
            out.append(w);
    return out;
}

// The first cart row with this identity, or null when none shows it.
SaleItemRowWidget *SaleItemsList::cartRow(const QString &identity) const
{
    for (SaleItemRowWidget *w : rowWidgets())
        if (w->row().kind == SaleItemRow::Kind::cart && w->row().identity == identity)
            return w;
    return nullptr;
}

// isHidden rather than isVisible, so the answer holds while the list itself is hidden.
bool SaleItemsList::showsEmptyNotice() const { return !m_empty->isHidden(); }

} // namespace mirevo
