#pragma once
// The customer's tier in the till's side panel: a chip with the tier's name and discount,
// a birthday chip in the birthday month and the tier's benefits; the tier chip opens a
// sheet with the discount, points multiplier, progress, validity and the next tier. It only
// reads the customer record the card scan returned.
#include "core/utils/json.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;

namespace mirevo {

class ClientTierInfo : public QWidget
{
    Q_OBJECT
public:
    // The chip and its sheet show the tier's own discount; what a sale takes, where a shop's
    // purchase parts carry their own percent, is the totals' tier row.
    explicit ClientTierInfo(Json customer, QWidget *parent = nullptr);

    // A number, or a text read as a decimal number; the fallback for anything else.
    static double _toDouble(const Json &value, double fallback = 0);
    // The tier's display name in the language (then "lt", "en", the first); none without an id.
    static std::optional<QString> _tierName(const Json &tier, const QString &language);
    static QStringList _benefits(const Json &tier);
    // Six hexadecimal digits once its first "#" is taken out; anything else the brand green.
    static QColor _tierColor(const Json &tier);
    static double _tierDiscount(const Json &tier);
    // 10 -> "10", 7.5 -> "7.5".
    static QString _formatPercent(double percent);
    static QString _metricValue(const QString &metric, double value);
    // The tier chip's text: the name and, with a discount, " · -10%".
    static QString chipText(const QString &name, double discount);

    // Nothing to show: no named tier and no birthday.
    bool isEmptyPanel() const { return m_empty; }
    QAbstractButton *tierChip() const { return m_tierChip; }
    QWidget *birthdayChip() const { return m_birthdayChip; }
    QAbstractButton *benefitsToggle() const { return m_benefitsToggle; }
    QWidget *benefitsBody() const { return m_benefitsBody; }

    void _showTierDetails();

    QSize sizeHint() const override;

private:
    Json m_customer;
    bool m_empty = true;
    QAbstractButton *m_tierChip = nullptr;
    QWidget *m_birthdayChip = nullptr;
    QAbstractButton *m_benefitsToggle = nullptr;
    QWidget *m_benefitsBody = nullptr;
};

// A thin bar in the tier's colour: filled to a share, or moving while the share is unknown.
class TierProgressBar : public QWidget
{
    Q_OBJECT
public:
    TierProgressBar(std::optional<double> share, QColor color, QWidget *parent = nullptr);
    std::optional<double> share() const { return m_share; }
    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_share;
    QColor m_color;
    QTimer m_move;
    int m_phase = 0;
};

// The tier details sheet.
class TierDetailsSheet : public QWidget
{
    Q_OBJECT
public:
    TierDetailsSheet(const Json &tier, const QString &name, QWidget *parent = nullptr);
    // The value shown in the row with that label key ("pos.tier_discount", ...), or "".
    QString rowValue(const QString &labelKey) const;
    TierProgressBar *progressBar() const { return m_bar; }
    QString nextText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_buildDetailRow(const QString &labelKey, const QString &value);
    TierProgressBar *m_bar = nullptr;
    QLabel *m_next = nullptr;
};

} // namespace mirevo
