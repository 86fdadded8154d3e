#pragma once
// The till's device label at the bottom of the shell. Takes the label as input so
// that it follows whatever holds the device record; an empty label shows nothing.
#include <QLabel>

namespace mirevo {

class DeviceCode : public QLabel
{
    Q_OBJECT
public:
    explicit DeviceCode(QWidget *parent = nullptr);
    // The device record's label; empty when the till has no record.
    void setDeviceLabel(const QString &label);
    QString deviceLabel() const { return m_label; }

private:
    void refresh();
    QString m_label;
};

} // namespace mirevo
