// Partner-agreement routes of the fake backend: status, document, one-time code and
// signing, over the "agreement" section. The one-time code is "otp"."code" of the
// section (tests and the dev backend read it there instead of an SMS).
#include "fake_auth.h"
#include "fake_backend.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace mirevo::test {
namespace {

// The default section requires nothing, blocks nothing and is unsigned. It holds one document, two
// masked channels and a fixed code with three attempts.
Json defaultAgreement()
{
    return Json::parse(R"({
      "status": {"required": false, "blocked": false, "grace_until": null, "signed": false},
      "document": {"version": "2026-1", "title": "Partnerio sutartis",
                   "body_text": "Partnerio sutartis\n\n1. Šalys susitaria dėl lojalumo programos naudojimo parduotuvėse.\n2. Partneris moka sutartą mėnesinį mokestį."},
      "channels": {"sms": "+370 6** **567", "email": "p***@example.lt"},
      "otp": {"code": "123456", "max_attempts": 3}
    })");
}

// Creates the shared section on first use, or replaces one that is not an object, so callers
// always get an object back.
Json &agreement(FakeBackend &b)
{
    Json &s = b.state();
    if (!s.contains("agreement") || !s["agreement"].is_object())
        s["agreement"] = defaultAgreement();
    return s["agreement"];
}

// The section of the signed-in staff member's partner, or the shared one.
Json &section(FakeBackend &b, const RecordedRequest &r)
{
    // A signed-in staff member whose partner has its own agreement object gets that object. Any
    // missing top-level keys are first copied in from the defaults, while keys already present are
    // left as they are, even partial ones. Every other request, including one without a sign-in,
    // gets the shared section.
    if (const Json *staff = fakeauth::staffFor(b, r)) {
        Json &partner = fakeauth::partnerOf(b, *staff);
        if (partner.is_object() && partner.contains("agreement") && partner["agreement"].is_object()) {
            Json &a = partner["agreement"];
            const Json defaults = defaultAgreement();
            for (auto it = defaults.begin(); it != defaults.end(); ++it)
                if (!a.contains(it.key()))
                    a[it.key()] = it.value();
            return a;
        }
    }
    return agreement(b);
}

std::string documentHash(const Json &a)
{
    // Only body_text is hashed, so changing the title or version does not trigger document_changed
    // at signing; only a change to the text does.
    const Json &doc = jsonAt(a, "document");
    const std::string text = doc.value("body_text", "");
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

FakeReply refuse(int status, const char *reason, const char *message, Json data = Json())
{
    Json body = Json{{"message", message}, {"reason", reason}};
    // data is attached only when a caller passes it, as invalid_code does with attempts_left.
    if (!data.is_null())
        body["data"] = std::move(data);
    return FakeReply::json(status, body);
}

} // namespace

Json &fakeauth::agreementSection(FakeBackend &backend, const RecordedRequest &request)
{
    return section(backend, request);
}

} // namespace mirevo::test

using namespace mirevo;
using namespace mirevo::test;

MIREVO_FAKE_ROUTES(agreement)
{
    FakeBackend *b = &backend;
    // Seeds the shared section at registration, so state holds it before the first request.
    agreement(backend);

    backend.on("GET", "/*/partner-staff/agreement/status", [b](const RecordedRequest &r) {
        return FakeReply::json(Json{{"data", section(*b, r)["status"]}});
    });

    backend.on("GET", "/*/partner-staff/agreement", [b](const RecordedRequest &r) {
        Json &a = section(*b, r);
        Json data = Json::object();
        data["version"] = jsonAt(a["document"], "version");
        data["title"] = jsonAt(a["document"], "title");
        data["body_text"] = jsonAt(a["document"], "body_text");
        data["document_sha256"] = documentHash(a);
        data["channels"] = a.value("channels", Json::object());
        // The signer is the staff member who asks, unless the section names one.
        Json signer = jsonAt(a, "signer_name");
        if (signer.is_null())
            if (const Json *staff = fakeauth::staffFor(*b, r))
                signer = jsonAt(*staff, "name");
        data["signer_name"] = signer;
        return FakeReply::json(Json{{"data", data}});
    });

    backend.on("POST", "/*/partner-staff/agreement/otp", [b](const RecordedRequest &r) {
        Json &a = section(*b, r);
        // A missing channel, or one not listed under the section's channels, is refused with 422.
        // Setting fail_send to true makes an otherwise valid send fail with 502.
        const std::string channel = jsonAt(r.json(), "channel").is_string() ? r.json()["channel"].get<std::string>() : "";
        const Json &target = jsonAt(jsonAt(a, "channels"), channel.c_str());
        if (channel.empty() || target.is_null())
            return refuse(422, "channel_unavailable", "Šis kodo siuntimo būdas negalimas");
        if (jsonAt(a, "fail_send") == true)
            return refuse(502, "otp_send_failed", "Nepavyko išsiųsti kodo");
        Json &otp = a["otp"];
        // Each send clears verification and the attempt counter, so a new code request after a
        // lockout allows fresh tries.
        otp["sent"] = true;
        otp["verified"] = false;
        otp["attempts_used"] = 0;
        return FakeReply::json(Json{{"data", {{"channel", channel}, {"target_masked", target}}}});
    });

    backend.on("POST", "/*/partner-staff/agreement/otp/verify", [b](const RecordedRequest &r) {
        Json &otp = section(*b, r)["otp"];
        if (otp.value("sent", false) != true)
            return refuse(422, "otp_missing", "Pirmiausia paprašykite kodo");
        if (otp.value("expired", false) == true)
            return refuse(422, "otp_expired", "Kodo galiojimas baigėsi");
        // Trace with max 3: wrong codes raise used to 1 (422, attempts_left 2), then 2 (422,
        // attempts_left 1), then 3 (429). After that every try gets 429 before the code is
        // compared, even a correct one.
        const std::int64_t max = otp.value("max_attempts", std::int64_t(3));
        std::int64_t used = otp.value("attempts_used", std::int64_t(0));
        if (used >= max)
            return refuse(429, "too_many_attempts", "Per daug bandymų");
        // JSON values are compared, so a code sent as a number never matches a code stored as a
        // string.
        if (jsonAt(r.json(), "otp") != otp.value("code", Json())) {
            otp["attempts_used"] = ++used;
            if (used >= max)
                return refuse(429, "too_many_attempts", "Per daug bandymų");
            return refuse(422, "invalid_code", "Neteisingas kodas", Json{{"attempts_left", max - used}});
        }
        otp["verified"] = true;
        return FakeReply::json(Json{{"data", {{"verified", true}}}});
    });

    backend.on("POST", "/*/partner-staff/agreement/sign", [b](const RecordedRequest &r) {
        Json &a = section(*b, r);
        const Json body = r.json();
        // Checks run in order: already signed (409), code verified and repeated in the body (422),
        // hash matches (409), signature is a PNG data URL of at least 40 characters (422), then
        // accept true and a string signer_name (422 with no reason).
        if (jsonAt(a["status"], "signed") == true)
            return refuse(409, "already_signed", "Sutartis jau pasirašyta");
        const Json &otp = a["otp"];
        if (otp.value("verified", false) != true || jsonAt(body, "otp") != otp.value("code", Json()))
            return refuse(422, "otp_missing", "Kodas nepatvirtintas");
        if (jsonAt(body, "document_sha256") != documentHash(a))
            return refuse(409, "document_changed", "Sutarties tekstas pasikeitė");
        const Json &png = jsonAt(body, "signature_png");
        if (!png.is_string() || png.get<std::string>().rfind("data:image/png;base64,", 0) != 0 || png.get<std::string>().size() < 40)
            return refuse(422, "invalid_signature", "Parašas netinkamas");
        if (jsonAt(body, "accept") != true || !jsonAt(body, "signer_name").is_string())
            return FakeReply::json(422, Json{{"message", "Trūksta duomenų"}});
        Json signature = Json::object();
        signature["signer_name"] = body["signer_name"];
        signature["signed_at"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        signature["device"] = jsonAt(body, "device");
        signature["document_sha256"] = body["document_sha256"];
        // signed_count is kept per section, so each signing in the same section gets the next
        // reference.
        const std::int64_t n = a.value("signed_count", std::int64_t(0)) + 1;
        a["signed_count"] = n;
        signature["reference"] = "SUT-" + std::to_string(2026000 + n);
        // The whole status is replaced, clearing any required, blocked or grace flags a test had
        // set. The code is spent, so any new attempt needs a fresh send.
        a["status"] = Json{{"required", false}, {"blocked", false}, {"grace_until", nullptr}, {"signed", true},
                           {"signed_at", signature["signed_at"]}};
        a["otp"]["sent"] = false;
        a["otp"]["verified"] = false;
        return FakeReply::json(Json{{"data", {{"signature", signature}}}});
    });
}
