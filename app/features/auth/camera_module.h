#pragma once
// What the camera module does (app/modules/camera): the system camera through Qt Multimedia
// and the code reader. Loaded when a camera is first used (appModule), so that a start
// loads neither the multimedia backend nor the reader.
#include <QImage>
#include <QString>
#include <QStringList>

namespace mirevo::camera_module {

// A camera that runs; made and ended by the module.
struct Running;

struct Table
{
    // Whether the system lists a camera (asks the multimedia backend).
    bool (*present)();
    // Starts the default camera. Frames and failures come on the thread that started it,
    // with `context`, until stop.
    Running *(*start)(void *context, void (*onFrame)(void *context, const QImage &frame),
                      void (*onFailure)(void *context, const QString &message));
    void (*stop)(Running *camera);
    // The texts of the codes read in an image, in the order read.
    QStringList (*decode)(const QImage &image);
};

inline constexpr const char *kName = "camera";

} // namespace mirevo::camera_module
