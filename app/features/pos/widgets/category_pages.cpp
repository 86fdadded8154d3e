/*
 * Lays out the state's categories as pages of cards and slides between them. CategoryPages cuts
 * the state's category array into slices of catalogue::kCategoriesPerPage and builds a
 * CategoryPage of CategoryCard buttons for the page shown. On refresh() it either rebuilds that
 * page in place or builds the target page and animates both across a clipping area. A card click,
 * an arrow click or a swipe only asks the state to change; the next refresh() sees the
 * controller's new page and slides to it. When the slide finishes, the old page is deleted and the
 * settled page is reported back through _onCategoryPageSettled.
 */
#include "features/pos/widgets/category_pages.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/pos/sale/catalogue_items.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "moc_category_pages.cpp"

namespace mirevo {

namespace {

// kSpacing is the gap between the two columns and between rows, in pixels; kBarHeight is the room
// kept for the arrows-and-dots bar while it shows.
constexpr int kSpacing = 16;
constexpr int kBarHeight = 56;
// A release must be at least this many pixels left or right of its press to turn the page.
constexpr int kSwipeMin = 60;

// The category name, at most `maxLines` lines, the last cut with an ellipsis.
QStringList wrapLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList out;
    // Empty text or no room gives no lines, so the card then draws only its icon disc and count.
    if (text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Each pass lays out one line at the given width; a line past the end of the text is invalid
    // and ends the loop early, so short names give fewer lines than maxLines.
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last allowed line, if text is still left after it, everything from this line's
        // start is collapsed to single spaces and elided to the width. A name needing five lines
        // with maxLines 4 shows three full lines and a fourth ending in an ellipsis.
        if (i == maxLines - 1 && line.textStart() + line.textLength() < text.size())
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, int(width));
        else
            out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// One page: up to four cards in two columns, each cell of one aspect ratio, shrunk to fit.
class CategoryPage : public QWidget
{
public:
    CategoryPage(const Json &categories, bool compact, PosScreenState &state, QWidget *parent)
        : QWidget(parent)
        , m_compact(compact)
    {
        for (const Json &c : categories) {
            auto *card = new CategoryCard(c, compact, this);
            const std::optional<std::int64_t> id = jsonIntLoose(jsonAt(c, "id"));
            // A category with no readable id still gets a card, named with the "none" suffix.
            card->setObjectName(QStringLiteral("categoryCard_%1").arg(id ? QString::number(*id) : QStringLiteral("none")));
            // The click handler holds a guarded pointer, so a click that comes after the state is
            // gone does nothing.
            QPointer<PosScreenState> s(&state);
            QObject::connect(card, &QAbstractButton::clicked, card, [s, id] {
                // A category without an id cannot be opened.
                if (s && id)
                    s->_selectCategory(*id);
            });
            m_cards << card;
        }
    }

    QList<CategoryCard *> cards() const { return m_cards; }

protected:
    // Cells keep the ratio of width to height unless the page is too short; then they flatten. For
    // example, at width 516 and not compact, cellW = 250 and 250 / 1.2 = 208.3. At height 400,
    // (400 − 16) / 2 = 192, so cellH is 192.
    void resizeEvent(QResizeEvent *) override
    {
        const qreal ratio = m_compact ? 1.8 : 1.2;
        const qreal cellW = (width() - kSpacing) / 2.0;
        const qreal cellH = std::min(cellW / ratio, (height() - kSpacing) / 2.0);
        for (int i = 0; i < m_cards.size(); ++i) {
            // Card i goes to row i / 2 and column i % 2, filling left to right, then down.
            const int row = i / 2, col = i % 2;
            m_cards[i]->setGeometry(QRectF(col * (cellW + kSpacing), row * (cellH + kSpacing), cellW, cellH).toRect());
        }
    }

private:
    bool m_compact;
    QList<CategoryCard *> m_cards;
};

} // namespace

// ---- a card ----

CategoryCard::CategoryCard(const Json &category, bool compact, QWidget *parent)
    : QAbstractButton(parent)
    , m_name(catalogue::nameOf(category))
    , m_compact(compact)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setText(m_name);
    setToolTip(m_name);
    const Json &count = jsonAt(category, "products_count");
    // Compact cards never show a count; a null count shows none either.
    if (!compact && !count.is_null()) {
        // The noun agrees with the number ("40 prekių", "2 prekės", "1 prekė").
        bool whole = false;
        // Only a whole-number count uses the plural text; any other value is shown as it reads,
        // followed by the generic products word.
        const qlonglong n = jsonText(count).toLongLong(&whole);
        m_count = whole ? plural(QStringLiteral("pos.product_count"), double(n), {{QStringLiteral("count"), QString::number(n)}})
                        : jsonText(count) + QStringLiteral(" ") + t(QStringLiteral("pos.products"));
    }
}

void CategoryCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on pixel centres, so the widget edge does not clip
    // it.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(underMouse() ? AppColors::primary() : AppColors::cardBorder(), 1));
    p.setBrush(isDown() ? AppColors::highlightRow() : AppColors::surface());
    p.drawRoundedRect(r, 16, 16);

    const TextStyle nameStyle = m_compact ? AppTextStyles::label() : AppTextStyles::sectionTitle();
    const TextStyle countStyle = AppTextStyles::hint();
    const QFontMetricsF nameMetrics(nameStyle.font());
    const int iconPx = m_compact ? 28 : 44;
    const qreal pad = m_compact ? 10 : 16;
    // The name is wrapped to the card width less padding on both sides: at most 2 lines on compact
    // cards and 4 otherwise.
    const QStringList lines = wrapLines(m_name, nameStyle.font(), r.width() - 2 * pad, m_compact ? 2 : 4);
    const qreal nameH = lines.size() * nameMetrics.lineSpacing();
    const qreal countH = m_count.isEmpty() ? 0 : QFontMetricsF(countStyle.font()).height() + 4;
    const qreal iconBox = iconPx + 20;
    const qreal gap = m_compact ? 6 : 12;
    // The icon disc, gap, name lines and count are centred as one block.
    qreal y = r.top() + (r.height() - (iconBox + gap + nameH + countH)) / 2;
    // If the block is taller than the card, it starts at the padding, so the icon stays in view
    // and any overflow is at the bottom.
    y = std::max(y, r.top() + pad);

    const QRectF disc(r.center().x() - iconBox / 2, y, iconBox, iconBox);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::lightPrimary());
    p.drawEllipse(disc);
    wt::drawIcon(p, disc, QStringLiteral("category"), AppColors::primary(), iconPx);
    y += iconBox + gap;

    p.setFont(nameStyle.font());
    p.setPen(nameStyle.color);
    for (const QString &line : lines) {
        p.drawText(QRectF(r.left() + pad, y, r.width() - 2 * pad, nameMetrics.lineSpacing()), Qt::AlignCenter, line);
        y += nameMetrics.lineSpacing();
    }
    if (!m_count.isEmpty()) {
        p.setFont(countStyle.font());
        p.setPen(countStyle.color);
        p.drawText(QRectF(r.left() + pad, y + 4, r.width() - 2 * pad, countH), Qt::AlignHCenter | Qt::AlignTop, m_count);
    }
}

// ---- the pages ----

CategoryPages::CategoryPages(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_area(new QWidget(this))
    , m_bar(new QWidget(this))
    , m_prev(new CatalogueIconButton(QStringLiteral("chevron_left"), 40, false, m_bar))
    , m_next(new CatalogueIconButton(QStringLiteral("chevron_right"), 40, false, m_bar))
    , m_dots(new PageDots(m_bar))
{
    setObjectName(QStringLiteral("categoryPages"));
    m_area->setObjectName(QStringLiteral("categoryPageArea"));
    m_bar->setObjectName(QStringLiteral("categoryPageBar"));
    m_prev->setObjectName(QStringLiteral("categoryPrevPage"));
    m_next->setObjectName(QStringLiteral("categoryNextPage"));
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(16);
    row->addStretch(1);
    row->addWidget(m_prev);
    row->addWidget(m_dots);
    row->addWidget(m_next);
    row->addStretch(1);
    // The arrows only ask the state to change page; the slide starts when refresh() sees the
    // controller's new page.
    connect(m_prev, &QAbstractButton::clicked, this, [this] { m_state._goToPreviousCategoryPage(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_state._goToNextCategoryPage(); });

    // The animation runs from 0 to 1; each value moves both pages by that fraction of the area
    // width.
    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { placePages(v.toReal()); });
    // When the slide ends, the outgoing page is deleted and the incoming one becomes current. Its
    // categories are recorded so refresh() does not rebuild it. Then the state learns where the
    // slide settled.
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        if (m_current)
            m_current->deleteLater();
        m_current = m_incoming;
        m_incoming = nullptr;
        m_currentCategories = pageCategories(m_shownPage);
        placePages(0);
        m_state._onCategoryPageSettled(m_shownPage);
    });
    refresh();
}

Json CategoryPages::pageCategories(int page) const
{
    Json out = Json::array();
    const Json &all = m_state._categories;
    if (!all.is_array() || page < 0)
        return out;
    // Page n holds items n × kCategoriesPerPage up to the next multiple, cut at the end of the
    // array. A negative page or a non-array gives an empty slice.
    const size_t from = size_t(page) * catalogue::kCategoriesPerPage;
    for (size_t i = from; i < std::min(all.size(), from + catalogue::kCategoriesPerPage); ++i)
        out.push_back(all[i]);
    return out;
}

QWidget *CategoryPages::buildPage(int page)
{
    // Pages are children of m_area, which clips them while they slide past its edges.
    auto *w = new CategoryPage(pageCategories(page), m_compact, m_state, m_area);
    w->setObjectName(QStringLiteral("categoryPage_%1").arg(page));
    w->setGeometry(pageRect());
    w->show();
    return w;
}

QRect CategoryPages::pageRect() const { return QRect(QPoint(0, 0), m_area->size()); }

void CategoryPages::placePages(qreal progress)
{
    const int w = m_area->width();
    // dir is +1 when moving to a later page: the old page leaves to the left and the new one
    // enters from the right.
    const int dir = m_shownPage >= m_fromPage ? 1 : -1;
    if (m_incoming) {
        // Worked example, width 400, moving forward at progress 0.25: shift is 100, the current
        // page sits at x = −100 and the incoming page at x = 300.
        const int shift = int(std::round(progress * w));
        if (m_current)
            m_current->setGeometry(pageRect().translated(-dir * shift, 0));
        m_incoming->setGeometry(pageRect().translated(dir * (w - shift), 0));
    } else if (m_current) {
        m_current->setGeometry(pageRect());
    }
}

void CategoryPages::slideTo(int page)
{
    // A slide still running is finished at once, so there are never more than two pages in m_area.
    if (m_slide.state() == QAbstractAnimation::Running)
        settle();
    m_fromPage = m_shownPage;
    m_shownPage = page;
    m_incoming = buildPage(page);
    placePages(0);
    m_slide.start();
}

void CategoryPages::settle()
{
    if (m_slide.state() != QAbstractAnimation::Running)
        return;
    // Jumping to the end makes the animation finish and run its finished handler, which swaps the
    // pages.
    m_slide.setCurrentTime(m_slide.duration()); // runs finished()
    // The stop covers the case where the animation still reports running after the jump.
    if (m_slide.state() == QAbstractAnimation::Running)
        m_slide.stop();
}

void CategoryPages::refresh()
{
    // Cards switch to the compact size when the window is under 600 px wide.
    const bool compact = m_state._windowWidth < 600;
    const int pages = m_state._categoryPageCount();
    // The target is clamped to the pages that exist; with no categories, pages is 0 and the target
    // becomes 0.
    const int target = std::clamp(m_state._categoryPageController.page, 0, std::max(0, pages - 1));
    const bool sliding = m_slide.state() == QAbstractAnimation::Running;

    // The slice comparison is skipped while sliding, because m_currentCategories then still holds
    // the outgoing page and would trigger a needless rebuild.
    if (compact != m_compact || (!sliding && pageCategories(m_shownPage) != m_currentCategories)) {
        // Different categories (or card sizes) on the page shown: build it again, no slide.
        if (sliding)
            settle();
        m_compact = compact;
        if (m_current) {
            m_current->hide();
            m_current->deleteLater();
        }
        // On the first build, m_shownPage is −1 and takes the target; afterwards it is kept but
        // clamped, so losing categories pulls it back to the last page.
        m_shownPage = std::clamp(m_shownPage < 0 ? target : m_shownPage, 0, std::max(0, pages - 1));
        m_currentCategories = pageCategories(m_shownPage);
        m_current = buildPage(m_shownPage);
    }
    if (target != m_shownPage) {
        // The target already equals the state's settled page, so this is no page turn, and the
        // page is swapped in place.
        if (target == m_state._categoryPage) {
            // Put back without a slide (the till was reset).
            settle();
            if (m_current) {
                m_current->hide();
                m_current->deleteLater();
            }
            m_shownPage = target;
            m_currentCategories = pageCategories(target);
            m_current = buildPage(target);
        } else {
            slideTo(target);
        }
    }

    m_bar->setVisible(pages > 1);
    // The dots and arrows follow the state's settled page, not the target.
    m_dots->setPages(pages, m_state._categoryPage);
    m_prev->setEnabled(m_state._categoryPage > 0);
    m_next->setEnabled(m_state._categoryPage < pages - 1);
    // Geometry is applied again by hand, because the bar's visibility may have changed without a
    // resize.
    resizeEvent(nullptr);
}

void CategoryPages::resizeEvent(QResizeEvent *)
{
    // isVisibleTo(this) counts the bar even before this widget itself is shown.
    const int barH = m_bar->isVisibleTo(this) ? kBarHeight : 0;
    m_area->setGeometry(0, 0, width(), std::max(0, height() - barH));
    m_bar->setGeometry(0, height() - barH, width(), barH);
    // A resize during a slide keeps both pages at the animation's current progress.
    placePages(m_slide.state() == QAbstractAnimation::Running ? m_slide.currentValue().toReal() : 0);
}

void CategoryPages::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_pressAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void CategoryPages::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed) {
        const int dx = event->position().toPoint().x() - m_pressAt.x();
        // For example, a press at x 300 and a release at 220 give dx −80, which turns to the next
        // page. A drag under 60 px either way does nothing.
        if (dx <= -kSwipeMin)
            m_state._goToNextCategoryPage();
        else if (dx >= kSwipeMin)
            m_state._goToPreviousCategoryPage();
    }
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace mirevo
