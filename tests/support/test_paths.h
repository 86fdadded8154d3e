#pragma once
// Where a test finds the project's files and puts its pictures. Kept out of every test's
// compile line, so that checkouts in other folders share the compiler cache.
#include <QString>

namespace mirevo::test {

// `relative` under the source tree, e.g. "tools/dev-backend/sample_data.json".
QString sourcePath(const QString &relative);
// The build's screenshot folder.
QString screenshotDir();

} // namespace mirevo::test
