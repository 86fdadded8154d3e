/*
 * Puts the development sample data into a FakeBackend's state and adds routes and products on top.
 * loadSampleData copies whole top-level sections from the compiled-in JSON; addGeneratedProducts
 * and aimPictureAddresses both work on state()["catalogue"]["products"]. In main the pictures are
 * aimed after start(), once the port is known, so relative paths of generated products are
 * completed too.
 */
#include "sample_data.h"

#include "generated_catalogue.h"

#include <QFile>

void loadSampleData(mirevo::test::FakeBackend &backend)
{
    // Registers the compiled-in resource so the ":/" path below can be opened.
    Q_INIT_RESOURCE(sample_data);
    QFile f(QStringLiteral(":/dev-backend/sample_data.json"));
    // A missing resource or a file that is not a JSON object leaves the fake's defaults untouched,
    // without any message.
    if (!f.open(QIODevice::ReadOnly))
        return;
    auto doc = mirevo::parseJson(f.readAll());
    if (!doc || !doc->is_object())
        return;
    // Whole sections are replaced, not merged: a "catalogue" in the file takes the default
    // catalogue's place, and sections absent from the file keep their defaults.
    for (auto it = doc->begin(); it != doc->end(); ++it)
        backend.state()[it.key()] = it.value();
}

void installHelpPages(mirevo::test::FakeBackend &backend)
{
    static const QByteArray lt = R"(<!doctype html><html lang="lt"><meta charset="utf-8"><title>Mirevo Staff</title>
<body style="font-family:sans-serif;max-width:40em;margin:2em auto">
<h1>Mirevo Staff: vadovas</h1>
<p>Tai kūrimo serverio pagalbos puslapis. Prisijunkite nuskaitę darbuotojo kortelę, pasirinkite parduotuvę,
nuskaitykite kliento kortelę arba įveskite sumą ir užbaikite pirkimą.</p>
<p>Pavyzdinių kortelių sąrašas yra projekto README faile.</p></body></html>)";
    static const QByteArray en = R"(<!doctype html><html lang="en"><meta charset="utf-8"><title>Mirevo Staff</title>
<body style="font-family:sans-serif;max-width:40em;margin:2em auto">
<h1>Mirevo Staff: manual</h1>
<p>This is the development backend's help page. Sign in by scanning a staff card, choose a shop,
scan a customer card or type an amount, and complete the sale.</p>
<p>The sample cards are listed in the project's README.</p></body></html>)";
    backend.on("GET", QStringLiteral("/till"), [](const auto &) { return mirevo::test::FakeReply::text(200, lt, "text/html; charset=utf-8"); });
    backend.on("GET", QStringLiteral("/en/till"), [](const auto &) { return mirevo::test::FakeReply::text(200, en, "text/html; charset=utf-8"); });
}

void aimPictureAddresses(mirevo::test::FakeBackend &backend)
{
    // Indexing the non-const Json creates null "catalogue" and "products" entries when they are
    // absent, which the array check then skips.
    mirevo::Json &products = backend.state()["catalogue"]["products"];
    if (!products.is_array())
        return;
    const std::string base = backend.baseUrl().toStdString();
    // Only string values starting with '/' are prefixed: "/media/a.png" becomes the base URL
    // followed by "/media/a.png"; other values are left as they are.
    for (mirevo::Json &p : products)
        for (const char *key : {"image_url", "image"})
            if (p.is_object() && p.contains(key) && p[key].is_string() && p[key].get<std::string>().rfind('/', 0) == 0)
                p[key] = base + p[key].get<std::string>();
}

void addGeneratedProducts(mirevo::test::FakeBackend &backend, int count)
{
    mirevo::Json &catalogue = backend.state()["catalogue"];
    // A copy, empty when the catalogue has no category array.
    const mirevo::Json categories = catalogue["categories"].is_array() ? catalogue["categories"] : mirevo::Json::array();
    mirevo::Json &products = catalogue["products"];
    if (!products.is_array())
        products = mirevo::Json::array();
    for (int i = 1; i <= count; ++i) {
        // i = 1 gives id 1000001, so these ids start above 1 000 000.
        const std::int64_t id = 1'000'000 + i;
        const mirevo::test::GeneratedTexts texts = mirevo::test::generatedTexts(id);
        mirevo::Json p = mirevo::Json::object();
        p["id"] = id;
        p["name"] = texts.name;
        // An empty description is stored as null rather than "".
        p["description"] = texts.description.empty() ? mirevo::Json() : mirevo::Json(texts.description);
        p["sku"] = texts.sku;
        p["barcode"] = texts.barcode;
        p["type"] = "product";
        // Prices cycle every 400 products: i = 1 gives 1.1, i = 399 gives 40.9, i = 400 gives 1.0
        // again.
        p["price"] = 1.0 + (i % 400) / 10.0;
        p["currency"] = "EUR";
        mirevo::Json cats = mirevo::Json::array();
        if (!categories.empty()) {
            // Categories are dealt round-robin: with three of them, i = 1 takes index 1 and i = 3
            // takes index 0.
            const mirevo::Json &c = categories[size_t(i) % categories.size()];
            cats.push_back(mirevo::Json{{"id", c.value("id", 0)}, {"name", c.value("name", "")}});
        }
        p["categories"] = std::move(cats);
        // A few pictures, most of them one the backend serves and some that fail.
        p["image_url"] = i % 50 == 0 ? mirevo::Json(i % 100 == 0 ? "/media/products/missing.png" : "/media/products/kava-su-pienu.png")
                                     : mirevo::Json();
        // i = 10, 20, 30 and so on are inactive.
        p["is_active"] = i % 10 != 0;
        p["regular_price"] = nullptr;
        p["discounted_price"] = nullptr;
        p["discount_percentage"] = 0.0;
        products.push_back(std::move(p));
    }
}
