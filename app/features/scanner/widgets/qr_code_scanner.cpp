/*
 * Shows a live camera picture under a darkened overlay with a rounded scan window, runs the camera
 * only while the widget is visible, and hands the first non-empty code it reads to onDetected.
 * QrCameraSource::create may return null, and every camera use is guarded; with no camera the
 * widget shows only the dark backdrop and the overlay. Frames arrive through frameReady, are kept
 * in m_frame and drawn in paintEvent. A detection goes to _onDetect, which sets m_detected and
 * stops the camera so showEvent will not start it again; a failure goes to _buildErrorView, which
 * stops the camera and covers the widget with an error panel whose close button calls onClose.
 */
#include "features/scanner/widgets/qr_code_scanner.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/auth/qr_camera_source.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mirevo {

QRectF QRScannerOverlayPainter::scanWindow(const QSizeF &size)
{
    // The side follows the width alone: for 400 by 600 the side is 280 and the window is at (60,
    // 160).
    const double side = size.width() * kWindowShare;
    return QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

void QRScannerOverlayPainter::paint(QPainter &painter, const QSizeF &size)
{
    const QRectF window = scanWindow(size);
    QPainterPath path;
    // The window lies inside the full rectangle, so with odd-even filling its area is covered
    // twice and left unfilled: the hole the picture shows through undimmed.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(QPointF(0, 0), size));
    path.addRoundedRect(window, kWindowRadius, kWindowRadius);
    QColor shade = AppColors::cameraBackdrop();
    // At 0.7 alpha the picture outside the window stays faintly visible.
    shade.setAlphaF(0.7f);
    // save and restore keep the antialiasing hint from leaking into the caller's painter; the
    // brackets do the same.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, shade);
    painter.restore();
    _drawCornerBrackets(painter, window);
}

void QRScannerOverlayPainter::_drawCornerBrackets(QPainter &painter, const QRectF &w)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppColors::primaryFixed(), kBracketWidth);
    // Round caps soften the bracket ends and the point where each corner's two lines meet.
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double l = kBracketLength;
    // Each corner of the square: one line along each of its two sides.
    painter.drawLine(w.topLeft(), w.topLeft() + QPointF(l, 0));
    painter.drawLine(w.topLeft(), w.topLeft() + QPointF(0, l));
    painter.drawLine(w.topRight(), w.topRight() + QPointF(-l, 0));
    painter.drawLine(w.topRight(), w.topRight() + QPointF(0, l));
    painter.drawLine(w.bottomLeft(), w.bottomLeft() + QPointF(l, 0));
    painter.drawLine(w.bottomLeft(), w.bottomLeft() + QPointF(0, -l));
    painter.drawLine(w.bottomRight(), w.bottomRight() + QPointF(-l, 0));
    painter.drawLine(w.bottomRight(), w.bottomRight() + QPointF(0, -l));
    painter.restore();
}

QRCodeScanner::QRCodeScanner(std::function<void(const QString &)> onDetected, std::function<void()> onClose,
                             QWidget *parent)
    : QWidget(parent)
    , m_onDetected(std::move(onDetected))
    , m_onClose(std::move(onClose))
    , m_camera(QrCameraSource::create())
{
    setObjectName(QStringLiteral("qrCodeScanner"));
    // paintEvent always fills the whole rectangle first, so Qt need not clear the background
    // before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_camera) {
        // Each frame replaces the last and schedules a repaint; only the latest frame is ever
        // drawn.
        connect(m_camera.get(), &QrCameraSource::frameReady, this, [this](const QImage &frame) {
            m_frame = frame;
            update();
        });
        connect(m_camera.get(), &QrCameraSource::detected, this, &QRCodeScanner::_onDetect);
        connect(m_camera.get(), &QrCameraSource::failed, this, &QRCodeScanner::_buildErrorView);
    }
}

QRCodeScanner::~QRCodeScanner()
{
    // Stops the camera before the unique_ptr deletes the source.
    if (m_camera)
        m_camera->stop();
}

void QRCodeScanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A till without a camera keeps the dark box; the close button leads out.
    if (m_camera && m_camera->isAvailable() && !m_detected && !m_errorView)
        m_camera->start();
}

void QRCodeScanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding always stops the camera; showing starts it again only while no code was taken and no
    // error is shown.
    if (m_camera)
        m_camera->stop();
}

void QRCodeScanner::_onDetect(const QStringList &codes)
{
    // Only the first code of a batch is considered, and empty batches, empty codes and every batch
    // after an accepted one are ignored.
    if (m_detected || codes.isEmpty())
        return;
    const QString code = codes.first();
    if (code.isEmpty())
        return;
    // The flag is set before the camera stops and the callback runs, so any batch arriving
    // meanwhile returns at once.
    m_detected = true;
    if (m_camera)
        m_camera->stop();
    if (m_onDetected)
        m_onDetected(code);
}

void QRCodeScanner::_buildErrorView(const QString &message)
{
    if (m_camera)
        m_camera->stop();
    // Deleting the previous view lets a later failure replace it; m_errorView is a QPointer, so it
    // is null once the view was deleted elsewhere, and deleting null does nothing.
    delete m_errorView;
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("cameraErrorView"));
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    col->addStretch(1);
    auto *icon = wt::iconLabel(QStringLiteral("error_outline"), 48, AppColors::error(), view);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Camera Error"), view);
    title->setObjectName(QStringLiteral("cameraErrorTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTextStyles::sectionTitle().font());
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, AppColors::white());
    title->setPalette(tp);
    col->addWidget(title, 0, Qt::AlignHCenter);
    // An empty message is replaced by a generic one so the panel never shows a blank line.
    auto *detail = new QLabel(message.isEmpty() ? QStringLiteral("Unknown camera error") : message, view);
    detail->setObjectName(QStringLiteral("cameraErrorMessage"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    detail->setFont(AppTextStyles::body2().font());
    QColor soft = AppColors::white();
    soft.setAlphaF(0.8f);
    QPalette dp = detail->palette();
    dp.setColor(QPalette::WindowText, soft);
    detail->setPalette(dp);
    col->addWidget(detail);
    auto *close = new CustomButton(t(QStringLiteral("common.close")), [this] {
        if (m_onClose)
            m_onClose();
    });
    close->setObjectName(QStringLiteral("cameraErrorClose"));
    col->addWidget(close, 0, Qt::AlignHCenter);
    col->addStretch(1);
    // The view is not in a layout, so its geometry is set by hand here and kept equal to the
    // scanner's rectangle by resizeEvent.
    view->setGeometry(rect());
    view->show();
    m_errorView = view;
    // Repaints so the last frame and the overlay give way to the plain backdrop.
    update();
}

void QRCodeScanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_errorView)
        m_errorView->setGeometry(rect());
}

void QRCodeScanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::cameraBackdrop());
    // With the error view up only the backdrop is painted under it; the frame and the overlay are
    // skipped.
    if (m_errorView)
        return;
    if (!m_frame.isNull()) {
        // The picture covers the whole box, cut at the longer side.
        const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_frame);
    }
    // The overlay is painted last, over the picture, and is painted even when no frame has come
    // yet.
    QRScannerOverlayPainter::paint(p, size());
}

} // namespace mirevo
