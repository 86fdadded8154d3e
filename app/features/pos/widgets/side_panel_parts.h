#pragma once
// Pieces of the till's side panel: the scanning card shown while no customer is held, and
// the shop statistics row (points, games, coupons) shown with a customer.
#include <QAbstractButton>
#include <QWidget>

class QGridLayout;

namespace mirevo {

namespace posui {
class ThemedLabel;
}

// What a button of the till's scanning card starts: nothing of its own, or the manual card
// and phone entry.
enum class ScanMode { none, manualInput };

// An icon over a short label; at least 56 high. It carries the scan mode it starts.
class ScanModeButton : public QAbstractButton
{
    Q_OBJECT
public:
    ScanModeButton(const QString &icon, const QString &label, ScanMode mode, QWidget *parent = nullptr);
    ScanMode scanMode() const { return m_mode; }
    // Less padding above and below, down to the 56 it keeps at least.
    void setTight(bool tight);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    ScanMode m_mode;
    bool m_tight = false;
};

class ScanningCard : public QWidget
{
    Q_OBJECT
public:
    explicit ScanningCard(QWidget *parent = nullptr);

    // On a panel too short for the heading above the buttons, the heading goes beside them
    // in a smaller type, so the buttons stay whole in view.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // The height of the heading-above-buttons form at `width`.
    int fullHeightFor(int width) const;
    // The height of the heading-beside-buttons form.
    int compactHeight() const;

signals:
    void manualPressed();
    void registerPressed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void arrange();

    QGridLayout *m_grid = nullptr;
    posui::ThemedLabel *m_heading = nullptr;
    ScanModeButton *m_manual = nullptr;
    ScanModeButton *m_register = nullptr;
    bool m_compact = false;
};

class StatItem : public QAbstractButton
{
    Q_OBJECT
public:
    StatItem(const QString &label, bool tappable, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const { return m_value; }
    // The label beside the value on one line, for a short window.
    void setCompact(bool compact);
    static int heightFor(bool compact);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value;
    bool m_tappable;
    bool m_compact = false;
};

class StoreStatsRow : public QWidget
{
    Q_OBJECT
public:
    explicit StoreStatsRow(QWidget *parent = nullptr);
    // A games till shows no points figure.
    void setValues(bool showPoints, long long points, long long games, long long coupons);
    StatItem *item(const QString &name) const;
    // Each figure on one line, for a short window.
    void setCompact(bool compact);
    static int heightFor(bool compact) { return StatItem::heightFor(compact); }

signals:
    void gamesTapped();
    void couponsTapped();

private:
    StatItem *m_points;
    StatItem *m_games;
    StatItem *m_coupons;
};

} // namespace mirevo
