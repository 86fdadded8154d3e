#include "app.h"

#include "core/constants/app_version.h"
#include "core/utils/localization.h"
#include "core/utils/resources.h"
#include "build_settings.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace mirevo {

int appMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirevo"));
    QCoreApplication::setApplicationName(QStringLiteral("Mirevo Staff"));
    mirevoInitResources();
    setAppVersion(QString::fromLatin1(build::kAppVersion));
    Localization::instance().initialize();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Mirevo Staff valdymo pultas"));
    window.setMinimumSize(1024, 768);
    window.resize(1280, 800);
    auto *label = new QLabel(t(QStringLiteral("app.title")), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.show();
    return app.exec();
}

} // namespace mirevo
