#pragma once
// The till's phone layout: the action bar along the bottom, the menu sheet with the main
// tabs, and the full-screen cart page that holds the side panel.
#include "features/pos/state/pos_layout.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace mirevo {

namespace posui {
class ThemedLabel;
}

// A 44 x 44 square icon button whose label is its tooltip; shows a spinner while busy.
class SquareIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    SquareIconButton(const QString &icon, const QString &tooltip, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setFramed(bool framed) { m_framed = framed; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_busy = false;
    bool m_framed = true;
    int m_angle = 0;
    QTimer m_spin;
};

// The filled stadium button of the action bar: a payments icon and the payable amount, or a
// person icon alone on a games till.
class CartButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CartButton(QWidget *parent = nullptr);
    void setGames(bool games);
    bool isGames() const { return m_games; }
    QSize sizeHint() const override { return {120, 44}; }
    QSize minimumSizeHint() const override { return {56, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_games = false;
};

class PhoneActionBar : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneActionBar(QWidget *parent = nullptr);
    // The amount text is "€" and the payable amount; unused on a games till.
    void setValues(bool gamesTill, const QString &amountText, bool refreshEnabled);
    CartButton *cartButton() const { return m_cart; }

signals:
    void scanPressed();
    void registerPressed();
    void refreshPressed();
    void menuPressed();
    void cartPressed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SquareIconButton *m_refresh;
    CartButton *m_cart;
};

// Content of the phone menu sheet: one card per main tab. Closes its sheet with the
// chosen tab index. Games and coupons wait for a customer with a card.
class PosMenuSheet : public QWidget
{
    Q_OBJECT
public:
    PosMenuSheet(const QList<PosTab> &tabs, int selectedIndex, bool hasCustomer, QWidget *parent = nullptr);
    QAbstractButton *card(int tabIndex) const;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The full-screen cart page of the phone layout: a bar (close, title, refresh) over a body
// the till fills with its side panel. It covers its host and follows its size.
class CartPage : public QWidget
{
    Q_OBJECT
public:
    CartPage(QWidget *host, bool gamesTill, QWidget *body);
    QWidget *body() const { return m_body; }
    void setGamesTill(bool gamesTill);
    void setLoading(bool loading);
    SquareIconButton *refreshButton() const { return m_refresh; }
    // Hands the body back (unparented) and closes the page.
    QWidget *takeBody();

signals:
    void closeRequested();
    void refreshPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_body;
    QVBoxLayout *m_col;
    QWidget *m_titleIcon;
    posui::ThemedLabel *m_title;
    SquareIconButton *m_refresh;
    bool m_games = false;
};

} // namespace mirevo
