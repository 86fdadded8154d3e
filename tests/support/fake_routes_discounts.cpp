// Contract route of a manager's approval of a sale discount: another staff member enrolled
// for PIN quick login on the same till approves with their PIN. Reads state "quick_login"
// and "staff" (see fake_auth.h); only a manager may approve, and never their own sale.
#include "fake_auth.h"

MIREVO_FAKE_ROUTES(discounts)
{
    using namespace mirevo;
    using namespace mirevo::test;
    FakeBackend *b = &backend;

    // The request must come from a signed-in cashier. The approver is identified only by the
    // device, staff_id, quick token and PIN in the body.
    backend.on("POST", QStringLiteral("/*/partner-staff/auth/quick-login/approve"), [b](const RecordedRequest &r) {
        if (auto refused = fakeauth::refusal(*b, r))
            return *refused;
        const Json body = r.json();
        const auto deviceId = jsonString(jsonAt(body, "device_id"));
        const auto staffId = jsonInt(jsonAt(body, "staff_id"));
        const auto quickToken = jsonString(jsonAt(body, "quick_token"));
        const auto pin = jsonString(jsonAt(body, "pin"));
        const auto discountId = jsonInt(jsonAt(body, "discount_id"));
        // All five fields must be present; a missing one gives a validation error on the pin
        // field.
        if (!deviceId || !staffId || !quickToken || !pin || !discountId)
            return fakeauth::validationError("Trūksta patvirtinimo duomenų.", "pin");
        const Json &devices = b->state()["quick_login"];
        const std::string deviceKey = deviceId->toStdString();
        const Json *approver = nullptr;
        // The loop does not stop at the first match, so when several members share a staff_id, the
        // last one is the approver.
        for (const auto &m : b->state()["staff"])
            if (jsonInt(jsonAt(m, "staff_id")) == *staffId)
                approver = &m;
        // Enrolments on a device are keyed by the member's user id as text, not by staff_id.
        const std::string approverKey = approver ? jsonText(jsonAt(*approver, "id")).toStdString() : std::string();
        const Json &enrolled = jsonAt(devices, deviceKey.c_str());
        // The checks run in a fixed order, each with its own reason: token, then PIN, then
        // self-approval, then role. So a manager approving their own sale with the right PIN gets
        // 403 for self-approval, and a non-manager with a valid PIN gets 403 for role.
        if (!approver || !enrolled.is_object() || !enrolled.contains(approverKey)
            || jsonString(jsonAt(enrolled[approverKey], "quick_token")) != quickToken)
            return FakeReply::json(422, Json{{"message", "Greitasis prisijungimas negalioja."}, {"errors", Json{{"reason", "token_invalid"}}}});
        if (jsonString(jsonAt(enrolled[approverKey], "pin")) != pin)
            return FakeReply::json(422, Json{{"message", "Neteisingas PIN kodas."}, {"errors", Json{{"reason", "pin_invalid"}}}});
        const Json *cashier = fakeauth::staffFor(*b, r);
        if (jsonAt(*cashier, "id") == jsonAt(*approver, "id"))
            return FakeReply::json(403, Json{{"message", "Savo nuolaidos patvirtinti negalima."}});
        if (jsonString(jsonAt(*approver, "role")) != QStringLiteral("manager"))
            return FakeReply::json(403, Json{{"message", "Nuolaidas tvirtina tik vadovas."}});
        // A fresh approval secret is issued and discount_id is echoed back; nothing is written to
        // state.
        const QString approval = fakeauth::newSecret("apr-");
        return FakeReply::json(Json{{"data", Json{{"approval", approval.toStdString()}, {"discount_id", *discountId}}}});
    });
}
