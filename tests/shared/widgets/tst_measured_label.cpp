/*
 * Checks that MeasuredLabel gives the same sizeHint, minimumSizeHint and heightForWidth as a
 * QLabel set up the same way, even after one of its settings changes once it has measured. Each
 * data row pairs one change with wrapping on or off. The test measures first, applies the change
 * to both labels and compares. It then builds a twin from the measured label's settings and
 * compares that too.
 */
#include "test_registry.h"

#include "core/theme/app_text_styles.h"
#include "shared/widgets/measured_label.h"

#include <QLabel>
#include <QTest>

#include <functional>

using namespace mirevo;

namespace {

using Change = std::function<void(QLabel *)>;

// Long enough to break over several lines at the widths tested, with non-ASCII letters and a
// middle dot in the measured text.
const QString kLong = QStringLiteral("Be nuolaidos · Kaupia taškus už kiekvieną eurą, grąžinamas pinigais kitą kartą");

} // namespace

// Lets a std::function be stored in a QTest data column, which needs a registered metatype.
Q_DECLARE_METATYPE(Change)

// A measured label keeps its sizes only while what they were measured from stays: after any
// change it answers what a plain label with the same settings answers, and two labels alike
// share what one of them measured.
class TestMeasuredLabel : public QObject
{
    Q_OBJECT
private slots:
    void answersAsAPlainLabelAfterAChange_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<Change>("change");
        // Eleven changes, each run once on one line and once wrapped: 22 rows in all.
        const auto rows = {
            std::pair<const char *, Change>{"nothing", [](QLabel *) {}},
            {"text", [](QLabel *l) { l->setText(kLong + kLong); }},
            {"shorter text", [](QLabel *l) { l->setText(QStringLiteral("Prekės")); }},
            {"font", [](QLabel *l) { AppTextStyles::heading5().withWeight(700).applyTo(l); }},
            {"wrapping", [](QLabel *l) { l->setWordWrap(!l->wordWrap()); }},
            {"margins", [](QLabel *l) { l->setContentsMargins(8, 3, 8, 4); }},
            {"margin", [](QLabel *l) { l->setMargin(6); }},
            {"indent", [](QLabel *l) { l->setIndent(12); }},
            {"minimum width", [](QLabel *l) { l->setMinimumWidth(300); }},
            {"maximum width", [](QLabel *l) { l->setMaximumWidth(120); }},
            {"rich text",
             [](QLabel *l) {
                 l->setTextFormat(Qt::RichText);
                 l->setText(QStringLiteral("<b>Be</b> nuolaidos ir be taškų"));
             }},
        };
        for (bool wrap : {false, true})
            for (const auto &[name, change] : rows)
                QTest::addRow("%s, %s", name, wrap ? "wrapped" : "one line") << wrap << change;
    }
    void answersAsAPlainLabelAfterAChange()
    {
        QFETCH(bool, wrap);
        QFETCH(Change, change);
        QLabel plain(kLong);
        MeasuredLabel measured(kLong);
        for (QLabel *l : {&plain, static_cast<QLabel *>(&measured)}) {
            // Plain text is set explicitly, so neither label has to detect whether kLong is rich
            // text.
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(wrap);
            AppTextStyles::body3().applyTo(l);
        }
        // Widths from narrow to wide, queried both before and after the change.
        const QList<int> widths{80, 240, 355, 600};
        // Measured once before the change, as a layout does.
        (void)measured.sizeHint();
        (void)measured.minimumSizeHint();
        for (int w : widths)
            (void)measured.heightForWidth(w);
        // The same change on both labels, so any measurement measured kept from before the change
        // shows up as a difference.
        change(&plain);
        change(&measured);
        QCOMPARE(measured.sizeHint(), plain.sizeHint());
        QCOMPARE(measured.minimumSizeHint(), plain.minimumSizeHint());
        for (int w : widths)
            QCOMPARE(measured.heightForWidth(w), plain.heightForWidth(w));
        // A second label alike answers the same from what the first measured.
        MeasuredLabel twin(measured.text());
        // Every setting the change rows can touch is copied, so the twin is set up exactly like
        // measured.
        twin.setTextFormat(measured.textFormat());
        twin.setWordWrap(measured.wordWrap());
        twin.setFont(measured.font());
        twin.setContentsMargins(measured.contentsMargins());
        twin.setMargin(measured.margin());
        twin.setIndent(measured.indent());
        twin.setMinimumSize(measured.minimumSize());
        twin.setMaximumSize(measured.maximumSize());
        QCOMPARE(twin.sizeHint(), plain.sizeHint());
        QCOMPARE(twin.heightForWidth(240), plain.heightForWidth(240));
    }
};

MIREVO_TEST(TestMeasuredLabel)
#include "tst_measured_label.moc"
