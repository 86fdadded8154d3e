#pragma once
// The environment chooser of the settings screen, opened in the adaptive sheet.
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <QCoroTask>

namespace mirevo {

class EnvironmentProvider;

class EnvironmentBottomSheet : public QWidget
{
    Q_OBJECT
public:
    explicit EnvironmentBottomSheet(EnvironmentProvider *provider = nullptr, QWidget *parent = nullptr);

    // Opens the chooser; completes, without a result, when the sheet closes.
    static QCoro::Task<> show(QWidget *context, EnvironmentProvider *provider = nullptr);

    // The two options ("type", "name", "description", "icon", "color"), staging first.
    static QList<QVariantMap> options();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void rebuild();
    QCoro::Task<> choose(QString type);

    QPointer<EnvironmentProvider> m_provider;
    bool m_switching = false;
};

} // namespace mirevo
