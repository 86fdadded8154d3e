#include "features/games/stamp_appearance.h"

#include "core/theme/app_colors.h"
#include "core/theme/material_icon.h"

#include <QFontMetricsF>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mirevo {

namespace stamp_appearance {

namespace {

struct IconEntry
{
    const char *name;
    StampGlyphs glyphs;
};

// Material Icons code points. The font has outline forms for only a few of these (star,
// heart, circle, square); the other empty slots trace the filled glyph's contour.
constexpr IconEntry kIconTable[] = {
    {"coffee", {0xe541, 0xe541}},         {"cafe", {0xe541, 0xe541}},
    {"star", {0xe838, 0xe83a}},           {"heart", {0xe87d, 0xe87e}},
    {"gift", {0xe8f6, 0xe8f6}},           {"bag", {0xf1cc, 0xf1cc}},
    {"cart", {0xe8cc, 0xe8cc}},           {"restaurant", {0xe56c, 0xe56c}},
    {"home", {0xe88a, 0xe88a}},           {"car", {0xe531, 0xe531}},
    {"airplane", {0xe539, 0xe539}},       {"trophy", {0xea23, 0xea23}},
    {"medal", {0xea3f, 0xea3f}},          {"pizza", {0xe552, 0xe552}},
    {"wine", {0xf1e8, 0xf1e8}},           {"beer", {0xf1f3, 0xf1f3}},
    {"ice_cream", {0xea69, 0xea69}},      {"fast_food", {0xe57a, 0xe57a}},
    {"basket", {0xe8cb, 0xe8cb}},         {"storefront", {0xea12, 0xea12}},
    {"pricetag", {0xe54e, 0xe54e}},       {"card", {0xe870, 0xe870}},
    {"wallet", {0xe850, 0xe850}},         {"ribbon", {0xe7af, 0xe7af}},
    {"circle", {0xef4a, 0xe836}},         {"square", {0xeb36, 0xe835}},
    {"triangle", {0xe86b, 0xe86b}},       {"diamond", {0xead5, 0xead5}},
    {"train", {0xe570, 0xe570}},          {"bicycle", {0xe52f, 0xe52f}},
    {"boat", {0xe532, 0xe532}},           {"leaf", {0xea35, 0xea35}},
    {"flower", {0xe545, 0xe545}},         {"sunny", {0xe430, 0xe430}},
    {"moon", {0xe51c, 0xe51c}},           {"umbrella", {0xf1ad, 0xf1ad}},
    {"musical_note", {0xe405, 0xe405}},   {"film", {0xe02c, 0xe02c}},
    {"camera", {0xe412, 0xe412}},         {"game_controller", {0xea28, 0xea28}},
    {"fitness", {0xeb43, 0xeb43}},        {"medical", {0xf109, 0xf109}},
    {"pulse", {0xeaa2, 0xeaa2}},          {"barbell", {0xeb43, 0xeb43}},
    {"shirt", {0xf19e, 0xf19e}},          {"footsteps", {0xe536, 0xe536}},
    {"eyedrop", {0xe3b8, 0xe3b8}},        {"phone_portrait", {0xe32c, 0xe32c}},
    {"laptop", {0xe31e, 0xe31e}},         {"desktop", {0xe30c, 0xe30c}},
    {"watch", {0xe334, 0xe334}},          {"hammer", {0xea59, 0xea59}},
    {"construct", {0xe869, 0xe869}},      {"bed", {0xefdf, 0xefdf}},
    {"library", {0xe54b, 0xe54b}},
};

// check_circle and its outline: a stamp that reads as "done" whatever the partner typed.
constexpr StampGlyphs kDefault{0xe86c, 0xe92d};

qint64 intOr(const Json &value, qint64 fallback)
{
    const auto v = jsonIntLoose(value);
    return v ? *v : fallback;
}

} // namespace

StampArrangement arrangement(const Json &settings, qint64 required, double windowWidth)
{
    StampArrangement a;
    const QString layout = jsonAt(settings, "layout").is_string() ? jsonText(jsonAt(settings, "layout")) : QStringLiteral("horizontal");
    const qint64 rows = intOr(jsonAt(settings, "rows"), 2);
    const qint64 columns = intOr(jsonAt(settings, "columns"), 4);
    if (layout == u"grid" && rows > 0 && columns > 0) {
        a.layout = StampLayout::grid;
        a.slotSize = std::clamp((windowWidth - 64) / double(columns) - 16, 40.0, 80.0);
        a.columns = int(std::min<qint64>(columns, 10'000));
        a.maxSlots = int(std::min<qint64>(rows * columns, 1'000'000));
        return a;
    }
    if (layout == u"vertical") {
        a.layout = StampLayout::vertical;
        a.slotSize = 64;
        return a;
    }
    const double n = double(std::clamp<qint64>(required, 1, 5));
    a.layout = StampLayout::horizontal;
    a.slotSize = std::clamp((windowWidth - 64) / n - 16, 48.0, 72.0);
    return a;
}

StampGlyphs iconGlyphs(const QString &name)
{
    QString key = name.toLower();
    key.replace(u'-', u'_');
    for (const IconEntry &e : kIconTable)
        if (key == QLatin1String(e.name))
            return e.glyphs;
    return kDefault;
}

char32_t stampIconData(const QString &name, bool filled)
{
    const StampGlyphs g = iconGlyphs(name);
    return filled ? g.filled : g.outline;
}

StampGlyphs defaultGlyphs() { return kDefault; }

void paintStampGlyph(QPainter &painter, const QRectF &box, const QString &iconName, bool filled, const QColor &color)
{
    const StampGlyphs g = iconGlyphs(iconName);
    if (filled || g.hasOutlineForm()) {
        MaterialIcon::paint(&painter, box, filled ? g.filled : g.outline, color);
        return;
    }
    // Placed as the filled glyph is drawn (centred by its advance and the font's line), so
    // a card's filled and empty slots line up.
    const QRect cell = box.toAlignedRect();
    const int side = std::min(cell.width(), cell.height());
    const QFont font = MaterialIcon::font(side);
    const QFontMetricsF fm(font);
    const QString text = MaterialIcon::glyphText(g.filled);
    const QPointF baseline(cell.left() + (cell.width() - fm.horizontalAdvance(text)) / 2,
                           cell.top() + (cell.height() - fm.height()) / 2 + fm.ascent());
    QPainterPath contour;
    contour.addText(baseline, font, text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One unit of the font's 24-unit grid: thin enough that the narrow gaps inside a glyph
    // (a burger's layers, a cup's handle) stay open.
    painter.setPen(QPen(color, std::max(1.0, side / 24.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(contour);
    painter.restore();
}

QStringList iconNames()
{
    QStringList names;
    for (const IconEntry &e : kIconTable)
        names << QLatin1String(e.name);
    return names;
}

std::optional<QColor> parseColorString(const QString &text)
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

std::optional<QColor> parseColorString(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return parseColorString(QString::fromStdString(value.get<std::string>()));
}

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

QNetworkAccessManager *StampImages::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

StampImages::Status StampImages::status(const QString &url)
{
    if (auto it = m_status.constFind(url); it != m_status.constEnd())
        return *it;
    const QUrl address(url);
    if (!address.isValid() || address.scheme().isEmpty()) {
        m_status.insert(url, Status::failed);
        return Status::failed;
    }
    m_status.insert(url, Status::loading);
    QNetworkReply *reply = network()->get(QNetworkRequest(address));
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        if (image.isNull()) {
            m_status.insert(url, Status::failed);
        } else {
            m_images.insert(url, image);
            m_status.insert(url, Status::ready);
        }
        emit settled(url);
    });
    return Status::loading;
}

void StampImages::clearForTesting()
{
    m_status.clear();
    m_images.clear();
}

// ---- the slots ----

StampSlots::StampSlots(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("stampSlots"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&StampImages::instance(), &StampImages::settled, this, [this] {
        if (usesImages())
            update();
    });
}

void StampSlots::setInput(Input input)
{
    m_input = std::move(input);
    m_arrangement = stamp_appearance::arrangement(m_input.settings, m_input.required, m_input.windowWidth);
    updateGeometry();
    update();
}

int StampSlots::slotCount() const
{
    const qint64 n = std::max<qint64>(0, m_input.required);
    if (m_arrangement.maxSlots >= 0)
        return int(std::min<qint64>(n, m_arrangement.maxSlots));
    return int(n);
}

bool StampSlots::usesImages() const
{
    const Json &s = m_input.settings;
    return jsonAt(s, "stamp_icon_type") == "custom" && jsonAt(s, "stamp_custom_image").is_string();
}

QList<QRectF> StampSlots::place(int width, int *height) const
{
    QList<QRectF> rects;
    const int n = slotCount();
    double cell = m_arrangement.slotSize + 2 * stamp_appearance::kSlotMargin;
    double y = 0;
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
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    const double glyph = circle.width() / 2;
    const QRectF box(circle.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
    stamp_appearance::paintStampGlyph(p, box, m_input.iconName, filled,
                                      filled ? AppColors::primaryFixed() : AppColors::stampEmptyGlyph());
}

void StampSlots::paintImageSlot(QPainter &p, const QRectF &circle, bool filled)
{
    const Json &s = m_input.settings;
    const Json &own = jsonAt(s, filled ? "filled_slot_image" : "empty_slot_image");
    const QString url = jsonText(own.is_string() ? own : jsonAt(s, "stamp_custom_image"));
    StampImages &images = StampImages::instance();
    const StampImages::Status status = images.status(url);

    // The slot's content, drawn apart so an empty slot can be greyed as a whole.
    const qreal dpr = devicePixelRatioF();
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
        c.setClipPath(clip);
        if (status == StampImages::Status::ready) {
            const QImage image = images.image(url);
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
    p.save();
    p.setOpacity(0.25);
    QImage grey = stamp_appearance::greyscale(content);
    grey.setDevicePixelRatio(dpr);
    p.drawImage(circle.topLeft(), grey);
    p.restore();
    const double dot = circle.width() * 0.3;
    p.setPen(QPen(AppColors::stampEmptyGlyph(), 1));
    p.setBrush(AppColors::withAlpha(AppColors::stampEmptyBorder(), 0.6));
    p.drawEllipse(QRectF(circle.center() - QPointF(dot / 2, dot / 2), QSizeF(dot, dot)));
}

} // namespace mirevo
