#include "sample_data.h"

#include <QFile>

void loadSampleData(mirevo::test::FakeBackend &backend)
{
    Q_INIT_RESOURCE(sample_data);
    QFile f(QStringLiteral(":/dev-backend/sample_data.json"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    auto doc = mirevo::parseJson(f.readAll());
    if (!doc || !doc->is_object())
        return;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        backend.state()[it.key()] = it.value();
}
