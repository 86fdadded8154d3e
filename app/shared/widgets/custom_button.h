#pragma once
// The shared raised button of the sheets and staff screens.
#include <QAbstractButton>
#include <QTimer>

#include <functional>

namespace mirevo {

// warning: an amber button for an action that throws work away (a game's reset).
enum class ButtonVariant { primary, secondary, outline, text, warning };
enum class ButtonSize { small, medium, large }; // the look is the same for every size

struct CustomButtonFlags
{
    bool isLoading = false;   // spinner instead of the content; takes no press
    bool isFullWidth = false; // stretches across its row
    bool isDisabled = false;  // disabled even with an action
};

class CustomButton : public QAbstractButton
{
    Q_OBJECT
public:
    using Flags = CustomButtonFlags;

    CustomButton(const QString &label, std::function<void()> onPressed, ButtonVariant variant = ButtonVariant::primary,
                 ButtonSize size = ButtonSize::medium, const QString &icon = {}, Flags flags = {},
                 QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    void setLoading(bool loading);
    ButtonVariant variant() const { return m_variant; }
    QString label() const { return text(); }
    QColor fillColor() const;
    QColor labelColor() const;
    // The label as drawn at the current width: elided only below the minimum width.
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshEnabled();
    int iconWidth() const;
    int contentWidth() const;
    std::function<void()> m_onPressed;
    ButtonVariant m_variant;
    ButtonSize m_size;
    QString m_icon;
    Flags m_flags;
    int m_spin = 0;
    QTimer m_spinTimer;
};

} // namespace mirevo
