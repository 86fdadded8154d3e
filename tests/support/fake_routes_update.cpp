// Update feed and installer download. state()["update"]:
//   "latest": the feed object to answer with 200, or null / missing for 204 (no update);
//   "installer_base64": the installer's bytes served under /downloads/mirevo_staff_update.exe.
#include "fake_backend.h"

namespace {

using mirevo::Json;
using mirevo::test::FakeBackend;
using mirevo::test::FakeReply;
using mirevo::test::RecordedRequest;

Json &updateSection(FakeBackend &backend)
{
    Json &state = backend.state();
    if (!state.contains("update") || !state["update"].is_object())
        state["update"] = Json::object();
    return state["update"];
}

} // namespace

MIREVO_FAKE_ROUTES(update)
{
    FakeBackend *b = &backend;
    updateSection(backend);
    backend.on("GET", "/lt/partner-staff/updates/latest", [b](const RecordedRequest &) {
        const Json &latest = mirevo::jsonAt(updateSection(*b), "latest");
        if (!latest.is_object())
            return FakeReply::text(204, {});
        return FakeReply::json(latest);
    });
    backend.on("GET", "/downloads/mirevo_staff_update.exe", [b](const RecordedRequest &) {
        const Json &encoded = mirevo::jsonAt(updateSection(*b), "installer_base64");
        if (!encoded.is_string())
            return FakeReply::json(404, Json{{"message", "Not found"}});
        return FakeReply::text(200, QByteArray::fromBase64(QByteArray::fromStdString(encoded.get<std::string>())),
                               "application/octet-stream");
    });
}
