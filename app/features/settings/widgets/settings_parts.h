#pragma once
// The pieces the settings pages are built from: a row with icon, title and description
// and an optional control at its end, the bordered box that holds rows, an on/off switch
// and a drop-down of translated choices. Each piece paints in the theme in force, or takes
// it again when its page calls restyle(), so a page is never built again for a theme or
// language change: what the person has open, focused or scrolled stays.
#include "core/theme/app_text_styles.h"
#include "shared/widgets/drop_down.h"
#include "shared/widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace mirevo {

// A theme colour role (AppColors::ink and the like), read when it is used.
using ColorRole = QColor (*)();

// A Material icon painted in a theme colour read at paint time.
class IconMark : public QWidget
{
    Q_OBJECT
public:
    IconMark(const QString &name, int px, ColorRole color, QWidget *parent = nullptr);
    void setIcon(const QString &name);
    void setColor(ColorRole color);
    QString iconName() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_px;
    ColorRole m_color;
};

struct SettingsRowStyle
{
    ColorRole titleColor = nullptr; // the theme's ink when none
    ColorRole iconColor = nullptr;  // the theme's ink when none
};

// One row of a settings box. With a tap action the whole row is one tap target; without
// one it does not react. Title, description and icon can change in place.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    using Style = SettingsRowStyle;
    SettingsRow(const QString &icon, const QString &title, const QString &description, QWidget *end = nullptr,
                std::function<void()> onTap = {}, Style style = {}, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;
    QString iconName() const;
    void setTitle(const QString &title);
    void setDescription(const QString &description);
    void setIcon(const QString &name);
    void setIconColor(ColorRole color);
    QWidget *endWidget() const { return m_end; }
    bool isTappable() const { return bool(m_onTap); }
    void tap();
    // Takes the fonts and colours of the theme now in force.
    void restyle();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    IconMark *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPointer<QWidget> m_end;
    std::function<void()> m_onTap;
};

// A rounded, bordered box of rows with a one-pixel line between neighbours. A row may be
// hidden and shown again (the account rows come and go): the lines follow, so no two
// lines meet and none stands at an edge.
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Item
    {
        QWidget *widget = nullptr;
        bool strong = false; // a strong line (addDivider), else a row
        QWidget *line = nullptr; // a row's own line above it
    };
    void placeLines();

    QVBoxLayout *m_column = nullptr;
    QList<Item> m_items;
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
    // Shows `value` without calling the action (a value set elsewhere); a value outside the
    // choices is left alone.
    void showValue(const QString &value);

private:
    void retranslate();

    QString m_prefix;
    std::function<void(const QString &)> m_onChange;
};

// A label in a text style whose colour is a theme role (the style's own colour when none).
class StyledLabel : public QLabel
{
    Q_OBJECT
public:
    StyledLabel(const QString &text, std::function<TextStyle()> style, ColorRole color, QWidget *parent = nullptr);
    void setStyle(std::function<TextStyle()> style, ColorRole color);
    // Takes the fonts and colours of the theme now in force.
    void restyle();

private:

    std::function<TextStyle()> m_style;
    ColorRole m_color;
};

// "settings.appSettings" and the like: the heading over a box.
QLabel *settingsHeading(const QString &text);

} // namespace mirevo
