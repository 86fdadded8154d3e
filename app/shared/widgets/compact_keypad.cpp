/*
 * Builds a phone-style digit pad (1–9 in three rows, then Clear, 0 and Backspace) above a
 * full-width submit button, and forwards each press to the callbacks in the Config. A HardwareKeys
 * child is built from the same Config so physical keys reach those callbacks too. It gets digit,
 * Backspace and clear handlers only while keysActive, but always gets an Enter handler guarded by
 * busy. Every handler reads m_config when it fires, so setConfig retargets them without
 * reconnecting. refresh keeps the submit button's label, spinner and enabled state in step with
 * the Config.
 */
#include "shared/widgets/compact_keypad.h"

#include "core/utils/localization.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// Panel with a top border line.
class PadPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), wt::surface());
        // Drawn after the fill so the one-pixel line on the top row stays visible.
        p.fillRect(QRect(0, 0, width(), 1), wt::cardBorder());
    }
};

} // namespace

CompactKeypad::CompactKeypad(Config config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("compactKeypad"));
    // The panel gets no parent here; it is handed to each HardwareKeys that rebuildKeys creates.
    m_pad = new PadPanel;
    auto *column = new QVBoxLayout(m_pad);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(0);
    auto *grid = new QGridLayout;
    grid->setSpacing(6); // 3 of margin around every key
    // Every key is pinned to 48 px high and widens with its column.
    auto addKey = [&](KeypadKey *key, int row, int col) {
        key->setMinimumHeight(48);
        key->setMaximumHeight(48);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(key, row, col);
    };
    for (int d = 0; d <= 9; ++d) {
        auto *key = new KeypadKey(QString::number(d), {}, 20);
        key->setObjectName(QStringLiteral("key_%1").arg(d));
        // Worked placement: d=1 goes to (0,0), d=5 to ((4)/3, 4%3) = (1,1), d=9 to (2,2), and d=0
        // to (3,1), between Clear at (3,0) and Backspace at (3,2).
        addKey(key, d == 0 ? 3 : (d - 1) / 3, d == 0 ? 1 : (d - 1) % 3);
        connect(key, &QAbstractButton::clicked, this, [this, key] {
            // Read at click time, so a callback swapped in by setConfig is used at once; an empty
            // onDigit drops the press.
            if (m_config.onDigit)
                m_config.onDigit(key->text());
        });
    }
    m_clear = new KeypadKey(t(QStringLiteral("scan.clear")), {}, 15);
    m_clear->setObjectName(QStringLiteral("key_clear"));
    addKey(m_clear, 3, 0);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_config.onClear)
            m_config.onClear();
    });
    // Backspace shows only an icon, so it has no text to translate.
    auto *back = new KeypadKey(QString(), QStringLiteral("backspace"), 22);
    back->setObjectName(QStringLiteral("key_backspace"));
    addKey(back, 3, 2);
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (m_config.onBackspace)
            m_config.onBackspace();
    });
    column->addLayout(grid);
    column->addSpacing(6);
    m_submit = new KeypadActionButton(m_config.submitLabel);
    m_submit->setObjectName(QStringLiteral("keypadSubmit"));
    m_submit->setMinimumHeight(48);
    m_submit->setMaximumHeight(48);
    m_submit->setMetrics(16, 20, 14);
    column->addWidget(m_submit);
    connect(m_submit, &QAbstractButton::clicked, this, [this] {
        // Checks busy as well as relying on the disabled state from refresh; the Enter handler in
        // rebuildKeys uses the same test.
        if (!m_config.busy && m_config.onSubmit)
            m_config.onSubmit();
    });
    // Only Clear needs re-translating: the digits have no words, and submitLabel comes from the
    // Config.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            [this] { m_clear->setText(t(QStringLiteral("scan.clear"))); });

    // The outer layout must exist before rebuildKeys, which adds the HardwareKeys widget through
    // layout().
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuildKeys();
    refresh();
}

void CompactKeypad::setConfig(Config config)
{
    // Compared before the move, which leaves config emptied.
    const bool rebuild = config.keysActive != m_config.keysActive;
    m_config = std::move(config);
    if (rebuild)
        rebuildKeys();
    refresh();
}

void CompactKeypad::rebuildKeys()
{
    HardwareKeys::Config c;
    // Only while the keys are active do physical digits, Backspace and Delete reach the pad.
    if (m_config.keysActive) {
        c.onCharacter = [this](const QString &s) {
            if (m_config.onDigit)
                m_config.onDigit(s);
        };
        c.onBackspace = [this] {
            if (m_config.onBackspace)
                m_config.onBackspace();
        };
        c.onClear = [this] {
            if (m_config.onClear)
                m_config.onClear();
        };
    }
    // Enter is wired whether or not keysActive, so a physical Enter can still submit while the pad
    // ignores typed digits.
    c.onEnter = [this] {
        if (!m_config.busy && m_config.onSubmit)
            m_config.onSubmit();
    };
    // Only single characters 0–9 are let through to onCharacter.
    c.allowed = QRegularExpression(QStringLiteral("[0-9]"));
    c.autofocus = m_config.keysActive;
    c.scannerGuard = true;
    HardwareKeys *old = m_keys;
    // The old widget is taken out of the layout before the new one is added, so the pad never
    // holds two.
    if (old)
        static_cast<QVBoxLayout *>(layout())->removeWidget(old);
    m_keys = new HardwareKeys(m_pad, c, this);
    m_keys->setObjectName(QStringLiteral("compactKeypadKeys"));
    layout()->addWidget(m_keys);
    if (old) {
        // deleteLater defers destruction until control returns to the event loop rather than
        // deleting in the middle of this call.
        old->deleteLater();
        // Focus is moved only on a rebuild, never on the first build from the constructor, and
        // only when the keys are active and the pad is visible.
        if (m_config.keysActive && isVisible())
            m_keys->setFocus(Qt::OtherFocusReason);
    }
}

void CompactKeypad::refresh()
{
    m_submit->setText(m_config.submitLabel);
    m_submit->setBusy(m_config.busy);
    // Disabled while busy or when no onSubmit is set; for example, busy=true shows the spinner on
    // a disabled button.
    m_submit->setEnabled(!m_config.busy && bool(m_config.onSubmit));
}

} // namespace mirevo
