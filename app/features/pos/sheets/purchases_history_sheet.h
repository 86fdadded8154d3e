#pragma once
// The last purchases of the customer's card, with refunds: the whole remainder, a smaller
// amount, or chosen purchase lines with an amount each, confirmed in RefundDialog and sent
// with the till's device id.
#include "core/utils/json.h"

#include <QCoroTask>
#include <QAbstractButton>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QCheckBox;
class QScrollArea;
class QVBoxLayout;

namespace mirevo {

class RefundConfirmButton;

// What the refund dialog closes with. Neither set: refund everything that remains.
struct RefundChoice
{
    std::optional<Json> lines; // [{"index": the line's "index", "amount": number}]
    std::optional<double> amount;
};

class RefundDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kTolerance = 0.005;

    RefundDialog(double remaining, QString currency, QList<Json> lines, QString language, QWidget *parent = nullptr);

    // Opens the dialog over the context's window: the choice, none when cancelled.
    static QCoro::Task<std::optional<RefundChoice>> show(QWidget *context, double remaining, QString currency,
                                                         QList<Json> lines, QString language);

    // "12,5" reads as 12.5; anything unreadable as 0.
    static double _parse(const QString &text);
    // The number typed, none when it is no number ("abc", "1x", "inf").
    static std::optional<double> readAmount(const QString &text);

    bool linesForm() const { return !m_lines.isEmpty(); }
    QLineEdit *amountField() const { return _amount; }
    QList<QLineEdit *> lineFields() const { return _amounts; }
    QList<QCheckBox *> lineBoxes() const { return _checked; }
    // The red line under the fields: why the refund button is off, "" while it is on.
    QString refusalText() const;
    QAbstractButton *refundButton() const;
    QString _name(const Json &line) const;
    std::optional<Json> _lines() const;
    double _total() const;
    bool _valid() const;
    void _confirm();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

private:
    QLineEdit *_amountField(const QString &text, int width, QWidget *parent);
    QString refusal() const;
    void refresh();

    double m_remaining;
    QString m_currency;
    QList<Json> m_lines;
    QString m_language;
    QList<QCheckBox *> _checked;  // by refundable line: ticked to refund it
    QList<QLineEdit *> _amounts;  // by refundable line: its amount
    QLineEdit *_amount = nullptr; // the amount form's field
    RefundConfirmButton *m_button = nullptr;
    QLabel *m_refusal = nullptr; // why the amounts cannot be refunded
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr; // the scrolling part: the hint and the fields
};

class PurchasesHistorySheet : public QWidget
{
    Q_OBJECT
public:
    PurchasesHistorySheet(qint64 cardId, QString customerName, QWidget *parent = nullptr);

    // Opens the sheet over the context's window; completes when it closes. `onRefunded` runs
    // after each refund that went out, whatever its answer (it may have changed the balance).
    static QCoro::Task<void> show(QWidget *context, qint64 cardId, QString customerName,
                                  std::function<void()> onRefunded = {});

    // A number of the backend's maps: numbers as they are, numeric texts parsed, else 0.
    static double _number(const Json &value);
    static double _refundedAmount(const Json &transaction);
    // The amount column of a row ("12.50 EUR", "N/A", "24 taškų", "-5.00 EUR").
    static QString amountText(const Json &transaction);

    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error.has_value(); }
    const QList<Json> &transactions() const { return m_transactions; }
    std::optional<qint64> refundingId() const { return m_refundingId; }
    // The refund button of the row with that transaction id, if it has one.
    QWidget *refundButtonFor(qint64 id) const;
    QWidget *retryButton() const { return m_retry; }

    QCoro::Task<void> _loadTransactionHistory();
    QCoro::Task<void> _refund(Json transaction);

    QSize sizeHint() const override;

signals:
    // A refund went out to the backend (done, refused or of unknown outcome).
    void refunded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    // The spinner, the error with its retry, the empty notice or the rows.
    void _buildContent();
    bool isOpen() const;
    QWidget *_buildTransactionItem(const Json &transaction, QWidget *parent);

    qint64 m_cardId;
    QString m_name;
    QList<Json> m_transactions;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<qint64> m_refundingId;

    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_retry = nullptr;
};

} // namespace mirevo

Q_DECLARE_METATYPE(mirevo::RefundChoice)
