#pragma once
// Product pictures by address: one cache for the whole till, fetched through one network
// access manager a few at a time (the newest asked first: what is in view now) and decoded
// off the UI thread, and the widget that shows one picture (a placeholder with a small
// progress mark while it loads, an image icon when it fails). A failed picture is asked
// for again once kRetryAfterMs have passed, when it is shown again.
#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

namespace mirevo {

class BusySpinner;

class ProductImageCache : public QObject
{
    Q_OBJECT
public:
    enum class Status { loading, ready, failed };

    static ProductImageCache &instance();

    // Where the picture stands; the first ask queues its download, and a later ask moves a
    // waiting one to the front.
    Status request(const QString &address);
    // The decoded picture once ready; a null pixmap otherwise.
    QPixmap pixmap(const QString &address) const;

    // Pictures larger than this are not taken (a card shows a few hundred pixels).
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kMaxSide = 640;
    // Downloads at a time; more wait, the newest asked first. A fast scroll leaves many
    // behind: only the last kMaxWaiting asked are kept waiting.
    static constexpr int kMaxParallel = 4;
    static constexpr int kMaxWaiting = 64;
    // A failed download is tried again when the picture is asked for after this long.
    static constexpr std::int64_t kRetryAfterMs = 30'000;

    int downloading() const { return m_inFlight; }

    // Tests: forget everything, so a picture is fetched again.
    void clearForTesting();

signals:
    // A picture finished loading, well or not.
    void settled(const QString &address);
    // A waiting picture was forgotten (scrolled past long ago); shown again, it is asked anew.
    void dropped(const QString &address);

private:
    ProductImageCache();
    void pump();
    void download(const QString &address);
    void fetched(const QString &address, QNetworkReply *reply);
    void decoded(const QString &address, const QImage &image);

    struct Pending
    {
        Status status = Status::loading;
        std::int64_t failedAt = 0; // on the clock's monotonic time
        bool lasting = false;      // not a web address: asking again cannot help
    };

    QNetworkAccessManager *m_network;
    QCache<QString, QPixmap> m_ready;  // cost: bytes
    QHash<QString, Pending> m_pending; // loading (waiting or downloading) and failed addresses
    QList<QString> m_waiting;          // not yet downloading, the newest asked last
    int m_inFlight = 0;
    quint64 m_epoch = 0; // bumped by clearForTesting: late answers are dropped
};

class ProductImage : public QWidget
{
    Q_OBJECT
public:
    explicit ProductImage(QWidget *parent = nullptr);

    // None or an empty text: the placeholder with an image icon.
    void setAddress(const std::optional<QString> &address);
    // What is shown now.
    ProductImageCache::Status status() const { return m_status; }
    bool hasAddress() const { return !m_address.isEmpty(); }
    void setTopRadius(qreal radius) { m_radius = radius; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshStatus();

    QString m_address;
    ProductImageCache::Status m_status = ProductImageCache::Status::failed;
    QPixmap m_pixmap;
    QPixmap m_scaled; // m_pixmap cut to this widget's size
    BusySpinner *m_spinner;
    qreal m_radius = 12;
};

} // namespace mirevo
