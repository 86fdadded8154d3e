/*
 * Builds the sheet listing the request's parked sales: a title, then either an empty-list label or
 * a scrolling SheetRowList holding one ParkedRow button per request row. Clicking a row, clicking
 * its delete button, or pressing Enter on the highlighted row calls finish, which closes the
 * AdaptiveSheet with a {"id", "remove"} map built from the request row at that index. fromValue
 * reads that map back into a choice. Up and Down move the highlight. When nothing is parked,
 * m_list stays null, so the accessors return 0, null or -1 and key presses go to the base handler.
 */
#include "features/pos/sheets/parked_sales_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/pos/sheets/sheet_list.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "moc_parked_sales_sheet.cpp"

namespace mirevo {

namespace {

// With the constructor's -80 and its 160 floor, a window 800 high gives a list of 800 * 0.7 - 80 =
// 480 px, and a window 300 high gives 160 px.
constexpr double kMaxHeightShare = 0.7;

// One parked sale: pause mark, customer, amount and time, and its delete button.
class ParkedRow : public SheetRow
{
public:
    ParkedRow(const ParkedSaleRow &row, QWidget *parent)
        : SheetRow(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 8, 10);
        layout->setSpacing(14);
        // A sale that may already be recorded stands out: it is settled in the review, not paid.
        layout->addWidget(row.mayBeRecorded ? wt::iconLabel(QStringLiteral("help_outline"), 28, AppColors::warning(), this)
                                            : wt::iconLabel(QStringLiteral("pause_circle"), 28, AppColors::primary(), this),
                          0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = wt::textLabel(row.title, AppTextStyles::body1().withWeight(600).withColor(AppColors::ink()), this);
        title->setObjectName(QStringLiteral("parkedTitle"));
        // The subtitle turns the warning text colour when the sale is stale or may already be
        // recorded; otherwise it is grey.
        QLabel *subtitle = wt::textLabel(row.subtitle,
                                         AppTextStyles::body3().withColor(row.stale || row.mayBeRecorded ? AppColors::warningText()
                                                                                                         : AppColors::grayText()),
                                         this, true);
        subtitle->setObjectName(QStringLiteral("parkedSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        // A separate child button: its click calls finish with remove set, while the row's own
        // click resumes the sale.
        m_delete = new IconButton(QStringLiteral("delete"), 22, AppColors::error(), this);
        m_delete->setObjectName(QStringLiteral("parkedDelete"));
        m_delete->setToolTip(t(QStringLiteral("pos.parked_delete")));
        m_delete->setFixedSize(40, 40);
        layout->addWidget(m_delete, 0, Qt::AlignVCenter);
    }

    QAbstractButton *deleteButton() const { return m_delete; }

private:
    QAbstractButton *m_delete = nullptr;
};

} // namespace

ParkedSalesSheet::ParkedSalesSheet(ParkedSalesRequest request, int windowHeight, QWidget *parent)
    : QWidget(parent)
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("parkedSalesSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // Enter resumes a sale: the Enter closing a scanned code must not.
    KeyBurstGuard::install(this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(12);
    QLabel *title = wt::textLabel(t(QStringLiteral("pos.parked_title")),
                                  AppTextStyles::heading5().withWeight(700).withColor(AppColors::ink()), this);
    title->setObjectName(QStringLiteral("parkedSheetTitle"));
    col->addWidget(title);

    // No list is built here, and m_list staying null is what every accessor and keyPressEvent test
    // for.
    if (m_request.rows.isEmpty()) {
        QLabel *empty = wt::textLabel(t(QStringLiteral("pos.parked_empty")), AppTextStyles::body2().withColor(AppColors::grayText()), this);
        empty->setObjectName(QStringLiteral("parkedEmpty"));
        col->addWidget(empty);
        return;
    }

    m_list = new SheetRowList(QStringLiteral("parkedScroll"), this, QStringLiteral("parkedList"));
    // Both lambdas capture i and finish uses it to index m_request.rows, so the rows must be added
    // in request order.
    for (int i = 0; i < m_request.rows.size(); ++i) {
        auto *row = new ParkedRow(m_request.rows[i], m_list->widget());
        row->setObjectName(QStringLiteral("parkedRow%1").arg(i));
        connect(row, &QAbstractButton::clicked, this, [this, i] { finish(i, false); });
        connect(row->deleteButton(), &QAbstractButton::clicked, this, [this, i] { finish(i, true); });
        m_list->addRow(row);
        // Kept in row order so deleteButton(index) finds the right button; QList::value returns
        // null for an index out of range.
        m_deletes << row->deleteButton();
    }
    // At most 70 % of the window: a long list scrolls inside the sheet.
    m_list->fitHeight(std::max(160, int(windowHeight * kMaxHeightShare) - 80));
    col->addWidget(m_list, 1);
    // The first row starts highlighted, so a bare Enter resumes it.
    m_list->highlight(0);
    // A hovered or highlighted row, the list scrolled: this sheet repaints, not the till.
    paintOverCard(this);
}

int ParkedSalesSheet::rowCount() const
{
    return m_list ? m_list->count() : 0;
}

QAbstractButton *ParkedSalesSheet::row(int index) const
{
    return m_list ? m_list->row(index) : nullptr;
}

int ParkedSalesSheet::selected() const
{
    return m_list ? m_list->highlighted() : -1;
}

QVariant ParkedSalesSheet::toValue(const ParkedSaleChoice &choice)
{
    // These keys must match the ones fromValue reads.
    return QVariantMap{{QStringLiteral("id"), choice.id}, {QStringLiteral("remove"), choice.remove}};
}

std::optional<ParkedSaleChoice> ParkedSalesSheet::fromValue(const std::optional<QVariant> &value)
{
    // An absent value yields no choice at all.
    if (!value)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    // A stored sale whose id reads back as "" is resumed and deleted by that id like any other.
    if (!map.contains(QStringLiteral("id")))
        return std::nullopt;
    // A map without "remove" reads as false, which means resume.
    return ParkedSaleChoice{map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("remove")).toBool()};
}

void ParkedSalesSheet::finish(int index, bool remove)
{
    // This also rejects the -1 that highlighted() returns when no row is highlighted.
    if (index < 0 || index >= m_request.rows.size())
        return;
    AdaptiveSheet::close(this, toValue(ParkedSaleChoice{m_request.rows[index].id, remove}));
}

void ParkedSalesSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on the next event-loop pass, after the show has finished, so Up, Down and
    // Enter reach keyPressEvent.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void ParkedSalesSheet::keyPressEvent(QKeyEvent *event)
{
    // This test comes before any use of m_list, which is null when the sheet is empty.
    if (rowCount() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        // The list computes the neighbouring index and the sheet highlights it; the same happens
        // upward for Key_Up.
        m_list->highlight(m_list->step(1, false));
        return;
    case Qt::Key_Up:
        m_list->highlight(m_list->step(-1, false));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish(m_list->highlighted(), false);
        return;
    // Any other key, Esc included, goes to QWidget's handler, which ignores it so it reaches the
    // parent.
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace mirevo
