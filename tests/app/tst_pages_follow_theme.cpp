// A change of theme re-themes every page: a page built in the light theme and then switched
// to the dark one looks, widget by widget, as the same page built in the dark theme does.
#include "fake_backend.h"
#include "screenshot.h"
#include "temp_env.h"
#include "test_registry.h"
#include "till_session.h"

#include "core/services/agreement_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/agreement/agreement_screen.h"
#include "features/agreement/suspended_screen.h"
#include "features/auth/kept_sale_wait_screen.h"
#include "features/onboarding/onboarding_screen.h"
#include "features/profile/screens/edit_profile_screen.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <functional>
#include <memory>

using namespace mirevo;

namespace {

using PageFactory = std::function<QWidget *()>;

// What a person sees of each widget of a page, in a fixed order: the colours it fills and
// writes with, and the picture a label shows.
QStringList appearanceOf(QWidget *page)
{
    QStringList out;
    QList<QWidget *> widgets{page};
    widgets += page->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const QPalette pal = w->palette();
        QString line = w->metaObject()->className() + QLatin1Char(' ') + w->objectName();
        if (w->autoFillBackground())
            line += QStringLiteral(" fill ") + pal.color(QPalette::Window).name(QColor::HexArgb);
        line += QStringLiteral(" text ") + pal.color(QPalette::WindowText).name(QColor::HexArgb);
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->pixmap().isNull()) {
            const QImage image = label->pixmap().toImage();
            line += QStringLiteral(" picture %1").arg(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
        }
        out << line;
    }
    return out;
}

PageFactory factoryFor(const QString &page)
{
    if (page == u"agreement")
        return [] { return new AgreementScreen(AgreementScreenOptions{}); };
    if (page == u"suspended")
        return [] { return new SuspendedScreen(SuspendedScreenOptions{}); };
    if (page == u"onboarding")
        return [] { return new OnboardingScreen([] {}); };
    if (page == u"profile")
        return [] { return new EditProfileScreen(EditProfileOptions{}); };
    return [] { return new KeptSaleWaitScreen([] {}); };
}

} // namespace

class TestPagesFollowTheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }
    void cleanup()
    {
        AppTheme::apply(qApp, AppTheme::lightTheme());
        AgreementService::setStatus(std::nullopt);
    }

    void pageBuiltLightLooksBuiltDarkAfterTheChange_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"agreement", "suspended", "onboarding", "profile", "kept sale waiting"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void pageBuiltLightLooksBuiltDarkAfterTheChange()
    {
        QFETCH(QString, page);
        test::TempEnv env;
        test::FakeBackend backend; // the agreement page loads its text when shown
        backend.installContractRoutes();
        backend.state()["agreement"]["status"] = Json{{"required", true}, {"blocked", true}};
        backend.start();
        test::aimTillAt(backend);
        const PageFactory make = factoryFor(page);
        // Shown, as a page of the window is, and settled (the agreement text loaded).
        auto shown = [&] {
            std::unique_ptr<QWidget> w(make());
            w->resize(800, 600);
            w->show();
            if (!QTest::qWaitForWindowExposed(w.get()))
                return std::unique_ptr<QWidget>();
            if (auto *agreement = qobject_cast<AgreementScreen *>(w.get()))
                if (!QTest::qWaitFor([agreement] { return !agreement->state()->loading(); }))
                    return std::unique_ptr<QWidget>();
            return w;
        };
        AppTheme::apply(qApp, AppTheme::darkTheme());
        const std::unique_ptr<QWidget> builtDark = shown();
        QVERIFY(builtDark);
        const QStringList dark = appearanceOf(builtDark.get());

        AppTheme::apply(qApp, AppTheme::lightTheme());
        const std::unique_ptr<QWidget> switched = shown();
        QVERIFY(switched);
        QVERIFY(appearanceOf(switched.get()) != dark); // the two themes do differ on this page
        AppTheme::apply(qApp, AppTheme::darkTheme());
        QCoreApplication::processEvents();
        QCOMPARE(appearanceOf(switched.get()), dark);
        test::saveShot(switched.get(), QStringLiteral("theme_switched_dark_") + QString(page).replace(u' ', u'_'));
    }
};

MIREVO_TEST(TestPagesFollowTheme)
#include "tst_pages_follow_theme.moc"
