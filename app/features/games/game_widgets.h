#pragma once
// Small view pieces of the game sheet and its games.
#include "core/theme/app_text_styles.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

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

} // namespace mirevo
