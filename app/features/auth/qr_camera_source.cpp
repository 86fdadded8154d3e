#include "features/auth/qr_camera_source.h"

#include "core/utils/clock.h"

#include <QCamera>
#include <QDir>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#ifdef MIREVO_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

namespace mirevo {

namespace {

// Asking the multimedia backend for its cameras starts it, and on a till without a camera
// it prints warnings on every ask. Ask once per run, and only where the system lists a
// video device at all.
bool cameraPresent()
{
    static const bool present = [] {
#ifdef Q_OS_LINUX
        if (QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
            return false;
#endif
        return !QMediaDevices::videoInputs().isEmpty();
    }();
    return present;
}

QrCameraSource::Factory &factorySlot()
{
    static QrCameraSource::Factory factory;
    return factory;
}

// Frames from the system camera; decodes a few frames a second, not every one.
class MultimediaQrCameraSource : public QrCameraSource
{
public:
    static constexpr std::int64_t kDecodeEveryMs = 200;

    MultimediaQrCameraSource()
    {
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) { onFrame(frame); });
    }
    ~MultimediaQrCameraSource() override { stop(); }

    bool isAvailable() const override { return canDecodeCodes() && cameraPresent(); }

    void start() override
    {
        if (m_camera || !isAvailable())
            return;
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) { emit failed(text); });
        m_session.setCamera(m_camera);
        m_session.setVideoSink(&m_sink);
        m_camera->start();
    }

    void stop() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        m_session.setCamera(nullptr);
        delete m_camera;
        m_camera = nullptr;
    }

private:
    void onFrame(const QVideoFrame &frame)
    {
        if (!m_camera || !frame.isValid())
            return;
        const QImage image = frame.toImage();
        if (image.isNull())
            return;
        emit frameReady(image);
        const std::int64_t now = Clock::instance().monotonicMs();
        if (m_lastDecode && now - *m_lastDecode < kDecodeEveryMs)
            return;
        m_lastDecode = now;
        const QStringList codes = decodeCodes(image);
        if (!codes.isEmpty())
            emit detected(codes);
    }

    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    QCamera *m_camera = nullptr;
    std::optional<std::int64_t> m_lastDecode;
};

} // namespace

std::unique_ptr<QrCameraSource> QrCameraSource::create()
{
    if (factorySlot())
        return factorySlot()();
    return std::make_unique<MultimediaQrCameraSource>();
}

void QrCameraSource::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

bool canDecodeCodes()
{
#ifdef MIREVO_HAVE_ZXING
    return true;
#else
    return false;
#endif
}

QStringList decodeCodes(const QImage &image)
{
    QStringList codes;
#ifdef MIREVO_HAVE_ZXING
    if (image.isNull())
        return codes;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid())
            continue;
        const QString text = QString::fromStdWString(r.text());
        if (!text.isEmpty())
            codes << text;
    }
#else
    Q_UNUSED(image);
#endif
    return codes;
}

void ImageQrCameraSource::feed(const QImage &image)
{
    if (!m_running)
        return;
    emit frameReady(image);
    const QStringList codes = decodeCodes(image);
    if (!codes.isEmpty())
        emit detected(codes);
}

} // namespace mirevo
