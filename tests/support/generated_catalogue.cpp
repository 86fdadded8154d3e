/*
 * Builds a product's name, description, stock code and EAN-13 barcode from its number alone. A
 * Draw seeded with that number is read in one fixed order by generatedTexts and size(), so each
 * draw's place in that order decides what it picks. The maker's name comes from a second Draw
 * seeded only by the maker's number, so products that draw the same maker number share a maker
 * name. That number also fixes the stock code's first two letters and the barcode's maker digits.
 * Adding, removing or reordering any draw changes every text drawn after it, for every product
 * number.
 */
#include "generated_catalogue.h"

#include <array>
#include <cstdio>
#include <iterator>

namespace mirevo::test {

namespace {

// A small generator of its own (splitmix64): the same texts on every machine and library.
class Draw
{
public:
    // Neighbouring seeds start far apart: their draws do not repeat each other's.
    explicit Draw(std::uint64_t seed) : m_state(mix(seed + 0x632BE59BD9B4E019ull)) {}
    // Each call moves the state on by a fixed step and returns the mixed state, so the whole
    // sequence follows from the seed alone.
    std::uint64_t next() { return mix(m_state += 0x9E3779B97F4A7C15ull); }
    // The result lies in [0, n); n must not be zero, since the remainder by zero is undefined.
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }
    // chance(60) is true when below(100) gives 0 to 59, which is 60 of its 100 values.
    bool chance(int percent) { return below(100) < std::size_t(percent); }
    template <typename List>
    const char *pick(const List &list)
    {
        // std::size lets this take both C arrays and std::array; an empty list would reach
        // below(0).
        return list[below(std::size(list))];
    }

private:
    // A pure function of its input: shifts and multiplications spread each input bit over the
    // whole 64-bit result.
    static std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Changed only by next(), once per draw.
    std::uint64_t m_state;
};

// Kinds of goods; each with the pack sizes it comes in.
struct Kind
{
    const char *name;
    const char *unit; // "g", "ml", "vnt." ...
    // A 0 marks an unused slot; size() draws again when it lands on one.
    int sizes[4];
};

// Picked by index into the whole array, so inserting or reordering entries changes the kind chosen
// for most product numbers.
const Kind kinds[] = {
    {"sūris", "g", {150, 180, 250, 500}},           {"jogurtas", "g", {125, 150, 350, 1000}},
    {"pienas", "l", {0, 1, 2, 0}},                  {"grietinė", "g", {200, 350, 400, 800}},
    {"sviestas", "g", {100, 180, 200, 250}},        {"kefyras", "l", {0, 1, 0, 0}},
    {"varškė", "g", {180, 250, 400, 500}},          {"duona", "g", {300, 400, 800, 1000}},
    {"batonas", "g", {300, 400, 450, 500}},         {"bandelės", "vnt.", {2, 4, 6, 8}},
    {"sausainiai", "g", {100, 150, 200, 400}},      {"šokoladas", "g", {80, 90, 100, 250}},
    {"saldainiai", "g", {150, 200, 250, 1000}},     {"ledai", "ml", {120, 480, 500, 1000}},
    {"kava", "g", {250, 500, 1000, 100}},           {"arbata", "vnt.", {20, 25, 50, 100}},
    {"sultys", "l", {0, 1, 2, 0}},                  {"limonadas", "ml", {330, 500, 1500, 2000}},
    {"mineralinis vanduo", "ml", {500, 750, 1500, 5000}}, {"alus", "ml", {330, 500, 568, 1000}},
    {"vynas", "ml", {187, 375, 750, 1500}},         {"dešra", "g", {250, 300, 400, 700}},
    {"dešrelės", "g", {200, 300, 450, 900}},        {"kumpis", "g", {100, 150, 200, 500}},
    {"šoninė", "g", {150, 200, 300, 500}},          {"vištienos filė", "g", {400, 500, 800, 1000}},
    {"kiaulienos sprandinė", "g", {500, 800, 1000, 1500}}, {"jautienos faršas", "g", {400, 500, 700, 1000}},
    {"lašiša", "g", {100, 200, 300, 1000}},         {"silkės filė", "g", {200, 250, 500, 1000}},
    {"makaronai", "g", {400, 500, 800, 1000}},      {"ryžiai", "g", {400, 800, 1000, 2000}},
    {"grikiai", "g", {400, 800, 1000, 2000}},       {"avižiniai dribsniai", "g", {400, 500, 800, 1000}},
    {"miltai", "kg", {1, 2, 5, 0}},                 {"cukrus", "kg", {1, 2, 5, 0}},
    {"druska", "g", {500, 1000, 250, 100}},         {"saulėgrąžų aliejus", "l", {0, 1, 3, 5}},
    {"obuolių actas", "ml", {250, 500, 750, 1000}}, {"kečupas", "g", {300, 450, 500, 1000}},
    {"majonezas", "g", {200, 380, 500, 900}},       {"garstyčios", "g", {100, 180, 300, 500}},
    {"padažas", "g", {200, 350, 500, 900}},         {"sriuba", "g", {50, 400, 500, 800}},
    {"konservuoti žirneliai", "g", {240, 400, 425, 800}}, {"pomidorai", "g", {400, 500, 1000, 250}},
    {"agurkai", "g", {500, 680, 720, 1000}},        {"obuoliai", "kg", {1, 2, 0, 0}},
    {"bananai", "kg", {1, 0, 0, 0}},                {"apelsinai", "kg", {1, 2, 0, 0}},
    {"bulvės", "kg", {1, 2, 5, 10}},                {"morkos", "kg", {1, 2, 0, 0}},
    {"svogūnai", "kg", {1, 2, 0, 0}},               {"česnakai", "g", {100, 200, 250, 500}},
    {"kopūstai", "kg", {1, 0, 0, 0}},               {"traškučiai", "g", {40, 130, 150, 200}},
    {"riešutai", "g", {100, 150, 200, 500}},        {"džiovinti vaisiai", "g", {100, 150, 200, 400}},
    {"medus", "g", {250, 400, 500, 1000}},          {"uogienė", "g", {300, 350, 400, 700}},
    {"šampūnas", "ml", {250, 400, 500, 750}},       {"muilas", "g", {90, 100, 125, 500}},
    {"dantų pasta", "ml", {50, 75, 100, 125}},      {"skalbimo milteliai", "kg", {1, 2, 3, 6}},
    {"indų ploviklis", "ml", {450, 500, 900, 1000}}, {"tualetinis popierius", "vnt.", {4, 8, 12, 24}},
    {"servetėlės", "vnt.", {50, 100, 150, 200}},    {"baterijos", "vnt.", {2, 4, 8, 10}},
    {"žvakė", "vnt.", {1, 2, 6, 12}},               {"kačių ėdalas", "g", {85, 400, 1500, 4000}},
    {"šunų ėdalas", "kg", {1, 3, 10, 15}},          {"kramtomoji guma", "g", {14, 28, 50, 70}},
    {"pica", "g", {300, 350, 400, 600}},            {"koldūnai", "g", {400, 500, 800, 1000}},
    {"cepelinai", "g", {500, 800, 1000, 1500}},     {"kibinai", "vnt.", {1, 2, 4, 6}},
    {"šakotis", "g", {200, 300, 500, 1000}},        {"varškės sūreliai", "g", {40, 45, 180, 270}},
    {"gira", "l", {0, 1, 2, 0}},                    {"šaltibarščių koncentratas", "ml", {250, 500, 900, 1000}},
    {"kepimo popierius", "vnt.", {1, 2, 0, 0}},     {"dėmių valiklis", "ml", {500, 750, 1000, 2000}},
    {"veido kremas", "ml", {30, 50, 75, 100}},      {"dušo želė", "ml", {250, 400, 500, 750}},
};

// Like the lists below, read only through pick(), so the order of entries is part of what a given
// number produces.
const char *const qualities[] = {
    "natūralus", "ekologiškas", "be laktozės", "be glitimo", "lengvas", "riebus", "rūkytas", "virtas", "šaldytas",
    "trapūs", "su pienu", "juodasis", "žaliasis", "klasikinis", "aštrus", "saldus", "sūdytas", "nesaldintas",
    "kaimiškas", "tradicinis", "rinktinis", "ūkininkų", "naminis", "šviežias", "brandintas", "trintas", "malta",
    "pupelėmis", "tirpi", "gaivus", "gazuotas", "negazuotas", "nefiltruotas", "šviesusis", "tamsusis", "pusiau sausas",
    "didelis", "mažas", "ekonominė pakuotė", "vaikams", "sportininkams", "veganiškas", "be cukraus", "su grūdais",
};

const char *const tastes[] = {
    "braškių", "vyšnių", "vanilės", "citrinų", "mėtų", "karamelės", "lazdyno riešutų", "obuolių", "kriaušių",
    "šilauogių", "aviečių", "mango", "kokosų", "imbiero", "medaus", "kmynų", "česnakų", "krapų", "pipirų",
    "paprikos", "sūrio", "grietinės ir svogūnų", "bekono", "grybų", "juodųjų serbentų", "spanguolių", "šeivamedžio",
    "levandų", "rabarbarų", "moliūgų", "apelsinų", "greipfrutų", "kivių", "ananasų", "persikų", "abrikosų",
    "slyvų", "razinų", "kakavos", "pistacijų", "migdolų", "cinamono", "kardamono", "rozmarinų", "baziliko",
};

const char *const origins[] = {"Lietuvos", "Latvijos", "Estijos", "Lenkijos", "Vokietijos", "Italijos", "Ispanijos",
                               "Prancūzijos", "Graikijos", "Nyderlandų", "Danijos", "Suomijos", "Airijos", "Čekijos"};

const char *const keeping[] = {"vėsioje, sausoje vietoje", "šaldytuve (+2…+6 °C)", "ne aukštesnėje kaip −18 °C temperatūroje",
                               "kambario temperatūroje", "sandariai uždarytą", "saugant nuo tiesioginių saulės spindulių"};

const char *const syllables[] = {"ra", "vi", "ka", "lo", "me", "du", "ni", "sa", "to", "ve", "ži", "gu", "pa", "ro", "li",
                                 "na", "ša", "de", "mi", "ko", "ber", "tan", "vel", "dor", "kis", "mar", "len", "ūk",
                                 "ąs", "ei", "au", "ston", "gra", "pė", "ty", "bu", "če", "fa", "jo", "ho", "zu", "rė"};

// Four of the twelve entries are empty, so about a third of makers get no ending.
const char *const makerEnds[] = {"", "", "", "", " Agro", " Foods", "-Plius", " LT", " ūkis", " Baltic", " & Co", " Pienelis"};

// A maker's name, one of a few thousand: two or three syllables, capitalised.
std::string maker(std::size_t which)
{
    // Seeded by the maker number only, not by the product's own Draw, so the name does not depend
    // on which product asks.
    Draw d(0xB0D1E5 + which);
    std::string out;
    // Two or three syllables.
    const std::size_t parts = 2 + d.below(2);
    for (std::size_t i = 0; i < parts; ++i)
        out += d.pick(syllables);
    // Syllables such as "ūk" or "ąs" begin with a byte outside a..z, so such names are not
    // upper-cased byte by byte; a whole "Ž" is put in front instead.
    if (out[0] >= 'a' && out[0] <= 'z')
        out[0] = char(out[0] - 'a' + 'A');
    else
        out = "Ž" + out; // a capital outside ASCII now and then
    return out + d.pick(makerEnds);
}

std::string size(const Kind &kind, Draw &d)
{
    int amount = 0;
    // Up to eight draws to hit a non-zero slot. For "bananai", {1, 0, 0, 0}, each try succeeds one
    // time in four, and after eight misses the amount falls back to 1.
    for (int tries = 0; amount == 0 && tries < 8; ++tries)
        amount = kind.sizes[d.below(4)];
    if (amount == 0)
        amount = 1;
    char text[32];
    // For litre kinds, 40% of draws add a decimal comma: amount 1 and digit 5 give "1,5 l".
    if (std::string(kind.unit) == "l" && d.chance(40))
        std::snprintf(text, sizeof text, "%d,%d l", amount, int(d.below(10)));
    else
        std::snprintf(text, sizeof text, "%d %s", amount, kind.unit);
    return text;
}

} // namespace

GeneratedTexts generatedTexts(std::int64_t number)
{
    // A negative product number is reinterpreted as unsigned and still gives its own fixed
    // sequence.
    Draw d{std::uint64_t(number)};
    const Kind &kind = kinds[d.below(std::size(kinds))];
    // Maker numbers run from 0 to 2999, which keeps the four-digit barcode field below.
    const std::size_t makerNumber = d.below(3000);
    const std::string madeBy = maker(makerNumber);
    GeneratedTexts out;
    // "Valdora sūris rūkytas kmynų 45% 250 g"
    out.name = madeBy + " " + kind.name;
    // Each part of the name is drawn only when its chance comes up, so names vary in length and in
    // the parts they hold.
    if (d.chance(60))
        out.name += std::string(" ") + d.pick(qualities);
    if (d.chance(45))
        out.name += std::string(" ") + d.pick(tastes) + (d.chance(50) ? " skonio" : "");
    if (d.chance(15)) {
        char fat[16];
        // A percentage from 1 to 45.
        std::snprintf(fat, sizeof fat, " %d%%", int(1 + d.below(45)));
        out.name += fat;
    }
    out.name += " " + size(kind, d);
    // In the other 45% of cases the description stays empty, the case GeneratedTexts marks as
    // having none.
    if (d.chance(55)) {
        out.description = std::string(d.pick(origins)) + " gamintojo " + kind.name + ", " + d.pick(qualities) + ". Laikyti "
                          + d.pick(keeping) + ".";
        if (d.chance(30))
            out.description += std::string(" Sudėtyje gali būti ") + d.pick(tastes) + " pėdsakų.";
    }
    // The maker's own stock code: letters of its own and a running number. The letters are
    // those of the local alphabet, so a "q" in a search stays a letter few products hold.
    static const char letters[] = "ABCDEFGHIJKLMNOPRSTUVYZ";
    // sizeof counts the terminating null, so kLetters is 23.
    constexpr std::size_t kLetters = sizeof letters - 1;
    char sku[40];
    // The first two letters spell the maker number in base 23: maker 100 gives letters[8] and
    // letters[4], "IE". Pairs are distinct only for maker numbers below 529.
    std::snprintf(sku, sizeof sku, "%c%c%c-%05d%s", letters[makerNumber % kLetters], letters[makerNumber / kLetters % kLetters],
                  letters[d.below(kLetters)], int(d.below(100000)), d.chance(20) ? "-B" : "");
    out.sku = sku;
    // EAN-13 with the maker's prefix (most from one country, as in a local shop), now and then an
    // in-store code; the last digit is the check digit.
    char digits[14];
    // In 8% of cases the code starts with "2" followed by 2 + 9 drawn digits. Otherwise it is a
    // three-digit prefix, the maker's four digits and five drawn digits. Either way it makes 12
    // digits plus the terminator, which fills digits[14] to 13.
    if (d.chance(8))
        std::snprintf(digits, sizeof digits, "2%02d%09lld", int(d.below(100)), static_cast<long long>(d.below(1000000000)));
    else
        std::snprintf(digits, sizeof digits, "%s%04d%05d", d.chance(80) ? "477" : d.pick(std::array{"400", "590", "475", "800"}),
                      int(makerNumber), int(d.below(100000)));
    int sum = 0;
    // Weights go 1, 3, 1, 3 from the leftmost digit. The check digit makes the weighted total a
    // multiple of 10: a sum of 87 gives 3, and a sum of 90 gives (10 − 0) % 10 = 0.
    for (int i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // Only the first 12 characters are taken, so the null terminator snprintf wrote is left out
    // before the check digit is appended.
    out.barcode = std::string(digits, 12) + char('0' + (10 - sum % 10) % 10);
    return out;
}

} // namespace mirevo::test
