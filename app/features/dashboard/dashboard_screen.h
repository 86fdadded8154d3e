#pragma once
// The dashboard tab: the chosen shop's figures as cards (totals, today, insights), the
// performance chart and the latest activities. It loads once when the shell builds it,
// then only on refresh (the button or F5) or the retry of its error view.
#include "core/theme/responsive_utils.h"
#include "features/dashboard/dashboard_screen_state.h"

#include <QList>
#include <QWidget>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace mirevo {

class AuthProvider;
class BusySpinner;
class CustomButton;
class IconButton;
class StatCard;

struct DashboardOptions
{
    AuthProvider *auth = nullptr;           // the run's session when none
    DashboardScreenState::Fetch fetch;      // the backend's statistics call when none
};

// A row (or rows) of figure cards in the responsive number of columns.
class CardGrid : public QWidget
{
    Q_OBJECT
public:
    CardGrid(const QList<StatCard *> &cards, int columns, double spacing, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    const QList<StatCard *> &cards() const { return m_cards; }

private:
    QList<StatCard *> m_cards;
    int m_columns;
};

class DashboardScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardScreen(DashboardOptions options = {}, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    DashboardScreenState *state() const { return m_state; }
    // "dashboardLoading", "dashboardError" or "dashboardContent".
    QString currentView() const;
    QList<StatCard *> cards() const;
    // Whether the chart and the activity list stand one above the other.
    bool chartsStacked() const { return m_chartsStacked; }

    QCoro::Task<void> _handleRefresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void restyle();
    void rebuild();
    void rebuildContent();
    QWidget *buildContent(const ResponsiveInfo &info);
    QLabel *sectionHeading(const QString &key, const ResponsiveInfo &info);

    DashboardScreenState *m_state = nullptr;

    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingView = nullptr;
    QLabel *m_loadingText = nullptr;
    BusySpinner *m_loadingSpinner = nullptr;
    QScrollArea *m_errorView = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorText = nullptr;
    CustomButton *m_retry = nullptr;
    QScrollArea *m_contentView = nullptr;
    QWidget *m_content = nullptr;

    IconButton *m_refresh = nullptr;
    BusySpinner *m_refreshSpinner = nullptr;

    // What the content was last built for; a resize rebuilds only when one of these moves.
    ResponsiveInfo m_builtFor;
    bool m_chartsStacked = false;
    bool m_contentStale = true;
};

} // namespace mirevo
