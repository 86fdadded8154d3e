#include "test_registry.h"

#include "core/providers/notification_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/theme/colour_pairs.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/notification_toast.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/top_notification.h"
#include "widget_test_util.h"

#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

using namespace mirevo;

class TestToastsBanners : public QObject
{
    Q_OBJECT
private slots:
    void providerReplacesAndHides()
    {
        NotificationProvider provider;
        QSignalSpy changed(&provider, &NotificationProvider::changed);
        provider.hideNotification();
        QCOMPARE(changed.count(), 0); // nothing current: nobody is told

        provider.showError(QStringLiteral("Nepavyko"));
        QVERIFY(provider.current()->type == NotificationType::error);
        QCOMPARE(provider.current()->durationMs, 6000);
        provider.showSuccess(QStringLiteral("Išsaugota"));
        QVERIFY(*provider.current() == (NotificationModel{QStringLiteral("Išsaugota"), NotificationType::success, 4000}));
        QCOMPARE(provider.current()->toString(),
                 QStringLiteral("NotificationModel{message: Išsaugota, type: NotificationType.success}"));
        provider.hideNotification();
        QVERIFY(!provider.current());
        QCOMPARE(changed.count(), 3);
    }

    // While a notice is held (why someone waits), any other toast shows for its own time over
    // it and the notice comes back after it; only an arrival ("signed in", "shop chosen"),
    // which would tell the waiting person the opposite, is not shown over it, and one already
    // on screen gives way to the notice.
    void heldNoticeAndOtherToasts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("beforeTheNotice");
        QTest::addColumn<bool>("shownOverIt");
        QTest::newRow("success over the notice") << "success" << false << true;
        QTest::newRow("error over the notice") << "error" << false << true;
        QTest::newRow("arrival over the notice") << "arrival" << false << false;
        QTest::newRow("success, then the notice") << "success" << true << true;
        QTest::newRow("arrival, then the notice") << "arrival" << true << false;
    }
    void heldNoticeAndOtherToasts()
    {
        QFETCH(QString, kind);
        QFETCH(bool, beforeTheNotice);
        QFETCH(bool, shownOverIt);
        std::unique_ptr<OverlayHost> host(test::shownHost());
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        const QString why = QStringLiteral("Siunčiamas mokėjimas; palaukite atsakymo");
        const QString other = QStringLiteral("Kortelė nuskaityta");
        auto showOther = [&] {
            if (kind == u"success")
                provider.showSuccess(other);
            else if (kind == u"error")
                provider.showError(other);
            else
                provider.showArrival(other);
        };
        if (beforeTheNotice)
            showOther();
        provider.hold(why);
        if (!beforeTheNotice)
            showOther();

        QCOMPARE(provider.current()->message, shownOverIt ? other : why);
        QCOMPARE(toast.card()->model().message, provider.current()->message);
        if (shownOverIt) {
            QVERIFY(toast.card()->dismissTimer().isActive()); // its own time
            toast.card()->onDismissTimer();
            toast.card()->finishExit();
        }
        QCOMPARE(provider.current()->message, why);
        QVERIFY(provider.current()->held);
        QCOMPARE(toast.card()->model().message, why);
        QVERIFY(!toast.card()->dismissTimer().isActive());
    }

    // The held notice stays for as long as someone waits: it takes a band of its own above
    // the page, so the page's title bar (tabs, menus, the staff switch) still answers, and the
    // page's banners show below it. The band goes with the notice.
    void heldNoticeCoversNoControlOfThePage()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost());
        auto *bar = new QPushButton(QStringLiteral("Keisti darbuotoją"), host->page());
        bar->setGeometry(0, 0, host->width(), 64);
        bar->show();
        QSignalSpy clicked(bar, &QAbstractButton::clicked);
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);

        provider.hold(QStringLiteral("Siunčiamas mokėjimas; palaukite atsakymo"));
        toast.card()->skipEntrance();
        const QRect card = toast.card()->cardRect().translated(toast.card()->pos());
        QVERIFY(host->page()->geometry().top() > card.bottom());
        QCOMPARE(host->page()->geometry().bottom(), host->rect().bottom());
        const QPoint onTheBar = bar->mapTo(host.get(), bar->rect().center());
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, onTheBar);
        QCOMPARE(clicked.count(), 1);
        TopBanner *banner = TopNotification::show(bar, QStringLiteral("Išsaugota"));
        QVERIFY(banner && banner->geometry().top() + 10 > card.bottom());
        test::saveShot(host.get(), QStringLiteral("held_notice_band"));

        provider.release();
        QCOMPARE(host->page()->geometry(), host->rect());
    }

    void replacementShowsAtOnceWithItsOwnFullTime()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost());
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        QVERIFY(!toast.card());

        provider.showError(QStringLiteral("Klaida"));
        ToastCard *card = toast.card();
        QVERIFY(card);
        QCOMPARE(card->dismissTimer().interval(), 6000);

        provider.showSuccess(QStringLiteral("Gerai"));
        QCOMPARE(toast.card(), card); // one card, new content at once
        QVERIFY(card->model().type == NotificationType::success);
        QVERIFY(card->dismissTimer().isActive());
        QCOMPARE(card->dismissTimer().interval(), 4000);
        QCOMPARE(card->progressAnimation().duration(), 4000);
        QVERIFY(card->progressAnimation().currentTime() < 4000);

        // A card dismissing the old toast must not clear a newer one that came meanwhile.
        card->_dismiss();
        provider.showError(QStringLiteral("Vėl klaida"));
        card->finishExit();
        QVERIFY(provider.current());
        QCOMPARE(provider.current()->message, QStringLiteral("Vėl klaida"));
        QVERIFY(!card->isExiting());
    }

    void tapDismissesAfterExit()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost());
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        provider.showSuccess(QStringLiteral("Sveiki"));
        QPointer<ToastCard> card = toast.card();
        QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().center());
        QVERIFY(card->isExiting());
        QVERIFY(provider.current()); // the exit animation runs first
        card->finishExit();
        QVERIFY(!provider.current());
        QTRY_VERIFY(!card);
    }

    // Press, movement updates, release: a swipe dismisses by one update going up by more
    // than 10; a drag that did not is no tap either.
    void dragDismissThreshold_data()
    {
        QTest::addColumn<QList<int>>("updates"); // vertical change of each movement update
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("up 8, released") << QList<int>{-8} << false;
        QTest::newRow("up 12") << QList<int>{-12} << true;
        QTest::newRow("up 8 twice, released") << QList<int>{-8, -8} << false;
        QTest::newRow("up 3, released") << QList<int>{-3} << false;
        QTest::newRow("down 40, released") << QList<int>{40} << false;
        QTest::newRow("down 6, released") << QList<int>{6} << false;
        QTest::newRow("a tap") << QList<int>{} << true;
        QTest::newRow("a tap with a 1 pixel tremor") << QList<int>{1} << true;
    }
    void dragDismissThreshold()
    {
        QFETCH(QList<int>, updates);
        QFETCH(bool, dismissed);
        std::unique_ptr<OverlayHost> host(test::shownHost());
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        provider.showSuccess(QStringLiteral("Sveiki"));
        ToastCard *card = toast.card();
        QPoint at = card->cardRect().center();
        QTest::mousePress(card, Qt::LeftButton, {}, at);
        for (int dy : updates) {
            at += QPoint(0, dy);
            QMouseEvent move(QEvent::MouseMove, at, card->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(card, &move);
        }
        QTest::mouseRelease(card, Qt::LeftButton, {}, at);
        QCOMPARE(card->isExiting(), dismissed);
    }

    void longMessageIsCutToThreeLines()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(420, 600));
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        provider.showError(QStringLiteral("Pirma eilutė\nAntra eilutė\nTrečia eilutė\nKetvirta\nPenkta <b>ne</b>"));
        const QStringList lines = toast.card()->displayedLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Pirma eilutė"));
        QVERIFY(lines.at(2).endsWith(QChar(0x2026)));
        toast.card()->skipEntrance();
        test::saveShot(host.get(), QStringLiteral("toast_error_three_lines"));
        provider.showSuccess(QStringLiteral("Short"));
        QCOMPARE(toast.card()->displayedLines(), QStringList{"Short"});
    }

    void bannersStackAndLeaveOnTheirOwn()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost());
        QPointer<TopBanner> first = TopNotification::show(host->page(), QStringLiteral("Pirmas"));
        QVERIFY(first);
        QCOMPARE(first->color(), AppColors::bannerSuccess());
        QCOMPARE(first->lifeTimer().interval(), 3000);
        QPointer<TopBanner> second = TopNotification::error(host->page(), QStringLiteral("<b>Antras</b>"));
        QCOMPARE(second->label()->textFormat(), Qt::PlainText);
        QCOMPARE(second->message(), QStringLiteral("<b>Antras</b>"));
        QVERIFY(host->stackIndex(second) > host->stackIndex(first));
        QCOMPARE(second->geometry().topLeft(), first->geometry().topLeft());
        test::saveShot(host.get(), QStringLiteral("banners_two"));

        first->expire();
        QTRY_VERIFY(!first);
        QVERIFY(second && second->isVisible());
    }

    // Each kind of banner, and the sheets' error bar, keeps its words at 4.5:1 or more on the
    // fill it paints (white on the plain status colours measured 2.1 to 3.8).
    void bannerWordsRead_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"default", "success", "error", "warning", "info", "sheet error bar"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void bannerWordsRead()
    {
        QFETCH(QString, kind);
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        QWidget *page = host->page();
        const QString text = QStringLiteral("Kuponas pritaikytas");
        const QMap<QString, std::function<TimedBanner *()>> shows{
            {QStringLiteral("default"), [&] { return TopNotification::show(page, text); }},
            {QStringLiteral("success"), [&] { return TopNotification::success(page, text); }},
            {QStringLiteral("error"), [&] { return TopNotification::error(page, text); }},
            {QStringLiteral("warning"), [&] { return TopNotification::warning(page, text); }},
            {QStringLiteral("info"), [&] { return TopNotification::info(page, text); }},
            {QStringLiteral("sheet error bar"), [&] { return SnackBar::error(page, text); }},
        };
        QPointer<TimedBanner> banner = shows.value(kind)();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible());
        const QImage shot = banner->grab().toImage();
        // The fill, beside the words at the banner's middle height.
        const QRect words = banner->label()->geometry();
        const QColor fill = shot.pixelColor(words.left() - 3, words.center().y());
        const QColor ink = banner->label()->palette().color(QPalette::WindowText);
        const double ratio = contrastRatio(ink, fill);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(ink.name(), fill.name()).arg(ratio, 0, 'f', 2)));
        test::saveShot(host.get(), QStringLiteral("banner_%1").arg(QString(kind).replace(u' ', u'_')));
    }

    // A press beside a toast's card, within what the overlay paints around it, reaches the
    // page's button below (a tab, "change staff"); a press on the card is the toast's (it
    // goes). A banner has no action: every press on it goes through.
    void clicksBesideTheCardReachThePage_data()
    {
        QTest::addColumn<bool>("toastNotBanner");
        QTest::addColumn<bool>("onTheCard");
        QTest::addColumn<bool>("buttonClicked");
        QTest::newRow("beside a toast") << true << false << true;
        QTest::newRow("on a toast") << true << true << false;
        QTest::newRow("beside a banner") << false << false << true;
        QTest::newRow("on a banner") << false << true << true;
    }
    void clicksBesideTheCardReachThePage()
    {
        QFETCH(bool, toastNotBanner);
        QFETCH(bool, onTheCard);
        QFETCH(bool, buttonClicked);
        std::unique_ptr<OverlayHost> host(test::shownHost());
        auto *button = new QPushButton(QStringLiteral("Keisti darbuotoją"), host->page());
        button->setGeometry(0, 0, host->width(), 120);
        button->show();
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        QWidget *overlay = nullptr;
        QRect card;
        if (toastNotBanner) {
            provider.showSuccess(QStringLiteral("Sveiki"));
            toast.card()->skipEntrance();
            overlay = toast.card();
            card = toast.card()->cardRect();
        } else {
            overlay = TopNotification::show(host->page(), QStringLiteral("Išsaugota"));
            card = overlay->rect().adjusted(10, 10, -10, -10);
        }
        QVERIFY(overlay && overlay->isVisible());
        // Beside the card: a few pixels below its bottom edge, inside the overlay's own rectangle.
        const QPoint local = onTheCard ? card.center() : QPoint(card.center().x(), card.bottom() + 4);
        QVERIFY(overlay->rect().contains(local));
        QVERIFY(button->geometry().contains(overlay->mapTo(host.get(), local)));
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, overlay->mapTo(host.get(), local));
        QCOMPARE(clicked.count(), buttonClicked ? 1 : 0);
        if (toastNotBanner)
            QCOMPARE(toast.card()->isExiting(), onTheCard);
    }

    void bannerNeedsAShownScreen()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost());
        auto *hidden = new QWidget(host->page());
        hidden->hide();
        QVERIFY(!TopNotification::info(hidden, QStringLiteral("x")));
        QWidget orphan;
        orphan.show();
        QVERIFY(!TopNotification::info(&orphan, QStringLiteral("x")));
    }

    void toastAndBannerStayAboveAnOpenSheet()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost());
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        provider.showSuccess(QStringLiteral("Pirmas"));
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(host->page(), new QLabel(QStringLiteral("Turinys")));
        QVERIFY(sheet);
        TopBanner *banner = TopNotification::warning(sheet->content(), QStringLiteral("Dėmesio"));
        QVERIFY(banner);
        QVERIFY(host->stackIndex(toast.card()) > host->stackIndex(sheet));
        // The banner lies over the sheet it was put up from, under the update card and the toast.
        QVERIFY(host->stackIndex(banner) > host->stackIndex(sheet));
        QVERIFY(host->stackIndex(banner) < host->stackIndex(toast.card()));
        // A toast shown after the sheet opened lies above it too.
        provider.hideNotification();
        provider.showError(QStringLiteral("Antras"));
        QVERIFY(host->stackIndex(toast.card()) > host->stackIndex(sheet));
        toast.card()->skipEntrance();
        test::saveShot(host.get(), QStringLiteral("toast_banner_over_sheet"));
    }

    // Every kind of toast over a page of each theme, for a person to look at.
    void themeGallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void themeGallery()
    {
        QFETCH(bool, dark);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        host->page()->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(AppColors::screenBg())));
        NotificationProvider provider;
        NotificationToast toast(host.get(), &provider);
        const QList<std::pair<const char *, std::function<void()>>> kinds{
            {"success", [&] { provider.showSuccess(QStringLiteral("Parduotuvė pasirinkta")); }},
            {"error", [&] { provider.showError(QStringLiteral("Nepavyko prisijungti. Patikrinkite ryšį.")); }},
            // The app raises no warning or info toast itself; the card shows them as it
            // shows every notification it is handed.
            {"warning", [&] { toast.card()->present({QStringLiteral("Ryšys silpnas"), NotificationType::warning, 4000}, provider.serial()); }},
            {"info", [&] { toast.card()->present({QStringLiteral("Sinchronizuojama"), NotificationType::info, 4000}, provider.serial()); }},
        };
        for (const auto &[name, show] : kinds) {
            show();
            toast.card()->skipEntrance();
            test::saveShot(host.get(), QStringLiteral("toast_%1_%2").arg(QString::fromLatin1(name), dark ? "dark" : "light"));
        }
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestToastsBanners)
#include "tst_toasts_banners.moc"
