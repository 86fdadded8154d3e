#pragma once
#include "core/utils/json.h"

#include <QString>

namespace mirevo {

// One update offered by the update feed. Each field is "" when the feed lacks it.
struct UpdateInfo
{
    QString version;
    QString url;
    QString signature; // base64 DER (r, s) over the installer's SHA-1 digest

    // Reads the feed's object: "version" and platforms.windows.x86_64.{url,signature},
    // each in its text form.
    static UpdateInfo fromJson(const Json &feed);

    // Whether this update's version is higher than the given running version. Only the
    // first three numeric parts count; a part that is not a whole number counts as 0.
    bool isNewerThan(const QString &runningVersion) const;

    bool operator==(const UpdateInfo &) const = default;
};

} // namespace mirevo
