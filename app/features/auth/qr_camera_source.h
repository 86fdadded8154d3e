#pragma once
// The camera behind the sign-in screen's QR page: a source of preview frames and of the
// codes read in them. The real one reads Qt Multimedia frames and decodes them with
// ZXing-cpp, both in the camera module; tests put in a source that is fed generated images.
#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirevo {

class QrCameraSource : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<QrCameraSource>()>;

    using QObject::QObject;
    ~QrCameraSource() override = default;

    // A camera exists and codes can be decoded on this till.
    virtual bool isAvailable() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // The source the app uses: the factory set by setFactory, else the system camera's
    // (through the camera module, loaded then).
    static std::unique_ptr<QrCameraSource> create();
    static void setFactory(Factory factory);

signals:
    void frameReady(const QImage &frame);
    // The texts of the codes read in one frame, in the order read (never empty).
    void detected(const QStringList &codes);
    void failed(const QString &message);
};

// Reads the QR codes (and other 2D and 1D codes) in an image, through the camera module;
// empty without it.
QStringList decodeCodes(const QImage &image);
// Whether the camera module (built with the code reader) is there.
bool canDecodeCodes();

// A source fed by hand: every image given to feed() is shown and decoded.
class ImageQrCameraSource : public QrCameraSource
{
    Q_OBJECT
public:
    using QrCameraSource::QrCameraSource;
    bool isAvailable() const override { return true; }
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() const { return m_running; }
    // Ignored while stopped, as a camera that is off delivers nothing.
    void feed(const QImage &image);

private:
    bool m_running = false;
};

} // namespace mirevo
