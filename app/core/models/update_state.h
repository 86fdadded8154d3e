#pragma once
// Observable state of the self-update: what the update card shows.
#include "core/models/update_info.h"

#include <QObject>

#include <optional>

namespace mirevo {

struct UpdateState
{
    bool failed = false;               // the last installation attempt failed
    std::optional<UpdateInfo> info;    // the update on offer; none hides the card
    std::optional<double> progress;    // 0.0..1.0 while downloading/installing; none otherwise

    bool operator==(const UpdateState &) const = default;
};

// Holds one UpdateState; every new value replaces the whole record and emits changed().
class UpdateStateNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const UpdateState &value() const { return m_value; }
    void setValue(UpdateState value)
    {
        m_value = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    UpdateState m_value;
};

} // namespace mirevo
