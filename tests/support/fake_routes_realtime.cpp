// The backend's channel authorisation: signs (socket id, channel) for any caller that
// presents a bearer token the backend knows. Tokens count as known when they are
// non-empty and not listed under state()["realtime"]["revoked_tokens"]; channels listed
// under state()["realtime"]["denied_channels"] are refused to everyone.
#include "fake_backend.h"
#include "fake_realtime.h"

namespace {
bool listed(const mirevo::Json &list, const QString &value)
{
    if (!list.is_array())
        return false;
    for (const auto &v : list)
        if (v.is_string() && mirevo::fromStd(v.get<std::string>()) == value)
            return true;
    return false;
}
} // namespace

MIREVO_FAKE_ROUTES(realtime)
{
    using namespace mirevo;
    using namespace mirevo::test;
    if (!backend.state().contains("realtime"))
        backend.state()["realtime"] = Json{{"revoked_tokens", Json::array()}, {"denied_channels", Json::array()}};

    FakeBackend *b = &backend;
    backend.on("POST", QStringLiteral("/*/broadcasting/auth"), [b](const RecordedRequest &request) {
        const QByteArray authorization = request.header("Authorization");
        if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
            return FakeReply::json(401, Json{{"message", "Unauthenticated."}});
        const QString token = QString::fromUtf8(authorization.mid(7));
        const Json &section = jsonAt(b->state(), "realtime");
        if (listed(jsonAt(section, "revoked_tokens"), token))
            return FakeReply::json(401, Json{{"message", "Unauthenticated."}});
        const Json body = request.json();
        const auto socketId = jsonString(jsonAt(body, "socket_id"));
        const auto channel = jsonString(jsonAt(body, "channel_name"));
        if (!socketId || !channel || !channel->startsWith(QLatin1String("private-")))
            return FakeReply::json(422, Json{{"message", "The given data was invalid."}});
        if (listed(jsonAt(section, "denied_channels"), *channel))
            return FakeReply::json(403, Json{{"message", "This action is unauthorized."}});
        return FakeReply::json(Json{{"auth", toStd(FakeRealtime::authFor(*socketId, *channel))}});
    });
}
