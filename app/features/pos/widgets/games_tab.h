#pragma once
// The till's games tab: the held customer's games as cards, two to a row; a tap opens one.
// Reads the till state, repaints on its changed(); holds no game data of its own.
#include "core/utils/json.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace mirevo {

class PosScreenState;

// One game: type icon, name and progress, tinted by status.
class GameMainCard : public QAbstractButton
{
    Q_OBJECT
public:
    explicit GameMainCard(Json game, QWidget *parent = nullptr);
    const Json &game() const { return m_game; }
    // "available" when the record has no status.
    QString status() const;
    QString name() const;
    // "3/8" for an active game with its stamp figures; "" with a check mark for a
    // completed one; else the available text.
    QString progressText() const;
    bool showsCheck() const;
    // Icon of the record's type (lower-cased).
    static char32_t _getGameIcon(const Json &game);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Json m_game;
};

// The cards in two columns, 16 apart, each 1.2 times as wide as high.
class GamesGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 16;
    static constexpr double kAspect = 1.2;
    using QWidget::QWidget;
    void setCards(QList<QWidget *> cards);
    const QList<QWidget *> &cards() const { return m_cards; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> m_cards;
};

class GamesTab : public QWidget
{
    Q_OBJECT
public:
    GamesTab(PosScreenState &state, QWidget *parent = nullptr);
    GamesGrid *grid() const { return m_grid; }

private:
    void refresh();
    // A game's card, tapped to open the game; an empty cell for a record without an id.
    QWidget *_buildGameMainCard(const Json &game);

    QPointer<PosScreenState> m_state;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_list = nullptr;
    GamesGrid *m_grid = nullptr;
    std::string m_shownGames; // the list the cards were built from, as text
};

} // namespace mirevo
