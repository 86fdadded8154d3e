#pragma once
// A value holder that tells its listeners when the value is replaced: a JSON object or
// none. Every new value notifies (also one equal to the old), except none over none.
#include "core/utils/json.h"

#include <QObject>

#include <optional>

namespace mirevo {

class StatusNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<Json> &value() const { return m_value; }
    void setValue(std::optional<Json> value)
    {
        if (!value && !m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<Json> m_value;
};

} // namespace mirevo
