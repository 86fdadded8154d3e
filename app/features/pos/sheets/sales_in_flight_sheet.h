#pragma once
// The review of the sales the till sent without getting an answer: one sheet however many
// there are, a page of them at a time, and the choices for the highlighted one, each named
// by what it does. Every choice answers the keyboard: Up and Down (and Page Up, Page Down,
// Home, End) move through the sales, P shows the customer's purchases, 1 closes the sale as
// recorded, 2 sends it again, 3 cancels it, L or Esc leaves them all for later; Tab reaches
// each button and Enter presses it.
#include "features/pos/state/pos_dialogs.h"

#include <QList>
#include <QVariant>
#include <QWidget>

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

    explicit SalesInFlightSheet(SaleInFlightReview review, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {520, QWidget::sizeHint().height()}; }
    // The highlighted sale, counted over the whole list.
    int selected() const { return m_selected; }
    // Rows of the page shown.
    int rowCount() const;
    QAbstractButton *row(int index) const;
    QAbstractButton *button(SaleInFlightAction action) const;

    // "€12.50 at 14:02, customer Rūta", or without the customer.
    static QString saleLine(const SaleInFlightNotice &notice);

    // The sheet's value and back.
    static QVariant toValue(const SaleInFlightChoice &choice);
    static std::optional<SaleInFlightChoice> fromValue(const std::optional<QVariant> &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void select(int index);
    void showPage();
    void choose(SaleInFlightAction action);

    SaleInFlightReview m_review;
    int m_selected = 0;
    int m_pageStart = -1; // first sale of the page shown; -1 before the first page
    QLabel *m_page = nullptr;
    QWidget *m_rowsHost = nullptr;
    SheetRowList *m_list = nullptr;
    QList<QPair<SaleInFlightAction, QAbstractButton *>> m_buttons;
};

} // namespace mirevo
