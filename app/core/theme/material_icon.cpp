/*
 * Turns glyphs of the bundled Material Icons font into pixmaps, QIcons and direct painting. A name
 * is looked up in a hash built once from the table below; glyphText falls back to the raw name, so
 * the font's ligatures can draw names the table lacks. Every path ends in GlyphEngine::paint,
 * which sets the icon font at the target's shorter side and draws the text centred. Pixmaps go
 * through scaledPixmap at a device pixel ratio from appDpr, while icons hand an engine to QIcon,
 * which repaints it at each requested size.
 */
#include "core/theme/material_icon.h"

#include "core/theme/app_fonts.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

struct IconEntry
{
    const char *name;
    char32_t codePoint;
};

// The icons this app draws (code points of the Material Icons font).
constexpr IconEntry kIcons[] = {
    {"account_circle", 0xe853},
    {"add", 0xe145},
    {"arrow_back", 0xe5c4},
    {"arrow_drop_down", 0xe5c5},
    {"arrow_forward", 0xe5c8},
    {"arrow_forward_ios", 0xe5e1},
    {"backspace", 0xe14a},
    {"badge", 0xea67},
    {"bar_chart", 0xe26b},
    {"block", 0xe14b},
    {"bluetooth", 0xe1a7},
    {"bluetooth_connected", 0xe1a8},
    {"bluetooth_disabled", 0xe1a9},
    {"bluetooth_searching", 0xe1aa},
    {"brightness_auto", 0xe1ab},
    {"cake", 0xe7e9},
    {"calendar_today", 0xe935},
    {"camera_alt", 0xe3b0},
    {"card_giftcard", 0xe8f6},
    {"casino", 0xeb40},
    {"category", 0xe574},
    {"check", 0xe5ca},
    {"check_circle", 0xe86c},
    {"chevron_left", 0xe5cb},
    {"chevron_right", 0xe5cc},
    {"clear_all", 0xe0b8},
    {"close", 0xe5cd},
    {"cloud", 0xe2bd},
    {"cloud_done", 0xe2bf},
    {"cloud_off", 0xe2c1},
    {"contactless", 0xea71},
    {"content_copy", 0xe14d},
    {"content_paste", 0xe14f},
    {"credit_card", 0xe870},
    {"dark_mode", 0xe51c},
    {"dashboard", 0xe871},
    {"delete", 0xe872},
    {"description", 0xe873},
    {"desktop_windows", 0xe30c},
    {"devices", 0xe1b1},
    {"dialpad", 0xe0bc},
    {"discount", 0xebc9},
    {"done", 0xe876},
    {"download", 0xf090},
    {"drag_handle", 0xe25d},
    {"draw", 0xe746},
    {"edit", 0xe3c9},
    {"email", 0xe0be},
    {"emoji_events", 0xea23},
    {"error", 0xe000},
    {"error_outline", 0xe001},
    {"euro", 0xea15},
    {"exit_to_app", 0xe879},
    {"expand_less", 0xe5ce},
    {"expand_more", 0xe5cf},
    {"fingerprint", 0xe90d},
    {"fullscreen", 0xe5d0},
    {"fullscreen_exit", 0xe5d1},
    {"gavel", 0xe90e},
    {"group", 0xe7ef},
    {"help_outline", 0xe8fd},
    {"history", 0xe889},
    {"home", 0xe88a},
    {"info", 0xe88e},
    {"info_outline", 0xe88f},
    {"inventory_2", 0xe1a1},
    {"keyboard", 0xe312},
    {"label", 0xe892},
    {"language", 0xe894},
    {"light_mode", 0xe518},
    {"link", 0xe157},
    {"local_offer", 0xe54e},
    {"lock", 0xe897},
    {"lock_open", 0xe898},
    {"logout", 0xe9ba},
    {"loyalty", 0xe89a},
    {"mail", 0xe158},
    {"menu", 0xe5d2},
    {"more_vert", 0xe5d4},
    {"new_releases", 0xe031},
    {"password", 0xf042},
    {"pause", 0xe034},
    {"payments", 0xef63},
    {"people", 0xe7fb},
    {"percent", 0xeb58},
    {"person", 0xe7fd},
    {"person_add", 0xe7fe},
    {"phone", 0xe0cd},
    {"pin", 0xf045},
    {"play_arrow", 0xe037},
    {"point_of_sale", 0xf17e},
    {"print", 0xe8ad},
    {"public", 0xe80b},
    {"qr_code", 0xef6b},
    {"qr_code_2", 0xe00a},
    {"qr_code_scanner", 0xf206},
    {"radio_button_checked", 0xe837},
    {"radio_button_unchecked", 0xe836},
    {"receipt", 0xe8b0},
    {"receipt_long", 0xef6e},
    {"redeem", 0xe8b1},
    {"refresh", 0xe5d5},
    {"remove", 0xe15b},
    {"remove_shopping_cart", 0xe928},
    {"savings", 0xe2eb},
    {"schedule", 0xe8b5},
    {"science", 0xea4b},
    {"search", 0xe8b6},
    {"search_off", 0xea76},
    {"sell", 0xf05b},
    {"settings", 0xe8b8},
    {"shopping_bag", 0xf1cc},
    {"shopping_basket", 0xe8cb},
    {"shopping_cart", 0xe8cc},
    {"smartphone", 0xe32c},
    {"spa", 0xeb4c},
    {"sports_esports", 0xea28},
    {"star", 0xe838},
    {"stars", 0xe8d0},
    {"store", 0xe8d1},
    {"storefront", 0xea12},
    {"swap_horiz", 0xe8d4},
    {"switch_account", 0xe9ed},
    {"sync", 0xe627},
    {"system_update", 0xe62a},
    {"today", 0xe8df},
    {"translate", 0xe8e2},
    {"trending_up", 0xe8e5},
    {"tune", 0xe429},
    {"undo", 0xe166},
    {"update", 0xe923},
    {"verified", 0xef76},
    {"verified_user", 0xe8e8},
    {"visibility", 0xe8f4},
    {"visibility_off", 0xe8f5},
    {"warning", 0xe002},
    {"warning_amber", 0xf083},
    {"wifi", 0xe63e},
    {"wifi_off", 0xe648},
    {"workspace_premium", 0xe7af},
};

// Built from kIcons on the first call; a function-local static is initialised once even under
// concurrent first calls, and every later lookup shares the same hash.
const QHash<QString, char32_t> &table()
{
    static const QHash<QString, char32_t> t = [] {
        QHash<QString, char32_t> h;
        for (const auto &e : kIcons)
            h.insert(QString::fromLatin1(e.name), e.codePoint);
        return h;
    }();
    return t;
}

class GlyphEngine : public QIconEngine
{
public:
    GlyphEngine(QString text, QColor color, QColor disabled)
        : m_text(std::move(text)), m_color(color), m_disabled(disabled)
    {
        // An invalid disabled colour means none was given, so it becomes the main colour with its
        // alpha scaled by 0.38: an opaque colour gives alpha 0.38, and alpha 0.5 gives 0.19.
        if (!m_disabled.isValid()) {
            m_disabled = m_color;
            m_disabled.setAlphaF(m_color.alphaF() * 0.38f);
        }
    }

    void paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The glyph is sized to the shorter side so it stays square and fits: a 32×24 rect draws a
        // 24-pixel glyph, centred horizontally.
        const int side = std::min(rect.width(), rect.height());
        p->save();
        p->setRenderHint(QPainter::TextAntialiasing);
        p->setFont(MaterialIcon::font(side));
        // Only Disabled mode changes the colour; every other mode uses m_color, and the icon state
        // is ignored.
        p->setPen(mode == QIcon::Disabled ? m_disabled : m_color);
        p->drawText(rect, Qt::AlignCenter, m_text);
        p->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A plain pixmap request is drawn at a device pixel ratio of 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The buffer holds size×scale device pixels but reports the logical size through its
        // ratio, so painting uses logical coordinates: size 24 at scale 2 gives a 48×48 buffer
        // painted as a 24×24 rect.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // Starts transparent so only the glyph shows.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // A copy carries the text and both resolved colours.
    QIconEngine *clone() const override { return new GlyphEngine(*this); }
    QString key() const override { return QStringLiteral("mirevo-material-glyph"); }

private:
    QString m_text;
    QColor m_color;
    QColor m_disabled;
};

qreal appDpr(qreal dpr)
{
    // A positive ratio is used as given; otherwise the application's ratio is used, or 1.0 when no
    // QGuiApplication exists.
    if (dpr > 0)
        return dpr;
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

std::optional<char32_t> MaterialIcon::codePoint(const QString &name)
{
    // Only the table is consulted, so a name that is missing from it gives nullopt even when the
    // font would draw it by ligature.
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QStringList MaterialIcon::names()
{
    QStringList n = table().keys();
    // Hash keys come back in no fixed order, hence the sort.
    n.sort();
    return n;
}

QFont MaterialIcon::font(int pixelSize)
{
    // Registers the bundled fonts before the family is named, so every drawing path that goes
    // through font() has the glyphs available.
    AppFonts::registerBundledFonts();
    QFont f(AppFonts::iconFamily());
    // Clamped to at least 1 pixel, so an empty rect still yields a usable font.
    f.setPixelSize(std::max(1, pixelSize));
    f.setStyleStrategy(QFont::NoFontMerging); // never a letter from another font in place of a glyph
    return f;
}

QString MaterialIcon::glyphText(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

QString MaterialIcon::glyphText(const QString &name)
{
    if (const auto cp = codePoint(name))
        return glyphText(*cp);
    return name; // drawn through the font's ligature
}

QPixmap MaterialIcon::pixmap(const QString &name, int size, const QColor &color, qreal dpr)
{
    // No disabled colour is passed: a Normal-mode pixmap never uses it.
    GlyphEngine e(glyphText(name), color, QColor());
    return e.scaledPixmap(QSize(size, size), QIcon::Normal, QIcon::Off, appDpr(dpr));
}

QPixmap MaterialIcon::pixmap(char32_t cp, int size, const QColor &color, qreal dpr)
{
    GlyphEngine e(glyphText(cp), color, QColor());
    return e.scaledPixmap(QSize(size, size), QIcon::Normal, QIcon::Off, appDpr(dpr));
}

QIcon MaterialIcon::icon(const QString &name, const QColor &color, const QColor &disabled)
{
    AppFonts::registerBundledFonts();
    // The returned QIcon owns the engine; the fonts are registered here and again through font()
    // on each paint.
    return QIcon(new GlyphEngine(glyphText(name), color, disabled));
}

QIcon MaterialIcon::icon(char32_t cp, const QColor &color, const QColor &disabled)
{
    AppFonts::registerBundledFonts();
    return QIcon(new GlyphEngine(glyphText(cp), color, disabled));
}

void MaterialIcon::paint(QPainter *painter, const QRectF &rect, const QString &name, const QColor &color)
{
    // toAlignedRect rounds outward to whole pixels, so (0.5, 0.5, 10×10) becomes (0, 0, 11×11).
    GlyphEngine(glyphText(name), color, QColor()).paint(painter, rect.toAlignedRect(), QIcon::Normal, QIcon::Off);
}

void MaterialIcon::paint(QPainter *painter, const QRectF &rect, char32_t cp, const QColor &color)
{
    GlyphEngine(glyphText(cp), color, QColor()).paint(painter, rect.toAlignedRect(), QIcon::Normal, QIcon::Off);
}

} // namespace mirevo
