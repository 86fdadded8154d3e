#include "features/pos/sheets/part_chooser_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sheets/sheet_list.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/measured_label.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "moc_part_chooser_sheet.cpp"

namespace mirevo {

namespace {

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

// Labels take their colours from the palette, not a style sheet of their own: a style sheet
// per label made most of the chooser's opening (each is matched and polished on its own).
// They keep their measured sizes: the rows' labels are asked again at every layout pass.
QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false)
{
    return wt::asTextLabel(new MeasuredLabel(text, parent), style, wrap);
}

// The part's icon. Without the style sheet of its own that wt::iconLabel gives it (matched and
// polished on its own each time the chooser opens): the card's underlay paints beneath it.
QLabel *partIcon(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(MaterialIcon::pixmap(name, 24, AppColors::primary()));
    l->setFixedSize(24, 24);
    return l;
}

// A small label drawn like a keyboard key: a surface-coloured face in a strong outline,
// thicker at the bottom.
class KeyCapLabel : public MeasuredLabel
{
public:
    KeyCapLabel(const QString &text, QWidget *parent)
        : MeasuredLabel(text, parent)
    {
        setObjectName(QStringLiteral("keyCap"));
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        AppTextStyles::caption().withWeight(600).withColor(AppColors::ink()).applyTo(this);
        // The outline (1 px, 2 px below) and the room around the text.
        setContentsMargins(8, 3, 8, 4);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            const qreal radius = AppDimensions::borderRadiusXsAll() + 2;
            p.setBrush(AppColors::lineStrong());
            p.drawRoundedRect(QRectF(rect()), radius, radius);
            p.setBrush(AppColors::surface());
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -2), radius - 1, radius - 1);
        }
        QLabel::paintEvent(event);
    }
};

QLabel *_keyCap(const QString &text, QWidget *parent)
{
    return new KeyCapLabel(text, parent);
}

// Key caps, then a grey caption.
QWidget *_keyHint(const QStringList &caps, const QString &caption, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const QString &c : caps)
        row->addWidget(_keyCap(c, w));
    row->addSpacing(2);
    row->addWidget(styledLabel(caption, AppTextStyles::caption().withColor(AppColors::grayText()), w));
    return w;
}

// One part: icon, name, what the line would get, and its key cap on a desk till.
class PartRow : public SheetRow
{
public:
    PartRow(const PartChoiceRow &row, const QString &cap, QWidget *parent)
        : SheetRow(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(14);
        layout->addWidget(partIcon(iconFor(row.code), this), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = styledLabel(row.title, AppTextStyles::body1().withWeight(600).withColor(AppColors::ink()), this);
        title->setObjectName(QStringLiteral("partTitle"));
        auto *subtitle = styledLabel(row.subtitle, AppTextStyles::body3().withColor(AppColors::grayText()), this, true);
        subtitle->setObjectName(QStringLiteral("partSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        if (!cap.isEmpty())
            layout->addWidget(_keyCap(cap, this), 0, Qt::AlignVCenter);
    }
};

} // namespace

PartChooserSheet::PartChooserSheet(PartChoiceRequest request, QWidget *parent)
    : QWidget(parent)
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("partChooserSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // Its digits choose a part: a scanned code's digits must not.
    KeyBurstGuard::install(this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(6);

    auto *title = styledLabel(t(QStringLiteral("pos.line_kind_title"), {{QStringLiteral("amount"), money::grouped(m_request.amount)}}),
                              AppTextStyles::heading5().withWeight(700).withColor(AppColors::ink()), this, true);
    title->setObjectName(QStringLiteral("partChooserTitle"));
    col->addWidget(title);
    if (!m_request.pendingDiscount.isEmpty()) {
        auto *discount = styledLabel(m_request.pendingDiscount, AppTextStyles::body2().withWeight(600).withColor(AppColors::error()), this);
        discount->setObjectName(QStringLiteral("partChooserDiscount"));
        col->addWidget(discount);
    }
    col->addSpacing(10);

    m_list = new SheetRowList(QStringLiteral("partChooserScroll"), this, QStringLiteral("partChooserList"));
    for (int i = 0; i < m_request.rows.size(); ++i) {
        const QString cap = m_request.desk && i < 9 ? QString::number(i + 1) : QString();
        auto *row = new PartRow(m_request.rows[i], cap, m_list->widget());
        row->setObjectName(QStringLiteral("partRow%1").arg(i));
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        m_list->addRow(row);
    }
    // Tall enough for every row when the window allows; the sheet caps its own height.
    m_list->fitHeight(420);
    col->addWidget(m_list, 1);

    if (m_request.desk && !m_request.rows.isEmpty()) {
        col->addSpacing(8);
        auto *hint = new QWidget(this);
        hint->setObjectName(QStringLiteral("partChooserHint"));
        auto *hrow = new QHBoxLayout(hint);
        hrow->setContentsMargins(0, 0, 0, 0);
        hrow->setSpacing(16);
        hrow->addWidget(
            _keyHint({QStringLiteral("↑"), QStringLiteral("↓")}, t(QStringLiteral("pos.part_keys_move")), hint));
        hrow->addWidget(_keyHint({QStringLiteral("Enter")}, t(QStringLiteral("pos.part_keys_choose")), hint));
        const int direct = std::min<int>(int(m_request.rows.size()), 9);
        auto *directHint =
            _keyHint({QStringLiteral("1–%1").arg(direct)}, t(QStringLiteral("pos.part_keys_direct")), hint);
        directHint->setObjectName(QStringLiteral("partKeysDirect"));
        hrow->addWidget(directHint);
        hrow->addWidget(_keyHint({QStringLiteral("Esc")}, t(QStringLiteral("pos.part_keys_cancel")), hint));
        hrow->addStretch();
        col->addWidget(hint);
    }

    m_list->highlight(m_request.selected);
    // A hovered or highlighted row, the list scrolled: this sheet repaints, not the till.
    // The sheet paints nothing of its own (the card beneath is the surface).
    paintOverCard(this, true);
}

int PartChooserSheet::selected() const
{
    return m_list->highlighted();
}

int PartChooserSheet::rowCount() const
{
    return m_list->count();
}

QAbstractButton *PartChooserSheet::row(int index) const
{
    return m_list->row(index);
}

void PartChooserSheet::choose(int index)
{
    if (index < 0 || index >= m_list->count())
        return;
    AdaptiveSheet::close(this, index);
}

void PartChooserSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys go to the chooser from the moment it opens.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void PartChooserSheet::keyPressEvent(QKeyEvent *event)
{
    const int count = m_list->count();
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        m_list->highlight(m_list->step(1, true));
        return;
    case Qt::Key_Up:
        m_list->highlight(m_list->step(-1, true));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(m_list->highlighted());
        return;
    default:
        break;
    }
    bool ok = false;
    const int n = event->text().toInt(&ok);
    if (ok && event->text().size() == 1 && n >= 1 && n <= count) {
        choose(n - 1);
        return;
    }
    QWidget::keyPressEvent(event); // Esc and the rest go on to the sheet
}

} // namespace mirevo
