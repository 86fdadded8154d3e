/*
 * Reads and writes Partner, UserStaffDetails and User in the backend's snake-case JSON. Each
 * fromJson wraps its object in a Fields reader. That reader gives a default for an absent or null
 * field and throws RecordTypeError, naming the record kind and key, for a field of the wrong type.
 * A few fields are read loosely instead and never throw. User::fromJson hands staff_details, each
 * shop and the partner to their own readers, and toJson writes every key back, with null for an
 * optional left empty.
 */
#include "core/models/user.h"

#include "core/models/record_error.h"

namespace mirevo {

namespace {

// Reads fields of one record kind; absent and null give the caller's default.
class Fields
{
public:
    // A null record is allowed and reads as all defaults, since get() then finds nothing, but any
    // other non-object throws at once. The reader keeps a reference to the JSON, so it must not
    // outlive the call that made it.
    Fields(const Json &json, const char *kind) : m_json(json), m_kind(kind)
    {
        if (!json.is_null() && !json.is_object())
            throw RecordTypeError(std::string(kind) + " must be a JSON object");
    }

    const Json *get(const char *key) const
    {
        if (!m_json.is_object())
            return nullptr;
        const Json &v = jsonAt(m_json, key);
        return v.is_null() ? nullptr : &v;
    }

    [[noreturn]] void fail(const char *key, const char *type) const
    {
        throw RecordTypeError(std::string(m_kind) + " field \"" + key + "\" must be " + type);
    }

    QString text(const char *key) const
    {
        const Json *v = get(key);
        if (!v)
            return {};
        if (!v->is_string())
            fail(key, "a text");
        return fromStd(v->get<std::string>());
    }

    std::optional<QString> optionalText(const char *key) const
    {
        const Json *v = get(key);
        if (!v)
            return std::nullopt;
        if (!v->is_string())
            fail(key, "a text");
        return fromStd(v->get<std::string>());
    }

    std::int64_t integer(const char *key) const
    {
        const Json *v = get(key);
        if (!v)
            return 0;
        const auto i = jsonInt(*v);
        if (!i)
            fail(key, "an integer");
        return *i;
    }

    // Anything but an integer counts as none.
    std::optional<std::int64_t> looseInteger(const char *key) const
    {
        const Json *v = get(key);
        return v ? jsonInt(*v) : std::nullopt;
    }

    bool boolean(const char *key) const
    {
        const Json *v = get(key);
        if (!v)
            return false;
        if (!v->is_boolean())
            fail(key, "a bool");
        return v->get<bool>();
    }

    // Unlike boolean(), this never throws: only a JSON true gives true, so "true" as a text, or
    // the number 1, reads as false.
    bool isTrue(const char *key) const
    {
        const Json *v = get(key);
        return v && v->is_boolean() && v->get<bool>();
    }

    // Returns nullptr for an absent or null list, so callers can tell no list from an empty one.
    const Json *list(const char *key) const
    {
        const Json *v = get(key);
        if (v && !v->is_array())
            fail(key, "a list");
        return v;
    }

private:
    const Json &m_json;
    const char *m_kind;
};

Json textOrNull(const std::optional<QString> &s)
{
    return s ? Json(toStd(*s)) : Json(nullptr);
}

Json intOrNull(const std::optional<std::int64_t> &i)
{
    return i ? Json(*i) : Json(nullptr);
}

} // namespace

Partner Partner::fromJson(const Json &json)
{
    const Fields f(json, "Partner");
    Partner p;
    p.id = f.integer("id");
    p.name = f.text("name");
    p.logo = f.optionalText("logo");
    p.primaryColor = f.optionalText("primary_color");
    p.secondaryColor = f.optionalText("secondary_color");
    return p;
}

Json Partner::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = toStd(name);
    j["logo"] = textOrNull(logo);
    j["primary_color"] = textOrNull(primaryColor);
    j["secondary_color"] = textOrNull(secondaryColor);
    return j;
}

UserStaffDetails UserStaffDetails::fromJson(const Json &json)
{
    const Fields f(json, "Staff details");
    UserStaffDetails d;
    d.position = f.text("position");
    d.department = f.text("department");
    d.partnerId = f.integer("partner_id");
    // An absent or null shops_ids leaves shopsIds none, which toJson writes back as null. A
    // present list with any element jsonInt cannot read fails the whole record.
    if (const Json *ids = f.list("shops_ids")) {
        QList<std::int64_t> out;
        for (const Json &e : *ids) {
            const auto i = jsonInt(e);
            if (!i)
                f.fail("shops_ids", "a list of integers");
            out.append(*i);
        }
        d.shopsIds = out;
    }
    d.requiresShopSelection = f.boolean("requires_shop_selection");
    // These four fields are read loosely: a value of the wrong type gives none or false instead of
    // throwing.
    d.id = f.looseInteger("id");
    d.defaultShopId = f.looseInteger("default_shop_id");
    d.quickLoginAvailable = f.isTrue("quick_login_available");
    d.hasPin = f.isTrue("has_pin");
    return d;
}

Json UserStaffDetails::toJson() const
{
    Json j = Json::object();
    j["position"] = toStd(position);
    j["department"] = toStd(department);
    j["partner_id"] = partnerId;
    if (shopsIds) {
        Json ids = Json::array();
        for (auto id : *shopsIds)
            ids.push_back(id);
        j["shops_ids"] = ids;
    } else {
        j["shops_ids"] = nullptr;
    }
    j["requires_shop_selection"] = requiresShopSelection;
    j["id"] = intOrNull(id);
    j["default_shop_id"] = intOrNull(defaultShopId);
    j["quick_login_available"] = quickLoginAvailable;
    j["has_pin"] = hasPin;
    return j;
}

User User::fromJson(const Json &json)
{
    const Fields f(json, "User");
    User u;
    u.id = f.integer("id");
    u.name = f.text("name");
    u.email = f.text("email");
    u.phone = f.text("phone");
    u.role = f.text("role");
    if (const Json *perms = f.list("permissions")) {
        for (const Json &p : *perms) {
            if (!p.is_string())
                f.fail("permissions", "a list of texts");
            u.permissions.append(fromStd(p.get<std::string>()));
        }
    }
    // An absent staff_details is read from an empty object, so every detail takes its default. A
    // present one that is not an object throws from the Fields constructor.
    const Json *details = f.get("staff_details");
    u.staffDetails = UserStaffDetails::fromJson(details ? *details : Json::object());
    // Each shop goes through Shop::fromJson, which is stricter than this reader: a shop lacking
    // its id, name, address or city fails the whole user.
    if (const Json *shops = f.list("shops")) {
        for (const Json &s : *shops)
            u.shops.append(Shop::fromJson(s));
    }
    if (const Json *partner = f.get("partner"))
        u.partner = Partner::fromJson(*partner);
    return u;
}

Json User::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = toStd(name);
    j["email"] = toStd(email);
    j["phone"] = toStd(phone);
    j["role"] = toStd(role);
    Json perms = Json::array();
    for (const auto &p : permissions)
        perms.push_back(toStd(p));
    j["permissions"] = perms;
    j["staff_details"] = staffDetails.toJson();
    Json shopList = Json::array();
    for (const auto &s : shops)
        shopList.push_back(s.toJson());
    j["shops"] = shopList;
    j["partner"] = partner ? partner->toJson() : Json(nullptr);
    return j;
}

// Every other field is copied unchanged, and only the shop list is replaced.
User User::copyWith(QList<Shop> newShops) const
{
    User copy = *this;
    copy.shops = std::move(newShops);
    return copy;
}

} // namespace mirevo
