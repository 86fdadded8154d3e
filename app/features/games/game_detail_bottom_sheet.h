#pragma once
// The sheet in which the till shows one game of the customer's card: the game's name,
// description and type icon over the game element that matches its type (or a notice
// for a type without one). It refreshes the game record from the customer's game history
// when the element reports a finished or restarted game, and tells the till.
#include "core/utils/json.h"
#include "features/games/game_element.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace mirevo {

class ElidedLabel;

class GameDetailBottomSheet : public QWidget
{
    Q_OBJECT
public:
    GameDetailBottomSheet(Json gameData, Json cardData, qint64 shopId, std::function<void()> onGameCompleted,
                          QWidget *parent = nullptr);

    using QWidget::show;
    // Opens the sheet over the window of `context` with copies of both records. Nothing
    // opens (and onClose does not run) when either record is empty. Completes once the
    // sheet has closed and onClose has run.
    static QCoro::Task<void> show(QWidget *context, Json gameData, Json cardData, qint64 shopId,
                                  std::function<void()> onGameCompleted, std::function<void()> onClose);

    // The type as the record holds it ("default" when it has none).
    static QString typeOf(const Json &game);
    // The element for a type (compared lower-cased); none for a type without one.
    static GameElement *makeElement(const QString &type, GameInputs inputs);

    const Json &gameData() const { return m_game; }
    const Json &cardData() const { return m_card; }
    // The game element, or none while the notice is shown.
    GameElement *element() const { return m_element; }
    bool busy() const { return m_busy; }
    // As wide as a sheet gets and tall enough for a full card; the sheet caps it to the
    // window and the game scrolls inside.
    QSize sizeHint() const override { return {560, 720}; }

    // Run when the element reports a finished game.
    QCoro::Task<void> _handleGameCompleted();
    // A finished game reported once the sheet has closed: tells the till.
    static void tellAfterClose(const Json &card, const std::function<void()> &tell);

private:
    void build();
    // The type icon, name and description of the current record.
    void showHeader();
    // The game element for the record's type, or the notice for a type without one.
    QWidget *_buildGameContent();
    QWidget *buildNotice();
    GameInputs elementInputs();

    Json m_game;
    Json m_card;
    qint64 m_shopId;
    std::function<void()> m_onGameCompleted;
    bool m_busy = false;
    int m_revision = 0;
    GameElement *m_element = nullptr;
    QLabel *m_icon = nullptr;
    ElidedLabel *m_name = nullptr;
    ElidedLabel *m_description = nullptr;
};

} // namespace mirevo
