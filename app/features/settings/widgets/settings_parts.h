#pragma once
// The pieces the settings pages are built from: a row with icon, title and description
// and an optional control at its end, the bordered box that holds rows, an on/off switch
// and a drop-down of translated choices.
#include "shared/widgets/drop_down.h"
#include "shared/widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mirevo {

// One row of a settings box. With a tap action the whole row is one tap target; without
// one it does not react.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        std::optional<QColor> titleColor; // the theme's ink when none
        std::optional<QColor> iconColor;  // the theme's ink when none
    };
    SettingsRow(const QString &icon, const QString &title, const QString &description, QWidget *end = nullptr,
                std::function<void()> onTap = {}, Style style = {}, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;
    QString iconName() const { return m_icon; }
    QWidget *endWidget() const { return m_end; }
    bool isTappable() const { return bool(m_onTap); }
    void tap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPointer<QWidget> m_end;
    std::function<void()> m_onTap;
};

// A rounded, bordered box of rows with a one-pixel line between neighbours.
class SettingsBox : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsBox(QWidget *parent = nullptr);
    void addRow(QWidget *row);
    // A line that stands out a little more (before the exit row).
    void addDivider();
    QList<SettingsRow *> rows() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column = nullptr;
    int m_count = 0;
};

// A drop-down whose entries are labelled "<prefix>.<choice>" translated. The shown entry
// is the current value when it is one of the choices, else the first (nothing is written
// then). Choosing calls the action with the chosen value.
class ChoiceBox : public DropDown
{
    Q_OBJECT
public:
    ChoiceBox(const QString &current, const QStringList &choices, const QString &keyPrefix,
              std::function<void(const QString &)> onChange, QWidget *parent = nullptr);
    QString shownValue() const;
    void choose(const QString &value);

private:
    std::function<void(const QString &)> m_onChange;
};

// "settings.appSettings" and the like: the heading over a box.
QLabel *settingsHeading(const QString &text);

} // namespace mirevo
