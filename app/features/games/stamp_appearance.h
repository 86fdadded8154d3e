#pragma once
// How a stamp card draws its slots: the layout and slot size from the partner's stamp
// settings and the window width, the icon table, colour texts, and the slot painter.
// Draws only: it holds no game state and calls no backend.
#include "core/utils/json.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QPainter;

namespace mirevo {

class HttpClient;

enum class StampLayout { horizontal, vertical, grid };

struct StampArrangement
{
    StampLayout layout = StampLayout::horizontal;
    double slotSize = 64; // the circle's diameter; each slot has 6 free on every side
    int columns = 0;      // grid: slots per row
    int maxSlots = -1;    // grid: rows × columns, the slots beyond are not drawn; -1: all
};

// A filled and an outline glyph of the stamp icon font.
struct StampGlyphs
{
    char32_t filled;
    char32_t outline;
    bool operator==(const StampGlyphs &) const = default;
};

namespace stamp_appearance {

inline constexpr int kSlotMargin = 6;
inline constexpr int kWrapSpacing = 16;
// The most slots a card draws, and the grid's most columns and rows. The sheet is at most
// 560 wide: ten of the smallest slots (40 and 6 on each side) fit across it, and ten rows of
// them (520 high) fit beside the card's texts in its 86 % of the smallest window (768 high).
// The backend's sizes are taken up to these: a card never builds more than a sheet can show
// (the progress line still gives the whole count), and rows × columns never overflows.
inline constexpr int kMaxColumns = 10;
inline constexpr int kMaxRows = 10;
inline constexpr int kMaxSlots = kMaxColumns * kMaxRows;

// The layout, from "layout", "rows" and "columns" of the settings, and the slot size for a
// window `windowWidth` logical pixels wide (the whole window's, not the sheet's).
StampArrangement arrangement(const Json &settings, qint64 required, double windowWidth);

// The glyph pair of an icon name ("Fast-Food" reads as "fast_food"); the default pair
// for a name the table does not hold.
StampGlyphs iconGlyphs(const QString &name);
char32_t _getStampIconData(const QString &name, bool filled);
StampGlyphs defaultGlyphs();
// The table's names, in its order.
QStringList iconNames();

// The family of the bundled stamp icon font (app/assets/fonts, with its licence).
inline constexpr char kIconFamily[] = "Ionicons";
QFont glyphFont(int pixelSize);

// Draws the glyph of an icon name centred in `box`: the filled form for a filled slot, the
// outline form for an empty one, so an empty slot never looks stamped.
void paintStampGlyph(QPainter &painter, const QRectF &box, const QString &iconName, bool filled, const QColor &color);

// "#RRGGBB" (opaque) or "#AARRGGBB"; none for anything else.
std::optional<QColor> _parseColorString(const QString &text);
std::optional<QColor> _parseColorString(const Json &value);

// Each pixel replaced by its luminance (ITU-R BT.709 weights), alpha kept.
QImage greyscale(const QImage &image);

} // namespace stamp_appearance

// Slot images from the partner's addresses, loaded once per address for the run through the
// app's HTTP client, under its time rule (the whole answer within 30 s of the request).
class StampImages : public QObject
{
    Q_OBJECT
public:
    enum class Status { loading, ready, failed };
    static StampImages &instance();

    // Starts the load on first ask; the image once ready.
    Status status(const QString &url);
    QImage image(const QString &url) const { return m_images.value(url); }
    void clearForTesting();

signals:
    void settled(const QString &url);

private:
    QCoro::Task<void> load(QString url);

    std::shared_ptr<HttpClient> m_http;
    QHash<QString, Status> m_status;
    QHash<QString, QImage> m_images;
    // Grows with clearForTesting, so a load of before lands nowhere.
    quint64 m_epoch = 0;
};

// The stamp slots in their layout: `required` circles, the first `current` filled.
class StampSlots : public QWidget
{
    Q_OBJECT
public:
    struct Input
    {
        qint64 current = 0;
        qint64 required = 0;
        QString iconName = QStringLiteral("star");
        Json settings = Json::object();
        double windowWidth = 1280;
    };

    explicit StampSlots(QWidget *parent = nullptr);
    void setInput(Input input);
    const Input &input() const { return m_input; }
    const StampArrangement &arrangement() const { return m_arrangement; }
    // Slots drawn (the grid leaves out those beyond its cells).
    int slotCount() const;
    // Rectangles of the circles at the given width, in drawing order.
    QList<QRectF> slotRects(int width) const;
    // The custom images are in use.
    bool usesImages() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 360)}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintIconSlot(QPainter &p, const QRectF &circle, bool filled) const;
    void paintImageSlot(QPainter &p, const QRectF &circle, bool filled);
    QList<QRectF> place(int width, int *height) const;

    Input m_input;
    StampArrangement m_arrangement;
};

} // namespace mirevo
