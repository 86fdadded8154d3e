#include "shared/widgets/measured_label.h"

#include <QFont>
#include <QHash>
#include <QMargins>
#include <QPixmap>
#include <QSizePolicy>
#include <QVarLengthArray>

#include <optional>
#include <utility>

namespace mirevo {

// What QLabel measures from: a change to any of them measures again.
struct MeasuredLabel::Basis
{
    QString text;
    QFont font;
    int dpi = 0;
    Qt::Alignment alignment;
    bool wordWrap = false;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextInteractionFlags interaction;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qint64 pixmap = 0;
    int margin = 0;
    int indent = 0;
    QMargins contents;
    QSize minimum;
    QSize maximum;
    QSizePolicy policy;
    bool operator==(const Basis &) const = default;
};

static size_t qHash(const MeasuredLabel::Basis &b, size_t seed = 0)
{
    return qHashMulti(seed, b.text, b.font, b.contents.left() + b.contents.right(), b.maximum.width());
}

struct MeasuredLabel::Sizes
{
    std::optional<QSize> hint;
    std::optional<QSize> minimumHint;
    // Width and height, the last few widths asked: a layout asks the width it gives and a
    // probe or two; a card sized to its content asks its own.
    QVarLengthArray<std::pair<int, int>, 6> heights;
};

namespace {

// Enough for every label on a few screens; when full it starts again (labels keep theirs).
constexpr qsizetype kKeptTexts = 512;
constexpr qsizetype kKeptHeights = 6;

QHash<MeasuredLabel::Basis, std::shared_ptr<MeasuredLabel::Sizes>> &measured()
{
    // Kept for the run: labels destroyed after the application object still drop theirs.
    static auto &sizes = *new QHash<MeasuredLabel::Basis, std::shared_ptr<MeasuredLabel::Sizes>>;
    return sizes;
}

} // namespace

MeasuredLabel::MeasuredLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{}

MeasuredLabel::~MeasuredLabel() = default;

MeasuredLabel::Sizes &MeasuredLabel::sizes() const
{
    Basis now;
    now.text = text();
    now.font = font();
    now.dpi = logicalDpiY();
    now.alignment = alignment();
    now.wordWrap = wordWrap();
    now.format = textFormat();
    now.interaction = textInteractionFlags();
    now.direction = layoutDirection();
    now.pixmap = pixmap().cacheKey();
    now.margin = margin();
    now.indent = indent();
    now.contents = contentsMargins();
    now.minimum = minimumSize();
    now.maximum = maximumSize();
    now.policy = sizePolicy();
    if (m_basis && *m_basis == now)
        return *m_sizes;
    auto &all = measured();
    auto kept = all.find(now);
    if (kept == all.end()) {
        if (all.size() >= kKeptTexts)
            all.clear();
        kept = all.insert(now, std::make_shared<Sizes>());
    }
    m_sizes = *kept;
    m_basis = std::make_unique<Basis>(std::move(now));
    return *m_sizes;
}

QSize MeasuredLabel::sizeHint() const
{
    Sizes &s = sizes();
    if (!s.hint)
        s.hint = QLabel::sizeHint();
    return *s.hint;
}

QSize MeasuredLabel::minimumSizeHint() const
{
    Sizes &s = sizes();
    if (!s.minimumHint)
        s.minimumHint = QLabel::minimumSizeHint();
    return *s.minimumHint;
}

int MeasuredLabel::heightForWidth(int width) const
{
    Sizes &s = sizes();
    for (const auto &[w, h] : s.heights)
        if (w == width)
            return h;
    const int height = QLabel::heightForWidth(width);
    if (s.heights.size() == kKeptHeights)
        s.heights.remove(0);
    s.heights.append({width, height});
    return height;
}

} // namespace mirevo
