#pragma once
// Pieces the printer screens share: icons and colours by interface and status, the
// selectable chip of the forms, and small label helpers.
#include "core/models/printer_models.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QLabel;
namespace mirevo { struct TextStyle; }

namespace mirevo::printer_ui {

QString interfaceIcon(PrinterInterface v); // bluetooth, usb, wifi, cable
QColor statusColor(PrinterStatus v);
QString statusIcon(PrinterStatus v);

// A plain-text label in a theme style, in another colour when one is given.
QLabel *label(const QString &text, const TextStyle &style, const QColor &color = QColor(), QWidget *parent = nullptr);
// A section heading of the forms (semi-bold).
QLabel *heading(const QString &text, QWidget *parent = nullptr);

// A selectable chip or tile: filled with the accent green when checked, else outlined.
class ChoiceChip : public QAbstractButton
{
    Q_OBJECT
public:
    ChoiceChip(const QString &text, const QString &icon = {}, QWidget *parent = nullptr);
    void setMinimumHeightHint(int h) { m_height = h; updateGeometry(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_height = 40;
};

// A compact button tinted in one colour: faint fill, icon and text in the colour.
class TintButton : public QAbstractButton
{
    Q_OBJECT
public:
    TintButton(const QString &text, const QString &icon, const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QColor m_color;
};

} // namespace mirevo::printer_ui
