#pragma once
// The review of the sales the till sent without getting an answer: one sheet however many
// there are, a page of them at a time, and the choices for the highlighted one, each named
// by what it does. Every choice answers the keyboard: Up and Down (and Page Up, Page Down,
// Home, End) move through the sales, P shows the customer's purchases, 1 closes the sale as
// recorded, 2 sends it again, 3 cancels it, L or Esc leaves them all for later; Tab reaches
// each button and Enter presses it. A review the till opened by itself takes no key until
// the keyboard has been quiet for a moment with it on screen: the keys of someone still
// typing for the till (before it came up, or before they saw it) choose nothing.
#include "features/pos/state/pos_dialogs.h"

#include <QList>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QLabel;

namespace mirevo {

class SheetRowList;

class SalesInFlightSheet : public QWidget
{
    Q_OBJECT
public:
    // Rows shown at a time: a list of thousands costs no more than one page of it.
    static constexpr int kPageSize = 4;
    // How long the keyboard stays quiet, with a review that opened by itself on screen,
    // before its keys answer: longer than a pause between a person's keys, shorter than
    // reading the sheet's title.
    static constexpr std::int64_t kQuietMs = 800;

    explicit SalesInFlightSheet(SaleInFlightReview review, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {520, QWidget::sizeHint().height()}; }
    // The highlighted sale, counted over the whole list.
    int selected() const { return m_selected; }
    // Rows of the page shown.
    int rowCount() const;
    QAbstractButton *row(int index) const;
    QAbstractButton *button(SaleInFlightAction action) const;
    // Its keys answer (always, for a review staff opened).
    bool keysAnswer() const { return m_keysAnswer; }

    // "€12.50 at 14:02, customer Rūta", or without the customer.
    static QString saleLine(const SaleInFlightNotice &notice);

    // The sheet's value and back.
    static QVariant toValue(const SaleInFlightChoice &choice);
    static std::optional<SaleInFlightChoice> fromValue(const std::optional<QVariant> &value);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A key reached a review whose keys do not answer yet: taken, and the quiet starts over.
    bool holdsKey(QEvent *event);
    void waitForQuiet();
    void select(int index);
    void showPage();
    void choose(SaleInFlightAction action);

    SaleInFlightReview m_review;
    bool m_keysAnswer = true;
    std::uint64_t m_quietWait = 0; // counts the waits: only the latest one wakes the keys
    int m_selected = 0;
    int m_pageStart = -1; // first sale of the page shown; -1 before the first page
    QLabel *m_page = nullptr;
    QWidget *m_rowsHost = nullptr;
    SheetRowList *m_list = nullptr;
    QList<QPair<SaleInFlightAction, QAbstractButton *>> m_buttons;
};

} // namespace mirevo
