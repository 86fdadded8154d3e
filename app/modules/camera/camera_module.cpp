// The camera module: the system camera through Qt Multimedia and the code reader (ZXing),
// built apart from the app and loaded when a camera page first opens.
#include "features/auth/camera_module.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QObject>
#include <QVideoFrame>
#include <QVideoSink>

#include <ZXing/ReadBarcode.h>

namespace mirevo::camera_module {

// Holds the capture session, sink and default camera together, so deleting one Running ends the
// whole pipeline. As a QObject it also serves as the context of the start() connections, which end
// with it.
struct Running : QObject
{
    QMediaCaptureSession session;
    QVideoSink sink;
    QCamera camera{QMediaDevices::defaultVideoInput()};
};

} // namespace mirevo::camera_module

namespace {

using mirevo::camera_module::Running;

bool present() { return !QMediaDevices::videoInputs().isEmpty(); }

Running *start(void *context, void (*onFrame)(void *, const QImage &), void (*onFailure)(void *, const QString &))
{
    auto *running = new Running;
    // Each sink update is converted to a QImage; invalid frames and failed conversions are
    // dropped. The caller's context pointer is handed back untouched.
    QObject::connect(&running->sink, &QVideoSink::videoFrameChanged, running, [context, onFrame](const QVideoFrame &frame) {
        if (!frame.isValid())
            return;
        const QImage image = frame.toImage();
        if (!image.isNull())
            onFrame(context, image);
    });
    QObject::connect(&running->camera, &QCamera::errorOccurred, running,
                     [context, onFailure](QCamera::Error, const QString &text) { onFailure(context, text); });
    // The session is wired to camera and sink before the camera starts.
    running->session.setCamera(&running->camera);
    running->session.setVideoSink(&running->sink);
    running->camera.start();
    return running;
}

void stop(Running *running)
{
    if (!running)
        return;
    // The camera is stopped and detached from the session before everything is deleted.
    running->camera.stop();
    running->session.setCamera(nullptr);
    delete running;
}

QStringList decode(const QImage &image)
{
    QStringList codes;
    if (image.isNull())
        return codes;
    // ZXing reads an 8-bit luminance view over gray's pixels, and gray outlives the view.
    // bytesPerLine is passed because Qt rows may be padded.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    // Try-harder trades speed for more successful reads.
    hints.setTryHarder(true);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid())
            continue;
        const QString text = QString::fromStdWString(r.text());
        if (!text.isEmpty())
            codes << text;
    }
    return codes;
}

// The table's order is present, start, stop, decode.
const mirevo::camera_module::Table table{present, start, stop, decode};

} // namespace

// C linkage leaves the name unmangled, so the loader can find this entry point by name.
extern "C" Q_DECL_EXPORT const mirevo::camera_module::Table *camera_module() { return &table; }
