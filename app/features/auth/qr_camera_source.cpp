/*
 * Builds the app's QR camera source and the code-reading helpers on top of the camera module,
 * which is reached through appModule. create() returns whatever the factory set by setFactory
 * makes, and otherwise a ModuleQrCameraSource. That source hands two static trampolines and itself
 * to the module on start(), and gives the running handle back on stop() or on destruction. Every
 * frame is passed on for preview, but decoding is throttled to at most once every 200 ms per
 * source. The hand-fed ImageQrCameraSource decodes every image it gets while running.
 */
#include "features/auth/qr_camera_source.h"

#include "core/utils/app_module.h"
#include "core/utils/clock.h"
#include "features/auth/camera_module.h"

#include <optional>

namespace mirevo {

namespace {

const camera_module::Table *module() { return appModule<camera_module::Table>(camera_module::kName); }

QrCameraSource::Factory &factorySlot()
{
    // A function-local static, so the slot exists whenever create or setFactory first runs; while
    // it holds an empty Factory, create falls back to the module camera.
    static QrCameraSource::Factory factory;
    return factory;
}

// Whether the multimedia backend lists a camera; asked once per run (it answers for the run).
bool cameraListed()
{
    static const bool listed = [] {
        const auto *m = module();
        return m && m->present();
    }();
    return listed;
}

// Frames from the system camera through the camera module; decodes a few frames a second,
// not every one.
class ModuleQrCameraSource : public QrCameraSource
{
public:
    static constexpr std::int64_t kDecodeEveryMs = 200;

    // Stopping here hands the running handle back before the object goes, so the module is not
    // left holding a pointer to a destroyed source.
    ~ModuleQrCameraSource() override { stop(); }

    bool isAvailable() const override { return canDecodeCodes() && cameraListed(); }

    void start() override
    {
        if (m_camera || !isAvailable())
            return;
        if (const auto *m = module())
            m_camera = m->start(this, &ModuleQrCameraSource::frameCame, &ModuleQrCameraSource::failureCame);
    }

    void stop() override
    {
        if (!m_camera)
            return;
        // module() returned a table when m_camera was set, since start only assigns m_camera
        // through it.
        module()->stop(m_camera);
        m_camera = nullptr;
    }

private:
    static void frameCame(void *self, const QImage &frame) { static_cast<ModuleQrCameraSource *>(self)->onFrame(frame); }
    static void failureCame(void *self, const QString &message) { emit static_cast<ModuleQrCameraSource *>(self)->failed(message); }

    void onFrame(const QImage &image)
    {
        // Frames that arrive after stop() has cleared the handle are dropped without being shown
        // or decoded.
        if (!m_camera)
            return;
        emit frameReady(image);
        const std::int64_t now = Clock::instance().monotonicMs();
        // The first frame always decodes because m_lastDecode starts empty. With frames at 0, 150
        // and 210 ms, the ones at 0 and 210 are decoded and the one at 150 is only shown.
        if (m_lastDecode && now - *m_lastDecode < kDecodeEveryMs)
            return;
        m_lastDecode = now;
        const QStringList codes = decodeCodes(image);
        if (!codes.isEmpty())
            emit detected(codes);
    }

    camera_module::Running *m_camera = nullptr;
    std::optional<std::int64_t> m_lastDecode;
};

} // namespace

std::unique_ptr<QrCameraSource> QrCameraSource::create()
{
    if (factorySlot())
        return factorySlot()();
    return std::make_unique<ModuleQrCameraSource>();
}

void QrCameraSource::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

bool canDecodeCodes() { return appModuleExists(camera_module::kName); }

QStringList decodeCodes(const QImage &image)
{
    const auto *m = module();
    return m ? m->decode(image) : QStringList();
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
