#pragma once
// The till's coupons tab: a two-column grid of the held customer's coupons, each card with
// its reward, its status and, while it is reserved in a sale, the 15-minute countdown.
#include "core/utils/json.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace mirevo {

class PosScreenState;

class CouponMainCard : public QAbstractButton
{
    Q_OBJECT
public:
    CouponMainCard(PosScreenState &state, Json coupon, QWidget *parent = nullptr);

    const Json &coupon() const { return m_coupon; }
    bool isActiveLook() const { return m_active; }
    bool isPendingLook() const { return m_pending; }
    QString codeText() const { return m_code; }
    QString rewardText() const;   // empty: no reward line
    QString statusText() const;
    QString countdownText() const; // empty: no countdown line
    // Moves the countdown (the till's one-second tick).
    void refreshCountdown();

    QSize sizeHint() const override { return {240, 200}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PosScreenState &m_state;
    Json m_coupon;
    bool m_active = false;
    bool m_pending = false;
    QString m_code;
    QLabel *m_codeLabel;
    QLabel *m_reward;
    QLabel *m_statusIcon;
    QLabel *m_status;
    QLabel *m_countdown;
};

// Two columns, 16 apart both ways, each cell 1.2 times as wide as high.
class CouponGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 2;
    static constexpr int kSpacing = 16;
    static constexpr double kAspect = 1.2;

    explicit CouponGrid(QWidget *parent = nullptr);
    void setCards(const QList<CouponMainCard *> &cards);
    const QList<CouponMainCard *> &cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<CouponMainCard *> m_cards;
};

class CouponsTab : public QWidget
{
    Q_OBJECT
public:
    explicit CouponsTab(PosScreenState &state, QWidget *parent = nullptr);

    CouponGrid *grid() const { return m_grid; }
    // Which face shows: "loading", "empty" or "grid".
    QString face() const;

private:
    void refresh();
    void tick();

    PosScreenState &m_state;
    QStackedWidget *m_faces;
    QWidget *m_loading;
    QWidget *m_empty;
    QScrollArea *m_scroll;
    CouponGrid *m_grid;
    Json m_shown; // the list the grid was built from, to rebuild only on a change
};

} // namespace mirevo
