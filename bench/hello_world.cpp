// The floor of the app's start (bench/start_time.sh): a Qt Widgets window with one label,
// shown, its first frame painted, then the program ends, as the app ends after its first
// frame when MIREVO_EXIT_AFTER_FIRST_FRAME is set.
#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {

class Hello : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!m_painted)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit); // as the app: once the frame is out
        m_painted = true;
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Hello label(QStringLiteral("Mirevo Staff"));
    label.resize(1280, 800);
    label.show();
    return app.exec();
}
