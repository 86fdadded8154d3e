#include "features/pos/sheets/product_selection_bottom_sheet.h"

#include "core/database/database_provider.h"
#include "core/services/coupon_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

namespace mirevo {

namespace {

QString plain(const Json &value) { return value.is_string() || value.is_number() ? jsonText(value) : QString(); }
QString shown(const Json &value) { return value.is_null() ? QString() : LocalizationHelper::getLocalizedText(value); }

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

QString euro(double amount) { return QStringLiteral("€%1").arg(amount, 0, 'f', 2); }

// One tappable product row.
class ProductRow : public QAbstractButton
{
public:
    explicit ProductRow(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(300, 84); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(200, 84); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::neutralLine(), 1));
        p.setBrush(underMouse() ? AppColors::surfaceHover() : AppColors::surface());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

ProductSelectionBottomSheet::ProductSelectionBottomSheet(std::int64_t couponId, SelectedFn onSelected, int windowHeight,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_couponId(couponId)
    , m_onSelected(std::move(onSelected))
    , m_maxContentHeight(std::max(200, int(windowHeight * 0.5)))
{
    setObjectName(QStringLiteral("productSelectionBottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumHeight(std::max(320, int(windowHeight * 0.8)));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 32, 24, 24);
    col->setSpacing(12);

    QLabel *title = wt::textLabel(t(QStringLiteral("pos.select_product")), AppTextStyles::dialogTitle(), this);
    title->setObjectName(QStringLiteral("productSelectionTitle"));
    col->addWidget(title);
    col->addWidget(wt::textLabel(t(QStringLiteral("pos.select_product_description")), AppTextStyles::hint(), this, true));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("productSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Ieškoti produktų..."));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(QIcon(MaterialIcon::pixmap(QStringLiteral("search"), 20, AppColors::grayText())), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(44);
    AppTextStyles::input().applyTo(m_search);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 10px; padding: 0 8px; }")
                                .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::neutralLineStrong())));
    m_search->setVisible(false);
    // Typing and the field's own clear button both filter.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != m_searchText)
            _filterProducts(text);
    });
    col->addWidget(m_search);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("productSelectionContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    // The sheet opens at its full height, so it does not jump when the products come in.
    m_content->setFixedHeight(std::min(m_maxContentHeight, 400));
    col->addWidget(m_content, 1);

    auto *cancel = new CustomButton(t(QStringLiteral("pos.cancel")), [this] { AdaptiveSheet::close(this); },
                                    ButtonVariant::outline, ButtonSize::medium, {}, CustomButton::Flags{false, true});
    cancel->setObjectName(QStringLiteral("productSelectionCancel"));
    col->addWidget(cancel);

    rebuild();
    _loadProducts();
}

QCoro::Task<Json> ProductSelectionBottomSheet::_getLocalProducts()
{
    Json out = Json::array();
    try {
        DatabaseProvider &db = DatabaseProvider::instance();
        co_await db.initialize();
        // Every row as the table holds it: the DAO's lists leave inactive rows out.
        AppDatabase &base = db.database();
        auto productRows = base.connection().selectRows(base.products(), QStringLiteral("SELECT * FROM \"products\""));
        const std::vector<Product> products = co_await std::move(productRows);
        auto categoryRows = base.connection().selectRows(base.categories(), QStringLiteral("SELECT * FROM \"categories\""));
        const std::vector<Category> categories = co_await std::move(categoryRows);
        std::map<std::int64_t, const Category *> byId;
        for (const Category &c : categories)
            byId[c.id] = &c;
        for (const Product &p : products) {
            Json map = Json::object();
            map["id"] = p.id;
            map["name"] = p.name.toStdString();
            map["description"] = orNull(p.description);
            map["duration_minutes"] = orNull(p.durationMinutes);
            map["price"] = p.price;
            map["regular_price"] = orNull(p.regularPrice);
            map["discounted_price"] = orNull(p.discountedPrice);
            map["discount_percentage"] = p.discountPercentage;
            const bool onSale = p.discountedPrice && p.regularPrice && *p.discountedPrice < *p.regularPrice;
            map["sale_price"] = onSale ? Json(*p.discountedPrice) : Json();
            map["currency"] = p.currency.toStdString();
            map["image_url"] = orNull(p.imageUrl);
            map["category_id"] = orNull(p.categoryId);
            map["is_active"] = p.isActive;
            map["created_at"] = p.createdAt.toString(Qt::ISODateWithMs).toStdString();
            map["updated_at"] = p.updatedAt.toString(Qt::ISODateWithMs).toStdString();
            Json cats = Json::array();
            if (p.categoryId)
                if (auto found = byId.find(*p.categoryId); found != byId.end())
                    cats.push_back(Json{{"id", found->second->id},
                                        {"name", found->second->name.toStdString()},
                                        {"description", orNull(found->second->description)}});
            map["categories"] = std::move(cats);
            out.push_back(std::move(map));
        }
    } catch (...) {
        out = Json::array();
    }
    co_return out;
}

QCoro::Task<void> ProductSelectionBottomSheet::_loadProducts()
{
    QPointer<ProductSelectionBottomSheet> self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    const std::int64_t couponId = m_couponId;
    try {
        Json local = co_await _getLocalProducts();
        if (!self)
            co_return;
        if (!local.empty()) {
            m_all = local;
            m_shown = std::move(local);
        } else {
            const ApiResponse answer = co_await CouponService::getCouponProducts(couponId);
            if (!self)
                co_return;
            if (!answer.success || !answer.data || answer.data->is_null()) {
                m_error = answer.messageOr(t(QStringLiteral("pos.error_loading_products")));
            } else {
                const Json &data = jsonAt(*answer.data, "data");
                const Json &products = jsonAt(data, "products");
                m_all = products.is_array() ? products : Json::array();
                m_shown = m_all;
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        m_error = t(QStringLiteral("pos.error_loading_products"));
    }
    m_loading = false;
    rebuild();
}

Json ProductSelectionBottomSheet::filterProducts(const Json &all, const QString &text)
{
    if (text.isEmpty() || !all.is_array())
        return all;
    const QString needle = text.toLower();
    Json out = Json::array();
    for (const Json &product : all) {
        bool hit = false;
        for (const char *key : {"name", "description", "sku", "barcode"})
            hit = hit || shown(jsonAt(product, key)).toLower().contains(needle);
        if (!hit) {
            QStringList names;
            if (const Json &cats = jsonAt(product, "categories"); cats.is_array())
                for (const Json &c : cats)
                    names << shown(jsonAt(c, "name")).toLower();
            hit = names.join(QLatin1Char(' ')).contains(needle);
        }
        if (hit)
            out.push_back(product);
    }
    return out;
}

void ProductSelectionBottomSheet::_filterProducts(const QString &text)
{
    m_searchText = text;
    if (m_search->text() != text)
        m_search->setText(text);
    m_shown = filterProducts(m_all, text);
    rebuild();
}

void ProductSelectionBottomSheet::_handleProductSelect(const Json &product)
{
    if (m_selected)
        return;
    m_selected = true;
    if (m_onSelected)
        m_onSelected(product);
    AdaptiveSheet::close(this);
}

void ProductSelectionBottomSheet::rebuild()
{
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    auto centredColumn = [this](const QString &name) {
        auto *face = new QWidget(m_content);
        face->setObjectName(name);
        auto *col = new QVBoxLayout(face);
        col->setContentsMargins(0, 24, 0, 24);
        col->setSpacing(12);
        m_contentLayout->addWidget(face);
        return col;
    };

    const bool listShown = !m_loading && !m_error && !m_shown.empty();
    m_search->setVisible(listShown && m_all.size() > std::size_t(kSearchAbove));

    if (m_loading) {
        QVBoxLayout *col = centredColumn(QStringLiteral("productSelectionLoading"));
        col->addWidget(new BusySpinner(32, AppColors::primaryFixed()), 0, Qt::AlignHCenter);
        return;
    }
    if (m_error) {
        QVBoxLayout *col = centredColumn(QStringLiteral("productSelectionError"));
        col->addWidget(wt::iconLabel(QStringLiteral("error_outline"), 48, AppColors::error()), 0, Qt::AlignHCenter);
        QLabel *text = wt::textLabel(*m_error, AppTextStyles::dialogText().withColor(AppColors::error()), nullptr, true);
        text->setObjectName(QStringLiteral("productSelectionErrorText"));
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto *retry = new CustomButton(t(QStringLiteral("pos.retry")), [this] { _loadProducts(); }, ButtonVariant::primary);
        retry->setObjectName(QStringLiteral("productSelectionRetry"));
        col->addWidget(retry, 0, Qt::AlignHCenter);
        return;
    }
    if (m_shown.empty()) {
        QVBoxLayout *col = centredColumn(QStringLiteral("productSelectionEmpty"));
        const bool searching = !m_searchText.isEmpty();
        col->addWidget(wt::iconLabel(searching ? QStringLiteral("search_off") : QStringLiteral("inventory_2"), 48,
                                     AppColors::inactive()),
                       0, Qt::AlignHCenter);
        const QString message = searching ? QStringLiteral("Nerasta produktų pagal paieškos užklausą \"%1\"").arg(m_searchText)
                                          : t(QStringLiteral("pos.no_products_available"));
        QLabel *text = wt::textLabel(message, AppTextStyles::dialogText().withColor(AppColors::grayText()), nullptr, true);
        text->setObjectName(QStringLiteral("productSelectionEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        if (searching) {
            auto *clear = new CustomButton(QStringLiteral("Išvalyti paiešką"), [this] { _filterProducts(QString()); },
                                           ButtonVariant::outline);
            clear->setObjectName(QStringLiteral("productSelectionClearSearch"));
            col->addWidget(clear, 0, Qt::AlignHCenter);
        }
        return;
    }

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    int index = 0;
    for (const Json &product : m_shown)
        rows->addWidget(buildProductItem(product, index++));
    rows->addStretch(1);
    QScrollArea *scroll = scrollColumn(list, m_content);
    scroll->setObjectName(QStringLiteral("productSelectionList"));
    m_contentLayout->addWidget(scroll, 1);
}

QWidget *ProductSelectionBottomSheet::buildProductItem(const Json &product, int index)
{
    auto *row = new ProductRow(nullptr);
    row->setObjectName(QStringLiteral("productRow_%1").arg(index));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    line->addWidget(new NetworkImage(plain(jsonAt(product, "image_url")), 60, 10, QStringLiteral("local_offer"), row), 0,
                    Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    const QString name = shown(jsonAt(product, "name"));
    QLabel *nameLabel = wt::textLabel(name.isEmpty() ? QStringLiteral("Unknown Product") : name, AppTextStyles::labelStrong(), row);
    nameLabel->setObjectName(QStringLiteral("productName"));
    text->addWidget(nameLabel);
    if (const QString d = shown(jsonAt(product, "description")); !d.isEmpty() && d != u"N/A") {
        QLabel *dl = wt::textLabel(d, AppTextStyles::hint(), row, true);
        dl->setObjectName(QStringLiteral("productDescription"));
        dl->setMaximumHeight(int(dl->fontMetrics().lineSpacing() * 2 + 2)); // two lines at most
        text->addWidget(dl);
    }

    const Json &priceValue = jsonAt(product, "price");
    const double price = jsonRealLoose(!priceValue.is_null() ? priceValue : jsonAt(product, "regular_price")).value_or(0.0);
    if (price > 0) {
        auto *prices = new QHBoxLayout;
        prices->setSpacing(8);
        const std::optional<double> sale = jsonReal(jsonAt(product, "sale_price"));
        const std::optional<double> regular = jsonReal(jsonAt(product, "regular_price"));
        if (sale && regular && *sale < *regular) {
            QLabel *saleLabel = wt::textLabel(euro(*sale), AppTextStyles::labelStrong().withColor(AppColors::error()), row);
            saleLabel->setObjectName(QStringLiteral("productSalePrice"));
            prices->addWidget(saleLabel);
            QLabel *was = wt::textLabel(euro(*regular), AppTextStyles::hint(), row);
            was->setObjectName(QStringLiteral("productRegularPrice"));
            QFont struck = was->font();
            struck.setStrikeOut(true);
            was->setFont(struck);
            prices->addWidget(was);
        } else {
            QLabel *priceLabel = wt::textLabel(euro(price), AppTextStyles::labelStrong().withColor(AppColors::primaryFixed()), row);
            priceLabel->setObjectName(QStringLiteral("productPrice"));
            prices->addWidget(priceLabel);
        }
        prices->addStretch(1);
        text->addLayout(prices);
    }
    if (const Json &minutes = jsonAt(product, "duration_minutes"); minutes.is_number())
        text->addWidget(wt::textLabel(t(QStringLiteral("pos.duration_minutes"), {{QStringLiteral("count"), jsonText(minutes)}}),
                                      AppTextStyles::hint(), row));
    QStringList codes;
    if (const QString sku = plain(jsonAt(product, "sku")); !sku.isEmpty())
        codes << t(QStringLiteral("pos.sku")) + QStringLiteral(": ") + sku;
    if (const QString barcode = plain(jsonAt(product, "barcode")); !barcode.isEmpty())
        codes << t(QStringLiteral("pos.barcode")) + QStringLiteral(": ") + barcode;
    if (!codes.isEmpty())
        text->addWidget(wt::textLabel(codes.join(QStringLiteral(" | ")), AppTextStyles::hint(), row));
    if (const Json &cats = jsonAt(product, "categories"); cats.is_array() && !cats.empty()) {
        QStringList names;
        for (const Json &c : cats) {
            const QString n = shown(jsonAt(c, "name"));
            names << (n.isEmpty() ? QStringLiteral("Unknown") : n);
        }
        auto *catRow = new QHBoxLayout;
        catRow->setSpacing(4);
        catRow->addWidget(wt::iconLabel(QStringLiteral("label"), 14, AppColors::grayText(), row));
        QLabel *catLabel = wt::textLabel(names.join(QStringLiteral(", ")), AppTextStyles::hint(), row);
        catLabel->setObjectName(QStringLiteral("productCategories"));
        catRow->addWidget(catLabel, 1);
        text->addLayout(catRow);
    }
    line->addLayout(text, 1);
    line->addWidget(wt::iconLabel(QStringLiteral("chevron_right"), 20, AppColors::grayText(), row), 0, Qt::AlignVCenter);

    const Json copy = product;
    connect(row, &QAbstractButton::clicked, this, [this, copy] { _handleProductSelect(copy); });
    return row;
}

void ProductSelectionBottomSheet::paintEvent(QPaintEvent *)
{
    paintSheetCard(this);
}

QCoro::Task<void> ProductSelectionBottomSheet::show(QWidget *context, std::int64_t couponId, SelectedFn onSelected)
{
    if (!context)
        co_return;
    const int height = context->window()->height();
    SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    std::function<QWidget *()> builder = [=] { return new ProductSelectionBottomSheet(couponId, onSelected, height); };
    co_await adaptive_sheet::showAdaptiveSheet(context, std::move(builder), options);
}

} // namespace mirevo
