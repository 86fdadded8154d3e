/*
 * Square widget that shows a picture fetched over HTTP or HTTPS, clipped to rounded corners. Until
 * a picture has loaded, or when loading fails, it fills the shape and draws the placeholder icon.
 * load makes one GET through a shared network manager. When the reply finishes without an error,
 * the image is decoded, scaled to cover the square at the screen's pixel ratio, stored and
 * repainted.
 */
#include "shared/widgets/network_image.h"

#include "core/theme/app_colors.h"
#include "shared/widgets/widget_theme.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace mirevo {

namespace {

// One manager, created on first use, serves every NetworkImage; it is not deleted here.
QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return *manager;
}

// Pictures are small; anything larger is not a product picture.
constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

} // namespace

NetworkImage::NetworkImage(const QString &url, int size, qreal radius, const QString &placeholderIcon, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_radius(radius)
    , m_icon(placeholderIcon)
{
    setFixedSize(size, size);
    load(url.trimmed());
}

void NetworkImage::load(const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (url.isEmpty() || !address.isValid() || (scheme != u"http" && scheme != u"https"))
        return;
    QNetworkRequest request(address);
    request.setTransferTimeout(15'000);
    QNetworkReply *reply = network().get(request);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // Aborting past 8 MiB ends the reply with an error, so the finished handler below returns
    // without decoding.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBytes)
            reply->abort();
    });
    // Connected with this as context, so Qt drops the handler if the widget is destroyed before
    // the reply finishes.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() != QNetworkReply::NoError)
            return;
        QImage image;
        if (!image.loadFromData(reply->readAll()))
            return;
        const qreal dpr = devicePixelRatioF();
        // The image is scaled to cover the square. A 200x100 image for a 48 px widget at pixel
        // ratio 2 aims at 96x96 and becomes 192x96, which is 96x48 logical pixels.
        m_pixmap = QPixmap::fromImage(image.scaled(QSize(m_size, m_size) * dpr, Qt::KeepAspectRatioByExpanding,
                                                   Qt::SmoothTransformation));
        m_pixmap.setDevicePixelRatio(dpr);
        update();
    });
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (!m_pixmap.isNull()) {
        p.setClipPath(clip);
        const QSizeF shown = QSizeF(m_pixmap.size()) / m_pixmap.devicePixelRatio();
        // Centred, so an overflowing side is cut evenly by the clip; in the example, x is (48 -
        // 96) / 2 = -24.
        p.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), m_pixmap);
        return;
    }
    p.fillPath(clip, AppColors::neutralFill());
    // The icon takes two fifths of the side, so a 48 px widget draws it at 19 px.
    wt::drawIcon(p, QRectF(rect()), m_icon, AppColors::inactive(), m_size * 2 / 5);
}

} // namespace mirevo
