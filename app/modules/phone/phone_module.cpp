// The phone module: the phone number library's country list and its reading of a number,
// built apart from the app and loaded when a phone entry first needs them.
#include "core/utils/phone_module.h"

#include <QLocale>

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace mirevo;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The national part of an international text: without "+", the code and one separator.
QString nationalPart(const QString &international, const QString &dial)
{
    // The cut is "+", the dial code and one separator. With dial "44", "+44 7400 123456" gives a
    // cut of 4 and "7400 123456". A text no longer than the cut gives an empty result.
    const int cut = int(dial.size()) + 2;
    if (international.startsWith(u'+') && international.size() > cut)
        return international.mid(cut);
    return {};
}

QList<PhoneCountry> loadFromLibrary()
{
    const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    std::set<std::string> regions;
    // The library fills a std::set, so regions come in code order before the sort below.
    util->GetSupportedRegions(&regions);
    QList<PhoneCountry> list;
    for (const std::string &region : regions) {
        PhoneCountry c;
        c.iso = QString::fromStdString(region).toUpper();
        c.dial = QString::number(util->GetCountryCodeForRegion(region));
        const QLocale::Territory territory = QLocale::codeToTerritory(c.iso);
        // The name is only set when Qt knows the territory and names it; otherwise the
        // PhoneCountry default stays.
        if (territory != QLocale::AnyTerritory) {
            const QString name = QLocale::territoryToString(territory);
            if (!name.isEmpty())
                c.name = name;
        }
        PhoneNumber example;
        if (util->GetExampleNumberForType(region, PhoneNumberUtil::MOBILE, &example)) {
            std::string formatted;
            util->Format(example, PhoneNumberUtil::INTERNATIONAL, &formatted);
            const QString international = QString::fromStdString(formatted);
            QString mask = international;
            // The mask is the example with every digit turned to 0. For example, "+44 7400 123456"
            // becomes "+00 0000 000000", so its national part is "0000 000000". Digits keep their
            // count, so the same cut fits both texts.
            for (QChar &ch : mask)
                if (ch.isDigit())
                    ch = u'0';
            c.example = nationalPart(international, c.dial);
            c.mask = nationalPart(mask, c.dial);
        }
        // A region with no mobile example is still listed, with an empty example and mask.
        list.append(c);
    }
    // The list is sorted by displayName.
    std::sort(list.begin(), list.end(),
              [](const PhoneCountry &a, const PhoneCountry &b) { return a.displayName() < b.displayName(); });
    return list;
}

std::optional<QString> libraryE164(const QString &number, const QString &iso)
{
    try {
        const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
        PhoneNumber parsed;
        // The ISO code is the region used for a number written without a "+" prefix.
        if (util->Parse(number.toStdString(), iso.toStdString(), &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
            return std::nullopt;
        const auto type = util->GetNumberType(parsed);
        // Only mobile and fixed-line numbers pass; any other type the library reports is refused.
        if (type != PhoneNumberUtil::MOBILE && type != PhoneNumberUtil::FIXED_LINE
            && type != PhoneNumberUtil::FIXED_LINE_OR_MOBILE)
            return std::nullopt;
        std::string e164;
        // E.164 gives "+", the country code and the national digits, with no separators.
        util->Format(parsed, PhoneNumberUtil::E164, &e164);
        return QString::fromStdString(e164);
    } catch (...) {
        // A number the library cannot read is no valid number.
        return std::nullopt;
    }
}

const phone_module::Table table{loadFromLibrary, libraryE164};

} // namespace

extern "C" Q_DECL_EXPORT const mirevo::phone_module::Table *phone_module() { return &table; }
