/*
 * Builds the content of an adaptive sheet that lists parked sales, one checkable row per sale, and
 * closes that sheet with the chosen sale's id and whether it should be removed. Clicking a row or
 * pressing Enter reports the sale to be resumed, and its delete button or the Delete key reports
 * it for removal. Up and Down move a single checked selection held in m_selected. The result
 * travels as a QVariantMap written by toValue and read by fromValue, so both must use the same
 * "id" and "remove" keys. With no rows the sheet shows only a title and an empty message, and
 * every key goes to the base widget.
 */
#include "features/pos/widgets/parked_sales_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mirevo {

namespace {

// Share of the window height the list may take. The constructor subtracts 80 pixels from that
// share and never lets the cap fall below 160 pixels.
constexpr double kMaxHeightShare = 0.7;

// One parked sale: pause mark, customer, amount and time, and its delete button.
class ParkedRow : public QAbstractButton
{
public:
    // The row takes no focus, so the arrow, Enter and Delete keys reach the sheet, which holds
    // StrongFocus.
    ParkedRow(const ParkedSaleRow &row, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Checkable so that the sheet's select can mark exactly one row. The checked state only
        // changes what paintEvent draws.
        setCheckable(true);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 8, 10);
        layout->setSpacing(14);
        layout->addWidget(wt::iconLabel(QStringLiteral("pause_circle"), 28, AppColors::primary(), this), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = wt::textLabel(row.title, AppTextStyles::body1().withWeight(600).withColor(AppColors::ink()), this);
        title->setObjectName(QStringLiteral("parkedTitle"));
        // A stale sale shows its subtitle in the warning colour instead of grey. The final true
        // lets the subtitle wrap.
        QLabel *subtitle = wt::textLabel(row.subtitle,
                                         AppTextStyles::body3().withColor(row.stale ? AppColors::warningText() : AppColors::grayText()),
                                         this, true);
        subtitle->setObjectName(QStringLiteral("parkedSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        // The delete button is a child of the row but is a separate button. The sheet connects its
        // clicked signal to removal and connects the row's own click to resuming the sale.
        m_delete = new IconButton(QStringLiteral("delete"), 22, AppColors::error(), this);
        m_delete->setObjectName(QStringLiteral("parkedDelete"));
        m_delete->setToolTip(t(QStringLiteral("pos.parked_delete")));
        m_delete->setFixedSize(40, 40);
        layout->addWidget(m_delete, 0, Qt::AlignVCenter);
    }

    QAbstractButton *deleteButton() const { return m_delete; }
    // All size hints come from the layout, so the height of a wrapped subtitle follows the width
    // the row is given.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the stroked border inside the widget rather than clipped at
        // its edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = AppDimensions::borderRadiusMdAll();
        // Checked means selected: a primary outline on a light fill. Otherwise a hovered row gets
        // the muted surface.
        if (isChecked()) {
            p.setPen(QPen(AppColors::primary(), 1.5));
            p.setBrush(AppColors::lightPrimary());
        } else {
            p.setPen(QPen(AppColors::cardBorder(), 1));
            p.setBrush(underMouse() ? AppColors::surfaceMuted() : AppColors::surface());
        }
        p.drawRoundedRect(r, radius, radius);
    }

private:
    QAbstractButton *m_delete = nullptr;
};

} // namespace

ParkedSalesSheet::ParkedSalesSheet(ParkedSalesRequest request, int windowHeight, QWidget *parent)
    : QWidget(parent)
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("parkedSalesSheet"));
    // StrongFocus lets the sheet itself receive the keys that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(12);
    QLabel *title = wt::textLabel(t(QStringLiteral("pos.parked_title")),
                                  AppTextStyles::heading5().withWeight(700).withColor(AppColors::ink()), this);
    title->setObjectName(QStringLiteral("parkedSheetTitle"));
    col->addWidget(title);

    if (m_request.rows.isEmpty()) {
        QLabel *empty = wt::textLabel(t(QStringLiteral("pos.parked_empty")), AppTextStyles::body2().withColor(AppColors::grayText()), this);
        empty->setObjectName(QStringLiteral("parkedEmpty"));
        col->addWidget(empty);
        // Returning here leaves m_rows empty. select and keyPressEvent both check for that before
        // they index into it.
        return;
    }

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("parkedList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (int i = 0; i < m_request.rows.size(); ++i) {
        auto *row = new ParkedRow(m_request.rows[i], list);
        row->setObjectName(QStringLiteral("parkedRow%1").arg(i));
        // The lambda captures the index, and finish looks up the sale's id in m_request at the
        // moment of the click.
        connect(row, &QAbstractButton::clicked, this, [this, i] { finish(i, false); });
        connect(row->deleteButton(), &QAbstractButton::clicked, this, [this, i] { finish(i, true); });
        rows->addWidget(row);
        m_rows << row;
        m_deletes << row->deleteButton();
    }
    // The stretch keeps the rows at the top when the scroll area is taller than the list.
    rows->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("parkedScroll"));
    scroll->setWidget(list);
    // A resizable widget makes the list follow the viewport's width, which lets the row subtitles
    // wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    int listHeight = 0;
    for (auto *r : m_rows)
        listHeight += r->sizeHint().height() + rows->spacing();
    // At most 70 % of the window: a long list scrolls inside the sheet.
    const int cap = std::max(160, int(windowHeight * kMaxHeightShare) - 80);
    // The list asks for its full height up to the cap. With a 900 px window the cap is 630 − 80 =
    // 550. Three rows with a 60 px hint and 8 px spacing give 3 × 68 = 204, so the sheet asks for
    // 204 and nothing scrolls. A 300 px window gives 210 − 80 = 130, which is raised to 160.
    scroll->setMinimumHeight(std::min(listHeight, cap));
    col->addWidget(scroll, 1);
    // The first row starts selected. The sheet is not yet visible, so select does not scroll here.
    select(0);
}

QVariant ParkedSalesSheet::toValue(const ParkedSaleChoice &choice)
{
    // The choice is packed into a map so that the sheet's generic close can carry it as a
    // QVariant.
    return QVariantMap{{QStringLiteral("id"), choice.id}, {QStringLiteral("remove"), choice.remove}};
}

std::optional<ParkedSaleChoice> ParkedSalesSheet::fromValue(const std::optional<QVariant> &value)
{
    // A closed sheet with no value, or a map with an empty or missing id, both count as no choice.
    if (!value)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    const QString id = map.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return ParkedSaleChoice{id, map.value(QStringLiteral("remove")).toBool()};
}

void ParkedSalesSheet::select(int index)
{
    if (m_rows.isEmpty())
        return;
    // Clamping stops the selection at both ends instead of wrapping. With 3 rows and row 2
    // selected, Down calls select(3), which stays at 2.
    m_selected = std::clamp(index, 0, int(m_rows.size()) - 1);
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setChecked(i == m_selected);
    // Scrolling is only attempted while the sheet is visible, since hidden rows have no settled
    // geometry.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("parkedScroll")); scroll && isVisible())
        scroll->ensureWidgetVisible(m_rows[m_selected], 0, 0);
}

void ParkedSalesSheet::finish(int index, bool remove)
{
    // An out-of-range index closes nothing. The keys can reach this with m_selected only when rows
    // exist.
    if (index < 0 || index >= m_request.rows.size())
        return;
    // The sheet is closed with the map from toValue, which fromValue turns back into a
    // ParkedSaleChoice.
    AdaptiveSheet::close(this, toValue(ParkedSaleChoice{m_request.rows[index].id, remove}));
}

void ParkedSalesSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A zero timer defers taking focus until the current show handling has returned.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void ParkedSalesSheet::keyPressEvent(QKeyEvent *event)
{
    // With no rows there is nothing to select, so every key, Escape included, goes to the base
    // widget.
    if (m_rows.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        select(m_selected + 1);
        return;
    case Qt::Key_Up:
        select(m_selected - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish(m_selected, false);
        return;
    case Qt::Key_Delete:
        finish(m_selected, true);
        return;
    default:
        // Escape and any other unhandled key go on to the base widget.
        QWidget::keyPressEvent(event);
    }
}

} // namespace mirevo
