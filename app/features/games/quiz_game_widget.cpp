/*
 * Builds the quiz's view over a QuizGameWidgetState. The layout runs: a progress panel, a
 * completion panel, a notice for when no question is due, the question area, and a cancel button.
 * The question area holds the text, one QuizAnswerRow per answer, the submit button and the result
 * card. Rows call the state's select and the submit button calls _handleSubmitAnswer. Each changed
 * signal runs refresh, which picks which of the three panels shows. For a question, it rebuilds
 * the rows only when the answers differ, then restyles them from the choice. QuizAnswerRow paints
 * its own rounded frame and styles its letter badge to follow the choice.
 */
#include "features/games/quiz_game_widget.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/games/game_widgets.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mirevo {

namespace {

constexpr char32_t kQuiz = 0xf04c;  // quiz
constexpr char32_t kHelp = 0xe887;  // help
constexpr char32_t kCheck = 0xe86c; // check_circle
constexpr char32_t kCross = 0xe5c9; // cancel
// Side of the letter badge. Half of it, 14, is the CSS radius that makes the badge round.
constexpr int kBadge = 28;

} // namespace

QuizAnswerRow::QuizAnswerRow(const QString &letter, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_text(text)
{
    // Answered from the keyboard too: Tab to a row, Enter or Space chooses it.
    wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    setCursor(Qt::PointingHandCursor);
    // Rows expand sideways to fill the column's width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(AppDimensions::spacingMd());
    m_badge = new QLabel(letter, this);
    m_badge->setObjectName(QStringLiteral("quizAnswerLetter"));
    m_badge->setFixedSize(kBadge, kBadge);
    m_badge->setAlignment(Qt::AlignCenter);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_label = wt::textLabel(text, AppTextStyles::label(), this, true);
    m_label->setObjectName(QStringLiteral("quizAnswerText"));
    // The text takes the spare width, which keeps the check mark at the right edge.
    row->addWidget(m_label, 1);
    m_check = gameGlyph(kCheck, 22, AppColors::primaryFixed(), this);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    // Styled once here, so a new row starts with the unchosen look.
    restyle();
}

void QuizAnswerRow::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    restyle();
    // paintEvent reads m_chosen for the border and fill, so the frame is repainted as well.
    update();
}

void QuizAnswerRow::restyle()
{
    // The badge is a round label: its fill and letter follow the choice.
    const QColor fill = m_chosen ? AppColors::primaryFixed() : AppColors::gameTrack();
    const QColor ink = m_chosen ? AppColors::white() : AppColors::ink();
    m_badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;")
                               .arg(AppColors::css(fill), AppColors::css(ink))
                               .arg(kBadge / 2));
    m_badge->setFont(AppTextStyles::labelStrong().font());
    m_check->setVisible(m_chosen);
}

void QuizAnswerRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal line = m_chosen ? 2 : 1;
    // The inset is half the pen width, 1 px when chosen and 0.5 px otherwise, so the stroke stays
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const qreal radius = AppDimensions::borderRadiusMdAll();
    p.setPen(QPen(m_chosen ? AppColors::gameChoiceBorder() : AppColors::gameRowBorder(), line));
    p.setBrush(m_chosen ? AppColors::gamePanel() : AppColors::surface());
    p.drawRoundedRect(r, radius, radius);
}

QuizGameWidget::QuizGameWidget(GameInputs inputs, QWidget *parent)
    : StateGameElement(parent)
{
    setObjectName(QStringLiteral("quizGame"));
    // Banners raised by the state through say are shown by gameBanners for this widget.
    m_state->notify = gameBanners(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppDimensions::spacingMd());

    const GameProgressPanel progress = gameProgressPanel(kQuiz, QStringLiteral("quizProgress"), this);
    m_progressText = progress.text;
    m_bar = progress.bar;
    column->addWidget(progress.panel);

    m_completed = gameCompletionPanel(kQuiz, t(QStringLiteral("pos.quiz_completed")), t(QStringLiteral("pos.quiz_completed_description")),
                                      QStringLiteral("quizCompleted"), this);
    column->addWidget(m_completed);

    m_noQuestions = new posui::Card(this, AppDimensions::borderRadiusLgAll());
    m_noQuestions->setObjectName(QStringLiteral("quizNoQuestions"));
    m_noQuestions->setColors([] { return AppColors::gameNoticeFill(); }, [] { return AppColors::gameNoticeBorder(); });
    auto *noneCol = new QVBoxLayout(m_noQuestions);
    noneCol->setContentsMargins(24, 24, 24, 24);
    noneCol->setSpacing(AppDimensions::spacingSm());
    noneCol->addWidget(gameGlyph(kHelp, 48, AppColors::warning(), m_noQuestions), 0, Qt::AlignHCenter);
    QLabel *noneText = wt::textLabel(t(QStringLiteral("pos.no_questions_available")),
                                     AppTextStyles::labelStrong().withColor(AppColors::gameNoticeText()), m_noQuestions, true);
    noneText->setAlignment(Qt::AlignCenter);
    noneCol->addWidget(noneText);
    column->addWidget(m_noQuestions);

    m_question = new QWidget(this);
    m_question->setObjectName(QStringLiteral("quizQuestion"));
    auto *question = new QVBoxLayout(m_question);
    question->setContentsMargins(0, 0, 0, 0);
    question->setSpacing(AppDimensions::spacingMd());
    auto *questionPanel = new posui::Card(m_question, AppDimensions::borderRadiusMdAll());
    questionPanel->setColors([] { return AppColors::neutralFillSoft(); }, [] { return AppColors::neutralLine(); });
    auto *questionRow = new QHBoxLayout(questionPanel);
    questionRow->setContentsMargins(18, 16, 18, 16);
    m_questionText = wt::textLabel(QString(), AppTextStyles::sectionTitle(), questionPanel, true);
    m_questionText->setObjectName(QStringLiteral("quizQuestionText"));
    // Plain text, so markup in a question from the record is shown as written rather than
    // rendered.
    m_questionText->setTextFormat(Qt::PlainText);
    questionRow->addWidget(m_questionText);
    question->addWidget(questionPanel);
    question->addWidget(wt::textLabel(t(QStringLiteral("pos.select_answer")), AppTextStyles::hint(), m_question));
    // A bare layout placed between the hint and the submit button, so rows added later land in
    // that spot.
    m_rowsBox = new QVBoxLayout;
    m_rowsBox->setSpacing(AppDimensions::spacingSm());
    question->addLayout(m_rowsBox);
    // The id is read at click time, so the submission carries the id of the question shown at that
    // moment.
    m_submit = new CustomButton(t(QStringLiteral("pos.submit_answer")), [this] { m_state->_handleSubmitAnswer(m_state->questionId()); });
    m_submit->setObjectName(QStringLiteral("quizSubmit"));
    question->addWidget(m_submit);

    // The result card's colours are set in refresh, once the verdict is known.
    m_result = new posui::Card(m_question, AppDimensions::borderRadiusMdAll());
    m_result->setObjectName(QStringLiteral("quizResult"));
    auto *resultRow = new QHBoxLayout(m_result);
    resultRow->setContentsMargins(16, 14, 16, 14);
    resultRow->setSpacing(AppDimensions::spacingMd());
    m_resultIcon = new QLabel(m_result);
    m_resultIcon->setFixedSize(28, 28);
    resultRow->addWidget(m_resultIcon);
    m_resultText = wt::textLabel(QString(), AppTextStyles::labelStrong(), m_result, true);
    m_resultText->setObjectName(QStringLiteral("quizResultText"));
    resultRow->addWidget(m_resultText, 1);
    question->addWidget(m_result);
    column->addWidget(m_question);

    column->addWidget(gameCloseButton(this, QStringLiteral("common.cancel"), QStringLiteral("quizCancel")));

    // The connection comes before setInputs so any change it emits reaches refresh. The explicit
    // call below covers a setInputs that emits nothing.
    connect(m_state, &QuizGameWidgetState::changed, this, &QuizGameWidget::refresh);
    m_state->setInputs(std::move(inputs));
    refresh();
}

void QuizGameWidget::rebuildRows(const QStringList &answers)
{
    // Equal answers keep the existing rows, and their keyboard focus, across a refresh. A changed
    // list replaces all of them.
    if (answers == m_rowAnswers && m_rows.size() == answers.size())
        return;
    // Deleting the row widgets also takes them out of m_rowsBox.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_rowAnswers = answers;
    for (int i = 0; i < answers.size(); ++i) {
        auto *row = new QuizAnswerRow(QuizGameWidgetState::letter(i), answers[i], m_question);
        row->setObjectName(QStringLiteral("quizAnswer%1").arg(i));
        // The text is captured by value, so each row selects its own answer even after
        // m_rowAnswers changes.
        const QString text = answers[i];
        connect(row, &QAbstractButton::clicked, m_state, [this, text] { m_state->select(text); });
        m_rowsBox->addWidget(row);
        m_rows << row;
    }
}

void QuizGameWidget::refresh()
{
    const QuizGameWidgetState &s = *m_state;
    m_progressText->setText(s.progressLabel());
    m_bar->setFraction(s.fraction());
    const bool completed = s.completed();
    const bool hasQuestion = s.question().has_value();
    m_completed->setVisible(completed);
    // Exactly one panel shows. A completed card shows the completion panel; otherwise a missing
    // question shows the notice; otherwise the question area shows.
    m_noQuestions->setVisible(!completed && !hasQuestion);
    m_question->setVisible(!completed && hasQuestion);
    // With the question area hidden, its contents are left as last drawn.
    if (completed || !hasQuestion)
        return;
    m_questionText->setText(s.questionText());
    rebuildRows(s.answers());
    for (QuizAnswerRow *row : m_rows) {
        row->setChosen(s.isSelected(row->answer()));
        // Rows are disabled once answered, matching select's own guard.
        row->setEnabled(!s.answered);
    }
    // Submit shows from the first choice until the verdict, and keeps its loading look while a
    // submission runs.
    m_submit->setVisible(s.selected && !s.answered);
    m_submit->setLoading(s.submitting);
    m_result->setVisible(s.answered);
    if (s.answered) {
        // A correct answer gets the game panel fill with a success border. A wrong answer gets the
        // surface fill with the wrong-answer border.
        if (s.correct)
            m_result->setColors([] { return AppColors::gamePanel(); }, [] { return AppColors::successBorder(); });
        else
            m_result->setColors([] { return AppColors::surface(); }, [] { return AppColors::gameWrongBorder(); });
        // update repaints the card with the colours just set.
        m_result->update();
        m_resultIcon->setPixmap(MaterialIcon::pixmap(s.correct ? kCheck : kCross, 28, s.correct ? AppColors::primaryFixed() : AppColors::error()));
        m_resultText->setText(t(s.correct ? QStringLiteral("pos.correct_answer") : QStringLiteral("pos.incorrect_answer")));
        // Any earlier sheet is cleared before applyTo styles the label with this verdict's colour.
        m_resultText->setStyleSheet(QString());
        AppTextStyles::labelStrong().withColor(s.correct ? AppColors::gameText() : AppColors::gameWrongText()).applyTo(m_resultText);
    }
}

} // namespace mirevo
