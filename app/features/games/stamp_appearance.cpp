/*
 * Turns a partner's stamp settings into slot layouts and paints the slots, either as glyphs of the
 * bundled icon font or as images fetched from addresses. arrangement() picks the layout and slot
 * size. StampSlots stores the result in setInput, and place() turns it into circle rectangles used
 * both for height-for-width and for painting. Icon slots go through iconGlyphs and
 * paintStampGlyph. Image slots ask the shared StampImages, whose first status() call for an
 * address starts a fetch and whose settled signal makes every image-using StampSlots repaint.
 * clearForTesting raises an epoch so that fetches started earlier are dropped.
 */
#include "features/games/stamp_appearance.h"

#include "core/services/http_client.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"
#include "core/utils/log.h"
#include "core/utils/url_rules.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mirevo {

namespace stamp_appearance {

namespace {

// name is lower case with underscores, the form iconGlyphs reduces its input to before comparing.
struct IconEntry
{
    const char *name;
    StampGlyphs glyphs;
};

// Code points of the stamp icon font, which draws every glyph in a filled form ("name") and
// an outline form ("name-outline"). The font has no "coffee": its cup is "cafe"; "circle" is
// its "ellipse".
constexpr IconEntry kIconTable[] = {
    {"coffee", {0xf1c9, 0xf1ca}},         {"cafe", {0xf1c9, 0xf1ca}},
    {"star", {0xf595, 0xf599}},           {"heart", {0xf36a, 0xf377}},
    {"gift", {0xf337, 0xf338}},           {"bag", {0xf157, 0xf161}},
    {"cart", {0xf202, 0xf203}},           {"restaurant", {0xf535, 0xf536}},
    {"home", {0xf382, 0xf383}},           {"car", {0xf1e1, 0xf1e2}},
    {"airplane", {0xf109, 0xf10a}},       {"trophy", {0xf601, 0xf602}},
    {"medal", {0xf445, 0xf446}},          {"pizza", {0xf4c0, 0xf4c1}},
    {"wine", {0xf634, 0xf635}},           {"beer", {0xf193, 0xf194}},
    {"ice_cream", {0xf388, 0xf389}},      {"fast_food", {0xf2ef, 0xf2f0}},
    {"basket", {0xf17b, 0xf17c}},         {"storefront", {0xf5a7, 0xf5a8}},
    {"pricetag", {0xf4ea, 0xf4eb}},       {"card", {0xf1e7, 0xf1e8}},
    {"wallet", {0xf625, 0xf626}},         {"ribbon", {0xf544, 0xf545}},
    {"circle", {0xf2cb, 0xf2cc}},         {"square", {0xf592, 0xf593}},
    {"triangle", {0xf5fe, 0xf5ff}},       {"diamond", {0xf2a1, 0xf2a2}},
    {"train", {0xf5ec, 0xf5ed}},          {"bicycle", {0xf196, 0xf197}},
    {"boat", {0xf19c, 0xf19d}},           {"leaf", {0xf3b2, 0xf3b3}},
    {"flower", {0xf322, 0xf323}},         {"sunny", {0xf5ad, 0xf5ae}},
    {"moon", {0xf460, 0xf461}},           {"umbrella", {0xf607, 0xf608}},
    {"musical_note", {0xf466, 0xf467}},   {"film", {0xf2fe, 0xf2ff}},
    {"camera", {0xf1db, 0xf1dc}},         {"game_controller", {0xf334, 0xf335}},
    {"fitness", {0xf30d, 0xf30e}},        {"medical", {0xf448, 0xf449}},
    {"pulse", {0xf4f6, 0xf4f7}},          {"barbell", {0xf172, 0xf173}},
    {"shirt", {0xf580, 0xf581}},          {"footsteps", {0xf32e, 0xf32f}},
    {"eyedrop", {0xf2ec, 0xf2ed}},        {"phone_portrait", {0xf4b4, 0xf4b5}},
    {"laptop", {0xf3ac, 0xf3ad}},         {"desktop", {0xf29e, 0xf29f}},
    {"watch", {0xf62b, 0xf62c}},          {"hammer", {0xf358, 0xf359}},
    {"construct", {0xf286, 0xf287}},      {"bed", {0xf190, 0xf191}},
    {"library", {0xf3b5, 0xf3b6}},
};

// checkmark-circle and its outline: a stamp that reads as "done" whatever name the partner
// typed.
constexpr StampGlyphs kDefault{0xf21e, 0xf21f};

// Returns the fallback whenever jsonIntLoose yields no value; for example, a missing "rows" gives
// 2.
qint64 intOr(const Json &value, qint64 fallback)
{
    const auto v = jsonIntLoose(value);
    return v ? *v : fallback;
}

} // namespace

// Example: a grid of 3 rows and 4 columns in a 1280-wide window gives (1280 − 64) / 4 − 16 = 288,
// clamped to 80, and maxSlots 12. In a 400-wide window with 10 columns it gives 33.6 − 16 = 17.6,
// raised to 40.
StampArrangement arrangement(const Json &settings, qint64 required, double windowWidth)
{
    StampArrangement a;
    // A missing or non-string "layout" reads as horizontal.
    const QString layout = jsonAt(settings, "layout").is_string() ? jsonText(jsonAt(settings, "layout")) : QStringLiteral("horizontal");
    const qint64 rows = intOr(jsonAt(settings, "rows"), 2);
    const qint64 columns = intOr(jsonAt(settings, "columns"), 4);
    // A "grid" with zero or negative rows or columns is not rejected; it falls through to the
    // horizontal case.
    if (layout == u"grid" && rows > 0 && columns > 0) {
        a.layout = StampLayout::grid;
        // Columns are capped before the size is worked out, so the slot size and maxSlots use the
        // same count.
        a.columns = int(std::min<qint64>(columns, kMaxColumns));
        a.slotSize = std::clamp((windowWidth - 64) / double(a.columns) - 16, 40.0, 80.0);
        a.maxSlots = int(std::min<qint64>(rows, kMaxRows)) * a.columns;
        return a;
    }
    if (layout == u"vertical") {
        a.layout = StampLayout::vertical;
        a.slotSize = 64;
        return a;
    }
    // The size is worked out for between 1 and 5 slots per row: 3 slots in a 1280 window give 1216
    // / 3 − 16 ≈ 389, clamped to 72. A card needing 20 slots is sized as if it needed 5.
    const double n = double(std::clamp<qint64>(required, 1, 5));
    a.layout = StampLayout::horizontal;
    a.slotSize = std::clamp((windowWidth - 64) / n - 16, 48.0, 72.0);
    return a;
}

// A linear search of the table that returns the first matching name. An empty or unknown name gets
// kDefault.
StampGlyphs iconGlyphs(const QString &name)
{
    QString key = name.toLower();
    key.replace(u'-', u'_');
    for (const IconEntry &e : kIconTable)
        if (key == QLatin1String(e.name))
            return e.glyphs;
    return kDefault;
}

char32_t _getStampIconData(const QString &name, bool filled)
{
    const StampGlyphs g = iconGlyphs(name);
    return filled ? g.filled : g.outline;
}

StampGlyphs defaultGlyphs() { return kDefault; }

// Fonts are registered before the family is named, so the bundled family can be resolved. The
// pixel size is at least 1, so a zero or negative box still gives a valid font.
QFont glyphFont(int pixelSize)
{
    AppFonts::registerBundledFonts();
    QFont font(QString::fromLatin1(kIconFamily));
    font.setPixelSize(std::max(1, pixelSize));
    font.setStyleStrategy(QFont::NoFontMerging); // a missing glyph must not come from another font
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The font's pixel size is the box's smaller side, and the glyph is drawn as a one-character
// string. save and restore give the caller back its font and pen.
void paintStampGlyph(QPainter &painter, const QRectF &box, const QString &iconName, bool filled, const QColor &color)
{
    const char32_t glyph = _getStampIconData(iconName, filled);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(glyphFont(int(std::min(box.width(), box.height()))));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter.restore();
}

// Lists both "coffee" and "cafe", even though they share a glyph pair.
QStringList iconNames()
{
    QStringList names;
    for (const IconEntry &e : kIconTable)
        names << QLatin1String(e.name);
    return names;
}

// Example: "#112233" becomes "FF112233", an opaque colour, while "#80112233" keeps 0x80 as its
// alpha. Every '#' is removed, not only a leading one. Five or seven digits, or any non-hex
// character, give none.
std::optional<QColor> _parseColorString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString hex = text;
    hex.remove(u'#');
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return std::nullopt;
    for (QChar c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return std::nullopt;
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

// Any JSON value other than a string, such as a number or null, gives none.
std::optional<QColor> _parseColorString(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return _parseColorString(QString::fromStdString(value.get<std::string>()));
}

// The image is first converted to non-premultiplied ARGB32, so the weights apply to plain channel
// values. Pure red (255, 0, 0) gives 0.2126 × 255 ≈ 54.
QImage greyscale(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            const int l = std::clamp(int(std::lround(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c))), 0, 255);
            line[x] = qRgba(l, l, l, qAlpha(c));
        }
    }
    return out;
}

} // namespace stamp_appearance

// ---- slot images ----

StampImages &StampImages::instance()
{
    static StampImages *images = new StampImages; // kept for the run
    return *images;
}

// A stored status is returned as it is, so a failed address is not asked for again until
// clearForTesting.
StampImages::Status StampImages::status(const QString &url)
{
    if (auto it = m_status.constFind(url); it != m_status.constEnd())
        return *it;
    // An address that url_rules does not accept as a web address fails at once, with no request
    // made.
    if (!url_rules::isWebAddress(url)) {
        m_status.insert(url, Status::failed);
        return Status::failed;
    }
    // loading is recorded before the fetch starts, so further asks during the fetch return early
    // instead of starting a second request.
    m_status.insert(url, Status::loading);
    load(url);
    return Status::loading;
}

QCoro::Task<void> StampImages::load(QString url)
{
    // One bare client for the images (absolute addresses, no backend headers): the run's
    // time rule and answer size limit hold for them as for every other request.
    if (!m_http)
        m_http = HttpClient::create(HttpClient::Options{});
    // The local copy of the shared pointer keeps the client alive across the await.
    const std::shared_ptr<HttpClient> http = m_http;
    QPointer<StampImages> self(this);
    // The epoch is captured now and compared after the await.
    const quint64 epoch = m_epoch;
    HttpRequest request;
    request.path = url;
    QImage image;
    try {
        const HttpResponse answer = co_await http->send(std::move(request));
        // A body that does not decode as an image leaves the image null, and the address is then
        // marked failed below.
        image.loadFromData(answer.raw);
    } catch (...) {
        // The slot shows the stamp icon instead; nothing else depends on it.
        logCaught(lcUi, "a stamp image could not be loaded");
    }
    // A result is dropped if the singleton is gone, or if clearForTesting ran while the fetch was
    // pending.
    if (!self || epoch != m_epoch)
        co_return;
    if (image.isNull()) {
        m_status.insert(url, Status::failed);
    } else {
        m_images.insert(url, image);
        m_status.insert(url, Status::ready);
    }
    // Emitted for both ready and failed, so slots waiting on the address repaint either with the
    // image or with the icon fallback.
    emit settled(url);
}

// Raising the epoch before clearing the maps keeps fetches still pending from filling the maps
// again.
void StampImages::clearForTesting()
{
    ++m_epoch;
    m_status.clear();
    m_images.clear();
}

// ---- the slots ----

StampSlots::StampSlots(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("stampSlots"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets a layout give the slots the height that place() computes for their
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Every settled signal, whatever its address, repaints a widget that uses images. Widgets that
    // use icons ignore it.
    connect(&StampImages::instance(), &StampImages::settled, this, [this] {
        if (usesImages())
            update();
    });
}

// The arrangement is worked out only here, so a change to the settings takes effect through a new
// setInput call. updateGeometry makes the layout ask heightForWidth again.
void StampSlots::setInput(Input input)
{
    m_input = std::move(input);
    m_arrangement = stamp_appearance::arrangement(m_input.settings, m_input.required, m_input.windowWidth);
    updateGeometry();
    update();
}

// Example: required 30 in a 2 × 4 grid draws 8 slots. A negative required draws none, and any
// required value is capped at kMaxSlots (100).
int StampSlots::slotCount() const
{
    const qint64 n = std::clamp<qint64>(m_input.required, 0, stamp_appearance::kMaxSlots);
    if (m_arrangement.maxSlots >= 0)
        return int(std::min<qint64>(n, m_arrangement.maxSlots));
    return int(n);
}

// Custom images are used only when the icon type is "custom" and a common image address is given
// as a string.
bool StampSlots::usesImages() const
{
    const Json &s = m_input.settings;
    return jsonAt(s, "stamp_icon_type") == "custom" && jsonAt(s, "stamp_custom_image").is_string();
}

// Each cell is the slot size plus kSlotMargin on both sides, and each row is centred. For a
// horizontal layout at width 360 with slot size 64, cell = 76 and gap = 16, so (376) / (92) gives
// 4 per row. Ten slots then form rows of 4, 4 and 2 with height 3 × 76 + 2 × 16 = 260, and the
// first row starts at x = (360 − 352) / 2 = 4.
QList<QRectF> StampSlots::place(int width, int *height) const
{
    QList<QRectF> rects;
    const int n = slotCount();
    double cell = m_arrangement.slotSize + 2 * stamp_appearance::kSlotMargin;
    double y = 0;
    // The lambda captures cell by reference, so the grid's shrunken cell below also applies to the
    // rectangles it adds.
    auto row = [&](int count, double gap) {
        const double rowWidth = count * cell + std::max(0, count - 1) * gap;
        double x = (width - rowWidth) / 2;
        for (int i = 0; i < count; ++i) {
            rects << QRectF(x, y, cell, cell).adjusted(stamp_appearance::kSlotMargin, stamp_appearance::kSlotMargin,
                                                        -stamp_appearance::kSlotMargin, -stamp_appearance::kSlotMargin);
            x += cell + gap;
        }
    };
    switch (m_arrangement.layout) {
    case StampLayout::vertical:
        for (int i = 0; i < n; ++i) {
            row(1, 0);
            y += cell;
        }
        break;
    case StampLayout::grid: {
        // At least one column, so the division and the row step below never use zero.
        const int columns = std::max(1, m_arrangement.columns);
        // A grid wider than the sheet is drawn smaller rather than cut off.
        if (width > 0 && columns * cell > width)
            cell = double(width) / columns;
        for (int done = 0; done < n; done += columns) {
            row(std::min(columns, n - done), 0);
            y += cell;
        }
        break;
    }
    case StampLayout::horizontal: {
        const double gap = stamp_appearance::kWrapSpacing;
        // At least one slot per row, even when the width is smaller than one cell.
        const int perRow = std::max(1, int(std::floor((width + gap) / (cell + gap))));
        for (int done = 0; done < n; done += perRow) {
            if (done)
                y += gap;
            row(std::min(perRow, n - done), gap);
            y += cell;
        }
        break;
    }
    }
    // The height is rounded up so the last row is never cut off by a fraction of a pixel.
    if (height)
        *height = int(std::ceil(y));
    return rects;
}

QList<QRectF> StampSlots::slotRects(int width) const { return place(width, nullptr); }

int StampSlots::heightForWidth(int width) const
{
    int h = 0;
    place(width, &h);
    return h;
}

QSize StampSlots::sizeHint() const
{
    // Before the widget has a width, 360 is used as a working width.
    const int w = width() > 0 ? width() : 360;
    return {w, heightForWidth(w)};
}

void StampSlots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QList<QRectF> rects = slotRects(width());
    const bool images = usesImages();
    for (int i = 0; i < rects.size(); ++i) {
        // The first current slots are filled. A current at or above the count fills all of them,
        // and a negative one fills none.
        const bool filled = i < m_input.current;
        if (images)
            paintImageSlot(p, rects[i], filled);
        else
            paintIconSlot(p, rects[i], filled);
    }
}

void StampSlots::paintIconSlot(QPainter &p, const QRectF &circle, bool filled) const
{
    p.setPen(QPen(filled ? AppColors::stampFilledBorder() : AppColors::stampEmptyBorder(), 1));
    p.setBrush(filled ? AppColors::withAlpha(AppColors::stampFilledFill(), 0.3) : AppColors::white(128));
    // The half-pixel inset keeps the 1-pixel pen inside the slot's rectangle.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    // The glyph box is half the circle's diameter and centred in it.
    const double glyph = circle.width() / 2;
    const QRectF box(circle.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
    stamp_appearance::paintStampGlyph(p, box, m_input.iconName, filled,
                                      filled ? AppColors::primaryFixed() : AppColors::stampEmptyGlyph());
}

void StampSlots::paintImageSlot(QPainter &p, const QRectF &circle, bool filled)
{
    const Json &s = m_input.settings;
    // A slot's own filled or empty image wins over the common custom image.
    const Json &own = jsonAt(s, filled ? "filled_slot_image" : "empty_slot_image");
    const QString url = jsonText(own.is_string() ? own : jsonAt(s, "stamp_custom_image"));
    StampImages &images = StampImages::instance();
    // This call can start the fetch, whose settled signal later repaints this widget.
    const StampImages::Status status = images.status(url);

    // The slot's content, drawn apart so an empty slot can be greyed as a whole.
    const qreal dpr = devicePixelRatioF();
    // The content is sized in device pixels, so images stay sharp on high-DPI screens.
    QImage content(QSize(int(std::ceil(circle.width() * dpr)), int(std::ceil(circle.height() * dpr))),
                   QImage::Format_ARGB32_Premultiplied);
    content.setDevicePixelRatio(dpr);
    content.fill(Qt::transparent);
    {
        QPainter c(&content);
        c.setRenderHint(QPainter::Antialiasing);
        c.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF local(QPointF(0, 0), circle.size());
        QPainterPath clip;
        clip.addEllipse(local);
        // Everything drawn into the content is clipped to the circle.
        c.setClipPath(clip);
        if (status == StampImages::Status::ready) {
            const QImage image = images.image(url);
            // The image is fitted inside 70 % of the circle, keeping its aspect ratio.
            const QSizeF box = local.size() * 0.7;
            QSizeF fit = QSizeF(image.size()).scaled(box, Qt::KeepAspectRatio);
            c.drawImage(QRectF(local.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), image);
        } else if (status == StampImages::Status::failed) {
            const double glyph = local.width() / 2;
            const QRectF box(local.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
            stamp_appearance::paintStampGlyph(c, box, m_input.iconName, filled,
                                              filled ? AppColors::primaryFixed() : AppColors::stampEmptyGlyph());
        } else {
            // Loading: a faint ring keeps the slot's place.
            c.setPen(QPen(AppColors::stampEmptyGlyph(), 1));
            c.setBrush(Qt::NoBrush);
            c.drawEllipse(local.adjusted(1, 1, -1, -1));
        }
    }
    if (filled) {
        p.drawImage(circle.topLeft(), content);
        return;
    }
    // An empty slot is drawn as a greyed, 25 % opaque copy of its content, with a dot 30 % of the
    // diameter across on top.
    p.save();
    p.setOpacity(0.25);
    QImage grey = stamp_appearance::greyscale(content);
    // The grey copy is given the content's ratio so it is drawn at the same logical size.
    grey.setDevicePixelRatio(dpr);
    p.drawImage(circle.topLeft(), grey);
    p.restore();
    const double dot = circle.width() * 0.3;
    p.setPen(QPen(AppColors::stampEmptyGlyph(), 1));
    p.setBrush(AppColors::withAlpha(AppColors::stampEmptyBorder(), 0.6));
    p.drawEllipse(QRectF(circle.center() - QPointF(dot / 2, dot / 2), QSizeF(dot, dot)));
}

} // namespace mirevo
