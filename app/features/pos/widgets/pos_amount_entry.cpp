#include "features/pos/widgets/pos_amount_entry.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/amount_display.h"
#include "features/pos/widgets/keyboard_hint.h"
#include "features/pos/widgets/number_keyboard.h"
#include "features/pos/widgets/quick_keys.h"
#include "shared/widgets/scroll_column.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirevo {

namespace {
constexpr int kSpacing = 12;
constexpr int kTightSpacing = 8; // with the one-line quick keys, on short windows
} // namespace

PosAmountEntry::PosAmountEntry(PosScreenState &state, bool withQuickKeys, bool phone, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("amountEntry"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kSpacing);

    QPointer<PosScreenState> guard(&state);
    if (withQuickKeys) {
        m_quick = new QuickKeysRow;
        connect(m_quick, &QuickKeysView::keyPressed, this, [guard](int i) {
            if (guard && guard->_quickKeys.is_array() && i < int(guard->_quickKeys.size()))
                guard->_quickKeyPressed(guard->_quickKeys[std::size_t(i)]);
        });
        m_quickScroll = scrollColumn(m_quick, this);
        m_quickScroll->setObjectName(QStringLiteral("quickKeysScroll"));
        m_quickScroll->setFocusPolicy(Qt::NoFocus);
        col->addWidget(m_quickScroll);
    }
    m_display = new AmountDisplay(this);
    m_display->setPhone(phone);
    col->addWidget(m_display);
    m_pills = pos_areas::discountPills(state, this);
    col->addWidget(m_pills);

    NumberKeyboard::Config kc;
    kc.onNumber = [guard](const QString &d) {
        if (guard)
            guard->_onNumberPressed(d);
    };
    kc.onDecimal = [guard] {
        if (guard)
            guard->_onDecimalPressed();
    };
    kc.onBackspace = [guard] {
        if (guard)
            guard->_onBackspacePressed();
    };
    kc.onClear = [guard] {
        if (guard)
            guard->_onClearPressed();
    };
    kc.onEnter = [guard] {
        if (guard)
            guard->_onEnterPressed();
    };
    kc.onAction = [guard] {
        if (guard)
            guard->_onDiscountPressed();
    };
    kc.pointsLabel = !state._discountRules.empty();
    if (state._profile().showKeypad) {
        m_keyboard = new NumberKeyboard(kc, this);
        col->addWidget(m_keyboard, 1);
    } else {
        m_hint = new KeyboardHint(kc, [guard] {
            if (guard)
                guard->_showShortcutsHelp();
        }, this);
        col->addWidget(m_hint, 1);
    }

    connect(&state, &PosScreenState::changed, this, &PosAmountEntry::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &PosAmountEntry::refresh);
    refresh();
}

void PosAmountEntry::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitQuickKeys();
}

void PosAmountEntry::fitQuickKeys()
{
    if (!m_quickScroll || m_quickScroll->isHidden())
        return;
    auto roomWith = [this](int spacing) {
        int below = m_display->sizeHint().height() + spacing
                    + (m_keyboard ? m_keyboard->minimumHeight() : (m_hint ? m_hint->sizeHint().height() : 0)) + spacing;
        // The discount pills sit between the amount and the keypad and may wrap onto a second line.
        if (m_pills && !m_pills->isHidden()) {
            const int pills = m_pills->heightForWidth(width());
            below += (pills >= 0 ? pills : m_pills->sizeHint().height()) + spacing;
        }
        return height() - below;
    };
    const int w = std::max(1, width());
    // Full tiles when all of their lines fit; else the one-line tiles, closer together,
    // which keep a second and third line on screen where the full ones would be cut.
    const bool compact = m_quick->heightFor(w, false) > roomWith(kSpacing);
    const int room = roomWith(compact ? kTightSpacing : kSpacing);
    layout()->setSpacing(compact ? kTightSpacing : kSpacing);
    m_quick->setCompact(compact);
    const int wanted = m_quick->heightFor(w, compact);
    // The keypad stays whole: the row scrolls in what is left, a line of tiles when there
    // is room for one, less (never under a third of one) on short windows.
    const int oneLine = m_quick->heightFor(100000, compact);
    const int floor = std::min(wanted, std::min(oneLine, std::max(oneLine / 3, room)));
    m_quickScroll->setFixedHeight(std::max(floor, std::min(wanted, room)));
}

HardwareKeys *PosAmountEntry::keys() const
{
    if (m_keyboard)
        return m_keyboard->keys();
    return m_hint ? m_hint->keys() : nullptr;
}

void PosAmountEntry::refresh()
{
    const PosScreenState &s = m_state;
    if (m_quick) {
        const bool any = s._quickKeys.is_array() && !s._quickKeys.empty();
        m_quickScroll->setVisible(any);
        m_quick->setKeys(any ? s._quickKeys : Json::array(), s._profile());
        fitQuickKeys();
    }
    const double off = s._saleDiscountAmount();
    const double gross = s._grossAmount.value_or(0);
    const QString size = s._saleDiscount ? s._saleDiscount->size() : QString();
    m_display->setValues(QStringLiteral("€") + money::twoDecimals(s._saleAmount),
                         AmountDisplay::discountLineFor(s._saleAmount, off, s._grossAmount ? &gross : nullptr, size));
    if (m_keyboard && m_keyboard->config().pointsLabel != !s._discountRules.empty())
        m_keyboard->setPointsLabel(!s._discountRules.empty());
}

} // namespace mirevo
