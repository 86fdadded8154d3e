// Parse time of answers from outside: lists of 20,000, 80,000 and 160,000 small objects
// (a catalogue's products) through parseJson, which refuses nesting past its depth limit,
// next to nlohmann's plain parse of the same text. The time per object should stay about
// the same as the list grows: the depth limit must cost nothing per element.
// Run by hand: build/bench/bench_json [repeats]
#include "core/utils/json.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mirevo;

namespace {

QByteArray listOf(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(Json{{"id", i}, {"name", "Prekė " + std::to_string(i)}, {"price", 1.5 + i % 100},
                            {"categories", Json::array({Json{{"id", 1 + i % 50}}})}, {"is_active", true}});
    return toBytes(Json{{"data", list}});
}

template <typename F>
double bestMs(int repeats, F run)
{
    double best = 1e18;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("%10s %12s %12s %14s %14s\n", "objects", "parseJson ms", "plain ms", "parseJson us/obj", "plain us/obj");
    for (int count : {20'000, 80'000, 160'000}) {
        const QByteArray text = listOf(count);
        const double limited = bestMs(repeats, [&] {
            if (!parseJson(text))
                std::abort();
        });
        const double plain = bestMs(repeats, [&] { (void)Json::parse(text.constBegin(), text.constEnd()); });
        std::printf("%10d %12.1f %12.1f %14.3f %14.3f\n", count, limited, plain, limited * 1000 / count, plain * 1000 / count);
    }
    // The limit still holds: one level past it is refused.
    const QByteArray deep = QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']');
    JsonParseError error = JsonParseError::none;
    const bool refused = !parseJson(deep, &error) && error == JsonParseError::tooDeep;
    std::printf("depth %d refused: %s\n", kMaxJsonDepth + 1, refused ? "yes" : "NO");
    return refused ? 0 : 1;
}
