#include "shared/widgets/unified_app_bar.h"

#include "core/constants/app_version.h"
#include "core/constants/build_config.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// 16 high amber strip: science icon, "STAGING", info icon; a press opens the information.
class CompactStagingBanner : public QWidget
{
public:
    std::function<void()> onTap;
    explicit CompactStagingBanner(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("compactStagingBanner"));
        setFixedHeight(16);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF59E0B));
        QFont font = wt::textFont(9, 700);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        const QString word = QStringLiteral("STAGING");
        const int tw = QFontMetrics(font).horizontalAdvance(word);
        const int total = 12 + 4 + tw + 4 + 12;
        int x = (width() - total) / 2;
        wt::drawIcon(p, QRectF(x, 2, 12, 12), QStringLiteral("science"), Qt::white, 12);
        x += 16;
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(x, 0, tw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
        x += tw + 4;
        wt::drawIcon(p, QRectF(x, 2, 12, 12), QStringLiteral("info_outline"), Qt::white, 12);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (rect().contains(e->position().toPoint()) && onTap)
            onTap();
    }
};

class BarSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), wt::surface());
    }
};

} // namespace

UnifiedAppBar::UnifiedAppBar(const QString &title, QWidget *leading, Flags flags, QWidget *parent)
    : QWidget(parent)
    , m_flags(flags)
    , m_leading(leading)
{
    setObjectName(QStringLiteral("unifiedAppBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new CompactStagingBanner;
    strip->onTap = [this] { showEnvironmentInfo(); };
    m_strip = strip;
    column->addWidget(m_strip);

    m_bar = new BarSurface;
    m_bar->setFixedHeight(56);
    auto *grid = new QGridLayout(m_bar);
    grid->setContentsMargins(4, 0, 4, 0);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_title, 0, 0, 1, 3);
    auto *back = new IconButton(QStringLiteral("arrow_back"), 24);
    back->setObjectName(QStringLiteral("appBarBack"));
    connect(back, &QAbstractButton::clicked, this, &UnifiedAppBar::backRequested);
    m_back = back;
    grid->addWidget(m_back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    if (leading)
        grid->addWidget(leading, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    column->addWidget(m_bar);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

QSize UnifiedAppBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), 56 + (m_strip->isVisibleTo(this) ? 16 : 0)};
}

void UnifiedAppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString UnifiedAppBar::title() const
{
    return m_title->text();
}

void UnifiedAppBar::setCanGoBack(bool canGoBack)
{
    m_canGoBack = canGoBack;
    refresh();
}

void UnifiedAppBar::setStaging(bool staging)
{
    m_staging = staging;
    refresh();
}

void UnifiedAppBar::refresh()
{
    const bool back = m_canGoBack && m_flags.showBackButton;
    m_back->setVisible(back);
    if (m_leading)
        m_leading->setVisible(!back);
    m_strip->setVisible(m_staging && m_flags.showStagingBanner);
    m_title->setFont(wt::textFont(m_staging ? 16 : 18, 600));
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(wt::ink().name()));
    updateGeometry();
}

void UnifiedAppBar::showEnvironmentInfo()
{
    const bool staging = m_staging;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("environmentInfoDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Environment Information"));
    title->setFont(wt::textFont(18, 600));
    auto *titleIcon = new QLabel(QStringLiteral("info"));
    titleIcon->setFont(wt::iconFont(22));
    titleIcon->setStyleSheet(QStringLiteral("color: %1;").arg(staging ? "#F59E0B" : "#65A949"));
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    const auto row = [&](const QString &label, const QString &value, const QString &colour) {
        auto *line = new QHBoxLayout;
        auto *l = new QLabel(label + QLatin1Char(':'));
        l->setMinimumWidth(80);
        l->setFont(wt::textFont(14, 500));
        auto *v = new QLabel(value);
        v->setTextFormat(Qt::PlainText);
        v->setWordWrap(true);
        v->setFont(wt::textFont(14));
        if (!colour.isEmpty())
            v->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        line->addWidget(l);
        line->addWidget(v, 1);
        column->addLayout(line);
    };
    row(QStringLiteral("Environment"), staging ? QStringLiteral("Staging") : QStringLiteral("Production"),
        staging ? QStringLiteral("#B45309") : QStringLiteral("#3E7433"));
    row(QStringLiteral("API URL"), staging ? config::stagingApiBaseUrl() : config::productionApiBaseUrl(), {});
    row(QStringLiteral("Version"), appVersion(), {});
    auto *close = new CustomButton(QStringLiteral("Close"), {}, ButtonVariant::text);
    close->setOnPressed([close] { AdaptiveSheet::close(close); });
    close->setObjectName(QStringLiteral("environmentInfoClose"));
    column->addWidget(close, 0, Qt::AlignRight);
    adaptive_sheet::openAdaptiveSheet(this, content);
}

} // namespace mirevo
