/*
 * Provides quick keys as buttons drawn by hand: each tile shows a label, a money amount and, for
 * some indexes, an Alt shortcut hint. A tile draws either one compact line or a two-line label
 * above the amount. QuickKeysView::setKeys() rebuilds every tile from a JSON array and turns a
 * tile's click into keyPressed(index). QuickKeysRow flows tiles left to right and wraps them,
 * reporting its height for a width. QuickKeysPanel lays them in an even grid inside a scroll
 * column, or shows a notice when there are no keys.
 */
#include "features/pos/widgets/quick_keys.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/state/pos_layout.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/scroll_column.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "moc_quick_keys.cpp"

namespace mirevo {

namespace {
constexpr int kGap = 8;
TextStyle labelStyle() { return AppTextStyles::rowTitle(); }
TextStyle amountStyle() { return AppTextStyles::statValue().withColor(AppColors::primary()); }
TextStyle hintStyle() { return AppTextStyles::tabLabelCompact(); }

// Up to two lines of text, the second cut with an ellipsis.
QStringList twoLines(const QString &text, const QFont &font, qreal width)
{
    // Empty text or no width gives no lines.
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    // The first line is what the layout fits, trimmed. The second takes all the rest of the text,
    // whitespace collapsed, and cuts it with an ellipsis at the width, so the result never has
    // more than two lines.
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (i == 1) {
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, int(width));
            consumed = text.size();
        } else {
            out << text.mid(line.textStart(), line.textLength()).trimmed();
            consumed = line.textStart() + line.textLength();
        }
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return out;
}
} // namespace

QuickKeyTile::QuickKeyTile(int index, const Json &key, const PosProfile &profile, QWidget *parent)
    : QAbstractButton(parent)
    , m_index(index)
    , m_pad(profile.largeButtons ? 16 : 12)
{
    setObjectName(QStringLiteral("quickKey_%1").arg(index));
    const Json &label = jsonAt(key, "label");
    m_label = label.is_null() ? QString() : jsonText(label);
    // A missing or unreadable amount is shown as 0 formatted as money.
    m_amount = money::format(jsonRealLoose(jsonAt(key, "amount")).value_or(0));
    if (quickKeyShowsAltHint(profile.mode, index))
        m_hint = QStringLiteral("Alt+%1").arg(index + 1);
    setText(m_label);
    setCursor(Qt::PointingHandCursor);
    wt::keyboardReachable(this, 12, Qt::TabFocus);
    setToolTip(m_label);
}

int QuickKeyTile::heightFor(bool compact) const
{
    const QFontMetrics l(labelStyle().font()), a(amountStyle().font());
    // Compact tiles trim 4 pixels off the top and bottom padding and hold one label line: with pad
    // 12 and a 20-pixel line, 36. Full tiles hold two label lines, a 6-pixel gap and the amount
    // line.
    if (compact)
        return 2 * (m_pad - 4) + l.height();
    return 2 * m_pad + 2 * l.height() + 6 + a.height();
}

QSize QuickKeyTile::sizeHint() const { return {148, heightFor(m_compact)}; }

int QuickKeyTile::compactWidth() const
{
    // The label and the amount whole on their line, with the key's hint when it has one.
    QFont af = labelStyle().font();
    af.setBold(true);
    // The amount is measured in the bold label font, as the compact paint draws it. The 8-pixel
    // gaps and 2 pixels of slack keep the words from being elided at exactly this width.
    int w = 2 * m_pad + QFontMetrics(labelStyle().font()).horizontalAdvance(m_label) + 8 + QFontMetrics(af).horizontalAdvance(m_amount);
    if (!m_hint.isEmpty())
        w += 8 + QFontMetrics(hintStyle().font()).horizontalAdvance(m_hint);
    return w + 2;
}

void QuickKeyTile::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

void QuickKeyTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(underMouse() ? AppColors::primary() : AppColors::cardBorder(), 1));
    p.setBrush(isDown() ? AppColors::lightPrimary() : AppColors::surface());
    p.drawRoundedRect(r, 12, 12);
    const TextStyle as = amountStyle();
    const QFontMetrics am(as.font());
    const QFont lf = labelStyle().font();
    const QFontMetrics lm(lf);

    if (m_compact) {
        // One line: the key's hint at the right end, the amount whole before it, the label in
        // what is left.
        QRectF inner = r.adjusted(m_pad, m_pad - 4, -m_pad, -(m_pad - 4));
        if (!m_hint.isEmpty()) {
            const TextStyle hs = hintStyle();
            p.setFont(hs.font());
            p.setPen(hs.color);
            p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, m_hint);
            // The hint is drawn first at the right end, then the room for the amount and label
            // shrinks by its width and an 8-pixel gap.
            inner.setRight(inner.right() - QFontMetrics(hs.font()).horizontalAdvance(m_hint) - 8);
        }
        QFont af = lf;
        af.setBold(true);
        const int amountW = QFontMetrics(af).horizontalAdvance(m_amount);
        p.setFont(af);
        p.setPen(as.color);
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, m_amount);
        // The label gets what is left after the amount and an 8-pixel gap, never less than 0.
        const qreal labelW = std::max<qreal>(0, inner.width() - amountW - 8);
        p.setFont(lf);
        p.setPen(AppColors::ink());
        p.drawText(QRectF(inner.left(), inner.top(), labelW, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(m_label, Qt::ElideRight, int(labelW)));
        return;
    }

    const QRectF inner = r.adjusted(m_pad, m_pad, -m_pad, -m_pad);
    p.setFont(lf);
    p.setPen(AppColors::ink());
    qreal y = inner.top();
    for (const QString &line : twoLines(m_label, lf, inner.width())) {
        p.drawText(QRectF(inner.left(), y, inner.width(), lm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lm.height();
    }

    // The amount sits on the bottom line, with the hint at the right end of that same line.
    const QRectF bottom(inner.left(), inner.bottom() - am.height(), inner.width(), am.height());
    p.setFont(as.font());
    p.setPen(as.color);
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, m_amount);
    if (!m_hint.isEmpty()) {
        const TextStyle hs = hintStyle();
        p.setFont(hs.font());
        p.setPen(hs.color);
        p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, m_hint);
    }
}

void QuickKeysView::setKeys(const Json &keys, const PosProfile &profile)
{
    // The rebuild is skipped only if keys and profile are equal and the tile list is empty exactly
    // when there are no keys.
    if (keys == m_keys && profile == m_profile && !m_tiles.isEmpty() == (keys.is_array() && !keys.empty()))
        return;
    // A value that is not an array is treated as no keys.
    m_keys = keys.is_array() ? keys : Json::array();
    m_profile = profile;
    // Every tile is rebuilt, and each click lambda carries its index, so keyPressed gives the
    // position in the keys array.
    qDeleteAll(m_tiles);
    m_tiles.clear();
    for (int i = 0; i < int(m_keys.size()); ++i) {
        auto *tile = new QuickKeyTile(i, m_keys[std::size_t(i)], profile, tileParent());
        connect(tile, &QAbstractButton::clicked, this, [this, i] { emit keyPressed(i); });
        tile->show();
        m_tiles.append(tile);
    }
    placeTiles();
    updateGeometry();
}

QuickKeysRow::QuickKeysRow(QWidget *parent)
    : QuickKeysView(parent)
{
    setObjectName(QStringLiteral("quickKeysRow"));
    // The fixed height comes from heightForWidth(), so the row grows with each wrapped line.
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int QuickKeysRow::tileWidth() const { return m_profile.largeButtons ? 172 : 148; }

// The same walk serves measuring and placing: apply chooses whether tiles are moved. For example,
// at width 400 with 148-wide tiles, the third tile (312 + 148 = 460) wraps, giving two rows 2 × th
// + 8 high. A tile wider than the row is cut to the row's width.
int QuickKeysRow::layoutTiles(int width, bool apply, bool compact) const
{
    if (m_tiles.isEmpty())
        return 0;
    // Every tile takes the first tile's height, which is the same for each tile since it depends
    // only on the shared styles and profile padding.
    const int th = m_tiles.first()->heightFor(compact);
    int x = 0, y = 0;
    for (QuickKeyTile *tile : m_tiles) {
        // A one-line tile is as wide as its words (a label cut to "Ban…" reads as nothing);
        // only a row too narrow for them cuts the label.
        const int tw = std::min(compact ? std::max(tileWidth(), tile->compactWidth()) : tileWidth(), std::max(width, 1));
        // The first tile of a line never wraps, even when it alone is too wide.
        if (x > 0 && x + tw > width) {
            x = 0;
            y += th + kGap;
        }
        if (apply) {
            tile->setCompact(compact);
            tile->setGeometry(x, y, tw, th);
        }
        x += tw + kGap;
    }
    return y + th;
}

int QuickKeysRow::heightFor(int width, bool compact) const { return layoutTiles(width, false, compact); }

int QuickKeysRow::heightForWidth(int width) const { return layoutTiles(width, false, m_compact); }

void QuickKeysRow::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    placeTiles();
    updateGeometry();
}

// Until the row has a width, three tiles' width is assumed.
QSize QuickKeysRow::sizeHint() const { return {tileWidth() * 3, heightForWidth(width() > 0 ? width() : tileWidth() * 3)}; }

QSize QuickKeysRow::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : tileWidth() * 3)}; }

void QuickKeysRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

void QuickKeysRow::placeTiles() { layoutTiles(width(), true, m_compact); }

QuickKeysPanel::QuickKeysPanel(QWidget *parent)
    : QuickKeysView(parent)
{
    setObjectName(QStringLiteral("quickKeysPanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(12);
    m_title = new posui::ThemedLabel(t(QStringLiteral("pos.quick_keys")), [] { return AppTextStyles::heading6(); });
    col->addWidget(m_title);
    m_empty = new posui::ThemedLabel(t(QStringLiteral("pos.quick_keys_empty")), [] { return AppTextStyles::body2().withColor(AppColors::grayText()); });
    m_empty->setObjectName(QStringLiteral("quickKeysEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    col->addWidget(m_empty, 1);
    m_grid = new QWidget;
    m_grid->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll = scrollColumn(m_grid);
    m_scroll->setObjectName(QStringLiteral("quickKeysPanelScroll"));
    m_scroll->setWidgetResizable(false); // placeTiles() sizes the grid itself
    col->addWidget(m_scroll, 1);
    // The viewport's width decides the columns, so its resizes lay the tiles out again.
    m_scroll->viewport()->installEventFilter(this);
    placeTiles();
}

bool QuickKeysPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        placeTiles();
    return QuickKeysView::eventFilter(watched, event);
}

bool QuickKeysPanel::showsEmptyNotice() const { return m_tiles.isEmpty(); }

void QuickKeysPanel::placeTiles()
{
    // The notice and the scroll column swap, so exactly one of them shows.
    m_empty->setVisible(m_tiles.isEmpty());
    m_scroll->setVisible(!m_tiles.isEmpty());
    if (m_tiles.isEmpty())
        return;
    const int maxW = m_profile.largeButtons ? 240 : 200;
    const int th = m_profile.largeButtons ? 104 : 88;
    const int avail = std::max(1, m_scroll->viewport()->width());
    // As many columns as it takes to keep every tile at most maxW wide.
    const int cols = std::max(1, (avail + kGap + maxW + kGap - 1) / (maxW + kGap));
    const int tw = std::max(1, (avail - (cols - 1) * kGap) / cols);
    int i = 0;
    for (QuickKeyTile *tile : m_tiles) {
        const int r = i / cols, c = i % cols;
        tile->setGeometry(c * (tw + kGap), r * (th + kGap), tw, th);
        ++i;
    }
    const int rows = (int(m_tiles.size()) + cols - 1) / cols;
    // The grid is sized by hand to the full rows, which is what lets the scroll column scroll it.
    m_grid->resize(avail, rows * th + (rows - 1) * kGap);
}

void QuickKeysPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

void QuickKeysPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(AppColors::surface());
    // The panel paints its own card: a 1-pixel border inset by half a pixel, with 16-pixel
    // corners.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace mirevo
