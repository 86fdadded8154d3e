#pragma once
#include <QString>

#include <stdexcept>

namespace mirevo {

// A failure of the local database: SQLite's own message (and result code when it came
// from SQLite), or a refusal of the layer before any SQL ran.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message, int code = -1)
        : std::runtime_error(message.toStdString()), _code(code)
    {
    }
    int code() const { return _code; }
    // SQLite found no room on the disk (SQLITE_FULL, whatever its extended part).
    bool diskFull() const { return _code >= 0 && (_code & 0xff) == 13; }
    QString message() const { return QString::fromStdString(what()); }

private:
    int _code;
};

} // namespace mirevo
