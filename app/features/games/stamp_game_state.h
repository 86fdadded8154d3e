#pragma once
// The stamp card's state, apart from its view: the count of stamps to add, the detailed
// progress from the backend, the stamp settings, and the add and restart actions. No
// widgets: the view reads the fields, calls the operations and repaints on changed().
#include "core/models/api_response.h"
#include "core/utils/json.h"
#include "features/games/game_element.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirevo {

// How far the card is, as drawn.
struct StampFigures
{
    qint64 current = 0;
    qint64 required = 8;
    bool completed = false;

    // The bar's share, 0 to 1; a card that needs no stamps counts as full.
    double fraction() const;
    bool operator==(const StampFigures &) const = default;
};

class StampGameWidgetState : public QObject
{
    Q_OBJECT
public:
    explicit StampGameWidgetState(QObject *parent = nullptr);

    // The first inputs load the settings and the progress; later ones reload only when the
    // game, its status, its progress record or the card changed.
    void setInputs(GameInputs inputs);
    const GameInputs &inputs() const { return m_inputs; }

    // Without detailed progress the game record's own figures, else the backend's.
    static StampFigures figuresOf(const Json &game, const std::optional<Json> &detailed);
    StampFigures figures() const { return figuresOf(m_inputs.gameData, detailedProgress); }

    // The stamp settings in use: the loaded copy, else the record's.
    Json settings() const;
    QString iconName() const;
    QString punchText() const;
    QString rewardText() const;
    QString itemName() const;
    // The record's completion time as "yyyy-MM-dd"; empty when it has none.
    QString completedAt() const;

    bool canDecrement() const { return stampsToAdd >= 2; }
    bool canIncrement() const;
    void decrement();
    void increment();

    void _loadStampSettings();
    QCoro::Task<void> _loadDetailedProgress();
    QCoro::Task<void> _handleAddStamps();
    QCoro::Task<void> _handleStartNewGame();
    static QString _formatDate(const QString &text);

    qint64 stampsToAdd = 1;
    bool busy = false;
    std::optional<Json> detailedProgress;
    std::optional<Json> stampSettings;
    bool loading = false;

    // Shows a banner: green on success, red on failure (the view shows it over the window).
    std::function<void(const QString &message, bool success)> notify;

signals:
    void changed();

private:
    using StampCall = std::function<QCoro::Task<ApiResponse>(GameIds ids)>;

    void say(const QString &message, bool success);
    // The busy flag frames one press of add or start-new: false, and nothing done, while
    // another press is still under way.
    bool beginBusy();
    void endBusy();
    // Makes one call for this game and card. Ids that cannot be sent show `errorKey`, a
    // refusal the backend's message (else `errorKey`); both give none.
    QCoro::Task<std::optional<ApiResponse>> send(QString errorKey, StampCall call);

    GameInputs m_inputs;
    bool m_started = false;
};

} // namespace mirevo
