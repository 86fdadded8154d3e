#pragma once
// A screen's title bar: back arrow when the page can go back (else the leading
// element), centred title, and the compact staging strip in the staging environment.
#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace mirevo {

class EnvironmentProvider;

struct AppBarFlags
{
    bool showBackButton = true;    // offer the back arrow when the page can go back
    bool showStagingBanner = true; // the strip above the bar while on staging
};

class UnifiedAppBar : public QWidget
{
    Q_OBJECT
public:
    using Flags = AppBarFlags;
    // The height a page gives its app bar; the staging strip (16) and the bar (56) stand at
    // its top and the page's background shows below them.
    static constexpr int kPreferredHeight = 100;

    explicit UnifiedAppBar(const QString &title, QWidget *leading = nullptr, Flags flags = {},
                           QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setCanGoBack(bool canGoBack);
    // An action at the end of the bar (a page's "Log out"); the bar takes it over.
    void setTrailing(QWidget *trailing);
    void setStaging(bool staging);
    bool isStaging() const { return m_staging; }
    // The strip follows this holder's environment (the app's one from the start); a page
    // handed its own holder passes it here.
    void followEnvironment(EnvironmentProvider *environment);
    QWidget *stagingStrip() const { return m_strip; }
    QWidget *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    QSize sizeHint() const override;

    // The environment facts shown by the strip's information dialog (fixed English texts).
    void _showEnvironmentInfo();

signals:
    void backRequested();

private:
    void refresh();

    Flags m_flags;
    bool m_staging = false;
    bool m_canGoBack = false;
    QWidget *m_strip = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_back = nullptr;
    QPointer<QWidget> m_leading;
    QPointer<EnvironmentProvider> m_environment;
    QMetaObject::Connection m_environmentWatch;
    QLabel *m_title = nullptr;
};

} // namespace mirevo
