// What one sale costs the store of sales in flight as records pile up: its record written
// before it goes out, the mark that it went out, and its removal once answered (the three
// writes every sale makes on the UI thread), and the review's read of every record. The aim:
// a sale's writes cost the same at 0 and at 10 000 waiting records. Then the first start after
// an upgrade from a version that kept the records as one list in the preferences: what
// starting their move costs the UI thread, the first sale's writes while the move runs on
// its own thread, and the move itself.
//
// Run by hand:
//   build/bench/bench_sales_in_flight [records...]   (default: 0 1000 10000)
#include "bench_support.h"

#include "core/services/preferences.h"
#include "core/services/sales_in_flight.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevo;
using namespace mirevo::bench;

namespace {

SaleInFlight sale(const QString &id, qint64 at)
{
    SaleInFlight s;
    s.id = id;
    s.startedAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
    s.amount = 12.5;
    s.shopId = QStringLiteral("1");
    s.customer = QStringLiteral("Rūta Petraitienė");
    s.unknown = true;
    s.request = Json{{"shop_id", "1"}, {"amount", "12.50"}, {"card_id", 9001}, {"payment_method", "cash"}};
    return s;
}

void run(int waiting)
{
    test::TempEnv env;
    QDir().mkpath(SalesInFlight::folder());
    for (int n = 0; n < waiting; ++n) {
        QFile f(QDir(SalesInFlight::folder()).filePath(QStringLiteral("w%1.json").arg(n)));
        if (f.open(QIODevice::WriteOnly))
            f.write(toBytes(sale(QStringLiteral("w%1").arg(n), 1'700'000'000'000LL + n).toJson()));
    }
    SalesInFlight::forgetThisRunForTesting();
    std::vector<double> sales;
    for (int i = 0; i < 30; ++i) {
        SaleInFlight s = sale(SalesInFlight::newId(), 1'800'000'000'000LL + i);
        s.unknown = false;
        QElapsedTimer t;
        t.start();
        SalesInFlight::begin(s);
        SalesInFlight::markSent(s.id);
        SalesInFlight::finish(s.id);
        sales.push_back(ms(t));
    }
    std::sort(sales.begin(), sales.end());
    QElapsedTimer review;
    review.start();
    const auto toCheck = SalesInFlight::toCheck();
    std::printf("%6d waiting: a sale's three writes %.2f ms (median of 30, slowest %.2f ms); reading all %d for the review %.1f ms\n",
                waiting, sales[sales.size() / 2], sales.back(), int(toCheck.size()), ms(review));
}

void upgrade(int waiting)
{
    test::TempEnv env;
    Json list = Json::array();
    for (int n = 0; n < waiting; ++n)
        list.push_back(sale(QStringLiteral("old%1").arg(n), 1'700'000'000'000LL + n).toJson());
    Preferences::setString(QString::fromLatin1(SalesInFlight::kKey), toQString(list));
    SalesInFlight::forgetThisRunForTesting();
    QElapsedTimer total;
    total.start();
    QElapsedTimer t;
    t.start();
    SalesInFlight::moveEarlierListInBackground();
    const double start = ms(t);
    SaleInFlight s = sale(SalesInFlight::newId(), 1'800'000'000'000LL);
    s.unknown = false;
    t.restart();
    SalesInFlight::begin(s);
    SalesInFlight::markSent(s.id);
    SalesInFlight::finish(s.id);
    const double firstSale = ms(t);
    SalesInFlight::awaitMove();
    const double move = ms(total);
    const bool moved = !Preferences::contains(QString::fromLatin1(SalesInFlight::kKey));
    std::printf("%6d in an earlier list: starting the move %.1f ms, the first sale's writes %.2f ms, the move %.0f ms (%s)\n",
                waiting, start, firstSale, move, moved ? "list removed" : "list still there");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(QByteArray(argv[i]).toInt());
    if (counts.empty())
        counts = {0, 1000, 10000};
    for (int n : counts)
        run(n);
    for (int n : counts)
        upgrade(n);
    return 0;
}
