// Contract route of a shop's till settings: the idle lock of the shell reads
// "lock_after_minutes", the till its "quick_keys", "purchase_parts", "discount_rules" and
// the older "discounts" list. State section "pos_settings": {shop id as text: settings
// object}; a shop without an entry answers an empty settings object.
#include "fake_auth.h"

MIREVO_FAKE_ROUTES(pos_settings)
{
    using namespace mirevo;
    using namespace mirevo::test;
    FakeBackend *b = &backend;

    backend.on("GET", QStringLiteral("/*/partner-staff/shops/*/pos-settings"), [b](const RecordedRequest &request) {
        if (auto refused = fakeauth::refusal(*b, request))
            return *refused;
        const QString shopId = request.path.section(u'/', 4, 4);
        const Json &section = b->state()["pos_settings"];
        const Json &settings = jsonAt(section, shopId.toStdString().c_str());
        return FakeReply::json(Json{{"data", settings.is_object() ? settings : Json::object()}});
    });
}
