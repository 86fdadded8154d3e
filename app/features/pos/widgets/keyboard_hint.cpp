/*
 * Builds the card shown in place of the on-screen keypad: wrapped hint text and a shortcuts
 * button. The card is wrapped by the HardwareKeys that amountKeys makes from this widget's own
 * config. That keys object is what sits in this widget's layout, so typed keys reach the config's
 * handlers while the card is what shows.
 */
#include "features/pos/widgets/keyboard_hint.h"

#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/hardware_keys.h"

#include <QVBoxLayout>

#include "moc_keyboard_hint.cpp"

namespace mirevo {

KeyboardHint::KeyboardHint(NumberKeyboard::Config config, std::function<void()> onShortcuts, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_onShortcuts(std::move(onShortcuts))
{
    setObjectName(QStringLiteral("keyboardHint"));
    auto *card = new posui::Card(nullptr, 16);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(20, 16, 20, 12);
    col->setSpacing(8);
    auto *text = new posui::ThemedLabel(t(QStringLiteral("pos.keyboard_hint")),
                                        [] { return AppTextStyles::body2().withColor(AppColors::textBody()); });
    text->setObjectName(QStringLiteral("keyboardHintText"));
    text->setWordWrap(true);
    col->addWidget(text);
    auto *shortcuts = new CustomButton(t(QStringLiteral("pos.shortcuts_title")),
                                       [this] {
                                           // An empty onShortcuts leaves the button doing nothing.
                                           if (m_onShortcuts)
                                               m_onShortcuts();
                                       },
                                       ButtonVariant::text, ButtonSize::small, QStringLiteral("keyboard"));
    shortcuts->setObjectName(QStringLiteral("keyboardHintShortcuts"));
    col->addWidget(shortcuts, 0, Qt::AlignLeft);

    // &m_config is read at each key, so setConfig swaps handlers without rebuilding the keys;
    // outer's addWidget gives the object its parent.
    m_keys = NumberKeyboard::amountKeys(card, &m_config);
    m_keys->setObjectName(QStringLiteral("keyboardHintKeys"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_keys);
    outer->addStretch();
}

} // namespace mirevo
