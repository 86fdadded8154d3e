#include "async_test.h"
#include "test_registry.h"

#include "game_sheet_opener.h"

#include "core/services/game_service.h"
#include "core/theme/app_colors.h"
#include "features/games/game_detail_bottom_sheet.h"
#include "features/games/game_widgets.h"
#include "features/games/quiz_game_widget.h"
#include "shared/widgets/custom_button.h"

#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const char *kSubmitPath = "/*/partner-staff/games/submit-quiz";

// The quiz in a shown window, its callbacks counted.
struct QuizRig
{
    GamesWorld world;
    int completions = 0;
    int closes = 0;
    QPointer<QuizGameWidget> widget;

    explicit QuizRig(Json game)
    {
        GameInputs in;
        in.gameData = std::move(game);
        in.cardData = card9001();
        in.shopId = 1;
        in.onGameCompleted = [this] { ++completions; };
        in.onClose = [this] { ++closes; };
        widget = new QuizGameWidget(in, world.host.page());
        widget->setFixedWidth(512);
        widget->show();
    }
    QuizGameWidgetState &s() const { return widget->state(); }
    template <typename T = QWidget> T *find(const char *name) const { return widget->findChild<T *>(QLatin1String(name)); }
    void click(QWidget *w) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        widget->adjustSize();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    void click(const char *name) const { click(find(name)); }
    void choose(int row) const { click(widget->rows().at(row)); }
    QList<bool> chosen() const
    {
        QList<bool> out;
        for (auto *r : widget->rows())
            out << r->isChosen();
        return out;
    }
    int submits() const { return world.count(QStringLiteral("submit-quiz")); }
};

Json fiveQuestions(const char *progress)
{
    Json game = Json::parse(R"({"id":47,"game_type":"quiz","game_settings":{"questions":[
        {"id":11,"question":"Pirmas?","answers":["a","b"]},{"id":12,"question":"Antras?","answers":["a","b"]},
        {"id":13,"question":"Trečias?","answers":["a","b"]},{"id":14,"question":"Ketvirtas?","answers":["a","b"]},
        {"id":15,"question":"Penktas?","answers":["a","b"]}]}})");
    if (*progress)
        game["user_progress"] = Json::parse(progress);
    return game;
}

} // namespace

class TestQuizGame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }
    void cleanup() { AppColors::brightness = Brightness::light; }

    // Which question is due, and what shows when none is.
    void questionChoice_data()
    {
        QTest::addColumn<QString>("progress");  // user_progress, empty: none
        QTest::addColumn<bool>("noSettings");
        QTest::addColumn<QString>("shown");     // the question, "none" or "completed"
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("fraction");
        QTest::newRow("third of five") << R"({"current_question":2})" << false << "Trečias?" << "Question 3/5" << 0.6;
        QTest::newRow("no progress: the first") << "" << false << "Pirmas?" << "Question 1/5" << 0.2;
        QTest::newRow("null question: the first") << R"({"current_question":null})" << false << "Pirmas?" << "Question 1/5" << 0.2;
        QTest::newRow("negative") << R"({"current_question":-1})" << false << "none" << "Question 0/5" << 0.0;
        // Outside the list the label still reads k + 1 over n; the bar stops at its end.
        QTest::newRow("equal to n") << R"({"current_question":5})" << false << "none" << "Question 6/5" << 1.0;
        QTest::newRow("beyond n") << R"({"current_question":9})" << false << "none" << "Question 10/5" << 1.0;
        QTest::newRow("no settings") << "" << true << "none" << "Question 1/0" << 0.0;
        QTest::newRow("completed") << R"({"current_question":5,"completed":true})" << false << "completed" << "Question 6/5" << 1.0;
    }
    void questionChoice()
    {
        QFETCH(QString, progress);
        QFETCH(bool, noSettings);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        QFETCH(double, fraction);
        Json game = fiveQuestions(progress.toUtf8().constData());
        if (noSettings)
            game.erase("game_settings");
        QuizRig rig(game);
        QCOMPARE(rig.find<QLabel>("quizProgressText")->text(), label);
        QCOMPARE(rig.find<ProgressBar>("quizProgressBar")->fraction(), fraction);
        QCOMPARE(rig.find("quizCompleted")->isVisible(), shown == u"completed");
        QCOMPARE(rig.find("quizNoQuestions")->isVisible(), shown == u"none");
        QCOMPARE(rig.find("quizQuestion")->isVisible(), shown != u"none" && shown != u"completed");
        if (rig.find("quizQuestion")->isVisible())
            QCOMPARE(rig.find<QLabel>("quizQuestionText")->text(), shown);
        if (QTest::currentDataTag() == QLatin1String("beyond n"))
            saveShot(&rig.world.host, QStringLiteral("quiz_no_questions"));
        rig.click("quizCancel");
        QCOMPARE(rig.closes, 1);
        QCOMPARE(rig.submits(), 0);
    }

    // Rows are lettered; a choice is a text, so rows with the same text are marked together;
    // the text is sent (never the letter), with question id 0 when the question has none.
    // A second press while the first submission runs sends nothing.
    void selectionByText()
    {
        QuizRig rig(Json::parse(R"({"id":"47","game_settings":{"questions":[
            {"question":"Ar mėgstate kavą?","answers":["Taip","Ne","Taip","Kartais"]}]}})"));
        QCOMPARE(rig.widget->rows().size(), 4);
        QStringList letters;
        for (auto *r : rig.widget->rows())
            letters << r->findChild<QLabel *>(QStringLiteral("quizAnswerLetter"))->text();
        QCOMPARE(letters, (QStringList{"A", "B", "C", "D"}));
        QVERIFY(!rig.find("quizSubmit")->isVisible());
        rig.choose(2);
        QCOMPARE(rig.chosen(), (QList<bool>{true, false, true, false}));
        QVERIFY(rig.find("quizSubmit")->isVisible());
        rig.choose(3);
        QCOMPARE(rig.chosen(), (QList<bool>{false, false, false, true}));
        rig.choose(0);

        rig.world.backend.on("POST", kSubmitPath, [](const RecordedRequest &) {
            FakeReply r = FakeReply::json(Json{{"is_correct", true}, {"game_completed", false}});
            r.delayMs = 50;
            return r;
        });
        rig.click("quizSubmit");
        QVERIFY(rig.s().submitting);
        QVERIFY(!rig.find("quizSubmit")->isEnabled());
        rig.s()._handleSubmitAnswer(0);
        rig.choose(1); // rows stay open while the call runs; the sent text is the one chosen at the press
        QTRY_VERIFY(!rig.s().submitting);
        QCOMPARE(rig.submits(), 1);
        const Json body = rig.world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/submit-quiz")).front().json();
        QCOMPARE(jd(body), QByteArray(R"({"game_id":47,"card_id":9001,"shop_id":1,"answer":"Taip","question_id":0})"));
    }

    // The backend's verdict, and what a refused or unreadable answer leaves.
    void verdicts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result"); // "correct", "incorrect" or "open"
        QTest::addColumn<QString>("banner"); // a key, or the server's text
        QTest::addColumn<int>("completions");
        QTest::newRow("correct") << 200 << R"({"is_correct":true,"game_completed":false})" << "correct" << "pos.correct_answer" << 0;
        QTest::newRow("is_correct missing") << 200 << R"({"game_completed":false})" << "incorrect" << "pos.incorrect_answer" << 0;
        QTest::newRow("is_correct null") << 200 << R"({"is_correct":null})" << "incorrect" << "pos.incorrect_answer" << 0;
        QTest::newRow("wrong but completed") << 200 << R"({"is_correct":false,"game_completed":true})" << "incorrect" << "pos.incorrect_answer" << 1;
        QTest::newRow("game_completed not true") << 200 << R"({"is_correct":true,"game_completed":"true"})" << "correct" << "pos.correct_answer" << 0;
        QTest::newRow("is_correct not a bool") << 200 << R"({"is_correct":"true","game_completed":true})" << "open" << "pos.error_submitting_answer" << 0;
        QTest::newRow("body not an object") << 200 << R"([true])" << "open" << "pos.error_submitting_answer" << 0;
        QTest::newRow("refused with a message") << 422 << R"({"message":"Klausimas nerastas"})" << "open" << "Klausimas nerastas" << 0;
        QTest::newRow("refused without one") << 500 << R"({})" << "open" << "Server error: 500" << 0;
    }
    void verdicts()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QFETCH(QString, banner);
        QFETCH(int, completions);
        QuizRig rig(fiveQuestions(R"({"current_question":1})"));
        rig.world.backend.onJson("POST", kSubmitPath, status, Json::parse(answer.toStdString()));
        rig.choose(1);
        rig.click("quizSubmit");
        QTRY_VERIFY(!rig.s().submitting);
        QCOMPARE(jd(jsonAt(rig.world.backend.last()->json(), "question_id")), jd(Json(12)));
        QCOMPARE(rig.world.banners(), QStringList{banner.startsWith(u"pos.") ? t(banner) : banner});
        QCOMPARE(rig.completions, completions);
        const bool open = result == u"open";
        QCOMPARE(rig.s().answered, !open);
        QCOMPARE(rig.find("quizResult")->isVisible(), !open);
        QCOMPARE(rig.find("quizSubmit")->isVisible(), open);
        QCOMPARE(rig.chosen(), (QList<bool>{false, true})); // the choice stays either way
        QCOMPARE(rig.widget->rows().at(0)->isEnabled(), open);
        if (!open)
            QCOMPARE(rig.find<QLabel>("quizResultText")->text(),
                     t(result == u"correct" ? QStringLiteral("pos.correct_answer") : QStringLiteral("pos.incorrect_answer")));
        else {
            rig.click("quizSubmit"); // and can be sent again
            QTRY_COMPARE(rig.submits(), 2);
            // Its answer arrives before the rig goes, as the next row's rig may take its place.
            QTRY_VERIFY(!rig.s().submitting);
        }
    }

    // Once answered, the element keeps its verdict for its life, whatever record it is
    // handed next; a tap changes nothing. The choice belonged to the earlier question, so a
    // record on another question marks no row.
    void answeredStays()
    {
        QuizRig rig(fiveQuestions(""));
        rig.world.backend.onJson("POST", kSubmitPath, 200, Json{{"is_correct", false}, {"game_completed", false}});
        rig.choose(0);
        rig.click("quizSubmit");
        QTRY_VERIFY(rig.s().answered);
        GameInputs next = rig.widget->inputs();
        next.gameData = fiveQuestions(R"({"current_question":1})");
        ++next.revision;
        rig.widget->setInputs(next);
        QCOMPARE(rig.find<QLabel>("quizQuestionText")->text(), QStringLiteral("Antras?"));
        QVERIFY(rig.s().answered);
        QVERIFY(rig.find("quizResult")->isVisible());
        QVERIFY(!rig.find("quizSubmit")->isVisible());
        QVERIFY(!rig.s().selected);
        QCOMPARE(rig.chosen(), (QList<bool>{false, false}));
        rig.click(rig.widget->rows().at(1));
        QVERIFY(!rig.s().selected);
        QCOMPARE(rig.submits(), 1);
    }

    // An answer whose verdict is lost: staff read that it may have counted, the till is told
    // once and the sheet reads the game again. When the backend recorded it, the record has
    // moved on to the next question: nothing is chosen there, and no answer to the first
    // question ever goes out with the second's id. When it did not, the first question stays
    // with its choice, to be sent again only by a press.
    void lostAnswer_data() { addLostAnswerRows(); }
    void lostAnswer()
    {
        QFETCH(bool, recorded);
        GamesWorld world;
        // Recorded, the answer moves the card on to the second question.
        const auto moveOn = [](Json &g) {
            g["status"] = "active";
            g["user_progress"] = Json{{"current_question", 1}, {"completed", false}};
        };
        world.loseAnswers("submit-quiz", recorded ? std::function<void(Json &)>(moveOn) : nullptr);
        auto told = std::make_shared<int>(0);
        GameDetailBottomSheet::show(world.host.page(), world.game(47), card9001(), 1, [told] { ++*told; }, [] {});
        QuizGameWidget *quiz = nullptr;
        QTRY_VERIFY((quiz = world.host.findChild<QuizGameWidget *>()));
        QTest::mouseClick(quiz->rows().at(0), Qt::LeftButton); // Etiopija, for question 1
        QTest::mouseClick(quiz->findChild<QWidget *>(QStringLiteral("quizSubmit")), Qt::LeftButton);
        QTRY_COMPARE(world.banners(), QStringList{GamesWorld::unknownPlayBanner()});
        QTRY_COMPARE(*told, 1);
        QTRY_VERIFY(!quiz->state().submitting);
        settleAnswers();
        QVERIFY(!quiz->state().answered);
        QVERIFY(!quiz->findChild<QWidget *>(QStringLiteral("quizResult"))->isVisible());
        auto *text = quiz->findChild<QLabel *>(QStringLiteral("quizQuestionText"));
        auto *submit = quiz->findChild<QWidget *>(QStringLiteral("quizSubmit"));
        if (recorded) {
            QCOMPARE(text->text(), QStringLiteral("Kiek espreso porcijų turi dvigubas espresas?"));
            QVERIFY(!quiz->state().selected);
            QVERIFY(!submit->isVisible());
            QTest::mouseClick(quiz->rows().at(1), Qt::LeftButton); // "2", for question 2
        } else {
            QCOMPARE(text->text(), QStringLiteral("Iš kur kilusi kava?"));
            QCOMPARE(quiz->state().selected.value_or(QString()), QStringLiteral("Etiopija"));
        }
        QVERIFY(submit->isVisible());
        world.backend.onJson("POST", kSubmitPath, 200, Json{{"is_correct", true}, {"game_completed", false}});
        QTest::mouseClick(submit, Qt::LeftButton);
        QTRY_COMPARE(world.count(QStringLiteral("submit-quiz")), 2);
        QTRY_VERIFY(!quiz->state().submitting);
        QList<QByteArray> sent;
        for (const RecordedRequest &r : world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/games/submit-quiz")))
            sent << jd(Json{{"question_id", r.json()["question_id"]}, {"answer", r.json()["answer"]}});
        const QByteArray first = R"({"question_id":1,"answer":"Etiopija"})";
        QCOMPARE(sent, (QList<QByteArray>{first, recorded ? QByteArray(R"({"question_id":2,"answer":"2"})") : first}));
        QCOMPARE(*told, 1);
    }

    // Closed while the call runs: the verdict is dropped (no banner), but a finished quiz
    // is still reported.
    void closedDuringTheCall()
    {
        QuizRig rig(fiveQuestions(""));
        rig.world.backend.onJson("POST", kSubmitPath, 200, Json{{"is_correct", true}, {"game_completed", true}});
        rig.choose(0);
        rig.click("quizSubmit");
        QVERIFY(rig.s().submitting);
        delete rig.widget;
        // The game was completed on the backend whatever became of the widget: the record is
        // still refreshed once the answer comes, and nothing is told on a page that is gone.
        QTRY_COMPARE(rig.completions, 1);
        QCOMPARE(rig.submits(), 1);
        QVERIFY(rig.world.banners().isEmpty());
    }

    // The sample quiz in the game sheet: the last question answered completes the game, the
    // sheet refreshes the record and the completion panel replaces the question.
    void sampleQuizPlaysToTheEnd_data() { addThemeRows(); }
    void sampleQuizPlaysToTheEnd()
    {
        const RowTheme theme;
        const QString &suffix = theme.suffix;
        GamesWorld world;
        auto told = std::make_shared<int>(0);
        auto closed = std::make_shared<int>(0);
        auto open = [&] {
            GameDetailBottomSheet::show(world.host.page(), world.game(47), card9001(), 1, [told] { ++*told; }, [closed] { ++*closed; });
            QuizGameWidget *quiz = nullptr;
            [&] { QTRY_VERIFY((quiz = world.host.findChild<QuizGameWidget *>())); }();
            return quiz;
        };
        // The first opening: a wrong answer, the game goes on.
        QuizGameWidget *quiz = open();
        QVERIFY(quiz);
        QTest::mouseClick(quiz->rows().at(1), Qt::LeftButton);
        saveShot(&world.host, QStringLiteral("quiz_chosen") + suffix);
        QTest::mouseClick(quiz->findChild<QWidget *>(QStringLiteral("quizSubmit")), Qt::LeftButton);
        QTRY_VERIFY(quiz->state().answered);
        QVERIFY(!quiz->state().correct);
        saveShot(&world.host, QStringLiteral("quiz_answered") + suffix);
        QCOMPARE(*told, 0);
        QTest::mouseClick(quiz->findChild<QWidget *>(QStringLiteral("quizCancel")), Qt::LeftButton);
        QTRY_COMPARE(*closed, 1);
        QTRY_VERIFY(!world.host.findChild<QuizGameWidget *>());
        // The next opening shows the second (last) question; a right answer completes it.
        quiz = open();
        QVERIFY(quiz);
        QCOMPARE(quiz->findChild<QLabel *>(QStringLiteral("quizQuestionText"))->text(), QStringLiteral("Kiek espreso porcijų turi dvigubas espresas?"));
        QTest::mouseClick(quiz->rows().at(1), Qt::LeftButton);
        QTest::mouseClick(quiz->findChild<QWidget *>(QStringLiteral("quizSubmit")), Qt::LeftButton);
        QTRY_COMPARE(*told, 1);
        QTRY_VERIFY(quiz->findChild<QWidget *>(QStringLiteral("quizCompleted"))->isVisible());
        QVERIFY(quiz->state().answered);
        QVERIFY(quiz->state().correct);
        // The completed record's question has run past the list: k + 1 over n.
        QCOMPARE(quiz->findChild<QLabel *>(QStringLiteral("quizProgressText"))->text(), t(QStringLiteral("pos.question")) + QStringLiteral(" 3/2"));
        saveShot(&world.host, QStringLiteral("quiz_completed") + suffix);
    }
};

MIREVO_TEST(TestQuizGame)
#include "tst_quiz_game.moc"
