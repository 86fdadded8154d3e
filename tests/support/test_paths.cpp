/*
 * Turns the build's folder macros into paths for sources and screenshots.
 */
#include "test_paths.h"

namespace mirevo::test {

QString sourcePath(const QString &relative) { return QStringLiteral(MIREVO_SOURCE_DIR "/") + relative; }

QString screenshotDir() { return QStringLiteral(MIREVO_SCREENSHOT_DIR); }

} // namespace mirevo::test
