#pragma once
// The camera element of the till's QR sheet: the camera picture, the frame that shows
// where to hold the card, and the error view when the camera fails. It hands on at most
// one code in its lifetime.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;

namespace mirevo {

class QrCameraSource;

// Darkens everything but a rounded square scan window and marks its corners.
class QRScannerOverlayPainter
{
public:
    static constexpr double kWindowShare = 0.7; // of the area's width
    static constexpr double kWindowRadius = 16;
    static constexpr double kBracketLength = 30;
    static constexpr double kBracketWidth = 4;

    // The scan window: a square centred in the area, 0.7 of its width on each side.
    static QRectF scanWindow(const QSizeF &size);
    static void paint(QPainter &painter, const QSizeF &size);
    static void _drawCornerBrackets(QPainter &painter, const QRectF &window);
};

class QRCodeScanner : public QWidget
{
    Q_OBJECT
public:
    QRCodeScanner(std::function<void(const QString &)> onDetected, std::function<void()> onClose,
                  QWidget *parent = nullptr);
    ~QRCodeScanner() override;

    QrCameraSource *camera() const { return m_camera.get(); }
    bool hasDetected() const { return m_detected; }
    // The error view, when the camera reported a failure.
    QWidget *errorView() const { return m_errorView; }

    // One batch of codes read in a frame.
    void _onDetect(const QStringList &codes);
    // The camera's failure in place of its picture: what went wrong and a close button.
    void _buildErrorView(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<void(const QString &)> m_onDetected;
    std::function<void()> m_onClose;
    std::unique_ptr<QrCameraSource> m_camera;
    QImage m_frame;
    bool m_detected = false;
    QPointer<QWidget> m_errorView;
};

} // namespace mirevo
