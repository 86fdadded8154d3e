#include "shared/widgets/adaptive_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/responsive_utils.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <qdrawutil.h>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <algorithm>
#include <memory>

namespace mirevo {

namespace {

// The card under the content: paints its fill and clips the content to its rounded shape.
class SheetCard : public QWidget
{
public:
    SheetCard(QWidget *parent, QColor color, int radius, bool bottomOnlyTop, bool dragHandle)
        : QWidget(parent)
        , m_color(color)
        , m_radius(radius)
        , m_topOnly(bottomOnlyTop)
        , m_dragHandle(dragHandle)
    {
        setObjectName(QStringLiteral("adaptiveSheetCard"));
        // An opaque card hides what lies beneath it from the repaint: an update inside it
        // (a key in a field, rows coming in) repaints neither the scrim nor the sheets and
        // page under it.
        // A rounded one is opaque once its mask cuts the corners.
        setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255 && radius <= 0);
    }

    QPainterPath shape() const
    {
        QPainterPath path;
        const QRectF r = rect();
        if (m_topOnly) {
            // Only the top corners are rounded; the bottom edge sits on the window's edge.
            path.addRoundedRect(r.adjusted(0, 0, 0, m_radius), m_radius, m_radius);
            QPainterPath clip;
            clip.addRect(r);
            return path.intersected(clip);
        }
        path.addRoundedRect(r, m_radius, m_radius);
        return path;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_radius > 0) {
            setMask(QRegion(shape().toFillPolygon().toPolygon()));
            setAttribute(Qt::WA_OpaquePaintEvent, m_color.alpha() == 255);
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            p.fillRect(rect(), m_color); // every pixel, as promised; the mask cuts the corners
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape(), m_color);
        }
        p.setRenderHint(QPainter::Antialiasing);
        if (m_dragHandle) {
            p.setBrush(wt::grayText());
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF((width() - 32) / 2.0, 22, 32, 4), 2, 2);
        }
    }

private:
    QColor m_color;
    int m_radius;
    bool m_topOnly;
    bool m_dragHandle;
};

// What the dialog's shadow covers around its card: 8 px beside it, 4 above, 12 below.
QRect shadowAround(const QRect &card)
{
    return card.adjusted(-8, -4, 8, 12);
}

} // namespace

AdaptiveSheet::AdaptiveSheet(QWidget *host, QWidget *content, const SheetOptions &options, const QWidget *context)
    : AdaptiveSheet(host, content ? ContentBuilder([content](QWidget *) { return content; }) : ContentBuilder(),
                    options, context)
{}

AdaptiveSheet::AdaptiveSheet(QWidget *host, const ContentBuilder &build, const SheetOptions &options,
                             const QWidget *context)
    : QWidget(host)
    , m_options(options)
    , m_context(context)
    , m_focusBefore(QApplication::focusWidget())
{
    const QSize hostSize = host->size();
    // The form is chosen once, at opening; later resizes keep it.
    // The till's layout from the width alone: desk gets the dialog form.
    if (options.form == SheetForm::adaptive)
        m_form = ResponsiveUtils::isDeskWidth(hostSize.width()) ? Form::dialog : Form::bottomSheet;
    else
        m_form = options.form == SheetForm::dialog ? Form::dialog : Form::bottomSheet;
    setObjectName(m_form == Form::dialog ? QStringLiteral("adaptiveSheetDialog")
                                         : QStringLiteral("adaptiveSheetBottom"));
    setFocusPolicy(Qt::StrongFocus);

    const bool transparentGiven = options.backgroundColor && options.backgroundColor->alpha() == 0;
    if (m_form == Form::dialog) {
        m_cardColor = (!options.backgroundColor || transparentGiven) ? wt::surface() : *options.backgroundColor;
        m_maxHeight = int(hostSize.height() * kMaxHeightShare);
    } else {
        m_cardColor = options.backgroundColor ? *options.backgroundColor : wt::surface();
    }
    const bool handle = m_form == Form::bottomSheet && options.showDragHandle.value_or(false);
    // A fixed dialog form is a plain dialog too (the refund choice).
    if (m_form == Form::bottomSheet)
        m_cardRadius = options.shapeRadius.value_or(28);
    else
        m_cardRadius = options.dialogRadius.value_or(options.plainDialog || options.form == SheetForm::dialog ? kDialogRadius
                                                                                                              : kRadius);
    m_card = new SheetCard(this, m_cardColor, m_cardRadius, m_form == Form::bottomSheet, handle);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, handle ? 48 : 0, 0, 0);
    QWidget *content = build ? build(m_card) : nullptr;
    m_content = content;
    if (content) {
        layout->addWidget(content);
        content->installEventFilter(this);
        // A content whose size hint changed (updateGeometry) says so to the card.
        m_card->installEventFilter(this);
    }
    layoutCard(hostSize);
    if (auto *overlay = qobject_cast<OverlayHost *>(host)) {
        connect(overlay, &OverlayHost::resized, this, &AdaptiveSheet::layoutCard);
        // A sheet belongs to its page: when another page comes to the front (a lock, a new
        // route) or the page goes, the sheet goes with it and keeps no keyboard focus.
        m_ownerPage = overlay->pageOf(context ? context : host);
        if (m_ownerPage) {
            connect(overlay, &OverlayHost::shownPageChanged, this, [this](QWidget *page) {
                if (m_closed)
                    return;
                if (page == m_ownerPage) {
                    // Back on its page: a sheet that waited under another one is shown again.
                    if (m_waitsUnderPage) {
                        m_waitsUnderPage = false;
                        show();
                        if (auto *host = qobject_cast<OverlayHost *>(parentWidget()))
                            host->restack();
                        if (m_content && m_content->focusPolicy() != Qt::NoFocus)
                            m_content->setFocus(Qt::OtherFocusReason);
                        else
                            setFocus(Qt::OtherFocusReason);
                    }
                    return;
                }
                // A sheet that may not be dismissed (a payment being sent) is not taken away
                // by a page either, nor a notice that must be read: each waits hidden until
                // its page is back.
                if (!m_dismissable || m_options.waitsForItsPage) {
                    waitForItsPage();
                    return;
                }
                finish(std::nullopt);
            });
            // Once the page is wholly gone: its members are destroyed before it says so, and
            // what it connected to the sheet's end (or awaits from it) must not run on them.
            connect(m_ownerPage, &QObject::destroyed, this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        }
    }
}

AdaptiveSheet::~AdaptiveSheet()
{
    // A sheet torn down with its window still completes its awaiting caller.
    if (!m_closed) {
        m_closed = true;
        emit finished(std::nullopt);
        if (m_outcome)
            emit m_outcome->done(std::nullopt);
    }
}

void AdaptiveSheet::layoutCard(QSize hostSize)
{
    setGeometry(QRect(QPoint(0, 0), hostSize));
    const QRect was = m_card->geometry();
    // A minimum size the content sets on itself counts too: a card narrower than that would
    // clip the content's right-hand side (its buttons ran into the card's edge).
    const QSize hint = m_content
        ? m_content->sizeHint().expandedTo(m_content->minimumSizeHint()).expandedTo(m_content->minimumSize())
        : QSize(0, 0);
    if (m_form == Form::dialog) {
        const int maxW = std::min(kMaxWidth, hostSize.width()) - 2 * kMargin;
        const int maxH = m_maxHeight - 2 * kMargin;
        const int w = m_options.dialogWidth ? std::clamp(*m_options.dialogWidth, 0, std::max(0, hostSize.width() - 2 * kMargin))
                                            : std::clamp(hint.width(), std::min(280, maxW), maxW);
        int h = hint.height();
        if (m_content && m_content->hasHeightForWidth())
            h = m_content->heightForWidth(w);
        h = std::clamp(h, 0, std::max(0, maxH));
        m_card->setGeometry((hostSize.width() - w) / 2, (hostSize.height() - h) / 2, w, h);
    } else {
        const int topInset = qobject_cast<OverlayHost *>(parentWidget())
                                 ? qobject_cast<OverlayHost *>(parentWidget())->topInset()
                                 : 0;
        const int maxH = m_options.isScrollControlled ? hostSize.height() - topInset : hostSize.height() * 9 / 16;
        const int w = hostSize.width();
        int h = hint.height();
        if (m_content && m_content->hasHeightForWidth())
            h = m_content->heightForWidth(w);
        const bool handle = m_options.showDragHandle.value_or(false);
        h = std::clamp(h + (handle ? 48 : 0), 0, maxH);
        m_card->setGeometry(0, hostSize.height() - h, w, h);
    }
    // Qt repaints only the card's old place when it moves or changes size; the shadow beside
    // it is this sheet's own paint, and would stay where the card was (a ghost frame around a
    // card that shrank) or be missing where it now reaches.
    const QRect now = m_card->geometry();
    if (m_form == Form::dialog && now != was && isVisible())
        update(QRegion(shadowAround(was).united(shadowAround(now))).subtracted(QRegion(now)));
}

bool AdaptiveSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The content showed or hid a part, or its size hint changed: the card follows, or its
    // rows would be pressed together into the old height (or scroll in it while there is room).
    if ((watched == m_content || watched == m_card) && event->type() == QEvent::LayoutRequest && parentWidget())
        layoutCard(parentWidget()->size());
    return QWidget::eventFilter(watched, event);
}

void AdaptiveSheet::relayout()
{
    if (parentWidget())
        layoutCard(parentWidget()->size());
}

AdaptiveSheet *AdaptiveSheet::of(QWidget *inside)
{
    for (QWidget *w = inside; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<AdaptiveSheet *>(w))
            return sheet;
    return nullptr;
}

bool AdaptiveSheet::close(QWidget *inside, std::optional<QVariant> value)
{
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<AdaptiveSheet *>(w)) {
            sheet->finish(std::move(value));
            return true;
        }
    }
    return false;
}

void AdaptiveSheet::waitForItsPage()
{
    m_waitsUnderPage = true;
    hide();
}

void AdaptiveSheet::finish(std::optional<QVariant> value)
{
    if (m_closed)
        return;
    m_closed = true;
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = !focus || focus == this || isAncestorOf(focus);
    hide();
    // The keyboard goes back where it was before the sheet opened, when that is still on
    // screen; Qt would otherwise hand it to the next widget in the chain, which may be a
    // header button that Enter presses.
    if (hadFocus && m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    emit finished(value);
    if (m_outcome)
        emit m_outcome->done(std::move(value));
    if (auto *overlay = qobject_cast<OverlayHost *>(parentWidget()))
        emit overlay->sheetClosed();
    deleteLater();
}

void AdaptiveSheet::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), AppColors::scrim());
    if (m_form == Form::dialog) {
        // Elevation shadow under the card: eight soft rings, from 8 px around it to 12 px below.
        const QRect around = shadowAround(m_card->geometry());
        if (!around.intersects(event->rect()))
            return;
        // Drawn once per corner radius for the smallest card and stretched along the straight
        // edges: every ring's curve lies within 8 + the radius of the shadow's edge, so it looks
        // the same at any size, and opening a dialog costs no shadow drawing.
        const int corner = 8 + m_cardRadius;
        const qreal dpr = devicePixelRatioF();
        // Kept for the run: they outlive the application object.
        static auto &shadows = *new QHash<int, QPixmap>;
        QPixmap &shadow = shadows[m_cardRadius];
        if (shadow.isNull() || shadow.devicePixelRatio() != dpr) {
            const int side = 2 * corner + 1;
            shadow = QPixmap((QSizeF(side, side) * dpr).toSize());
            shadow.setDevicePixelRatio(dpr);
            shadow.fill(Qt::transparent);
            QPainter s(&shadow);
            s.setRenderHint(QPainter::Antialiasing);
            s.setPen(Qt::NoPen);
            s.setBrush(AppColors::black(10));
            const QRectF r(8, 8, side - 16, side - 16); // the card, 4 px below the shadow's top
            for (int i = 1; i <= 8; ++i)
                s.drawRoundedRect(r.adjusted(-i, -i, i, i), m_cardRadius + i, m_cardRadius + i);
        }
        if (around.width() > 2 * corner && around.height() > 2 * corner)
            qDrawBorderPixmap(&p, around, QMargins(corner, corner, corner, corner), shadow);
    }
}

void AdaptiveSheet::mousePressEvent(QMouseEvent *event)
{
    // A press on the scrim (outside the card) dismisses without a value.
    if (m_dismissable && !m_card->geometry().contains(event->position().toPoint()))
        finish(std::nullopt);
    event->accept();
}

void AdaptiveSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissable)
            finish(std::nullopt);
        event->accept();
        return;
    }
    // Keys stay inside the modal sheet; the page below must not see them.
    event->accept();
}

namespace adaptive_sheet {

AdaptiveSheet *openAdaptiveSheet(QWidget *context, QWidget *content, const SheetOptions &options)
{
    if (!OverlayHost::of(context)) {
        delete content;
        return nullptr;
    }
    return openAdaptiveSheet(
        context, content ? ContentBuilder([content](QWidget *) { return content; }) : ContentBuilder(), options);
}

AdaptiveSheet *openAdaptiveSheet(QWidget *context, const ContentBuilder &build, const SheetOptions &options)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return nullptr;
    auto *sheet = new AdaptiveSheet(host, build, options, context);
    QWidget *content = sheet->content();
    host->add(sheet, OverlayHost::Layer::sheet);
    // Opened from a page that is no longer in front (a timer of a page a lock replaced):
    // the sheet has no page to lie on.
    if (sheet->ownerPage() && host->shownPage() && sheet->ownerPage() != host->shownPage()) {
        if (options.waitsForItsPage)
            sheet->waitForItsPage();
        else
            sheet->finish(std::nullopt);
        return sheet;
    }
    // Content that reads the keyboard itself gets it; content that already placed the focus
    // inside (a field) keeps it; otherwise the sheet holds it, so that Esc works.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !sheet->isAncestorOf(focus)) {
        if (content && content->focusPolicy() != Qt::NoFocus)
            content->setFocus(Qt::OtherFocusReason);
        else
            sheet->setFocus(Qt::OtherFocusReason);
    }
    return sheet;
}

namespace {

QCoro::Task<std::optional<QVariant>> outcomeOf(AdaptiveSheet *sheet)
{
    if (!sheet || sheet->isClosed())
        co_return std::nullopt;
    auto outcome = std::make_unique<SheetOutcome>();
    sheet->setOutcome(outcome.get());
    std::optional<QVariant> result = co_await qCoro(outcome.get(), &SheetOutcome::done);
    co_return result;
}

} // namespace

QCoro::Task<std::optional<QVariant>> showAdaptiveSheet(QWidget *context, std::function<QWidget *()> builder,
                                                       SheetOptions options)
{
    return outcomeOf(openAdaptiveSheet(context, builder ? builder() : nullptr, options));
}

QCoro::Task<std::optional<QVariant>> showAdaptiveSheet(QWidget *context, ContentBuilder builder, SheetOptions options)
{
    return outcomeOf(openAdaptiveSheet(context, builder, options));
}

} // namespace adaptive_sheet

} // namespace mirevo
