/*
 * Builds the variant chooser: a title above a scrolling column of painted button rows, one per
 * variant, each showing its label and price. A click on a row calls choose with that row's index,
 * which closes the surrounding adaptive sheet with the index as its result. The list's height is
 * worked out from the row count and from the room left under maxHeight once the title and the
 * margins are taken off. The rows are kept in m_rows, so rowCount and row can reach them by index.
 */
#include "features/pos/sheets/variant_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "moc_variant_sheet.cpp"

namespace mirevo {

namespace {

// Fixed height of every row; the list's height below is counted from it.
constexpr int kRowHeight = 56;

class VariantRow : public QAbstractButton
{
public:
    VariantRow(const VariantChoiceRow &row, QWidget *parent)
        : QAbstractButton(parent)
        , m_row(row)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setText(row.label);
        setFixedHeight(kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on pixel centres, so the widget's edge does
        // not clip it.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(AppColors::cardBorder(), 1));
        // Pressed wins over hovered, and hovered over plain.
        p.setBrush(isDown() ? AppColors::highlightRow() : underMouse() ? AppColors::surfaceHover() : AppColors::surface());
        p.drawRoundedRect(r, 12, 12);
        const TextStyle price = AppTextStyles::labelStrong().withColor(AppColors::primary());
        const QFontMetricsF pm(price.font());
        // The price is measured before it is drawn, so the label can stop 16 px short of it.
        const qreal priceW = pm.horizontalAdvance(m_row.price);
        const QRectF inner = r.adjusted(16, 0, -16, 0);
        p.setFont(price.font());
        p.setPen(price.color);
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, m_row.price);
        const TextStyle label = AppTextStyles::label();
        p.setFont(label.font());
        p.setPen(label.color);
        // Example: a 400 px row gives a 399 px frame and a 367 px inner area; with a 60 px price,
        // the label gets 291 px and is elided with an ellipsis past that.
        const QRectF labelRect = inner.adjusted(0, 0, -(priceW + 16), 0);
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(label.font()).elidedText(m_row.label, Qt::ElideRight, labelRect.width()));
    }

private:
    VariantChoiceRow m_row;
};

} // namespace

VariantSheet::VariantSheet(VariantChoiceRequest request, int maxHeight, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("variantSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 8, 24, 24);
    col->setSpacing(16);
    QLabel *title = wt::textLabel(request.title, AppTextStyles::dialogTitle(), this, true);
    title->setObjectName(QStringLiteral("variantSheetTitle"));
    col->addWidget(title);

    auto *list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (int i = 0; i < request.rows.size(); ++i) {
        auto *row = new VariantRow(request.rows[i], list);
        row->setObjectName(QStringLiteral("variantRow_%1").arg(i));
        // i is captured by value, so each row reports its own index.
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        rows->addWidget(row);
        m_rows << row;
    }
    QScrollArea *scroll = scrollColumn(list, this);
    scroll->setObjectName(QStringLiteral("variantSheetList"));
    keepScrollOnCard(scroll);
    // Each row counts with one 8 px gap; for example, 5 rows give 5 × 64 = 320.
    const int listHeight = int(request.rows.size()) * (kRowHeight + 8);
    // The 48 covers the 8 top and 24 bottom margins plus the 16 spacing under the title. Example:
    // maxHeight 600 and a 30 px title leave 522. The room never drops below one row's height.
    const int room = std::max(kRowHeight, maxHeight - title->sizeHint().height() - 48);
    // A short list is shown whole (320 in the example above); a longer one is capped at the room
    // and scrolls.
    scroll->setMinimumHeight(std::min(listHeight, room));
    scroll->setMaximumHeight(room);
    col->addWidget(scroll, 1);
    setMaximumHeight(maxHeight);
    // A hovered row, the list scrolled: this sheet repaints, not the till beneath it.
    paintOverCard(this);
}

void VariantSheet::choose(int index) { AdaptiveSheet::close(this, QVariant(index)); }

} // namespace mirevo
