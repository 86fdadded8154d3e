/*
 * Shows the till's camera in a bottom sheet so a customer's card code can be scanned. show() reads
 * the window's size once and passes it to the constructor, which stacks a drag strip, a header
 * with title and close button, and a scrolling column. That column holds a hint, the rounded
 * camera box with the scanner, and, when busy, a spinner with a processing note. The scanner's
 * first code goes through _onCode, which closes the sheet before handing the code to the caller's
 * callback.
 */
#include "features/pos/sheets/qr_scanner_bottom_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/scanner/widgets/qr_code_scanner.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "moc_qr_scanner_bottom_sheet.cpp"

namespace mirevo {

namespace {

// The rounded, bordered box the camera picture is clipped to.
class CameraBox : public QWidget
{
public:
    explicit CameraBox(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("qrCameraBox"));
    }
    // The mask depends on the current size, so it is rebuilt on every resize; its 12 px radius
    // matches the border drawn in paintEvent, so the camera picture is clipped to the same
    // corners.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::cardBorder(), 1));
        p.setBrush(AppColors::cameraBackdrop());
        // Inset by half a pixel so the 1 px pen lies fully inside the widget instead of straddling
        // its edge and being half cut off by the mask.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Plain text keeps a translated string from being read as rich text markup.
QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

} // namespace

// Widths are tested from the largest threshold down, so 700 fails 840, passes 600 and gives 350;
// 599 falls through to 300.
int QRScannerBottomSheet::cameraBoxHeight(int windowWidth)
{
    if (windowWidth >= 840)
        return 400;
    if (windowWidth >= 600)
        return 350;
    return 300;
}

QRScannerBottomSheet::QRScannerBottomSheet(bool busy, ScannedFn onScanned, int windowWidth, int windowHeight,
                                           QWidget *parent)
    : QWidget(parent)
    , m_busy(busy)
    , m_onScanned(std::move(onScanned))
{
    setObjectName(QStringLiteral("qrScannerBottomSheet"));
    // Lets the corners around the card that paintEvent draws show through to the till behind.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(12);

    // An empty 16 px strip that only reserves space above the header.
    auto *dragBar = new QWidget(this);
    dragBar->setFixedHeight(16);
    column->addWidget(dragBar);

    auto *title = styledLabel(t(QStringLiteral("scan.qrScanner")), AppTextStyles::heading5(), this);
    title->setObjectName(QStringLiteral("qrScannerTitle"));
    column->addLayout(sheetHeader(this, QStringLiteral("qr_code_scanner"), title, QStringLiteral("qrScannerClose")));

    QWidget *content = _buildQRScannerContent(windowWidth);
    QScrollArea *scroll = scrollColumn(content, this);
    scroll->setObjectName(QStringLiteral("qrScannerScroll"));
    // The sheet's own thin bar over the camera hint, on top of the column's transparency.
    scroll->setStyleSheet(scroll->styleSheet()
                          + QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                                .arg(AppColors::css(AppColors::lineStrong())));
    // Measured before the scroll area joins the column, from the content's own size hint.
    const int contentHeight = content->sizeHint().height();
    // The scroll area is as tall as the content but at most 60% of the window: in an 800 px high
    // window, 420 px of content fits whole, while 520 px is cut to 480 and scrolls.
    scroll->setFixedHeight(std::min(contentHeight, int(windowHeight * 0.6)));
    column->addWidget(scroll);
    // Each camera frame, the spinner, a hovered button repaint this sheet alone, not the till.
    paintOverCard(this);
}

// Runs from the constructor after m_busy is set, and stores the scanner in m_scanner for
// scanner().
QWidget *QRScannerBottomSheet::_buildQRScannerContent(int windowWidth)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("qrScannerContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto *hint = styledLabel(t(QStringLiteral("scan.pointCameraAtCard")),
                             AppTextStyles::body2().withColor(AppColors::grayText()), content);
    hint->setObjectName(QStringLiteral("qrScannerInstruction"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    col->addWidget(hint);

    auto *box = new CameraBox(content);
    box->setFixedHeight(cameraBoxHeight(windowWidth));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // The first callback receives a recognised code; the second closes the sheet. Both capture
    // this, and the scanner is a child of the box, so it goes away with the sheet.
    m_scanner = new QRCodeScanner([this](const QString &code) { _onCode(code); },
                                  [this] { AdaptiveSheet::close(this); }, box);
    boxLayout->addWidget(m_scanner);
    col->addWidget(box);

    // m_busy is fixed at construction, so the processing row is built once or not at all.
    if (m_busy) {
        auto *busy = new QWidget(content);
        busy->setObjectName(QStringLiteral("qrScannerBusy"));
        auto *busyCol = new QVBoxLayout(busy);
        busyCol->setContentsMargins(0, 0, 0, 0);
        busyCol->setSpacing(8);
        auto *spinner = new BusySpinner(28, AppColors::primaryFixed(), busy);
        spinner->setFixedSize(28, 28);
        busyCol->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *text = styledLabel(t(QStringLiteral("scan.processing")),
                                 AppTextStyles::body3().withColor(AppColors::grayText()), busy);
        text->setObjectName(QStringLiteral("qrScannerProcessing"));
        busyCol->addWidget(text, 0, Qt::AlignHCenter);
        col->addWidget(busy);
    }
    return content;
}

void QRScannerBottomSheet::_onCode(const QString &code)
{
    // The callback may open other sheets; this one is out of the way first.
    ScannedFn onScanned = m_onScanned;
    // The callback is called through the local copy, so it does not depend on the sheet's members
    // once the sheet is closed.
    AdaptiveSheet::close(this);
    if (onScanned)
        onScanned(code);
}

void QRScannerBottomSheet::paintEvent(QPaintEvent *)
{
    paintSheetCard(this);
}

QCoro::Task<> QRScannerBottomSheet::show(QWidget *context, bool busy, ScannedFn onScanned)
{
    // Without a context there is no window to open over; the task completes at once and nothing is
    // shown.
    if (!context)
        co_return;
    QWidget *window = context->window();
    const int w = window->width();
    const int h = window->height();
    SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    // A named builder: GCC destroys a temporary made inside a co_await expression twice.
    const std::function<QWidget *()> builder = [=] { return new QRScannerBottomSheet(busy, onScanned, w, h); };
    co_await adaptive_sheet::showAdaptiveSheet(context, builder, options);
}

} // namespace mirevo
