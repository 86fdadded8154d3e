#pragma once
// The quiz in the game sheet: the question due for this card with its answers lettered A,
// B, C..., the submit button, and after the backend's verdict the result panel.
#include "features/games/game_element.h"
#include "features/games/quiz_game_state.h"

#include <QAbstractButton>

class QLabel;
class QVBoxLayout;

namespace mirevo {

class CustomButton;
class ProgressBar;
namespace posui {
class Card;
}

// One answer: its letter in a round badge, its text, and a check mark while chosen.
class QuizAnswerRow : public QAbstractButton
{
    Q_OBJECT
public:
    QuizAnswerRow(const QString &letter, const QString &text, QWidget *parent = nullptr);
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QString answer() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
    QString m_text;
    bool m_chosen = false;
    QLabel *m_badge;
    QLabel *m_label;
    QLabel *m_check;
};

class QuizGameWidget : public StateGameElement<QuizGameWidgetState>
{
    Q_OBJECT
public:
    explicit QuizGameWidget(GameInputs inputs, QWidget *parent = nullptr);

    QList<QuizAnswerRow *> rows() const { return m_rows; }

private:
    void refresh();
    void rebuildRows(const QStringList &answers);

    QLabel *m_progressText = nullptr;
    ProgressBar *m_bar = nullptr;
    QWidget *m_completed = nullptr;
    posui::Card *m_noQuestions = nullptr;
    QWidget *m_question = nullptr;
    QLabel *m_questionText = nullptr;
    QVBoxLayout *m_rowsBox = nullptr;
    QList<QuizAnswerRow *> m_rows;
    QStringList m_rowAnswers;
    CustomButton *m_submit = nullptr;
    posui::Card *m_result = nullptr;
    QLabel *m_resultIcon = nullptr;
    QLabel *m_resultText = nullptr;
};

} // namespace mirevo
