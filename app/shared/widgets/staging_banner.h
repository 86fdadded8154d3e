#pragma once
// The pulsing amber strip across the top of the sign-in screen, shown only while the
// environment is staging. A tap opens the environment information dialog.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace mirevo {

class EnvironmentProvider;

// The strip itself: its pulse runs while it is shown.
class StagingBannerContent : public QWidget
{
    Q_OBJECT
public:
    explicit StagingBannerContent(std::function<void()> onTap, QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    bool isPulsing() const;
    int topInset() const;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
    QPointer<QAbstractAnimation> m_pulse;
    double m_opacity = 0.8;
};

class StagingBanner : public QWidget
{
    Q_OBJECT
public:
    // Follows the given holder, else the app's.
    explicit StagingBanner(EnvironmentProvider *provider = nullptr, QWidget *parent = nullptr);

    StagingBannerContent *content() const { return m_content; }

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    void openInfo();

    QPointer<EnvironmentProvider> m_provider;
    StagingBannerContent *m_content = nullptr;
};

} // namespace mirevo
