/*
 * Shows the catalogue as a scrolling grid whose cells get a card only while they are in view.
 * ProductGrid keeps a pool of ProductCard widgets on its viewport. On each resize or scroll it
 * binds the needed cards to the state's shown products, and to their cart quantities, and hides
 * the rest. A card draws its frame, name and prices itself, and holds a ProductImage, an add
 * button and a QuantityControls row. Only one of those two controls is visible at a time. Card
 * clicks and button presses go back to PosScreenState as add, increase or decrease calls on the
 * product.
 */
#include "features/pos/widgets/product_grid.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/pos/sale/catalogue_items.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_parts.h"
#include "features/pos/widgets/product_image.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

#include "moc_product_grid.cpp"

namespace mirevo {

namespace {

// place() and paintEvent both measure with nameStyle and priceStyle, so a change to either style
// moves the button and the text together.
TextStyle nameStyle(bool compact) { return compact ? AppTextStyles::buttonSmall() : AppTextStyles::heading6(); }
TextStyle priceStyle(bool compact)
{
    return (compact ? AppTextStyles::body2() : AppTextStyles::labelStrong()).withWeight(600).withColor(AppColors::primary());
}
TextStyle regularStyle(bool compact) { return compact ? AppTextStyles::caption() : AppTextStyles::hint(); }
TextStyle badgeStyle() { return AppTextStyles::caption().withWeight(700).withColor(AppColors::white()); }
// pad is the card's inner margin; controlHeight is the tallest the bottom button or quantity row
// may be.
int pad(bool compact) { return compact ? 6 : 12; }
int controlHeight(bool compact) { return compact ? 30 : 40; }

} // namespace

// ---- quantity controls ----

QuantityControls::QuantityControls(QWidget *parent)
    : QWidget(parent)
    , m_minus(new CatalogueIconButton(QStringLiteral("remove"), 36, false, this))
    , m_value(wt::textLabel(QString(), AppTextStyles::labelStrong(), this))
    , m_plus(new CatalogueIconButton(QStringLiteral("add"), 36, true, this))
{
    setObjectName(QStringLiteral("quantityControls"));
    m_minus->setObjectName(QStringLiteral("quantityMinus"));
    m_value->setObjectName(QStringLiteral("quantityValue"));
    m_plus->setObjectName(QStringLiteral("quantityPlus"));
    m_value->setAlignment(Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(m_minus);
    row->addWidget(m_value);
    row->addWidget(m_plus);
    row->addStretch(1);
}

void QuantityControls::setQuantity(std::int64_t quantity) { m_value->setText(QString::number(quantity)); }

void QuantityControls::setCompact(bool compact)
{
    // Compact cards use 28-pixel round buttons and a narrower value label, so the row fits the
    // smaller bottom strip that place() gives it.
    const int d = compact ? 28 : 36;
    m_minus->setDiameter(d);
    m_plus->setDiameter(d);
    const TextStyle style = compact ? AppTextStyles::body2().withWeight(600) : AppTextStyles::labelStrong();
    style.applyTo(m_value);
    m_value->setMinimumWidth(compact ? 24 : 32);
}

// ---- a card ----

ProductCard::ProductCard(Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_image(new ProductImage(this))
    , m_add(new CustomButton(t(QStringLiteral("pos.addToCart")), {}, ButtonVariant::primary, ButtonSize::small,
                             QStringLiteral("add_shopping_cart"), CustomButton::Flags{.isFullWidth = true}, this))
    , m_controls(new QuantityControls(this))
{
    setCursor(Qt::PointingHandCursor);
    m_add->setObjectName(QStringLiteral("productAddButton"));
    m_add->setOnPressed([this] {
        // The product is copied before the action runs because the action can lead to bind() on
        // this card, which assigns m_product while the callee still holds its reference.
        const Json product = m_product; // the call repaints this card
        if (m_actions.add)
            m_actions.add(product);
    });
    connect(m_controls->minus(), &QAbstractButton::clicked, this, [this] {
        const Json product = m_product; // the call repaints this card
        if (m_actions.decrease)
            m_actions.decrease(product);
    });
    connect(m_controls->plus(), &QAbstractButton::clicked, this, [this] {
        const Json product = m_product; // the call repaints this card
        if (m_actions.increase)
            m_actions.increase(product);
    });
}

void ProductCard::bind(const Json &product, std::optional<std::int64_t> quantity, bool compact)
{
    // layoutCells() binds every visible card on each scroll step, so an unchanged card returns
    // here without touching its image, geometry or paint.
    const bool sameLook = product == m_product && quantity == m_quantity && compact == m_compact;
    if (sameLook)
        return;
    m_product = product;
    m_quantity = quantity;
    m_compact = compact;
    const Json &id = jsonAt(product, "id");
    // The name carries the product id, so id 42 gives "productCard_42", and a product without an
    // id gives "productCard_none".
    setObjectName(QStringLiteral("productCard_%1").arg(id.is_null() ? QStringLiteral("none") : jsonText(id)));
    m_name = catalogue::nameOf(product);
    const catalogue::PriceInfo info = catalogue::priceInfo(product);
    m_price = info.price;
    m_badge = info.badge;
    m_regular = info.regular;
    setToolTip(m_name);
    m_image->setAddress(catalogue::imageAddress(product));
    m_add->setText(t(QStringLiteral("pos.addToCart")));
    // A product with a cart line shows the quantity controls; one without shows the add button.
    // Both sit in the same rectangle.
    m_add->setVisible(!quantity);
    m_controls->setVisible(quantity.has_value());
    if (quantity)
        m_controls->setQuantity(*quantity);
    m_controls->setCompact(compact);
    // The bottom strip's height depends on the compact fonts, so it is placed again before the
    // repaint.
    place();
    update();
}

QString ProductCard::priceText() const
{
    // The badge and the regular price are added only together, and only when a badge exists;
    // otherwise the text is the price alone.
    QStringList parts{m_price};
    if (!m_badge.isEmpty())
        parts << m_badge << m_regular;
    return parts.join(u' ');
}

void ProductCard::resizeEvent(QResizeEvent *) { place(); }

void ProductCard::place()
{
    const int p = pad(m_compact);
    // The picture fills the top 60% of the card, inset one pixel for the border. For example, a
    // card 250 high gets imageH 150 and a picture 149 high.
    const int imageH = int(std::round(height() * 0.6));
    m_image->setGeometry(1, 1, width() - 2, imageH - 1);
    m_image->setTopRadius(m_compact ? 10 : 14);
    // The button takes what the name and price leave of the lower two fifths.
    const int textH = int(QFontMetricsF(nameStyle(m_compact).font()).height() + QFontMetricsF(priceStyle(m_compact).font()).height())
                      + (m_compact ? 10 : 18);
    const int h = std::clamp(height() - imageH - textH - p, m_compact ? 24 : 28, controlHeight(m_compact));
    // The add button and the quantity controls share this rectangle.
    const QRect bottom(p, height() - p - h, width() - 2 * p, h);
    m_add->setGeometry(bottom);
    m_controls->setGeometry(bottom);
}

void ProductCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_compact ? 10 : 14;
    const bool inCart = m_quantity.has_value();
    const qreal border = inCart ? 2 : 1;
    // The frame is inset by half the pen width, so the 2-pixel border of a card in the cart stays
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setBrush(AppColors::surface());
    p.setPen(QPen(inCart ? AppColors::primary() : AppColors::cardBorder(), border));
    p.drawRoundedRect(r, radius, radius);

    const int pd = pad(m_compact);
    const int imageH = int(std::round(height() * 0.6));
    const qreal textW = width() - 2 * pd;
    // Text starts a little below the picture, and y moves down one line for the price.
    qreal y = imageH + (m_compact ? 4 : 10);

    const TextStyle ns = nameStyle(m_compact);
    const QFontMetricsF nm(ns.font());
    p.setFont(ns.font());
    p.setPen(ns.color);
    p.drawText(QRectF(pd, y, textW, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(m_name, Qt::ElideRight, textW));
    y += nm.height() + (m_compact ? 2 : 4);

    const TextStyle ps = priceStyle(m_compact);
    const QFontMetricsF pm(ps.font());
    p.setFont(ps.font());
    p.setPen(ps.color);
    const QString price = pm.elidedText(m_price, Qt::ElideRight, textW);
    p.drawText(QRectF(pd, y, textW, pm.height()), Qt::AlignLeft | Qt::AlignVCenter, price);
    if (m_badge.isEmpty())
        return;
    // The badge box sits 8 pixels after the price as drawn (already elided). It is 10 pixels wider
    // and 4 taller than its text, and centred on the price line.
    qreal x = pd + pm.horizontalAdvance(price) + 8;
    const TextStyle bs = badgeStyle();
    const QFontMetricsF bm(bs.font());
    const QRectF badge(x, y + (pm.height() - bm.height() - 4) / 2, bm.horizontalAdvance(m_badge) + 10, bm.height() + 4);
    // A badge that would pass the text width is not drawn, and neither is the regular price. A
    // narrow card then shows the price only.
    if (badge.right() > pd + textW)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::error());
    p.drawRoundedRect(badge, 4, 4);
    p.setFont(bs.font());
    p.setPen(bs.color);
    p.drawText(badge, Qt::AlignCenter, m_badge);
    x = badge.right() + 8;
    const TextStyle rs = regularStyle(m_compact);
    QFont rf = rs.font();
    rf.setStrikeOut(true);
    const QFontMetricsF rm(rf);
    // The struck-out regular price is drawn only when it fits whole after the badge; it is never
    // elided.
    if (x + rm.horizontalAdvance(m_regular) > pd + textW)
        return;
    p.setFont(rf);
    p.setPen(rs.color);
    p.drawText(QRectF(x, y, textW, pm.height()), Qt::AlignLeft | Qt::AlignVCenter, m_regular);
}

void ProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the card does nothing. The picture passes mouse events through, so a click
    // on it counts as a click on the card: increase when in the cart, add when not.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        const Json product = m_product; // the call repaints this card
        if (m_quantity && m_actions.increase)
            m_actions.increase(product);
        else if (!m_quantity && m_actions.add)
            m_actions.add(product);
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- the grid ----

ProductGrid::ProductGrid(PosScreenState &state, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("productGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the scroll area paint no background, so the screen behind shows between the
    // cards.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    verticalScrollBar()->setSingleStep(48);
    // Tab reaches the buttons of the cards the grid keeps beyond its edges too (a row cut by
    // the edge has its card built): one that takes the keys comes into view with its mark.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Only a widget inside this grid that wt::showsFocusRing accepts leads to a scroll.
        if (now && viewport()->isAncestorOf(now) && wt::showsFocusRing(now))
            bringIntoView(now);
    });
}

ProductGrid::~ProductGrid() { disconnect(m_focusWatch); }

void ProductGrid::bringIntoView(QWidget *focused)
{
    ProductCard *card = nullptr;
    // The walk keeps the outermost ProductCard that is a direct child of the viewport, so a button
    // inside the card's children still finds its card.
    for (QWidget *w = focused; w && w != viewport(); w = w->parentWidget())
        if (auto *c = qobject_cast<ProductCard *>(w); c && c->parentWidget() == viewport())
            card = c;
    // Only the add button scrolls the grid; focus on the quantity buttons leaves the view as it
    // is.
    if (!card || focused != card->addButton())
        return;
    const QRect cell = card->geometry();
    const int height = viewport()->height();
    int dy = 0;
    // A cell cut at the top, or taller than the view, is aligned to the top; one cut at the bottom
    // is aligned to the bottom. With a view 500 high and a cell from 420 to 719, dy = 720 − 500 =
    // 220.
    if (cell.top() < 0 || cell.height() > height)
        dy = cell.top();
    else if (cell.bottom() >= height)
        dy = cell.bottom() + 1 - height;
    if (dy == 0)
        return;
    // The cards are reused for whatever cells are in view: after the scroll this product may
    // be shown by another card, whose button then takes the keys.
    const Json id = jsonAt(card->product(), "id");
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    // setValue leads to scrollContentsBy() and a new layout, so by now the product may be on
    // another card; focus moves only to a button there that is shown.
    if (ProductCard *shown = cardFor(id); shown && shown->addButton() != focused && shown->addButton()->isVisible())
        shown->addButton()->setFocus(Qt::TabFocusReason);
}

// The 600-pixel window width also picks the cell ratio and the compact look, so all three switch
// together.
int ProductGrid::columns() const { return m_state._windowWidth >= 600 ? 3 : 2; }

QSizeF ProductGrid::cellSize() const
{
    const int cols = columns();
    const qreal ratio = m_state._windowWidth >= 600 ? 0.8 : 0.65;
    // Width is shared after the gaps. For example, a 616-wide viewport with 3 columns gives (616 −
    // 16) / 3 = 200 wide and 200 / 0.8 = 250 high.
    const qreal w = (viewport()->width() - kSpacing * (cols - 1)) / qreal(cols);
    return {w, w / ratio};
}

void ProductGrid::refresh()
{
    const int count = m_state._shownProductCount();
    const int cols = columns();
    const QSizeF cell = cellSize();
    // Rows are rounded up, so 7 products in 3 columns take 3 rows.
    const int rows = (count + cols - 1) / cols;
    // Three rows of 250 with two 8-pixel gaps give 766, so the scroll range ends at 766 minus the
    // viewport height, and never below 0.
    const int total = rows > 0 ? int(std::ceil(rows * cell.height() + (rows - 1) * kSpacing)) : 0;
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    // Cards are laid out here as well, because a resize that leaves the scroll value unchanged
    // does not lead to scrollContentsBy().
    layoutCells();
}

void ProductGrid::scrollToTop() { verticalScrollBar()->setValue(0); }

void ProductGrid::resizeEvent(QResizeEvent *event)
{
    // The base handles the resize first, so the viewport already has its new size when refresh()
    // measures it.
    QAbstractScrollArea::resizeEvent(event);
    refresh();
}

// Positions come from the scroll bar value, so the deltas are not needed.
void ProductGrid::scrollContentsBy(int, int) { layoutCells(); }

void ProductGrid::layoutCells()
{
    const int count = m_state._shownProductCount();
    const int cols = columns();
    const QSizeF cell = cellSize();
    const qreal rowH = cell.height() + kSpacing;
    const int top = verticalScrollBar()->value();
    // Rows overlapping the view are firstRow to lastRow. For example, with top 600, rowH 258 and a
    // view 500 high, these are rows 2 to 4 (1100 / 258 = 4).
    const int firstRow = rowH > 0 ? int(top / rowH) : 0;
    const int lastRow = rowH > 0 ? int((top + viewport()->height()) / rowH) : 0;
    const bool compact = m_state._windowWidth < 600;

    int used = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int index = row * cols + col;
            if (index >= count)
                break;
            // The pool grows only when more cells are in view than there are cards; cards are
            // never deleted here.
            if (used == m_pool.size()) {
                // Each action holds a QPointer to the state, so a card that outlives the state
                // calls nothing.
                QPointer<PosScreenState> s(&m_state);
                ProductCard::Actions actions;
                actions.add = [s](const Json &p) {
                    if (s)
                        s->_addToCart(p);
                };
                actions.increase = [s](const Json &p) {
                    if (s)
                        s->_increaseQuantity(p);
                };
                actions.decrease = [s](const Json &p) {
                    if (s)
                        s->_decreaseQuantity(p);
                };
                m_pool << new ProductCard(std::move(actions), viewport());
            }
            ProductCard *card = m_pool[used++];
            const Json &product = m_state._shownProduct(index);
            const Json *line = m_state._getCartItem(jsonAt(product, "id"));
            card->bind(product, line ? std::optional<std::int64_t>(lineQuantity(*line)) : std::nullopt, compact);
            // Cell positions are relative to the viewport, so the first row is drawn at a negative
            // y when it is partly scrolled out.
            const QRectF r(col * (cell.width() + kSpacing), row * rowH - top, cell.width(), cell.height());
            card->setGeometry(r.toRect());
            card->show();
        }
    }
    // Cards past `used` are kept for reuse but hidden. m_used marks the prefix of the pool that
    // visibleCards() and cardFor() look at.
    for (int i = used; i < m_pool.size(); ++i)
        m_pool[i]->hide();
    m_used = used;
    // Within a screen of the end: the product search reads on (it answers later, on the
    // state's changed(), which lays the cells out again).
    const int screenRows = rowH > 0 ? int(viewport()->height() / rowH) + 1 : 1;
    // Reading more starts once the rows up to one screen past the view cover the products shown.
    // For example, lastRow 4, screenRows 2 and 3 columns give 21, which is at least a count of 20.
    if ((lastRow + 1 + screenRows) * cols >= count && m_state._moreProductsToRead())
        m_state._fetchMoreProducts();
}

QList<ProductCard *> ProductGrid::visibleCards() const { return m_pool.mid(0, m_used); }

ProductCard *ProductGrid::cardFor(const Json &productId) const
{
    // Only cards on screen are searched, compared by their product's id value.
    for (ProductCard *c : visibleCards())
        if (jsonAt(c->product(), "id") == productId)
            return c;
    return nullptr;
}

} // namespace mirevo
