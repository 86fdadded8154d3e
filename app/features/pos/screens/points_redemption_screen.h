#pragma once
// The points redemption panel: the customer's balance and rate, the points typed on its
// keypad or the keyboard or picked from quick amounts, their money, and the checks before
// the number goes to the till. It never closes itself and talks to no backend.
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mirevo {

class HardwareKeys;
class KeypadActionButton;

class PointsRedemptionScreen : public QWidget
{
    Q_OBJECT
public:
    // moneyLimit: the most the points may pay on this sale; 0 or less means no limit.
    PointsRedemptionScreen(std::int64_t pointsBalance, Json pointsRules, std::function<void(std::int64_t)> onApply,
                           double moneyLimit, std::int64_t initialPoints, QWidget *parent = nullptr);

    // Opens the panel in a sheet (90 % of the window's height) and answers the applied
    // points, or none when the sheet was closed without applying.
    static QCoro::Task<std::optional<std::int64_t>> showSheet(QWidget *context, std::int64_t pointsBalance,
                                                              Json pointsRules, double moneyLimit,
                                                              std::int64_t initialPoints);

    QString typedText() const { return m_text; }
    std::int64_t typedPoints() const;
    // Quick amounts, ascending, each once.
    QList<std::int64_t> _getQuickSelectionAmounts() const;
    // A chip's text: "25% · 50 points".
    QString chipText(std::int64_t points) const;
    // The rate as the info bar shows it: "10 = €1".
    QString rateText() const;

    double _calculateDiscountAmount(std::int64_t points) const;
    std::int64_t _calculatePointsForDiscount(double money) const;
    std::int64_t _minPoints() const;

    void _onNumberPressed(const QString &digit);
    void _onBackspacePressed();
    void _onClearPressed();
    void _onApplyPressed();

    HardwareKeys *keys() const { return m_keys; }

private:
    double rateValue(const char *key, double fallback) const;
    QWidget *_buildInfoBar();
    QWidget *_buildAmountDisplay();
    QWidget *_buildNumberKeyboard();
    void _buildQuickSelectionButtons();
    void refresh();

    std::int64_t m_balance;
    Json m_rules;
    std::function<void(std::int64_t)> m_onApply;
    double m_limit;
    QString m_text;

    QLabel *m_amount = nullptr;
    QLabel *m_word = nullptr;
    QLabel *m_money = nullptr;
    QWidget *m_quick = nullptr;
    HardwareKeys *m_keys = nullptr;
};

} // namespace mirevo
