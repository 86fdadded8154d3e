#include "features/pos/widgets/pos_amount_entry.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/amount_display.h"
#include "features/pos/widgets/keyboard_hint.h"
#include "features/pos/widgets/number_keyboard.h"
#include "features/pos/widgets/quick_keys.h"
#include "shared/widgets/scroll_column.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "moc_pos_amount_entry.cpp"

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
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The column is sized by fit(), not by the area: it fills what is shown and grows past
    // it only when the keypad and the amount would not fit otherwise.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("amountEntryScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("amountEntryColumn"));
    auto *col = new QVBoxLayout(m_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kSpacing);

    QPointer<PosScreenState> guard(&state);
    if (withQuickKeys) {
        m_quick = new QuickKeysRow;
        connect(m_quick, &QuickKeysView::keyPressed, this, [guard](int i) {
            if (guard && guard->_quickKeys.is_array() && i < int(guard->_quickKeys.size()))
                guard->_quickKeyPressed(guard->_quickKeys[std::size_t(i)]);
        });
        m_quickScroll = scrollColumn(m_quick, m_column);
        m_quickScroll->setObjectName(QStringLiteral("quickKeysScroll"));
        m_quickScroll->setFocusPolicy(Qt::NoFocus);
        col->addWidget(m_quickScroll);
    }
    m_display = new AmountDisplay(m_column);
    m_display->setPhone(phone);
    col->addWidget(m_display);
    m_pills = pos_areas::discountPills(state, m_column);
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
        m_keyboard = new NumberKeyboard(kc, m_column);
        col->addWidget(m_keyboard, 1);
    } else {
        m_hint = new KeyboardHint(kc, [guard] {
            if (guard)
                guard->_showShortcutsHelp();
        }, m_column);
        col->addWidget(m_hint, 1);
    }
    m_scroll->setWidget(m_column);
    m_column->setAutoFillBackground(false); // setWidget turns it on; the page shows through
    outer->addWidget(m_scroll);
    m_scroll->viewport()->installEventFilter(this);
    m_column->installEventFilter(this);

    connect(&state, &PosScreenState::changed, this, &PosAmountEntry::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &PosAmountEntry::refresh);
    refresh();
}

bool PosAmountEntry::eventFilter(QObject *watched, QEvent *event)
{
    // A new size shown, or a part of the column that changed its size (the discount pills
    // coming or going with a customer): the column is fitted again.
    if ((watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        || (watched == m_column && event->type() == QEvent::LayoutRequest))
        fit();
    return QWidget::eventFilter(watched, event);
}

void PosAmountEntry::fit()
{
    const QWidget *view = m_scroll->viewport();
    const int w = std::max(1, view->width());
    const int shown = view->height();
    // What lies below the quick keys at its smallest: the amount, the pills, the whole keypad.
    auto below = [&](int spacing) {
        int h = m_display->sizeHint().height() + spacing
                + (m_keyboard ? m_keyboard->minimumHeight() : (m_hint ? m_hint->sizeHint().height() : 0));
        // The discount pills sit between the amount and the keypad and may wrap onto a second line.
        if (m_pills && !m_pills->isHidden()) {
            const int pills = m_pills->heightForWidth(w);
            h += (pills >= 0 ? pills : m_pills->sizeHint().height()) + spacing;
        }
        return h;
    };
    int spacing = kSpacing;
    int quick = 0;
    if (m_quickScroll && !m_quickScroll->isHidden()) {
        // Full tiles when all of their lines fit; else the one-line tiles, closer together,
        // which keep a second and third line on screen where the full ones would be cut.
        const bool compact = m_quick->heightFor(w, false) > shown - below(kSpacing) - kSpacing;
        spacing = compact ? kTightSpacing : kSpacing;
        const int room = shown - below(spacing) - spacing;
        m_quick->setCompact(compact);
        const int wanted = m_quick->heightFor(w, compact);
        const int oneLine = m_quick->heightFor(100000, compact);
        // The keypad stays whole: the row scrolls in what is left, down to one line of tiles.
        // A window too short even for that scrolls the column instead, and the tiles take all
        // their lines (at most what is shown at once) rather than a sliver of one.
        quick = room >= std::min(wanted, oneLine) ? std::min(wanted, room) : std::min(wanted, std::max(oneLine, shown));
        if (m_quickScroll->height() != quick || m_quickScroll->minimumHeight() != quick)
            m_quickScroll->setFixedHeight(quick);
        quick += spacing;
    }
    // Set only when it changes: setting it asks for a new layout, which fits again.
    if (m_column->layout()->spacing() != spacing)
        m_column->layout()->setSpacing(spacing);
    m_column->resize(w, std::max(shown, below(spacing) + quick));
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
    }
    fit();
    const double off = s._saleDiscountAmount();
    const double gross = s._grossAmount().value_or(0);
    const QString size = s._saleDiscount() ? s._saleDiscount()->sizeOn(s._grossAmount()) : QString();
    m_display->setValues(money::format(s._saleAmount()),
                         AmountDisplay::discountLineFor(s._saleAmount(), off, s._grossAmount() ? &gross : nullptr, size));
    if (m_keyboard && m_keyboard->config().pointsLabel != !s._discountRules.empty())
        m_keyboard->setPointsLabel(!s._discountRules.empty());
}

} // namespace mirevo
