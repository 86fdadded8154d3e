/*
 * Derives the quiz's current question, answers and progress from the game record in m_inputs, and
 * holds the chosen answer and the one verdict. select stores a choice until an answer is judged.
 * _handleSubmitAnswer sends that choice with the question id, then sets answered and correct from
 * the response, or raises an error banner. setInputs drops the choice when the new record points
 * at another question.
 */
#include "features/games/quiz_game_state.h"

#include "core/services/game_service.h"
#include "core/utils/localization.h"

#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace mirevo {

QuizGameWidgetState::QuizGameWidgetState(QObject *parent)
    : GameState(parent)
{
}

void QuizGameWidgetState::setInputs(GameInputs inputs)
{
    // Index and question are read from the old record before it is replaced, so the two can be
    // compared. A change in either drops the choice, while answered and correct stay.
    const qint64 index = currentIndex();
    const std::optional<Json> before = question();
    m_inputs = std::move(inputs);
    if (currentIndex() != index || question() != before)
        selected.reset();
    emit changed();
}

Json QuizGameWidgetState::questionsOf(const Json &game)
{
    const Json &list = jsonAt(jsonAt(game, "game_settings"), "questions");
    // Returns a copy of the list, or an empty array, so callers can take size() and index into it
    // without checking the type.
    return list.is_array() ? list : Json::array();
}

qint64 QuizGameWidgetState::currentIndexOf(const Json &game)
{
    return jsonInt(jsonAt(jsonAt(game, "user_progress"), "current_question")).value_or(0);
}

std::optional<Json> QuizGameWidgetState::question() const
{
    const Json list = questions();
    const qint64 k = currentIndex();
    // A negative index, or one past the end such as current_question 3 with three questions,
    // yields none.
    if (k < 0 || k >= qint64(list.size()))
        return std::nullopt;
    return list[size_t(k)];
}

QString QuizGameWidgetState::questionText() const
{
    const auto q = question();
    const Json &text = q ? jsonAt(*q, "question") : Json();
    // A missing question text becomes an empty string rather than going through jsonText.
    return text.is_null() ? QString() : jsonText(text);
}

QStringList QuizGameWidgetState::answers() const
{
    QStringList out;
    const auto q = question();
    if (!q)
        return out;
    const Json &list = jsonAt(*q, "answers");
    if (list.is_array())
        for (const Json &a : list)
            out << jsonText(a);
    return out;
}

qint64 QuizGameWidgetState::questionId() const
{
    const auto q = question();
    return q ? jsonInt(jsonAt(*q, "id")).value_or(0) : 0;
}

QString QuizGameWidgetState::progressLabelOf(const Json &game)
{
    const auto n = qint64(questionsOf(game).size());
    // The number shown is the index plus one, with no clamp: index 3 with 3 questions reads "4/3".
    return t(QStringLiteral("pos.question")) + QStringLiteral(" %1/%2").arg(currentIndexOf(game) + 1).arg(n);
}

double QuizGameWidgetState::fraction() const
{
    const auto n = qint64(questions().size());
    if (n < 1)
        return 0;
    // For example, index 1 of 4 questions gives 2 / 4 = 0.5.
    return std::clamp(double(currentIndex() + 1) / double(n), 0.0, 1.0);
}

// Position 0 gives 'A' (code 65), and position 2 gives 'C'.
QString QuizGameWidgetState::letter(int position) { return QString(QChar(char16_t(65 + position))); }

void QuizGameWidgetState::select(const QString &answer)
{
    if (answered)
        return;
    selected = answer;
    emit changed();
}

QCoro::Task<void> QuizGameWidgetState::_handleSubmitAnswer(qint64 questionId)
{
    // A second tap while a submission runs, or a tap with nothing chosen, does nothing.
    if (submitting || !selected)
        co_return;
    QPointer<QuizGameWidgetState> self(this);
    submitting = true;
    emit changed();
    // The inputs are copied because setInputs may replace them while the call is awaited.
    const GameInputs inputs = m_inputs;
    const QString answer = *selected; // what was chosen when the submission began
    QString failure;
    bool failed = false;
    try {
        const GameIds ids = requireGameIds(inputs);
        const ApiResponse r = co_await GameService::submitQuizAnswer(ids.game, ids.card, inputs.shopId, answer, questionId);
        if (!self) {
            // Closed meanwhile: the verdict has nowhere to go, but a finished quiz is told.
            tellLateCompletion(r, inputs);
            co_return;
        }
        if (r.success) {
            // A success without an object, or with an is_correct that is neither null nor boolean,
            // is thrown so it ends in the generic error.
            if (!r.data || !r.data->is_object())
                throw std::runtime_error("submit-quiz answer is not an object");
            const Json &verdict = jsonAt(*r.data, "is_correct");
            if (!verdict.is_null() && !verdict.is_boolean())
                throw std::runtime_error("is_correct is not a boolean");
            // Only a literal true in game_completed runs onGameCompleted. A missing is_correct
            // counts as wrong.
            const bool finished = jsonAt(*r.data, "game_completed") == true;
            correct = verdict.is_boolean() && verdict.get<bool>();
            answered = true;
            say(correct ? "success" : "warning", t(correct ? QStringLiteral("pos.correct_answer") : QStringLiteral("pos.incorrect_answer")));
            if (finished && inputs.onGameCompleted)
                inputs.onGameCompleted();
        } else {
            failed = true;
            // An unknown-play text takes precedence over the response's message. An empty result
            // falls back to the generic error below.
            failure = takeUnknownPlay(r, inputs).value_or(r.message.value_or(QString()));
        }
    } catch (...) {
        failed = true;
        // Any exception drops the message, so the generic text is shown.
        failure.clear();
    }
    if (!self)
        co_return;
    if (failed)
        say("error", failure.isEmpty() ? t(QStringLiteral("pos.error_submitting_answer")) : failure);
    // On failure the choice is kept, so the same answer can be sent again.
    submitting = false;
    emit changed();
}

} // namespace mirevo
