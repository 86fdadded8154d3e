#include "async_test.h"
#include "test_registry.h"

#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/widget_theme.h"
#include "widget_test_util.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroTask>

using namespace mirevo;

namespace {

// Content that asks for far more room than any window gives.
class BigContent : public QWidget
{
public:
    QSize sizeHint() const override { return {2000, 2000}; }
};

// Counts the times a widget is given another parent.
class ParentChanges : public QObject
{
public:
    using QObject::QObject;
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange)
            ++count;
        return false;
    }
};

} // namespace

class TestAdaptiveSheet : public QObject
{
    Q_OBJECT
private slots:
    void formFollowsWidthAtOpening_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("599 bottom sheet") << 599 << false;
        QTest::newRow("600 dialog") << 600 << true;
        QTest::newRow("1000 dialog") << 1000 << true;
    }
    void formFollowsWidthAtOpening()
    {
        QFETCH(int, width);
        QFETCH(bool, dialog);
        std::unique_ptr<OverlayHost> host(test::shownHost(width, 700));
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(host->page(), new QLabel(QStringLiteral("Turinys")));
        QCOMPARE(sheet->form() == AdaptiveSheet::Form::dialog, dialog);
        QCOMPARE(sheet->geometry(), host->rect()); // the scrim covers the page
        if (!dialog)
            QCOMPARE(sheet->card()->geometry().bottom(), host->rect().bottom());
        // Resizing later keeps the form chosen at opening.
        host->resize(dialog ? 400 : 900, 700);
        QCOMPARE(sheet->form() == AdaptiveSheet::Form::dialog, dialog);
    }

    // A sheet shown as a dialog has the sheet card's corners; a message or a confirmation is
    // a dialog of its own, with the theme's dialog corners.
    void cardCorners_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("plainDialog");
        QTest::addColumn<int>("radius");
        QTest::newRow("sheet as a dialog") << 1000 << int(SheetForm::adaptive) << false << 20;
        QTest::newRow("sheet at the bottom") << 500 << int(SheetForm::adaptive) << false << 28;
        QTest::newRow("message dialog") << 1000 << int(SheetForm::adaptive) << true << 16;
        QTest::newRow("fixed dialog form") << 500 << int(SheetForm::dialog) << false << 16;
    }
    void cardCorners()
    {
        QFETCH(int, width);
        QFETCH(int, form);
        QFETCH(bool, plainDialog);
        QFETCH(int, radius);
        std::unique_ptr<OverlayHost> host(test::shownHost(width, 700));
        SheetOptions options;
        options.form = SheetForm(form);
        options.plainDialog = plainDialog;
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(host->page(), new QLabel(QStringLiteral("Turinys")), options);
        QCOMPARE(sheet->cardRadius(), radius);
    }

    void dialogCardIsBounded()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(1000, 700));
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(host->page(), new BigContent);
        QCOMPARE(sheet->card()->size(), QSize(512, 554));
        QCOMPARE(sheet->card()->geometry().center(), host->rect().center());
        // The height limit stays the one computed at opening.
        host->resize(1000, 900);
        QCOMPARE(sheet->card()->height(), 554);
    }

    void cardColour_data()
    {
        QTest::addColumn<QColor>("given");
        QTest::addColumn<bool>("themeSurface");
        QTest::newRow("none") << QColor() << true;
        QTest::newRow("transparent") << QColor(Qt::transparent) << true;
        QTest::newRow("own colour") << QColor(0x123456) << false;
    }
    void cardColour()
    {
        QFETCH(QColor, given);
        QFETCH(bool, themeSurface);
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        SheetOptions options;
        if (given.isValid())
            options.backgroundColor = given;
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(host->page(), new QLabel(QStringLiteral("x")), options);
        QCOMPARE(sheet->cardColor(), themeSurface ? wt::surface() : given);
    }

    void resultIsAwaitedValueOrNone()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        QPointer<QPushButton> choice;
        auto task = adaptive_sheet::showAdaptiveSheetFor<QString>(host->page(), [&choice] {
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            choice = new QPushButton(QStringLiteral("LT"));
            layout->addWidget(choice);
            QObject::connect(choice, &QPushButton::clicked, choice,
                             [c = choice.data()] { AdaptiveSheet::close(c, QStringLiteral("lt")); });
            return content;
        });
        QVERIFY(choice);
        QTest::mouseClick(choice, Qt::LeftButton);
        const std::optional<QString> value = mirevo::test::awaitTask(std::move(task));
        QCOMPARE(value, std::optional<QString>(QStringLiteral("lt")));
        QTRY_VERIFY(host->widgetsIn(OverlayHost::Layer::sheet).isEmpty());

        // A press on the scrim outside the card dismisses with none.
        auto dismissed = adaptive_sheet::showAdaptiveSheet(host->page(), [] { return new QLabel(QStringLiteral("x")); });
        auto *sheet = qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).value(0));
        QVERIFY(sheet);
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(mirevo::test::awaitTask(std::move(dismissed)), std::optional<QVariant>());

        // Escape dismisses too, and the page below does not see the key.
        auto escaped = adaptive_sheet::showAdaptiveSheet(host->page(), [] { return new QLabel(QStringLiteral("x")); });
        sheet = qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).value(0));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCOMPARE(mirevo::test::awaitTask(std::move(escaped)), std::optional<QVariant>());
    }

    // A sheet belongs to the page it was opened on: another page in front (a lock, a new
    // route) or the page gone closes it, and its children sheets, with none; a sheet asked
    // for from a page no longer in front never shows. The keyboard goes back where it was.
    void sheetBelongsToItsPage()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        // A page layer of two pages, as the window keeps the router's pages.
        auto *first = new QWidget(host->page());
        auto *second = new QWidget(host->page());
        auto *field = new QPushButton(QStringLiteral("on the page"), first);
        first->setGeometry(host->rect());
        first->show();
        host->setShownPage(first);
        QApplication::setActiveWindow(host.get());
        field->setFocus();

        auto outer = adaptive_sheet::showAdaptiveSheet(field, [] { return new QLabel(QStringLiteral("outer")); });
        auto *outerSheet = qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).value(0));
        QVERIFY(outerSheet);
        QCOMPARE(outerSheet->ownerPage(), first);
        auto inner = adaptive_sheet::showAdaptiveSheet(outerSheet->content(), [] { return new QLabel(QStringLiteral("inner")); });
        auto *innerSheet = qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).value(1));
        QVERIFY(innerSheet);
        QCOMPARE(innerSheet->ownerPage(), first);

        // The same page again closes nothing.
        host->setShownPage(first);
        QVERIFY(!outerSheet->isClosed());

        first->hide();
        second->show();
        host->setShownPage(second);
        QCOMPARE(mirevo::test::awaitTask(std::move(inner)), std::optional<QVariant>());
        QCOMPARE(mirevo::test::awaitTask(std::move(outer)), std::optional<QVariant>());
        QTRY_VERIFY(host->widgetsIn(OverlayHost::Layer::sheet).isEmpty());

        // Asked for later from the page that left the front (its timer ran): nothing shows.
        auto late = adaptive_sheet::showAdaptiveSheet(field, [] { return new QLabel(QStringLiteral("late")); });
        QCOMPARE(mirevo::test::awaitTask(std::move(late)), std::optional<QVariant>());

        // On the page in front a sheet stays until that page goes away.
        auto onSecond = adaptive_sheet::showAdaptiveSheet(second, [] { return new QLabel(QStringLiteral("second")); });
        int open = 0;
        for (QWidget *w : host->widgetsIn(OverlayHost::Layer::sheet))
            open += !static_cast<AdaptiveSheet *>(w)->isClosed();
        QCOMPARE(open, 1);
        delete second;
        QCOMPARE(mirevo::test::awaitTask(std::move(onSecond)), std::optional<QVariant>());
    }

    // A sheet that may not be dismissed (a payment being sent) is taken away by no page: it
    // waits hidden under the page in front and comes back with its own; only its content, or
    // its page going away, closes it.
    void undismissableSheetWaitsUnderAnotherPage()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        auto *first = new QWidget(host->page());
        auto *second = new QWidget(host->page());
        first->setGeometry(host->rect());
        first->show();
        host->setShownPage(first);
        auto *content = new QLabel(QStringLiteral("paying"));
        auto paying = adaptive_sheet::showAdaptiveSheet(first, [content] { return content; });
        auto *sheet = AdaptiveSheet::of(content);
        QVERIFY(sheet);
        sheet->setDismissable(false);

        host->setShownPage(second);
        QVERIFY(!sheet->isClosed());
        QVERIFY(!sheet->isVisible());
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!sheet->isClosed());
        host->setShownPage(first);
        QVERIFY(sheet->isVisible());

        AdaptiveSheet::close(content, QVariant(7)); // its content still closes it
        QCOMPARE(mirevo::test::awaitTask(std::move(paying)), std::optional<QVariant>(QVariant(7)));

        auto again = adaptive_sheet::showAdaptiveSheet(first, [] { return new QLabel(QStringLiteral("again")); });
        qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).last())->setDismissable(false);
        delete first;
        QCOMPARE(mirevo::test::awaitTask(std::move(again)), std::optional<QVariant>());
    }

    // Closing gives the keyboard back to the widget that had it before the sheet opened.
    void focusReturnsWhereItWas()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        auto *button = new QPushButton(QStringLiteral("till"), host->page());
        button->show();
        auto *other = new QPushButton(QStringLiteral("header"), host->page());
        other->show();
        QApplication::setActiveWindow(host.get());
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        auto task = adaptive_sheet::showAdaptiveSheet(button, [] { return new QLabel(QStringLiteral("x")); });
        auto *sheet = qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).value(0));
        QVERIFY(sheet && (QApplication::focusWidget() == sheet || sheet->isAncestorOf(QApplication::focusWidget())));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCOMPARE(mirevo::test::awaitTask(std::move(task)), std::optional<QVariant>());
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // A content built by a card builder is made in the card, its parent from the start (not
    // moved in and restyled there), and its sheet completes as any other; with no window to
    // open in, nothing is built.
    void contentIsBuiltInTheCard()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        QWidget *given = nullptr;
        QPointer<QPushButton> choice;
        auto *moves = new ParentChanges(host.get());
        const ContentBuilder build = [&](QWidget *card) -> QWidget * {
            given = card;
            auto *content = new QWidget(card);
            auto *layout = new QVBoxLayout(content);
            choice = new QPushButton(QStringLiteral("LT"), content);
            layout->addWidget(choice);
            QObject::connect(choice, &QPushButton::clicked, choice,
                             [c = choice.data()] { AdaptiveSheet::close(c, QStringLiteral("lt")); });
            content->installEventFilter(moves);
            return content;
        };
        auto task = adaptive_sheet::showAdaptiveSheetFor<QString>(host->page(), build);
        auto *sheet = qobject_cast<AdaptiveSheet *>(host->widgetsIn(OverlayHost::Layer::sheet).value(0));
        QVERIFY(sheet);
        QCOMPARE(given, sheet->card());
        QCOMPARE(sheet->content()->parentWidget(), sheet->card());
        QCOMPARE(moves->count, 0);
        QVERIFY(choice && choice->isVisible());
        QTest::mouseClick(choice, Qt::LeftButton);
        QCOMPARE(mirevo::test::awaitTask(std::move(task)), std::optional<QString>(QStringLiteral("lt")));

        QWidget lone;
        bool built = false;
        const ContentBuilder never = [&built](QWidget *card) -> QWidget * {
            built = true;
            return new QLabel(card);
        };
        QCOMPARE(mirevo::test::awaitTask(adaptive_sheet::showAdaptiveSheet(&lone, never)), std::optional<QVariant>());
        QVERIFY(!built);
    }

    void hostGoneCompletesWithNone()
    {
        auto *host = test::shownHost(800, 600);
        auto task = adaptive_sheet::showAdaptiveSheet(host->page(), [] { return new QLabel(QStringLiteral("x")); });
        delete host;
        QCOMPARE(mirevo::test::awaitTask(std::move(task)), std::optional<QVariant>());
        QWidget lone;
        QCOMPARE(mirevo::test::awaitTask(adaptive_sheet::showAdaptiveSheet(&lone, [] { return new QLabel; })),
                 std::optional<QVariant>());
    }
};

MIREVO_TEST(TestAdaptiveSheet)
#include "tst_adaptive_sheet.moc"
