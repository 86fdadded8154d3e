#pragma once
// The one card every sheet and dialog of the app is built from: an optional icon tile and
// a title, the content in order, and a right-aligned row of actions. Styled from the
// theme only; the adaptive sheet around it gives the card its fill and corners.
#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace mirevo {

// A flat text action painted in one colour ("Close", "Cancel", ...).
class TextActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    TextActionButton(const QString &text, QColor color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(QColor color)
    {
        m_color = color;
        update();
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_color;
};

// A rounded square tile with an icon in its middle.
class IconTile : public QWidget
{
    Q_OBJECT
public:
    IconTile(const QString &icon, QColor tile, QColor color, int side = 40, int iconPx = 22, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QColor m_tile;
    QColor m_color;
    int m_iconPx;
};

class DialogCard : public QWidget
{
    Q_OBJECT
public:
    // No title: the card starts with its content.
    explicit DialogCard(const QString &title = QString(), QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // An icon tile before the title.
    void setTitleIcon(const QString &icon, QColor tile, QColor color);

    // Content, top to bottom, between the title and the actions.
    void addContent(QWidget *widget, int stretch = 0);
    void addContent(QLayout *layout);
    // Space between the rows of the card (16 unless set).
    void setSpacing(int spacing);
    void setPadding(int left, int top, int right, int bottom);

    // An action at the end of the bottom row; the card does not close by itself.
    void addAction(QWidget *button);
    // A text action that closes the sheet holding the card with `result` (none: dismissed).
    TextActionButton *addTextAction(const QString &label, QColor color, std::optional<QVariant> result = std::nullopt);

private:
    QVBoxLayout *m_column;
    QHBoxLayout *m_titleRow = nullptr;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_actions = nullptr;
};

} // namespace mirevo
