/*
 * Loads product pictures from web addresses into one shared cache, and shows them in a widget with
 * rounded top corners. request() answers at once with a status and queues the first ask. pump()
 * keeps up to kMaxParallel downloads running, newest ask first. A finished reply is decoded on a
 * pool thread, and decoded() runs back on the cache's thread: it files the picture as ready or
 * failed and emits settled(). Each ProductImage asks the cache again on settled(), on dropped()
 * and when it is shown. m_epoch lets clearForTesting() void answers still under way.
 */
#include "features/pos/widgets/product_image.h"

#include "core/theme/app_colors.h"
#include "core/utils/clock.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/widget_theme.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QUrl>

#include "moc_product_image.cpp"

namespace mirevo {

namespace {
constexpr int kTransferTimeoutMs = 15'000;
constexpr qint64 kCacheBytes = 64LL * 1024 * 1024;
} // namespace

ProductImageCache &ProductImageCache::instance()
{
    // Never destroyed: decoding threads may still post to it while the program ends.
    static auto *cache = new ProductImageCache;
    return *cache;
}

ProductImageCache::ProductImageCache()
    : m_network(new QNetworkAccessManager(this))
{
    // Costs are the decoded image's bytes, so at most 64 MiB of pixels stay ready; QCache evicts
    // the least recently used picture to make room.
    m_ready.setMaxCost(kCacheBytes);
}

ProductImageCache::Status ProductImageCache::request(const QString &address)
{
    // A picture that was evicted is in neither table, so it is downloaded again below.
    if (m_ready.contains(address))
        return Status::ready;
    if (auto it = m_pending.find(address); it != m_pending.end()) {
        if (it->status == Status::loading) {
            // Asked again while waiting: it is in view now, so it goes first.
            if (const qsizetype at = m_waiting.lastIndexOf(address); at >= 0 && at != m_waiting.size() - 1)
                m_waiting.move(at, m_waiting.size() - 1);
            return Status::loading;
        }
        // A lasting failure never retries. Any other failure retries only once kRetryAfterMs has
        // passed: one failed at 100000 ms is still refused at 120000 ms, but asked again at 131000
        // ms.
        if (it->lasting || Clock::instance().monotonicMs() - it->failedAt < kRetryAfterMs)
            return Status::failed;
        m_pending.erase(it); // failed long enough ago: asked anew below
    }

    // Only web addresses: a product's picture is never read from the till's own disk.
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    // Anything other than a valid http or https address fails for good, without any network
    // request.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        m_pending.insert(address, Pending{Status::failed, 0, true});
        return Status::failed;
    }
    m_pending.insert(address, Pending{});
    m_waiting.append(address);
    // Past kMaxWaiting the oldest waiting address goes. Its pending entry is removed, so a later
    // ask starts it over.
    if (m_waiting.size() > kMaxWaiting) {
        // Scrolled past long ago: forgotten, and asked anew if it is shown again.
        const QString dropped = m_waiting.takeFirst();
        m_pending.remove(dropped);
        emit this->dropped(dropped);
    }
    pump();
    return Status::loading;
}

void ProductImageCache::pump()
{
    // takeLast picks the most recent ask, which the comments of request() tie to what is in view
    // now.
    while (m_inFlight < kMaxParallel && !m_waiting.isEmpty())
        download(m_waiting.takeLast());
}

void ProductImageCache::download(const QString &address)
{
    // The count rises here and falls only in the finished handler, which is what limits the
    // downloads running at once.
    ++m_inFlight;
    QNetworkRequest req(QUrl(address.trimmed()));
    req.setTransferTimeout(kTransferTimeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(req);
    const quint64 epoch = m_epoch;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // A body past kMaxBytes, whether reported in advance or seen while arriving, is aborted.
        // The reply then finishes with an error and fetched() records a failure.
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply, epoch] {
        reply->deleteLater();
        // A reply from before clearForTesting() is ignored; that call already reset m_inFlight, so
        // there is no decrement.
        if (epoch != m_epoch)
            return;
        --m_inFlight;
        fetched(address, reply);
        pump();
    });
}

void ProductImageCache::fetched(const QString &address, QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any network error, or any HTTP status other than 200, counts as failed; 0 means the reply
    // carried no status.
    if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        decoded(address, QImage());
        return;
    }
    const QByteArray bytes = reply->readAll();
    const quint64 epoch = m_epoch;
    // Decoding a picture can take longer than a frame; it happens on a pool thread.
    QThreadPool::globalInstance()->start([this, address, bytes, epoch] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // Large pictures are decoded straight to at most kMaxSide, so 2000×1000 decodes as
        // 640×320.
        if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
            reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
        // Bytes that cannot be decoded give a null image, which decoded() records as a failure.
        const QImage image = reader.read();
        // The result is queued back to the cache's thread, so m_pending and m_ready are only
        // changed there.
        QMetaObject::invokeMethod(
            this,
            [this, address, image, epoch] {
                if (epoch == m_epoch)
                    decoded(address, image);
            },
            Qt::QueuedConnection);
    });
}

void ProductImageCache::decoded(const QString &address, const QImage &image)
{
    if (image.isNull()) {
        // A failure stores its time and is not lasting, so request() will retry it after the
        // pause.
        m_pending.insert(address, Pending{Status::failed, Clock::instance().monotonicMs(), false});
    } else {
        m_pending.remove(address);
        auto *pixmap = new QPixmap(QPixmap::fromImage(image));
        // The cost is at least 1, so even an empty-sized image counts against the limit.
        m_ready.insert(address, pixmap, qMax<qint64>(1, qint64(image.sizeInBytes())));
    }
    emit settled(address);
}

QPixmap ProductImageCache::pixmap(const QString &address) const
{
    const QPixmap *p = m_ready.object(address);
    return p ? *p : QPixmap();
}

void ProductImageCache::clearForTesting()
{
    ++m_epoch;
    m_ready.clear();
    m_pending.clear();
    m_waiting.clear();
    m_inFlight = 0;
}

// ---- the widget ----

ProductImage::ProductImage(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new BusySpinner(18, AppColors::inactive(), this))
{
    setObjectName(QStringLiteral("productImage"));
    // Clicks pass through to the card below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    // Only the widget showing this address reacts, by asking the cache again, which now answers
    // ready or failed.
    connect(&ProductImageCache::instance(), &ProductImageCache::settled, this, [this](const QString &address) {
        if (address == m_address)
            refreshStatus();
    });
    connect(&ProductImageCache::instance(), &ProductImageCache::dropped, this, [this](const QString &address) {
        // A hidden card (kept for reuse) asks again when it is shown.
        if (address == m_address && isVisible())
            refreshStatus();
    });
}

void ProductImage::setAddress(const std::optional<QString> &address)
{
    const QString next = address.value_or(QString());
    // Setting the same non-empty address keeps the picture; an empty address always runs
    // refreshStatus(), which marks it failed.
    if (next == m_address && !m_address.isEmpty())
        return;
    m_address = next;
    // The old product's picture is cleared, so a reused card never shows it while the new one
    // loads.
    m_pixmap = {};
    m_scaled = {};
    refreshStatus();
}

void ProductImage::refreshStatus()
{
    if (m_address.isEmpty()) {
        m_status = ProductImageCache::Status::failed;
    } else {
        ProductImageCache &cache = ProductImageCache::instance();
        m_status = cache.request(m_address);
        if (m_status == ProductImageCache::Status::ready) {
            m_pixmap = cache.pixmap(m_address);
            m_scaled = {};
        }
    }
    // The spinner shows only while loading.
    m_spinner->setVisible(m_status == ProductImageCache::Status::loading);
    update();
}

void ProductImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What settled while hidden, and a failed picture whose pause is over.
    if (!m_address.isEmpty() && m_status != ProductImageCache::Status::ready)
        refreshStatus();
}

void ProductImage::resizeEvent(QResizeEvent *)
{
    // The cropped copy matches one size, so a resize drops it and paintEvent() scales again.
    m_scaled = {};
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void ProductImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath clip;
    // The clip runs m_radius past the bottom, so only the top corners are rounded. For example, a
    // widget 149 high with radius 14 clips to 163, and its lower corners fall outside.
    clip.addRoundedRect(r.adjusted(0, 0, 0, m_radius), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_status == ProductImageCache::Status::ready && !m_pixmap.isNull()) {
        if (m_scaled.size() != size()) {
            // Cover: fill the box, cut what overflows, centred.
            const QPixmap scaled = m_pixmap.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // For example, a 400×400 picture in a 200×149 widget scales to 200×200 and is copied
            // from y = 25.
            m_scaled = scaled.copy((scaled.width() - width()) / 2, (scaled.height() - height()) / 2, width(), height());
        }
        p.drawPixmap(0, 0, m_scaled);
        return;
    }
    p.fillRect(r, AppColors::neutralFill());
    if (m_status != ProductImageCache::Status::loading) {
        // The icon is 30% of the shorter side, between 20 and 48 pixels: a 200×149 box gives 44.
        // Loading shows only the fill and the spinner.
        const int px = std::clamp(int(std::min(r.width(), r.height()) * 0.3), 20, 48);
        wt::drawIcon(p, r, QStringLiteral("image"), AppColors::inactive(), px);
    }
}

} // namespace mirevo
