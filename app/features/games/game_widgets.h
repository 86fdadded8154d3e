#pragma once
// Small view pieces of the game sheet and its games.
#include "core/theme/app_text_styles.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;

namespace mirevo {

// One line of plain text cut with an ellipsis at the width it gets.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    ElidedLabel(const QString &text, TextStyle style, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter,
                QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;
    void setStyle(TextStyle style);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    TextStyle m_style;
    Qt::Alignment m_align;
};

// A round minus or plus button; grey and inert while disabled.
class StepButton : public QAbstractButton
{
    Q_OBJECT
public:
    StepButton(const QString &icon, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

// A rounded track filled from the left over a share from 0 to 1.
class ProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressBar(int height, QWidget *parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    void setColors(QColor fill, QColor track);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    QColor m_fill;
    QColor m_track;
};

// The big action of a game (spin, scratch): green with an icon and a white label; while
// busy grey and disabled, with a small ring ahead of the icon and the busy label.
class GamePlayButton : public QAbstractButton
{
    Q_OBJECT
public:
    GamePlayButton(char32_t icon, QString label, QString busyLabel, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    QString m_label;
    QString m_busyLabel;
    bool m_busy = false;
};

// A Material Icons glyph as a fixed-size label.
QLabel *gameGlyph(char32_t glyph, int px, const QColor &color, QWidget *parent = nullptr);

// The green panel that announces a prize: a glyph, a caption and the prize's name, which the
// caller fills in later (`prize`).
struct GamePrizePanel
{
    QWidget *panel = nullptr;
    QLabel *prize = nullptr;
};
GamePrizePanel gamePrizePanel(char32_t glyph, const QString &caption, const QString &panelName, const QString &prizeName,
                              QWidget *parent);

// Whether a game element is still on screen: alive and not inside a sheet that has closed
// (a closed sheet deletes its content only later).
bool gameStillShown(const QWidget *element);

} // namespace mirevo
