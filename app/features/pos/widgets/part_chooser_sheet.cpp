/*
 * Builds the content of an adaptive sheet that asks which part of a purchase an amount is booked
 * to, and closes it with the chosen row's index. There is one checkable row per PartChoiceRequest
 * row, and the current choice lives in m_selected. Up and Down move round the list with
 * wrap-around, Enter chooses, and the digits 1–9 choose a row directly. On a desk till each of the
 * first nine rows shows its digit as a key cap, and a strip of key hints sits under the list.
 * Unhandled keys, Escape among them, go on to the base widget for the enclosing sheet. The
 * starting row comes from the request, clamped into the list, and is scrolled into view once the
 * sheet is shown.
 */
#include "features/pos/widgets/part_chooser_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// Maps a part code to an icon name. Any code outside the three listed gets the generic "label"
// icon, so an unknown code still draws.
QString iconFor(const QString &code)
{
    if (code == u"goods")
        return QStringLiteral("shopping_bag");
    if (code == u"services")
        return QStringLiteral("spa");
    if (code == u"excluded")
        return QStringLiteral("card_giftcard");
    return QStringLiteral("label");
}

// Plain text format keeps row titles from being read as rich text. The stylesheet repeats the
// style's colour and clears the background so the label sits on the row's painted fill.
QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    style.applyTo(l);
    l->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(AppColors::css(style.color)));
    return l;
}

// A small label drawn like a keyboard key.
QLabel *keyCap(const QString &text, QWidget *parent)
{
    // The caption style sets the font. The stylesheet below replaces its look with a key face:
    // surface fill, strong border, and a 2 px bottom edge.
    auto *l = styledLabel(text, AppTextStyles::caption().withWeight(600).withColor(AppColors::ink()), parent);
    l->setObjectName(QStringLiteral("keyCap"));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-bottom-width: 2px;"
                                    " border-radius: %4px; padding: 2px 7px; }")
                         .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::ink()),
                              AppColors::css(AppColors::lineStrong()))
                         .arg(int(AppDimensions::borderRadiusXsAll()) + 2));
    // A fixed size policy stops the cap from stretching with the row, so each cap stays as wide as
    // its text.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

// Key caps, then a grey caption.
QWidget *keyHint(const QStringList &caps, const QString &caption, QWidget *parent)
{
    // Lays out one or more caps followed by a caption, used in the hint strip under the list.
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const QString &c : caps)
        row->addWidget(keyCap(c, w));
    // Adds 2 px to the 4 px spacing, so the caption sits slightly further from the last cap than
    // the caps sit from each other.
    row->addSpacing(2);
    row->addWidget(styledLabel(caption, AppTextStyles::caption().withColor(AppColors::grayText()), w));
    return w;
}

// One part: icon, name, what the line would get, and its key cap on a desk till.
class PartRow : public QAbstractButton
{
public:
    // The row takes no focus, so keys go to the sheet. The sheet makes it checkable and connects
    // its click.
    PartRow(const PartChoiceRow &row, const QString &cap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(14);
        layout->addWidget(wt::iconLabel(iconFor(row.code), 24, AppColors::primary(), this), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = styledLabel(row.title, AppTextStyles::body1().withWeight(600).withColor(AppColors::ink()), this);
        title->setObjectName(QStringLiteral("partTitle"));
        auto *subtitle = styledLabel(row.subtitle, AppTextStyles::body3().withColor(AppColors::grayText()), this, true);
        subtitle->setObjectName(QStringLiteral("partSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        // An empty cap adds nothing. That covers every row on a non-desk till and the tenth and
        // later rows on a desk till.
        if (!cap.isEmpty())
            layout->addWidget(keyCap(cap, this), 0, Qt::AlignVCenter);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    // The same drawing as the parked-sale rows: checked rows are outlined in primary, and hovered
    // ones get the muted fill.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = AppDimensions::borderRadiusMdAll();
        if (isChecked()) {
            p.setPen(QPen(AppColors::primary(), 1.5));
            p.setBrush(AppColors::lightPrimary());
        } else {
            p.setPen(QPen(AppColors::cardBorder(), 1));
            p.setBrush(underMouse() ? AppColors::surfaceMuted() : AppColors::surface());
        }
        p.drawRoundedRect(r, radius, radius);
    }
};

} // namespace

PartChooserSheet::PartChooserSheet(PartChoiceRequest request, QWidget *parent)
    : QWidget(parent)
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("partChooserSheet"));
    // StrongFocus lets the sheet receive the arrow, Enter and digit keys handled in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(6);

    // The title names the amount through the translation's "amount" placeholder, formatted to two
    // decimals, and may wrap.
    auto *title = styledLabel(t(QStringLiteral("pos.line_kind_title"), {{QStringLiteral("amount"), money::twoDecimals(m_request.amount)}}),
                              AppTextStyles::heading5().withWeight(700).withColor(AppColors::ink()), this, true);
    title->setObjectName(QStringLiteral("partChooserTitle"));
    col->addWidget(title);
    // A pending discount is shown in the error colour, and only when its text is not empty.
    if (!m_request.pendingDiscount.isEmpty()) {
        auto *discount = styledLabel(m_request.pendingDiscount, AppTextStyles::body2().withWeight(600).withColor(AppColors::error()), this);
        discount->setObjectName(QStringLiteral("partChooserDiscount"));
        col->addWidget(discount);
    }
    col->addSpacing(10);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("partChooserList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (int i = 0; i < m_request.rows.size(); ++i) {
        // On a desk till row 0 gets "1" and row 8 gets "9". Row 9 and later get no cap, since a
        // single digit key can reach only nine rows.
        const QString cap = m_request.desk && i < 9 ? QString::number(i + 1) : QString();
        auto *row = new PartRow(m_request.rows[i], cap, list);
        row->setObjectName(QStringLiteral("partRow%1").arg(i));
        row->setCheckable(true);
        // A click chooses at once and closes the sheet. It does not just move the selection.
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        rows->addWidget(row);
        m_rows << row;
    }
    rows->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("partChooserScroll"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Tall enough for every row when the window allows; the sheet caps its own height.
    int listHeight = 0;
    for (auto *r : m_rows)
        listHeight += r->sizeHint().height() + rows->spacing();
    // The list asks for its full height up to 420 px. Four rows of 64 px plus 8 px spacing ask for
    // 288, while eight such rows (576) ask for 420 and scroll.
    scroll->setMinimumHeight(std::min(listHeight, 420));
    col->addWidget(scroll, 1);

    // The key hints are shown only on a desk till with at least one row, matching where key caps
    // appear.
    if (m_request.desk && !m_request.rows.isEmpty()) {
        col->addSpacing(8);
        auto *hint = new QWidget(this);
        hint->setObjectName(QStringLiteral("partChooserHint"));
        auto *hrow = new QHBoxLayout(hint);
        hrow->setContentsMargins(0, 0, 0, 0);
        hrow->setSpacing(16);
        hrow->addWidget(keyHint({QStringLiteral("↑"), QStringLiteral("↓")}, t(QStringLiteral("pos.part_keys_move")), hint));
        hrow->addWidget(keyHint({QStringLiteral("Enter")}, t(QStringLiteral("pos.part_keys_choose")), hint));
        // The direct-key hint names the highest digit that works. With 4 rows it reads "1–4", and
        // with 12 rows it reads "1–9".
        const int direct = std::min<int>(int(m_request.rows.size()), 9);
        auto *directHint = keyHint({QStringLiteral("1–%1").arg(direct)}, t(QStringLiteral("pos.part_keys_direct")), hint);
        directHint->setObjectName(QStringLiteral("partKeysDirect"));
        hrow->addWidget(directHint);
        hrow->addWidget(keyHint({QStringLiteral("Esc")}, t(QStringLiteral("pos.part_keys_cancel")), hint));
        hrow->addStretch();
        col->addWidget(hint);
    }

    // Clamps the requested row into the list. With 4 rows, 10 becomes 3 and −3 becomes 0. With no
    // rows the range collapses to 0 and select returns early.
    select(std::clamp(m_request.selected, 0, std::max(0, int(m_rows.size()) - 1)));
}

void PartChooserSheet::select(int index)
{
    if (m_rows.isEmpty())
        return;
    // Unlike the parked sheet, this does not clamp. Its callers in this file pass an index already
    // in range: the clamped start, m_selected, or a value taken modulo count.
    m_selected = index;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setChecked(i == index);
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("partChooserScroll")); scroll && isVisible())
        scroll->ensureWidgetVisible(m_rows[index], 0, 0);
}

void PartChooserSheet::choose(int index)
{
    // The index is checked against the created rows, so a digit or a stale index never closes with
    // a row that does not exist.
    if (index < 0 || index >= m_rows.size())
        return;
    // The plain int index is the sheet's result, and it indexes m_request.rows.
    AdaptiveSheet::close(this, index);
}

void PartChooserSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys go to the chooser from the moment it opens; a selection far down is scrolled to
    // once the rows have their sizes.
    QTimer::singleShot(0, this, [this] {
        // Focus is taken after the show handling returns, so keys reach the chooser rather than
        // whatever held focus before.
        setFocus(Qt::OtherFocusReason);
        // Repeating select now that the sheet is visible lets ensureWidgetVisible scroll to the
        // starting row.
        select(m_selected);
    });
}

void PartChooserSheet::keyPressEvent(QKeyEvent *event)
{
    // With no rows nothing can be selected or chosen, so every key goes to the base widget.
    const int count = int(m_rows.size());
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        // Adding count before the modulo keeps the result non-negative. With 3 rows, Down from row
        // 2 gives (2 + 1 + 3) % 3 = 0, and Up from row 0 gives (0 − 1 + 3) % 3 = 2.
        select((m_selected + 1 + count) % count);
        return;
    case Qt::Key_Up:
        select((m_selected - 1 + count) % count);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(m_selected);
        return;
    default:
        break;
    }
    bool ok = false;
    // Digits are read from the key's text, not its key code. They work whatever the till mode,
    // although caps and hints appear only on a desk till.
    const int n = event->text().toInt(&ok);
    // Only a single digit from 1 to the row count counts. With 4 rows, "3" chooses row 2, while
    // "0", "5" and multi-character text fall through to the base widget.
    if (ok && event->text().size() == 1 && n >= 1 && n <= count) {
        choose(n - 1);
        return;
    }
    QWidget::keyPressEvent(event); // Esc and the rest go on to the sheet
}

} // namespace mirevo
