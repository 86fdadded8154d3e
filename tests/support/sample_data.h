#pragma once
// The development backend's sample data (tools/dev-backend/sample_data.json) in a fake
// backend, for tests that walk the rows README's sample table promises.
#include "fake_backend.h"
#include "test_paths.h"

#include <QFile>

namespace mirevo::test {

// Puts every section of the sample data into the backend's state; false when the file could
// not be read.
inline bool loadSampleData(FakeBackend &backend)
{
    QFile f(sourcePath(QStringLiteral("tools/dev-backend/sample_data.json")));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const std::optional<Json> doc = parseJson(f.readAll());
    if (!doc || !doc->is_object())
        return false;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        backend.state()[it.key()] = it.value();
    return true;
}

} // namespace mirevo::test
