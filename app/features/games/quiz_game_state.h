#pragma once
// The quiz's state, apart from its view: the question due for this card (from the game
// record), the chosen answer, and the one submission the backend judges.
#include "core/utils/json.h"
#include "features/games/game_element.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirevo {

class QuizGameState : public QObject
{
    Q_OBJECT
public:
    explicit QuizGameState(QObject *parent = nullptr);

    // A refreshed record changes what is drawn; the choice and the verdict stay.
    void setInputs(GameInputs inputs);
    const GameInputs &inputs() const { return m_inputs; }

    bool completed() const;
    // "questions" of the settings; empty when missing or not a list.
    Json questions() const;
    // "current_question", 0 when missing.
    qint64 currentIndex() const;
    // The question at the current index, none when the index lies outside the list.
    std::optional<Json> question() const;
    QString questionText() const;
    QStringList answers() const;
    // Sent as question_id; 0 when the question has none.
    qint64 questionId() const;
    // "Question k+1/n" and the bar's share (empty when there are no questions).
    QString progressLabel() const;
    double fraction() const;
    // A, B, C... for the answer at a position.
    static QString letter(int position);

    // A tap on an answer row; nothing once the question is answered.
    void select(const QString &answer);
    bool isSelected(const QString &answer) const { return selected && *selected == answer; }

    QCoro::Task<void> _handleSubmitAnswer(qint64 questionId);

    bool submitting = false;
    std::optional<QString> selected;
    bool answered = false;
    bool correct = false;

    // Shows a banner: kind is "success", "warning" or "error".
    std::function<void(const QString &kind, const QString &message)> notify;

signals:
    void changed();

private:
    void say(const char *kind, const QString &message);

    GameInputs m_inputs;
};

} // namespace mirevo
