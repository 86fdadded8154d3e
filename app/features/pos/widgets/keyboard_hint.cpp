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
                                           if (m_onShortcuts)
                                               m_onShortcuts();
                                       },
                                       ButtonVariant::text, ButtonSize::small, QStringLiteral("keyboard"));
    shortcuts->setObjectName(QStringLiteral("keyboardHintShortcuts"));
    col->addWidget(shortcuts, 0, Qt::AlignLeft);

    HardwareKeys::Config k;
    k.onCharacter = [this](const QString &s) {
        if (s.size() == 1 && s[0].isDigit() && m_config.onNumber)
            m_config.onNumber(s);
    };
    k.onBackspace = [this] {
        if (m_config.onBackspace)
            m_config.onBackspace();
    };
    k.onClear = [this] {
        if (m_config.onClear)
            m_config.onClear();
    };
    k.onEnter = [this] {
        if (m_config.onEnter)
            m_config.onEnter();
    };
    k.allowed = QRegularExpression(QStringLiteral("[0-9.,]"));
    k.autofocus = true;
    k.scannerGuard = true;
    m_keys = new HardwareKeys(card, k);
    m_keys->setObjectName(QStringLiteral("keyboardHintKeys"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_keys);
    outer->addStretch();
}

} // namespace mirevo
