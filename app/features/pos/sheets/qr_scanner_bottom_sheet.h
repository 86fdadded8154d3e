#pragma once
// Reads a customer's card code with the till's camera. The first code recognised closes
// the sheet and goes to the till's card scan, like a code from the scanner.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mirevo {

class QRCodeScanner;

class QRScannerBottomSheet : public QWidget
{
    Q_OBJECT
public:
    using ScannedFn = std::function<void(const QString &code)>;

    // busy: the till was working on a scan when the sheet opened (fixed for its life).
    QRScannerBottomSheet(bool busy, ScannedFn onScanned, int windowWidth, int windowHeight, QWidget *parent = nullptr);

    // Opens the sheet over the context's window; completes when it closes.
    static QCoro::Task<> show(QWidget *context, bool busy, ScannedFn onScanned);

    // The camera box grows with the window: 300, 350 from 600 wide, 400 from 840 wide.
    static int cameraBoxHeight(int windowWidth);

    QRCodeScanner *scanner() const { return m_scanner; }
    // As wide as a dialog may be: the camera box should be large.
    QSize sizeHint() const override { return {560, QWidget::sizeHint().height()}; }

    // The scanner element's detection: close first, then hand the code on.
    void _onCode(const QString &code);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_buildQRScannerContent(int windowWidth);

    bool m_busy;
    ScannedFn m_onScanned;
    QRCodeScanner *m_scanner = nullptr;
};

} // namespace mirevo
