#pragma once
// Internal to RealtimeService.
#include <QObject>
#include <QString>

#include <optional>

namespace mirevo {

// One connection attempt: completes once, with success or with an error text.
class RealtimeConnectionAttempt : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> error;

    void succeed()
    {
        if (done)
            return;
        done = true;
        emit finished();
    }
    void fail(const QString &text)
    {
        if (done)
            return;
        done = true;
        error = text;
        emit finished();
    }

signals:
    void finished();
};

} // namespace mirevo
