#pragma once
// The quiz's state, apart from its view: the question due for this card (from the game
// record), the chosen answer, and the one submission the backend judges.
#include "core/utils/json.h"
#include "features/games/game_state.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace mirevo {

// A refreshed record changes what is drawn; the choice and the verdict stay as they are,
// except that a record that moved on to another question drops the choice.
class QuizGameWidgetState : public GameState
{
    Q_OBJECT
public:
    explicit QuizGameWidgetState(QObject *parent = nullptr);

    // An answer chosen for one question is never sent for another: after a submission whose
    // outcome is unknown, the refreshed record may already be on the next question.
    void setInputs(GameInputs inputs);

    // "questions" of the settings; empty when missing or not a list.
    static Json questionsOf(const Json &game);
    Json questions() const { return questionsOf(m_inputs.gameData); }
    // "current_question", 0 when missing.
    static qint64 currentIndexOf(const Json &game);
    qint64 currentIndex() const { return currentIndexOf(m_inputs.gameData); }
    // The question at the current index, none when the index lies outside the list.
    std::optional<Json> question() const;
    QString questionText() const;
    QStringList answers() const;
    // Sent as question_id; 0 when the question has none.
    qint64 questionId() const;
    // "Question k+1/n", also for an index outside the list.
    static QString progressLabelOf(const Json &game);
    QString progressLabel() const { return progressLabelOf(m_inputs.gameData); }
    // The bar's share of k+1 over n, 0 to 1; empty when there are no questions.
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
};

} // namespace mirevo
