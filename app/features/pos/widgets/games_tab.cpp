/*
 * Builds the games tab from the till state. GamesTab listens to the state's changed() and shows
 * one of three stacked pages: loading, empty, or the scrolling grid. When the games list differs
 * from the one last shown, it makes one GameMainCard per record and hands them to GamesGrid.
 * GamesGrid sizes itself by height-for-width and lays the cards out in two columns. A tap on a
 * card passes its record back to the state's _handleGameSelected, and each card paints only from
 * its own copy of the record.
 */
#include "features/pos/widgets/games_tab.h"

#include "core/services/game_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"
#include "shared/widgets/busy_spinner.h"
#include "features/games/game_icons.h"
#include "features/pos/state/pos_screen_state.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/widget_theme.h"
#include "shared/widgets/focus_mark.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "moc_games_tab.cpp"

namespace mirevo {

namespace {

struct CardColors
{
    QColor fill, border, accent;
};

// Only "completed" and "active" get tinted colours; every other status, "available" or not, gets
// the neutral surface set.
CardColors colorsFor(const QString &status)
{
    if (status == u"completed")
        return {AppColors::successTile(), AppColors::successBorder(), AppColors::successText()};
    if (status == u"active")
        return {AppColors::warningTile(), AppColors::warningBorder(), AppColors::warningText()};
    return {AppColors::surface(), AppColors::cardBorder(), AppColors::textBody()};
}

} // namespace

// ---- one card ----

GameMainCard::GameMainCard(Json game, QWidget *parent)
    : QAbstractButton(parent)
    , m_game(std::move(game))
{
    setObjectName(QStringLiteral("gameCard"));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Enter or Space, showing the focus mark; a click
    // leaves the keys where they were.
    wt::keyboardReachable(this, 16, Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QString GameMainCard::status() const
{
    const Json &s = jsonAt(m_game, "status");
    // A missing or null status counts as available, so a bare record still paints as a plain card
    // with the available text.
    return s.is_null() ? QStringLiteral("available") : jsonText(s);
}

QString GameMainCard::name() const
{
    // The second argument is the fallback text handed to the localization helper when the record's
    // name gives nothing usable.
    return LocalizationHelper::getLocalizedText(jsonAt(m_game, "name"), t(QStringLiteral("pos.unnamed_game")));
}

QString GameMainCard::progressText() const
{
    // The same line for every type: the stamp figures the till adds to each listed game.
    const QString s = status();
    const Json &current = jsonAt(m_game, "current_stamps");
    // Stamp figures appear only for an active game that has current_stamps. The total comes from
    // total_stamps, then stamps_required, then 8, so {current_stamps: 3, stamps_required: 10}
    // reads "3/10".
    if (s == u"active" && !current.is_null()) {
        const Json &total = jsonAt(m_game, "total_stamps");
        const Json &required = jsonAt(m_game, "stamps_required");
        const QString of = !total.is_null() ? jsonText(total) : !required.is_null() ? jsonText(required) : QStringLiteral("8");
        return jsonText(current) + QLatin1Char('/') + of;
    }
    // A completed game gets no text here; paintEvent draws the check mark in that line's place
    // instead.
    if (s == u"completed")
        return QString();
    return t(QStringLiteral("pos.game_available"));
}

bool GameMainCard::showsCheck() const
{
    return status() == u"completed";
}

char32_t GameMainCard::_getGameIcon(const Json &game)
{
    return game_icons::forType(GameService::gameType(game, QStringLiteral("default")));
}

void GameMainCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CardColors c = colorsFor(status());
    // Inset by half a pixel so the 1 px outline falls on pixel centres and is not cut off at the
    // widget's edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.border, status() == u"available" ? 1 : 1.5));
    // Only available cards change fill on hover; tinted cards keep their status colour.
    p.setBrush(underMouse() && status() == u"available" ? AppColors::surfaceHover() : c.fill);
    p.drawRoundedRect(r, AppDimensions::borderRadiusLgAll(), AppDimensions::borderRadiusLgAll());

    // The icon scales with the card but stays between 28 and 56 px, so a 166 px tall card gets a
    // 49.8 px icon.
    const double iconSize = std::clamp(height() * 0.3, 28.0, 56.0);
    const TextStyle nameStyle = AppTextStyles::labelStrong().withColor(status() == u"available" ? AppColors::ink() : c.accent);
    const TextStyle lineStyle = AppTextStyles::hint().withColor(status() == u"available" ? AppColors::grayText() : c.accent);
    const double nameH = nameStyle.lineHeightPx();
    const double lineH = std::max(lineStyle.lineHeightPx(), 18.0);
    // Icon, name and status line form one block of this height, centred vertically, with gaps of
    // 10 and 6 px between them.
    const double block = iconSize + 10 + nameH + 6 + lineH;
    double y = (height() - block) / 2;
    MaterialIcon::paint(&p, QRectF((width() - iconSize) / 2, y, iconSize, iconSize), _getGameIcon(m_game), c.accent);
    y += iconSize + 10;
    p.setFont(nameStyle.font());
    p.setPen(nameStyle.color);
    const QRectF nameRect(12, y, width() - 24, nameH);
    // The name is elided to the rect width, so a long name ends in an ellipsis instead of running
    // past the 12 px side margins.
    p.drawText(nameRect, Qt::AlignCenter, QFontMetrics(nameStyle.font()).elidedText(name(), Qt::ElideRight, int(nameRect.width())));
    y += nameH + 6;
    if (showsCheck()) {
        MaterialIcon::paint(&p, QRectF((width() - 18) / 2.0, y, 18, 18), char32_t(0xe86c), c.accent);
    } else {
        p.setFont(lineStyle.font());
        p.setPen(lineStyle.color);
        p.drawText(QRectF(12, y, width() - 24, lineH), Qt::AlignCenter, progressText());
    }
}

// ---- the grid ----

void GamesGrid::setCards(QList<QWidget *> cards)
{
    // Deleting later rather than at once keeps an old card alive if this runs while one of its own
    // signals is still being delivered.
    for (QWidget *w : std::as_const(m_cards))
        w->deleteLater();
    m_cards = std::move(cards);
    for (QWidget *w : std::as_const(m_cards)) {
        w->setParent(this);
        w->show();
    }
    // The height-for-width changes with the card count, so the enclosing layout must be told to
    // ask again.
    updateGeometry();
    place();
}

int GamesGrid::heightForWidth(int width) const
{
    // Rows round up, so 3 cards give 2 rows. At width 416 each cell is (416 - 16) / 2 / 1.2 ≈
    // 166.67 high, and the grid is 2 × 166.67 + 16 rounded up, which is 350.
    const int rows = int((m_cards.size() + 1) / 2);
    if (rows == 0)
        return 0;
    const double cellH = (width - kSpacing) / 2.0 / kAspect;
    return int(std::ceil(rows * cellH + (rows - 1) * kSpacing));
}

void GamesGrid::resizeEvent(QResizeEvent *) { place(); }

void GamesGrid::place()
{
    // Same cell formula as heightForWidth, so the cards fill exactly the height the layout
    // granted. Card i goes to row i / 2, column i % 2; at 416 wide, card 2 sits at x 0, y ≈
    // 182.67.
    const double cellW = (width() - kSpacing) / 2.0;
    const double cellH = cellW / kAspect;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / 2, col = i % 2;
        m_cards[i]->setGeometry(QRectF(col * (cellW + kSpacing), row * (cellH + kSpacing), cellW, cellH).toRect());
    }
}

// ---- the tab ----

GamesTab::GamesTab(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
{
    setObjectName(QStringLiteral("gamesTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(AppDimensions::spacingLg());
    QLabel *heading = wt::textLabel(t(QStringLiteral("pos.games")), AppTextStyles::sectionTitle(), this);
    heading->setObjectName(QStringLiteral("gamesHeading"));
    column->addWidget(heading);

    auto *pagesHost = new QWidget(this);
    // The stacked layout holds the pages in the order loading, empty, list, and refresh picks one
    // of them.
    m_pages = new QStackedLayout(pagesHost);
    column->addWidget(pagesHost, 1);

    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("gamesLoading"));
    auto *loadingCol = new QVBoxLayout(m_loading);
    loadingCol->addStretch(1);
    loadingCol->addWidget(new BusySpinner(32, AppColors::primaryFixed()), 0, Qt::AlignHCenter);
    loadingCol->addStretch(1);
    m_pages->addWidget(m_loading);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("gamesEmpty"));
    auto *emptyCol = new QVBoxLayout(m_empty);
    emptyCol->setSpacing(8);
    emptyCol->addStretch(1);
    emptyCol->addWidget(wt::iconLabel(QStringLiteral("sports_esports"), 64, AppColors::inactive()), 0, Qt::AlignHCenter);
    QLabel *none = wt::textLabel(t(QStringLiteral("pos.no_games")), AppTextStyles::hint(), nullptr);
    none->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(none);
    emptyCol->addStretch(1);
    m_pages->addWidget(m_empty);

    auto *inner = new QWidget;
    auto *innerCol = new QVBoxLayout(inner);
    innerCol->setContentsMargins(0, 0, 0, 0);
    m_grid = new GamesGrid(inner);
    m_grid->setObjectName(QStringLiteral("gamesGrid"));
    // With height-for-width on the policy, the column asks GamesGrid for the height that fits its
    // width. The stretch added below keeps the grid at that height at the top of the scroll area.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_grid->setSizePolicy(policy);
    innerCol->addWidget(m_grid);
    innerCol->addStretch(1);
    m_list = scrollColumn(inner);
    m_list->setObjectName(QStringLiteral("gamesScroll"));
    m_pages->addWidget(m_list);

    // Every change of the till state re-runs refresh, and the direct call fills the tab at once
    // instead of waiting for the first change.
    connect(&state, &PosScreenState::changed, this, &GamesTab::refresh);
    refresh();
}

void GamesTab::refresh()
{
    if (!m_state)
        return;
    const PosScreenState &s = *m_state;
    // Loading takes priority over any games the state still holds; a non-array or empty list shows
    // the empty page.
    if (s._gamesLoading) {
        m_pages->setCurrentWidget(m_loading);
        return;
    }
    if (!s._games.is_array() || s._games.empty()) {
        m_pages->setCurrentWidget(m_empty);
        return;
    }
    m_pages->setCurrentWidget(m_list);
    // Comparing the dumped text means a changed() that leaves the games alone keeps the current
    // cards, with their hover and focus. m_shownGames is also kept while the loading or empty page
    // shows, so the same list coming back is not rebuilt.
    std::string shown = s._games.dump();
    if (shown == m_shownGames)
        return;
    m_shownGames = std::move(shown);
    QList<QWidget *> cards;
    for (const Json &game : s._games)
        cards << _buildGameMainCard(game);
    m_grid->setCards(std::move(cards));
}

QWidget *GamesTab::_buildGameMainCard(const Json &game)
{
    // A blank widget still takes its grid cell. With records A, an id-less record and C, card C
    // sits at row 1, column 0.
    if (!game.is_object() || game.empty() || jsonAt(game, "id").is_null())
        return new QWidget; // an empty cell
    auto *card = new GameMainCard(game);
    // The click handler holds a QPointer and its own copy of the record, so a click after the
    // state is destroyed does nothing.
    QPointer<PosScreenState> state = m_state;
    connect(card, &QAbstractButton::clicked, this, [state, game] {
        if (state)
            state->_handleGameSelected(game);
    });
    return card;
}

} // namespace mirevo
