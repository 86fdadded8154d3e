#pragma once
// Sign-in state of the fake backend, shared by the route sets of every area: which staff
// member a bearer token belongs to, and the refusals the real backend gives before any
// route runs (401 without a valid token, 403 for a suspended partner or a missing
// agreement).
#include "fake_backend.h"

#include <optional>

namespace mirevo::test::fakeauth {

// State sections: "partner" (object), "shops" (list), "staff" (list, each with "barcode"),
// "sessions" (access token -> staff "id"), "quick_login" (device id -> staff id -> {"quick_token", "pin"}).
void seedDefaults(FakeBackend &backend);

// The staff member (an element of state "staff") that the request's bearer token names.
Json *staffFor(FakeBackend &backend, const RecordedRequest &request);
Json *staffById(FakeBackend &backend, std::int64_t id);
Json *staffByBarcode(FakeBackend &backend, const QString &barcode);

// A refusal when the request may not go on: 401 without a valid token; 403
// "partner_suspended" when the staff member's partner holds "suspension" (an object: its
// "data" and "message"); 403 "agreement_required" when that partner has
// "agreement_required" true or its own agreement status says blocked.
std::optional<FakeReply> refusal(FakeBackend &backend, const RecordedRequest &request);

// The sign-in answer of a staff member: {"data": {"access_token", "token_type", "user"}};
// issues a new token and records it in "sessions".
Json signInAnswer(FakeBackend &backend, const Json &staff);

// The partner of a staff member: the element of state "partners" (a list, optional) whose
// "id" is the staff member's "partner_id", else state "partner".
Json &partnerOf(FakeBackend &backend, const Json &staff);

// The agreement section that the request's staff member's partner answers from: the
// partner's own "agreement" object when it has one, else state "agreement".
Json &agreementSection(FakeBackend &backend, const RecordedRequest &request);

// The partner's shops as shop records.
Json shopsOf(FakeBackend &backend, std::int64_t partnerId);

// A second partner beside the default one, as the development backend's sample has it:
// partner 2 ("Kepykla Ąžuolas") with shop 5 and its manager, barcode "STAFF-0204" (staff
// id 204), who signs in straight into shop 5.
void addSecondPartner(FakeBackend &backend);

} // namespace mirevo::test::fakeauth

namespace mirevo::test::fakeauth {
// A random secret (access or quick-login token) with a readable prefix.
QString newSecret(const char *prefix);
// 422 with a "message" and the field's list under "errors", as the backend validates.
FakeReply validationError(const char *message, const char *field);
} // namespace mirevo::test::fakeauth
