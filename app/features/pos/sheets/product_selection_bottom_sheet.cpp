/*
 * Shows a coupon's products for the staff to choose one. The list is filled page by page through a
 * pager function: the local catalogue is read from the database first, and when it has nothing the
 * backend's list for the coupon is taken and filtered in memory by the same search text. A stacked
 * widget shows one face at a time (loading, error, no products, or the field and the list), chosen
 * again by refreshFace whenever the load, the model or the search changes. ProductRowDelegate
 * paints each row, keeping row heights and cut pictures so repeated layouts stay cheap. Choosing a
 * row hands a copy of its product to the callback once and closes the sheet.
 */
#include "features/pos/sheets/product_selection_bottom_sheet.h"

#include "core/database/database_provider.h"
#include "core/services/coupon_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"
#include "core/utils/log.h"
#include "features/pos/widgets/product_image.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QAction>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <map>
#include <vector>
#include <memory>

#include "moc_product_selection_bottom_sheet.cpp"

namespace mirevo {

namespace {

// A null value gives an empty string, so missing fields neither match a search nor draw a line.
QString shown(const Json &value) { return value.is_null() ? QString() : LocalizationHelper::getLocalizedText(value); }

// Turns an optional into a JSON value: empty gives JSON null, a QString goes in through
// toStdString, any other type goes in as it is.
template <typename T>
Json orNull(const std::optional<T> &value)
{
    if (!value)
        return Json();
    if constexpr (std::is_same_v<T, QString>)
        return Json(value->toStdString());
    else
        return Json(*value);
}

// Whether the lower-cased needle is in the product's name, description, SKU or barcode, or
// in its categories' names joined by blanks.
bool matches(const Json &product, const QString &needle)
{
    // The needle must already be lower-cased; each field is lower-cased here before the test.
    for (const char *key : {"name", "description", "sku", "barcode"})
        if (shown(jsonAt(product, key)).toLower().contains(needle))
            return true;
    // The names are joined with blanks, so a needle can reach across two categories: "a b" matches
    // categories named "a" and "b".
    QStringList names;
    if (const Json &cats = jsonAt(product, "categories"); cats.is_array())
        for (const Json &c : cats)
            names << shown(jsonAt(c, "name")).toLower();
    return names.join(QLatin1Char(' ')).contains(needle);
}

// A page of the coupon's products as the backend listed them; the place is a list index.
QCoro::Task<ProductPage> listPage(std::shared_ptr<const Json> list, QString query, std::optional<std::int64_t> after, int limit)
{
    // The search text is lower-cased once here instead of once per product.
    ProductPage page;
    const QString needle = query.toLower();
    // `after` is the index of the last row already given, so the page resumes just past it. With
    // ten products, a limit of 4 and no query, the pages are rows 0–3 (next 3), 4–7 (next 7) and
    // 8–9 (no next).
    for (size_t i = after ? size_t(*after + 1) : 0; i < list->size(); ++i) {
        const Json &product = (*list)[i];
        if (!needle.isEmpty() && !matches(product, needle))
            continue;
        page.rows.push_back(product);
        // `next` is only set when products remain past the last row taken; with a query, those
        // remaining products may not match, and the page asked for after them then comes back
        // empty.
        if (int(page.rows.size()) == limit) {
            if (i + 1 < list->size())
                page.next = std::int64_t(i);
            break;
        }
    }
    // Nothing is awaited, so the task's page is already complete when it returns.
    co_return page;
}

// The list is shared, not copied, by every page the pager reads; anything but an array becomes an
// empty list, whose pages are empty.
ProductPager listPager(Json list)
{
    auto held = std::make_shared<const Json>(list.is_array() ? std::move(list) : Json::array());
    return [held](QString query, std::optional<std::int64_t> after, int limit) {
        return listPage(held, std::move(query), after, limit);
    };
}

// A first page supersedes the reads of the series asked for before it; a next page goes on
// with the newest.
ProductPager localPager(ReadSeries reads)
{
    // With no `after` the call starts a new series (fresh); a next page reuses the current ticket
    // of the same captured series.
    return [reads](QString query, std::optional<std::int64_t> after, int limit) mutable {
        return ProductSelectionBottomSheet::_getLocalProducts(std::move(query), after, limit,
                                                              after ? reads.current() : reads.fresh());
    };
}

// An icon of the search field, drawn once per name, size and colour (the theme's colour can change).
QIcon fieldIcon(const QString &name, int size)
{
    // Kept for the whole process and never emptied; each new theme colour adds its own entries.
    static QHash<QString, QIcon> made;
    const QColor color = AppColors::grayText();
    // The key is the icon name, its size and the colour in ARGB hex, each part separated by a
    // slash.
    const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + color.name(QColor::HexArgb);
    auto it = made.find(key);
    if (it == made.end())
        it = made.insert(key, QIcon(MaterialIcon::pixmap(name, size, color)));
    return *it;
}

// ---- the rows ----

constexpr int kCardTop = 20; // the sheet's rounded corners and handle lie above its body
// Padding inside a row card, around the picture, the text and the chevron.
constexpr int kPad = 12;
// Side of the square product picture; a row is never shorter than this plus its padding.
constexpr int kImage = 60;
constexpr int kChevron = 20;
constexpr int kGap = 16; // between rows
// Vertical space after each text line; textHeight and paint both add it.
constexpr int kLineGap = 2;

// At most two lines of the text at the width, the second cut with an ellipsis.
QStringList twoLines(const QString &text, const QFont &font, qreal width)
{
    QStringList out;
    // The layout decides where the first line breaks at the width; the second line is not wrapped
    // further but takes all the rest of the text.
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (out.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The second line gathers everything left from its start, collapses the whitespace and
        // cuts it to one width with an ellipsis.
        if (out.size() == 1) {
            out << QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // A text that fits one line never reaches a second valid line, so one entry comes back.
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    // Reached after either break, so every beginLayout has its endLayout.
    layout.endLayout();
    return out;
}

// Paints a product row as the sheet shows it; only rows in view are ever painted, and only
// they ask for their pictures.
class ProductRowDelegate : public QStyledItemDelegate
{
public:
    // The delegate is parented to the view and reads its model at construction, so the model must
    // be set on the view first.
    explicit ProductRowDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
        // Each picture is inserted at the default cost of one, so up to 400 cut pictures are kept;
        // the cache owns them and deletes the ones it drops.
        m_thumbs.setMaxCost(400);
        // The list lays every row out again whenever rows come in, so each row's height is
        // worked out once; rows that change or move are worked out anew.
        QAbstractItemModel *model = view->model();
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_heights.clear(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_heights.clear(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { m_heights.clear(); });
        // Rows inserted or removed shift every row below, so the heights from the first changed
        // row on are dropped.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) { forgetFrom(first); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first) { forgetFrom(first); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft) { forgetFrom(topLeft.row()); });
    }

    // A cached height is only valid for the viewport width it was measured at; a new width clears
    // them all, since the text wraps differently.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = m_view->viewport()->width();
        if (width != m_heightsWidth) {
            m_heights.clear();
            m_heightsWidth = width;
        }
        // A negative row is clamped to zero so it cannot index the vector out of range.
        const size_t row = size_t(std::max(0, index.row()));
        if (row < m_heights.size() && m_heights[row] > 0)
            return {width, m_heights[row]};
        // The taller of picture and text, plus padding above and below and the gap after the card;
        // a text of 80 px gives 80 + 24 + 16 = 120, a text of 40 px gives 60 + 24 + 16 = 100.
        const int height = std::max(kImage, textHeight(rowTexts(index), textWidth(width))) + 2 * kPad + kGap;
        // Unknown rows in between are filled with 0, which means not yet measured.
        if (row >= m_heights.size())
            m_heights.resize(row + 1, 0);
        m_heights[row] = height;
        return {width, height};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ProductRowTexts texts = rowTexts(index);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The gap is cut off the bottom so it stays empty space between cards.
        const QRect r = option.rect.adjusted(0, 0, 0, -kGap);
        p->setPen(QPen(AppColors::neutralLine(), 1));
        p->setBrush(option.state & QStyle::State_MouseOver ? AppColors::surfaceHover() : AppColors::surface());
        // Moving in by half a pixel keeps the one-pixel border on whole pixels.
        p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // The row the keys are on (↑ ↓ move it, Enter chooses it).
        if (option.state & QStyle::State_HasFocus)
            wt::drawFocusRing(*p, QRectF(r), 12);

        paintPicture(p, QRect(r.left() + kPad, r.top() + kPad, kImage, kImage), texts.image);

        const qreal width = textWidth(r.width());
        const qreal x = r.left() + kPad + kImage + kPad;
        qreal y = r.top() + kPad;
        // Each call draws one cut line at the running `y` and moves `y` down by the font's height
        // and the line gap, in the same steps textHeight counts.
        auto line = [&](const QString &text, const TextStyle &style, bool struck = false) {
            QFont font = style.font();
            font.setStrikeOut(struck);
            const QFontMetricsF fm(font);
            p->setFont(font);
            p->setPen(style.color);
            p->drawText(QRectF(x, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, width));
            y += fm.height() + kLineGap;
        };
        line(texts.name, AppTextStyles::labelStrong());
        if (!texts.description.isEmpty())
            for (const QString &l : twoLines(texts.description, AppTextStyles::hint().font(), width))
                line(l, AppTextStyles::hint());
        // On sale: the sale price in red, then the regular price struck through 8 px after it,
        // both on the sale line's height.
        if (!texts.sale.isEmpty()) {
            const TextStyle sale = AppTextStyles::labelStrong().withColor(AppColors::error());
            const QFontMetricsF sm(sale.font());
            p->setFont(sale.font());
            p->setPen(sale.color);
            p->drawText(QRectF(x, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter, texts.sale);
            QFont struck = AppTextStyles::hint().font();
            struck.setStrikeOut(true);
            p->setFont(struck);
            p->setPen(AppTextStyles::hint().color);
            p->drawText(QRectF(x + sm.horizontalAdvance(texts.sale) + 8, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        texts.regular);
            y += sm.height() + kLineGap;
        } else if (!texts.price.isEmpty()) {
            line(texts.price, AppTextStyles::labelStrong().withColor(AppColors::primaryFixed()));
        }
        if (!texts.duration.isEmpty())
            line(texts.duration, AppTextStyles::hint());
        if (!texts.codes.isEmpty())
            line(texts.codes, AppTextStyles::hint());
        // The categories line is the last one, so `y` is not moved on after it.
        if (!texts.categories.isEmpty()) {
            const QFontMetricsF fm(AppTextStyles::hint().font());
            wt::drawIcon(*p, QRectF(x, y + (fm.height() - 14) / 2, 14, 14), QStringLiteral("label"), AppColors::grayText(), 14);
            p->setFont(AppTextStyles::hint().font());
            p->setPen(AppTextStyles::hint().color);
            p->drawText(QRectF(x + 18, y, width - 18, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(texts.categories, Qt::ElideRight, width - 18));
        }
        // The chevron is centred vertically on the right, inside the padding.
        wt::drawIcon(*p, QRectF(r.right() - kPad - kChevron, r.center().y() - kChevron / 2.0, kChevron, kChevron),
                     QStringLiteral("chevron_right"), AppColors::grayText(), kChevron);
        p->restore();
    }

private:
    // A model that is not a ProductSelectionModel gives the texts of an empty product.
    static ProductRowTexts rowTexts(const QModelIndex &index)
    {
        const auto *model = qobject_cast<const ProductSelectionModel *>(index.model());
        return productRowTexts(model ? model->product(index.row()) : Json());
    }
    // The row width less its paddings, picture and chevron: 400 px gives 400 − 140 = 260, and any
    // width under 180 px stays at 40.
    static qreal textWidth(int rowWidth) { return std::max(40, rowWidth - 3 * kPad - kImage - kPad - kChevron - kPad); }
    // Counts the same lines that paint draws, in the same order: the name, up to two description
    // lines, the price or sale line, then duration, codes and categories as present.
    static int textHeight(const ProductRowTexts &texts, qreal width)
    {
        const qreal strong = QFontMetricsF(AppTextStyles::labelStrong().font()).height() + kLineGap;
        const qreal hint = QFontMetricsF(AppTextStyles::hint().font()).height() + kLineGap;
        qreal h = strong;
        if (!texts.description.isEmpty())
            h += hint * twoLines(texts.description, AppTextStyles::hint().font(), width).size();
        if (!texts.sale.isEmpty() || !texts.price.isEmpty())
            h += strong;
        for (const QString *s : {&texts.duration, &texts.codes, &texts.categories})
            if (!s->isEmpty())
                h += hint;
        // Rounded up so the last line is not clipped by a fractional height.
        return int(std::ceil(h));
    }

    void paintPicture(QPainter *p, const QRect &box, const QString &address) const
    {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), 10, 10);
        p->save();
        p->setClipPath(clip);
        ProductImageCache &cache = ProductImageCache::instance();
        // An empty address counts as failed, so the placeholder and its icon show without asking
        // the cache.
        const ProductImageCache::Status status =
            address.isEmpty() ? ProductImageCache::Status::failed : cache.request(address);
        if (status == ProductImageCache::Status::ready) {
            const qreal dpr = p->device()->devicePixelRatioF();
            // The device pixel ratio is part of the key, so each screen scale keeps its own sharp
            // copy.
            const QString key = address + QLatin1Char('@') + QString::number(dpr);
            if (!m_thumbs.contains(key)) {
                // Cover: fill the square, cut what overflows, centred.
                const int side = int(std::ceil(kImage * dpr));
                const QPixmap full = cache.pixmap(address);
                const QPixmap scaled = full.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                // A 200 × 100 picture is scaled to 180 × 90 and its middle 90 × 90 is kept,
                // starting at x = (180 − 90) / 2 = 45.
                auto *thumb = new QPixmap(scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
                thumb->setDevicePixelRatio(dpr);
                m_thumbs.insert(key, thumb);
            }
            // Looked up again rather than using the new pointer, because the cache may already
            // have dropped it.
            if (const QPixmap *thumb = m_thumbs.object(key))
                p->drawPixmap(box.topLeft(), *thumb);
        } else {
            // A picture still coming shows only the fill; the icon marks one that failed or has no
            // address.
            p->fillRect(box, AppColors::neutralFill());
            if (status == ProductImageCache::Status::failed)
                wt::drawIcon(*p, QRectF(box), QStringLiteral("local_offer"), AppColors::inactive(), 26);
        }
        p->restore();
    }

    // Only ever shortens the vector, keeping the heights of rows before `row`; a negative row
    // drops them all.
    void forgetFrom(int row) { m_heights.resize(std::min(m_heights.size(), size_t(std::max(0, row)))); }

    QListView *m_view;
    mutable QCache<QString, QPixmap> m_thumbs; // pictures cut to the row's square
    // Filled lazily by sizeHint, which is const, hence mutable.
    mutable std::vector<int> m_heights;        // by row, at m_heightsWidth; 0: not yet known
    mutable int m_heightsWidth = -1;
};

} // namespace

// Runs once per process; later calls return at once.
void ProductSelectionBottomSheet::warmUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Letters of the catalogue's languages, figures and signs, in each font the sheet draws.
    const QString sample = QStringLiteral("AaĄąČčĘęĖėĮįŠšŲųŪūŽž 0123456789 €,.-%() Ieškoti produktų");
    // The drawing goes into a small scratch image that is then thrown away; only the work of
    // laying out and drawing the sample in each font matters.
    QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    for (const TextStyle &style : {AppTextStyles::labelStrong(), AppTextStyles::hint(), AppTextStyles::dialogTitle(),
                                   AppTextStyles::dialogText(), AppTextStyles::input()}) {
        const QFont font = style.font();
        QTextLayout layout(sample, font);
        layout.beginLayout();
        // A very wide line keeps the whole sample on one line, so all of it is laid out.
        layout.createLine().setLineWidth(10000);
        layout.endLayout();
        p.setFont(font);
        p.drawText(QPointF(0, 4), sample);
    }
}

// The window height is taken once, when the sheet is built; the sheet does not follow later
// changes of it.
ProductSelectionBottomSheet::ProductSelectionBottomSheet(std::int64_t couponId, SelectedFn onSelected, int windowHeight,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_couponId(couponId)
    , m_onSelected(std::move(onSelected))
    , m_model(new ProductSelectionModel(this))
{
    setObjectName(QStringLiteral("productSelectionBottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    // 80% of the window, but not under 320: a 600 px window gives 480, a 300 px one 320.
    setMaximumHeight(std::max(320, int(windowHeight * 0.8)));
    // Half the window, but not under 200: a 600 px window gives 300.
    const int maxContentHeight = std::max(200, int(windowHeight * 0.5));
    // The sheet paints its rounded top and handle above the body; the body is opaque, so
    // what moves or repaints in it (a face, the field hiding) repaints nothing beneath.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, kCardTop, 0, 0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("productSelectionBody"));
    outer->addWidget(m_body);
    auto *col = new QVBoxLayout(m_body);
    // The top margin adds to the card top, so the title starts 32 px below the sheet's edge.
    col->setContentsMargins(24, 32 - kCardTop, 24, 24);
    col->setSpacing(12);

    QLabel *title = wt::textLabel(t(QStringLiteral("pos.select_product")), AppTextStyles::dialogTitle(), this);
    title->setObjectName(QStringLiteral("productSelectionTitle"));
    col->addWidget(title);
    col->addWidget(wt::textLabel(t(QStringLiteral("pos.select_product_description")), AppTextStyles::hint(), this, true));

    // The content area: the field and the list as one face, the spinner, the error or the
    // notice of no products in its place. Its room is fixed, so a face coming or going moves
    // nothing else in the sheet.
    m_faces = new QStackedWidget(this);
    m_faces->setObjectName(QStringLiteral("productSelectionContent"));
    // The smaller of half the window and 400 plus the field's room; a 600 px window gives at most
    // 300.
    m_faces->setFixedHeight(std::min(maxContentHeight, 400 + kFieldRoom));
    col->addWidget(m_faces, 1);

    auto *listFace = new QWidget(m_faces);
    listFace->setObjectName(QStringLiteral("productSelectionListFace"));
    auto *listColumn = new QVBoxLayout(listFace);
    listColumn->setContentsMargins(0, 0, 0, 0);
    // The spacing makes the field and the gap below it together fill kFieldRoom.
    listColumn->setSpacing(kFieldRoom - kFieldHeight);

    m_search = new QLineEdit(listFace);
    m_search->setObjectName(QStringLiteral("productSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Ieškoti produktų..."));
    // The field's icons are drawn once for every sheet: the style's own clear button built
    // its icon anew as the field repainted, a good part of each key's time.
    m_search->addAction(fieldIcon(QStringLiteral("search"), 20), QLineEdit::LeadingPosition);
    QAction *clear = m_search->addAction(fieldIcon(QStringLiteral("close"), 18), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("productSearchClear"));
    // Hidden until the field holds text; the textChanged connection below shows and hides it.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] { _filterProducts(QString()); });
    connect(m_search, &QLineEdit::textChanged, clear, [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    m_search->setFixedHeight(kFieldHeight);
    AppTextStyles::input().applyTo(m_search);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 10px; padding: 0 8px; }")
                                .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::neutralLineStrong())));
    // Hidden until refreshFace learns whether the list is long enough to offer a search.
    m_search->setVisible(false);
    connect(m_search, &QLineEdit::textChanged, this, &ProductSelectionBottomSheet::typed);
    listColumn->addWidget(m_search);
    // Each call adds a face to the stack, so the order of calls sets the face indices refreshFace
    // relies on: loading 0, error 1, no products 2.
    auto centredColumn = [this](const QString &name) {
        auto *face = new QWidget(m_faces);
        face->setObjectName(name);
        auto *c = new QVBoxLayout(face);
        c->setContentsMargins(0, 24, 0, 24);
        c->setSpacing(12);
        m_faces->addWidget(face);
        return c;
    };

    QVBoxLayout *loading = centredColumn(QStringLiteral("productSelectionLoading"));
    loading->addWidget(new BusySpinner(32, AppColors::primaryFixed()), 0, Qt::AlignHCenter);
    loading->addStretch(1);

    QVBoxLayout *error = centredColumn(QStringLiteral("productSelectionError"));
    error->addWidget(wt::iconLabel(QStringLiteral("error_outline"), 48, AppColors::error()), 0, Qt::AlignHCenter);
    m_errorText = wt::textLabel(QString(), AppTextStyles::dialogText().withColor(AppColors::error()), nullptr, true);
    m_errorText->setObjectName(QStringLiteral("productSelectionErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    error->addWidget(m_errorText);
    // Retry runs the whole load again, local catalogue first.
    auto *retry = new CustomButton(t(QStringLiteral("pos.retry")), [this] { _loadProducts(); }, ButtonVariant::primary);
    retry->setObjectName(QStringLiteral("productSelectionRetry"));
    error->addWidget(retry, 0, Qt::AlignHCenter);
    error->addStretch(1);

    QVBoxLayout *empty = centredColumn(QStringLiteral("productSelectionEmpty"));
    m_emptyIcon = wt::iconLabel(QStringLiteral("inventory_2"), 48, AppColors::inactive());
    m_emptyIcon->setObjectName(QStringLiteral("productSelectionEmptyIcon"));
    empty->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = wt::textLabel(QString(), AppTextStyles::dialogText().withColor(AppColors::grayText()), nullptr, true);
    m_emptyText->setObjectName(QStringLiteral("productSelectionEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyText);
    m_clearSearch = new CustomButton(QStringLiteral("Išvalyti paiešką"), [this] { _filterProducts(QString()); }, ButtonVariant::outline);
    m_clearSearch->setObjectName(QStringLiteral("productSelectionClearSearch"));
    empty->addWidget(m_clearSearch, 0, Qt::AlignHCenter);
    empty->addStretch(1);

    m_list = new QListView(listFace);
    m_list->setObjectName(QStringLiteral("productSelectionList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProductRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setCursor(Qt::PointingHandCursor);
    // Few rows or many, the list keeps its width: its bar coming or going would resize it.
    keepScrollOnCard(m_list);
    listColumn->addWidget(m_list, 1);
    // Added last, so the list face is index 3.
    m_faces->addWidget(listFace);
    auto choose = [this](const QModelIndex &index) {
        // A copy is taken before the check because closing the sheet after the choice may take the
        // model away.
        const Json product = m_model->product(index.row()); // a copy: choosing closes the sheet
        if (index.isValid())
            _handleProductSelect(product);
    };
    // A click and an activation of the same row can both arrive; _handleProductSelect takes only
    // the first.
    connect(m_list, &QListView::clicked, this, choose);
    connect(m_list, &QListView::activated, this, choose);
    // A picture that came in repaints the rows in view (none others exist).
    connect(&ProductImageCache::instance(), &ProductImageCache::settled, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(&ProductImageCache::instance(), &ProductImageCache::dropped, m_list->viewport(), qOverload<>(&QWidget::update));
    // The face follows the model: when it settles and when rows come in.
    connect(m_model, &ProductSelectionModel::settled, this, &ProductSelectionBottomSheet::refreshFace);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ProductSelectionBottomSheet::refreshFace);

    auto *cancel = new CustomButton(t(QStringLiteral("pos.cancel")), [this] { AdaptiveSheet::close(this); },
                                    ButtonVariant::outline, ButtonSize::medium, {}, CustomButton::Flags{false, true});
    cancel->setObjectName(QStringLiteral("productSelectionCancel"));
    col->addWidget(cancel);

    // Rows coming in, hovered or scrolled, a key in the field: each repaints its own widget,
    // nothing under the sheet (the till and the coupon's sheet).
    paintOverCard(this);

    // A face is placed before the first load starts, so the stack never shows an unset one.
    refreshFace();
    // The task starts at once and runs up to its first wait; it is not awaited here.
    _loadProducts();
}

// Builds from a local product the same shape of map the backend's product list gives, so rows from
// either source are shown and handed on alike.
Json ProductSelectionBottomSheet::localProductMap(const Product &p, const Category *category)
{
    Json map = Json::object();
    map["id"] = p.id;
    map["name"] = p.name.toStdString();
    map["description"] = orNull(p.description);
    map["duration_minutes"] = orNull(p.durationMinutes);
    map["price"] = p.price;
    map["regular_price"] = orNull(p.regularPrice);
    map["discounted_price"] = orNull(p.discountedPrice);
    map["discount_percentage"] = p.discountPercentage;
    // A sale needs both prices and the discounted one below the regular: regular 20 and discounted
    // 15 gives a sale price of 15, discounted 20 gives null.
    const bool onSale = p.discountedPrice && p.regularPrice && *p.discountedPrice < *p.regularPrice;
    map["sale_price"] = onSale ? Json(*p.discountedPrice) : Json();
    map["currency"] = p.currency.toStdString();
    map["image_url"] = orNull(p.imageUrl);
    map["category_id"] = orNull(p.categoryId);
    map["is_active"] = p.isActive;
    map["created_at"] = p.createdAt.toString(Qt::ISODateWithMs).toStdString();
    map["updated_at"] = p.updatedAt.toString(Qt::ISODateWithMs).toStdString();
    // Zero or one category, the product's own when it was found.
    Json cats = Json::array();
    if (category)
        cats.push_back(Json{{"id", category->id}, {"name", category->name.toStdString()}, {"description", orNull(category->description)}});
    map["categories"] = std::move(cats);
    return map;
}

QCoro::Task<ProductPage> ProductSelectionBottomSheet::_getLocalProducts(QString query, std::optional<std::int64_t> after, int limit,
                                                                        ReadSeries::Ticket ticket)
{
    DatabaseProvider &db = DatabaseProvider::instance();
    // The database is initialised before its products are read.
    co_await db.initialize();
    auto read = db.productsDao().selectionPage(std::move(query), after, limit, ProductsDao::kSelectionScanLimit,
                                                std::move(ticket));
    SelectionPage page = co_await std::move(read);
    // The pointers point into `page.categories`, which lives until the rows are built below.
    std::map<std::int64_t, const Category *> byId;
    for (const Category &c : page.categories)
        byId[c.id] = &c;
    ProductPage out;
    out.rows.reserve(page.rows.size());
    for (const Product &p : page.rows) {
        // A product with no category, or one whose id is not among the page's categories, gets an
        // empty category list.
        const auto found = p.categoryId ? byId.find(*p.categoryId) : byId.end();
        out.rows.push_back(localProductMap(p, found != byId.end() ? found->second : nullptr));
    }
    out.next = page.next;
    co_return out;
}

QCoro::Task<void> ProductSelectionBottomSheet::_loadProducts()
{
    // Every wait below may outlive the sheet; each check of `self` stops the task before it
    // touches members of a closed sheet.
    QPointer<ProductSelectionBottomSheet> self(this);
    m_loading = true;
    m_error.reset();
    refreshFace();
    // Copied out so the backend call does not read a member of a sheet that may be gone by then.
    const std::int64_t couponId = m_couponId;
    // The first page tells whether there are more than five: the search is offered then.
    const int firstPage = std::max(ProductSelectionModel::kPageSize, kSearchAbove + 1);
    try {
        ProductPage first;
        try {
            auto read = _getLocalProducts(QString(), std::nullopt, firstPage);
            first = co_await std::move(read);
        } catch (...) {
            // An unreadable catalogue counts as an empty one: the backend is asked instead.
            logCaught(lcPos, "reading the local catalogue for a coupon's product failed");
            first = {};
        }
        if (!self)
            co_return;
        if (!first.rows.empty()) {
            // The local catalogue only tells the search from its first page; the backend's list
            // below is counted whole.
            m_searchOffered = first.rows.size() > size_t(kSearchAbove);
            m_model->start(localPager(m_reads), std::move(first));
        } else {
            const ApiResponse answer = co_await CouponService::getCouponProducts(couponId);
            if (!self)
                co_return;
            // No success, no data or null data is an error; the answer's own message is shown when
            // it has one.
            if (!answer.success || !answer.data || answer.data->is_null()) {
                m_error = answer.messageOr(t(QStringLiteral("pos.error_loading_products")));
            } else {
                const Json &data = jsonAt(*answer.data, "data");
                const Json &products = jsonAt(data, "products");
                // Anything but an array of products becomes an empty list, which leads to the
                // no-products face.
                ProductPager pager = listPager(products.is_array() ? products : Json::array());
                auto read = pager(QString(), std::nullopt, firstPage);
                ProductPage listed = co_await std::move(read);
                if (!self)
                    co_return;
                m_searchOffered = products.is_array() && products.size() > size_t(kSearchAbove);
                m_model->start(std::move(pager), std::move(listed));
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        m_error = t(QStringLiteral("pos.error_loading_products"));
    }
    // Only reached while the sheet still exists; every path that finds it gone returns before
    // this.
    m_loading = false;
    refreshFace();
}

void ProductSelectionBottomSheet::typed(const QString &text)
{
    // _filterProducts puts text in the field with its signals blocked; a change the field reports
    // with the text already in force is ignored.
    if (text != m_searchText)
        _filterProducts(text);
}

void ProductSelectionBottomSheet::_filterProducts(const QString &text)
{
    m_searchText = text;
    if (m_search->text() != text) {
        // Blocked so setting the text does not come back through typed.
        const QSignalBlocker quiet(m_search);
        m_search->setText(text);
    }
    m_model->setQuery(text);
    // A new query's rows start at the top, not where the old ones were scrolled.
    m_list->scrollToTop();
    refreshFace();
}

void ProductSelectionBottomSheet::_handleProductSelect(const Json &product)
{
    // Only the first choice counts; later clicks or activations do nothing.
    if (m_selected)
        return;
    m_selected = true;
    // The callback gets the product before the sheet closes.
    if (m_onSelected)
        m_onSelected(product);
    AdaptiveSheet::close(this);
}

void ProductSelectionBottomSheet::refreshFace()
{
    // A search still reading shows the list (empty for a moment) rather than "no hit".
    const bool listShown = !m_loading && !m_error && (m_model->rowCount() > 0 || m_model->loading());
    const bool searching = !m_searchText.isEmpty();
    // Loading wins over an error, an error over no products: loading gives 0, an error 1, no rows
    // with nothing being read 2, otherwise 3.
    const int face = m_loading ? 0 : m_error ? 1 : !listShown ? 2 : 3;
    const QString text = face == 1 ? *m_error
                         : face == 2 ? (searching ? QStringLiteral("Nerasta produktų pagal paieškos užklausą \"%1\"").arg(m_searchText)
                                                  : t(QStringLiteral("pos.no_products_available")))
                                     : QString();
    // Rows coming in change nothing here; the face is only rebuilt when it changes.
    if (face == m_faces->currentIndex() && text == m_faceText && m_search->isVisibleTo(m_faces->widget(3)) == m_searchOffered)
        return;
    m_faceText = text;
    // A face coming or going repaints the sheet's body alone, not the sheets and the till
    // beneath it.
    changeOnCard(m_body, [&] {
        // Without a hit the notice takes the whole content area, the field's room included:
        // its button empties the search.
        m_search->setVisible(m_searchOffered);
        // Only the face being shown gets its text; the others keep theirs until shown.
        if (face == 1) {
            m_errorText->setText(text);
        } else if (face == 2) {
            m_emptyIcon->setPixmap(MaterialIcon::pixmap(searching ? QStringLiteral("search_off") : QStringLiteral("inventory_2"),
                                                        48, AppColors::inactive()));
            m_emptyText->setText(text);
            // The clear button only appears when a search found nothing.
            m_clearSearch->setVisible(searching);
        }
        m_faces->setCurrentIndex(face);
    });
    // The sheet opens with the keys in its first field once the list is in: the search when
    // it offers one, else the list itself, its first row marked (↑ ↓ and Enter choose). They
    // are placed when the list shows, wherever the keys were (the coupon sheet's button that
    // opened it); before, typing went nowhere.
    if (face == 3 && !m_keysPlaced) {
        m_keysPlaced = true;
        if (m_searchOffered) {
            wt::focusWhenShown(m_search);
        } else {
            m_list->setCurrentIndex(m_model->index(0, 0));
            wt::focusWhenShown(m_list);
        }
    }
}

// The sheet's card is painted here under its transparent background.
void ProductSelectionBottomSheet::paintEvent(QPaintEvent *)
{
    paintSheetCard(this);
}

QCoro::Task<void> ProductSelectionBottomSheet::show(QWidget *context, std::int64_t couponId, SelectedFn onSelected)
{
    // Without a context there is no window to open over, so nothing opens.
    if (!context)
        co_return;
    const int height = context->window()->height();
    SheetOptions options;
    // Transparent, because the sheet paints its own card.
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    // Captures by value, so the builder holds its own coupon id, callback and height.
    std::function<QWidget *()> builder = [=] { return new ProductSelectionBottomSheet(couponId, onSelected, height); };
    // Completes when the adaptive sheet's task does.
    co_await adaptive_sheet::showAdaptiveSheet(context, std::move(builder), options);
}

} // namespace mirevo
