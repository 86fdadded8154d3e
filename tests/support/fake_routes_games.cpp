// Game routes of the fake backend over the "games" section of the state: the games of
// each card ("cards", keyed by the card id as text) with their progress, changed by the
// plays. Game paths are placed under either language; the card-games path carries its own.
#include "fake_backend.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mirevo::test {
namespace {

// Rūta's card holds one game of every kind; Aistė's two more stamp cards with the other
// layouts. Image addresses name "{base}", replaced by the backend's own address.
Json defaultGames()
{
    // The seed keys each list of games by card id as text. Records vary in shape: the stamp count
    // sits at the top or in stamp_settings, the kind is in "game_type" or "type", and progress is
    // an object or null.
    return Json::parse(R"({
      "cards": {
        "9001": [
          {"id": 41, "name": {"lt": "Kavos kortelė", "en": "Coffee card"},
           "description": {"lt": "Kas aštunta kava dovanų", "en": "Every eighth coffee is on us"},
           "game_type": "stamps", "status": "active", "stamps_required": 8,
           "user_progress": {"current_step": 3, "completed": false, "completed_at": null, "history": []}},
          {"id": 42, "name": {"lt": "Pusryčių kortelė", "en": "Breakfast card"},
           "description": {"lt": "Dešimt pusryčių ir vieni dovanų", "en": "Ten breakfasts and one is free"},
           "type": "stamp_card", "status": "available", "user_progress": null,
           "stamp_settings": {"stamps_required": 10, "stamp_icon": "Fast-Food", "layout": "grid", "rows": 2, "columns": 5,
                              "punch_text": {"lt": "Antspaudas už kiekvienus pusryčius", "en": "A stamp for every breakfast"},
                              "reward_text": {"lt": "Nemokami pusryčiai!", "en": "Free breakfast!"},
                              "item_name_singular": {"lt": "pusryčiai", "en": "breakfast"},
                              "background_color": "#FFF4E5", "text_color": "#C2410C"}},
          {"id": 43, "name": {"lt": "Bandelių kortelė", "en": "Bun card"},
           "game_type": "stamp", "status": "completed", "stamps_required": 6,
           "stamp_settings": {"stamp_icon": "heart", "reward_text": {"lt": "Bandelė dovanų", "en": "A free bun"}},
           "user_progress": {"current_step": 6, "completed": true, "completed_at": "2026-12-05T14:20:00", "history": []}},
          {"id": 44, "name": {"lt": "Laimės ratas", "en": "Wheel of fortune"}, "game_type": "wheel", "status": "available",
           "user_progress": null,
           "game_settings": {"prizes": ["Nemokama kava", "10 % nuolaida", "Bandelė", "Ačiū, kitą kartą"]}},
          {"id": 45, "name": {"lt": "Atverčiama kortelė", "en": "Scratch card"}, "game_type": "scratch", "status": "available",
           "user_progress": null, "game_settings": {"prizes": ["Nemokama arbata", "5 % nuolaida"]}},
          {"id": 46, "name": {"lt": "Atminties žaidimas", "en": "Memory game"}, "game_type": "memory", "status": "available",
           "user_progress": null, "game_settings": {"max_level": 5}},
          {"id": 47, "name": {"lt": "Kavos viktorina", "en": "Coffee quiz"}, "game_type": "quiz", "status": "available",
           "user_progress": null,
           "game_settings": {"questions": [
             {"id": 1, "question": "Iš kur kilusi kava?", "answers": ["Etiopija", "Brazilija", "Kolumbija"], "correct_answer": "Etiopija"},
             {"id": 2, "question": "Kiek espreso porcijų turi dvigubas espresas?", "answers": ["1", "2", "3"], "correct_answer": "2"}]}}
        ],
        "9004": [
          {"id": 48, "name": {"lt": "Arbatos kortelė", "en": "Tea card"}, "game_type": "stamps", "status": "active",
           "stamps_required": 4, "stamp_settings": {"layout": "vertical", "stamp_icon": "leaf"},
           "user_progress": {"current_step": 1, "completed": false, "completed_at": null, "history": []}},
          {"id": 49, "name": {"lt": "Pyragų kortelė", "en": "Cake card"}, "game_type": "stamps", "status": "active",
           "stamps_required": 6,
           "stamp_settings": {"stamp_icon_type": "custom", "stamp_custom_image": "{base}/game-images/cake.png",
                              "filled_slot_image": "{base}/game-images/cake.png", "empty_slot_image": "{base}/game-images/cake-empty.png",
                              "stamp_icon": "gift"},
           "user_progress": {"current_step": 2, "completed": false, "completed_at": null, "history": []}}
        ]
      }
    })");
}

// The whole section is seeded only when it is absent or not an object. A section without a proper
// "cards" map keeps its other keys, such as the draw counter, and gets an empty map.
Json &games(FakeBackend &backend)
{
    Json &s = backend.state();
    if (!s.contains("games") || !s["games"].is_object())
        s["games"] = defaultGames();
    Json &g = s["games"];
    if (!g.contains("cards") || !g["cards"].is_object())
        g["cards"] = Json::object();
    return g;
}

FakeReply fail(int status, const char *message)
{
    return FakeReply::json(status, Json{{"message", message}});
}

// Map keys for card ids: 9001 becomes "9001" and a string is used as it is. Anything else, null
// included, gives an empty key, which every caller treats as no card.
std::string key(const Json &id)
{
    if (id.is_number_integer())
        return std::to_string(id.get<std::int64_t>());
    return id.is_string() ? id.get<std::string>() : std::string();
}

// The card of a user, from the customers section.
Json cardOfUser(FakeBackend &backend, const Json &userId)
{
    // A null user id matches nobody. Otherwise the first customer with that id gives its card's
    // id, or null when no customer matches.
    const Json &list = jsonAt(jsonAt(backend.state(), "customers"), "list");
    if (list.is_array())
        for (const Json &c : list)
            if (!userId.is_null() && c.value("id", Json()) == userId)
                return jsonAt(jsonAt(c, "card"), "id");
    return Json();
}

// The record's image addresses point at this backend.
Json withBase(const FakeBackend &backend, Json game)
{
    // The game arrives by value, so the stored record keeps "{base}" and each reply gets the
    // backend's current address. Only string values directly inside stamp_settings are rewritten,
    // and only the first "{base}" in each. For example, "{base}/game-images/cake.png" becomes the
    // base address followed by "/game-images/cake.png".
    Json &settings = game["stamp_settings"];
    if (settings.is_object())
        for (auto it = settings.begin(); it != settings.end(); ++it)
            if (it.value().is_string()) {
                std::string s = it.value().get<std::string>();
                if (const auto at = s.find("{base}"); at != std::string::npos)
                    it.value() = s.replace(at, 6, backend.baseUrl().toStdString());
            }
    return game;
}

// The game id is matched by exact JSON equality, so a game_id sent as "41" does not find game 41.
// The pointer refers into state and holds only while that card's array is not resized.
Json *findGame(FakeBackend &backend, const Json &cardId, const Json &gameId)
{
    Json &cards = games(backend)["cards"];
    const std::string k = key(cardId);
    if (k.empty() || !cards.contains(k))
        return nullptr;
    for (Json &g : cards[k])
        if (g.value("id", Json()) == gameId)
            return &g;
    return nullptr;
}

// A top-level integer wins, then one in stamp_settings, and otherwise 8. Game 41 gives 8 from the
// top, game 42 gives 10 from its settings, and game 44, which has neither, falls back to 8.
std::int64_t required(const Json &game)
{
    if (const Json &r = jsonAt(game, "stamps_required"); r.is_number_integer())
        return r.get<std::int64_t>();
    if (const Json &r = jsonAt(jsonAt(game, "stamp_settings"), "stamps_required"); r.is_number_integer())
        return r.get<std::int64_t>();
    return 8;
}

Json freshProgress()
{
    // Zero stamps, not completed and an empty history.
    return Json{{"current_step", 0}, {"completed", false}, {"completed_at", nullptr}, {"history", Json::array()}};
}

void complete(Json &game)
{
    // Progress is created first if it is null; current_step is left as it is, and completed_at is
    // set to the current local time as ISO text.
    game["status"] = "completed";
    if (!game["user_progress"].is_object())
        game["user_progress"] = freshProgress();
    game["user_progress"]["completed"] = true;
    game["user_progress"]["completed_at"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
}

// A round badge for the custom-image stamp card: coloured when filled, pale when empty.
QByteArray badgePng(bool filled)
{
    // A 96×96 transparent image with a rounded base, a curved top and a small circle. Only the
    // first two change colour with filled. The image is encoded to PNG in memory.
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(filled ? QColor(0xD9, 0x46, 0x7A) : QColor(0xF4, 0xB6, 0xCB));
    p.drawRoundedRect(QRectF(14, 40, 68, 40), 8, 8);
    p.setBrush(filled ? QColor(0xFB, 0xBF, 0x24) : QColor(0xFD, 0xE6, 0x8A));
    QPainterPath top;
    top.moveTo(14, 44);
    top.quadTo(48, 4, 82, 44);
    top.closeSubpath();
    p.drawPath(top);
    p.setBrush(QColor(0xEF, 0x44, 0x44));
    p.drawEllipse(QPointF(48, 22), 7, 7);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace
} // namespace mirevo::test

using namespace mirevo;
using namespace mirevo::test;

MIREVO_FAKE_ROUTES(games)
{
    FakeBackend *b = &backend;
    // Seeds the section at registration. Every handler reaches the state through games() again, so
    // a cleared section is reseeded on the next request.
    games(backend);

    backend.on("POST", "/*/partner-staff/games/get-card-games", [b](const RecordedRequest &r) {
        const Json body = r.json();
        // shop_id must be an integer, but it does not filter the games.
        if (!jsonAt(body, "shop_id").is_number_integer())
            return fail(422, "The shop id field is required.");
        Json cardId = jsonAt(body, "card_id");
        // card_id takes precedence; only when it is null is the card of user_id used.
        if (cardId.is_null())
            cardId = cardOfUser(*b, jsonAt(body, "user_id"));
        Json list = Json::array();
        const Json &cards = games(*b)["cards"];
        if (const std::string k = key(cardId); !k.empty() && cards.contains(k))
            for (const Json &g : cards[k])
                list.push_back(withBase(*b, g));
        return FakeReply::json(Json{{"data", {{"games", list}}}});
    });

    backend.on("POST", "/*/partner-staff/games/customer-history", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json list = Json::array();
        const Json &cards = games(*b)["cards"];
        // The same list as get-card-games, but without the shop check or the user fallback. It is
        // wrapped as a single page whose total is the number of games.
        if (const std::string k = key(jsonAt(body, "card_id")); !k.empty() && cards.contains(k))
            for (const Json &g : cards[k])
                list.push_back(withBase(*b, g));
        return FakeReply::json(Json{{"data", list}, {"meta", {{"page", 1}, {"per_page", 100}, {"total", list.size()}}}});
    });

    backend.on("POST", "/*/partner-staff/games/start-session", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
        if (!game)
            return fail(404, "Žaidimas nerastas");
        // Only an available game, or one with no status, is started. An active or completed game
        // keeps its progress, and the reply reports its status unchanged.
        if (game->value("status", "available") == "available") {
            (*game)["status"] = "active";
            (*game)["user_progress"] = freshProgress();
        }
        return FakeReply::json(Json{{"message", "Žaidimo sesija pradėta"}, {"data", {{"status", (*game)["status"]}}}});
    });

    backend.on("POST", "/*/partner-staff/games/restart-session", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
        if (!game)
            return fail(404, "Žaidimas nerastas");
        (*game)["status"] = "active";
        (*game)["user_progress"] = freshProgress();
        // A restart resets any game, completed ones included, to active with empty progress.
        return FakeReply::json(Json{{"message", "Žaidimas pradėtas iš naujo"}});
    });

    backend.on("POST", "/*/partner-staff/games/get-progress", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
        if (!game)
            return fail(404, "Žaidimas nerastas");
        const Json &progress = (*game)["user_progress"];
        // Null progress is reported as fresh without being stored.
        return FakeReply::json(Json{{"data", {{"progress", progress.is_object() ? progress : freshProgress()},
                                              {"stamps_required", required(*game)}}}});
    });

    backend.on("POST", "/*/partner-staff/games/add-stamps", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
        if (!game)
            return fail(404, "Žaidimas nerastas");
        const Json &stamps = jsonAt(body, "stamps");
        // stamps must be an integer of at least 1; 0, negatives and strings get 422.
        if (!stamps.is_number_integer() || stamps.get<std::int64_t>() < 1)
            return fail(422, "Antspaudų skaičius turi būti teigiamas");
        if (game->value("status", "available") == "completed")
            return FakeReply::json(Json{{"message", "Kortelė jau užpildyta"}, {"was_already_completed", true}, {"is_completed", true}});
        // An available game that is given stamps is activated with fresh progress, so it needs no
        // start-session call first.
        if (!(*game)["user_progress"].is_object())
            (*game)["user_progress"] = freshProgress();
        (*game)["status"] = "active";
        Json &progress = (*game)["user_progress"];
        const std::int64_t total = required(*game);
        // Progress is capped at the requirement. Game 41 at 3 of 8 given 7 stamps goes to min(8,
        // 10) = 8, reaches the total and is completed; given 2 stamps, it moves to 5 and stays
        // active.
        const std::int64_t now = std::min(total, progress.value("current_step", std::int64_t(0)) + stamps.get<std::int64_t>());
        progress["current_step"] = now;
        const bool done = now >= total;
        if (done)
            complete(*game);
        return FakeReply::json(Json{{"message", "Antspaudai pridėti"}, {"was_already_completed", false}, {"is_completed", done},
                                    {"data", {{"current_step", now}, {"stamps_required", total}}}});
    });

    // The other games: the backend draws the prize and finishes the game.
    for (const char *play : {"play-wheel", "play-scratch"}) {
        // Both routes share this handler, and a completed game cannot be played again. One counter
        // shared by all games on all cards picks the prize, taken modulo the game's prize count.
        // The first draw anywhere gives the first prize; after three earlier draws, wheel 44 gives
        // its fourth. A game without prizes gives a fixed text.
        backend.on("POST", QStringLiteral("/*/partner-staff/games/") + QLatin1String(play), [b](const RecordedRequest &r) {
            const Json body = r.json();
            Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
            if (!game)
                return fail(404, "Žaidimas nerastas");
            if (game->value("status", "available") == "completed")
                return fail(422, "Žaidimas jau sužaistas");
            const Json &prizes = jsonAt(jsonAt(*game, "game_settings"), "prizes");
            Json &s = games(*b);
            const std::int64_t n = s.value("draws", std::int64_t(0));
            const Json prize = prizes.is_array() && !prizes.empty() ? prizes[size_t(n) % prizes.size()] : Json("Ačiū, kitą kartą");
            complete(*game);
            // Last: the first count adds a key, and the copy that may make leaves `game` behind.
            s["draws"] = n + 1;
            return FakeReply::json(Json{{"prize", prize}, {"game_completed", true}});
        });
    }

    backend.on("POST", "/*/partner-staff/games/play-memory", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
        if (!game)
            return fail(404, "Žaidimas nerastas");
        // Only the presence of a sequence array is checked. Its content is ignored and the game is
        // completed, even if it already was.
        if (!jsonAt(body, "sequence").is_array())
            return fail(422, "The sequence field is required.");
        complete(*game);
        return FakeReply::json(Json{{"message", "Žaidimas baigtas"}, {"game_completed", true}});
    });

    backend.on("POST", "/*/partner-staff/games/submit-quiz", [b](const RecordedRequest &r) {
        const Json body = r.json();
        Json *game = findGame(*b, jsonAt(body, "card_id"), jsonAt(body, "game_id"));
        if (!game)
            return fail(404, "Žaidimas nerastas");
        const Json &questions = jsonAt(jsonAt(*game, "game_settings"), "questions");
        if (!questions.is_array())
            return fail(422, "Klausimų nėra");
        // The question is found by exact JSON id, and the answer is compared by JSON equality, so
        // "2" and 2 differ. current_question stores the position after this question, not its id.
        // Answering the last question in the list completes the game whatever the answer; for game
        // 47, question 2 ends it.
        for (size_t i = 0; i < questions.size(); ++i) {
            if (questions[i].value("id", Json()) != jsonAt(body, "question_id"))
                continue;
            const bool correct = questions[i].value("correct_answer", Json()) == jsonAt(body, "answer");
            if (!(*game)["user_progress"].is_object())
                (*game)["user_progress"] = freshProgress();
            (*game)["status"] = "active";
            (*game)["user_progress"]["current_question"] = i + 1;
            const bool last = i + 1 >= questions.size();
            if (last)
                complete(*game);
            return FakeReply::json(Json{{"is_correct", correct}, {"game_completed", last}});
        }
        return fail(404, "Klausimas nerastas");
    });

    // These serve the two image paths named in the custom stamp card's settings. "cake" serves the
    // filled badge and "cake-empty" the pale one, and each badge is drawn again on every request.
    for (const char *name : {"cake", "cake-empty"}) {
        const bool filled = QByteArray(name) == "cake";
        backend.on("GET", QStringLiteral("/game-images/%1.png").arg(QLatin1String(name)), [filled](const RecordedRequest &) {
            return FakeReply::text(200, badgePng(filled), "image/png");
        });
    }
}
