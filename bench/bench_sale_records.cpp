// What the records of a sale in flight cost the UI thread at every payment, each step alone:
// the record written before the sale is sent (SalesInFlight::begin), marked sent once the
// request has left (markSent) and dropped once the answer is known (finish). Beside them, the
// floors measured in the same run: the record's bytes written into the same folder with a
// plain write, with and without a sync. (bench_sales_in_flight has the three together as
// records pile up.)
//
// Run by hand: build/bench/bench_sale_records [rounds]
#include "temp_env.h"

#include "core/services/sales_in_flight.h"
#include "core/utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace mirevo;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    test::TempEnv env;
    std::vector<double> begins, marks, finishes, plain, synced;
    for (int r = 0; r < rounds; ++r) {
        SaleInFlight sale;
        sale.id = SalesInFlight::newId();
        sale.startedAt = QDateTime::currentDateTimeUtc();
        sale.amount = 12.5;
        sale.shopId = QStringLiteral("1");
        sale.customer = QStringLiteral("Rūta Petraitienė");
        sale.request = Json{{"amount", 12.5}, {"card_id", 9001}, {"lines", Json::array({Json{{"amount", 12.5}, {"part", "Prekės"}}})}};
        QElapsedTimer t;
        t.start();
        SalesInFlight::begin(sale);
        begins.push_back(ms(t));
        t.restart();
        SalesInFlight::markSent(sale.id);
        marks.push_back(ms(t));
        t.restart();
        SalesInFlight::finish(sale.id);
        finishes.push_back(ms(t));

        const QByteArray bytes = toBytes(sale.toJson());
        const QString copy = QDir(SalesInFlight::folder()).filePath(QStringLiteral("floor"));
        for (const bool sync : {false, true}) {
            t.restart();
            const int fd = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            if (sync && fd >= 0)
                ::fsync(fd);
            if (fd >= 0)
                ::close(fd);
            (sync ? synced : plain).push_back(ms(t));
            if (!written)
                std::printf("the floor's write failed\n");
        }
    }
    std::printf("load average %s\n", qPrintable(loadAverage()));
    std::printf("record before sending (begin): median %.2f ms, worst %.2f ms\n", median(begins), worst(begins));
    std::printf("record marked sent (markSent): median %.2f ms, worst %.2f ms\n", median(marks), worst(marks));
    std::printf("record dropped after the answer (finish): median %.2f ms, worst %.2f ms\n", median(finishes), worst(finishes));
    std::printf("floor, the same bytes written plainly: median %.2f ms; written and synced: median %.2f ms, worst %.2f ms\n",
                median(plain), median(synced), worst(synced));
    return 0;
}
