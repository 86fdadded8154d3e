#pragma once
// Apart from the card client so that the till's sheets and state can name it without it.
#include "core/utils/json.h"

#include <QString>

namespace mirevo {

// What the backend knows about a phone number.
struct CustomerState
{
    QString state = QStringLiteral("new"); // "new", "customer" or another backend text
    bool hasEmail = false;

    static CustomerState fromJson(const Json &json);
    bool isNew() const { return state == u"new"; }
    bool isCustomer() const { return state == u"customer"; }
    bool operator==(const CustomerState &) const = default;
};

} // namespace mirevo
