#pragma once
#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace mirevo {

// Sign-in request: the barcode of a staff card, when there is one.
struct UserCredentials
{
    std::optional<QString> barcode;

    Json toJson() const
    {
        Json j = Json::object();
        if (barcode)
            j["barcode"] = barcode->toStdString();
        return j;
    }

    // Used by the quick login together with an answer fetched beforehand.
    static const UserCredentials &empty()
    {
        static const UserCredentials none;
        return none;
    }
};

} // namespace mirevo
